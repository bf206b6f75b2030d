/*
 * Checks names against two word lists. The first default-built FilterEn makes game_lists read both
 * asset files, and later ones copy the lists kept in memory. File entries and checked names both
 * pass through ascii_lower, so a plain comparison is enough; lists handed to the other constructor
 * are not converted and must already be lower case.
 */
#include "groups/word_filter.hpp"

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/log.hpp"

namespace qt::groups {
namespace {

struct Lists {
    std::vector<std::string> whole, part;
};

// If either file throws, the built-in pair replaces both lists, so file and built-in entries never
// mix.
const Lists& game_lists() {
    static const Lists lists = [] {
        const auto folder = default_word_list_folder();
        try {
            return Lists{load_word_list(folder / "words_whole.txt"),
                         load_word_list(folder / "words_part.txt")};
        } catch (const std::exception& e) {
            log::error(std::string("word lists: ") + e.what() + "; using the short built-in lists");
            return Lists{
                {"bloody", "bollocks", "bugger", "git", "sod off", "crap", "damn", "fuck", "shit", "cunt"},
                {"suck", "piss", "xxx", "god damn", "crap", "damn", "fuck", "shit", "cunt"}};
        }
    }();
    return lists;
}

}  // namespace

std::filesystem::path default_word_list_folder() {
    return std::filesystem::path(QT_ASSET_DIR) / "groups";
}

std::vector<std::string> load_word_list(const std::filesystem::path& file) {
    // Binary mode leaves line ends alone, so the loop strips '\r' itself and CRLF files load alike
    // everywhere.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": file is missing or unreadable");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        out.push_back(ascii_lower(line));
    }
    if (out.empty()) throw std::runtime_error(file.string() + ": holds no entry");
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

FilterEn::FilterEn() : filterEn(game_lists().whole), filterEn2(game_lists().part) {}

bool FilterEn::rejects(std::string_view name) const {
    const std::string text = ascii_lower(name);
    // The name itself and, for every blank, the text before it and the text after it.
    std::vector<std::string_view> parts{text};
    const std::string_view all(text);
    // For "a b c" this adds "a", "b c", "a b" and "c". The views point into text, which must stay
    // unchanged while they are in use.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != ' ') continue;
        parts.push_back(all.substr(0, i));
        parts.push_back(all.substr(i + 1));
    }
    for (const auto& entry : filterEn)
        for (auto part : parts)
            if (part == entry) return true;
    // find with an empty entry returns 0, which would reject every name, hence the empty check.
    for (const auto& entry : filterEn2)
        if (!entry.empty() && text.find(entry) != std::string::npos) return true;
    return false;
}

}  // namespace qt::groups
