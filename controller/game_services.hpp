#pragma once
// What the game's main sets up before it loads the scene: the controller's component types, the
// game's settings (assets/config/game.json and the data folder's override), analytics to
// analytics.jsonl in the data folder, and the advertising service's test timings.

#include <string>
#include <string_view>

namespace qt {

class Engine;
class DataFolder;
class Scene;

// Makes SliderButton, Mask, AdsInitializer, InterstitialAds and RewardedAds known to templates
// (GameAll is registered with the board's types). Safe to call more than once.
void register_controller_components();

// Registers the components above, loads the settings, and points `engine.analytics` at a
// JSON-lines file in `data` (kept alive by the engine). Call before instantiating the scene.
// Web addresses are opened by the platform's default opener; the SDL shell installs its own
// with install_link_opener (platform/sdl/sdl_link_opener.hpp).
void install_game_services(Engine& engine, DataFolder& data);

// Puts a new component of the type registered as `type_name` on the active object named
// `object_name` (--edit-levels: "Edits" on "GameAll", before the first frame, so its start runs in
// it). Returns an empty text when done, else what is missing.
std::string attach_registered_component(Scene& scene, std::string_view object_name, std::string_view type_name);

}  // namespace qt
