// The OpenGL probe's answer kept per display: read back, replaced, and a damaged file probed again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/sdl/desktop.hpp"

namespace qt {
namespace {

namespace fs = std::filesystem;

class ProbeCache : public ::testing::Test {
protected:
    ProbeCache() : dir(fs::temp_directory_path() / ("qt-probe-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        file = dir / "sub" / "opengl-probe";
    }
    ~ProbeCache() override { fs::remove_all(dir); }
    void write(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    fs::path dir, file;
};

TEST_F(ProbeCache, KeepsOneAnswerPerDisplayAndReplacesIt) {
    EXPECT_FALSE(remembered_software_gl(file, "x11 :1 a").has_value());  // no file yet
    remember_software_gl(file, "x11 :1 a", true);
    remember_software_gl(file, "x11 :2 b", false);
    EXPECT_EQ(remembered_software_gl(file, "x11 :1 a"), true);
    EXPECT_EQ(remembered_software_gl(file, "x11 :2 b"), false);
    EXPECT_FALSE(remembered_software_gl(file, "x11 :1").has_value());  // a key is matched whole
    remember_software_gl(file, "x11 :1 a", false);
    EXPECT_EQ(remembered_software_gl(file, "x11 :1 a"), false);
    for (int i = 0; i < 20; ++i) remember_software_gl(file, "x11 :" + std::to_string(10 + i), true);
    EXPECT_FALSE(remembered_software_gl(file, "x11 :2 b").has_value());  // old displays are forgotten
    EXPECT_EQ(remembered_software_gl(file, "x11 :29"), true);
}

TEST_F(ProbeCache, DamagedLinesAreProbedAgain) {
    write("x11 :1 a\tperhaps\nnot a line at all\n\x01\x02");
    EXPECT_FALSE(remembered_software_gl(file, "x11 :1 a").has_value());
    remember_software_gl(file, "x11 :1 a", true);
    EXPECT_EQ(remembered_software_gl(file, "x11 :1 a"), true);
}

TEST_F(ProbeCache, DisplayKeyNamesTheServerRunAndTheDriverChoice) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string saved_wayland = wayland ? wayland : "";
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", "remote.example:0", 1);
    EXPECT_EQ(opengl_display_key(), "");  // not a local display: no key, probed every time
    ::setenv("DISPLAY", ":98765", 1);
    EXPECT_EQ(opengl_display_key(), "");  // no such server
    ::unsetenv("DISPLAY");
    EXPECT_EQ(opengl_display_key(), "");
    if (saved.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", saved.c_str(), 1);
    if (!saved_wayland.empty()) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

}  // namespace
}  // namespace qt
