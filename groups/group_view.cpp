/*
 * Builds the checked model of a group from raw store data. valid_players decides which records
 * count and which number each holds; read_group then cleans the fields of those players and
 * filters the event log against them. The log has to come last, because an entry is kept only if
 * its player and record survived the earlier checks. The small readers for register entries and
 * the server time follow the same pattern: a value of the wrong type or range gives an empty
 * result.
 */
#include "groups/group_view.hpp"

#include <algorithm>
#include <set>

#include "groups/card_string.hpp"
#include "groups/new_player.hpp"
#include "groups/store_layout.hpp"
#include "platform/log.hpp"
#include "platform/store/push_key.hpp"

namespace qt::groups {
namespace {

using nlohmann::json;

// Keys are checked store keys, so they may go into a log line; stored text never does.
void drop(std::vector<std::string>& dropped, std::string line) {
    // Logged first, because the line is moved away by the push.
    log::warn("group read: " + line);
    dropped.push_back(std::move(line));
}

std::int32_t clamp_total(std::int32_t v, std::int32_t most) {
    return std::clamp<std::int32_t>(v, 0, most);
}

// The set removes repeats and sorts in one go: "3313a0" for player 1 gives "03".
std::string clean_play(std::string_view play, int own) {
    std::set<char> digits;
    for (char c : play)
        if (c >= '0' && c <= '9' && c - '0' != own) digits.insert(c);
    return {digits.begin(), digits.end()};
}

// Only whole records are read, so 25 characters give two and the last five are ignored. Anything
// past the ninth record is ignored as well.
std::vector<std::optional<MatchRecord>> read_records(std::string_view event, int own) {
    std::vector<std::optional<MatchRecord>> out;
    const std::size_t whole = std::min<std::size_t>(event.size() / kMatchRecordLength, kMaxMatches);
    for (std::size_t r = 0; r < whole; ++r) {
        auto rec = parse_match_record(event, static_cast<int>(r));
        // The slot is emptied but still pushed; skipping it would shift the later records away
        // from the indices in the log.
        if (rec && rec->opponent == own) rec.reset();  // nobody plays their own card
        out.push_back(rec);
    }
    return out;
}

}  // namespace

// The pointer leads into this view, so it is good only while the view lives and its players are
// not replaced.
const PlayerView* GroupView::by_key(std::string_view key) const {
    for (const auto& p : players)
        if (p && p->key == key) return &*p;
    return nullptr;
}

// Unheld numbers are stored as empty strings, so they are skipped; otherwise an empty key would
// match the first free number.
int GroupPlayers::number_of(std::string_view key) const {
    for (int i = 0; i < kMaxPlayers; ++i)
        if (!keys[static_cast<std::size_t>(i)].empty() && keys[static_cast<std::size_t>(i)] == key) return i;
    return -1;
}

// A record must pass the object, number and card checks before it can claim its number. A damaged
// record therefore never blocks a number that a later good record also names.
GroupPlayers valid_players(const store::Snapshot& group) {
    GroupPlayers out;
    for (const auto& child : group.children()) {
        // The event log is a child of the same node but not a player, so it is passed over without
        // a dropped line.
        if (child.key() == layout::kEvents) continue;
        const json* r = child.json();
        if (!r || !r->is_object()) {
            drop(out.dropped, "record " + child.key() + " is not an object");
            continue;
        }
        const auto name = r->find("Name");
        const auto card = r->find("Card");
        // The order of the tests matters: type, then emptiness, then the first character. Passing
        // them also guarantees that the digit taken below is an index from 0 to 9.
        if (name == r->end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
            name->get_ref<const std::string&>()[0] < '0' || name->get_ref<const std::string&>()[0] > '9') {
            drop(out.dropped, "record " + child.key() + " has no player number");
            continue;
        }
        if (card == r->end() || !card->is_string() ||
            card_string_error(card->get_ref<const std::string&>())) {
            drop(out.dropped, "record " + child.key() + " has an invalid card; skipped");
            continue;
        }
        const auto number = static_cast<std::size_t>(name->get_ref<const std::string&>()[0] - '0');
        if (!out.keys[number].empty()) {
            // Two records claim one number: the first in key order keeps it, on every client alike.
            drop(out.dropped, "record " + child.key() + " repeats number " + std::to_string(number));
            continue;
        }
        out.keys[number] = child.key();
        ++out.count;
    }
    return out;
}

// The limit counts kept characters, so dropped ones use up no room. Bytes above 0x7e fail the test
// whether char is signed or not, so a multi-byte UTF-8 character disappears whole. Blanks are
// kept, even at the ends.
std::string printable_name(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (out.size() == kMaxNameLength) break;
        if (c >= 0x20 && c <= 0x7e) out += c;
    }
    return out;
}

// The name is cut before it is filtered, so the filter judges exactly the text that would be
// shown. Number 3 falls back to "PLAYER 04".
std::string clean_display_name(std::string_view stored_name, int number, const FilterEn& filter) {
    std::string name = printable_name(display_name(stored_name));
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    if (blank || filter.rejects(name)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "PLAYER %02d", number + 1);
        return buf;
    }
    return name;
}

GroupView read_group(const store::Snapshot& group, const FilterEn& filter) {
    GroupView view;
    view.exists = group.exists();
    if (!view.exists) return view;
    GroupPlayers valid = valid_players(group);
    // Only the dropped lines are moved out; the keys and the count of `valid` are still used
    // below.
    view.dropped = std::move(valid.dropped);
    view.player_count = valid.count;
    for (int n = 0; n < kMaxPlayers; ++n) {
        const std::string& key = valid.keys[static_cast<std::size_t>(n)];
        if (key.empty()) continue;
        const NewPlayer p = read_new_player(group.child(key));
        PlayerView v;
        v.key = key;
        v.number = n;
        v.name = clean_display_name(p.Name, n, filter);
        v.card = p.Card;
        v.scores = clamp_total(p.Scores, kMaxTotalScore);
        v.win = clamp_total(p.Win, kMaxTotalMatches);
        v.lose = clamp_total(p.Lose, kMaxTotalMatches);
        v.records = read_records(p.Event, n);
        v.play = clean_play(p.Play, n);
        view.players[static_cast<std::size_t>(n)] = std::move(v);
    }

    // A log that is missing or not a string reads as empty, and the players are still shown.
    const json* events = group.child(layout::kEvents).json();
    const std::string log = events && events->is_string() ? events->get<std::string>() : std::string();
    std::set<int> joined;
    std::set<std::pair<int, int>> results;
    for (const auto& e : parse_event_log(log)) {
        // parse_event_log yields only digits as players, so this index stays inside the ten
        // places.
        const auto& p = view.players[static_cast<std::size_t>(e.player)];
        if (!p) continue;
        if (e.joined) {
            // The size test must precede the lookup, since a log may name a record the Event does
            // not hold. With "0j1j0j13" the second "0j" is dropped, and "13" stays only if player
            // 1 has a readable record at index 3.
            if (joined.insert(e.player).second) view.log.push_back(e);
        } else if (static_cast<std::size_t>(e.record) < p->records.size() &&
                   p->records[static_cast<std::size_t>(e.record)] &&
                   results.insert({e.player, e.record}).second) {
            view.log.push_back(e);
        }
    }
    return view;
}

std::optional<std::string> register_entry(const store::Snapshot& slot) {
    const json* v = slot.json();
    if (!v || !v->is_string() || !store::is_push_key(v->get_ref<const std::string&>())) return std::nullopt;
    return v->get<std::string>();
}

// Result k belongs to slot_codes[k]; a slot without a valid entry stays nullopt and does not
// affect the others.
std::array<std::optional<std::string>, kSlotsPerDay> read_register(
    const store::Snapshot& period_register, const std::array<std::string, kSlotsPerDay>& slot_codes) {
    std::array<std::optional<std::string>, kSlotsPerDay> out;
    for (std::size_t k = 0; k < kSlotsPerDay; ++k)
        out[k] = register_entry(period_register.child(slot_codes[k]));
    return out;
}

std::optional<std::string> checked_timestamp(const store::Snapshot& timestamp) {
    const json* v = timestamp.json();
    if (!v || !v->is_number_integer()) return std::nullopt;
    // An unsigned value too large for 64 signed bits turns negative here and fails the lower
    // bound. The upper bound keeps the text at 13 digits.
    const auto ms = v->get<std::int64_t>();
    if (ms < kEarliestTimestampMs || ms > 9999999999999) return std::nullopt;
    return std::to_string(ms);
}

}  // namespace qt::groups
