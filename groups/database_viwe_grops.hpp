#pragma once
// DatabaseViweGrops: the online side of the group mode, on the controller object "GameAll" beside
// GameAll. It names the day's six groups of the chosen create level from the store's clock, keeps
// their player counts live on the multiplayer screen, opens one group on the standings screen,
// joins it, replays its event log, and plays and records matches against the other players.
//
// Split by concern: viwe_grops_calendar.cpp (each opening of the multiplayer screen: server time,
// calendar, register, the six slot listeners, the offline state), viwe_grops_standings.cpp (opening
// a group, joining, the replay of the standings, leaving, quitting), viwe_grops_matches.cpp (a
// match from the play button to its result in the store, results kept until they are committed).
//
// Everything the store hands back is checked (groups/group_view.hpp) before it reaches a field.
// Store completions run on the main loop (the game's client is opened that way); each one carries
// a token of the opening or of the group it belongs to, so an answer that arrives after the player
// moved on changes nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "groups/calendar.hpp"
#include "groups/group_view.hpp"
#include "groups/match_result.hpp"
#include "groups/naming_tables.hpp"
#include "groups/word_filter.hpp"
#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/sequence.hpp"
#include "platform/store/reference.hpp"

namespace qt {

class GameAll;

namespace groups {
// The standings' count-up of one row: 0.04 s a value and at most 37 values (1.5 s), ending on the
// total. Below that length the values step by 100, then by 10, then by 1 ("347": 100, 201, 302,
// 313, 324, 335, 346, 347); a longer count keeps an even spread of those values.
inline constexpr std::size_t kCountUpSteps = 37;
inline constexpr double kCountUpStepSeconds = 0.04;
std::vector<int> count_up_values(int total);
}  // namespace groups

class DatabaseViweGrops final : public ComponentOf<DatabaseViweGrops> {
  public:
    static constexpr std::string_view kTypeName = "DatabaseViweGrops";
    static constexpr int kGroupSlots = groups::kSlotsPerDay;
    static constexpr int kPlayers = groups::kMaxPlayers;
    // Attempts of one opening to reach the store's clock, one second apart.
    static constexpr int kTimestampAttempts = 30;

    static DatabaseViweGrops* find(Scene& scene);

    void fields(FieldVisitor& v) override;
    static const Operations<DatabaseViweGrops>& operations();
    void start() override;
    void on_detach() override;

    // --- Calendar (viwe_grops_calendar.cpp) ----------------------------------------------------
    // The multiplayer screen opened: a fresh session (older answers are ignored, retry counters
    // start again, the slot listeners of the last opening go).
    void ViweGrops();
    // One attempt at the server time: the placeholder is written, and read back once written.
    void ToViweGrops();
    // After a failed attempt: one second later the next, up to kTimestampAttempts.
    Sequence GetTimestamp(std::uint64_t session);
    // The server time is in `Timestamp`: the calendar, the register and the slot listeners.
    void GetGroupName();
    // Reads the register of the period and names the six slots (registering the empty ones).
    void GetReferenceSecretary();
    // Registers the group key `GroupName[GroupNameID]` for its slot.
    void AddGroupName();
    // A slot listener's call: the slot's player count, and the roll-over of a full group.
    void HandleValueChanged(int slot, const store::SnapshotResult& result);

    // --- Standings (viwe_grops_standings.cpp) --------------------------------------------------
    // Opens the group of slot `group` (0 to 5) on the standings screen.
    void StartDatabase(int group);
    // Joins the open group with `card` under `Name`; the buttons swap once the store committed it.
    void NewPlayer(const std::string& card, const std::string& Name);
    void AddNewPlayer(const std::string& MyKey, const std::string& playerName, const std::string& card);
    // true: listen to the open group's log (once per group); false: stop the slot listeners.
    void OutValueChangedEvent(bool ToGrop);
    void GroupValueChanged(const store::SnapshotResult& result);
    // Reads the open group and starts the replay of its standings when none runs.
    void GetScore();
    // The replay: one log entry every 0.5 s, then the count-up of every row and the sort.
    Sequence Infographic(std::uint64_t replay);
    // Leaves the open group: its listener goes, the standings screen is cleared.
    void OutGroupValueChanged();
    // The application quits: every listener is taken off the store.
    void on_quit();

    // --- Matches (viwe_grops_matches.cpp) ------------------------------------------------------
    // The play button: a match against the next opponent, once per press that finds none running.
    void ToPlayGameInGrop();
    // Waits for the opponent's card (at most ten passes of 0.5 s), then starts the match.
    Sequence ToPlayStart(std::uint64_t match, int R);
    // The round is over: points for both players, the record, stars and the write.
    void SetResultPlayInGrop(bool Excellence, float ChildStay, float EndTime);
    // Writes the result of this match; kept in the settings until the store has it.
    void WriteNewScore(const groups::MatchPoints& points);
    // After the result: the group is opened again and replays the new entry.
    Sequence ToReturnStartDatabase(bool ReturnStartDatabase, int To);
    // A result kept from a match whose write did not reach the store: sent again.
    void send_kept_result();

    // --- Fields, in the game's order -----------------------------------------------------------
    ObjRef ButtonJoin, ButtonPlay;
    store::Reference reference;
    std::string Timestamp;
    std::string Day;
    std::array<std::string, kPlayers> PlayersKey;
    std::array<std::string, kGroupSlots> AllGroupsDay;
    std::array<std::string, kGroupSlots> AllGroupsDayNames;
    std::array<std::string, kGroupSlots> GroupName;
    std::vector<ObjRef> Player;  // rows, by player number
    std::array<std::string, kPlayers> PlayersName;
    std::vector<ObjRef> Name, Score, Win, Lose, JoinedInPlayer;
    std::array<std::int32_t, kPlayers> SnapShotScore{}, SnapShotWin{}, SnapShotLose{};
    std::string MyKey;
    std::string s10;
    std::vector<ObjRef> TmText;  // player count of each slot
    int GroupNameID = 0;
    int Group = 0;
    std::string Events;  // the checked log, two characters an entry
    std::string Event;   // record of the last match
    ObjRef join;         // the join button's object (its button component is enabled or not)
    bool ViewInfographic = false;
    int View = 0;  // offset in Events of the next entry to replay
    std::string PlayGrop, NewPlayGrop;
    bool OkGetCard = false;
    std::string AnotherCard;
    int MyScore = 0, AnotherScore = 0, MyWin = 0, MyLose = 0, AnotherWin = 0, AnotherLose = 0;
    ObjRef AnotherName;
    int MyNamper = 0;
    int AnotherNamper = 0;
    bool BlayNow = false;
    bool joined = false;
    bool ValueEvent = false;
    bool ValueEventGrop = false;
    bool ApplicationQuit = false;
    int Level = 1;
    bool SetTimestamp = false, HaveTimestamp = false;
    ObjRef LevelGrop;
    ObjRef TheRestOfTheTime;
    int Wait = 0;
    ObjRef Internet;     // offline indicator (with its retry button)
    ObjRef GroupNotice;  // one line on the standings screen (a refused join)
    ObjRef GroupTitle;   // the standings screen's title

    // What this copy of the game did, for the simulator and the tests.
    struct Tally {
        int joins = 0, refused = 0, matches = 0, results = 0, errors = 0;
    } tally;
    // Log entries the replay showed, in order (two characters each).
    std::string Replayed;
    // Replays started since the game began (one at a time).
    int replays_started = 0;
    // The row order after the last sort: player numbers, top row first.
    std::vector<int> row_order;
    // The label the play button shows: "Play", "Next time", "Done" (empty while not joined).
    std::string play_state;

  private:
    friend class GameAll;
    struct Listening {
        store::Reference ref;
        store::ListenerId id = 0;
        bool on = false;
    };
    using Token = std::shared_ptr<int>;
    using WeakToken = std::weak_ptr<int>;

    GameAll* game();
    store::Reference root();
    std::string joined_slot_key(int slot) const { return "G" + Day + "." + std::to_string(slot); }
    // The group node this player joined in `slot` today, or "".
    std::string own_group(int slot);
    void name_slot(int slot, const std::string& group_key);
    void listen(Listening& l, const store::Reference& ref, store::ValueHandler handler);
    void unlisten(Listening& l);
    void offline(bool shown);
    void fetch_failed(std::uint64_t session, const std::string& why);
    void note_error(const std::string& where, const std::string& why);
    store::Reference open_group() const;
    void apply_view(const groups::GroupView& view);
    void show_entry(const groups::LogEntry& entry);
    void refresh_play_button();
    void place_rows(const std::vector<int>& order);
    void clear_rows();
    void show_buttons(bool is_joined);
    void notice(const std::string& text);
    std::string label_text_of_notice() const;
    void start_replay();
    void roll_over_slot(int slot);
    // Opens the group of slot `Group` again (its group node changed); the notice may stay.
    void reopen_group(bool keep_notice);

    std::shared_ptr<const groups::NamingTables> tables_;
    std::shared_ptr<const groups::FilterEn> filter_;
    Token life_;     // this component's lifetime
    Token session_;  // this opening of the multiplayer screen
    Token group_;    // the group open now
    std::uint64_t session_serial_ = 0;
    std::optional<groups::CalendarDay> day_;
    std::array<Listening, kGroupSlots> slot_listen_;
    std::array<bool, kGroupSlots> slot_heard_{};
    std::array<bool, kGroupSlots> slot_rolling_{};
    std::array<int, kGroupSlots> slot_count_{};
    Listening group_listen_;
    bool group_open_ = false;
    std::vector<float> row_y_;  // the rows' places, top first, as the scene has them
    std::optional<groups::GroupView> view_;
    std::uint64_t view_serial_ = 0, counted_serial_ = 0;
    bool replaying_ = false;
    std::uint64_t replay_serial_ = 0;
    bool join_pending_ = false;
    std::set<std::string> sending_;   // kept results on their way to the store
    std::uint64_t match_serial_ = 0;  // the match under way; a second press finds it
    bool result_taken_ = true;        // the match under way has its result
};

}  // namespace qt
