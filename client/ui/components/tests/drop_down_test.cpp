// Drop-down entries: id lookup and the id table, selection with its events, the selection limit,
// disabled and hidden entries.
#include <gtest/gtest.h>

#include <vector>

#include "client/ui/components/DropDownData.h"
#include "client/ui/components/tests/DropDownTestSupport.h"

namespace mrv {
namespace {

class DropDown : public DropDownData {
public:
    DropDown() : DropDownData(nullptr, 0) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
};

using Event = std::pair<int32_t, uint32_t>;

using test::Events;

std::vector<uint16_t> Selection(const DropDownData& d) { return {d.selection.begin(), d.selection.end()}; }

// Entries with the given ids, in slot order.
void Fill(DropDownData& d, const std::vector<int32_t>& ids)
{
    for (int32_t id : ids) ASSERT_TRUE(d.AddEntry("entry " + std::to_string(id), id));
}

TEST(DropDownEntries, IdTable)
{
    DropDown d;
    d.maxSelections = 0;  // keep selection out of this
    Fill(d, {0, 1, 2});
    EXPECT_EQ(d.FindSlot(1), 1);
    EXPECT_EQ(d.FindSlot(3), DropDownData::kNoSlot);
    EXPECT_EQ(d.FindSlot(-1), DropDownData::kNoSlot);
    EXPECT_TRUE(d.AddEntry("three", 3));
    EXPECT_TRUE(d.idTable.empty());
    EXPECT_TRUE(d.AddEntry("ten", 10));
    const std::vector<std::pair<int32_t, uint16_t>> table = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 4}};
    EXPECT_EQ(d.idTable, table);
    EXPECT_EQ(d.FindSlot(10), 4);
    EXPECT_EQ(d.FindSlot(4), DropDownData::kNoSlot);

    // A repeated id is refused, with or without a table.
    EXPECT_FALSE(d.AddEntry("again", 10));
    EXPECT_FALSE(d.AddEntry("again", 2));
    EXPECT_EQ(d.entries.size(), 5u);
    DropDown plain;
    Fill(plain, {0, 1});
    EXPECT_FALSE(plain.AddEntry("again", 1));
    EXPECT_EQ(plain.entries.size(), 2u);

    // Ids out of order are kept sorted.
    DropDown mixed;
    Fill(mixed, {9, 4, 6});
    const std::vector<std::pair<int32_t, uint16_t>> sorted = {{4, 1}, {6, 2}, {9, 0}};
    EXPECT_EQ(mixed.idTable, sorted);
}

TEST(DropDownEntries, SingleSelection)
{
    DropDown d;
    Fill(d, {100, 101, 102});
    EXPECT_EQ(Selection(d), std::vector<uint16_t>{0});  // the first entry is selected on adding
    EXPECT_TRUE(d.SelectEntry(2, true, true));
    EXPECT_EQ(Events(d), (std::vector<Event>{{100, 0}, {102, 1}}));
    EXPECT_EQ(Selection(d), std::vector<uint16_t>{2});
    EXPECT_EQ(d.entries[0].flags & DropDownEntry::kSelected, 0);
    EXPECT_TRUE(d.SelectEntry(2, true, true));
    EXPECT_EQ(d.events.Size(), 2u);  // nothing the second time
    EXPECT_TRUE(d.SelectEntry(2, false, true));  // deselecting does nothing here
    EXPECT_EQ(Selection(d), std::vector<uint16_t>{2});
    EXPECT_FALSE(d.SelectEntry(3, true, true));

    // Nothing selected (a block that ended at the id check): only (id, 1).
    DropDown empty;
    empty.entries.resize(2);
    empty.entries[1].id = 1;
    EXPECT_TRUE(empty.SelectEntry(1, true, true));
    EXPECT_EQ(Events(empty), (std::vector<Event>{{1, 1}}));
    EXPECT_EQ(Selection(empty), std::vector<uint16_t>{1});
}

TEST(DropDownEntries, SeveralSelections)
{
    DropDown d;
    d.maxSelections = 2;
    Fill(d, {10, 11, 12, 13, 14});
    EXPECT_TRUE(d.selection.Empty());
    d.SelectEntry(1, true, true);
    d.SelectEntry(3, true, true);
    d.events.Clear();
    EXPECT_TRUE(d.SelectEntry(4, true, true));
    EXPECT_EQ(Events(d), (std::vector<Event>{{14, 2}}));
    EXPECT_EQ(Selection(d), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(d.entries[4].flags & DropDownEntry::kSelected, 0);

    // Selecting a selected slot again changes nothing: a deselect then leaves no copy behind.
    d.events.Clear();
    EXPECT_TRUE(d.SelectEntry(3, true, true));
    EXPECT_TRUE(d.events.Empty());
    EXPECT_EQ(Selection(d), (std::vector<uint16_t>{1, 3}));
    d.SelectEntry(1, false, true);
    EXPECT_EQ(Selection(d), std::vector<uint16_t>{3});
    EXPECT_EQ(Events(d), (std::vector<Event>{{11, 0}}));
    d.SelectEntry(3, false, false);
    EXPECT_FALSE(d.IsEntrySelected(13));
    EXPECT_TRUE(d.selection.Empty());
}

TEST(DropDownEntries, LoweringTheLimitKeepsTheLastSelected)
{
    DropDown d;
    d.maxSelections = 3;
    Fill(d, {0, 1, 2, 3, 4, 5, 6, 7});
    d.SelectEntry(4, true, false);
    d.SelectEntry(0, true, false);
    d.SelectEntry(7, true, false);
    d.SetMaxSelections(1);
    EXPECT_EQ(Selection(d), std::vector<uint16_t>{7});
    EXPECT_EQ(d.maxSelections, 1);
    EXPECT_EQ(d.entries[4].flags & DropDownEntry::kSelected, 0);
    EXPECT_TRUE(d.events.Empty());

    // A list showing rows keeps its limit; 0 is ignored; 1 with nothing selected selects slot 0.
    DropDown shown;
    shown.visibleRows = 4;
    shown.SetMaxSelections(5);
    EXPECT_EQ(shown.maxSelections, 1);
    DropDown none;
    none.maxSelections = 3;
    Fill(none, {0, 1});
    none.SetMaxSelections(0);
    EXPECT_EQ(none.maxSelections, 3);
    none.SetMaxSelections(1);
    EXPECT_EQ(Selection(none), std::vector<uint16_t>{0});
}

TEST(DropDownEntries, DisabledAndHiddenEntries)
{
    DropDown d;
    d.maxSelections = 4;
    Fill(d, {0, 1, 2, 3});
    EXPECT_TRUE(d.SetEntryEnabled(2, false));
    EXPECT_FALSE(d.IsEntryEnabled(2));
    EXPECT_FALSE(d.SelectEntry(2, true, true));
    EXPECT_EQ(Events(d), (std::vector<Event>{{2, 3}}));
    EXPECT_FALSE(d.IsEntrySelected(2));
    EXPECT_TRUE(d.SelectEntry(2, true, false));  // a script may
    EXPECT_TRUE(d.IsEntrySelected(2));
    EXPECT_FALSE(d.SetEntryEnabled(9, true));
    EXPECT_FALSE(d.IsEntryEnabled(9));

    // Hidden, visible, hidden, visible: the second visible entry is slot 3.
    int32_t index = 1;
    EXPECT_TRUE(d.VisibleIndexToSlot(index));
    EXPECT_EQ(index, 1);  // nothing hidden: unchanged
    d.SetEntryVisible(0, false);
    d.SetEntryVisible(2, false);
    d.SetEntryVisible(2, false);  // no change, counted once
    EXPECT_EQ(d.hiddenCount, 2);
    EXPECT_TRUE(d.VisibleIndexToSlot(index));
    EXPECT_EQ(index, 3);
    index = 2;
    EXPECT_FALSE(d.VisibleIndexToSlot(index));
    d.SetEntryVisible(1, false);
    d.SetEntryVisible(3, false);
    index = 0;
    EXPECT_FALSE(d.VisibleIndexToSlot(index));
    d.SetEntryVisible(3, true);
    EXPECT_EQ(d.hiddenCount, 3);
    EXPECT_TRUE(d.IsEntryVisible(3));
    EXPECT_FALSE(d.IsEntryVisible(7));

    // Sprites: records follow the entries; clearing empties everything.
    EXPECT_TRUE(d.SetEntrySprite(1, 55));
    EXPECT_EQ(d.spriteRecords.size(), 4u);
    EXPECT_TRUE(d.AddEntry("four", 4));
    EXPECT_EQ(d.spriteRecords.size(), 5u);
    d.ClearEntries();
    EXPECT_TRUE(d.entries.empty() && d.spriteRecords.empty() && d.selection.Empty() && d.events.Empty());
    EXPECT_EQ(d.hiddenCount, 0);
}

}  // namespace
}  // namespace mrv
