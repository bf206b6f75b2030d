#pragma once
// The player record of a group, written whole as JSON when a player joins; afterwards single
// members are set. Other copies of the game read it member by member, so the member names, types
// and meanings are a wire format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/snapshot.hpp"

namespace qt::groups {

class NewPlayer {
public:
    std::string Name;         // the player number's digit, then the display name
    std::string Card;         // card string of the card the player joined with
    std::int32_t Scores = 0;  // total points in this group
    std::int32_t Win = 0;
    std::int32_t Lose = 0;
    std::string Event;        // the player's match records, ten characters each
    std::string Play;         // opponents not yet played, digits in ascending order

    NewPlayer() = default;
    NewPlayer(std::string name, std::string card, std::int32_t scores, std::int32_t win, std::int32_t lose,
              std::string event, std::string play)
        : Name(std::move(name)), Card(std::move(card)), Scores(scores), Win(win), Lose(lose),
          Event(std::move(event)), Play(std::move(play)) {}
};

// One JSON object, no whitespace, the seven members in declaration order, strings with JSON
// escaping (bytes that are not UTF-8 become U+FFFD, since the store holds text only).
std::string to_json(const NewPlayer& player);

// Reads a record member by member (order does not matter). Missing or malformed numbers read as 0
// and missing strings as "", the safe defaults for a record another client damaged.
NewPlayer read_new_player(const store::Snapshot& record);

// The display name: the stored Name without its first character (the player number), also when
// the display name itself starts with a digit.
std::string display_name(std::string_view stored_name);

// The opponent list at join: "0123456789" without the player's own digit. `number` is 0-9.
std::string opponent_list_at_join(int number);

// The number of the players of a group node: its children with children of their own ("Events" is
// a leaf), in key order; returns -1 for a key not found.
int player_number_of(const store::Snapshot& group, std::string_view player_key);

}  // namespace qt::groups
