#pragma once
// The check that data and code stay wired: every button click and every clip event set up in
// data must name an operation that a component of its target answers. A button that would call
// nothing is found when the scene loads, not when a player presses it.

#include <string>
#include <vector>

namespace qt {

class Object;

// Walks `root` and its descendants (active or not) and returns one line per problem: a button's
// data click or a clip event whose target cannot be found, a clip or state machine that cannot
// be loaded, or an operation that no component on the target answers (name and argument kind).
// Targets are found as the click and the event find them when they run: a button's target by
// reference, else by name among the scene's active objects, else its own object; a clip event's
// by its path from the animated object; a state machine's frame events call its own object.
// Empty when everything is wired.
std::vector<std::string> unanswered_operations(Object& root);

// The clips the check reads: those of every Animation under `root` (active or not), each once.
// The game parses them on a worker (ClipLibrary::preload) after its first frame, then checks.
std::vector<std::string> clips_under(Object& root);

}  // namespace qt
