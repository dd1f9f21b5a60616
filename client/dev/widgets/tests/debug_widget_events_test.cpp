// Events of the debug widgets through a graphics application's frame-task queue: a button's
// Activated reaches its owner at the next frame and not before, a release away from it still
// activates, a group passes a child's click on, a bound check box follows its bool a frame
// late both ways, a panel refreshes its owners when shown again, saved state comes back with
// RevertState, and state texts read and write the tree.
#include <gtest/gtest.h>

#include "client/dev/widgets/tests/WidgetTestSupport.h"

namespace mrv {
namespace {

using test::SeenEvent;

constexpr int32_t kRefresh = DebugWidgetEvent::Refresh;
constexpr int32_t kActivated = DebugWidgetEvent::Activated;
constexpr int32_t kValueChanged = DebugWidgetEvent::ValueChanged;

class DebugWidgetEventsTest : public test::WidgetFixture {
protected:
    // The menu at (100, 100): the "Options" group's children from (108, 119); the button
    // (108, 119) 42 x 19, the check box (108, 140) 15 high, the slider (108, 157).
    void Build()
    {
        m_options = m_menu->AddGroup("Options");
        m_options->SetCallback(Recorder());
        m_button = AddDebugButton(*m_options, "Apply", Recorder());
        m_check = AddDebugCheckBox(*m_options, "Enabled", Recorder(), true);
        m_slider = AddDebugFloatSlider(*m_options, "Scale", Recorder(), 0.0f, 1.0f, 0.01f);
    }
    // Draws twice (the first draw's refresh delivered) and forgets what was seen.
    void Settle()
    {
        Frame();
        Frame();
        seen.clear();
    }

    std::shared_ptr<DebugGroup> m_options;
    std::shared_ptr<DebugButton> m_button;
    std::shared_ptr<DebugCheckBox> m_check;
    std::shared_ptr<DebugFloatSlider> m_slider;
};

TEST_F(DebugWidgetEventsTest, ButtonReleaseActivatesAtTheNextFrameEvenAwayFromTheButton)
{
    Build();
    Settle();
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "released away" : "released on the button");
        seen.clear();
        ASSERT_TRUE(m_menu->OnMouseDown(120, 125));
        EXPECT_TRUE(m_button->IsPressed());
        EXPECT_EQ(m_menu->Focused(), m_button);
        const float x = away ? 400.0f : 121.0f, y = away ? 450.0f : 126.0f;
        EXPECT_TRUE(m_menu->OnMouseMove(x, y));
        EXPECT_EQ(m_button->IsPressed(), !away);
        EXPECT_TRUE(m_menu->OnMouseUp(x, y));
        EXPECT_EQ(m_menu->Focused(), nullptr);
        EXPECT_TRUE(seen.empty());  // not inside the input call
        Frame(false);
        EXPECT_EQ(seen, (std::vector<SeenEvent>{{m_button.get(), kActivated}}));
    }
}

TEST_F(DebugWidgetEventsTest, ClickOnAGroupChildReachesTheChildTwiceThenTheGroup)
{
    Build();
    Settle();
    // A click on the check box delivered to the group.
    EXPECT_TRUE(m_options->OnMouseButton(112, 146, true));
    EXPECT_TRUE(m_options->OnMouseButton(112, 146, false));
    EXPECT_FALSE(m_check->IsChecked());
    Frame(false);
    const std::vector<SeenEvent> expected = {{m_check.get(), kActivated},
                                             {m_check.get(), kValueChanged},
                                             {m_options.get(), kActivated},
                                             {m_options.get(), kActivated}};
    EXPECT_EQ(seen, expected);

    // A press on the group's empty part: Activated for the group and a background drag.
    seen.clear();
    EXPECT_TRUE(m_menu->OnMouseDown(300, 125));
    EXPECT_TRUE(m_menu->IsDragging());
    Frame(false);
    EXPECT_EQ(seen, (std::vector<SeenEvent>{{m_options.get(), kActivated}}));
}

TEST_F(DebugWidgetEventsTest, BoundCheckBoxShowsItsBoolAFrameAfterTheFirstDrawAndWritesBackAFrameLater)
{
    bool flag = true;
    auto group = m_menu->AddGroup("Options");
    auto box = AddDebugCheckBox(*group, "Enabled", &flag);
    EXPECT_TRUE(box->IsChecked());
    flag = false;  // the owner's value changes before the panel is shown
    Frame();
    EXPECT_TRUE(box->IsChecked());
    // The mark at (108 + 15/4 - 1, 119 + 15/4) = (110, 122), 7 x 7.
    EXPECT_TRUE(Near(113, 125, 0xFFFFFF));
    Frame();
    EXPECT_FALSE(box->IsChecked());
    EXPECT_TRUE(Near(113, 125, 0x707070));

    for (const bool expected : {true, false}) {
        ASSERT_TRUE(m_menu->OnMouseDown(112, 125));
        ASSERT_TRUE(m_menu->OnMouseUp(112, 125));
        EXPECT_EQ(box->IsChecked(), expected);
        EXPECT_NE(flag, expected);
        Frame();
        EXPECT_EQ(flag, expected);
    }
}

TEST_F(DebugWidgetEventsTest, PanelShownAgainRefreshesEveryOwnerOnce)
{
    Build();
    const std::vector<const DebugWidget*> widgets = {m_options.get(), m_button.get(), m_check.get(), m_slider.get()};
    auto refreshes = [&] {
        std::vector<int32_t> n;
        for (const DebugWidget* w : widgets) n.push_back(Count(w, kRefresh));
        return n;
    };
    Frame();
    EXPECT_TRUE(seen.empty());
    Frame();  // delivers the first draw's refreshes
    EXPECT_EQ(refreshes(), std::vector<int32_t>(4, 1));
    seen.clear();
    Frame();
    Frame(false);
    EXPECT_EQ(refreshes(), std::vector<int32_t>(4, 0));
    Frame();  // shown again after a frame without a draw
    Frame(false);
    EXPECT_EQ(refreshes(), std::vector<int32_t>(4, 1));
}

TEST_F(DebugWidgetEventsTest, RevertStatePostsValueChangedAndBringsBackTheFirstShownValues)
{
    Build();
    Frame();  // saves: checked, slider 1.5 clamped on display but stored as 1.5
    EXPECT_FLOAT_EQ(m_slider->SavedValue(), 1.5f);
    m_slider->SetValue(0.25f);
    m_check->SetChecked(false);
    Frame(false);
    seen.clear();
    m_options->RevertState();
    EXPECT_TRUE(m_check->IsChecked());
    EXPECT_FLOAT_EQ(m_slider->Value(), 1.0f);  // the saved 1.5, clamped to the range
    Frame(false);
    EXPECT_EQ(Count(m_check.get(), kActivated), 1);
    EXPECT_EQ(Count(m_check.get(), kValueChanged), 1);
    EXPECT_EQ(Count(m_slider.get(), kValueChanged), 2);
    // Nothing to revert: nothing posted.
    seen.clear();
    m_check->RevertState();
    Frame(false);
    EXPECT_TRUE(seen.empty());
}

TEST_F(DebugWidgetEventsTest, StateTextsOfTheKindsAndTheGroup)
{
    Build();
    Settle();
    struct Case {
        const char* text;
        bool checked;
    };
    for (const Case& c : {Case{"1", true}, Case{"10", false}, Case{"1", true}, Case{"", false}, Case{"0", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(m_check->SetStateText(DebugValueTree{c.text, {}}));
        EXPECT_EQ(m_check->IsChecked(), c.checked);
    }
    Frame(false);
    EXPECT_EQ(Count(m_check.get(), kValueChanged), 3);  // every change, not the repeats

    m_check->SetChecked(true);
    m_slider->SetValue(0.25f);
    DebugValueTree tree;
    m_options->GetStateText(tree);
    ASSERT_EQ(tree.children.size(), 3u);
    EXPECT_EQ(tree.children["Enabled"].text, "1");
    EXPECT_EQ(tree.children["Scale"].text, "0.25");
    EXPECT_EQ(tree.children["Apply"].text, "");

    DebugValueTree change;
    change.children["Enabled"].text = "0";
    change.children["Scale"].text = "0.5";
    EXPECT_TRUE(m_options->SetStateText(change));
    EXPECT_FALSE(m_check->IsChecked());
    EXPECT_FLOAT_EQ(m_slider->Value(), 0.5f);
    EXPECT_FALSE(m_options->SetStateText(DebugValueTree{}));
    DebugValueTree unknown;
    unknown.children["Nothing"].text = "1";
    EXPECT_FALSE(m_options->SetStateText(unknown));
}

TEST_F(DebugWidgetEventsTest, ButtonWidthsAndLabelOffsets)
{
    auto group = m_menu->AddGroup("Options");
    struct Case {
        const char* label;
        int32_t fixedWidth, width, labelOffset;
    };
    // "Apply" is 34 wide, "Long button label" 104.
    const Case cases[] = {
        {"Apply", -1, 42, 2},
        {"Apply", 60, 60, 13},
        {"Long button label", 60, 60, -22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto button = c.fixedWidth == -1 ? AddDebugButton(*group, c.label, nullptr)
                                         : AddDebugButton(*group, c.label, c.fixedWidth, nullptr);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(button->Measure(w, h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 19);
        EXPECT_EQ(button->LabelOffset(), c.labelOffset);
    }
}

TEST_F(DebugWidgetEventsTest, TextAndGroupSizes)
{
    auto group = m_menu->AddGroup("Options");
    auto text = std::make_shared<DebugText>("Options");
    group->AddChild(text);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(text->Measure(w, h));
    EXPECT_EQ(w, 47);
    EXPECT_EQ(h, 15);
    text->maxWidth = 30;
    ASSERT_TRUE(text->Measure(w, h));
    EXPECT_EQ(w, 30);
    text->maxWidth = 0;
    text->growOnly = true;
    ASSERT_TRUE(text->Measure(w, h));
    text->SetLabel("Items");  // 33: never shrinks below the 47 measured before
    ASSERT_TRUE(text->Measure(w, h));
    EXPECT_EQ(w, 47);

    // A labelled group without a frame keeps room for its title: 47 + 2 wide (the title's
    // 47 + 24 is more), 15 + 2 + 15 / 2 + 4 high.
    auto plain = AddDebugGroup(*group, "Options", false);
    plain->AddChild(std::make_shared<DebugText>("Options"));
    ASSERT_TRUE(plain->Measure(w, h));
    EXPECT_EQ(w, 71);
    EXPECT_EQ(h, 28);
    plain->SetLayout(1);
    plain->AddChild(std::make_shared<DebugText>("Items"));
    ASSERT_TRUE(plain->Measure(w, h));
    EXPECT_EQ(w, 47 + 2 + 33 + 2);
    EXPECT_EQ(h, 15 + 11);
}

TEST_F(DebugWidgetEventsTest, FirstDrawInTheApplicationsFirstFrameRefreshesToo)
{
    // A fresh application whose very first frame draws the panel (frame counter 1).
    m_menu.reset();
    m_app = std::make_unique<test::WidgetTestApp>();
    m_menu = std::make_shared<DebugMenu>(*m_batch, m_text, *m_app);
    m_menu->SetFont(m_font);
    bool flag = false;
    auto box = AddDebugCheckBox(*m_menu->AddGroup("Options"), "Enabled", &flag);
    flag = true;
    Frame();
    EXPECT_EQ(m_app->m_frameCount, 1u);
    Frame();
    EXPECT_TRUE(box->IsChecked());
}

TEST_F(DebugWidgetEventsTest, DestroyedMenuReleasesTheCallbacksAndItsWidgetsGoQuiet)
{
    Build();
    Settle();
    auto token = std::make_shared<int>(0);
    m_button->SetCallback([token](const DebugWidgetEvent&) { ++*token; });
    const DebugRect before = m_button->Rect();
    m_menu.reset();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(m_button->HasCallback());
    EXPECT_TRUE(m_options->Children().empty());
    // Without its menu a widget neither draws nor takes focus nor posts.
    m_button->SetCallback(Recorder());
    m_button->Draw(0, 0);
    EXPECT_EQ(m_button->Rect().x0, before.x0);
    m_button->RequestFocus();
    EXPECT_TRUE(m_button->OnMouseButton(0, 0, false));
    Frame(false);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace mrv
