/*
 * Recurses over an object tree and collects one message for each broken link between data and
 * code. The walk sends live buttons, animations and state machines to a checker by type, and the
 * checkers share one test of whether a target answers an operation. They append to a single vector
 * owned by the entry point, so messages follow the tree, parents before children. A separate walk
 * gathers clip names, sorted and without repeats, so that they can be loaded first.
 */
#include "platform/wiring_check.hpp"

#include <algorithm>

#include "platform/engine.hpp"
#include "platform/object.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/ui_controls.hpp"

namespace qt {

namespace {

// "Canvas/Home/Play": the names from the root of the tree, for messages.
std::string path_of(const Object& o) {
    std::string path = o.name();
    for (const Object* p = o.parent(); p; p = p->parent()) path = p->name() + "/" + path;
    return path;
}

// One live component that answers is enough. A removed one can still stand in the list, so it is
// passed over; a target with no live component answers nothing.
bool answered(const Object& target, const std::string& operation) {
    for (const auto& c : target.components())
        if (!c->removed() && c->answers(operation)) return true;
    return false;
}

void check_button(UiButton& b, std::vector<std::string>& out) {
    const std::string where = "button \"" + path_of(b.object()) + "\"";
    // The operations and target names are parallel lists: entry i of each, and click_target(i),
    // belong to the same click.
    for (std::size_t i = 0; i < b.click_operations.size(); ++i) {
        const std::string& operation = b.click_operations[i];
        Object* target = b.click_target(i);
        if (!target)
            out.push_back(where + ": no active object named \"" + b.click_target_names[i] + "\" for \"" +
                          operation + "\"");
        else if (!answered(*target, operation))
            out.push_back(where + ": no component of \"" + path_of(*target) + "\" answers \"" + operation +
                          "\"");
    }
}

void check_animation(Animation& a, std::vector<std::string>& out) {
    const std::string where = "animation of \"" + path_of(a.object()) + "\"";
    for (const std::string& resource : a.clips) {
        const auto clip = clips(a.engine()).get(resource);
        if (!clip) {
            out.push_back(where + ": clip \"" + resource + "\" cannot be loaded");
            // Without the clip there are no events to look at, so it costs one line and the next
            // clip is tried.
            continue;
        }
        for (const AnimationEvent& e : clip->events) {
            const std::string event = where + ": clip \"" + resource + "\" event \"" + e.operation + "\"";
            Object* target = a.event_target(e);
            if (!target)
                out.push_back(event + ": no object at \"" + e.target + "\"");
            else if (!answered(*target, e.operation))
                out.push_back(event + ": no component of \"" + path_of(*target) + "\" answers it");
        }
    }
}

// A state machine's frame events call the animated object itself.
void check_animator(Animator& a, std::vector<std::string>& out) {
    const std::string where = "state machine of \"" + path_of(a.object()) + "\"";
    const auto controller = animator_controller(a.engine(), a.controller);
    if (!controller) {
        out.push_back(where + ": \"" + a.controller + "\" cannot be loaded");
        return;
    }
    // Events are checked in all states, whether or not play would ever reach them.
    for (const auto& [name, state] : controller->states)
        for (const AnimatorState::Event& e : state.events)
            if (!answered(a.object(), e.operation))
                out.push_back(where + ": state \"" + name + "\" event \"" + e.operation +
                              "\": no component of \"" + path_of(a.object()) + "\" answers it");
}

void walk(Object& o, std::vector<std::string>& out) {
    for (const auto& c : o.components()) {
        if (c->removed()) continue;
        if (auto* b = dynamic_cast<UiButton*>(c.get()))
            check_button(*b, out);
        else if (auto* a = dynamic_cast<Animation*>(c.get()))
            check_animation(*a, out);
        else if (auto* m = dynamic_cast<Animator*>(c.get()))
            check_animator(*m, out);
    }
    // Children are visited without asking whether they or their parent are active, so hidden
    // screens are checked too.
    for (Object* child : o.children()) walk(*child, out);
}

void gather_clips(Object& o, std::vector<std::string>& out) {
    for (const auto& c : o.components())
        if (auto* a = dynamic_cast<Animation*>(c.get()); a && !c->removed())
            out.insert(out.end(), a->clips.begin(), a->clips.end());
    for (Object* child : o.children()) gather_clips(*child, out);
}

}  // namespace

std::vector<std::string> unanswered_operations(Object& root) {
    std::vector<std::string> out;
    walk(root, out);
    return out;
}

std::vector<std::string> clips_under(Object& root) {
    std::vector<std::string> out;
    gather_clips(root, out);
    // unique drops only neighbouring repeats, so the sort must come first: b, a, b becomes a, b, b
    // and then a, b.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace qt
