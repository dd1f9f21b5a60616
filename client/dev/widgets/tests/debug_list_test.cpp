// The scrolled list: keys move the selection and keep it in view, a drag that scrolls does not
// activate while a plain click does, the wheel steps a quarter of the rows, the selection is
// reported only when it changes, an empty list measures its frame and title, and the items
// sort in the completion order.
#include <gtest/gtest.h>

#include "client/dev/widgets/tests/WidgetTestSupport.h"

namespace mrv {
namespace {

std::vector<std::string> Items(int32_t n)
{
    std::vector<std::string> items;
    for (int32_t i = 0; i < n; ++i) items.push_back("Item " + std::to_string(i));
    return items;
}

class DebugListTest : public test::WidgetFixture {
protected:
    // The list at (108, 119) in the "Options" group: rows 19 high from y 134 (under the
    // 15-pixel title), x 112..160.
    void Build(int32_t items, int32_t maxHeight = -1)
    {
        m_menu->SetMaxSize(-1, maxHeight);
        auto group = m_menu->AddGroup("Options");
        m_list = std::make_shared<DebugList>("Items", Items(items), 10);
        m_list->SetCallback(Recorder());
        group->AddChild(m_list);
        Frame();
        Frame(false);
        seen.clear();
    }
    int32_t Count(int32_t kind) const { return test::WidgetFixture::Count(m_list.get(), kind); }

    std::shared_ptr<DebugList> m_list;
};

TEST_F(DebugListTest, KeysMoveTheSelectionAndKeepItShown)
{
    Build(25);
    ASSERT_EQ(m_list->VisibleRows(), 10);
    struct Step {
        int32_t key;
        int32_t selected, firstRow;
    };
    // End shows the last row: first row 24 - 10 + 1 = 15. Down from row 9 with rows 0..9
    // shown scrolls by one.
    const Step steps[] = {
        {DebugList::kKeyPageDown, 10, 10}, {DebugList::kKeyEnd, 24, 15},   {DebugList::kKeyHome, 0, 0},
        {DebugList::kKeyPageUp, 0, 0},     {DebugList::kKeyUp, 0, 0},      {DebugList::kKeyPageDown, 10, 10},
        {DebugList::kKeyPageDown, 20, 15}, {DebugList::kKeyPageDown, 24, 15}, {DebugList::kKeyHome, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.key);
        EXPECT_TRUE(m_list->OnKeyDown(s.key));
        EXPECT_EQ(m_list->GetSelectedIndex(), s.selected);
        EXPECT_EQ(m_list->FirstRow(), s.firstRow);
    }
    for (int i = 0; i < 9; ++i) m_list->OnKeyDown(DebugList::kKeyDown);
    EXPECT_EQ(m_list->GetSelectedIndex(), 9);
    EXPECT_EQ(m_list->FirstRow(), 0);
    m_list->OnKeyDown(DebugList::kKeyDown);
    EXPECT_EQ(m_list->GetSelectedIndex(), 10);
    EXPECT_EQ(m_list->FirstRow(), 1);
    EXPECT_EQ(m_list->GetSelectedItem(), "Item 10");
    EXPECT_FALSE(m_list->OnKeyDown('a'));

    // Reported once per real change: Page Up at the top and Up at row 0 changed nothing.
    Frame(false);
    EXPECT_EQ(Count(DebugWidgetEvent::ValueChanged), 7 + 10);
}

TEST_F(DebugListTest, DragThatScrollsDoesNotActivateAndAClickDoes)
{
    Build(25);
    m_list->OnKeyDown(DebugList::kKeyPageDown);  // rows 10..19 shown
    ASSERT_EQ(m_list->Area().y0, 134);
    // A press on row 10 (y 134..152), then 21 pixels down: more than a row, so one row
    // earlier is shown (first row 9), and the row under the pointer, 9 + (155 - 134) / 19 =
    // 10, becomes selected.
    EXPECT_TRUE(m_list->OnMouseButton(130, 134, true));
    EXPECT_TRUE(m_list->OnMouseMove(130, 155));
    EXPECT_EQ(m_list->FirstRow(), 9);
    EXPECT_EQ(m_list->GetSelectedIndex(), 10);
    EXPECT_TRUE(m_list->OnMouseButton(130, 155, false));
    EXPECT_EQ(m_list->ActivatedRow(), -1);
    Frame(false);
    EXPECT_EQ(Count(DebugWidgetEvent::Activated), 0);

    // A click without movement on the third shown row (y 172..190).
    EXPECT_TRUE(m_list->OnMouseButton(130, 175, true));
    EXPECT_TRUE(m_list->OnMouseButton(130, 175, false));
    EXPECT_EQ(m_list->GetSelectedIndex(), 11);
    EXPECT_EQ(m_list->ActivatedRow(), 11);
    // Outside the rows: not the list's.
    EXPECT_FALSE(m_list->OnMouseButton(300, 175, true));
    Frame(false);
    EXPECT_EQ(Count(DebugWidgetEvent::Activated), 1);

    // Through the menu: hovering the rows takes the focus and selects the row under the
    // pointer; the click then activates it.
    EXPECT_TRUE(m_menu->OnHover(130, 137));
    EXPECT_EQ(m_menu->Focused(), m_list);
    EXPECT_TRUE(m_menu->HasKeyboardFocus());
    EXPECT_EQ(m_list->GetSelectedIndex(), 9);
    EXPECT_TRUE(m_menu->OnMouseDown(130, 137));
    EXPECT_TRUE(m_menu->OnMouseUp(130, 137));
    EXPECT_EQ(m_list->ActivatedRow(), 9);
}

TEST_F(DebugListTest, WheelStepsAQuarterOfTheRowsAtLeastOne)
{
    struct Case {
        int32_t maxHeight;  // -1: room for all 10 rows
        int32_t rows, step;
    };
    // (106 - 16 - 15 - 15) / 19 = 3 rows.
    for (const Case& c : {Case{-1, 10, 2}, Case{106, 3, 1}}) {
        SCOPED_TRACE(c.maxHeight);
        Build(25, c.maxHeight);
        ASSERT_EQ(m_list->VisibleRows(), c.rows);
        const float x = 130, y = float(m_list->Area().y0 + 5);
        EXPECT_TRUE(m_list->OnWheel(x, y, -1.0f));
        EXPECT_EQ(m_list->FirstRow(), c.step);
        EXPECT_EQ(m_list->GetSelectedIndex(), c.step);
        EXPECT_TRUE(m_list->OnWheel(x, y, 1.0f));
        EXPECT_EQ(m_list->FirstRow(), 0);
        EXPECT_TRUE(m_list->OnWheel(x, y, 1.0f));  // at the top: used, nothing moves
        EXPECT_EQ(m_list->FirstRow(), 0);
        EXPECT_FALSE(m_list->OnWheel(400, y, -1.0f));
        m_menu = std::make_shared<DebugMenu>(*m_batch, m_text, *m_app);
        m_menu->SetFont(m_font);
    }
}

TEST_F(DebugListTest, EmptyListMeasuresItsFrameAndTitle)
{
    auto group = m_menu->AddGroup("Options");
    auto bare = std::make_shared<DebugList>("", std::vector<std::string>{}, 10);
    auto titled = std::make_shared<DebugList>("Items", std::vector<std::string>{}, 10);
    group->AddChild(bare);
    group->AddChild(titled);
    Frame();
    int32_t w = 0, h = 0;
    ASSERT_TRUE(bare->Measure(w, h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    ASSERT_TRUE(titled->Measure(w, h));
    EXPECT_EQ(w, 33 + 24);
    EXPECT_EQ(h, 4 + 15);
    for (const int32_t key : {DebugList::kKeyDown, DebugList::kKeyEnd, DebugList::kKeyPageUp}) {
        EXPECT_TRUE(bare->OnKeyDown(key));
        EXPECT_EQ(bare->GetSelectedIndex(), 0);
        EXPECT_EQ(bare->GetSelectedItem(), "");
    }
}

TEST_F(DebugListTest, StateTextAndSorting)
{
    Build(25);
    m_list->OnKeyDown(DebugList::kKeyPageDown);
    DebugValueTree tree;
    m_list->GetStateText(tree);
    EXPECT_EQ(tree.text, "10");
    struct Case {
        const char* text;
        int32_t selected;
    };
    for (const Case& c : {Case{"3", 3}, Case{"-5", 0}, Case{"99", 24}, Case{"x", 0}, Case{"99999999999999", 24}}) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(m_list->SetStateText(DebugValueTree{c.text, {}}));
        EXPECT_EQ(m_list->GetSelectedIndex(), c.selected);
    }

    DebugList list("Matches", {"displayfpssmall", "b", "displayfps", "B", "a", "displayfpsfull", "ab"}, 10);
    list.SortItems();
    EXPECT_EQ(list.Items(),
              (std::vector<std::string>{"B", "a", "ab", "b", "displayfps", "displayfpsfull", "displayfpssmall"}));
}

}  // namespace
}  // namespace mrv
