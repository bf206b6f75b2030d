// The scene check: buttons and clip events that call nothing are found when the scene loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/operation.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/wiring_check.hpp"

namespace qt {
namespace {

// The answering side of the check: a component that takes Show without an argument and Open with a
// number. The test puts it on GameAll and Panel but not on the button's own object Play, so an
// operation sent to Play finds nothing.
struct Screens : ComponentOf<Screens> {
    static constexpr std::string_view kTypeName = "TestScreens";
    void Show() {}
    void Open(int) {}
    static const Operations<Screens>& operations() {
        static const Operations<Screens> table{op("Show", &Screens::Show), op("Open", &Screens::Open)};
        return table;
    }
};

TEST(WiringCheck, ReportsEachClickAndEventThatCallsNothingAndPassesTheRest) {
    log::set_stderr(false);
    Engine engine;
    Object& root = engine.scene().create("Root");
    Object& game = engine.scene().create("GameAll", &root);
    game.add<Screens>();
    Object& panel = engine.scene().create("Panel", &game);
    panel.add<Screens>();
    panel.set_active(false);  // hidden panels are checked too

    Object& play = engine.scene().create("Play", &panel);
    auto& b = play.add<UiButton>();
    // The lists are read side by side, one index for each click. Clicks 0 and 1 are answered;
    // click 2 is reported because Open comes without its number; click 3 passes through its
    // reference although nothing is called "Nowhere"; click 4 ends at the button itself, which has
    // no Screens.
    b.click_target_names = {"GameAll", "GameAll", "GameAll", "Nowhere", ""};
    b.click_operations = {"Show", "Open(2)", "Open", "Show", "Show"};
    // A reference wins over the name.
    b.click_targets = {ObjRef(), ObjRef(), ObjRef(), ObjRef(&game)};

    // An event without a target goes to the object that has the animation, and a target is a path
    // from there. The first two events are answered and the last two are reported.
    clips(engine).define("Clips/Test/In", parse_clip("In", R"clip({
      "length": 1,
      "events": [ { "time": 0, "operation": "Show" },
                  { "time": 0.1, "operation": "Open(1)", "target": "Panel" },
                  { "time": 0.2, "operation": "Hide", "target": "Panel" },
                  { "time": 0.3, "operation": "Show", "target": "Panel/Missing" } ] })clip"));
    game.add<Animation>().clips = {"Clips/Test/In", "Clips/Test/Gone"};

    const std::vector<std::string> problems = unanswered_operations(root);
    const std::vector<std::string> expected = {
        R"(animation of "Root/GameAll": clip "Clips/Test/In" event "Hide": no component of "Root/GameAll/Panel" answers it)",
        R"(animation of "Root/GameAll": clip "Clips/Test/In" event "Show": no object at "Panel/Missing")",
        R"(animation of "Root/GameAll": clip "Clips/Test/Gone" cannot be loaded)",
        R"(button "Root/GameAll/Panel/Play": no component of "Root/GameAll" answers "Open")",
        R"(button "Root/GameAll/Panel/Play": no component of "Root/GameAll/Panel/Play" answers "Show")",
    };
    // The order counts as well: GameAll's animation comes before the button further down, and each
    // one's problems follow its own list.
    EXPECT_EQ(problems, expected);
    // The clips the check reads: a hidden object's too, each once.
    panel.add<Animation>().clips = {"Clips/Test/In"};
    // "Gone" is listed although it cannot be loaded, and comes first although GameAll names it
    // second.
    EXPECT_EQ(clips_under(root), (std::vector<std::string>{"Clips/Test/Gone", "Clips/Test/In"}));

    // A name is looked up among active objects, as a click does.
    b.click_targets.clear();
    game.set_active(false);
    const auto hidden = unanswered_operations(root);
    // Other clicks fail now too, so the test looks for this one message instead of comparing the
    // whole list.
    EXPECT_NE(std::find(hidden.begin(), hidden.end(),
                        R"(button "Root/GameAll/Panel/Play": no active object named "GameAll" for "Show")"),
              hidden.end());
}

}  // namespace
}  // namespace qt
