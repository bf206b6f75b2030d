/*
 * Component types go into one registry shared by the process, while the input step is set on each
 * engine by itself. Installing registers the types first, so a caller needs no separate call.
 */
#include "platform/present/present.hpp"

#include "platform/engine.hpp"
#include "platform/templates.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/particles.hpp"
#include "platform/present/pointer.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"

#include <mutex>

namespace qt {

void register_present_components() {
    // Once per process: several engines (sessions on threads of their own) may start together.
    static std::once_flag once;
    // Threads arriving together wait here until the first has added every type, so none goes on
    // with a half-filled registry.
    std::call_once(once, [] {
    auto& r = ComponentRegistry::global();
    r.add<SpriteRenderer>();
    r.add<Camera>();
    r.add<Canvas>();
    r.add<UiRect>();
    r.add<UiImage>();
    r.add<UiText>();
    r.add<UiButton>();
    r.add<UiSlider>();
    r.add<Animation>();
    r.add<Animator>();
    r.add<AudioSource>();
    r.add<ParticleSystem>();
    });
}

void install_presentation(Engine& engine) {
    register_present_components();
    // Holds the engine by reference, so the engine must outlive this callback and stay at its
    // address.
    engine.input_step = [&engine] { pointer_step(engine); };
}

}  // namespace qt
