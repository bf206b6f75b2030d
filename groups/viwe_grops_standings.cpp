// The standings screen of one group: opening it, joining it through the one atomic join, and the
// replay of its event log (one entry every half second, then each row's total counts up and the
// rows sort by score, equal scores in join order), kept live by a listener on the group's log.
#include <algorithm>
#include <numeric>

#include "controller/game_all.hpp"
#include "groups/card_string.hpp"
#include "groups/database_viwe_grops.hpp"
#include "groups/group_join.hpp"
#include "groups/store_layout.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace groups {

// Lists the totals the score label steps through on its way to s. Each pass jumps by 100 if that
// stays within s, else by 10, and the loop's own increment adds one more. For s = 125 the list is
// 100, 111, 122, 123, 124, 125. No jump passes s, so the last value is s itself for every s from
// zero up.
std::vector<int> count_up_values(int s) {
    std::vector<int> all;
    for (int v = 0; v <= s; ++v) {
        if (v + 100 <= s)
            v += 100;
        else if (v + 10 <= s)
            v += 10;
        all.push_back(v);
    }
    // Only a negative s skips the loop; the label then shows 0, and the thinning below is never
    // handed an empty list.
    if (all.empty()) all.push_back(0);
    if (all.size() <= kCountUpSteps) return all;
    // A long count keeps its first and last values and an even spread between them.
    std::vector<int> out;
    // Index 0 comes out for the first step and size - 1 for the last, so the count still ends on
    // the exact total. The list is longer than kCountUpSteps here, so no index repeats.
    for (std::size_t i = 0; i < kCountUpSteps; ++i)
        out.push_back(all[i * (all.size() - 1) / (kCountUpSteps - 1)]);
    return out;
}

}  // namespace groups

namespace {

constexpr Color kOwn{0.5f, 1, 1, 1};
// Also the reset colour of the Score, Win and Lose labels, not only of the names.
constexpr Color kNameReset{0.85f, 0.85f, 0.85f, 1};
constexpr Color kMarkerReset{0.1f, 0.27f, 0.36f, 0.75f};
constexpr float kOwnNameSize = 24, kOwnTotalsSize = 32;

UiText* label_of(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<UiText>() : nullptr;
}

void set_text(const ObjRef& ref, const std::string& text) {
    if (UiText* t = label_of(ref)) t->text = text;
}

void play_on(const ObjRef& ref, std::string_view clip) {
    if (Object* o = ref.get())
        if (auto* a = o->get<Animation>()) a->play(clip);
}

// A row number outside the list yields an empty reference, which the helpers above pass over, so a
// scene with fewer labels than kPlayers needs no checks at the call sites.
const ObjRef& at(const std::vector<ObjRef>& v, int i) {
    static const ObjRef none;
    return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : none;
}

}  // namespace

store::Reference DatabaseViweGrops::open_group() const {
    return groups::layout::group(reference, s10,
                                 AllGroupsDayNames[static_cast<std::size_t>(std::clamp(Group, 0, 5))]);
}

// The join control follows join_pending_, so callers set or clear that flag before calling this.
void DatabaseViweGrops::show_buttons(bool is_joined) {
    if (Object* b = ButtonJoin.get()) b->set_active(!is_joined);
    if (Object* b = ButtonPlay.get()) b->set_active(is_joined);
    if (Object* j = join.get())
        if (auto* b = j->get<UiButton>()) b->interactable = !join_pending_;
}

// Empty text hides the notice object, so notice("") is the way to remove a message.
void DatabaseViweGrops::notice(const std::string& text) {
    set_text(GroupNotice, text);
    if (Object* o = GroupNotice.get()) o->set_active(!text.empty());
}

std::string DatabaseViweGrops::label_text_of_notice() const {
    const UiText* t = label_of(GroupNotice);
    return t ? t->text : std::string();
}

// Opens the standings of one slot, and is also called again for the slot already open once a match
// is over. A slot can be opened only after name_slot gave it a group name. Everything that belongs
// to the previous group is dropped first, then the joined state is restored from the settings and
// the log listener is set.
void DatabaseViweGrops::StartDatabase(int group) {
    if (group < 0 || group >= kGroupSlots || AllGroupsDayNames[static_cast<std::size_t>(group)].empty()) {
        log::warn("groups: slot " + std::to_string(group) + " has no group yet");
        return;
    }
    const auto i = static_cast<std::size_t>(group);
    const std::string mine = own_group(group);
    // The player's own group wins over the register's, which may have moved on to a newer group
    // since the player joined.
    if (!mine.empty()) AllGroupsDayNames[i] = mine;
    // The listener sits on the log, one level below the group, so its parent's key tells which
    // group is really being heard. The slot number alone would miss a slot whose group has been
    // replaced.
    const bool same = group_open_ && Group == group && group_listen_.on &&
                      group_listen_.ref.parent().key() == AllGroupsDayNames[i];
    // Has to come before the assignments below, because it clears joined and group_open_.
    if (group_open_ && !same) OutGroupValueChanged();
    if (GameAll* g = game()) Level = std::clamp(g->LevelCreate, 1, 24);
    Group = group;
    group_open_ = true;
    if (!mine.empty()) {
        joined = true;
        MyKey = engine().prefs().get_string(joined_slot_key(group));
    } else if (!same) {
        joined = false;
        MyKey.clear();
    }
    show_buttons(joined);
    set_text(GroupTitle, "GROUP " + std::to_string(group + 1));
    if (!same) notice("");
    OutValueChangedEvent(true);
    // The listener is already on this node, so listen() returned without adding it again and no
    // first value will arrive; the group is read directly instead.
    if (same) GetScore();  // back from a match: the play button follows at once
}

// The two directions are not mirror images: true listens to the open group's log, while false
// drops the six slot listeners of the calendar and leaves the group's listener alone.
void DatabaseViweGrops::OutValueChangedEvent(bool ToGrop) {
    if (!ToGrop) {
        for (Listening& l : slot_listen_) unlisten(l);
        ValueEvent = false;
        return;
    }
    WeakToken token = group_;
    listen(group_listen_,
           groups::layout::group_events(reference, s10, AllGroupsDayNames[static_cast<std::size_t>(Group)]),
           [this, token](const store::SnapshotResult& r) {
               if (!token.expired()) GroupValueChanged(r);
           });
}

// The log value only signals that something changed. Its content is not used: GetScore reads the
// whole group again, so the entries and the player records they point to come from one snapshot.
void DatabaseViweGrops::GroupValueChanged(const store::SnapshotResult& r) {
    if (!r.ok()) {
        log::error("groups: group log: " + r.error->message);
        return;
    }
    ValueEventGrop = true;
    if (r.snapshot.exists())
        GetScore();
    else
        refresh_play_button();  // nobody joined yet: an empty screen
}

// Reads the open group once and hands the result to the replay. The token ties the answer to this
// opening of the group, so an answer that arrives after the player left is dropped.
void DatabaseViweGrops::GetScore() {
    if (!group_open_) return;
    WeakToken token = group_;
    open_group().get([this, token](const store::SnapshotResult& r) {
        if (token.expired()) return;
        if (!r.ok()) return note_error("group read", r.error->message);
        apply_view(groups::read_group(r.snapshot, *filter_));
        // The new serial tells a replay already running that its totals are out of date;
        // start_replay does nothing in that case.
        ++view_serial_;
        ViewInfographic = true;
        if (!ApplicationQuit) start_replay();
    });
}

// Copies one read into the fields the screen and the match code use. The arrays are indexed by
// player number, and a number without a record gets an empty key, which the rest of this code
// takes as an empty row.
void DatabaseViweGrops::apply_view(const groups::GroupView& view) {
    view_ = view;
    // Rebuilt from the whole log at each read, so reading the same group twice does not double the
    // entries.
    Events.clear();
    for (const groups::LogEntry& e : view.log)
        Events += e.joined ? groups::join_entry(e.player) : groups::result_entry(e.player, e.record);
    for (int n = 0; n < kPlayers; ++n) {
        const auto i = static_cast<std::size_t>(n);
        const auto& p = view.players[i];
        PlayersKey[i] = p ? p->key : std::string();
        PlayersName[i] = p ? p->name : std::string();
        SnapShotScore[i] = p ? p->scores : 0;
        SnapShotWin[i] = p ? p->win : 0;
        SnapShotLose[i] = p ? p->lose : 0;
    }
    if (joined)
        if (const groups::PlayerView* me = view.by_key(MyKey)) {
            MyNamper = me->number;
            // The stored list, without anyone this player already holds a record against (a
            // match whose list write was lost is not played twice).
            PlayGrop.clear();
            // Each character is one opponent's number, next opponent first. With "257" stored and
            // a record against 2 already held, PlayGrop becomes "57".
            for (char c : me->play) {
                const int o = c - '0';
                const bool played = std::any_of(me->records.begin(), me->records.end(),
                                                [o](const auto& r) { return r && r->opponent == o; });
                if (!played) PlayGrop += c;
            }
        }
    if (!joined && view.full()) {
        notice("this group is full");
        if (Object* j = join.get())
            if (auto* b = j->get<UiButton>()) b->interactable = false;
        // A group seen to be full here asks for a replacement without waiting for the slot's
        // listener; slot_rolling_ keeps the two paths from starting it twice. If the key changes,
        // name_slot reopens this screen with the notice kept.
        roll_over_slot(Group);
    } else if (!joined && !join_pending_) {
        if (Object* j = join.get())
            if (auto* b = j->get<UiButton>()) b->interactable = true;
    }
    refresh_play_button();
}

// Derives the play button from the front of PlayGrop: an empty list is "Done", a next opponent
// whose number has no record yet is "Next time", and otherwise it is "Play", the one state in
// which the button can be pressed.
void DatabaseViweGrops::refresh_play_button() {
    if (!joined) {
        play_state.clear();
        return;
    }
    // During a match the button keeps its state; a read arriving now must not change it.
    if (BlayNow) return;
    if (PlayGrop.empty())
        play_state = "Done";
    else
        play_state = PlayersKey[static_cast<std::size_t>(PlayGrop[0] - '0')].empty() ? "Next time" : "Play";
    Object* b = ButtonPlay.get();
    if (!b) return;
    if (Object* l = b->child(0))
        if (auto* t = l->get<UiText>()) t->text = play_state;
    if (auto* button = b->get<UiButton>()) button->interactable = play_state == "Play";
}

void DatabaseViweGrops::start_replay() {
    if (replaying_) return;  // the running replay takes up the new read
    replaying_ = true;
    ++replays_started;
    start_sequence(Infographic(++replay_serial_));
}

// Plays one log entry on the rows. A result entry shows the points of that single match, not
// totals; the count-up in Infographic puts the totals in afterwards.
void DatabaseViweGrops::show_entry(const groups::LogEntry& e) {
    Replayed += e.joined ? groups::join_entry(e.player) : groups::result_entry(e.player, e.record);
    if (e.joined) {
        play_on(at(JoinedInPlayer, e.player), "Joined");
        if (joined && e.player == MyNamper)
            if (UiText* t = label_of(at(Name, MyNamper))) {
                t->color = kOwn;
                t->font_size = kOwnNameSize;
            }
        return;
    }
    const auto& p = view_->players[static_cast<std::size_t>(e.player)];
    // The entry refers to a record by player and position; if either is absent from this view,
    // there is nothing to show.
    if (!p || e.record >= static_cast<int>(p->records.size()) ||
        !p->records[static_cast<std::size_t>(e.record)])
        return;
    const groups::MatchRecord& r = *p->records[static_cast<std::size_t>(e.record)];
    // The record is written from the side of e.player. If player 2 cleared the card of player 5,
    // then 2 wins and 5 loses; if not, the roles swap.
    const int winner = r.cleared ? e.player : r.opponent, loser = r.cleared ? r.opponent : e.player;
    set_text(at(Win, winner), "1");
    play_on(at(Win, winner), "WinPlayer");
    set_text(at(Lose, loser), "1");
    play_on(at(Lose, loser), "LosePlayer");
    set_text(at(Score, e.player), std::to_string(r.points));
    set_text(at(Score, r.opponent), std::to_string(r.opponent_points));
}

// The single running replay of the open group: it shows one log entry per pass, then counts up and
// sorts, and ends once the totals shown belong to the latest read. Every wait is followed by the
// stale check, because the group may have been left meanwhile. A stale replay returns without
// touching replaying_, which may by then belong to its successor.
Sequence DatabaseViweGrops::Infographic(std::uint64_t replay) {
    WeakToken token = group_;
    auto stale = [this, token, replay] { return token.expired() || replay != replay_serial_; };
    for (;;) {
        co_await wait(0.5);
        if (stale()) co_return;
        if (!ViewInfographic || !view_) continue;  // the read has not arrived
        refresh_play_button();
        for (int n = 0; n < kPlayers; ++n)
            if (!PlayersKey[static_cast<std::size_t>(n)].empty()) {
                if (Object* row = at(Player, n).get()) row->set_active(true);
                set_text(at(Name, n), PlayersName[static_cast<std::size_t>(n)]);
            }
        // View grows by two per entry, so View = 6 means three entries were shown and log[3] is
        // next. It is kept between replays, so a later read plays only the new entries.
        const std::size_t shown = static_cast<std::size_t>(View / 2);
        if (shown < view_->log.size()) {
            show_entry(view_->log[shown]);
            View += 2;
            continue;
        }
        if (counted_serial_ == view_serial_) break;
        // Remembered before the long count. If another read lands during it, counted_serial_ ends
        // up behind view_serial_ and the loop goes round again for the new entries and totals.
        const std::uint64_t serial = view_serial_;
        co_await wait(0.5);
        if (stale()) co_return;
        for (int r = 0; r < kPlayers; ++r) {
            const auto i = static_cast<std::size_t>(r);
            if (PlayersKey[i].empty()) continue;  // an empty row has nothing to count
            // The steps are worked out once per row, so a read that arrives in mid-count does not
            // disturb the row being counted.
            for (int v : groups::count_up_values(SnapShotScore[i])) {
                co_await wait(groups::kCountUpStepSeconds);
                if (stale()) co_return;
                set_text(at(Score, r), std::to_string(v));
                play_on(at(Score, r), "Score");
            }
            set_text(at(Win, r), std::to_string(SnapShotWin[i]));
            set_text(at(Lose, r), std::to_string(SnapShotLose[i]));
            play_on(at(Score, r), "ScoreFinsh");
            if (joined && r == MyNamper)
                for (const auto* labels : {&Score, &Win, &Lose})
                    if (UiText* t = label_of(at(*labels, r))) {
                        t->color = kOwn;
                        t->font_size = kOwnTotalsSize;
                    }
        }
        co_await wait(groups::kCountUpStepSeconds);
        if (stale()) co_return;
        // Highest total first; equal totals keep the join order, the same on every screen.
        std::vector<int> order;
        for (int n = 0; n < kPlayers; ++n)
            if (!PlayersKey[static_cast<std::size_t>(n)].empty()) order.push_back(n);
        // The list starts in number order and the sort is stable: scores 30, 50, 50 for players 0,
        // 1, 2 give the order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return SnapShotScore[static_cast<std::size_t>(a)] > SnapShotScore[static_cast<std::size_t>(b)];
        });
        place_rows(order);
        counted_serial_ = serial;
    }
    replaying_ = false;
}

// Moves rows by giving them the saved heights in rank order; the objects in Player keep their
// index, which stays the player number. The order must not name a player twice, since row_y_ holds
// just one height per row.
void DatabaseViweGrops::place_rows(const std::vector<int>& order) {
    row_order = order;
    std::vector<bool> placed(Player.size(), false);
    std::size_t rank = 0;
    for (int n : order) {
        if (n < 0 || n >= static_cast<int>(Player.size())) continue;
        placed[static_cast<std::size_t>(n)] = true;
        if (Object* row = Player[static_cast<std::size_t>(n)].get())
            if (auto* r = row->get<UiRect>()) r->anchored_position.y = row_y_[rank];
        ++rank;
    }
    // Rows not in the order take the heights left over, so no two rows share a place.
    for (std::size_t n = 0; n < Player.size(); ++n)
        if (!placed[n])
            if (Object* row = Player[n].get())
                if (auto* r = row->get<UiRect>()) r->anchored_position.y = row_y_[rank++];
}

void DatabaseViweGrops::clear_rows() {
    // The heights are saved once, at the first call from start(), before any sort has moved a row.
    // Taken later, they would record a shuffled layout as the original one.
    if (row_y_.empty())
        for (const ObjRef& p : Player) {
            Object* row = p.get();
            auto* r = row ? row->get<UiRect>() : nullptr;
            row_y_.push_back(r ? r->anchored_position.y : 0.0f);
        }
    std::vector<int> by_number(Player.size());
    std::iota(by_number.begin(), by_number.end(), 0);
    place_rows(by_number);
    // place_rows has just stored the number order here, but an emptied screen has no ranking.
    row_order.clear();
    for (int n = 0; n < kPlayers; ++n) {
        const auto i = static_cast<std::size_t>(n);
        PlayersKey[i].clear();
        PlayersName[i].clear();
        SnapShotScore[i] = SnapShotWin[i] = SnapShotLose[i] = 0;
        if (Object* row = at(Player, n).get()) row->set_active(false);
        if (UiText* t = label_of(at(Name, n))) {
            t->text.clear();
            t->color = kNameReset;
        }
        if (Object* m = at(JoinedInPlayer, n).get())
            if (auto* img = m->get<UiImage>()) img->color = kMarkerReset;
        for (const auto* labels : {&Score, &Win, &Lose})
            if (UiText* t = label_of(at(*labels, n))) {
                t->text = "0";
                t->color = kNameReset;
            }
    }
}

// Closes and opens the same slot so that it takes up the group now named for it. The notice is
// read first, because StartDatabase clears it for a newly opened group.
void DatabaseViweGrops::reopen_group(bool keep_notice) {
    const std::string said = keep_notice ? label_text_of_notice() : std::string();
    const int g = Group;
    OutGroupValueChanged();
    StartDatabase(g);
    notice(said);
}

void DatabaseViweGrops::OutGroupValueChanged() {
    unlisten(group_listen_);
    // The old token expires with this assignment, which stops pending reads and the match sequence
    // of that group.
    group_ = std::make_shared<int>(0);  // answers for the group left are dropped
    group_open_ = false;
    View = 0;
    ViewInfographic = false;
    ValueEventGrop = false;
    joined = false;
    MyNamper = 0;
    Events.clear();
    PlayGrop.clear();
    play_state.clear();
    view_.reset();
    replaying_ = false;
    // Replays are stopped by serial as well; with replaying_ cleared, the next group can start its
    // own at once while the old one ends after its current wait.
    ++replay_serial_;
    clear_rows();
}

// Checks a card before anything is sent to the store. The parameter Name hides the member of the
// same name, which is the list of name labels.
void DatabaseViweGrops::NewPlayer(const std::string& card, const std::string& Name) {
    if (!group_open_ || joined || join_pending_) return;
    if (const auto why = groups::card_string_error(card)) {
        log::warn("groups: a card that cannot join: " + *why);
        notice("this card cannot join a group");
        return;
    }
    std::string name = groups::printable_name(Name);
    if (name.empty()) name = std::string(groups::kNewPlayerName);
    AddNewPlayer(reference.push().key(), name, card);
}

// Sends the join and settles the screen when the answer comes. Slot, node and day are copied now,
// because the player may open another group, or the calendar another day, before then.
void DatabaseViweGrops::AddNewPlayer(const std::string& key, const std::string& playerName,
                                     const std::string& card) {
    // Set before show_buttons, which disables the join control while this is true and so blocks a
    // second press.
    join_pending_ = true;
    show_buttons(false);
    const int slot = Group;
    const std::string node = AllGroupsDayNames[static_cast<std::size_t>(slot)];
    const std::string day = Day;
    WeakToken life = life_, group = group_;
    groups::join_group(open_group(), groups::JoinRequest{key, playerName, card},
                       [this, life, group, slot, node, day, key](const groups::JoinOutcome& o) {
                           if (life.expired()) return;
                           join_pending_ = false;
                           // False if the group was left, even when the same slot has been opened
                           // again. The settings and the tally are still updated then, but the
                           // screen is not.
                           const bool here = !group.expired() && Group == slot;
                           switch (o.status) {
                               case groups::JoinStatus::joined:
                               // Finding the record already there counts as success, so the keys
                               // are still saved and the player is recognised as a member.
                               case groups::JoinStatus::already_joined: {
                                   // The keys go in only now that the store holds the record;
                                   // the group first, so a slot key always finds its group.
                                   SettingsStore& prefs = engine().prefs();
                                   prefs.set_string(key, node);
                                   // The way back runs in two steps, as in own_group: the slot key
                                   // gives the player key, and the player key gives the group
                                   // node.
                                   prefs.set_string("G" + day + "." + std::to_string(slot), key);
                                   prefs.set_string("Joined", "Joined");
                                   engine().events().join_group("G" + day);
                                   ++tally.joins;
                                   if (!here) return;
                                   joined = true;
                                   MyKey = key;
                                   MyNamper = o.number;
                                   notice("");
                                   show_buttons(true);
                                   GetScore();
                                   return;
                               }
                               case groups::JoinStatus::full:
                                   ++tally.refused;
                                   if (!here) return;
                                   // join_pending_ is false by now, so this makes the join control
                                   // usable again until the next read of a full group disables it.
                                   show_buttons(false);
                                   notice("this group is full");
                                   roll_over_slot(slot);
                                   return;
                               case groups::JoinStatus::failed:
                                   note_error("join", o.reason);
                                   if (!here) return;
                                   show_buttons(false);
                                   notice("could not join: try again");
                                   return;
                           }
                       });
}

// Stops the listeners, and ApplicationQuit keeps a read still under way from starting a new
// replay. With ViewInfographic false, a running replay only waits and shows nothing further unless
// another read sets it again.
void DatabaseViweGrops::on_quit() {
    for (Listening& l : slot_listen_) unlisten(l);
    unlisten(group_listen_);
    ApplicationQuit = true;
    ViewInfographic = false;
}

}  // namespace qt
