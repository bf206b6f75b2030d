// Keys and gamepads end to end: the real scene played through input scripts' key and pad lines,
// and a virtual game controller through SDL's game controller interface.
#include <SDL.h>

#include "controller/desktop_controls.hpp"
#include "create/play_game_in_create.hpp"
#include "game_session.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/input_script.hpp"
#include "platform/present/ui_focus.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace qt::e2e {
namespace {

// Plays an input script whose times count from now, and one frame more.
void keys(GameSession& s, std::string_view script) {
    InputScript parsed = parse_input_script(script);
    for (auto& a : parsed.actions) a.time += s.engine.now();
    InputScriptPlayer player(std::move(parsed));
    while (!player.done()) {
        player.feed(s.engine, s.engine.now() + 1.0 / kFps);
        s.frames(1);
    }
    s.frames(1);
}

std::string focused(GameSession& s) {
    UiButton* b = ui_focus(s.engine).focused();
    return b ? b->object().name() : "<none>";
}

// Tab until the button named `name` has the focus; fails the test after a lap of the panel.
void tab_to(GameSession& s, std::string_view name) {
    for (int i = 0; i < 12 && focused(s) != name; ++i) keys(s, "0 key Tab");
    ASSERT_EQ(focused(s), name);
}

float card_z(GameSession& s) {
    return s.kart()->Card->local_rotation().z;
}

TEST(Keys, LevelOneIsWonWithTheKeyboardAlone) {
    DataDir dir;
    GameSession s(dir.path());
    ASSERT_TRUE(s.settle());
    tab_to(s, "PlayButton");
    // The ring shows over the focused button, on top of its canvas.
    Object* ring = ui_focus(s.engine).focused()->object().parent();
    while (ring && !ring->get<Canvas>()) ring = ring->parent();
    ASSERT_TRUE(ring);
    ring = ring->children().back();
    EXPECT_EQ(ring->name(), "FocusRing");
    EXPECT_TRUE(ring->active_in_hierarchy());
    EXPECT_EQ(ring->get<UiRect>()->box().center(),
              s.at("Canvas/Home/PlayButton")->get<UiRect>()->box().center());

    keys(s, "0 key Return");
    s.settle();
    // A first start offers the promotion: Escape says "later", and the level starts.
    ASSERT_TRUE(s.shown("Canvas/Wordrain/Window"));
    keys(s, "0 key Escape");
    ASSERT_TRUE(
        s.run_until([&] { return s.kart() && !s.kart()->CandyCard.empty() && !s.clip().is_playing(); }, 5));
    EXPECT_FALSE(ring->active_in_hierarchy()) << "the play button went with home, and the focus with it";

    KartInLevel* k = s.kart();
    const int quarters = s.answer();
    ASSERT_GT(quarters, 0);
    // Left turns counter-clockwise; a second press while the turn runs is ignored.
    const float z0 = card_z(s);
    keys(s, "0 key Left\n0.05 key A");
    EXPECT_TRUE(k->Movied);
    ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
    EXPECT_NEAR(delta_angle(z0, card_z(s)), 90, 0.01);
    // Right and D come back; then the rest of the answer.
    keys(s, "0 key Right");
    ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
    keys(s, "0 key D");
    ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
    for (int i = 0; i < quarters + 1; ++i) {
        keys(s, "0 key Left");
        ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
    }
    EXPECT_EQ(quarter_turn(card_z(s)), quarters);
    keys(s, "0 key Space");
    EXPECT_TRUE(k->Drop);
    const float dropped_at = card_z(s);
    keys(s, "0 key Left");
    EXPECT_FALSE(k->Movied) << "no turn after the drop";
    EXPECT_EQ(card_z(s), dropped_at);

    ASSERT_TRUE(s.await_result());
    EXPECT_TRUE(s.shown("Canvas/Result/COMPLETE"));
    EXPECT_EQ(s.prefs().get_int("levelupNum", 0), 2);
    // Enter with nothing focused drops: there is no card to drop, so nothing happens.
    keys(s, "0 key Return");
    EXPECT_TRUE(s.shown("Canvas/Result"));
    tab_to(s, "Next");
    keys(s, "0 key Return");
    ASSERT_TRUE(
        s.run_until([&] { return !s.shown("Canvas/Result") && s.kart() && !s.clip().is_playing(); }, 5));
    EXPECT_EQ(s.board()->Level, 2);
}

TEST(Keys, EscapeClosesTheSettingsThenTakesTheRoundHomeAndDoesNothingOnHome) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    s.start_round();
    Object* first = &s.board()->object();
    const float z = card_z(s);
    // The gamepad's start button opens the settings; the card under them takes no keys.
    keys(s, "0 pad start");
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.shown("Canvas/Settings/ClosePlay"));
    keys(s, "0 key Left\n0.1 key Space");
    EXPECT_FALSE(s.kart()->Movied);
    EXPECT_FALSE(s.kart()->Drop);
    EXPECT_EQ(card_z(s), z);

    keys(s, "0 key Escape");
    ASSERT_TRUE(s.settle());
    s.run(0.5);
    EXPECT_FALSE(s.shown("Canvas/Settings"));
    EXPECT_TRUE(s.shown("Canvas/Round"));
    EXPECT_EQ(&s.board()->object(), first) << "the round goes on";

    keys(s, "0 pad b");  // the gamepad's back button is Escape
    ASSERT_TRUE(s.settle());
    s.run(0.2);
    EXPECT_TRUE(s.shown("Canvas/Home"));
    EXPECT_FALSE(s.shown("Canvas/Round"));
    EXPECT_EQ(s.game->CandyHome->child_count(), 0u);

    keys(s, "0 key Escape");
    s.run(0.5);
    EXPECT_TRUE(s.shown("Canvas/Home"));
    EXPECT_FALSE(s.clip().is_playing());
    EXPECT_FALSE(s.shown("Canvas/Settings"));
}

// With a button focused Enter presses it and does not drop; a press of the pointer puts the
// focus away, and Shift+Tab goes round the other way.
TEST(Keys, EnterPressesTheFocusedButtonInsteadOfDropping) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    s.start_round();
    std::vector<std::string> order;
    for (UiButton* b : ui_focus(s.engine).focusable()) order.push_back(b->object().name());
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), "Back");
    keys(s, "0 key Shift+Tab");
    EXPECT_EQ(focused(s), order.back());
    keys(s, "0 key Tab");
    EXPECT_EQ(focused(s), "Back");
    s.tap_at({0, -500});  // somewhere on the board, away from the card
    EXPECT_EQ(focused(s), "<none>");
    keys(s, "0 key Tab\n0.1 key Return");
    KartInLevel* k = s.kart();
    EXPECT_FALSE(k && k->Drop);
    ASSERT_TRUE(s.settle());
    s.run(0.2);
    EXPECT_TRUE(s.shown("Canvas/Home"));
}

TEST(Keys, MSilencesMusicAndSoundAndKeepsTheirLevels) {
    DataDir dir;
    GameSession s(dir.path());
    ASSERT_TRUE(s.settle());
    Mixer& m = mixer(s.engine);
    const float music = m.group_db("musicVol"), sound = m.group_db("sound");
    ASSERT_GT(m.group_gain("musicVol"), 0);
    keys(s, "0 key M");
    EXPECT_EQ(m.group_gain("musicVol"), 0);
    EXPECT_EQ(m.group_gain("sound"), 0);
    EXPECT_EQ(m.group_db("musicVol"), music);
    keys(s, "0 key m");
    EXPECT_EQ(m.group_db("sound"), sound);
    EXPECT_GT(m.group_gain("musicVol"), 0);
}

// Create mode: the first Space enters the test and the next drops the tested card, as taps on
// the pivot do; Escape leaves the editor for the create screen and that for home.
TEST(Keys, SpaceTestsAndDropsTheCardInTheEditorAndEscapeLeavesIt) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) {
        preset_level(g.prefs(), 6);
        g.prefs().set_int("OpenButton", 1);
        g.prefs().set_int("wordrain", 1);
    });
    ASSERT_TRUE(s.settle());
    s.tap("Canvas/Home/CreateInHome");
    ASSERT_TRUE(s.settle());
    s.tap("Canvas/Create/Slots/Slot1");
    KartInCreate* k = nullptr;
    ASSERT_TRUE(s.run_until(
        [&] {
            if (Object* b = s.game->PlayGameInCreate.get())
                if (Object* kart = b->get<PlayGameInCreate>()->Kart.get()) k = kart->get<KartInCreate>();
            return k && !s.clip().is_playing();
        },
        5));
    s.run(0.5);
    keys(s, "0 key Space");
    EXPECT_TRUE(k->play) << "the first press enters the test";
    EXPECT_FALSE(k->Drop);
    ASSERT_TRUE(s.settle());
    keys(s, "0 key Return");
    EXPECT_TRUE(k->Drop) << "the next one drops the card";
    ASSERT_TRUE(s.run_until([&] { return !k->Drop; }, 15)) << "the card never came back";

    keys(s, "0 key Escape");
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.shown("Canvas/Create"));
    EXPECT_FALSE(s.shown("Canvas/CreateGame"));
    keys(s, "0 key Escape");
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.shown("Canvas/Home"));
}

// The window's key events by SDL's names: shift makes Tab go back, repeats and keys the game does
// not know push nothing.
TEST(Pads, KeyEventsOfTheWindowBecomeTheirActions) {
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        Uint8 repeat;
        std::optional<KeyAction> want;
    } cases[] = {
        {SDLK_LEFT, 0, 0, KeyAction::turn_left},      {SDLK_d, 0, 0, KeyAction::turn_right},
        {SDLK_RETURN, 0, 0, KeyAction::confirm},      {SDLK_SPACE, 0, 0, KeyAction::drop},
        {SDLK_TAB, KMOD_LSHIFT, 0, KeyAction::focus_previous}, {SDLK_TAB, 0, 0, KeyAction::focus_next},
        {SDLK_LEFT, KMOD_LSHIFT, 0, KeyAction::turn_left}, {SDLK_ESCAPE, 0, 1, std::nullopt},
        {SDLK_F5, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = c.key;
        e.key.keysym.mod = c.mod;
        e.key.repeat = c.repeat;
        EXPECT_EQ(key_event_action(e), c.want) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    }
}

// A virtual controller, plugged in while the game runs: the stick and the pad turn, A drops,
// and unplugging it is noticed.
TEST(Pads, AVirtualControllerTurnsAndDrops) {
#if SDL_VERSION_ATLEAST(2, 24, 0)
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    SdlGameControllers pads(input(s.engine));
    if (!pads.available()) GTEST_SKIP() << "no game controller subsystem: " << SDL_GetError();
    s.start_round();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            pads.pump();
            s.frames(1);
        }
    };
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    frames(2);
    ASSERT_EQ(pads.count(), 1u) << "the controller plugged in was not opened";
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_TRUE(joystick);
    auto button = [&](SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(joystick, b, 1);
        frames(1);
        SDL_JoystickSetVirtualButton(joystick, b, 0);
        frames(1);
    };
    KartInLevel* k = s.kart();
    const float z0 = card_z(s);
    // The stick pushed left turns once, however long it stays there.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32000);
    frames(1);
    EXPECT_TRUE(k->Movied);
    ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
    frames(30);
    EXPECT_FALSE(k->Movied);
    EXPECT_NEAR(delta_angle(z0, card_z(s)), 90, 0.01);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 0);
    frames(1);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_TRUE(k->Movied);
    ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
    EXPECT_NEAR(delta_angle(z0, card_z(s)), 0, 0.01);
    button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(k->Drop);

    SDL_JoystickDetachVirtual(index);
    frames(2);
    EXPECT_EQ(pads.count(), 0u) << "the controller unplugged was not closed";
#else
    GTEST_SKIP() << "this SDL has no virtual joysticks";
#endif
}

}  // namespace
}  // namespace qt::e2e
