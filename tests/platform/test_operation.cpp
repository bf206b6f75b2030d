// Operations named in data: the text a button or clip event carries, and the tables that answer it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/object.hpp"
#include "platform/operation.hpp"

namespace qt {
namespace {

struct OperationCase {
    const char* text;
    // Rows that give only a text get false here, because aggregate initialization zeroes a
    // left-out member that has no default.
    bool ok;
    const char* name = "";
    ArgKind kind = ArgKind::none;
    // Also carries booleans, as 1 or 0, so only the kind tells "A(true)" from "A(1)".
    int integer = 0;
    const char* key = "";
};

// Names take letters, digits and underscores. An argument that is neither a whole number nor true
// or false becomes a key; empty parentheses are refused, while a single space is a valid key.
TEST(ParseOperation, ReadsNameAndArgumentKindOrRefuses) {
    const std::vector<OperationCase> cases = {
        {"A", true, "A"},
        {"Play_Level2", true, "Play_Level2"},
        {"A(3)", true, "A", ArgKind::integer, 3},
        {"A(-2)", true, "A", ArgKind::integer, -2},
        {"A(true)", true, "A", ArgKind::boolean, 1},
        {"A(false)", true, "A", ArgKind::boolean, 0},
        {"A( )", true, "A", ArgKind::key, 0, " "},
        {"A(Q)", true, "A", ArgKind::key, 0, "Q"},
        {"A(12345678)", true, "A", ArgKind::integer, 12345678},
        {"A(3x)", true, "A", ArgKind::key, 0, "3x"},  // not a whole number: a key
        {""},
        {"(3)"},
        {"A("},
        {"A()"},
        {"A(3)x"},
        {"A(3))"},
        {"A((3)"},
        {"A b"},
        {"A b(3)"},
        {"Play-Level"},
        {"A(123456789)"},  // nine characters: longer than any key
        {"A(\t)"},
    };
    for (const OperationCase& c : cases) {
        // The added quotes keep the empty text and trailing blanks visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::optional<OperationCall> call = parse_operation(c.text);
        // Must be an ASSERT: the lines below dereference the optional. A mismatch therefore ends
        // the whole test, and later rows do not run.
        ASSERT_EQ(call.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(call->name, c.name);
        EXPECT_EQ(call->kind, c.kind);
        EXPECT_EQ(call->integer, c.integer);
        EXPECT_EQ(call->key, c.key);
    }
}

// Each handler logs its name and argument, so a test can see which one ran and what it received.
struct Panel : ComponentOf<Panel> {
    static constexpr std::string_view kTypeName = "TestPanel";
    std::vector<std::string> calls;
    void Show() { calls.push_back("Show"); }
    void Open(int n) { calls.push_back("Open " + std::to_string(n)); }
    void Close(bool animated) { calls.push_back(animated ? "Close animated" : "Close"); }
    void Type(std::string_view k) { calls.push_back("Type " + std::string(k)); }
    static const Operations<Panel>& operations() {
        // Built once and shared by all panels. It holds member pointers rather than a panel, so
        // the instance comes from the component that is invoked.
        static const Operations<Panel> table{
            op("Show", &Panel::Show),
            op("Open", &Panel::Open),
            op("Close", &Panel::Close),
            op_key("Type", &Panel::Type),
        };
        return table;
    }
};

// The name and the kind of argument must both match an entry; answers() agrees with invoke().
TEST(OperationTable, CallsOnlyWhenNameAndArgumentKindMatch) {
    Panel panel;
    // Calls go through the base type, to show that a plain Component reaches Panel's own table.
    Component& c = panel;
    const std::vector<std::pair<const char*, const char*>> taken = {
        {"Show", "Show"}, {"Open(4)", "Open 4"}, {"Close(true)", "Close animated"}, {"Type(A)", "Type A"}};
    for (const auto& [text, call] : taken) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(c.answers(text));
        // Emptied after answers(), so the comparison below covers what invoke() alone did.
        panel.calls.clear();
        EXPECT_TRUE(c.invoke(text));
        EXPECT_EQ(panel.calls, std::vector<std::string>{call});
    }
    // Nothing is converted between kinds: "Close(1)" fails although true is also stored as 1, and
    // "Open(true)" fails likewise. "Show()" is already refused by the parser, even though Show
    // takes no argument.
    for (const char* text : {"Show(1)", "Open", "Open(true)", "Close(1)", "Type", "Hide", "Show()"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(c.answers(text));
        panel.calls.clear();
        EXPECT_FALSE(c.invoke(text));
        EXPECT_TRUE(panel.calls.empty());
    }
}

}  // namespace
}  // namespace qt
