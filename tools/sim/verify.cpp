// quarterturn-sim verify: plays every level of the built-in table at all four turns and at eleven
// frame rates from 10 to 240 fps. A level must clear at its answer turn and at no other; each
// turn must end the same at every rate (cleared, candies left, groups crushed) and as the table
// records it (candies left, the clearing chain); and the table must mark the level proven. The
// last level of the table is kept as the seed wrote it and is known not to clear; it is reported
// as the one known exception.

#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "platform/command_line.hpp"
#include "platform/log.hpp"
#include "tools/sim/commands.hpp"
#include "tools/sim/level_eval.hpp"

namespace qt::sim {

// Workers claim level indices from a shared counter, play each level at every rate and turn, and
// collect complaints as text; an empty string means the level passed. The main thread joins them,
// then prints the complaints in table order and counts them. Returns 2 for bad arguments, 1 when
// the table cannot be loaded or a level fails unexpectedly, else 0.
int run_verify(int argc, char** argv) {
    int jobs = default_jobs();
    // Zero in only stands for "--count not given", which is why the option's own range starts at
    // 1.
    int first = 1, only = 0;
    CLI::App app("plays every level at every turn at eleven frame rates from 10 to 240 fps", "quarterturn-sim verify");
    cli::add_int(app, "--jobs", jobs, 1, 256, "threads playing levels at once");
    cli::add_int(app, "--first", first, 1, 100000, "the first level to play (from 1)");
    cli::add_int(app, "--count", only, 1, 100000, "how many levels to play from --first (all when not given)");
    std::string rate_list;
    cli::add_text(app, "--rates", rate_list, "frame rates to play at, comma-separated (the eleven when not given)");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    std::vector<double> rates(kRates.begin(), kRates.end());
    if (!rate_list.empty()) {
        rates.clear();
        std::size_t at = 0;
        // The test is <= so that an empty item after a trailing comma is still seen: for "30," the
        // second pass starts at 3, the string's length, gets an empty item and is refused. Without
        // one, at ends one past the length and the loop stops.
        while (at <= rate_list.size()) {
            const std::size_t comma = std::min(rate_list.find(',', at), rate_list.size());
            const std::string item = rate_list.substr(at, comma - at);
            char* end = nullptr;
            const double fps = std::strtod(item.c_str(), &end);
            // The end pointer must reach the end of the item, so "60fps" is refused. The range
            // test is written negated so that NaN, which fails every comparison, is refused too.
            if (item.empty() || end != item.c_str() + item.size() || !(fps >= 1 && fps <= 1000)) {
                std::fprintf(stderr, "quarterturn-sim verify: --rates: '%s' is not a frame rate from 1 to 1000\n",
                             item.c_str());
                return 2;
            }
            rates.push_back(fps);
            at = comma + 1;
        }
    }
    log::set_threshold(log::Level::error);
    register_game_components();
    const ListList table;
    if (!table.loaded_from_file()) {
        std::fprintf(stderr, "verify: the level table could not be loaded\n");
        return 1;
    }
    const int table_size = static_cast<int>(table.entries().size());
    // Keeps the start of the slice below inside the table. It also guarantees at least one level,
    // and progress divides by that count.
    if (first > table_size) {
        std::fprintf(stderr, "quarterturn-sim verify: --first: the table has only %d levels\n", table_size);
        return 2;
    }
    // A count that runs past the table is cut short: with 100 levels, --first 91 --count 20 takes
    // the 10 entries from 91 to 100.
    const std::vector<ListList::Entry> entries(table.entries().begin() + (first - 1),
                                               only ? table.entries().begin() + std::min(table_size, first - 1 + only)
                                                    : table.entries().end());
    const int count = static_cast<int>(entries.size());
    // Index of the table's last level within the slice, not within the table: with 100 levels and
    // --first 91 it is 9. When --count stops earlier, the index lies beyond the slice and matches
    // nothing.
    const int known_exception = table_size - first;  // the seed's last string, kept verbatim
    const bool terminal = isatty(STDERR_FILENO);
    const auto t0 = std::chrono::steady_clock::now();

    // One slot per level, sized before the threads start. Each index goes to one worker, so the
    // slots are written without a lock.
    std::vector<std::string> problems(count);
    std::atomic<int> next{0}, finished{0};
    std::mutex print;
    // Redraws one line in place, and only on a terminal, so redirected output stays free of
    // carriage returns. The lock keeps two workers from drawing at once. With 50 of 200 levels
    // done, 10 of the 40 cells are filled.
    auto progress = [&] {
        if (!terminal) return;
        const int done = finished.load();
        const int width = 40;
        const int filled = done * width / count;
        std::lock_guard lock(print);
        std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                     done, count);
    };
    // The threads capture this function's locals by reference, so they must all be joined before
    // it returns.
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) {
        threads.emplace_back([&] {
            // The atomic increment hands out each index once. Threads beyond the number of levels
            // find nothing left and end at once.
            for (int i; (i = next++) < count;) {
                const std::string& s = entries[i].text;
                // A level's text begins with the digit of its answer turn, comparable with k from
                // 0 to 3.
                const int answer = s[0] - '0';
                std::string why;
                std::array<RoundResult, 4> first_rate{};
                for (std::size_t r = 0; r < rates.size(); ++r) {
                    const double fps = rates[r];
                    const TurnResults t = play_all_turns(s, fps);
                    for (int k = 0; k < 4; ++k) {
                        // The outcome of a turn is the same at every frame rate.
                        const RoundResult& a = t.turns[k];
                        // Only the first rate is held against the table; later rates are held
                        // against the first. A wrong record is thus reported once per turn, not
                        // again at every rate.
                        if (r == 0) {
                            first_rate[k] = a;
                            // What the table records of this turn is what it plays.
                            const board::LevelPlay& rec = entries[i].play;
                            // A missing record is reported at turn 0 alone, to say it once per
                            // level. The chain is compared only when the answer turn clears; a
                            // failure to clear is reported further down.
                            if (!entries[i].measured)
                                why += k == 0 ? " has no record of its play;" : "";
                            else if (a.left != rec.left[k] || (k == answer && a.cleared && a.groups != rec.chain))
                                why += " turn " + std::to_string(k) + " leaves " + std::to_string(a.left) + " after " +
                                       std::to_string(a.groups) + " groups, the table records " +
                                       std::to_string(rec.left[k]) + (k == answer ? " after " +
                                       std::to_string(rec.chain) : std::string()) + ";";
                        }
                        else if (a.cleared != first_rate[k].cleared || a.left != first_rate[k].left ||
                                 a.groups != first_rate[k].groups)
                            why += " turn " + std::to_string(k) + " at " + std::to_string(int(fps)) + " fps leaves " +
                                   std::to_string(a.left) + " after " + std::to_string(a.groups) + " groups, at " +
                                   std::to_string(int(rates[0])) + " fps " + std::to_string(first_rate[k].left) +
                                   " after " + std::to_string(first_rate[k].groups) + ";";
                        if (k == answer && !t.turns[k].cleared)
                            why += " does not clear at its answer turn " + std::to_string(k) + " at " +
                                   std::to_string(int(fps)) + " fps (" + std::to_string(t.turns[k].left) + " left);";
                        if (k != answer && t.turns[k].cleared)
                            why += " also clears at turn " + std::to_string(k) + " at " + std::to_string(int(fps)) + " fps;";
                    }
                }
                // The mark must agree with the result both ways: a level that plays correctly but
                // is not marked proven becomes a problem here. One that fails and is not marked
                // keeps the complaints it already has.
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
        const int level = first - 1 + i;
        const int row = level / ListList::kCols, col = level % ListList::kCols;
        // The last level is excused only while the table leaves it unproven; once marked proven,
        // its failure counts as broken.
        const bool known = i == known_exception && !entries[i].proven;
        std::printf("level %d (row %d, column %d)%s:%s\n", level + 1, row, col, known ? " [known exception]" : "",
                    problems[i].c_str());
        (known ? exceptions : broken) += 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("verify: %d levels, %d rounds, %d pass, %d known exception, %d broken, %.1f s with %d jobs\n", count,
                count * 4 * static_cast<int>(rates.size()), count - broken - exceptions, exceptions, broken, secs, jobs);
    // A known exception alone still gives status 0.
    return broken ? 1 : 0;
}

}  // namespace qt::sim
