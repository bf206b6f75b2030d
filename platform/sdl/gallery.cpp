/*
 * Builds a fixed display scene from the sprite files found on disk. build_gallery lists the SVGs
 * through art_set, which also reads each picture's size, then lays them out in rows through ui_box
 * and label. Candies, faces and effects are placed in world units, while titles, cells and
 * controls hang from one canvas in interface units. New art gets a cell without any change here,
 * but the row positions are constants, so the space between blocks does not grow with the number
 * of pictures.
 */
#include "platform/sdl/gallery.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"

namespace qt {

namespace {

struct Art {
    std::string resource;  // "Sprites/Hand"
    Vec2 size;             // interface units, from the SVG's width and height
};

// Looks only at the first 512 bytes, enough to reach the opening tag without reading the drawing.
// A unit after the number is ignored, so width="128px" gives 128. Unless both width and height are
// found, the size is 64 by 64.
Vec2 svg_size(const std::filesystem::path& file) {
    std::ifstream f(file);
    std::string head(512, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(f.gcount()));
    static const std::regex w(R"(width="([0-9.]+))"), h(R"(height="([0-9.]+))");
    std::smatch mw, mh;
    if (std::regex_search(head, mw, w) && std::regex_search(head, mh, h))
        return {std::stof(mw[1].str()), std::stof(mh[1].str())};
    return {64, 64};
}

// Every SVG under <asset folder>/Sprites (and its Eye folder), by resource name, each once.
std::vector<Art> art_set(Engine& engine, const std::string& folder) {
    std::set<std::string> seen;
    std::vector<Art> out;
    // Roots are taken in order and the first one holding a name wins, so a picture in an earlier
    // root hides its namesake in a later one.
    for (const auto& root : engine.templates().paths().roots()) {
        std::error_code ec;
        const auto dir = root / folder;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        std::vector<std::filesystem::path> files;
        // The listing does not go into subfolders, which is why build_gallery asks for "Sprites"
        // and "Sprites/Eye" separately.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".svg") files.push_back(e.path());
        // Directory order is unspecified; sorting keeps the cells in the same places from run to
        // run. The order holds within one root, and names new in a later root follow after it.
        std::sort(files.begin(), files.end());
        for (const auto& p : files) {
            std::string res = folder + "/" + p.stem().string();
            if (seen.insert(res).second) out.push_back({res, svg_size(p)});
        }
    }
    return out;
}

Object& ui_box(Engine& engine, Object* parent, const std::string& name, Vec2 pos, Vec2 size) {
    Object& o = engine.scene().create(name, parent);
    o.add<UiRect>(pos, size);
    return o;
}

void label(Engine& engine, Object* parent, const std::string& text, Vec2 pos, float size, Color color) {
    Object& o = ui_box(engine, parent, "Label", pos, {112, size * 1.2f});
    auto& t = o.add<UiText>(text);
    t.font_size = size;
    t.color = color;
    t.font = "DejaVuSans";
}

}  // namespace

void build_gallery(Engine& engine) {
    Scene& scene = engine.scene();
    Object& cam = scene.create("Main Camera");
    cam.add<Camera>(10.0f);

    Object& back = scene.create("Background");
    back.add<SpriteRenderer>("Sprites/Background").size = {720 / kUnitsPerWorldUnit, 1280 / kUnitsPerWorldUnit};
    back.get<SpriteRenderer>()->order = -100;

    Object& canvas = scene.create("Canvas");
    canvas.add<Canvas>();
    const Color ink{0.24f, 0.16f, 0.34f, 1};
    {
        Object& t = ui_box(engine, &canvas, "Title", {0, 596}, {700, 70});
        auto& text = t.add<UiText>("Quarter Turn: the art set");
        text.font_size = 52;
        text.color = ink;
        text.bold = true;
    }

    // The six candies wearing faces, in six of the face states.
    const char* letters[] = {"B", "R", "G", "O", "P", "Y"};
    const char* states[] = {"EyeB", "EyeDown", "EyeHappy", "EyeStay", "EyeLost", "EyeDrop"};
    for (int i = 0; i < 6; ++i) {
        Object& candy = scene.create(std::string("Candy") + letters[i]);
        // Six candies 1.76 apart run from -4.4 to 4.4, centred on zero.
        candy.set_position({-4.4f + i * 1.76f, 7.55f});
        candy.set_local_scale({1.45f, 1.45f, 1});
        candy.add<SpriteRenderer>(std::string("Sprites/") + letters[i]);
        // As a child of the candy, the face takes on its place and scale.
        Object& face = scene.create("Face", &candy);
        face.add<SpriteRenderer>("Sprites/Eye/01").order = 1;
        face.add<Animator>().initial_state = states[i];
        // 64 turns world units into canvas units, so the first label is at -4.4 * 64 = -281.6, in
        // line with its candy.
        label(engine, &canvas, states[i], {(-4.4f + i * 1.76f) * 64, 420}, 18, ink);
    }

    // The 24 face pictures on candies of every colour, eight to a row.
    const auto eyes = art_set(engine, "Sprites/Eye");
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        // The remainder picks the column and the quotient the row: picture 9 is in column 1 of row
        // 1, at x = -315 + 90 = -225 and y = 350 - 92 = 258.
        const float x = -315 + static_cast<float>(i % 8) * 90, y = 350 - static_cast<float>(i / 8) * 92;
        Object& cell = ui_box(engine, &canvas, "Eye", {x, y}, {64, 64});
        cell.add<UiImage>(std::string("Sprites/") + letters[i % 6]);
        ui_box(engine, &cell, "Face", {0, 0}, {64, 64}).add<UiImage>(eyes[i].resource);
        label(engine, &canvas, eyes[i].resource.substr(eyes[i].resource.rfind('/') + 1), {x, y - 40}, 15, ink);
    }

    // Everything else, scaled to fit a cell.
    std::vector<Art> rest;
    for (const Art& a : art_set(engine, "Sprites")) {
        // Drops the 8 characters of "Sprites/".
        const std::string name = a.resource.substr(8);
        // The plain candies are already shown above. The length test comes first because find
        // would also accept a longer run of these letters, such as "RG".
        if (name.size() == 1 && std::string("BRGOPY").find(name) != std::string::npos) continue;
        if (name == "Background") continue;
        rest.push_back(a);
    }
    const int columns = 8;
    const float cell = 88;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const float x = -315 + static_cast<float>(i % columns) * 90;
        const float y = 66 - static_cast<float>(i / columns) * 108;
        const Vec2 s = rest[i].size;
        // Shrinks to at most 88 wide and 76 high with the proportions kept, and never enlarges:
        // art of 176 by 76 gets min(1, 0.5, 1) = 0.5 and is shown at 88 by 38.
        const float fit = std::min({1.0f, cell / s.x, (cell - 12) / s.y});
        Object& o = ui_box(engine, &canvas, "Art", {x, y + 6}, {s.x * fit, s.y * fit});
        o.add<UiImage>(rest[i].resource);
        label(engine, &canvas, rest[i].resource.substr(8), {x, y - 46}, 15, ink);
    }

    // A working button and slider, and the effects, along the bottom.
    {
        Object& b = ui_box(engine, &canvas, "Button", {-200, -600}, {240, 72});
        b.add<UiImage>("Sprites/ButtonWide");
        b.add<UiButton>();
        auto& t = ui_box(engine, &b, "Text", {0, 4}, {240, 60}).add<UiText>("Play");
        t.font_size = 40;
        t.color = {1, 1, 1, 1};
        t.bold = true;
        Object& s = ui_box(engine, &canvas, "Slider", {150, -600}, {300, 24});
        s.add<UiImage>("Sprites/Slider");
        s.add<UiSlider>().set_value(0.65f, false);
        Object& knob = ui_box(engine, &s, "Knob", {0, 0}, {44, 44});
        knob.add<UiImage>("Sprites/SliderKnob");
        // Both anchors at one point pin the knob at 0.65 of the slider's width, 195 of its 300
        // units from the left. This repeats the value given to set_value above, so change the two
        // together.
        knob.get<UiRect>()->anchor_min = knob.get<UiRect>()->anchor_max = {0.65f, 0.5f};
    }
    for (int i = 0; i < 6; ++i)
        engine.templates().instantiate(std::string("Particle/") + letters[i], {-4.2f + i * 1.4f, -7.6f, 0}, 0);
    engine.templates().instantiate("Particle/Lights_Burst", {0, 8.6f, 0}, 0);
}

}  // namespace qt
