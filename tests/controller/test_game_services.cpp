// The game's settings file and the services main installs.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "controller/game_config.hpp"
#include "controller/game_services.hpp"
#include "controller_fixture.hpp"
#include "platform/data_folder.hpp"
#include "platform/log.hpp"
#include "platform/engine.hpp"
#include "platform/templates.hpp"
#include "platform/scene.hpp"
#include "platform/share.hpp"
#include "platform/services.hpp"

namespace qt::test {
namespace {

// Checks how the game's settings are read and how the services built on them are installed.
// parse_game_config lays a JSON text over a base config, and a value it refuses leaves the base's
// value in place. install_game_services combines the shipped settings with a game.json in the data
// folder and has to run before boot(), which already uses both the settings and the event log. The
// tests that write files use temporary paths carrying the process id, so parallel runs do not
// collide.
TEST(GameSettings, ShippedFileHasEveryAddressAndTheGameId) {
    const GameConfig c = load_game_config(AssetPaths(), nullptr);
    for (const std::string* a : {&c.store_page, &c.other_game_page, &c.privacy_policy})
        EXPECT_TRUE(is_web_address(*a)) << *a;
    EXPECT_FALSE(c.ads.game_id.empty());
    EXPECT_TRUE(c.ads.test_mode);
}

TEST(GameSettings, BadValuesKeepTheirDefaults) {
    GameConfig base;
    // A base address that is not empty makes a kept default distinguishable from a cleared value.
    base.store_page = "https://example.com/a";
    struct Case {
        const char* json;
        std::string store;
        // No value means that GoLevel stays unset, which is the result for the refused -3. In the
        // row where "links" is a text instead of an object, the 9 under "scene" still counts.
        std::optional<int> go;
    } cases[] = {
        {"not json", "https://example.com/a", std::nullopt},
        {"[1, 2]", "https://example.com/a", std::nullopt},
        {R"j({"links": {"store_page": "javascript:alert(1)"}})j", "https://example.com/a", std::nullopt},
        {R"j({"links": {"store_page": 5}, "scene": {"GoLevel": -3}})j", "https://example.com/a", std::nullopt},
        {R"j({"links": "x", "scene": {"GoLevel": 9}})j", "https://example.com/a", 9},
        {R"j({"links": {"store_page": "https://example.com/b"}})j", "https://example.com/b", std::nullopt},
    };
    for (const Case& c : cases) {
        const GameConfig got = parse_game_config(c.json, base, "test");
        EXPECT_EQ(got.store_page, c.store) << c.json;
        EXPECT_EQ(got.GoLevel, c.go) << c.json;
    }
}

// One value the parser cannot take (a number no double holds, a text with invalid UTF-8, the wrong
// type) costs that value only; the rest of the file counts and the log names each such key in one line.
TEST(GameSettings, UnreadableValuesAreNamedAndTheRestOfTheFileCounts) {
    const auto log_file = std::filesystem::temp_directory_path() / ("qt_config_log_" + std::to_string(::getpid()));
    struct Case {
        std::string json;
        // Fragments that must all appear in the row's single log line, each a key with the reason
        // it was refused. 1e400 is out of range because a double ends near 1.8e308, and the bytes
        // ff and fe never occur in valid UTF-8.
        std::vector<std::string> named;
    } cases[] = {
        {R"j({"scene": {"TimeEndInGrop": 1e400, "GoLevel": 9}, "links": {"store_page": "https://example.com/b"}})j",
         {"TimeEndInGrop (is a number out of range)"}},
        {"{\"ads\": {\"game_id\": \"ab\xff\xfe\"}, \"links\": {\"store_page\": \"https://example.com/b\"}, "
         "\"scene\": {\"GoLevel\": 9}}",
         {"game_id (holds invalid UTF-8)"}},
        {R"j({"ads": {"test_mode": "yes", "load_seconds": -1e999}, "scene": {"GoLevel": 9, "RePlayAD": 1},
             "links": {"store_page": "https://example.com/b"}})j",
         {"test_mode (is not true or false)", "load_seconds (is a number out of range)", "RePlayAD (is not true or false)"}},
        // Text of an escaped quote and overlong UTF-8 (a '/' in two bytes) inside another value.
        {"{\"ads\": {\"game_id\": \"a\\\"\xc0\xaf\"}, \"scene\": {\"GoLevel\": 9}, "
         "\"links\": {\"store_page\": \"https://example.com/b\"}}",
         {"game_id (holds invalid UTF-8)"}},
    };
    for (const Case& c : cases) {
        // Each row starts with no log file, or the lines of earlier rows would break the count of
        // one.
        std::filesystem::remove(log_file);
        log::set_file(log_file);
        GameConfig base;
        // Differs from the texts in the rows, so a damaged game_id that got through would show.
        base.ads.game_id = "kept";
        const GameConfig got = parse_game_config(c.json, base, "test.json");
        // Logging is turned away from the file before the file is read back.
        log::set_file({});
        EXPECT_EQ(got.GoLevel, 9) << c.json;
        EXPECT_EQ(got.store_page, "https://example.com/b") << c.json;
        EXPECT_EQ(got.ads.game_id, "kept") << c.json;
        // The text "yes" must not be read as a boolean, so the default true stays; likewise the
        // number 1 does not switch RePlayAD on.
        EXPECT_TRUE(got.ads.test_mode) << c.json;
        EXPECT_FALSE(got.RePlayAD) << c.json;
        std::ifstream in(log_file);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // Stops here on a wrong count, since lines[0] is read next. The row with three refused
        // values also has to give one line.
        ASSERT_EQ(lines.size(), 1u) << c.json;
        EXPECT_NE(lines[0].find("test.json"), std::string::npos) << lines[0];
        for (const std::string& key : c.named) EXPECT_NE(lines[0].find(key), std::string::npos) << lines[0];
    }
    std::filesystem::remove(log_file);
}

TEST(GameSettings, InstalledServicesUseTheDataFolder) {
    const auto root = std::filesystem::temp_directory_path() / ("qt_services_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // An ofstream creates no folders, so the data folder is set up before game.json is written
    // into it.
    DataFolder data(root);
    {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the services load it.
        std::ofstream(root / "game.json") << R"j({"scene": {"GoLevel": 7}, "ads": {"load_seconds": 0.5}})j";
    }
    {
        // The world lives in its own block, so it is gone before the event file is read below.
        ControllerWorld w;
        install_game_services(w.engine, data);
        EXPECT_EQ(game_config(w.engine).GoLevel, 7);
        EXPECT_TRUE(is_web_address(game_config(w.engine).store_page));  // the shipped file's
        EXPECT_EQ(platform_services(w.engine).share().data_root(), data.root());
        w.boot();
        // The 7 from game.json reaches the controller through boot(), padded to two digits.
        EXPECT_EQ(w.text(w.game->LevelText), "07");
        w.game->PlayAnimationSettings();
    }
    std::ifstream in(root / "analytics.jsonl");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // boot() logs the login, and PlayAnimationSettings the settings view.
    EXPECT_NE(all.find(R"j("event":"login")j"), std::string::npos) << all;
    EXPECT_NE(all.find(R"j("Settings_View":1)j"), std::string::npos) << all;
    std::filesystem::remove_all(root);
}

// The level-authoring switch: a type found by its registered name goes on the named object before
// the first frame, and starts in it.
struct TestEditor : ComponentOf<TestEditor> {
    static constexpr std::string_view kTypeName = "TestEditor";
    // Shared by all instances, so the test can count starts without holding the component.
    static inline int starts = 0;
    void start() override { ++starts; }
};

TEST(GameSettings, TheRegisteredEditorGoesOnTheControllerOrSaysWhatIsMissing) {
    // The lookup goes by registered name, so the type has to be in the registry before the attach
    // calls.
    ComponentRegistry::global().add<TestEditor>();
    Engine engine;
    Object& controller = engine.scene().create("GameAll");
    EXPECT_EQ(attach_registered_component(engine.scene(), "GameAll", "NoSuchTool"),
              "this build has no component type NoSuchTool");
    EXPECT_EQ(attach_registered_component(engine.scene(), "NoController", "TestEditor"),
              "the scene has no object NoController");
    // The refused calls must leave the controller without components.
    EXPECT_EQ(controller.components().size(), 0u);
    EXPECT_EQ(attach_registered_component(engine.scene(), "GameAll", "TestEditor"), "");
    // The component is on the object as soon as the call returns, but its start() waits for the
    // next frame.
    ASSERT_NE(controller.get<TestEditor>(), nullptr);
    engine.frame(1.0 / 60);
    EXPECT_EQ(TestEditor::starts, 1);
}

}  // namespace
}  // namespace qt::test
