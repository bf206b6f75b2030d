// A match: the play button fetches the next opponent's card, marks the opponent as played and
// hands the card to the group board; the round's outcome becomes points for both players, written
// with the one result transaction. A result is kept in the settings until the store has it, so
// one that could not be sent goes out at the next opening of the multiplayer screen.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "controller/game_all.hpp"
#include "groups/database_viwe_grops.hpp"
#include "groups/match_record.hpp"
#include "groups/store_layout.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/ui.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace {

// Results not yet in the store: a JSON array of these, under one saved key.
constexpr std::string_view kKeptResults = "GropResults";

struct KeptResult {
    std::string period, group, key;
    int opponent = 0;
    groups::MatchPoints points;
};

nlohmann::json to_json(const KeptResult& k) {
    const auto& p = k.points;
    return {{"period", k.period},     {"group", k.group},           {"key", k.key},
            {"opponent", k.opponent}, {"cleared", p.cleared},       {"seconds", p.seconds},
            {"my", p.my_points},      {"theirs", p.opponent_points}};
}

bool one_key(const nlohmann::json& j, const char* name, std::string& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return !out.empty() && !groups::layout::safe_key(out).changed;
}

bool whole(const nlohmann::json& j, const char* name, int lo, int hi, int& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return false;
    const auto v = it->get<std::int64_t>();
    if (v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// A saved value is read like anything from outside: an entry that does not check out is dropped.
std::optional<KeptResult> from_json(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    KeptResult k;
    auto& p = k.points;
    const auto cleared = j.find("cleared");
    if (!one_key(j, "period", k.period) || !one_key(j, "group", k.group) || !one_key(j, "key", k.key) ||
        !whole(j, "opponent", 0, groups::kMaxPlayers - 1, k.opponent) || cleared == j.end() ||
        !cleared->is_boolean() || !whole(j, "seconds", 0, 100000, p.seconds) ||
        !whole(j, "my", 0, 9999, p.my_points) || !whole(j, "theirs", 0, 9999, p.opponent_points))
        return std::nullopt;
    p.cleared = cleared->get<bool>();
    p.my_win = p.opponent_lose = p.cleared ? 1 : 0;
    p.my_lose = p.opponent_win = p.cleared ? 0 : 1;
    return k;
}

nlohmann::json kept_list(const SettingsStore& prefs) {
    auto j = nlohmann::json::parse(prefs.get_string(kKeptResults, "[]"), nullptr, false);
    return j.is_array() ? j : nlohmann::json::array();
}

void forget(SettingsStore& prefs, const nlohmann::json& entry) {
    nlohmann::json list = kept_list(prefs), out = nlohmann::json::array();
    for (const auto& e : list)
        if (e != entry) out.push_back(e);
    if (out.empty())
        prefs.erase(kKeptResults);
    else
        prefs.set_string(kKeptResults, out.dump());
}

}  // namespace

void DatabaseViweGrops::ToPlayGameInGrop() {
    if (!group_open_ || !joined || BlayNow || PlayGrop.empty()) return;
    const int a = PlayGrop[0] - '0';
    if (a < 0 || a >= kPlayers || PlayersKey[static_cast<std::size_t>(a)].empty()) return;
    BlayNow = true;  // a second press finds the match under way
    result_taken_ = false;
    const std::uint64_t match = ++match_serial_;
    AnotherNamper = a;
    if (Object* o = AnotherName.get())
        if (auto* t = o->get<UiText>()) t->text = PlayersName[static_cast<std::size_t>(a)];
    OkGetCard = false;
    AnotherCard.clear();
    start_sequence(ToPlayStart(match, 1));
    WeakToken token = group_;
    const std::string opponent_key = PlayersKey[static_cast<std::size_t>(a)];
    open_group().get([this, token, match, opponent_key](const store::SnapshotResult& r) {
        if (token.expired() || match != match_serial_) return;
        if (!r.ok()) return note_error("opponent's card", r.error->message);
        const groups::GroupView view = groups::read_group(r.snapshot, *filter_);
        const groups::PlayerView* other = view.by_key(opponent_key);
        if (!other) return note_error("opponent's card", "the opponent has no valid record");
        AnotherCard = other->card;  // checked: a card string the group board can build
        OkGetCard = true;
    });
}

Sequence DatabaseViweGrops::ToPlayStart(std::uint64_t match, int R) {
    WeakToken token = group_;
    for (;; ++R) {
        co_await wait(0.5);
        if (token.expired() || match != match_serial_) co_return;
        if (R >= 10) {
            log::warn("false:10");
            BlayNow = false;  // the player may press again
            result_taken_ = true;
            refresh_play_button();
            co_return;
        }
        if (!OkGetCard) continue;
        NewPlayGrop = PlayGrop.substr(1);
        // The opponent counts as played from here on, whatever the outcome.
        groups::layout::player(reference, s10, AllGroupsDayNames[static_cast<std::size_t>(Group)], MyKey)
            .child("Play")
            .set_value(NewPlayGrop, [this, life = WeakToken(life_)](const std::optional<store::Error>& e) {
                if (!life.expired() && e) note_error("opponent list", e->message);
            });
        PlayGrop = NewPlayGrop;
        ++tally.matches;
        if (GameAll* g = game()) {
            g->Ss = AnotherCard;
            g->play_clip("ToPlayGameInGrop");
        }
        OutValueChangedEvent(true);
        co_return;
    }
}

void DatabaseViweGrops::SetResultPlayInGrop(bool Excellence, float ChildStay, float EndTime) {
    if (!BlayNow || result_taken_) return;  // one result per match
    result_taken_ = true;
    GameAll* g = game();
    const int T = g && g->TimeEndInGrop > 0 ? g->TimeEndInGrop : 60;
    groups::RoundOutcome round;
    round.cleared = Excellence;
    round.percent_left = ChildStay;
    round.seconds_used = EndTime;
    round.timed_out = !Excellence && EndTime >= static_cast<float>(T);
    round.time_limit = T;
    const groups::MatchPoints points = groups::match_points(round);
    MyScore = points.my_points;
    AnotherScore = points.opponent_points;
    MyWin = points.my_win;
    MyLose = points.my_lose;
    AnotherWin = points.opponent_win;
    AnotherLose = points.opponent_lose;
    Event = groups::format_match_record(groups::match_record(points, AnotherNamper));
    if (g) {
        if (points.cleared) g->Star += 3;
        g->ScoreAdd(MyScore);
    }
    WriteNewScore(points);
}

void DatabaseViweGrops::WriteNewScore(const groups::MatchPoints& points) {
    BlayNow = false;
    KeptResult k{s10, AllGroupsDayNames[static_cast<std::size_t>(Group)], MyKey, AnotherNamper, points};
    const nlohmann::json entry = to_json(k);
    SettingsStore& prefs = engine().prefs();
    nlohmann::json list = kept_list(prefs);
    list.push_back(entry);
    prefs.set_string(kKeptResults, list.dump());  // kept before it is sent
    send_kept_result();
    start_sequence(ToReturnStartDatabase(true, 0));
}

void DatabaseViweGrops::send_kept_result() {
    SettingsStore& prefs = engine().prefs();
    const nlohmann::json list = kept_list(prefs);
    for (const nlohmann::json& entry : list) {
        const auto k = from_json(entry);
        if (!k) {
            log::warn("groups: a kept result that does not check out is dropped");
            forget(prefs, entry);
            continue;
        }
        const std::string sent = entry.dump();
        if (sending_.count(sent)) continue;  // already on its way
        sending_.insert(sent);
        WeakToken life = life_;
        groups::write_match_result(
            groups::layout::group(root(), k->period, k->group), k->key, k->opponent, k->points,
            [this, life, entry, sent](const groups::ResultOutcome& o) {
                if (life.expired()) return;
                sending_.erase(sent);
                if (o.status == groups::ResultStatus::failed) return note_error("result", o.reason);
                // Written, or already there, or never to be written: it is no longer kept.
                if (o.status == groups::ResultStatus::written)
                    ++tally.results;
                else
                    log::warn(std::string("groups: result not written: ") + groups::to_string(o.status));
                forget(engine().prefs(), entry);
            });
    }
}

Sequence DatabaseViweGrops::ToReturnStartDatabase(bool ReturnStartDatabase, int /*To*/) {
    co_await wait(0.5);
    if (ReturnStartDatabase && group_open_) StartDatabase(Group);
    co_await wait(1.0);
    if (Object* o = AnotherName.get())
        if (auto* t = o->get<UiText>())
            t->text = PlayersName[static_cast<std::size_t>(std::clamp(MyNamper, 0, 9))];
}

}  // namespace qt
