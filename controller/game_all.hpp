#pragma once
// GameAll: the one controller of the scene, on the object named "GameAll". Every other component
// finds it by that name and calls it directly. Its fields keep the names the scene data and the
// clip events use; the public operations that data calls by name are listed in its table of operations.
//
// The implementation is split by concern: game_all.cpp (start-up, saved progress, unlocks, the
// group countdown, vibration, quit), game_all_campaign.cpp (boards, results, stars, coins),
// game_all_screens.cpp (transitions and sounds), game_all_settings.cpp (vibration switch,
// rating panel, review flow, promotion, privacy link), game_all_create.cpp (create mode's screens),
// game_all_groups.cpp (the group screens, the card chooser and a group match's board),
// game_all_names.cpp (the name keyboard).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/present/image.hpp"
#include "platform/review.hpp"
#include "platform/sequence.hpp"

namespace qt {

// The tint of a card slot that holds no card yet, on the create screen and the group chooser alike.
inline constexpr Color kSlotEmpty{0.72f, 0.7f, 0.78f, 1};

class GameAll final : public ComponentOf<GameAll> {
public:
    static constexpr std::string_view kTypeName = "GameAll";

    // Finds the controller component of the object named "GameAll"; nullptr when there is none.
    static GameAll* find(Scene& scene);
    // The application is quitting: the controller of `scene` (if any) runs its quit handling.
    static void quit(Scene& scene);

    void fields(FieldVisitor& v) override;
    static const Operations<GameAll>& operations();
    // Start-up: restores saved progress, opens create slots 0 to 3 (see game_all.cpp).
    void start() override;

    // --- Start-up, saved progress, countdown, vibration, quit ---------------------------------
    // Unlocks the home buttons that "OpenButton" allows (1: create; 2: create and online).
    void OpenButton();
    // The group-match countdown: one step of one second; restarts itself until 0 or `Stop`.
    Sequence TestTime(int tm);
    // Vibrates for `Vibr` milliseconds when vibration is on.
    void ToVibration(int Vibr);
    // Quit handling: from level 41 on, the in-app review flow starts.
    void on_quit();
    // The cloud readiness check finished: `available`, or the failing status's text.
    void OnCloudReady(bool available, std::string_view status);
    // Minutes and seconds: 60 shows as "1:00", 59 as "0:59", 0 (and below) as "0:00".
    static std::string format_countdown(int seconds);

    // --- Campaign ------------------------------------------------------------------------------
    void PlayAnimationStart();
    // Plays "Play", places a campaign board under `CandyHome`, preloads an interstitial.
    void PlayAnimationPlay();
    void ToPlayLevelStart();
    // Replaces the campaign board by a fresh one (no clip, no advertisement).
    void DestroyCandyHomeChild();
    // Result screen choices: next level (true) or replay (false).
    void PlayAnimationPlayLevelUp(bool Up);
    // A campaign round ended (won or not): result screen contents, stars, coins.
    void LevelCompleted(bool levelup);
    // Saves stars and the score, moves the star bar.
    void ScoreAdd(int Si);
    // Shows the result screen; il = 1 after a win.
    void PlayAnimationLevelComplete(int il);
    // One coin reached the counter.
    void coinsAdd();
    // Gives back the replay price and half of it again.
    void RuternCoins();
    // The one-time reward: the balance becomes at least 50.
    void AddCoins();
    // The home-screen hint: every 2 s while `playHand` and `HandPlay`, the hand taps.
    Sequence handAnimation();
    // The drop: the two turn buttons of the play screen stop taking presses until the result.
    void MouseDownKart();
    // The curved arrows beside the card: a quarter turn of the card in play (campaign or group
    // match), counter-clockwise for `ccw`, with the animation and sound of a drag.
    void TurnKart(bool ccw);
    // A tap on a locked home button (1: create, 2: groups): a short notice says how to open it.
    void LockedButton(int which);
    // A group match ended with `ChildStay` of `ChildAll` candies left.
    void ResultPlayInGrop(float ChildStay, float ChildAll);

    // --- Screens and sounds ------------------------------------------------------------------
    void PlayAnimationStartGame();
    void PlayAnimationStartPlay();
    void PlayAnimationToPlayStartInGrop();
    void PlayAnimationSettings();
    void PlayAnimationReturn(int i);
    void PlayAnimationGetSetting();
    void PlayAnimationReturnPlay();
    void PlayAnimationPlayToHome();
    void PlayAnimationLevelCompletedToHome();
    void PlayAnimationBackToHome();
    void ChooseKartToBack();
    void AudioPlay();
    void AudioWoodPlay();
    void AudioCharmPlay();

    // --- Create mode (game_all_create.cpp) -----------------------------------------------------
    // Shows create level L on the create screen, or asks for its rewarded unlock.
    void AllLevel(int L);
    void PlayAnimationHomeToCreateGame();
    void PlayAnimationCreateGameToHome();
    // Opens slot NewKart (1 to 6) of the current create level in the editor.
    void PlayAnimationCreateGame(int NewKart);
    // From the group card chooser: NewKart is the chooser's 0-based slot, on create level `Ch`.
    void PlayAnimationChooseKartToCreate(int NewKart);
    void PlayAnimationGoCreateGame();
    // The opening transitions end here: the editor builds its board.
    void PlayAnimationToCreateGame();
    void DestroyCandyHomeToCreat();
    // The win panel: shown (false), or closed back to the create screen (true).
    void PlayAnimationWinCreateCard(bool EndAnimation);
    void PlayAnimationGoWin();
    void PlayAnimationTestBuild();
    void PlayAnimationReturnBuild();
    // The end of the transition "TestBuild": the tested card may be dropped.
    void KartInCreatePlay();
    // The editor's back button: the board goes, the create screen comes back.
    void PlayAnimationCreateGameBack();
    // A short message in the editor (a card that failed its proof).
    void ShowCreateNotice(const std::string& text);
    // Places a fresh editor board under `CandyHome`, its card holder (and, with `move_two`, its
    // lamps) under `CandyCardHome`, named "PlayGameInCreate"; create mode's flags on. The board, or
    // nullptr when its template is missing.
    Object* place_create_board(bool move_two);
    // A passed card took a new slot: the next showing of the win panel counts it.
    void note_new_card() { uncounted_card_ = true; }

    // --- Group screens and matches (game_all_groups.cpp) ---------------------------------------
    void PlayAnimationMultiplayer();
    void AfterPlayAnimationMultiplayer();
    // A slot button, 0 to 5: opens its group once the slot counts have arrived.
    void PlayAnimationOpenGrop(int Group);
    void PlayAnimationBackToGrops();
    // The join button (0) and the chooser's arrows (levels to move).
    void PlayAnimationChooseKart(int i);
    // A chooser slot, 0 to 5: joins with its card, or opens the editor on an empty slot.
    void AfterChooseKart(int MyKart);
    void PlayAnimationMultiplayerToHome();
    // Points the hand at the fullest slot.
    void buttonOpenGrop();
    // The first-join hint: every 1.2 s while `Firstjoin` and `HandPlay`.
    Sequence HandFirstjoin();
    // The match clip's events: the group board is placed, then the opponent's card built.
    void ToPlayLevelInGrops();
    void ToPlayInGropStart();
    void PlayAnimatioReturnToMyGrop();

    // --- Name keyboard (game_all_names.cpp) ----------------------------------------------------
    void SetMyName();
    void KeyboardSelect(std::string_view Key);
    void KeyboardDel();
    // The confirm key: a name that passes is kept; a refused one is not saved and a notice says why.
    void KeyboardClose();

    // --- Settings, rating, links ------------------------------------------------------------
    // The vibration switch (`vibrate`) changed.
    void OnVibration();
    // Offers the rating panel when it is due (after each won level).
    void ToRequireRate();
    void Rateit();
    void Maybelater();
    // The in-app review: ask for a ticket, launch the review with it.
    Sequence requireRate();
    void Wordrain();
    void maybeLater();
    void PrivacyPolicy();

    // Plays a named clip on the controller's animation (screen transitions).
    void play_clip(std::string_view clip);
    // Shows a number with the game's formats: "000" for coins, "00" for levels.
    static std::string format_number(int value, int digits);

    // --- Fields (scene settings and state), in the game's order -----------------------------
    bool RePlayAD = false;
    std::optional<ReviewTicket> _playReviewInfo;
    ReviewService* _reviewManager = nullptr;
    ObjRef Reward;
    ObjRef RewardAd01, RewardAd02;
    ObjRef vibrate;
    bool vibratOn = true;
    std::vector<ObjRef> Stares;
    ObjRef CreateInHome, MultiplayerInHome;
    ObjRef Audio_Play, Audio_Wood, Audio_Kart;
    ObjRef coinTmText, Textime, MyName;
    ObjRef ChooseKartHome;
    ObjRef CandyHome, CandyCardHome;
    std::vector<ObjRef> ButtonGrop;
    std::vector<ObjRef> ChooseKart, MyKart;
    ObjRef ChooseKartLevel;
    ObjRef WinCreateCard, ImageWinCreateCard;
    std::shared_ptr<Image> TextureWinCreateCard;
    ObjRef CreateNotice, CreateLevelText, AllLevelButtons;
    ObjRef PlayGameInLevel, PlayGameInGrops, PlayGameInCreate;
    std::string Ss;
    std::string CardString;
    bool KartInCreateplay = false;
    float StartTime = 0, EndTime = 0;
    int LevelCreate = 0;
    int KartNamper = 0;
    bool FirstTime = false;
    bool OpenAGrop = false, ChooseKartOpen = false;
    ObjRef InputKeyboard;
    ObjRef KeyboardNotice;
    ObjRef MyNameInSettings;
    bool Stop = false;
    int TimeEndInGrop = 0;
    bool MyKartNew = false;
    bool playinlevel = false, playincreate = false, playingrop = false;
    int coinsinlevel = 0, coinsincreate = 0, coinsingrop = 0;
    int coins = 0;
    int Score = 0;
    ObjRef Stars;
    ObjRef LevelText;
    int Star = 0;
    float StartTimeInLevel = 0;
    ObjRef LevelInPlayText;
    int LevelInPlay = 0;
    ObjRef COMPLETE, FAILED;
    ObjRef ringRight, ringLeft;
    ObjRef hand;
    bool playHand = false;
    int levelupNum = 1;
    bool CandyHand = false, HandPlay = false, Firstjoin = false;
    ObjRef Viewport;
    float TimeEnd = 0;
    int FirstOpenLevel = 0;
    ObjRef ScoreImage;
    ObjRef ReplayCoins;
    int RePlayCoins = 0;
    bool AdsReady = false;
    ObjRef NotReady;
    ObjRef BackKart;
    bool OpenChooseKart = false;
    ObjRef HandRate;
    int GoLevel = 0;
    ObjRef NewPlay;
    // Lines of our own interface: the home notice (how to open a locked mode), the line that
    // says progress will not be kept, the round's level, the star bar's fill and count.
    ObjRef HomeNotice, DataNotice, RoundLevelText, StarFill, StarCount, RoundHint;

    // Private in the game's model; readable here for tests and the group screens.
    bool touch = false;
    std::string My_Name = "NEW PLAYER";
    int Ch = 1;
    int Maybe = 1;
    int wordrain = 0;

    // What the last round reported, for the simulator and tests.
    struct Outcome {
        int rounds = 0;          // campaign rounds decided
        bool cleared = false;    // the last one was won
        int group_rounds = 0;    // group matches decided
        float stay = 0, all = 0; // the last group match's report
        int groups_crushed = 0;  // campaign groups crushed since start (a measure of chains)
    } outcome;

private:
    void set_label(const ObjRef& label, const std::string& text);
    void show(const ObjRef& object, bool shown);
    void set_interactable(const ObjRef& button, bool on);
    void place_star_marker();
    void place_campaign_board();
    void destroy_board_for_home();
    void play_sound(const ObjRef& source);
    void on_quit_groups();
    void show_level_labels();
    void show_coins();
    Sequence showRate(bool first);
    void close_rate();
    Sequence hideHomeNotice(std::uint64_t serial);
    std::uint64_t home_notice_serial_ = 0;
    bool rate_hid_result_ = false;
    bool promotion_then_play_ = false;  // the promotion stands before a PLAY the player pressed
    Sequence playAfterPromotion();    // the rating panel took the result panel's place
    bool uncounted_card_ = false;
    std::string typed_name_;          // the text on the name keyboard
    std::uint64_t countdown_serial_ = 0;  // the countdown of the match under way
    bool group_timed_out_ = false;    // the match under way ran out of time
};

}  // namespace qt
