/*
 * Loads two 10 x 10 token tables from one JSON file or throws, so a caller never gets a
 * half-filled result. load_naming_tables opens and parses the file, then read_table checks and
 * copies each table, putting the same `where` text in front of every message.
 */
#include "groups/naming_tables.hpp"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace qt::groups {
namespace {

bool token_ok(const std::string& t) {
    if (t.empty() || t.size() > 2) return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

NamingTable read_table(const nlohmann::json& doc, const char* name, const std::string& where) {
    // Throws on every call, which is why the code after a failed check may use `it` and `row`
    // without testing again.
    auto fail = [&](const std::string& what) { throw std::runtime_error(where + ": " + name + " " + what); };
    auto it = doc.find(name);
    if (it == doc.end()) fail("is missing");
    if (!it->is_array() || it->size() != 10) fail("must have 10 rows");
    NamingTable table;
    for (std::size_t r = 0; r < 10; ++r) {
        const auto& row = (*it)[r];
        if (!row.is_array() || row.size() != 10) fail("row " + std::to_string(r) + " must have 10 tokens");
        for (std::size_t c = 0; c < 10; ++c) {
            // The type is tested first because get<std::string>() on a number would throw the JSON
            // library's own error, without file and position.
            if (!row[c].is_string() || !token_ok(row[c].get<std::string>()))
                fail("[" + std::to_string(r) + "][" + std::to_string(c) + "] must be 1-2 ASCII letters or digits");
            table[r][c] = row[c].get<std::string>();
        }
    }
    return table;
}

}  // namespace

std::filesystem::path default_naming_tables_path() { return std::filesystem::path(QT_ASSET_DIR) / "groups" / "naming_tables.json"; }

NamingTables load_naming_tables(const std::filesystem::path& file) {
    const std::string where = "naming tables " + file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(where + ": file is missing or unreadable");
    // With exceptions switched off, a syntax error yields a discarded value.
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error(where + ": not a JSON object");
    return NamingTables{read_table(doc, "ListWeek", where), read_table(doc, "ListDay", where)};
}

}  // namespace qt::groups
