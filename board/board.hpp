#pragma once
// Building a board from a level string. A board is one copy of a board template under the
// controller's `CandyHome`: the candy container "Candy" whose children are the board cells, the
// card with its eleven places, `Kart` (hidden until the board is built) and `AllC`, the 84 cell
// objects in string order. `PlayGameInLevel` picks the campaign level; `PlayGameInGrops` builds
// the card string handed over in the controller's `Ss`.

#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"
#include "platform/operation.hpp"

namespace qt {

class PlayGameInLevel final : public ComponentOf<PlayGameInLevel> {
public:
    static constexpr std::string_view kTypeName = "PlayGameInLevel";
    void fields(FieldVisitor& v) override;
    static const Operations<PlayGameInLevel>& operations();

    // Chooses the campaign level from the saved progress and builds it.
    void PlayLevelStart();
    // Builds the cells of `level` (a valid level string) and shows the card; also used by the
    // simulator and the tests to play a given string as a campaign board.
    void Build(const std::string& level);

    ObjRef GameAll;
    ObjRef Candy;
    std::vector<ObjRef> AllC;
    int thisisAnswer = 0;
    int LevelNum = 0, SceneNum = 0;
    int Level = 0;
    ObjRef Kart;
};

class PlayGameInGrops final : public ComponentOf<PlayGameInGrops> {
public:
    static constexpr std::string_view kTypeName = "PlayGameInGrops";
    void fields(FieldVisitor& v) override;
    static const Operations<PlayGameInGrops>& operations();

    // Builds the card string the controller holds in `Ss` and empties `Ss`.
    void PlayLevelStart();

    ObjRef GameAll;
    ObjRef Candy;
    std::vector<ObjRef> AllC;
    int thisisAnswer = 0;
    std::string SS;
    ObjRef Kart;
};

// Fills the cells of a board from a level string: tags, sprites, faces; empty cells destroyed;
// card places of filled card cells shown. Returns the answer digit, or -1 (and builds nothing)
// when the string is malformed.
int build_cells(Object& board, const std::vector<ObjRef>& cells, std::string_view level);

}  // namespace qt
