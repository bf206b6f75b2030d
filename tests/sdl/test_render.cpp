// The SDL half, headless: what the off-screen surface shows, screen captures, image codecs.
#include <gtest/gtest.h>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/sdl/display.hpp"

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
