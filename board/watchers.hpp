#pragma once
// Board watchers and exit triggers. The watcher, attached to the candy container by the drop,
// counts the container's direct children (loose candies and group roots): empty means the board
// is cleared, unchanged for a quiet time means the round is over with candies left. The exit
// triggers are small areas around the card's places; a candy that leaves one is set free.

#include <string_view>

#include "platform/object.hpp"
#include "platform/sequence.hpp"

namespace qt {

namespace watch {
inline constexpr double kLevelWinDelay = 0.5;   // seconds from an empty container to the outcome
inline constexpr double kLevelQuiet = 3.0;      // seconds without change that end a campaign round
inline constexpr double kGroupQuiet = 4.0;
inline constexpr double kGroupEmpty = 1.0;
inline constexpr double kCreateQuiet = 3.0;     // create test: seconds without change that end it
inline constexpr double kCreateEmpty = 0.5;
inline constexpr double kCreateLongest = 30.0;  // a test reports at the latest this long after its drop

// Besides the every-frame check, each change of the container starts a timed wait for the moment
// the outcome falls due, which the frame loop resumes right after the physics step that reaches
// it. So the outcome starts after the same step at every frame rate, and not, at a low rate,
// after the further steps of a long frame (which could still move, crush or change something).
inline constexpr double kDueSlack = 1e-6;  // waits resume this hair early (see the scheduler)
}  // namespace watch

class CandyInLevel final : public ComponentOf<CandyInLevel> {
public:
    static constexpr std::string_view kTypeName = "CandyInLevel";
    Sequence due_check(double delay);
    void on_children_changed() override;
    void update() override;
    Sequence control(bool Up);

    ObjRef GameAll;
    double t = 0;
    int i = 0;
    bool ok = false;
    bool levelup = false;
    int levelupNum = 1;
    double timeEnd = 0;
    bool isclose = false;
    bool OpenCreate = false;
    int FirstOpenLevel = 0;
    bool one = false;
    // The win's place in the campaign, saved with its stars, score and coins in one commit when
    // the result is shown; until then nothing of the win is saved.
    int wonLevelNum = 0;
    int wonSceneNum = 0;
    bool wonOpenButton = false;
};

class CandyInGrops final : public ComponentOf<CandyInGrops> {
public:
    static constexpr std::string_view kTypeName = "CandyInGrops";
    Sequence due_check(double delay);
    void on_children_changed() override;
    void update() override;
    Sequence control();

    ObjRef GameAll;
    float ChildStay = 0;
    float ChildAll = 0;
    double timeNew = 0;
    bool ok = false;
};

// The four-direction test of create mode, on the test copy of the candy container. It reports
// the candies left to the board once, then hands the card back and removes the test copy.
class CandyInCreate final : public ComponentOf<CandyInCreate> {
public:
    static constexpr std::string_view kTypeName = "CandyInCreate";
    Sequence due_check(double delay);
    void start() override;
    void on_children_changed() override;
    void update() override;
    Sequence control();

    ObjRef PlayGameInCreate;  // the create board, given by the drop
    bool ok = false;
    double timeNew = 0;
    double giveUp = 0;        // the latest moment of the report
    bool reported = false;
};

// Campaign exit trigger.
struct TriggerModeLevel {
    static constexpr bool kSetsGravity = true;
};
struct TriggerModeGroup {
    static constexpr bool kSetsGravity = true;
};
// Create mode's test falls as a group match does.
struct TriggerModeCreate {
    static constexpr bool kSetsGravity = true;
};

class TriggerInLevel final : public ComponentOf<TriggerInLevel> {
public:
    static constexpr std::string_view kTypeName = "TriggerInLevel";
    using Mode = TriggerModeLevel;
    ObjRef Candy;
    void on_trigger_exit(const Hit& other) override;
    void fields(FieldVisitor& v) override { v.field("Candy", Candy); }
};

class TriggerInGrop final : public ComponentOf<TriggerInGrop> {
public:
    static constexpr std::string_view kTypeName = "TriggerInGrop";
    using Mode = TriggerModeGroup;
    ObjRef Candy;
    void on_trigger_exit(const Hit& other) override;
    void fields(FieldVisitor& v) override { v.field("Candy", Candy); }
};

// Create mode's exit trigger: freed candies join the test copy of the container, which it takes
// from the create board each time it is shown.
class TriggerInGreate final : public ComponentOf<TriggerInGreate> {
public:
    static constexpr std::string_view kTypeName = "TriggerInGreate";
    using Mode = TriggerModeCreate;
    ObjRef Candy;
    ObjRef PlayGameInCreate;
    void on_active_changed(bool active) override;
    void on_trigger_exit(const Hit& other) override;
    void fields(FieldVisitor& v) override { v.field("Candy", Candy); }
};

}  // namespace qt
