#pragma once
// The two naming tables of the group calendar, 10 x 10 tokens each, indexed [row][column]. Every
// copy of the game holds the same tables (assets/groups/naming_tables.json), since all clients
// must build the same period keys and slot codes.

#include <array>
#include <filesystem>
#include <string>

namespace qt::groups {

using NamingTable = std::array<std::array<std::string, 10>, 10>;

struct NamingTables {
    NamingTable ListWeek;
    NamingTable ListDay;
};

// assets/groups/naming_tables.json of the game's data.
std::filesystem::path default_naming_tables_path();

// Throws std::runtime_error naming the file and what is wrong when it is missing or malformed
// (not 10 x 10, or a token that is not 1-2 ASCII letters or digits).
NamingTables load_naming_tables(const std::filesystem::path& file = default_naming_tables_path());

}  // namespace qt::groups
