// The multiplayer screen's calendar: each opening asks the store for its clock (the placeholder
// is written, then read back once the write has completed), derives the day, the period key and
// the six slot codes of the chosen create level, names each slot's group from the register
// (registering a group for an empty slot, rolling a full one over) and listens to those six
// groups, and only those, for the player counts.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "controller/game_all.hpp"
#include "groups/database_viwe_grops.hpp"
#include "groups/group_register.hpp"
#include "groups/store_layout.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/store/game_store.hpp"

namespace qt {

namespace {

void set_text(const ObjRef& ref, const std::string& text) {
    if (Object* o = ref.get())
        if (auto* t = o->get<UiText>()) t->text = text;
}

}  // namespace

DatabaseViweGrops* DatabaseViweGrops::find(Scene& scene) {
    Object* o = scene.find("GameAll");
    return o ? o->get<DatabaseViweGrops>() : nullptr;
}

void DatabaseViweGrops::fields(FieldVisitor& v) {
    v.field("ButtonJoin", ButtonJoin);
    v.field("ButtonPlay", ButtonPlay);
    v.field("Player", Player);
    v.field("Name", Name);
    v.field("Score", Score);
    v.field("Win", Win);
    v.field("Lose", Lose);
    v.field("JoinedInPlayer", JoinedInPlayer);
    v.field("TmText", TmText);
    v.field("join", join);
    v.field("AnotherName", AnotherName);
    v.field("LevelGrop", LevelGrop);
    v.field("TheRestOfTheTime", TheRestOfTheTime);
    v.field("Internet", Internet);
    v.field("GroupNotice", GroupNotice);
    v.field("GroupTitle", GroupTitle);
    v.field("Level", Level);
}

const Operations<DatabaseViweGrops>& DatabaseViweGrops::operations() {
    static const Operations<DatabaseViweGrops> table{
        op("ViweGrops", &DatabaseViweGrops::ViweGrops),
        op("StartDatabase", &DatabaseViweGrops::StartDatabase),
        op("ToPlayGameInGrop", &DatabaseViweGrops::ToPlayGameInGrop),
        op("OutGroupValueChanged", &DatabaseViweGrops::OutGroupValueChanged),
        op("GetScore", &DatabaseViweGrops::GetScore),
    };
    return table;
}

void DatabaseViweGrops::start() {
    // Made here, not in the constructor: the scene's prototype and its copy must not share them.
    life_ = std::make_shared<int>(0);
    group_ = std::make_shared<int>(0);
    try {
        tables_ = std::make_shared<groups::NamingTables>(groups::load_naming_tables());
    } catch (const std::exception& e) {
        log::error(std::string("groups: the naming tables cannot be read: ") + e.what());
    }
    filter_ = std::make_shared<groups::FilterEn>();
    offline(false);
    clear_rows();
}

void DatabaseViweGrops::on_detach() {
    for (Listening& l : slot_listen_) unlisten(l);
    unlisten(group_listen_);
    life_.reset();
    session_.reset();
    group_.reset();
}

GameAll* DatabaseViweGrops::game() {
    return object().get<GameAll>();
}

store::Reference DatabaseViweGrops::root() {
    return game_store(engine()).root();
}

void DatabaseViweGrops::listen(Listening& l, const store::Reference& ref, store::ValueHandler handler) {
    if (l.on && l.ref.path() == ref.path()) return;  // added once per node
    unlisten(l);
    if (!ref.valid()) return;
    l.ref = ref;
    l.id = ref.add_value_listener(std::move(handler));
    l.on = true;
}

void DatabaseViweGrops::unlisten(Listening& l) {
    if (l.on && l.ref.valid()) l.ref.remove_value_listener(l.id);
    l = Listening{};
}

void DatabaseViweGrops::offline(bool shown) {
    Object* o = Internet.get();
    if (!o) return;
    o->set_active(shown);
    if (shown)
        if (auto* a = o->get<Animation>()) a->play();
}

void DatabaseViweGrops::note_error(const std::string& where, const std::string& why) {
    ++tally.errors;
    log::warn("groups: " + where + ": " + why);
}

void DatabaseViweGrops::ViweGrops() {
    session_ = std::make_shared<int>(0);
    ++session_serial_;
    for (Listening& l : slot_listen_) unlisten(l);
    slot_heard_.fill(false);
    slot_rolling_.fill(false);
    slot_count_.fill(0);
    ValueEvent = false;
    Wait = 0;
    day_.reset();
    reference = root();
    for (const ObjRef& t : TmText) set_text(t, "-");
    ToViweGrops();
}

void DatabaseViweGrops::ToViweGrops() {
    SetTimestamp = false;
    HaveTimestamp = false;
    const store::Reference stamp = groups::layout::timestamp(reference);
    const std::uint64_t session = session_serial_;
    WeakToken token = session_;
    // The clock is read only after this client's own write of it completed: another client's
    // placeholder, or an old value, would put this client on another day.
    stamp.set_value(store::ServerTime{}, [this, token, session, stamp](const std::optional<store::Error>& e) {
        if (token.expired()) return;
        if (e) return fetch_failed(session, e->message);
        SetTimestamp = true;
        stamp.get([this, token, session](const store::SnapshotResult& r) {
            if (token.expired()) return;
            if (!r.ok()) return fetch_failed(session, r.error->message);
            const auto text = groups::checked_timestamp(r.snapshot);
            if (!text) return fetch_failed(session, "the server time is not a time");
            Timestamp = *text;
            HaveTimestamp = true;
            GetGroupName();
        });
    });
}

void DatabaseViweGrops::fetch_failed(std::uint64_t session, const std::string& why) {
    log::warn("groups: no server time: " + why);
    offline(true);
    if (Wait < kTimestampAttempts) start_sequence(GetTimestamp(session));
}

Sequence DatabaseViweGrops::GetTimestamp(std::uint64_t session) {
    co_await wait(1.0);
    if (session != session_serial_ || HaveTimestamp) co_return;
    ++Wait;
    ToViweGrops();
}

void DatabaseViweGrops::GetGroupName() {
    offline(false);
    Wait = 0;
    day_ = groups::calendar_day(Timestamp);
    if (!day_ || !tables_) return;
    Day = day_->Day;
    s10 = groups::period_key(*tables_, *day_);
    GameAll* g = game();
    Level = std::clamp(g ? g->LevelCreate : 1, 1, 24);
    set_text(LevelGrop, "LEVEL " + GameAll::format_number(Level, 2));
    if (Object* bar = TheRestOfTheTime.get())
        if (auto* r = bar->get<UiRect>())
            r->anchored_position = {groups::rest_of_day_bar_x(*day_), groups::kRestOfDayBarY};
    AllGroupsDay = groups::slot_codes(*tables_, *day_, Level);
    send_kept_result();
    GetReferenceSecretary();
}

std::string DatabaseViweGrops::own_group(int slot) {
    SettingsStore& prefs = engine().prefs();
    const std::string key = joined_slot_key(slot);
    if (!prefs.has_string(key)) return {};
    const std::string player_key = prefs.get_string(key);
    const std::string node = prefs.has_string(player_key) ? prefs.get_string(player_key) : std::string();
    // Saved by this game, but checked like anything read back: one key of the store.
    if (node.empty() || groups::layout::safe_key(node).changed) return {};
    return node;
}

void DatabaseViweGrops::GetReferenceSecretary() {
    const std::uint64_t session = session_serial_;
    WeakToken token = session_;
    // Each register entry is a unit of its own in the store (on a cluster, a slot of its own):
    // they are read one by one, never as the whole day, and named once all have answered.
    struct Gathered {
        std::array<std::optional<std::string>, kGroupSlots> keys;
        int answered = 0;
        bool failed = false;
    };
    auto gathered = std::make_shared<Gathered>();
    for (int k = 0; k < kGroupSlots; ++k) {
        groups::layout::secretary_slot(reference, s10, AllGroupsDay[static_cast<std::size_t>(k)])
            .get([this, token, session, gathered, k](const store::SnapshotResult& r) {
                if (token.expired() || gathered->failed) return;
                if (!r.ok()) {
                    gathered->failed = true;
                    note_error("register", r.error->message);
                    return fetch_failed(session, r.error->message);
                }
                gathered->keys[static_cast<std::size_t>(k)] = groups::register_entry(r.snapshot);
                if (++gathered->answered < kGroupSlots) return;
                for (int slot = 0; slot < kGroupSlots; ++slot) {
                    if (const auto& key = gathered->keys[static_cast<std::size_t>(slot)]) {
                        name_slot(slot, *key);
                    } else {
                        GroupNameID = slot;
                        GroupName[static_cast<std::size_t>(slot)] = reference.push().key();
                        AddGroupName();
                    }
                }
            });
    }
}

void DatabaseViweGrops::AddGroupName() {
    const int k = GroupNameID;
    WeakToken token = session_;
    const store::Reference slot =
        groups::layout::secretary_slot(reference, s10, AllGroupsDay[static_cast<std::size_t>(k)]);
    groups::register_group(slot, GroupName[static_cast<std::size_t>(k)],
                           [this, token, k](const groups::RegisterOutcome& o) {
                               if (token.expired()) return;
                               if (!o.group_key)
                                   return note_error("register slot " + std::to_string(k), o.reason);
                               name_slot(k, *o.group_key);
                           });
}

void DatabaseViweGrops::name_slot(int k, const std::string& group_key) {
    const auto i = static_cast<std::size_t>(k);
    GroupName[i] = group_key;
    const std::string mine = own_group(k);
    // A slot the player joined today keeps showing the player's own group.
    const std::string before = AllGroupsDayNames[i];
    AllGroupsDayNames[i] = mine.empty() ? groups::layout::group_node_name(Level, group_key) : mine;
    // The standings of this slot show the new group once the full one was replaced.
    if (group_open_ && Group == k && !joined && !before.empty() && before != AllGroupsDayNames[i]) {
        const bool keep_notice = true;
        reopen_group(keep_notice);
    }
    WeakToken token = session_;
    listen(slot_listen_[i], groups::layout::group(reference, s10, AllGroupsDayNames[i]),
           [this, token, k](const store::SnapshotResult& r) {
               if (!token.expired()) HandleValueChanged(k, r);
           });
}

void DatabaseViweGrops::HandleValueChanged(int k, const store::SnapshotResult& r) {
    const auto i = static_cast<std::size_t>(k);
    if (!r.ok()) {
        log::error("groups: slot " + std::to_string(k) + ": " + r.error->message);
        return;
    }
    const groups::GroupPlayers players = groups::valid_players(r.snapshot);
    slot_count_[i] = players.count;
    slot_heard_[i] = true;
    if (k < static_cast<int>(TmText.size())) set_text(TmText[i], std::to_string(players.count));
    if (std::all_of(slot_heard_.begin(), slot_heard_.end(), [](bool b) { return b; })) ValueEvent = true;
    if (players.count < groups::kMaxPlayers || !own_group(k).empty()) return;
    roll_over_slot(k);
}

void DatabaseViweGrops::roll_over_slot(int k) {
    const auto i = static_cast<std::size_t>(k);
    if (slot_rolling_[i] || AllGroupsDay[i].empty()) return;
    // The register's group is full: one roll-over per full group; a client that loses the race
    // takes the key that won.
    slot_rolling_[i] = true;
    WeakToken token = session_;
    const std::string full = GroupName[i];
    groups::roll_over_group(groups::layout::secretary_slot(reference, s10, AllGroupsDay[i]), full,
                            reference.push().key(), [this, token, k, full](const groups::RegisterOutcome& o) {
                                if (token.expired()) return;
                                const auto i = static_cast<std::size_t>(k);
                                slot_rolling_[i] = false;
                                if (!o.group_key)
                                    return note_error("roll over slot " + std::to_string(k), o.reason);
                                if (*o.group_key != full) name_slot(k, *o.group_key);
                            });
}

}  // namespace qt
