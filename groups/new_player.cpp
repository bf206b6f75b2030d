/*
 * Turns player records into JSON text and back, and derives a player's number and first opponent
 * list. Reading goes through the text of each child, so one damaged member falls back to its
 * default without spoiling the others.
 */
#include "groups/new_player.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace qt::groups {
namespace {

std::string quoted(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int32_t read_int(const store::Snapshot& s) {
    const std::string text = s.value_text();
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "12x" stops early and gives 0, and so does 2147483648, which
    // does not fit.
    return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

}  // namespace

std::string to_json(const NewPlayer& p) {
    std::string out = "{\"Name\":" + quoted(p.Name);
    out += ",\"Card\":" + quoted(p.Card);
    out += ",\"Scores\":" + std::to_string(p.Scores);
    out += ",\"Win\":" + std::to_string(p.Win);
    out += ",\"Lose\":" + std::to_string(p.Lose);
    out += ",\"Event\":" + quoted(p.Event);
    out += ",\"Play\":" + quoted(p.Play);
    out += '}';
    return out;
}

NewPlayer read_new_player(const store::Snapshot& r) {
    NewPlayer p;
    p.Name = r.child("Name").value_text();
    p.Card = r.child("Card").value_text();
    p.Scores = read_int(r.child("Scores"));
    p.Win = read_int(r.child("Win"));
    p.Lose = read_int(r.child("Lose"));
    p.Event = r.child("Event").value_text();
    p.Play = r.child("Play").value_text();
    return p;
}

std::string display_name(std::string_view stored_name) {
    // substr(1) would throw on an empty name, hence the test.
    return stored_name.empty() ? std::string() : std::string(stored_name.substr(1));
}

std::string opponent_list_at_join(int number) {
    std::string all = "0123456789";
    // 3 gives "012456789". The range test keeps a negative number from turning into a huge
    // position.
    if (number >= 0 && number <= 9) all.erase(static_cast<std::size_t>(number), 1);
    return all;
}

int player_number_of(const store::Snapshot& group, std::string_view player_key) {
    int i = 0;
    for (const auto& child : group.children()) {
        // Leaves are skipped without being counted: with players A and Z around the leaf "Events",
        // Z is number 1.
        if (!child.has_children()) continue;
        if (child.key() == player_key) return i;
        ++i;
    }
    return -1;
}

}  // namespace qt::groups
