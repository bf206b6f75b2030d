/*
 * Audits one group's snapshot by working out its totals again from the match records and comparing
 * them with what is stored. The player nodes are first read into plain rows, then each record is
 * credited to both of its players, and finally the event log is matched against the joins and
 * records. Findings are gathered as text instead of stopping at the first, so an empty list means
 * that nothing was found.
 */
#include "groups/group_check.hpp"

#include <array>
#include <map>
#include <set>

#include "groups/match_record.hpp"
#include "groups/store_layout.hpp"

namespace qt::groups {
namespace {

// One player node as read from the store, before its totals are compared; records holds just the
// entries that could be parsed.
struct Raw {
    std::string key;
    int number = -1;
    long long scores = 0, win = 0, lose = 0;
    std::vector<MatchRecord> records;
};

// A missing or non-integer value becomes -1, which a count of wins or losses can never equal, so
// the comparison of totals reports it.
long long whole(const store::Snapshot& s) {
    const nlohmann::json* j = s.json();
    return j && j->is_number_integer() ? j->get<long long>() : -1;
}

// Children without children of their own are plain values of the group, not players, and are
// passed over. A node whose Name does not begin with a digit is reported and left out of every
// later check.
std::vector<Raw> players_of(const store::Snapshot& group, std::vector<std::string>& problems) {
    std::vector<Raw> out;
    for (const store::Snapshot& child : group.children()) {
        if (!child.has_children()) continue;
        Raw r;
        r.key = child.key();
        const std::string name = child.child("Name").value_text();
        if (name.empty() || name[0] < '0' || name[0] > '9') {
            problems.push_back("record " + r.key + " has no player number");
            continue;
        }
        r.number = name[0] - '0';
        r.scores = whole(child.child("Scores"));
        r.win = whole(child.child("Win"));
        r.lose = whole(child.child("Lose"));
        const std::string event = child.child("Event").value_text();
        // A leftover tail is reported, yet the whole records before it are still read.
        if (event.size() % kMatchRecordLength)
            problems.push_back("player " + name.substr(0, 1) + ": a cut match record");
        for (int i = 0; i < static_cast<int>(event.size() / kMatchRecordLength); ++i) {
            const auto rec = parse_match_record(event, i);
            if (!rec)
                problems.push_back("player " + name.substr(0, 1) + ": record " + std::to_string(i) +
                                   " is damaged");
            else
                r.records.push_back(*rec);
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

std::vector<std::string> check_group_consistency(const store::Snapshot& group) {
    std::vector<std::string> problems;
    const std::vector<Raw> players = players_of(group, problems);
    std::map<int, const Raw*> by_number;
    // emplace keeps the first holder of a number, so a second one is reported here.
    for (const Raw& p : players)
        if (!by_number.emplace(p.number, &p).second)
            problems.push_back("number " + std::to_string(p.number) + " is taken twice");
    std::map<int, std::array<long long, 3>> want;  // scores, wins, losses
    for (const Raw& p : players) {
        std::set<int> met;
        for (const MatchRecord& r : p.records) {
            if (!by_number.count(r.opponent) || r.opponent == p.number)
                problems.push_back("player " + std::to_string(p.number) +
                                   " holds a record against nobody in the group");
            if (!met.insert(r.opponent).second)
                problems.push_back("player " + std::to_string(p.number) + " met " +
                                   std::to_string(r.opponent) + " twice");
            // A match is stored with one player only, so its record has to count for both: if
            // player 2 holds a cleared record against 5, player 2 gains a win and 5 a loss. Both
            // references stay valid because inserting into a std::map moves no element.
            auto& me = want[p.number];
            auto& them = want[r.opponent];
            me[0] += r.points;
            them[0] += r.opponent_points;
            (r.cleared ? me[1] : me[2]) += 1;
            (r.cleared ? them[2] : them[1]) += 1;
        }
    }
    for (const Raw& p : players) {
        // A player without any match gets a fresh entry of zeros here, so the stored totals must
        // then be 0/0/0.
        const auto w = want[p.number];
        if (p.scores != w[0] || p.win != w[1] || p.lose != w[2])
            problems.push_back("player " + std::to_string(p.number) + " holds " + std::to_string(p.scores) +
                               "/" + std::to_string(p.win) + "/" + std::to_string(p.lose) +
                               ", its records give " + std::to_string(w[0]) + "/" + std::to_string(w[1]) +
                               "/" + std::to_string(w[2]));
    }
    const std::string log = group.child(std::string(layout::kEvents)).value_text();
    if (log.size() % 2) problems.push_back("the log has a cut entry");
    std::map<int, int> joins;
    // An entry names a record by its holder and its index among that holder's records, so each
    // pair may occur once.
    std::set<std::pair<int, int>> entries;
    for (const LogEntry& e : parse_event_log(log)) {
        if (e.joined)
            ++joins[e.player];
        else if (!entries.insert({e.player, e.record}).second)
            problems.push_back("the log names record " + std::to_string(e.record) + " of " +
                               std::to_string(e.player) + " twice");
    }
    std::size_t records = 0;
    for (const Raw& p : players) {
        // Indexing creates a zero for a player the log never mentions, which is then reported as 0
        // joins.
        if (joins[p.number] != 1)
            problems.push_back("the log has " + std::to_string(joins[p.number]) + " joins of " +
                               std::to_string(p.number));
        for (int r = 0; r < static_cast<int>(p.records.size()); ++r)
            if (!entries.count({p.number, r}))
                problems.push_back("the log misses record " + std::to_string(r) + " of " +
                                   std::to_string(p.number));
        records += p.records.size();
    }
    // When the loop above has found every record in the log, a differing size means the log has
    // entries beyond the stored records.
    if (entries.size() != records) problems.push_back("the log names records that are not there");
    if (!players.empty() && log.substr(0, 2) != "0j") problems.push_back("the log does not start with 0j");
    return problems;
}

// Counts the records that can be parsed, for players with a number; the problems met on the way
// are dropped.
int count_match_records(const store::Snapshot& group) {
    std::vector<std::string> ignored;
    int n = 0;
    for (const Raw& p : players_of(group, ignored)) n += static_cast<int>(p.records.size());
    return n;
}

}  // namespace qt::groups
