#pragma once
// The name check of the group mode: two lists of English offensive words, held in lower case, in
// assets/groups/words_whole.txt (an entry matches the whole name, or the part of it before or
// after a blank) and assets/groups/words_part.txt (an entry matches anywhere inside the name).
// Names are compared in lower case with the plain ASCII mapping, the same on every device.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qt::groups {

class FilterEn {
  public:
    std::vector<std::string> filterEn;   // whole-word entries
    std::vector<std::string> filterEn2;  // substring entries

    // The game's lists, read from the asset folder once per process. When the files are missing or
    // unreadable (a broken install) the error is logged once and a short built-in list stands in,
    // so a name check never throws and never lets everything through.
    FilterEn();
    FilterEn(std::vector<std::string> whole, std::vector<std::string> part)
        : filterEn(std::move(whole)), filterEn2(std::move(part)) {}

    // True when the name matches an entry of either list.
    bool rejects(std::string_view name) const;
};

std::filesystem::path default_word_list_folder();

// One entry a line, lower-cased, blank lines and lines starting with '#' skipped. Throws
// std::runtime_error naming the file when it cannot be read or holds no entry.
std::vector<std::string> load_word_list(const std::filesystem::path& file);

// ASCII lower case; other bytes stay as they are.
std::string ascii_lower(std::string_view text);

}  // namespace qt::groups
