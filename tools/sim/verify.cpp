// quarterturn-sim verify: plays every level of the built-in table at all four turns and at 30,
// 60 and 120 fps. A level must clear at its answer turn and at no other, at every rate, and its
// record in the table must say so. The last level of the table is kept as the seed wrote it
// and is known not to clear; it is reported as the one known exception.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/level_table.hpp"
#include "board/register.hpp"
#include "platform/log.hpp"
#include "tools/sim/commands.hpp"
#include "tools/sim/level_eval.hpp"

namespace qt::sim {

int run_verify(int argc, char** argv) {
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--jobs" && i + 1 < argc) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: quarterturn-sim verify [--jobs N]\n");
            return 2;
        }
    }
    log::set_threshold(log::Level::error);
    register_game_components();
    const ListList table;
    if (!table.loaded_from_file()) {
        std::fprintf(stderr, "verify: the level table could not be loaded\n");
        return 1;
    }
    const auto& entries = table.entries();
    const int count = static_cast<int>(entries.size());
    const int known_exception = count - 1;  // the seed's last string, kept verbatim
    const bool terminal = isatty(STDERR_FILENO);
    const auto t0 = std::chrono::steady_clock::now();

    std::vector<std::string> problems(count);
    std::atomic<int> next{0}, finished{0};
    std::mutex print;
    auto progress = [&] {
        if (!terminal) return;
        const int done = finished.load();
        const int width = 40;
        const int filled = done * width / count;
        std::lock_guard lock(print);
        std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                     done, count);
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) {
        threads.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                const std::string& s = entries[i].text;
                const int answer = s[0] - '0';
                std::string why;
                for (double fps : kRates) {
                    const TurnResults t = play_all_turns(s, fps);
                    for (int k = 0; k < 4; ++k) {
                        if (k == answer && !t.turns[k].cleared)
                            why += " does not clear at its answer turn " + std::to_string(k) + " at " +
                                   std::to_string(int(fps)) + " fps (" + std::to_string(t.turns[k].left) + " left);";
                        if (k != answer && t.turns[k].cleared)
                            why += " also clears at turn " + std::to_string(k) + " at " + std::to_string(int(fps)) + " fps;";
                    }
                }
                const bool works = why.empty();
                if (works != entries[i].proven)
                    why += works ? " clears but is not marked proven;" : " is marked proven;";
                problems[i] = why;
                ++finished;
                progress();
            }
        });
    }
    for (auto& t : threads) t.join();
    if (terminal) std::fprintf(stderr, "\n");

    int broken = 0, exceptions = 0;
    for (int i = 0; i < count; ++i) {
        if (problems[i].empty()) continue;
        const int row = i / ListList::kCols, col = i % ListList::kCols;
        const bool known = i == known_exception && !entries[i].proven;
        std::printf("level %d (row %d, column %d)%s:%s\n", i + 1, row, col, known ? " [known exception]" : "",
                    problems[i].c_str());
        (known ? exceptions : broken) += 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("verify: %d levels, %d rounds, %d pass, %d known exception, %d broken, %.1f s with %d jobs\n", count,
                count * 12, count - broken - exceptions, exceptions, broken, secs, jobs);
    return broken ? 1 : 0;
}

}  // namespace qt::sim
