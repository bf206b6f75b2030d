// The short lists the physics world keeps in place (a fixture's partners, a body's colliders):
// they keep their order across the move from their own room to a list of their own and back.
#include <vector>

#include <gtest/gtest.h>

#include "platform/physics.hpp"

namespace qt {
namespace {

using List = physics_detail::InlineList<int, 3>;

std::vector<int> items(const List& list) { return {list.begin(), list.end()}; }

List filled(int count) {
    List list;
    for (int i = 1; i <= count; ++i) list.push_back(i);
    return list;
}

// Each case on a list of 2 (in place), 3 (full) and 6 (moved to its own room) items.
TEST(PhysicsLists, TakingOutKeepsTheOrderOrMovesTheLastIntoTheGap) {
    struct Case {
        int count;
        int taken;
        std::vector<int> kept, kept_unordered;
    };
    const Case cases[] = {
        {2, 1, {2}, {2}},
        {3, 1, {2, 3}, {3, 2}},
        {3, 3, {1, 2}, {1, 2}},
        {6, 2, {1, 3, 4, 5, 6}, {1, 6, 3, 4, 5}},
        {6, 6, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {6, 9, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},  // not there: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, taking " << c.taken);
        List ordered = filled(c.count);
        EXPECT_TRUE(ordered.contains(1));
        EXPECT_EQ(ordered.contains(c.taken), c.taken <= c.count);
        ordered.remove(c.taken);
        EXPECT_EQ(items(ordered), c.kept);
        EXPECT_FALSE(ordered.contains(c.taken));
        List unordered = filled(c.count);
        unordered.remove_unordered(c.taken);
        EXPECT_EQ(items(unordered), c.kept_unordered);
    }
}

TEST(PhysicsLists, GrowsPastItsRoomAndStartsAgainInPlaceWhenCleared) {
    List list = filled(5);
    EXPECT_EQ(items(list), (std::vector<int>{1, 2, 3, 4, 5}));
    list.remove(1);
    list.remove(2);
    list.push_back(7);  // still in a room of its own, though it would fit in place again
    EXPECT_EQ(items(list), (std::vector<int>{3, 4, 5, 7}));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    list.push_back(8);
    list.push_back(9);
    EXPECT_EQ(items(list), (std::vector<int>{8, 9}));
    // A moved list takes its items along, in their order, whichever room they are in.
    List moved = std::move(list);
    EXPECT_EQ(items(moved), (std::vector<int>{8, 9}));
    List grown = filled(4);
    List grown_moved = std::move(grown);
    EXPECT_EQ(items(grown_moved), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace qt
