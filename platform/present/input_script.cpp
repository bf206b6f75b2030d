/*
 * Reads a text of timed actions and plays it back as input. parse_input_script() checks each line
 * and sorts the actions by time; feed() then starts those that are due and pushes their presses,
 * moves and releases into Input, where they wait for the next begin_frame(). An action stays
 * active over several calls until it is released.
 */
#include "platform/present/input_script.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/engine.hpp"
#include "platform/present/input.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"

namespace qt {

InputScript parse_input_script(std::string_view text) {
    InputScript script;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so errors name the line as an editor
        // shows it.
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::vector<std::string> words;
        for (std::string w; ls >> w;) words.push_back(w);
        if (words.empty()) continue;
        // Always throws, so the code after a call to it can rely on the check having passed.
        auto fail = [&](const std::string& why) {
            throw std::runtime_error("input script line " + std::to_string(number) + ": " + why);
        };
        auto num = [&](std::size_t i) {
            if (i >= words.size()) fail("too few numbers");
            try {
                std::size_t used = 0;
                const double v = std::stod(words[i], &used);
                // std::stod stops at the first character it can't use: "12x" reads 2 of 3
                // characters and is refused. The runtime_error thrown here passes the catch below,
                // which takes only the logic_error family that std::stod throws.
                if (used != words[i].size() || !std::isfinite(v)) fail("\"" + words[i] + "\" is not a number");
                return v;
            } catch (const std::logic_error&) {
                fail("\"" + words[i] + "\" is not a number");
            }
            return 0.0;
        };
        ScriptAction a;
        a.time = num(0);
        if (a.time < 0) fail("a time before the start");
        if (words.size() < 2) fail("no action");
        // Index of the first word the action has not used. "1 tap 0 0 finger 2" leaves it at 4,
        // and the check after the branches accepts only a finger and its number there.
        std::size_t next = 0;
        const std::string& kind = words[1];
        if (kind == "tap") {
            a.kind = ScriptAction::Kind::tap;
            a.from = a.to = {float(num(2)), float(num(3))};
            next = 4;
        } else if (kind == "drag") {
            a.kind = ScriptAction::Kind::drag;
            a.from = {float(num(2)), float(num(3))};
            a.to = {float(num(4)), float(num(5))};
            a.seconds = num(6);
            next = 7;
        } else if (kind == "hold") {
            a.kind = ScriptAction::Kind::hold;
            a.from = a.to = {float(num(2)), float(num(3))};
            a.seconds = num(4);
            next = 5;
        } else if (kind == "key" || kind == "pad") {
            // Key names may hold spaces ("Keypad Enter"): the rest of the line is the name.
            std::string name;
            // Words are joined with single spaces, so extra spaces inside a key name don't matter.
            for (std::size_t i = 2; i < words.size(); ++i) name += (i > 2 ? " " : "") + words[i];
            if (name.empty()) fail("no " + std::string(kind == "key" ? "key name" : "button name"));
            const auto action = kind == "key" ? key_action(name) : pad_action(name);
            if (!action) fail("unknown " + std::string(kind == "key" ? "key" : "gamepad button") + " \"" + name + "\"");
            a.kind = kind == "key" ? ScriptAction::Kind::key : ScriptAction::Kind::pad;
            a.action = *action;
            // The name has taken every word, so a key or pad line can't carry a finger.
            next = words.size();
        } else if (kind == "away" || kind == "back") {
            a.kind = kind == "away" ? ScriptAction::Kind::away : ScriptAction::Kind::back;
            next = 2;
        } else {
            fail("unknown action \"" + kind + "\" (tap, drag, hold, key, pad, away or back)");
        }
        if (a.seconds < 0) fail("a negative duration");
        if (next < words.size()) {
            if (words[next] != "finger" || next + 2 != words.size()) fail("unexpected \"" + words[next] + "\"");
            const double f = num(next + 1);
            if (f < 0 || f > 9 || f != std::floor(f)) fail("a finger is 0 to 9");
            a.finger = static_cast<int>(f);
        }
        script.actions.push_back(a);
    }
    // feed() stops at the first action that is not due yet, so the list must be in time order.
    // Actions with equal times keep their order in the text.
    std::stable_sort(script.actions.begin(), script.actions.end(),
                     [](const ScriptAction& x, const ScriptAction& y) { return x.time < y.time; });
    return script;
}

InputScript load_input_script(const std::string& path) {
    // Binary mode leaves the line ends untouched; a carriage return counts as white space when the
    // parser splits words.
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read the input script \"" + path + "\"");
    std::stringstream ss;
    ss << f.rdbuf();
    return parse_input_script(ss.str());
}

// Call it before the frame's begin_frame() for the input to count in that frame. t is in the
// script's seconds and should not run backwards, since next_action_ only moves forward.
void InputScriptPlayer::feed(Engine& engine, double t) {
    const Screen& s = screen(engine);
    Input& in = input(engine);
    // Script positions are canvas units, converted at each call with the current screen size.
    auto px = [&](Vec2 u) { return canvas_to_screen(u, s.width, s.height); };
    // The small margin absorbs rounding in summed frame times: ten steps of 0.1 add up to slightly
    // less than 1, yet an action at 1 should start then.
    while (next_action_ < script_.actions.size() && script_.actions[next_action_].time <= t + 1e-9)
        active_.push_back({script_.actions[next_action_++]});
    for (Active& a : active_) {
        const ScriptAction& act = a.action;
        if (act.kind == ScriptAction::Kind::key || act.kind == ScriptAction::Kind::pad) {
            in.press(act.action);
            a.released = true;
            continue;
        }
        if (act.kind == ScriptAction::Kind::away || act.kind == ScriptAction::Kind::back) {
            set_window_away(engine, act.kind == ScriptAction::Kind::away);
            a.released = true;
            continue;
        }
        if (!a.pressed) {
            in.down(act.finger, px(act.from));
            a.pressed = true;
            continue;  // the release comes in a later frame, so a tap is seen as a press first
        }
        const double end = act.time + act.seconds;
        if (act.kind == ScriptAction::Kind::drag) {
            // A drag from time 2 lasting 4 seconds is at u = 0.25 when t is 3. The clamp keeps a
            // late frame from overshooting the target, and a drag without duration goes straight
            // to its end.
            const double u = act.seconds > 0 ? std::clamp((t - act.time) / act.seconds, 0.0, 1.0) : 1.0;
            in.move(act.finger, px(act.from + (act.to - act.from) * static_cast<float>(u)));
        }
        // The last move and the release go out in the same call, in that order, both at the end
        // point.
        if (t + 1e-9 >= end) {
            in.up(act.finger, px(act.to));
            a.released = true;
        }
    }
    // Finished actions are removed only after the loop, because erasing inside it would invalidate
    // the iteration.
    std::erase_if(active_, [](const Active& a) { return a.released; });
}

}  // namespace qt
