// The drop-down entry and selection instructions over the packer's drop-down of group 2 (ids
// 5, 6, 7, slot 2 selected, at most 2 selections: records/component_interfaces.py), with scripts
// from the assembler; expected values are worked out by hand beside each case.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/components/DropDownComponent.h"

namespace mrv {
namespace {

using namespace test;

// Packed ids name an interface and one of its slots in a single int; this one is the default
// target that On appends when a case gives no other component.
const int32_t kDrop = Packed(kLooks, kLookDropDown);

// Pushes the operands left to right, then the packed id, so the id lies on top when the opcode
// runs. On({8, 1, 0}, 615) pushes 8, 1, 0 and kDrop before the call; an empty operand list leaves
// the id alone.
std::string On(const std::vector<int32_t>& operands, int32_t opcode, int32_t packedId = kDrop)
{
    std::string text;
    for (int32_t v : operands) text += P(v);
    return text + P(packedId) + Op(opcode);
}

// Entry id first, then the text and the drop-down's packed id.
std::string Add(int32_t id, const std::string& text) { return P(id) + S(text) + P(kDrop) + Op(1523); }

// Ties scripts to the component they change: a test runs a body through Ints, then looks at the
// same drop-down through Drop(). State carries over from one run to the next within a test, so the
// order of the cases matters.
class DropRun : public ComponentRun {
public:
    DropRun() : looks(Lookup(kLooks, false)) {}
    // The cast to a reference throws when the slot holds another component type, and looks is
    // dereferenced unchecked, so tests assert that looks is set before they call this.
    DropDownComponent& Drop() { return dynamic_cast<DropDownComponent&>(*looks->slots[kLookDropDown].component); }
    std::vector<int32_t> Ints(const std::string& body)
    {
        // The body must not bring its own return. What comes back is the int stack left at the
        // end, in push order, so a body with several reads gives one value per read.
        const InstructionResult r = Run(body + "return\n");
        ExpectEnded(r, body);
        return r.ints;
    }
    std::shared_ptr<Interface> looks;
};

TEST(ComponentDropDownRows, EveryRowIsDeclared)
{
    const struct {
        const char* name;
        int32_t byId;
        int32_t active;
    } rows[] = {
        {"SetDropDownEntryEnabled", 650, 612},    {"SetDropDownEntryVisible", 159, 1418},
        {"IsDropDownEntryEnabled", 257, 1076},    {"IsDropDownEntryVisible", 32, 1567},
        {"SetDropDownSelectionLimit", 380, 1192}, {"GetDropDownSelectionLimit", 889, 640},
        {"GetDropDownSelectedCount", 1147, 1572}, {"GetDropDownSelectedId", 788, 1137},
        {"SelectDropDownEntry", 615, 745},        {"IsDropDownEntrySelected", 56, 762},
        {"ClearDropDownSelection", 65, 1660},     {"HasDropDownEntry", 272, 1684},
        {"ClearDropDownEntries", 244, 802},       {"SetDropDownEntrySprite", 963, 651},
        {"AddDropDownEntryWithSprite", 95, -1},   {"AddDropDownEntry", 1523, -1},
        {"SetDropDownVisibleRows", 901, 1491},    {"GetDropDownVisibleRows", 1013, 88},
        {"IsDropDownPopupMode", 1645, 898},       {"SetDropDownStateColours", 94, 1389},
        {"GetDropDownStateColours", 1417, 1644},  {"SetDropDownRowHeight", 1480, 1408},
        {"GetDropDownRowHeight", 1021, 1024},     {"SetDropDownArrowLayout", 560, 1674},
        {"GetDropDownArrowLayout", 300, 1081},    {"ComputeListBoxSize", 1340, -1},
    };
    for (const auto& row : rows) {
        // An opcode of -1 marks a form that does not exist and is passed over. The by-id opcode
        // must carry the plain name and the active one the same name with "OnActive" added.
        for (int32_t op : {row.byId, row.active}) {
            if (op < 0) continue;
            // This has to stop the test on a null name, since the next line compares the name as a
            // string.
            ASSERT_NE(kScriptOpRows[op].name, nullptr) << row.name;
            EXPECT_EQ(kScriptOpRows[op].name, std::string(row.name) + (op == row.active ? "OnActive" : "")) << op;
            EXPECT_EQ(kScriptOpRows[op].flag, 0) << op;
        }
    }
}

TEST(ComponentDropDowns, IdsSlotsSpritesAndFlags)
{
    DropRun run;
    ASSERT_TRUE(run.looks);
    auto& drop = run.Drop();
    // Ids 5, 9, 2 differ from their slots 0, 1, 2.
    EXPECT_EQ(run.Ints(On({}, 244) + Add(5, "a") + Add(9, "b") + Add(2, "c") + Add(9, "again") + On({5}, 272) +
                       On({9}, 272) + On({2}, 272) + On({0}, 272) + On({1}, 272) + On({9, 444}, 963)),
              (std::vector<int32_t>{1, 1, 1, 0, 1, 1, 1, 0, 0}));
    // The second add of id 9 answered 0 and left the list alone, so four adds give three entries.
    ASSERT_EQ(drop.entries.size(), 3u);
    // The sprite records are a list of their own and need not be as long as the entries, so the
    // length is checked before slot 1 is read.
    ASSERT_GE(drop.spriteRecords.size(), 2u);
    EXPECT_EQ(drop.spriteRecords[1].spriteId, 444) << "id 9 sits at slot 1";

    // Ids equal to their slots, then id 1000 at slot 3.
    EXPECT_EQ(run.Ints(On({}, 244) + Add(0, "a") + Add(1, "b") + Add(2, "c") + On({2}, 272) + On({3}, 272) +
                       Add(1000, "d") + On({1000}, 272) + On({3}, 272) + On({-1}, 272)),
              (std::vector<int32_t>{1, 1, 1, 1, 0, 1, 1, 0, 0}));

    // Enabled: only 1 enables. Hidden: hiding twice counts once.
    EXPECT_EQ(run.Ints(On({1, 2}, 650) + On({1}, 257) + On({1, 1}, 650) + On({1}, 257) + On({2, 0}, 159) +
                       On({2, 0}, 159) + On({2}, 32) + On({0}, 32) + On({77}, 257)),
              (std::vector<int32_t>{0, 1, 0, 1, 0}));
    // Id 2 was hidden by two calls in a row, each with operand 0. The count has to follow real
    // changes of the flag; counting calls would give 2. The unknown id 77 reads as not enabled,
    // the last 0 above.
    EXPECT_EQ(drop.hiddenCount, 1);

    // The active form adds with a sprite; an existing id answers 0 and keeps its sprite.
    InstructionResult r = run.Run(Select(kDrop) + S("e") + P(8) + P(555) + Op(95) + S("again") + P(8) + P(666) +
                                  Op(95) + S("f") + P(12) + P(-1) + Op(95) + "return\n");
    ExpectEnded(r, "with sprites");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 0, 1}));
    // Four entries were there (ids 0, 1, 2 and 1000). Id 8 takes slot 4, its repeat is refused,
    // and id 12 takes slot 5, which makes six.
    ASSERT_EQ(drop.entries.size(), 6u);
    EXPECT_EQ(drop.spriteRecords[4].spriteId, 555);
    // The list may end before slot 5 when no sprite was given, so a short list and a stored -1
    // both count as no sprite.
    EXPECT_EQ(drop.spriteRecords.size() > 5 ? drop.spriteRecords[5].spriteId : -1, -1) << "sprite -1 sets none";
}

TEST(ComponentDropDowns, SelectionLimitsClearsAndEvents)
{
    DropRun run;
    ASSERT_TRUE(run.looks);
    auto& drop = run.Drop();
    // Packed: limit 2, slot 2 (id 7) selected.
    EXPECT_EQ(run.Ints(On({256}, 380) + On({}, 889) + On({}, 1147) + On({0}, 788)), (std::vector<int32_t>{2, 1, 7}))
        << "256 acts as 0";
    // A fresh list at limit 2, then limit 1 selects the first entry.
    EXPECT_EQ(run.Ints(On({}, 244) + Add(4, "a") + Add(8, "b") + Add(6, "c") + On({}, 1147) + On({1}, 380) +
                       On({}, 1147) + On({0}, 788)),
              (std::vector<int32_t>{1, 1, 1, 0, 1, 4}));
    // At limit 1 one entry stays selected: the clear is accepted without a failure, yet the count
    // read after it is still 1.
    EXPECT_EQ(run.Ints(On({}, 65) + On({}, 1147)), std::vector<int32_t>{1}) << "no clearing at limit 1";
    // Raising the limit to 3 keeps id 4 selected, so picking id 8 without notice makes the count
    // 2. Above limit 1 the clear works, and the count and both ids then read 0.
    EXPECT_EQ(run.Ints(On({3}, 380) + On({8, 1, 0}, 615) + On({}, 1147) + On({}, 65) + On({}, 1147) + On({4}, 56) +
                       On({8}, 56)),
              (std::vector<int32_t>{2, 0, 0, 0}));
    // The flags on the entries must agree with the selection count, as both record the same state.
    for (const DropDownEntry& entry : drop.entries) EXPECT_EQ(entry.flags & DropDownEntry::kSelected, 0) << entry.id;

    // A notified pick of a disabled entry only queues (id, 3); without notify it selects.
    drop.events.Clear();
    // The operands of 615 are the id, the wanted state and the notify flag. Id 6 is disabled
    // first, so the notified pick is refused and the entry still reads as not selected.
    EXPECT_EQ(run.Ints(On({6, 0}, 650) + On({6, 1, 1}, 615) + On({6}, 56)), std::vector<int32_t>{0});
    ASSERT_EQ(drop.events.Size(), 1u);
    EXPECT_EQ(drop.events[0], DropDownData::MakeEvent(6, DropDownData::kRefusedDisabled));
    EXPECT_EQ(run.Ints(On({6, 1, 0}, 615) + On({6}, 56)), std::vector<int32_t>{1});
    // Still the one event from the refused pick: selecting without notice adds nothing to the
    // queue.
    EXPECT_EQ(drop.events.Size(), 1u);

    // Failures: an index outside the selection, another component type.
    ExpectFailed(run.Run(On({1}, 788) + "return\n"), "index past the selection");
    // Just id 6 is selected by now, so index 0 is the sole valid one; 1 and -1 lie directly on
    // either side of it.
    ExpectFailed(run.Run(On({-1}, 788) + "return\n"), "negative index");
    ExpectFailed(run.Run(On({}, 1147, Packed(kLooks, kLookButton)) + "return\n"), "a button");
    ExpectFailed(run.Run(P(1) + S("x") + P(Packed(kLooks, kLookButton)) + Op(1523) + "return\n"), "add to a button");
    ExpectFailed(run.Run(S("x") + P(1) + P(2) + Op(95) + "return\n"), "an empty active slot");
}

TEST(ComponentDropDowns, RowsColoursArrowAndListBoxSizes)
{
    DropRun run;
    ASSERT_TRUE(run.looks);
    // Both ends of the accepted range, 20 and 0, are set and read back. Popup mode follows from
    // the row count: 20 rows answer 1, no rows answer 0.
    EXPECT_EQ(run.Ints(On({20}, 901) + On({}, 1013) + On({}, 1645) + On({0}, 901) + On({}, 1013) + On({}, 1645)),
              (std::vector<int32_t>{20, 1, 0, 0}));
    for (int32_t rows : {-1, 21}) {
        ExpectFailed(run.Run(On({rows}, 901) + "return\n"), std::to_string(rows));
        ExpectFailed(run.Run(On({rows}, 901, Packed(kLooks, kLookButton)) + "return\n"), "range before type");
    }
    // The refused values stored nothing, so the 0 set by the first script is still there.
    EXPECT_EQ(run.Drop().visibleRows, 0);
    // The row height and the first arrow value keep their low byte: 300 - 256 = 44 and 260 - 256 =
    // 4, while 7 fits and comes back unchanged.
    EXPECT_EQ(run.Ints(On({300}, 1480) + On({}, 1021) + On({260, 7}, 560) + On({}, 300)),
              (std::vector<int32_t>{44, 4, 7}));
    const std::vector<int32_t> colours = {1, 2, 3, 4, 5, -6};
    // The getter pushes the six colours in the order in which the setter takes them, so its output
    // could be fed straight back.
    EXPECT_EQ(run.Ints(On(colours, 94) + On({}, 1417)), colours);
    EXPECT_EQ(run.Drop().disabledTextColour, 1u) << "the first pushed is the disabled text";
    // Colours are stored unsigned, so -6 becomes 0xFFFFFFFA in the field and reads back as -6 on
    // the int stack.
    EXPECT_EQ(run.Drop().selectedBackColour, 0xFFFFFFFAu);
    ExpectFailed(run.Run(On({}, 1417, Packed(kLooks, kLookText)) + "return\n"), "a text");

    // (100, 3, 20, 4, 5, -6, 7): 100 + 4 + 0, then 3 x 20 + 5 + 7.
    std::string sizes;
    for (int32_t v : {100, 3, 20, 4, 5, -6, 7}) sizes += P(v);
    EXPECT_EQ(run.Ints(sizes + Op(1340)), (std::vector<int32_t>{104, 72}));
    ExpectFailed(run.Run(P(1) + P(2) + Op(1340) + "return\n"), "seven operands");
}

}  // namespace
}  // namespace mrv
