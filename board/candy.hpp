#pragma once
// The candy: what one candy does when it falls, lands, links with candies of its own colour, is
// crushed with its group, and sets the column above it sliding. One behaviour class per mode
// (`ALLCInLevel` campaign, `ALLCInGrops` group match; create mode adds `ALLCInCreate`), each with
// its own fields; the rules they share are written once in candy.cpp, and what differs between
// the modes is the Mode struct beside each class.
//
// Groups live in the object tree: a group root is a candy named "hit" whose parent is not; its
// members are its descendants. The candy's name is its state: the template's name (resting since
// the board was built), "free" (falls and may land), "hit" (landed), "ok" (crushed).

#include <string>
#include <string_view>

#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/sequence.hpp"

namespace qt {

// Sizes in world units; the board's cells are one unit apart.
namespace candy {
inline constexpr float kBoxWidth = 0.9f, kBoxHeight = 1.0f;
inline constexpr float kLandedRadius = 0.55f;  // reaches the neighbouring cells
inline constexpr float kLooseRadius = 0.4f;    // stays within its own cell
inline constexpr float kReleasedBoxWidth = 0.6f;
inline constexpr double kCheckDelay = 0.8;    // seconds from a change of a root's children to its check
inline constexpr double kRemoveDelay = 1.0;   // seconds from crushing to removal
inline constexpr double kDestroyDelay = 0.5;  // seconds from removal to destruction
inline constexpr double kReleaseStep = 0.1;   // seconds between releases up a column
inline constexpr float kProbeAbove = 1.25f;   // height above a candy where its upper neighbour is looked for

// When the group check that a change of this candy's children started last falls due. A change
// whose check would fall due with it starts no second one: the two would run one after the other
// in the same pass, and the first leaves the second nothing to do (see Rules::ext in candy.cpp).
// Not part of the candy's state (no field, not copied): it only spares the scheduler.
struct PendingCheck {
    SequenceScheduler::Due due{-1, false};  // -1: none waits
    PendingCheck() = default;
    PendingCheck(const PendingCheck&) {}
    PendingCheck& operator=(const PendingCheck&) { return *this; }
    void forget() { due = {-1, false}; }  // the candy went off, and its check with it
};
}  // namespace candy

// Campaign.
struct CandyModeLevel {
    static constexpr bool kFindsController = true;
    static constexpr bool kVibratesOnLanding = true;
    static constexpr float kReleasedRadius = 0.35f;
};

// Group match.
struct CandyModeGroup {
    static constexpr bool kFindsController = false;
    static constexpr bool kVibratesOnLanding = false;
    static constexpr float kReleasedRadius = 0.4f;
};

// Create mode's test: the same physics as a group match (a proven card must play the same for
// the opponents who get it), with the editor's own touches.
struct CandyModeCreate {
    static constexpr bool kFindsController = true;
    static constexpr bool kVibratesOnLanding = true;  // not in the level-authoring tool
    static constexpr float kReleasedRadius = 0.4f;
    static constexpr bool kCoinOnBoard = true;        // the coin goes with the test board
    static constexpr bool kOwnEffectForI = true;      // "I" plays "Particle/I", no stand-in
    static constexpr bool kFinishOnContainer = true;  // candies removed together sound once
};

class ALLCInLevel final : public ComponentOf<ALLCInLevel> {
public:
    static constexpr std::string_view kTypeName = "ALLCInLevel";
    using Mode = CandyModeLevel;

    ObjRef gameAll;
    bool TExt = false;  // falls free and may land; set by the exit triggers, cleared on landing
    ObjRef Part;
    bool OneParticle = false;
    std::string CandyCollision = "Audio/CandyCollision";
    std::string CandyFinsh = "Audio/CandyFinsh";
    std::string Candyhit = "Audio/Candyhit";
    bool ok = false;  // has landed at least once
    candy::PendingCheck pending_check;

    void start() override;
    void on_contact_begin(const Hit& other) override;
    void on_trigger_enter(const Hit& other) override;
    void on_trigger_stay(const Hit& other) override;
    void on_children_changed() override;
    void on_active_changed(bool active) override;
    void fields(FieldVisitor& v) override;
    static const Operations<ALLCInLevel>& operations();

    void Particle();
    void toray();
    void toray2();
    void Audiohit();
    void AudioParticle() {}
    Sequence Ext();
    Sequence finsh();
    Sequence Totoray2();
    Sequence ToSetCollider();
};

class ALLCInGrops final : public ComponentOf<ALLCInGrops> {
public:
    static constexpr std::string_view kTypeName = "ALLCInGrops";
    using Mode = CandyModeGroup;

    bool TExt = false;
    ObjRef Part;
    bool OneParticle = false;
    std::string CandyCollision = "Audio/CandyCollision";
    std::string CandyFinsh = "Audio/CandyFinsh";
    std::string Candyhit = "Audio/Candyhit";
    bool ok = false;
    candy::PendingCheck pending_check;

    void start() override;
    void on_contact_begin(const Hit& other) override;
    void on_trigger_enter(const Hit& other) override;
    void on_trigger_stay(const Hit& other) override;
    void on_children_changed() override;
    void on_active_changed(bool active) override;
    void fields(FieldVisitor& v) override;
    static const Operations<ALLCInGrops>& operations();

    void Particle();
    void toray();
    void toray2();
    void Audiohit();
    void AudioParticle() {}
    Sequence Ext();
    Sequence finsh();
    Sequence Totoray2();
    Sequence ToSetCollider();
};

class ALLCInCreate final : public ComponentOf<ALLCInCreate> {
public:
    static constexpr std::string_view kTypeName = "ALLCInCreate";
    using Mode = CandyModeCreate;

    ObjRef gameAll;
    ObjRef PlayGameInCreate;  // the create board, found by name at start
    bool TExt = false;
    ObjRef Candy;             // the candy container, found by name at start
    ObjRef Part;
    bool OneParticle = false;
    std::string CandyCollision = "Audio/CandyCollision";
    std::string CandyFinsh = "Audio/CandyFinsh";
    std::string Candyhit = "Audio/Candyhit";
    bool inEdit = false;      // the level-authoring tool is on
    bool ok = false;
    candy::PendingCheck pending_check;

    void start() override;
    void on_contact_begin(const Hit& other) override;
    void on_trigger_enter(const Hit& other) override;
    void on_trigger_stay(const Hit& other) override;
    void on_children_changed() override;
    void on_active_changed(bool active) override;
    void fields(FieldVisitor& v) override;
    static const Operations<ALLCInCreate>& operations();

    void Particle();
    void toray();
    void toray2();
    void Audiohit();
    void AudioParticle() {}
    Sequence Ext();
    Sequence finsh();
    Sequence Totoray2();
    Sequence ToSetCollider();
};

// The candy container of the board that `candy` belongs to: its nearest ancestor named "Candy".
Object* candy_container(Object& candy);

}  // namespace qt
