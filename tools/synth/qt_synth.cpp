// qt_synth: renders the game's sound effects and music loop into WAV files.
//
//   qt_synth OUT_DIR [NAME...]
//
// Writes OUT_DIR/<name>.wav for every sound (or only the named ones), 16-bit mono at 44.1 kHz.
// The output depends on nothing but this program, so every build writes identical files.
// Exit status 1 with a message naming the file when a file cannot be written, 2 on bad arguments.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_line.hpp"
#include "sound_set.hpp"
#include "wav_file.hpp"

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> wanted;
    CLI::App app("renders the game's sound effects and music loop into WAV files", "qt_synth");
    app.add_option("out_dir", out, "the folder to write NAME.wav into")->required();
    app.add_option("names", wanted, "only these sounds (all when none is named)");
    if (auto code = qt::cli::parse(app, argc, argv)) return *code;
    if (out.empty()) {
        std::fprintf(stderr, "qt_synth: out_dir: may not be empty\n");
        return 2;
    }
    const std::filesystem::path out_dir = out;

    const auto& set = qt::synth::sound_set();
    for (const std::string& name : wanted) {
        bool known = false;
        for (const auto& r : set) known = known || r.name == name;
        if (!known) {
            std::fprintf(stderr, "qt_synth: no sound named \"%s\"\n", name.c_str());
            return 2;
        }
    }
    try {
        for (const auto& recipe : set) {
            if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), recipe.name) == wanted.end()) continue;
            const qt::synth::Buffer samples = recipe.make();
            qt::write_wav(out_dir / (recipe.name + ".wav"), samples, qt::synth::kSampleRate);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qt_synth: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
