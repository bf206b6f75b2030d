#pragma once
// GameAll: the one controller of the scene, on the object named "GameAll". Every other component
// finds it by that name and calls it directly. Its fields keep the names the scene data and the
// clip events use.

#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"

namespace qt {

class GameAll final : public ComponentOf<GameAll> {
public:
    static constexpr std::string_view kTypeName = "GameAll";

    // Finds the controller component of the object named "GameAll"; nullptr when there is none.
    static GameAll* find(Scene& scene);

    void fields(FieldVisitor& v) override;
    bool invoke(std::string_view operation) override;

    // --- Called by the board ----------------------------------------------------------------
    // Vibrates for `ms` milliseconds when vibration is on.
    void ToVibration(int ms);
    // The drop: the two turn buttons of the play screen stop taking presses until the result.
    void MouseDownKart();
    // A campaign round ended (won or not): result screen contents, stars, coins.
    void LevelCompleted(bool levelup);
    // Saves stars and the score, moves the star bar.
    void ScoreAdd(int Si);
    // Shows the result screen; il = 1 after a win.
    void PlayAnimationLevelComplete(int il);
    // Unlocks the home buttons that "OpenButton" allows.
    void OpenButton();
    // A group match ended with `ChildStay` of `ChildAll` candies left.
    void ResultPlayInGrop(float ChildStay, float ChildAll);
    // One coin reached the counter.
    void coinsAdd();

    // Plays a named clip on the controller's animation (screen transitions).
    void play_clip(std::string_view clip);
    // Shows a number with the game's formats: "000" for coins, "00" for levels.
    static std::string format_number(int value, int digits);

    // --- Fields (scene settings and state) ---------------------------------------------------
    bool RePlayAD = false;
    bool vibratOn = true;
    std::vector<ObjRef> Stares;
    ObjRef CreateInHome, MultiplayerInHome;
    ObjRef coinTmText, Textime, MyName;
    ObjRef CandyHome, CandyCardHome;
    ObjRef PlayGameInLevel, PlayGameInGrops, PlayGameInCreate;
    std::string Ss;
    std::string CardString;
    bool KartInCreateplay = false;
    float StartTime = 0, EndTime = 0;
    int LevelCreate = 0;
    bool Stop = false;
    int TimeEndInGrop = 0;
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
    float TimeEnd = 0;
    int FirstOpenLevel = 0;
    ObjRef ScoreImage;
    ObjRef ReplayCoins;
    int RePlayCoins = 0;
    bool AdsReady = false;
    ObjRef NotReady;
    int GoLevel = 0;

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
};

}  // namespace qt
