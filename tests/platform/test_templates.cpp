// Templates from JSON and copies of live objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"

namespace qt {
namespace {

struct Links : ComponentOf<Links> {
    static constexpr std::string_view kTypeName = "Links";
    ObjRef Candy;
    ObjRef outside;
    std::vector<ObjRef> AllC;
    int count = 0;
    std::string label;
    void fields(FieldVisitor& v) override {
        v.field("Candy", Candy);
        v.field("outside", outside);
        v.field("AllC", AllC);
        v.field("count", count);
        v.field("label", label);
    }
};

// A type whose copy leaves a field behind: a template must still give it the file's value.
struct Forgetful : ComponentOf<Forgetful> {
    static constexpr std::string_view kTypeName = "Forgetful";
    Forgetful() = default;
    Forgetful(const Forgetful& other) : ComponentOf(other), count(other.count) {}
    int count = 0;
    std::string label = "unset";
    void fields(FieldVisitor& v) override {
        v.field("count", count);
        v.field("label", label);
    }
};

const nlohmann::json kBoard = nlohmann::json::parse(R"({
  "name": "Board",
  "components": [ { "type": "Links", "Candy": "Candy", "AllC": ["Candy/#0", "Candy/c1", "Card/Place/Cell"],
                    "count": 3, "label": "x" } ],
  "children": [
    { "name": "Candy", "children": [
        { "name": "c0", "position": [-4, 0], "tag": "B",
          "components": [ { "type": "Body", "kind": "kinematic" }, { "type": "BoxCollider", "size": [0.9, 1] } ] },
        { "name": "c1", "position": [-3, 0] } ] },
    { "name": "Card", "position": [0, 5], "children": [
        { "name": "Place", "active": false, "children": [ { "name": "Cell", "position": [1, -2] } ] } ] }
  ]
})");

class Templates : public ::testing::Test {
protected:
    void SetUp() override {
        ComponentRegistry::global().add<Links>();
        ComponentRegistry::global().add<Forgetful>();
        engine.templates().define("Prefab/TestBoard", kBoard);
    }
    Engine engine;
};

TEST_F(Templates, InstantiateBuildsTreeComponentsAndReferences) {
    Object& home = engine.scene().create("CandyHome");
    Object* board = engine.templates().instantiate("Prefab/TestBoard", {0, 1}, 0, &home);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(home.child(0), board);
    auto* links = board->get<Links>();
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->count, 3);
    Object* candy = board->find_child("Candy");
    EXPECT_EQ(links->Candy.get(), candy);
    ASSERT_EQ(links->AllC.size(), 3u);
    EXPECT_EQ(links->AllC[0].get(), candy->child(0));
    EXPECT_EQ(links->AllC[1]->name(), "c1");
    EXPECT_EQ(links->AllC[2]->name(), "Cell");
    EXPECT_FALSE(links->AllC[2]->active_in_hierarchy());
    EXPECT_NEAR(links->AllC[2]->position().y, 4, 1e-5);
    EXPECT_EQ(candy->child(0)->tag(), "B");
    EXPECT_NE(candy->child(0)->get<BoxCollider>(), nullptr);
    EXPECT_FLOAT_EQ(candy->child(0)->get<BoxCollider>()->size().x, 0.9f);
}

TEST_F(Templates, CopyRemapsReferencesIntoTheCopy) {
    Object* board = engine.templates().instantiate("Prefab/TestBoard");
    Object& elsewhere = engine.scene().create("GameAll");
    board->get<Links>()->outside = ObjRef(&elsewhere);
    Object* copy = copy_object(*board, {10, 0}, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    auto* links = copy->get<Links>();
    Object* copy_candy = copy->find_child("Candy");
    EXPECT_EQ(links->Candy.get(), copy_candy);
    EXPECT_NE(links->Candy.get(), board->find_child("Candy"));
    for (auto& r : links->AllC) EXPECT_TRUE(r->is_descendant_of(copy));
    EXPECT_EQ(links->outside.get(), &elsewhere);  // outside the subtree: unchanged
    EXPECT_EQ(links->label, "x");
    EXPECT_NE(copy_candy->child(0)->get<BoxCollider>(), board->find_child("Candy")->child(0)->get<BoxCollider>());
    EXPECT_NEAR(copy_candy->child(0)->position().x, 6, 1e-5);
    // The copy's collider is live in physics on its own.
    EXPECT_EQ(&engine.physics().probe({6, 0})->object(), copy_candy->child(0));
}

TEST_F(Templates, MissingOrBadTemplatesFailCleanly) {
    EXPECT_EQ(engine.templates().instantiate("Prefab/Nothing"), nullptr);
    EXPECT_EQ(engine.templates().instantiate("../../etc/passwd"), nullptr);
    engine.templates().define("Prefab/Loop", nlohmann::json::parse(R"({"template": "Prefab/Loop"})"));
    EXPECT_EQ(engine.templates().instantiate("Prefab/Loop"), nullptr);
    // An unknown component type or field is logged and skipped, the rest still builds.
    engine.templates().define("Prefab/Odd", nlohmann::json::parse(
        R"({"name": "odd", "components": [{"type": "Nope"}, {"type": "CircleCollider", "radius": "big", "bogus": 1}]})"));
    Object* odd = engine.templates().instantiate("Prefab/Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_FLOAT_EQ(odd->get<CircleCollider>()->radius(), 0.5f);
    // Values of the wrong type on the object itself are skipped too, never thrown.
    engine.templates().define("Prefab/WrongTypes", nlohmann::json::parse(
        R"({"name": 7, "tag": [1], "children": [{"name": null, "tag": "B"}, 3]})"));
    Object* wrong = engine.templates().instantiate("Prefab/WrongTypes");
    ASSERT_NE(wrong, nullptr);
    ASSERT_GE(wrong->child_count(), 1u);
    EXPECT_TRUE(wrong->child(0)->compare_tag("B"));
}

TEST_F(Templates, NestedTemplateNodeOverridesItsRoot) {
    engine.templates().define("Prefab/Cell", nlohmann::json::parse(
        R"({"name": "cell", "components": [{"type": "CircleCollider", "radius": 0.3, "trigger": true}]})"));
    Object* o = engine.templates().instantiate_json(nlohmann::json::parse(
        R"({"name": "row", "children": [{"template": "Prefab/Cell", "name": "c7", "position": [3, 0],
             "components": [{"type": "CircleCollider", "radius": 0.45}]}]})"));
    ASSERT_NE(o, nullptr);
    Object* c = o->child(0);
    EXPECT_EQ(c->name(), "c7");
    EXPECT_FLOAT_EQ(c->get<CircleCollider>()->radius(), 0.45f);
    EXPECT_TRUE(c->get<CircleCollider>()->is_trigger());
    EXPECT_FLOAT_EQ(c->position().x, 3);
}

// A file read ahead (the game's scene, on a worker while its window opens) is found by every
// library later, with the templates it includes, even once the files are gone; a missing one is
// passed over and still reported by instantiate().
TEST(TemplatePreload, FilesReadAheadAreWhatLaterLibrariesBuildFrom) {
    const auto dir = std::filesystem::temp_directory_path() / "qt_template_preload";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Prefab");
    std::ofstream(dir / "Prefab" / "Outer.json")
        << R"({"name": "outer", "children": [{"name": "a", "children": [{"template": "Prefab/Inner", "name": "deep"}]},
                                                {"template": "Prefab/Absent"}]})";
    std::ofstream(dir / "Prefab" / "Inner.json") << R"({"name": "inner", "tag": "B"})";
    std::ofstream(dir / "Prefab" / "Lone.json") << R"({"name": "lone"})";
    const AssetPaths paths({dir});
    preload_template_files(paths, "Prefab/Outer");
    preload_template_files(paths, "Prefab/Nowhere");
    std::filesystem::remove(dir / "Prefab" / "Outer.json");
    std::filesystem::remove(dir / "Prefab" / "Inner.json");
    std::filesystem::remove(dir / "Prefab" / "Lone.json");
    std::ofstream(dir / "Prefab" / "Outer.json") << "{}";  // found by path, read before
    std::ofstream(dir / "Prefab" / "Inner.json") << "{}";

    EngineConfig cfg;
    cfg.assets = paths;
    Engine engine(cfg);
    Object* outer = engine.templates().instantiate("Prefab/Outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->name(), "outer");
    Object* deep = resolve_path(outer, "a/deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->compare_tag("B"));
    EXPECT_EQ(engine.templates().instantiate("Prefab/Lone"), nullptr);  // never read ahead, and gone
    std::filesystem::remove_all(dir);
}

// The game's own folders are looked up once a process; other folders (and one added to the
// game's) are looked at again, so a file that comes after a miss is found there.
TEST(AssetPaths, OnlyTheGamesOwnFoldersKeepTheirAnswers) {
    const auto dir = std::filesystem::temp_directory_path() / "qt_asset_paths";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Prefab");
    const AssetPaths own;
    EXPECT_FALSE(own.find("Prefab/C", ".json").empty());
    EXPECT_EQ(AssetPaths().find("Prefab/C", ".json"), own.find("Prefab/C", ".json"));
    EXPECT_TRUE(own.find("Prefab/OnlyInTheTestFolder", ".json").empty());
    EXPECT_TRUE(own.find("../Prefab/C", ".json").empty());

    const AssetPaths other({dir});
    EXPECT_TRUE(other.find("Prefab/OnlyInTheTestFolder", ".json").empty());
    std::ofstream(dir / "Prefab" / "OnlyInTheTestFolder.json") << "{}";
    EXPECT_EQ(other.find("Prefab/OnlyInTheTestFolder", ".json"), dir / "Prefab" / "OnlyInTheTestFolder.json");

    AssetPaths widened;
    widened.add_root(dir);
    EXPECT_EQ(widened.find("Prefab/OnlyInTheTestFolder", ".json"), dir / "Prefab" / "OnlyInTheTestFolder.json");
    EXPECT_TRUE(AssetPaths().find("Prefab/OnlyInTheTestFolder", ".json").empty());  // the game's own, unchanged
    std::filesystem::remove_all(dir);
}

// A template file found in the game's own folders is kept for every later library (each round
// has an engine of its own); a library's own definition still comes first, and other folders, or
// the game's with one added, keep nothing.
TEST(AssetPaths, TemplateFilesKeptOnlyForTheGamesOwnFolders) {
    Engine first;
    ASSERT_TRUE(first.templates().exists("Prefab/C"));
    const AssetPaths own;
    const std::shared_ptr<const void> kept = own.kept_template("Prefab/C");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(AssetPaths().kept_template("Prefab/C"), kept);
    EXPECT_EQ(own.kept_template("Prefab/NoSuchTemplate"), nullptr);

    Engine second;
    second.templates().define("Prefab/C", nlohmann::json::parse(R"({"name": "mine"})"));
    Object* mine = second.templates().instantiate("Prefab/C");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->name(), "mine");

    const AssetPaths other({std::filesystem::temp_directory_path()});
    other.keep_template("Prefab/C", kept);
    EXPECT_EQ(other.kept_template("Prefab/C"), nullptr);
    AssetPaths widened;
    widened.add_root(std::filesystem::temp_directory_path());
    EXPECT_EQ(widened.kept_template("Prefab/C"), nullptr);
}

// What is made of an asset file is kept for the process, so every engine after the first reads
// nothing; a file changed since is read again, and a file that fails to load is not kept.
TEST(SharedAsset, KeptPerFileAndKindReadAgainOnceTheFileChanges) {
    const auto dir = std::filesystem::temp_directory_path() / "qt_shared_asset";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.txt";
    std::ofstream(file) << "one";
    int reads = 0;
    auto length = [&](std::string_view kind) {
        return *shared_asset<int>(kind, file, [&] {
            ++reads;
            return std::make_shared<const int>(static_cast<int>(std::filesystem::file_size(file)));
        });
    };
    EXPECT_EQ(length("len"), 3);
    EXPECT_EQ(length("len"), 3);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(length("other"), 3);  // another reader's own make of the same file
    EXPECT_EQ(reads, 2);
    std::ofstream(file) << "three";
    EXPECT_EQ(length("len"), 5);
    EXPECT_EQ(reads, 3);
    auto failing = [&] { return shared_asset<int>("fails", file, []() -> std::shared_ptr<const int> {
        throw std::runtime_error("malformed"); }); };
    EXPECT_THROW(failing(), std::runtime_error);
    EXPECT_THROW(failing(), std::runtime_error);  // not kept: the caller hears of it every time
    std::filesystem::remove_all(dir);
}

// The prepared form (what instantiate() builds from once a file has been built once) must make the same
// scene as building from the JSON: the same objects in the same order, names, transforms, active
// flags, component fields and references. Each case is built twice by each path, in engines of
// their own, and the scenes' hashes compared.
TEST_F(Templates, PreparedFormBuildsWhatTheJsonBuilds) {
    const char* inner = R"({"name": "cell", "tag": "C", "layer": 3, "rotation": [0, 180, 30], "scale": [2, 0.5],
        "components": [{"type": "CircleCollider", "radius": 0.3, "trigger": true},
                       {"type": "Links", "Candy": ".", "AllC": ["#0", "", 4, "dot"], "label": "in"}],
        "children": [{"name": "dot", "active": false, "position": [0, 1, 2]}]})";
    struct Case {
        const char* what;
        const char* node;
    };
    const Case cases[] = {
        {"a board with references", nullptr},
        {"an included template, adjusted",
         R"({"name": "row", "children": [
              {"template": "Prefab/PCell", "name": "c7", "position": [3, 0], "rotation": 90,
               "components": [{"type": "CircleCollider", "radius": 0.45},
                              {"type": "Links", "outside": "..", "AllC": ["dot", null], "count": 2},
                              {"type": "BoxCollider", "size": [1, 2], "offset": [0.5, 0]}]},
              {"template": "Prefab/PCell", "layer": 1}, {"name": "hidden", "active": false}]})"},
        {"one type listed twice", R"({"components": [{"type": "Links", "count": 1}, {"type": "Links", "label": "b"}]})"},
        {"an empty node", R"({})"},
        {"a type whose copy leaves a field behind",
         R"({"components": [{"type": "Forgetful", "count": 2, "label": "kept"}]})"},
    };
    for (const Case& c : cases) {
        const nlohmann::json node = c.node ? nlohmann::json::parse(c.node) : kBoard;
        std::uint64_t hashes[2];
        for (int prepared = 0; prepared < 2; ++prepared) {
            Engine e;
            e.templates().define("Prefab/PCell", nlohmann::json::parse(inner));
            e.templates().define("Prefab/Case", node);
            Object& home = e.scene().create("Home");
            for (int i = 0; i < 2; ++i) {
                Object* o = prepared ? e.templates().instantiate("Prefab/Case", {1, 2}, 45, &home)
                                     : e.templates().instantiate_json(node, &home);
                ASSERT_NE(o, nullptr) << c.what;
                if (!prepared) {
                    o->set_position({1, 2});
                    o->set_rotation_z(45);
                }
            }
            e.physics().sync();
            hashes[prepared] = e.scene().state_hash();
        }
        EXPECT_EQ(hashes[0], hashes[1]) << c.what;
    }
}

// A name built from its prepared form is built from the file it names now: a file defined anew,
// the template's own or one it includes, is what the next build makes.
TEST_F(Templates, BuildsAfterAFileIsDefinedAnewFollowTheNewFile) {
    auto names = [](Object* o) {
        std::string all = o ? o->name() : "none";
        if (o)
            for (Object* c : o->children()) all += " " + c->name();
        return all;
    };
    TemplateLibrary& t = engine.templates();
    t.define("Prefab/RCell", nlohmann::json::parse(R"({"name": "cell"})"));
    t.define("Prefab/Row", nlohmann::json::parse(R"({"name": "row", "children": [{"template": "Prefab/RCell"}]})"));
    // The first build is from the JSON, the next ones from the prepared form.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(names(t.instantiate("Prefab/Row")), "row cell") << i;
    t.define("Prefab/RCell", nlohmann::json::parse(R"({"name": "other"})"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(names(t.instantiate("Prefab/Row")), "row other") << i;
    t.define("Prefab/Row", nlohmann::json::parse(R"({"name": "line"})"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(names(t.instantiate("Prefab/Row")), "line") << i;
}

}  // namespace
}  // namespace qt
