#pragma once
// The screen the game draws on: the portrait 9:16 game area of the window (letterboxed inside a
// resized window) or of the off-screen surface. Set by the back end; headless defaults 540 x 960
// at 160 dpi.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/present/image.hpp"

namespace qt {

class Engine;

// A rectangle in screen pixels, origin bottom-left, y up (the convention of touch positions).
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class Screen {
public:
    int width = 540;   // pixels of the game area
    int height = 960;
    float dpi = 160;
    bool portrait = true;
    // The game asks for portrait; a back end that can turn the display honours it.
    void request_portrait() { portrait_requested_ = true; }
    bool portrait_requested() const { return portrait_requested_; }

    // Captures `rect` (clipped to the screen) as an RGB image once this frame has been drawn, at
    // the end of the frame. `done` gets nullptr when nothing draws (tests without a renderer
    // never call it back at all).
    using CaptureDone = std::function<void(std::shared_ptr<Image>)>;
    void capture(PixelRect rect, CaptureDone done) { captures_.push_back({rect, std::move(done)}); }
    struct Capture {
        PixelRect rect;
        CaptureDone done;
    };
    // For the back end: the captures asked for so far, handed over and forgotten.
    std::vector<Capture> take_captures() { return std::exchange(captures_, {}); }

private:
    bool portrait_requested_ = false;
    std::vector<Capture> captures_;
};

Screen& screen(Engine& engine);

// The game's window went away (lost focus, minimised, hidden: true) or came back (false): the
// game's time stands still and the sound is silent while it is away.
void set_window_away(Engine& engine, bool away);

}  // namespace qt
