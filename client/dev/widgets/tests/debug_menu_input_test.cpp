// The debug panel's input: a background drag scrolls the content within the clamp and leaves
// its release to others, a panel without a maximum size never scrolls, Tab and Shift+Tab move
// the focus among a group's lists, Tab and Escape are used even with nothing focused, hover
// tracking pauses while the left button is held, focusing scrolls the widget into view, and a
// maximum size above the content's does not widen the panel's hit area.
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

class DebugMenuInputTest : public test::WidgetFixture {
protected:
    // As the drawing test: at (100, 100), the Options group's button (108, 119) 42 x 19,
    // check box (108, 140), slider (108, 157), list (108, 206); content 280 x 327, or
    // 280 x 291 with a maximum height of 200 (the list keeps to 8 rows).
    void Build(int32_t maxHeight)
    {
        m_menu->SetMaxSize(-1, maxHeight);
        m_options = m_menu->AddGroup("Options");
        m_button = AddDebugButton(*m_options, "Apply", nullptr);
        AddDebugCheckBox(*m_options, "Enabled", nullptr, true);
        m_slider = AddDebugFloatSlider(*m_options, "Scale", nullptr, 0.0f, 1.0f, 0.01f);
        m_list = std::make_shared<DebugList>("Items", Items(25), 10);
        m_options->AddChild(m_list);
        Frame();
    }

    std::shared_ptr<DebugGroup> m_options;
    std::shared_ptr<DebugButton> m_button;
    std::shared_ptr<DebugFloatSlider> m_slider;
    std::shared_ptr<DebugList> m_list;
};

TEST_F(DebugMenuInputTest, BackgroundDragScrollsWithinTheClampAndLeavesTheRelease)
{
    Build(200);
    ASSERT_EQ(m_menu->VisibleHeight(), 200);
    // Empty space of the group, right of the button.
    EXPECT_TRUE(m_menu->OnMouseDown(300, 125));
    EXPECT_TRUE(m_menu->IsDragging());
    struct Move {
        float y;
        int32_t scrollY;
    };
    // 30 up scrolls 30; far up stops at 291 - 200 = 91; far down at 0.
    for (const Move& m : {Move{95, 30}, Move{-100, 91}, Move{-90, 81}, Move{300, 0}}) {
        EXPECT_TRUE(m_menu->OnMouseMove(300, m.y));
        EXPECT_EQ(m_menu->ScrollY(), m.scrollY) << m.y;
        EXPECT_EQ(m_menu->ScrollX(), 0);
    }
    EXPECT_FALSE(m_menu->OnMouseUp(300, 300));
    EXPECT_FALSE(m_menu->IsDragging());

    // A press outside the panel is not the menu's and ends the focus.
    m_menu->SetFocus(m_list);
    EXPECT_FALSE(m_menu->OnMouseDown(450, 450));
    EXPECT_EQ(m_menu->Focused(), nullptr);
}

TEST_F(DebugMenuInputTest, WithoutAMaximumSizeNothingScrolls)
{
    Build(-1);
    EXPECT_EQ(m_menu->VisibleHeight(), 327);
    EXPECT_TRUE(m_menu->OnMouseDown(300, 125));
    EXPECT_TRUE(m_menu->OnMouseMove(300, 95));
    EXPECT_FALSE(m_menu->OnMouseUp(300, 95));
    for (const float delta : {-1.0f, -3.0f, 2.0f, 0.5f}) {
        EXPECT_TRUE(m_menu->OnWheel(300, 125, delta));
        EXPECT_EQ(m_menu->ScrollY(), 0);
        EXPECT_EQ(m_menu->ScrollX(), 0);
    }
    EXPECT_FALSE(m_menu->OnWheel(50, 50, -1.0f));
}

TEST_F(DebugMenuInputTest, AMaximumAboveTheContentsSizeHitsOnlyTheDrawnPanel)
{
    Build(600);
    m_menu->SetMaxSize(1000, 600);
    Frame();
    // Drawn 280 x 327 at (100, 100), edges included.
    ASSERT_EQ(m_menu->ScreenRect().x1, 380);
    ASSERT_EQ(m_menu->ScreenRect().y1, 427);
    const struct {
        float x, y;
        bool hit;
    } cases[] = {{300, 125, true},  {380, 427, true},  {381, 125, false},
                 {300, 428, false}, {300, 690, false}, {900, 125, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.x)) + "," + std::to_string(int(c.y)));
        EXPECT_EQ(m_menu->OnMouseDown(c.x, c.y), c.hit);
        EXPECT_EQ(m_menu->IsDragging(), c.hit);
        m_menu->OnMouseUp(c.x, c.y);
        EXPECT_EQ(m_menu->OnWheel(c.x, c.y, -1.0f), c.hit);
    }
}

TEST_F(DebugMenuInputTest, TabMovesAmongTheListsOfAGroupAndEscapeEndsTheFocus)
{
    auto group = m_menu->AddGroup("Lists");
    auto a = std::make_shared<DebugList>("A", Items(3), 10);
    group->AddChild(a);
    AddDebugButton(*group, "Apply", nullptr);
    auto b = std::make_shared<DebugList>("B", Items(3), 10);
    auto c = std::make_shared<DebugList>("C", Items(3), 10);
    group->AddChild(b);
    group->AddChild(c);
    Frame();

    // Nothing focused: Tab and Escape are used anyway, other keys are not.
    EXPECT_TRUE(m_menu->OnKeyDown(DebugMenu::kKeyTab));
    EXPECT_EQ(m_menu->Focused(), nullptr);
    EXPECT_TRUE(m_menu->OnKeyDown(DebugMenu::kKeyEscape));
    EXPECT_FALSE(m_menu->OnKeyDown(DebugList::kKeyDown));
    EXPECT_FALSE(m_menu->HasKeyboardFocus());

    m_menu->SetFocus(a);
    const std::shared_ptr<DebugList> forward[] = {b, c, a, b};
    for (const auto& next : forward) {
        EXPECT_TRUE(m_menu->OnKeyDown(DebugMenu::kKeyTab));
        EXPECT_EQ(m_menu->Focused(), next);  // the button is skipped
    }
    m_input.OnKeyDown(DebugMenu::kKeyShift);
    const std::shared_ptr<DebugList> backward[] = {a, c, b};
    for (const auto& next : backward) {
        EXPECT_TRUE(m_menu->OnKeyDown(DebugMenu::kKeyTab));
        EXPECT_EQ(m_menu->Focused(), next);
    }
    m_input.OnKeyUp(DebugMenu::kKeyShift);

    // Keys reach the focused list.
    EXPECT_TRUE(m_menu->HasKeyboardFocus());
    EXPECT_TRUE(m_menu->OnKeyDown(DebugList::kKeyDown));
    EXPECT_EQ(b->GetSelectedIndex(), 1);
    EXPECT_FALSE(m_menu->OnKeyDown('q'));

    EXPECT_TRUE(m_menu->OnKeyDown(DebugMenu::kKeyEscape));
    EXPECT_EQ(m_menu->Focused(), nullptr);
}

TEST_F(DebugMenuInputTest, HoverPausesWhileTheLeftButtonIsHeld)
{
    Build(-1);
    m_input.OnMouseDown(130, 125);
    EXPECT_FALSE(m_menu->OnHover(130, 122));
    EXPECT_FALSE(m_button->IsHovered());
    m_input.OnMouseUp(130, 125);
    EXPECT_TRUE(m_menu->OnHover(130, 122));
    EXPECT_TRUE(m_button->IsHovered());
    // Moving to the slider: the button is no longer hovered.
    EXPECT_TRUE(m_menu->OnHover(200, 180));
    EXPECT_FALSE(m_button->IsHovered());
    EXPECT_TRUE(m_slider->IsHovered());
    // Leaving the panel clears every hover.
    EXPECT_FALSE(m_menu->OnHover(450, 450));
    EXPECT_FALSE(m_slider->IsHovered());
}

TEST_F(DebugMenuInputTest, FocusScrollsTheWidgetIntoView)
{
    Build(200);
    // Shown already: no scrolling.
    m_menu->SetFocus(m_slider);
    EXPECT_EQ(m_menu->ScrollY(), 0);
    // The list (content y 206..379) ends below the visible 300 - 4: scrolled to show it
    // 14 pixels above the bottom, within the clamp of 91.
    m_menu->SetFocus(m_list);
    EXPECT_EQ(m_menu->ScrollY(), 91);
    // The button (content y 119) above the visible top 100 + 91: shown 14 below the top.
    m_menu->SetFocus(m_button);
    EXPECT_EQ(m_menu->ScrollY(), 119 - 14 - 100);
}

}  // namespace
}  // namespace mrv
