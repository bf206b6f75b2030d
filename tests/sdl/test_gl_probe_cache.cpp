// The OpenGL probe's answer kept per display: read back, replaced, and a damaged file probed again;
// the session bus left alone wherever there is one to ask or a way to start one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/sdl/desktop.hpp"

namespace qt {
namespace {

namespace fs = std::filesystem;

// Gives each test a cache path in a temporary folder of its own. Neither the folder nor its "sub"
// exists at the start, so remembering an answer has to create them, unless the test has called
// write() first to plant a file's content.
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
    // No value means the display must be probed; it differs from false, which is a remembered
    // answer. An empty optional equals neither true nor false, so the comparisons below also prove
    // that an answer was found.
    EXPECT_FALSE(remembered_software_gl(file, "x11 :1 a").has_value());  // no file yet
    remember_software_gl(file, "x11 :1 a", true);
    remember_software_gl(file, "x11 :2 b", false);
    EXPECT_EQ(remembered_software_gl(file, "x11 :1 a"), true);
    EXPECT_EQ(remembered_software_gl(file, "x11 :2 b"), false);
    EXPECT_FALSE(remembered_software_gl(file, "x11 :1").has_value());  // a key is matched whole
    remember_software_gl(file, "x11 :1 a", false);
    EXPECT_EQ(remembered_software_gl(file, "x11 :1 a"), false);
    // Twenty more displays, :10 to :29, follow the two above. That is enough to push out ":2 b",
    // while the newest, :29, must remain.
    for (int i = 0; i < 20; ++i) remember_software_gl(file, "x11 :" + std::to_string(10 + i), true);
    EXPECT_FALSE(remembered_software_gl(file, "x11 :2 b").has_value());  // old displays are forgotten
    EXPECT_EQ(remembered_software_gl(file, "x11 :29"), true);
}

TEST_F(ProbeCache, DamagedLinesAreProbedAgain) {
    // The first line has the right key and a tab but an unknown answer, so it is the answer that
    // gets rejected. The other lines have no tab at all.
    write("x11 :1 a\tperhaps\nnot a line at all\n\x01\x02");
    EXPECT_FALSE(remembered_software_gl(file, "x11 :1 a").has_value());
    // A damaged file must not block the next answer from being stored and read back.
    remember_software_gl(file, "x11 :1 a", true);
    EXPECT_EQ(remembered_software_gl(file, "x11 :1 a"), true);
}

TEST_F(ProbeCache, DisplayKeyNamesTheServerRunAndTheDriverChoice) {
    const char* display = std::getenv("DISPLAY");
    // The values are copied because a pointer from getenv may no longer hold once the variable is
    // changed.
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
    // The environment belongs to the whole process, so later tests would see what is left here.
    if (!saved_wayland.empty()) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

TEST_F(ProbeCache, SessionBusIsSkippedOnlyWhereNothingCouldAnswer) {
    // A launcher in a system folder could start a bus whatever PATH says, and the first case would
    // not hold. The test leaves before it has changed any variable.
    if (::access("/usr/bin/dbus-launch", X_OK) == 0 || ::access("/bin/dbus-launch", X_OK) == 0)
        GTEST_SKIP() << "dbus-launch is installed here";
    const char* names[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH"};
    std::string saved[3];
    // Kept apart from the text so that a variable set to nothing is put back that way and not
    // removed.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    const fs::path run = dir / "run", bin = dir / "bin";
    fs::create_directories(run);
    fs::create_directories(bin);
    struct Case {
        const char* what;
        const char* address;  // DBUS_SESSION_BUS_ADDRESS before, null: unset
        bool bus_socket, launcher_on_path;
        bool skipped;
    };
    // Each case after the first adds a single way to reach a bus, and one is enough to prevent the
    // skip.
    const Case cases[] = {
        {"nothing to ask", nullptr, false, false, true},
        {"an address given", "unix:path=/run/user/1/bus", false, false, false},
        {"a bus socket in the runtime folder", nullptr, true, false, false},
        {"dbus-launch on the path", nullptr, false, true, false},
    };
    for (const Case& c : cases) {
        if (c.address) ::setenv(names[0], c.address, 1);
        else ::unsetenv(names[0]);
        ::setenv(names[1], run.c_str(), 1);
        // Clears what the case before may have left; removing a file that is not there is no
        // error.
        fs::remove(run / "bus");
        // A plain file stands in for the socket, so its presence has to be enough.
        if (c.bus_socket) std::ofstream(run / "bus") << "";
        fs::remove(bin / "dbus-launch");
        if (c.launcher_on_path) {
            std::ofstream(bin / "dbus-launch") << "#!/bin/sh\n";
            fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
        }
        ::setenv(names[2], ("/nonexistent:" + bin.string()).c_str(), 1);
        EXPECT_EQ(skip_absent_session_bus(), c.skipped) << c.what;
        const char* now = std::getenv(names[0]);
        // A skip shows in the environment as "disabled:". Otherwise the variable must be as the
        // case set it, still unset where no address was given.
        EXPECT_EQ(std::string(now ? now : "(unset)"), c.skipped ? "disabled:" : c.address ? c.address : "(unset)") << c.what;
    }
    // The checks in the loop are EXPECT, not ASSERT, so a failed case still gets here and the
    // variables are restored.
    for (int i = 0; i < 3; ++i) {
        if (had[i]) ::setenv(names[i], saved[i].c_str(), 1);
        else ::unsetenv(names[i]);
    }
}

}  // namespace
}  // namespace qt
