// The SDL half, headless: what the off-screen surface shows, screen captures, image codecs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/sdl/display.hpp"
#include "platform/sdl/renderer.hpp"

namespace qt {
namespace {

std::shared_ptr<Image> solid(int w, int h, Color c) {
    auto img = std::make_shared<Image>(w, h, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->set_pixel(x, y, c);
    return img;
}

// Pixel (x, y) of a capture, from the top-left.
Color at(const Image& img, int x, int y) { return img.pixel(x, y); }

class Render : public ::testing::Test {
protected:
    Render() : display(engine, DisplayOptions{true, 540, 960, false}) {
        display.attach();
        engine.after_frame = [this] { display.end_frame(); };
        engine.scene().create("Camera").add<Camera>(10.0f);  // 48 pixels a world unit on 960
    }
    Engine engine;
    SdlDisplay display;
};

TEST_F(Render, SpritesShowTheirColoursWhereTheyStandInDrawOrder) {
    Object& red = engine.scene().create("Red");
    red.set_position({-2, 0});
    red.add<SpriteRenderer>().set_image(solid(4, 4, {1, 0, 0, 1}), {0.5f, 0.5f}, 2);  // 2 x 2 units
    Object& green = engine.scene().create("Green");
    green.set_position({-1.5f, 0});
    auto& gs = green.add<SpriteRenderer>();
    gs.set_image(solid(2, 2, {1, 1, 1, 1}), {0.5f, 0.5f}, 2);  // 1 x 1 unit, tinted green, on top
    gs.color = {0, 1, 0, 1};
    gs.order = 5;
    Object& candy = engine.scene().create("Candy");
    candy.set_position({3, 4});
    candy.add<SpriteRenderer>("Sprites/B");
    Object& hidden = engine.scene().create("Hidden");
    hidden.set_position({0, -5});
    hidden.add<SpriteRenderer>().set_image(solid(2, 2, {0, 0, 0, 1}), {0.5f, 0.5f}, 2);
    hidden.get<SpriteRenderer>()->enabled = false;
    Object& canvas = engine.scene().create("Canvas");
    canvas.add<Canvas>();
    Object& bar = engine.scene().create("Bar", &canvas);
    bar.add<UiRect>(Vec2{0, -600}, Vec2{720, 80});
    bar.add<UiImage>().color = {0, 0, 1, 1};

    engine.frame(1.0 / 60);
    auto img = display.capture_all();
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 540);
    // World (x, y) is pixel (270 + 48 x, 480 - 48 y) from the top-left.
    const Color r = at(*img, 270 - 120, 480);  // inside red, outside green
    EXPECT_GT(r.r, 0.9f);
    EXPECT_LT(r.g, 0.1f);
    const Color g = at(*img, 270 - 72, 480);  // green over red
    EXPECT_GT(g.g, 0.9f);
    EXPECT_LT(g.r, 0.1f);
    const Color b = at(*img, 270 + 144, 480 - 192);  // the blue candy's centre
    EXPECT_GT(b.b, b.r + 0.3f);
    const Color clear = at(*img, 270, 480 + 240);  // where the hidden sprite is
    EXPECT_GT(clear.r + clear.g + clear.b, 2.0f);
    const Color ui = at(*img, 270, 480 + 450);  // the bar: canvas y -600 is 450 pixels down
    EXPECT_GT(ui.b, 0.9f);
    EXPECT_LT(ui.r, 0.1f);
}

TEST_F(Render, TextShowsTheColourOfEachFrameSteadyOrChanging) {
    // Text is rendered in its colour and kept: a new colour must not draw from the old texture.
    Object& canvas = engine.scene().create("Canvas");
    canvas.add<Canvas>();
    Object& label = engine.scene().create("Label", &canvas);
    label.add<UiRect>(Vec2{0, 0}, Vec2{720, 240});
    auto& text = label.add<UiText>("HHHH");
    text.font_size = 200;
    text.bold = true;
    // How far the most saturated pixel of the label leans to each primary.
    auto lean = [&] {
        auto img = display.capture_all();
        Color most{0, 0, 0, 0};
        for (int y = 400; y < 560; ++y)
            for (int x = 100; x < 440; ++x) {
                const Color c = at(*img, x, y);
                most.r = std::max(most.r, c.r - std::max(c.g, c.b));
                most.g = std::max(most.g, c.g - std::max(c.r, c.b));
                most.b = std::max(most.b, c.b - std::max(c.r, c.g));
            }
        return most;
    };
    const struct {
        Color colour;
        int frames;
    } steps[] = {{{1, 0, 0, 1}, 2}, {{0, 0, 1, 1}, 2}, {{0, 1, 0, 1}, 1}, {{1, 0, 0, 1}, 1}, {{0, 0, 1, 1}, 1}, {{1, 0, 0, 1}, 3}};
    for (const auto& step : steps) {
        text.color = step.colour;
        for (int i = 0; i < step.frames; ++i) engine.frame(1.0 / 60);
        const Color got = lean();
        SCOPED_TRACE(testing::Message() << "text in " << step.colour.r << "," << step.colour.g << "," << step.colour.b);
        // Strongly the colour drawn, and not at all another.
        EXPECT_NEAR(got.r, step.colour.r, 0.2f);
        EXPECT_NEAR(got.g, step.colour.g, 0.2f);
        EXPECT_NEAR(got.b, step.colour.b, 0.2f);
    }
}

TEST_F(Render, CaptureAtTheEndOfTheFrameGivesTheRectangle) {
    Object& o = engine.scene().create("Red");
    o.set_position({0, 0});
    o.add<SpriteRenderer>().set_image(solid(2, 2, {1, 0, 0, 1}), {0.5f, 0.5f}, 2);  // 48 x 48 px centred
    std::shared_ptr<Image> got;
    screen(engine).capture({246, 456, 24, 48}, [&](std::shared_ptr<Image> img) { got = std::move(img); });
    engine.frame(1.0 / 60);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->channels, 3);
    EXPECT_EQ(got->width, 24);
    EXPECT_EQ(got->height, 48);
    EXPECT_GT(at(*got, 12, 24).r, 0.9f);
    EXPECT_LT(at(*got, 12, 24).g, 0.1f);
}

// A software renderer on a surface of its own, drawing only what changed or everything.
struct Target {
    Target(int w, int h, bool changes_only, Uint32 format = SDL_PIXELFORMAT_ARGB8888)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format)),
          sdl(SDL_CreateSoftwareRenderer(surface)),
          renderer(std::make_unique<SdlRenderer>(sdl, AssetPaths())) {
        renderer->set_redraw_changes_only(changes_only);
    }
    ~Target() {
        renderer.reset();
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    // Pixels that differ from the other target's.
    int differing(const Target& o) const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y) {
            const auto* a = static_cast<const Uint32*>(surface->pixels) + y * surface->pitch / 4;
            const auto* b = static_cast<const Uint32*>(o.surface->pixels) + y * o.surface->pitch / 4;
            for (int x = 0; x < surface->w; ++x) n += a[x] != b[x];
        }
        return n;
    }
    SDL_Surface* surface;
    SDL_Renderer* sdl;
    std::unique_ptr<SdlRenderer> renderer;
};

// A turned copy drawn straight into the target is the picture SDL's turned copy draws: for candies
// and sparks at any angle, flipped or not, tinted and faded, over pixels of every colour, nothing
// is drawn away from the turned rectangle, and inside it the two take the same texel or its
// neighbour (SDL scales, then turns the scaled pixels; this samples the texture once).
TEST(RedrawChanges, TurnedCopiesDrawnStraightAreSdlsTurnedCopies) {
    constexpr int W = 160, H = 120;
    std::mt19937 rng(3);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto noise = std::make_shared<Image>(W, H, 3);
    for (auto& b : noise->pixels) b = static_cast<std::uint8_t>(rng());
    for (Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888}) {
        Target direct(W, H, false, format), sdl(W, H, false, format);
        direct.renderer->set_target_surface(direct.surface);
        long long inside = 0, inside_diff = 0, far = 0;
        for (int i = 0; i < 60; ++i) {
            DrawList list;
            list.width = W;
            list.height = H;
            DrawItem under;
            under.image = noise;
            under.image_version = 1;
            under.center = {W / 2.0f, H / 2.0f};
            under.size = {W, H};
            under.color = {1, 1, 1, 1};
            list.items.push_back(under);
            DrawItem d;
            d.center = {uni(10, W - 10), uni(10, H - 10)};
            d.rotation = i == 0 ? 90.0f : i == 1 ? -180.0f : uni(-400, 400);
            d.flip_x = i % 3 == 0;
            d.flip_y = i % 5 == 0;
            d.color = {uni(0.3f, 1), uni(0.3f, 1), 1, i % 2 ? uni(0.05f, 1) : 1};
            if (i % 2) {
                d.resource = "Sprites/Spark";
                d.scalable = true;
                d.size = {uni(4, 40), 0};
                d.size.y = d.size.x;
            } else {
                d.resource = i % 4 ? "Sprites/B" : "Sprites/Card";
                d.size = {uni(16, 60), uni(16, 60)};
            }
            list.items.push_back(d);
            direct.renderer->draw(list);
            sdl.renderer->draw(list);
            const double rad = d.rotation * 3.14159265358979323846 / 180.0;
            const double c = std::cos(rad), s = std::sin(rad);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const auto* a = static_cast<const Uint32*>(direct.surface->pixels) + y * direct.surface->pitch / 4;
                    const auto* b = static_cast<const Uint32*>(sdl.surface->pixels) + y * sdl.surface->pitch / 4;
                    const double dx = x + 0.5 - d.center.x, dy = y + 0.5 - d.center.y;
                    const double u = std::abs(dx * c + dy * s) - 0.5 * d.size.x, v = std::abs(-dx * s + dy * c) - 0.5 * d.size.y;
                    const double out = std::max(u, v);
                    if (out < -2.5) {
                        ++inside;
                        for (int k = 0; k < 24; k += 8) inside_diff += std::abs(int((a[x] >> k) & 255) - int((b[x] >> k) & 255));
                    } else if (out > 2.5 && (a[x] & 0xffffff) != (b[x] & 0xffffff)) {
                        ++far;
                    }
                }
        }
        // Nothing away from the rectangles; inside them, a texel's neighbour now and then.
        EXPECT_EQ(far, 0) << SDL_GetPixelFormatName(format);
        ASSERT_GT(inside, 10000);
        EXPECT_LT(static_cast<double>(inside_diff) / (3.0 * inside), 5.0) << SDL_GetPixelFormatName(format);
        EXPECT_EQ(direct.renderer->direct_turns(), 60u);
        EXPECT_EQ(sdl.renderer->direct_turns(), 0u);
    }
}

// Frames drawn in part over the last one must be the very pixels of frames drawn whole: a box
// too small (a turned sprite's corners, the old place of a moved one, a scaled copy cut by the
// clip, a texture remade at the same address) leaves stale or shifted pixels behind.
TEST(RedrawChanges, FramesDrawnInPartAreThePixelsOfFramesDrawnWhole) {
    constexpr int W = 180, H = 320;
    Target part(W, H, true), whole(W, H, false);
    part.renderer->set_target_format(SDL_PIXELFORMAT_ARGB8888);  // the layer under a fade is kept
    part.renderer->set_target_surface(part.surface);              // and fades blended through tables
    whole.renderer->set_target_surface(whole.surface);            // turned sparks drawn as in a window
    ASSERT_TRUE(part.renderer->redraw_changes_only());
    ASSERT_FALSE(whole.renderer->redraw_changes_only());

    std::mt19937 rng(11);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto one_in = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng) == 0; };
    auto photo = std::make_shared<Image>(6, 4, 4);
    std::uint64_t photo_version = 1;
    auto paint = [&] {
        for (int y = 0; y < photo->height; ++y)
            for (int x = 0; x < photo->width; ++x) photo->set_pixel(x, y, {uni(0, 1), uni(0, 1), uni(0, 1), uni(0.3f, 1)});
    };
    paint();

    const char* sprites[] = {"Sprites/B", "Sprites/R", "Sprites/Pivot", "Sprites/Card"};
    auto random_item = [&] {
        DrawItem d;
        d.center = {uni(-20, W + 20), uni(-20, H + 20)};
        d.color = {1, 1, 1, one_in(4) ? uni(0.2f, 1) : 1};
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0:  // a candy, sometimes turned or flipped
                d.resource = sprites[std::uniform_int_distribution<int>(0, 3)(rng)];
                d.size = {24, 24};
                if (one_in(3)) d.rotation = uni(-180, 180);
                d.flip_x = one_in(6);
                break;
            case 1:  // a particle: its texture is scaled to its size
                d.resource = "Sprites/Spark";
                d.size = {uni(3, 20), 0};
                d.size.y = d.size.x;
                d.scalable = true;
                d.rotation = one_in(2) ? uni(-180, 180) : 0;
                d.color = {uni(0, 1), uni(0, 1), 1, uni(0.1f, 1)};
                break;
            case 2:  // a picture made at run time, drawn larger than its pixels
                d.image = photo;
                d.image_version = photo_version;
                d.size = {uni(10, 60), uni(10, 60)};
                break;
            case 3:  // a translucent panel
                d.kind = DrawItem::Kind::fill;
                d.size = {uni(10, 120), uni(10, 80)};
                d.color = {uni(0, 1), uni(0, 1), uni(0, 1), uni(0.2f, 0.9f)};
                break;
            default:  // a line or two of text
                d.kind = DrawItem::Kind::text;
                d.text = one_in(3) ? "12\nab" : std::to_string(std::uniform_int_distribution<int>(0, 999)(rng));
                d.font_px = 20;
                d.size = {80, 40};
                d.color = {uni(0, 1), 0.2f, 0.3f, 1};
                d.align = one_in(2) ? TextAlign::left : TextAlign::center;
                break;
        }
        return d;
    };

    DrawList list;
    list.width = W;
    list.height = H;
    DrawItem back;
    back.resource = "Sprites/BackgroundPlay";
    back.center = {W / 2.0f, H / 2.0f};
    back.size = {W, H};
    back.color = {1, 1, 1, 1};
    list.items.push_back(back);
    for (int i = 0; i < 40; ++i) list.items.push_back(random_item());

    int drawn_in_part = 0, from_layer = 0;
    for (int frame = 0; frame < 190; ++frame) {
        auto& items = list.items;
        // A few changes a frame, of every kind a frame of the game has.
        const int changes = frame % 25 == 0 ? 0 : std::uniform_int_distribution<int>(1, 4)(rng);
        for (int c = 0; c < changes; ++c) {
            const std::size_t i = std::uniform_int_distribution<std::size_t>(1, items.size() - 1)(rng);
            DrawItem& d = items[i];
            switch (std::uniform_int_distribution<int>(0, 8)(rng)) {
                case 0: d.center = d.center + Vec2{uni(-6, 6), uni(-6, 6)}; break;
                case 1: d.rotation += uni(-30, 30); break;
                case 2: d.color.a = uni(0.1f, 1); break;
                case 3: items.erase(items.begin() + static_cast<long>(i)); break;
                case 4: items.insert(items.begin() + static_cast<long>(i), random_item()); break;
                case 5: std::swap(items[i], items[1 + (i % (items.size() - 1))]); break;  // drawn in another order
                case 6:
                    if (d.kind == DrawItem::Kind::text) d.text += "7";
                    else if (d.scalable) d.size = d.size * uni(0.8f, 1.2f);
                    else d.color.r = uni(0, 1);
                    break;
                case 7:  // the picture's pixels replaced
                    paint();
                    ++photo_version;
                    for (DrawItem& e : items)
                        if (e.image) e.image_version = photo_version;
                    break;
                default:
                    if (items.size() < 60) items.push_back(random_item());
                    break;
            }
        }
        // Now and then the background goes (the clear shows) or the clear colour changes.
        if (frame == 60) items.erase(items.begin());
        if (frame == 80) list.clear = {0.2f, 0.5f, 0.3f, 1};
        if (frame == 100) items.insert(items.begin(), back);
        // A fade over the lower half of the list darkening frame by frame, with the changes above
        // and below it going on.
        DrawList shown = list;
        if (frame >= 150) {
            DrawItem fade;
            fade.kind = DrawItem::Kind::fill;
            fade.center = {W / 2.0f, H / 2.0f};
            fade.size = {W, H};
            fade.color = {0.1f, 0.05f, 0.2f, 0.05f + 0.02f * static_cast<float>(frame - 150)};
            shown.items.insert(shown.items.begin() + static_cast<long>(shown.items.size() / 2), fade);
        }
        part.renderer->draw(shown);
        whole.renderer->draw(shown);
        const auto& drawn = part.renderer->last_drawn();
        if (!(drawn.size() == 1 && drawn[0] == DamageRect{0, 0, W, H})) ++drawn_in_part;
        if (part.renderer->last_layer_ops() > 0) ++from_layer;
        ASSERT_EQ(part.differing(whole), 0) << "frame " << frame;
    }
    // The comparison means something only if most frames were drawn in part, and those of the
    // fade over the kept layer.
    EXPECT_GT(drawn_in_part, 100);
    EXPECT_GT(from_layer, 15);
    EXPECT_GT(part.renderer->table_fills(), 15u);
}

// A fill blended through a table is SDL's fill to the bit, over pixels of every colour, for
// colours and alphas from nearly clear to opaque, in a format with alpha and one without.
TEST(RedrawChanges, TableFillsAreSdlsFillsOverEveryColour) {
    std::mt19937 rng(5);
    auto noise = std::make_shared<Image>(128, 96, 3);
    for (auto& b : noise->pixels) b = static_cast<std::uint8_t>(rng());
    for (Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888}) {
        auto tables = std::make_unique<Target>(128, 96, false, format), sdl = std::make_unique<Target>(128, 96, false, format);
        tables->renderer->set_target_surface(tables->surface);
        for (int i = 0; i < 40; ++i) {
            DrawList list;
            list.width = 128;
            list.height = 96;
            DrawItem under;
            under.image = noise;
            under.image_version = 1;
            under.center = {64, 48};
            under.size = {128, 96};
            under.color = {1, 1, 1, 1};
            DrawItem fill;
            fill.kind = DrawItem::Kind::fill;
            fill.center = {60, 50};
            fill.size = {130, 130};
            const float a = i == 0 ? 1.0f / 255 : i == 1 ? 1 : std::uniform_real_distribution<float>(0.01f, 1)(rng);
            fill.color = {(rng() % 256) / 255.0f, (rng() % 256) / 255.0f, (rng() % 256) / 255.0f, a};
            list.items = {under, fill};
            tables->renderer->draw(list);
            sdl->renderer->draw(list);
            ASSERT_EQ(tables->differing(*sdl), 0) << "fill " << i << " in " << SDL_GetPixelFormatName(format);
        }
        EXPECT_EQ(tables->renderer->table_fills(), 40u);
        // SDL's blend is a sum for each byte: the fills are done by it, not by looking bytes up.
        EXPECT_EQ(tables->renderer->linear_fills(), 40u);
    }
}

TEST(RedrawChanges, BoxesCoverEveryChangeAndNothingWhenNothingChanged) {
    auto copy = [](std::uint64_t tex, DamageRect dst) {
        DrawOp op;
        op.kind = DrawOp::Kind::copy;
        op.texture_id = tex;
        op.dst = op.bounds = dst;
        return op;
    };
    const DamageRect area{0, 0, 400, 400};
    const std::vector<DrawOp> last = {copy(1, {0, 0, 400, 400}), copy(2, {10, 10, 20, 20}), copy(3, {300, 300, 20, 20}),
                                      copy(4, {100, 100, 10, 10})};
    FrameDamage damage;
    std::vector<DamageRect> rects;
    EXPECT_TRUE(damage.compute(last, last, area, rects));
    EXPECT_TRUE(rects.empty());

    auto covered = [&](const DamageRect& r) {
        for (const DamageRect& box : rects)
            if (intersect(box, r) == r) return true;
        return false;
    };
    const struct {
        const char* what;
        std::vector<DrawOp> next;
        std::vector<DamageRect> must_cover;
    } cases[] = {
        {"a sprite moved: its old and new places",
         {last[0], copy(2, {14, 10, 20, 20}), last[2], last[3]},
         {{10, 10, 24, 20}}},
        {"one removed, one added far away",
         {last[0], last[1], last[3], copy(5, {350, 20, 30, 30})},
         {{300, 300, 20, 20}, {350, 20, 30, 30}}},
        {"a scaled copy cut by a box is taken whole",
         {last[0], copy(2, {40, 10, 20, 20}), last[2], [&] { DrawOp o = copy(4, {20, 20, 60, 60}); o.scaled = true; return o; }()},
         {{20, 20, 60, 60}, {10, 10, 20, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(damage.compute(last, c.next, area, rects));
        for (const DamageRect& r : c.must_cover) EXPECT_TRUE(covered(r)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        long long total = 0;
        for (const DamageRect& box : rects) total += box.area();
        EXPECT_LT(total, area.area() / 4);  // and not the whole area
    }
    // Two sprites that overlap swapped in drawing order: one of them is drawn again, so their
    // overlap is; the one far away and the background are not.
    {
        const std::vector<DrawOp> under = {last[0], copy(2, {10, 10, 20, 20}), copy(3, {20, 20, 20, 20}), last[2]};
        ASSERT_TRUE(damage.compute(under, {under[0], under[2], under[1], under[3]}, area, rects));
        EXPECT_TRUE(covered({20, 20, 10, 10}));
        for (const DamageRect& box : rects) EXPECT_TRUE(intersect(box, {300, 300, 20, 20}).empty());
    }
    // Nearly every operation of a board moved at once (far more edits than a search by edit
    // count would try): still drawn in part, and nothing under the moved sprites' rows.
    {
        std::vector<DrawOp> many = {last[0]}, moved = {last[0]};
        for (int i = 0; i < 700; ++i) {
            many.push_back(copy(10 + i, {(i % 40) * 10, (i / 40) * 10, 4, 4}));
            moved.push_back(i % 100 == 0 ? many.back() : copy(10 + i, {(i % 40) * 10 + 1, (i / 40) * 10, 4, 4}));
        }
        EXPECT_TRUE(damage.compute(many, moved, area, rects));
        for (const DamageRect& box : rects) EXPECT_TRUE(intersect(box, {0, 180, 400, 220}).empty());
    }
    // The background changed: everything.
    std::vector<DrawOp> next = last;
    next[0].a = 200;
    EXPECT_FALSE(damage.compute(last, next, area, rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], area);
}

TEST(Codecs, PngKeepsPixelsJpegKeepsSizeAndJunkIsRefused) {
    Image img(37, 21, 3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.set_pixel(x, y, {x / 37.0f, y / 21.0f, 0.5f, 1});
    const auto png = encode_png(img);
    ASSERT_GT(png.size(), 8u);
    auto back = decode_image(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 37);
    EXPECT_EQ(back->height, 21);
    for (int y = 0; y < img.height; y += 5)
        for (int x = 0; x < img.width; x += 6) {
            const Color a = img.pixel(x, y), b = back->pixel(x, y);
            EXPECT_NEAR(a.r, b.r, 1e-3f);
            EXPECT_NEAR(a.g, b.g, 1e-3f);
        }
    const auto jpg = encode_jpeg(img, 75);
    ASSERT_GT(jpg.size(), 2u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto jback = decode_image(jpg);
    ASSERT_TRUE(jback);
    EXPECT_EQ(jback->width, 37);
    EXPECT_EQ(jback->height, 21);
    EXPECT_NEAR(jback->pixel(20, 10).r, img.pixel(20, 10).r, 0.1f);

    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(decode_image(junk));
    EXPECT_FALSE(decode_image({}));
    EXPECT_TRUE(encode_png(Image()).empty());
}

}  // namespace
}  // namespace qt
