// Interface and input: scripted taps and drags reach the topmost enabled control, colliders hear
// the pointer when no control takes it, and touches carry their phases.
#include <gtest/gtest.h>

#include "platform/engine.hpp"
#include "platform/operation.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/present/input_script.hpp"
#include "platform/present/pointer.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/present/ui_focus.hpp"

namespace qt {
namespace {

// Runs scripted and hand-fed pointer, key and pad input through real engine frames and checks what
// controls, colliders and the input state report. The fixture owns one engine and one canvas for
// each test; button() puts controls on that canvas and play() turns script text into events,
// feeding them just ahead of the frame that handles them. Handlers count or log what they hear, so
// a test acts, runs frames, then compares. Positions in scripts are canvas units with the origin
// at the centre, while positions given straight to input(engine) are screen pixels.
class Interface : public ::testing::Test {
protected:
    Interface() {
        canvas = &engine.scene().create("Canvas");
        canvas->add<Canvas>();
    }
    // Builds a control from its rectangle, image and button. Without a parent it goes on the
    // canvas; a later sibling lies above an earlier one, so the order of calls decides which
    // control takes a press where two overlap.
    UiButton& button(const char* name, Vec2 pos, Vec2 size, Object* parent = nullptr) {
        Object& o = engine.scene().create(name, parent ? parent : canvas);
        o.add<UiRect>(pos, size);
        o.add<UiImage>("Sprites/ButtonWide");
        return o.add<UiButton>();
    }
    // Plays `script`, its times counted from now, for `seconds` of frames at 50 fps.
    void play(const char* script, double seconds = 0.5) {
        InputScript parsed = parse_input_script(script);
        // The player compares action times with the engine's clock, which keeps running between
        // calls. Without this shift a second play() in the same test would find its times already
        // past.
        for (auto& a : parsed.actions) a.time += engine.now();
        InputScriptPlayer player(std::move(parsed));
        // Adding a half before the cut rounds to the nearest frame, so 0.2 s gives 10 frames even
        // if the product falls just short of 10.
        const int frames = static_cast<int>(seconds * 50 + 0.5);
        for (int i = 0; i < frames; ++i) {
            // Feeds up to the time the coming frame will end at, and before that frame runs, so an
            // action due within the frame is handled by it and not by the next one.
            player.feed(engine, engine.now() + 0.02);
            engine.frame(0.02);
        }
    }
    Engine engine;
    Object* canvas;
};

TEST_F(Interface, TapRunsClickHandlersOfEnabledButtonsOnly) {
    int play_clicks = 0, off_clicks = 0;
    button("Play", {0, -300}, {300, 100}).add_click([&] { ++play_clicks; });
    UiButton& off = button("Off", {0, 300}, {300, 100});
    off.add_click([&] { ++off_clicks; });
    off.interactable = false;

    // Play covers x -150 to 150 and y -350 to -250, so the first two taps land on it. The third
    // lands on the disabled button and the last falls in the gap between the two.
    play("0.1 tap 0 -300\n0.2 tap 100 -280\n0.3 tap 0 300\n0.35 tap 0 0\n");
    EXPECT_EQ(play_clicks, 2);
    EXPECT_EQ(off_clicks, 0);

    // A hidden button takes no press either.
    off.interactable = true;
    // The button was made interactable again first, so being hidden is the one thing left that can
    // stop the click.
    off.object().set_active(false);
    play("0.1 tap 0 300\n", 0.2);
    EXPECT_EQ(off_clicks, 0);
}

TEST_F(Interface, TopmostControlTakesThePressAndImagesAboveBlockIt) {
    int below = 0, above = 0;
    button("Below", {0, 0}, {400, 200}).add_click([&] { ++below; });
    button("Above", {100, 0}, {200, 200}).add_click([&] { ++above; });
    // Below spans x -200 to 200 and Above x 0 to 200. The tap at 150 is inside both and must go to
    // the later one; the tap at -150 is inside Below alone.
    play("0.1 tap 150 0\n0.2 tap -150 0\n");
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);

    // A panel image drawn over both takes the press; a label inside a button passes it on.
    Object& label = engine.scene().create("Label", engine.scene().find("Above"));
    label.add<UiRect>(Vec2{0, 0}, Vec2{100, 50});
    label.add<UiImage>("Sprites/Dot");
    play("0.1 tap 100 0\n", 0.2);
    EXPECT_EQ(above, 2);
    Object& panel = engine.scene().create("Panel", canvas);
    panel.add<UiRect>(Vec2{0, 0}, Vec2{720, 1280});
    panel.add<UiImage>();
    play("0.1 tap 150 0\n0.2 tap -150 0\n");
    // The counts stay at 2 for above and 1 for below: neither tap got through the panel, though it
    // has no button and names no sprite.
    EXPECT_EQ(above + below, 3);
}

TEST_F(Interface, HandlersAddedAndRemovedAtRunTimeAndReleaseOutsideIsNoClick) {
    UiButton& b = button("B", {0, 0}, {200, 200});
    int first = 0, second = 0;
    // The id is what remove_click needs later to take away this handler and leave the other one in
    // place.
    const std::size_t id = b.add_click([&] { ++first; });
    b.add_click([&] { ++second; });
    play("0.1 tap 0 0\n", 0.2);
    b.remove_click(id);
    play("0.1 tap 0 0\n", 0.2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // Pressed inside, dragged off, released outside: no click; the pressed look shows meanwhile.
    play("0.1 drag 0 0 0 400 0.2\n", 0.2);
    EXPECT_TRUE(b.pressed());
    EXPECT_EQ(b.tint(), b.pressed_tint);
    // The script's player is gone before it reached the release, so the release is given by hand.
    // The point is in screen pixels, far from the button's place around the centre (270, 480).
    input(engine).up(0, {270, 900});
    engine.frame(0.02);
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(b.pressed());
}

struct Target : ComponentOf<Target> {
    static constexpr std::string_view kTypeName = "TestTarget";
    int plays = 0;
    static const Operations<Target>& operations() {
        // The table is built on first use and shared by all Targets. It ties the operation's name
        // to the code that counts the call, which is how a button can reach it knowing only text.
        static const Operations<Target> table{op_do<Target>("PlayAnimationPlay", [](Target& t) { ++t.plays; })};
        return table;
    }
};

TEST_F(Interface, ClicksSetUpInDataCallOperationsByName) {
    Target& target = engine.scene().create("GameAll").add<Target>();
    UiButton& b = button("B", {0, 0}, {200, 200});
    // No handler is added in code here. The click reaches the target only by finding the object by
    // this name and then the operation by its own.
    b.click_target_names = {"GameAll"};
    b.click_operations = {"PlayAnimationPlay"};
    play("0.1 tap 0 0\n", 0.2);
    EXPECT_EQ(target.plays, 1);
}

TEST_F(Interface, SliderFollowsADragAcrossItsWidth) {
    Object& o = engine.scene().create("Volume", canvas);
    o.add<UiRect>(Vec2{0, 0}, Vec2{400, 40});
    auto& s = o.add<UiSlider>();
    std::vector<float> heard;
    s.add_changed([&](float v) { heard.push_back(v); });
    // The slider spans x -200 to 200, so the press at -100 stands for (-100 + 200) / 400 = 0.25.
    // That is the first value heard, which shows that the press itself sets the value before any
    // movement. The drift of 10 in y has no effect.
    play("0.1 drag -100 0 150 10 0.2\n");
    EXPECT_NEAR(s.value(), 0.875f, 1e-3f);  // (150 + 200) / 400
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(heard.front(), 0.25f, 1e-3f);
    // The finger ends far beyond the right end at 200, where the plain formula would give 2.75;
    // the value stops at exactly 1.
    play("0.1 drag 0 0 900 0 0.1\n", 0.3);
    EXPECT_EQ(s.value(), 1.0f);
}

TEST(InterfaceLayout, AnchorsPivotsAndScaleGiveCanvasRectangles) {
    Engine engine;
    Object& canvas = engine.scene().create("Canvas");
    canvas.add<Canvas>();
    // The card's centre at world (0, 5) on the play camera is (0, 320) on the canvas.
    EXPECT_NEAR(screen_to_canvas(world_to_screen({0, 5}, {0, 0}, 10, 540, 960), 540, 960).y, 320, 1e-3f);
    Object& top = engine.scene().create("TopBar", &canvas);
    // With anchors on both top corners the size is added to the anchored span: width 720 + 0 and
    // height 0 + 100. The centre lies 50 below the top edge at 640, so the bar covers y 540 to
    // 640.
    auto& r = top.add<UiRect>(Vec2{0, -50}, Vec2{0, 100});
    r.anchor_min = {0, 1};
    r.anchor_max = {1, 1};
    r.pivot = {0.5f, 0.5f};
    const UiBox b = r.box();
    EXPECT_NEAR(b.min.x, -360, 1e-3f);
    EXPECT_NEAR(b.max.x, 360, 1e-3f);
    EXPECT_NEAR(b.max.y, 640, 1e-3f);
    EXPECT_NEAR(b.min.y, 540, 1e-3f);
    Object& child = engine.scene().create("Coin", &top);
    auto& cr = child.add<UiRect>(Vec2{40, 0}, Vec2{50, 50});
    // Both anchors on the bar's left edge put the coin's centre at -360 + 40 = -320. Doubling the
    // bar about x 0 moves it to -640, and the coin's 50 units become 100.
    cr.anchor_min = cr.anchor_max = {0, 0.5f};
    top.set_local_scale({2, 2, 1});  // scaled about the bar's centre (0, 590)
    const UiBox c = cr.box();
    EXPECT_NEAR(c.center().x, -720 + 80, 1e-3f);
    EXPECT_NEAR(c.center().y, 590, 1e-3f);
    EXPECT_NEAR(c.size().x, 100, 1e-3f);
}

struct Paint : ComponentOf<Paint>, PointerHandler {
    static constexpr std::string_view kTypeName = "TestPaint";
    // Not owned: the string belongs to the test and is shared by all the cells, so the log shows
    // the order of events across them.
    std::string* log;
    explicit Paint(std::string* l) : log(l) {}
    void on_pointer_down() override { *log += "down:" + object().name() + " "; }
    void on_pointer_enter() override { *log += "enter:" + object().name() + " "; }
    void on_pointer_up() override { *log += "up:" + object().name() + " "; }
};

TEST_F(Interface, CollidersHearPressesNoControlTakes) {
    engine.scene().create("Camera").add<Camera>(10.0f);
    std::string log;
    for (int i = 0; i < 3; ++i) {
        Object& cell = engine.scene().create("Cell" + std::to_string(i));
        cell.set_position({static_cast<float>(i - 1), 0});
        // Colliders of 0.9 on cells one unit apart leave a gap of 0.1, so the pointer is over no
        // cell for a moment between two neighbours.
        cell.add<BoxCollider>(Vec2{0.9f, 0.9f});
        cell.add<Paint>(&log);
    }
    button("B", {0, -400}, {200, 100});
    // One world unit is 64 canvas units: press on Cell0, drag across Cell1 to Cell2, release.
    play("0.1 drag -64 0 64 0 0.2\n0.5 tap 0 -400\n", 0.8);
    // The pressed cell hears down but no enter, and the release goes to the cell under the pointer
    // then, not to the one first pressed. The tap on the button leaves no trace in the log.
    EXPECT_EQ(log, "down:Cell0 enter:Cell1 enter:Cell2 up:Cell2 ");
}

TEST(InputPhases, TouchesGoThroughBeganMovedStationaryEnded) {
    Engine engine;
    Input& in = input(engine);
    in.down(0, {10, 10});
    in.down(1, {50, 50});
    // The touches are read after a frame has taken in the events given before it, so each step
    // here gives events, runs one frame, then looks.
    engine.frame(0.02);
    ASSERT_EQ(in.touch_count(), 2u);
    EXPECT_EQ(in.touches()[0].phase, TouchPhase::began);
    EXPECT_TRUE(in.mouse_down());
    EXPECT_TRUE(in.mouse_held());
    in.move(1, {60, 50});
    engine.frame(0.02);
    EXPECT_EQ(in.touches()[0].phase, TouchPhase::stationary);
    EXPECT_EQ(in.touches()[1].phase, TouchPhase::moved);
    EXPECT_EQ(in.touches()[1].position, (Vec2{60, 50}));
    EXPECT_FALSE(in.mouse_down());
    // An ended or cancelled touch is still listed for the frame of its end and drops out in the
    // next. The mouse follows finger 0, so its last position is (12, 10) and not the place of the
    // cancelled finger.
    in.up(0, {12, 10});
    in.push({PointerEvent::Kind::cancel, 1, {60, 50}});
    engine.frame(0.02);
    EXPECT_EQ(in.touches()[0].phase, TouchPhase::ended);
    EXPECT_EQ(in.touches()[1].phase, TouchPhase::cancelled);
    EXPECT_TRUE(in.mouse_up());
    EXPECT_FALSE(in.mouse_held());
    EXPECT_EQ(in.mouse_position(), (Vec2{12, 10}));
    engine.frame(0.02);
    EXPECT_EQ(in.touch_count(), 0u);
}

TEST(InputScriptText, BadLinesAreNamed) {
    const char* bad[] = {"0.1 tap 1", "x tap 1 2", "0.1 swipe 1 2", "0.1 hold 1 2 -1", "-1 tap 0 0",
                         "0.1 tap 0 0 finger 12", "0.1 tap 0 0 extra"};
    for (const char* line : bad) {
        try {
            parse_input_script(std::string("# ok\n\n") + line);
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
        }
    }
    const InputScript s = parse_input_script("1.0 hold 3 4 0.5 finger 2 # note\n0.5 drag 0 0 10 10 1\n");
    ASSERT_EQ(s.actions.size(), 2u);
    // Actions come out in order of time, not of writing: the drag at 0.5 comes before the hold at
    // 1.0.
    EXPECT_EQ(s.actions[0].kind, ScriptAction::Kind::drag);
    EXPECT_EQ(s.actions[1].finger, 2);
}

TEST(InputScriptText, KeyAndPadLinesBecomeActionsOfTheirFrame) {
    const InputScript s = parse_input_script(
        "0.1 key Left\n0.1 key shift+tab\n0.1 key Keypad Enter\n0.3 pad dpright\n0.3 pad start\n0.3 key Up\n");
    ASSERT_EQ(s.actions.size(), 6u);
    EXPECT_EQ(s.actions[1].action, KeyAction::focus_previous);
    EXPECT_EQ(s.actions[2].action, KeyAction::confirm);
    Engine engine;
    InputScriptPlayer player(s);
    std::vector<std::vector<KeyAction>> seen;
    for (int i = 0; i < 20; ++i) {
        player.feed(engine, engine.now() + 0.02);
        engine.frame(0.02);
        // Frames without actions are left out, so what remains is one group for 0.1 s and one for
        // 0.3 s, each in the order written.
        if (!input(engine).actions().empty()) seen.push_back(input(engine).actions());
    }
    // A key that means nothing to the game (Up) is read but pushes nothing.
    const std::vector<std::vector<KeyAction>> want = {
        {KeyAction::turn_left, KeyAction::focus_previous, KeyAction::confirm},
        {KeyAction::turn_right, KeyAction::settings}};
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(player.done());

    // Key and pad names are separate sets: Left is a good key above but is refused as a pad
    // button.
    for (const char* line : {"0.1 key", "0.1 key Leftt", "0.1 pad", "0.1 pad Left", "0.1 pad q"}) {
        try {
            parse_input_script(std::string("# ok\n\n") + line);
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
        }
    }
}

// The focus moves over the buttons a tap would press: not a disabled one, not one under a panel,
// not a full-screen shade, and it wraps both ways.
TEST_F(Interface, FocusStepsOverReachableButtonsOnly) {
    UiButton& a = button("A", {0, 300}, {100, 80});
    UiButton& off = button("Off", {0, 200}, {100, 80});
    off.interactable = false;
    UiButton& b = button("B", {0, 100}, {100, 80});
    UiButton& under = button("Under", {0, -200}, {100, 80});
    Object& panel = engine.scene().create("Panel", canvas);
    panel.add<UiRect>(Vec2{0, -200}, Vec2{300, 300});
    panel.add<UiImage>("Sprites/Panel");
    // C covers y -330 to -270, inside the panel's area, but was made after the panel and so stays
    // reachable, while Under was made before it and does not.
    UiButton& c = button("C", {100, -300}, {80, 60});  // on the panel's corner, above it
    UiFocus& focus = ui_focus(engine);
    std::vector<UiButton*> want = {&a, &b, &c};
    EXPECT_EQ(focus.focusable(), want);
    EXPECT_EQ(focus.focused(), nullptr);
    // With nothing focused, a step back starts from the end of the list. The next step forward
    // then wraps from C to A.
    focus.step(-1);
    EXPECT_EQ(focus.focused(), &c);
    focus.step(+1);
    EXPECT_EQ(focus.focused(), &a);
    focus.step(+1);
    EXPECT_EQ(focus.focused(), &b);
    focus.update_ring();
    // The ring is the canvas's last child, so it is drawn over the buttons. The pointer is used
    // again below because the ring is switched off, not destroyed, when the focus goes.
    Object* ring = canvas->children().back();
    ASSERT_EQ(ring->name(), "FocusRing");
    EXPECT_TRUE(ring->active_self());
    EXPECT_EQ(ring->get<UiRect>()->box().center(), (Vec2{0, 100}));
    // A shade over everything takes every button out; the ring goes.
    Object& shade = engine.scene().create("Shade", canvas);
    shade.add<UiRect>(Vec2{0, 0}, Vec2{720, 1280});
    shade.add<UiImage>("");
    // The shade carries a button of its own, yet the list must come out empty: covering the whole
    // canvas rules it out as a place for the focus.
    shade.add<UiButton>();
    EXPECT_TRUE(focus.focusable().empty());
    EXPECT_EQ(focus.focused(), nullptr);
    focus.update_ring();
    EXPECT_FALSE(ring->active_self());
    (void)under;
}

}  // namespace
}  // namespace qt
