#pragma once
// Desktop details the game's main needs from SDL, kept here so game code includes no SDL header.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qt {

// Where OpenGL on this display is a software rasteriser (no GPU: virtual X servers, remote
// sessions), asks SDL for its own software renderer, which draws the game's frame in about a
// third of the CPU time and memory. A renderer named in SDL_RENDER_DRIVER is the player's choice
// and stands. Returns whether the software renderer was chosen.
bool prefer_software_renderer_on_software_gl();

// With no graphics device node (no /dev/dri entry, no /dev/nvidia*) or LIBGL_ALWAYS_SOFTWARE=1 the
// answer is "software" without a probe: loading the driver to ask would keep about 50 MB mapped.
// Otherwise the probe behind it opens a hidden OpenGL window, which costs about as much as the rest of the
// start. Its answer is kept per display server in a small file: a line per display, the
// display's key (its name, the identity of its socket, which a restarted server changes, and the
// variables that choose an OpenGL driver), a tab and "software" or "hardware". Empty when the
// display cannot be told apart (a remote one): it is probed at every start.
std::string opengl_display_key();
// The answer kept for `key` in `file`; none when the file is missing or damaged, or has no line
// for the key.
std::optional<bool> remembered_software_gl(const std::filesystem::path& file, const std::string& key);
// Keeps the answer for `key`, with the lines of the few other displays seen last.
void remember_software_gl(const std::filesystem::path& file, const std::string& key, bool software);

// SDL asks the session's message bus (for the screensaver and input methods) as its window opens.
// Where there is no bus to ask (no DBUS_SESSION_BUS_ADDRESS, no bus socket in XDG_RUNTIME_DIR)
// and no dbus-launch to start one, the bus library would still fork the whole game to run
// dbus-launch, which is not there: then the address is set to none, and the ask fails at once.
// Call before any thread starts. Returns whether it was set.
bool skip_absent_session_bus();

// Opens SDL's video: the display server's connection and its input method, which reads the
// locale's compose table a character at a time. Once a process has a second thread every one of
// those reads takes the stream's lock, which made the start's reading of the table cost four
// times what it costs a program with one thread, about 6 ms of CPU. Call before any thread
// starts (after skip_absent_session_bus()); the window opens on this later, SDL counting the
// openings, and a failure here is met again, and reported, when the window opens. Returns whether
// the video opened.
bool open_video_before_threads();

// Calls `fn` when the window is asked to close, before the shell's loop ends. Returns a handle for
// stop_watching_close().
int watch_window_close(std::function<void()> fn);
void stop_watching_close(int handle);

}  // namespace qt
