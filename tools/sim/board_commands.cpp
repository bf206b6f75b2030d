// quarterturn-sim play | table: rounds and the level table from the command line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/headless_round.hpp"
#include "board/level_measure.hpp"
#include "board/level_stats.hpp"
#include "board/level_string.hpp"
#include "board/level_table.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/command_line.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

// Implements two subcommands that write their results to standard output. run_play checks a level
// string, plays it through play_round and prints one JSON object. run_table loads a level table
// and prints either its strings or, with --stats, the report of print_stats, which gathers the
// entries into vectors sharing one index and passes them to the board functions and to
// rank_correlation_with_order. Both parse their arguments first and return whatever status the
// parser gives; after that, a bad level string ends in 2 and a table that does not load in 1.
int run_play(int argc, char** argv) {
    std::string level;
    int turns = 0;
    RoundOptions options;
    CLI::App app("plays one level string headless and prints the outcome as JSON", "quarterturn-sim play");
    app.add_option("level", level, "the 85-character level string")->required();
    cli::add_int(app, "--turns", turns, 0, 3, "quarter turns of the card before it drops")->required();
    cli::add_real(app, "--fps", options.fps, 1, 1000, "frames per second of the headless clock");
    cli::add_uint64(app, "--seed", options.seed, "seed of the round's random numbers");
    bool with_hash = false;
    app.add_flag("--hash", with_hash, "also print the hash of the whole scene's state at the round's end");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    if (auto error = board::level_string_error(level)) {
        std::fprintf(stderr, "quarterturn-sim play: %s\n", error->c_str());
        return 2;
    }
    std::uint64_t hash = 0;
    // The callback is given the engine and copies the hash out into the local, since only the
    // RoundResult comes back from play_round.
    const RoundResult r = play_round(level, turns, options, [&](Engine& e) { hash = e.scene().state_hash(); });
    // JSON has no infinity or NaN, so a time that is not finite is printed as -1.00.
    const double seconds = std::isfinite(r.seconds) ? r.seconds : -1;
    std::printf("{\"cleared\": %s, \"left\": %d, \"seconds\": %.2f, \"crushed\": %d, \"turns\": %d",
                r.cleared ? "true" : "false", r.left, seconds, r.crushed, r.turns);
    // The hash is a quoted string of 16 hex digits because many JSON readers keep numbers as
    // doubles, which are exact only up to 2^53. The casts match the %ll formats whatever type
    // std::uint64_t is.
    if (with_hash) std::printf(", \"frames\": %llu, \"hash\": \"%016llx\"", static_cast<unsigned long long>(r.frames),
                               static_cast<unsigned long long>(hash));
    std::printf("}\n");
    return 0;
}

namespace {

// Spearman's rank correlation of `y` with its index (ties share their mean rank).
double rank_correlation_with_order(const std::vector<double>& y) {
    const std::size_t n = y.size();
    if (n < 2) return 0;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // Sorts indices rather than values, so each rank can be written back to the place its value
    // came from.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return y[a] < y[b]; });
    std::vector<double> rank(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j + 1 < n && y[order[j + 1]] == y[order[i]]) ++j;
        // Positions i to j hold equal values and share the middle position. For y = {10, 30, 30,
        // 20} the ranks are 0, 2.5, 2.5 and 1.
        for (std::size_t k = i; k <= j; ++k) rank[order[k]] = (i + j) / 2.0;
        i = j + 1;
    }
    // Sharing ranks among ties does not change their sum, so one mean serves both the index and
    // the ranks. In the example above it is 1.5, giving sxy = 1.5, sxx = 5, syy = 4.5 and a result
    // of about 0.32.
    const double mean = (n - 1) / 2.0;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (double(i) - mean) * (rank[i] - mean);
        sxx += (double(i) - mean) * (double(i) - mean);
        syy += (rank[i] - mean) * (rank[i] - mean);
    }
    // When all values are equal syy is 0, and the division would give NaN; 0 is returned instead.
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

// Prints the whole report. strings, plays and counted run parallel to the table's entries, so
// index i means level i + 1 in all of them, and the printed level numbers add that 1.
int print_stats(const ListList& table) {
    const auto& entries = table.entries();
    std::vector<std::string> strings;
    std::vector<board::LevelPlay> plays;
    std::vector<bool> counted;
    int proven = 0, measured = 0;
    for (const auto& e : entries) {
        strings.push_back(e.text);
        plays.push_back(e.play);
        // Figures that rest on both the proof and the measurement use only levels that have both.
        counted.push_back(e.proven && e.measured);
        proven += e.proven;
        measured += e.measured;
    }
    // The maps in the result are asked with count before at, because at throws for a key that is
    // not there; a missing answer or card size prints as 0.
    const board::TableFigures f = board::figures_of(strings);
    std::printf("table: %zu levels, %d proven, %d measured; answers 3:%d 0:%d 2:%d 1:%d; cards 2:%d 4:%d 5:%d 6:%d; "
                "P in %d, Y in %d (last at level %d); candies %d-%d; \"05\"/\"04\" %d\n",
                entries.size(), proven, measured, f.answers.count(3) ? f.answers.at(3) : 0,
                f.answers.count(0) ? f.answers.at(0) : 0, f.answers.count(2) ? f.answers.at(2) : 0,
                f.answers.count(1) ? f.answers.at(1) : 0, f.card_sizes.count(2) ? f.card_sizes.at(2) : 0,
                f.card_sizes.count(4) ? f.card_sizes.at(4) : 0, f.card_sizes.count(5) ? f.card_sizes.at(5) : 0,
                f.card_sizes.count(6) ? f.card_sizes.at(6) : 0, f.p_levels, f.y_levels, f.last_p_or_y + 1,
                f.min_candies, f.max_candies, f.suffixes);

    std::printf("\ndifficulty per band of 25 (proven, measured levels; means):\n");
    std::printf("  %-9s %3s %10s %11s %14s %6s %5s %8s %8s %10s\n", "levels", "n", "difficulty", "fewest-left",
                "wrong-crushing", "chain", "card", "candies", "seconds", "breathers");
    for (const board::Band& b : board::curve_of(plays, counted)) {
        char range[24];
        std::snprintf(range, sizeof range, "%d-%d", b.first, b.last);
        std::printf("  %-9s %3d %10.1f %11.1f %14.2f %6.1f %5.1f %8.1f %8.1f %10d\n", range, b.levels, b.difficulty,
                    b.near_miss, b.wrong_crushing, b.chain, b.card, b.candies, b.seconds, b.breathers);
    }
    std::vector<double> difficulty, candies;
    int none_crushing_after_20 = 0, none_crushing = 0;
    for (std::size_t i = 0; i < plays.size(); ++i) {
        // This tally needs only the measurement, so it can include levels that are not proven; the
        // lists filled further down are stricter.
        if (!entries[i].measured) continue;
        const bool none = plays[i].wrong_crushing() == 0;
        none_crushing += none;
        // Index 20 is level 21, the first one after level 20.
        if (i >= 20) none_crushing_after_20 += none;
        if (!counted[i]) continue;
        // Skipped levels close up in this list, but the correlation uses order alone: levels 1, 2
        // and 4 at places 0, 1 and 2 give the same result as their real numbers would.
        difficulty.push_back(board::difficulty(plays[i]));
        candies.push_back(plays[i].candies);
    }
    int wrong = 0, wrong_crushing = 0;
    for (std::size_t i = 0; i < plays.size(); ++i) {
        if (!counted[i]) continue;
        // A card can be dropped after 0 to 3 quarter turns and one of these is the answer, which
        // leaves three wrong turns per level.
        wrong += 3;
        wrong_crushing += plays[i].wrong_crushing();
    }
    std::printf("rank correlation with the level number: difficulty %+.2f, candies %+.2f\n",
                rank_correlation_with_order(difficulty), rank_correlation_with_order(candies));
    std::printf("wrong turns that crush something: %d of %d; levels whose wrong turns crush nothing: %d "
                "(%d after level 20)\n", wrong_crushing, wrong, none_crushing, none_crushing_after_20);

    const board::Distinctness d = board::distinctness_of(strings);
    std::printf("\ndistinctness: %d distinct puzzles among %d levels (same up to renaming colours and mirroring); "
                "%d pairs the same, %d pairs differ in fewer than %d cells (%d levels have such a twin); the closest "
                "pair differs in %d cells\n", d.distinct_puzzles, d.levels, d.same_pairs, d.close_pairs, d.limit,
                d.levels_with_twin, d.min_distance);
    for (const auto& [i, j] : d.close)
        std::printf("  levels %d and %d differ in %d cells\n", i + 1, j + 1, board::puzzle_distance(strings[i], strings[j]));
    // Yellow levels: how near each comes to any other level, a purple one renamed included.
    std::string yellow;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (strings[i].find('Y') == std::string::npos) continue;
        // A starting value far above the number of cells in a level string, so the first
        // comparison replaces it. In a table of one level nothing is compared and 1048576 is
        // printed.
        int nearest = 1 << 20;
        // The level itself is left out, as it would otherwise be its own nearest neighbour.
        for (std::size_t j = 0; j < strings.size(); ++j)
            if (j != i) nearest = std::min(nearest, board::puzzle_distance(strings[i], strings[j], nearest));
        yellow += " " + std::to_string(i + 1) + ":" + std::to_string(nearest);
    }
    std::printf("yellow levels (level:cells to the nearest other level):%s\n", yellow.c_str());
    return 0;
}

}  // namespace

int run_table(int argc, char** argv) {
    CLI::App app("prints the built-in level table, one string a line", "quarterturn-sim table");
    bool stats = false;
    std::string file;
    app.add_flag("--stats", stats, "print the difficulty curve per band of 25 levels and the distinctness figures");
    cli::add_text(app, "--file", file, "a level table file other than the game's");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    // Without --file the default constructor chooses the table; a given path replaces it.
    const ListList table = file.empty() ? ListList() : ListList(std::filesystem::path(file));
    // Checked before anything is printed, so a failed load leaves standard output empty and only
    // the status and the message tell of it.
    if (!table.loaded_from_file()) {
        std::fprintf(stderr, "quarterturn-sim table: the level table could not be loaded\n");
        return 1;
    }
    // The report takes the place of the listing, so the plain output stays one string a line.
    if (stats) return print_stats(table);
    for (const auto& e : table.entries()) std::printf("%s\n", e.text.c_str());
    return 0;
}

}  // namespace qt::sim
