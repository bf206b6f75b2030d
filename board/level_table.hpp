#pragma once
// ListList: the campaign's level table, 51 rows of 4 strings (204 levels). Row r, column c is
// campaign level 4r + c + 1. The strings live in assets/Levels/ListList.json, written by
// `quarterturn-sim generate`; each records whether it is proven (clears at its answer turn and
// at no other) and what playing it at its four turns showed (its difficulty).

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "board/level_measure.hpp"

namespace qt {

class AssetPaths;

class ListList {
public:
    static constexpr int kRows = 51, kCols = 4, kCount = kRows * kCols;

    // Loads the table from the asset folders. A missing or malformed file is logged and the
    // table falls back to the built-in rows (row 0 repeated, and the last string), so the game
    // still runs.
    ListList();
    explicit ListList(const AssetPaths& paths);
    // The table of one given file (the level tools read other tables than the game's).
    explicit ListList(const std::filesystem::path& file);

    const std::string& ListScenes(int row, int col) const { return entries_[index(row, col)].text; }
    bool proven(int row, int col) const { return entries_[index(row, col)].proven; }
    int size() const { return kCount; }
    bool loaded_from_file() const { return from_file_; }

    // The literal rows every table keeps verbatim.
    static const std::array<std::string, 4>& first_row();
    static const std::string& last_string();

    struct Entry {
        std::string text;
        bool proven = false;
        bool measured = false;  // the file holds what playing it showed
        board::LevelPlay play;
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    static int index(int row, int col);
    void load(const AssetPaths& paths);
    void load_file(const std::filesystem::path& file);
    std::vector<Entry> entries_;
    bool from_file_ = false;
};

}  // namespace qt
