/*
 * Loads the campaign's levels from a JSON file and serves them by row and column. load_file asks
 * read_table for the parsed and checked file, which is cached and shared across the process, and
 * copies its entries. If the file is absent or has a problem, load_file logs that and fills the
 * table from the built-in strings, so a ListList ends up with 204 entries either way.
 */
#include "board/level_table.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "board/level_string.hpp"
#include "platform/log.hpp"
#include "platform/templates.hpp"

namespace qt {

const std::array<std::string, 4>& ListList::first_row() {
    static const std::array<std::string, 4> row = {
        "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD",
        "3OBBBDDDDOBODDDDDOBDDDDDDOGDDDDDDGRDDDDDDGGRDDDDDRGDDDDDDRGDDDDDDRGRRDDDDDRDDDDBDDDDD",
        "2BBDDDDDDBBDDDDDDBBDDDDDDOGPPPDDDOGPGPDDDOGPPPDDDRRDDDDDDRRDDDDDDRRDDDDDDDPDDDDBORDDD",
        "2GRRRGDDDGRDDDDDDGRODDDDDORRDDDDDOODDDDDDOBBDDDDDGBODDDDDGBDDDDDDGBBBGDDDDDDDDDRDBDDD",
    };
    return row;
}

const std::string& ListList::last_string() {
    static const std::string s =
        "3BBOODDDDBBORDDDDRGGBODDDRGRRDDDDRRBBBDDDRBRRDDDDBBBGGDDDBGODDDDDGGOODDDDDRRDDDGDDDDG05";
    return s;
}

// Clamps instead of failing, so a request outside the table still yields a level: row 60, column 5
// becomes row 50, column 3, which is the last index, 203.
int ListList::index(int row, int col) {
    row = std::clamp(row, 0, kRows - 1);
    col = std::clamp(col, 0, kCols - 1);
    return row * kCols + col;
}

ListList::ListList() : ListList(AssetPaths()) {}

ListList::ListList(const AssetPaths& paths) { load(paths); }

namespace {

struct Loaded {
    std::vector<ListList::Entry> entries;
    std::string problem;  // empty when the file was good
};

// What playing the level showed, as the generator recorded it. Missing or mistyped figures leave
// the level unmeasured; the level itself still plays.
bool read_play(const nlohmann::json& e, const std::string& text, board::LevelPlay& play) {
    // Writes out only when the key holds an integer, so a failed lookup changes nothing and the
    // second name for the chain can be tried after the first.
    auto whole = [&](const char* key, int& out) {
        if (!e.contains(key) || !e[key].is_number_integer()) return false;
        out = e[key].get<int>();
        return true;
    };
    if (!e.contains("left") || !e["left"].is_array() || e["left"].size() != 4) return false;
    for (int k = 0; k < 4; ++k) {
        if (!e["left"][k].is_number_integer()) return false;
        play.left[k] = e["left"][k].get<int>();
    }
    // Tables written before the chain had its own name called it "groups".
    if (!whole("candies", play.candies) || !whole("card", play.card) ||
        !(whole("chain", play.chain) || whole("groups", play.chain)))
        return false;
    if (!e.contains("clear_seconds") || !e["clear_seconds"].is_number()) return false;
    play.clear_seconds = e["clear_seconds"].get<double>();
    play.answer = text.empty() ? 0 : text[0] - '0';
    return true;
}

// Reads and checks a table file. A fresh ListList is made for every campaign round; the file does
// not change while the game runs, so each file is read and checked once per process.
std::shared_ptr<const Loaded> read_table(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Loaded>> cache;
    // The lock is held through the parse, so a second thread asking for the same file waits and
    // then gets the cached result.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(file.string()); it != cache.end()) return it->second;
    auto loaded = std::make_shared<Loaded>();
    std::ifstream in(file);
    // With exceptions switched off, broken JSON or a stream that did not open comes back as a
    // discarded value, which the next test catches.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("levels") || !j["levels"].is_array()) {
        loaded->problem = "level table is not a JSON object with a \"levels\" list";
    } else if (j["levels"].size() != static_cast<std::size_t>(ListList::kCount)) {
        loaded->problem = "level table holds " + std::to_string(j["levels"].size()) + " levels, needs " +
                          std::to_string(ListList::kCount);
    } else {
        for (const auto& e : j["levels"]) {
            ListList::Entry entry;
            if (e.is_object() && e.contains("string") && e["string"].is_string()) {
                entry.text = e["string"].get<std::string>();
                entry.proven = e.value("proven", false);
                // read_play may fill part of play before it gives up, so measured has to be
                // checked before play is used.
                entry.measured = read_play(e, entry.text, entry.play);
            }
            // An entry without a string still has empty text and fails here on its length. One bad
            // level ends the reading and rejects the whole table, since load_file looks at problem
            // before it takes the entries.
            if (auto err = board::level_string_error(entry.text)) {
                loaded->problem = "level " + std::to_string(loaded->entries.size() + 1) + " of the table: " + *err;
                break;
            }
            loaded->entries.push_back(std::move(entry));
        }
    }
    // Failures are cached too, so a broken file is not parsed again in this process.
    cache[file.string()] = loaded;
    return loaded;
}

}  // namespace

ListList::ListList(const std::filesystem::path& file) { load_file(file); }

void ListList::load(const AssetPaths& paths) { load_file(paths.find("Levels/ListList", ".json")); }

void ListList::load_file(const std::filesystem::path& file) {
    std::string problem = "level table file " + (file.empty() ? std::string("Levels/ListList.json") : file.string()) +
                          " not found";
    if (!file.empty() && std::filesystem::exists(file)) {
        const auto loaded = read_table(file);
        if (loaded->problem.empty()) {
            entries_ = loaded->entries;
            from_file_ = true;
            return;
        }
        problem = loaded->problem;
    }
    log::error(problem + "; playing the built-in levels instead");
    entries_.clear();
    // Cycles the four first-row strings through 203 places; the last string then makes 204, the
    // size that index relies on.
    for (int i = 0; i < kCount - 1; ++i) entries_.push_back({first_row()[i % 4], true});
    entries_.push_back({last_string(), false});
    from_file_ = false;
}

}  // namespace qt
