// A debug panel drawn for real on Mesa: a framed "Options" group with a button, a checked check
// box, a slider and a 25-row list inside the root group, read back and compared with positions
// and colours worked out by hand from the drawing rules and the font's figures
// (WidgetTestSupport.h). Sample points lie at least 2 pixels inside their regions except the
// one-pixel bevel lines and the thumb's shadow, which are one pixel wide by rule.
#include <gtest/gtest.h>

#include "client/dev/widgets/tests/WidgetTestSupport.h"

namespace mrv {
namespace {

constexpr uint32_t kFill = 0x303030, kLight = 0x868686, kDark = 0x434343;
constexpr uint32_t kFace = 0x707070, kHoverFace = 0x9C9C9C;
constexpr uint32_t kThumb = 0x3030C0, kSelected = 0x8080FF;
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

std::vector<std::string> Items(int32_t n)
{
    std::vector<std::string> items;
    for (int32_t i = 0; i < n; ++i) items.push_back("Item " + std::to_string(i));
    return items;
}

class DebugMenuDrawTest : public test::WidgetFixture {
protected:
    // Layout by hand (control height 15, text offset 2):
    //   root (100, 100) 280 x 327: the Options group 272 x 317 plus the frame's 8;
    //   Options (104, 104): title 15 high, so its frame starts at y 111 (half the title),
    //     fill (104, 111) 270 x 308, children from (108, 119);
    //   button (108, 119) 42 x 19 ("Apply" 34 + 8);
    //   check box (108, 140) 15 high;
    //   slider (108, 157) 264 x 47: track top 157 + 15 + 3 = 175, track 11 high to x 358,
    //     thumb 7 x 15 at offset (int)(0.25 * 243) = 60: (168, 173)-(175, 188);
    //   list (108, 206) 58 x 209 ("Item 24" 46 + 4 + 8; title "Items" 33 + 24 = 57):
    //     rows from y 221, 19 high; area (112, 221)-(160, 411).
    void Build()
    {
        m_options = m_menu->AddGroup("Options");
        m_button = AddDebugButton(*m_options, "Apply", Recorder());
        m_check = AddDebugCheckBox(*m_options, "Enabled", Recorder(), true);
        m_slider = AddDebugFloatSlider(
            *m_options, "Scale",
            [](const DebugWidgetEvent& e) {
                if (e.kind == DebugWidgetEvent::Refresh) static_cast<DebugFloatSlider&>(*e.widget).SetValue(0.25f);
            },
            0.0f, 1.0f, 0.01f);
        m_list = std::make_shared<DebugList>("Items", Items(25), 10);
        m_options->AddChild(m_list);
    }

    std::shared_ptr<DebugGroup> m_options;
    std::shared_ptr<DebugButton> m_button;
    std::shared_ptr<DebugCheckBox> m_check;
    std::shared_ptr<DebugFloatSlider> m_slider;
    std::shared_ptr<DebugList> m_list;
};

TEST_F(DebugMenuDrawTest, PanelPaintsFramesControlsAndListWhereTheRulesPutThem)
{
    Build();
    Frame();  // posts Refresh; the slider's owner answers before the next draw
    // Page Down (row 10, first row 10), then up twice: row 8 selected and first shown.
    ASSERT_TRUE(m_list->OnKeyDown(DebugList::kKeyPageDown));
    ASSERT_TRUE(m_list->OnKeyDown(DebugList::kKeyUp));
    ASSERT_TRUE(m_list->OnKeyDown(DebugList::kKeyUp));
    ASSERT_EQ(m_list->GetSelectedIndex(), 8);
    ASSERT_EQ(m_list->FirstRow(), 8);
    Frame();
    ASSERT_FALSE(m_pixels.empty());

    // The group: fill inside, its raised bevel light on top (y 111) and dark at the bottom
    // (y 111 + 308 = 419).
    EXPECT_TRUE(Near(200, 113, kFill));
    EXPECT_TRUE(Near(300, 415, kFill));
    EXPECT_TRUE(Near(200, 111, kLight));
    EXPECT_TRUE(Near(104, 300, kLight));
    EXPECT_TRUE(Near(200, 419, kDark));
    EXPECT_TRUE(Near(374, 300, kDark));
    // The root's frame around it.
    EXPECT_TRUE(Near(300, 100, kLight));
    EXPECT_TRUE(Near(300, 425, kDark));

    // The button face above its label (the label's top is 119 + 9 + 2 - 2 = 128).
    EXPECT_TRUE(Near(112, 122, kFace));
    EXPECT_TRUE(Near(145, 123, kFace));
    EXPECT_TRUE(Near(130, 119, kLight));
    EXPECT_TRUE(Near(130, 138, kDark));

    // The check mark: (x + 15/4 - 1, y + 15/4) = (110, 143), 7 x 7.
    EXPECT_TRUE(Near(112, 145, kWhite));
    EXPECT_TRUE(Near(114, 147, kWhite));

    // The slider: track, thumb and its shadow one pixel right of the thumb's right bevel.
    EXPECT_EQ(m_slider->ThumbOffset(), 60);
    EXPECT_TRUE(Near(140, 180, kFace));
    EXPECT_TRUE(Near(300, 177, kFace));
    EXPECT_TRUE(Near(171, 177, kThumb));
    EXPECT_TRUE(Near(172, 184, kThumb));
    EXPECT_TRUE(Near(176, 180, kFill));
    EXPECT_TRUE(Near(179, 180, kFace));

    // The list: row 8 highlighted at the first row (y 221..239, x 112..154, the scroll bar
    // shown), its text black; row 9's text light.
    EXPECT_TRUE(Near(130, 224, kSelected));
    EXPECT_TRUE(Near(152, 236, kSelected));
    uint32_t darkest = 0xFFFFFF, brightest = 0;
    for (int32_t y = 230; y < 239; ++y) {
        for (int32_t x = 113; x < 151; ++x) darkest = std::min(darkest, Rgb(x, y) & 0xFF);
    }
    for (int32_t y = 249; y < 258; ++y) {
        for (int32_t x = 113; x < 151; ++x) brightest = std::max(brightest, Rgb(x, y) >> 16);
    }
    EXPECT_LE(darkest, 2u);
    EXPECT_NEAR(int32_t(brightest), 0xE0, 2);
    // The list's scroll bar: track (156..161, 221..410), thumb 10 * 190 / 25 = 76 high at
    // 221 + (114 * 8) / 15 = 281.
    EXPECT_TRUE(Near(158, 240, kBlack));
    EXPECT_TRUE(Near(158, 278, kBlack));
    EXPECT_TRUE(Near(158, 283, kWhite));
    EXPECT_TRUE(Near(159, 354, kWhite));
    EXPECT_TRUE(Near(159, 359, kBlack));
    EXPECT_TRUE(Near(159, 405, kBlack));

    // No maximum size: the panel is its content and has no scroll bars of its own.
    EXPECT_EQ(m_menu->VisibleHeight(), 327);
    EXPECT_EQ(m_menu->VisibleWidth(), 280);
    EXPECT_TRUE(Near(376, 300, kFill));
    EXPECT_TRUE(Near(376, 150, kFill));

    // A hovered button lightens its face.
    EXPECT_TRUE(m_menu->OnHover(130, 122));
    EXPECT_TRUE(m_button->IsHovered());
    Frame();
    EXPECT_TRUE(Near(112, 122, kHoverFace));
    EXPECT_TRUE(Near(145, 123, kHoverFace));
}

TEST_F(DebugMenuDrawTest, MaximumHeightClipsTheContentAndShowsAScrollBar)
{
    Build();
    m_menu->SetMaxSize(-1, 200);
    Frame();
    Frame();
    // Clipped at 100 + 200: below it the cleared target.
    EXPECT_TRUE(Near(200, 296, kFill));
    EXPECT_TRUE(Near(200, 304, kBlack));
    EXPECT_TRUE(Near(200, 410, kBlack));
    // The list keeps to the visible height: room for (200 - 16 - 15 - 15) / 19 = 8 rows, so
    // it is 154 + 4 + 15 high and the content 327 - 36 = 291. The vertical bar at the visible
    // right edge (x 374..379): thumb 200 * 200 / 291 = 137 long at the top.
    EXPECT_EQ(m_list->VisibleRows(), 8);
    EXPECT_TRUE(Near(377, 110, kWhite));
    EXPECT_TRUE(Near(377, 234, kWhite));
    EXPECT_TRUE(Near(377, 240, kBlack));
    EXPECT_TRUE(Near(377, 296, kBlack));

    // One wheel step down scrolls 20: the thumb moves (200 - 137) * 20 / 91 = 13.
    EXPECT_TRUE(m_menu->OnWheel(200, 200, -1.0f));
    EXPECT_EQ(m_menu->ScrollY(), 20);
    Frame();
    EXPECT_TRUE(Near(377, 110, kBlack));
    EXPECT_TRUE(Near(377, 116, kWhite));
    EXPECT_TRUE(Near(377, 246, kWhite));
    EXPECT_TRUE(Near(377, 252, kBlack));
    // The button (content y 119..137) now at 99..117: its face at 102 (content 122).
    EXPECT_TRUE(Near(112, 102, kFace));
}

class SliderTextDrawTest : public DebugMenuDrawTest {
protected:
    // The brightest red channel in the value texts' row from x0 to x1 (exclusive): text is
    // E0E0E0 over the darker fills. Their tops are at the thumb's bottom, 188, less the text
    // offset 2.
    uint32_t Bright(int32_t x0, int32_t x1) const
    {
        uint32_t best = 0;
        for (int32_t y = 186; y < 196; ++y) {
            for (int32_t x = x0; x < x1; ++x) best = std::max(best, Rgb(x, y) >> 16);
        }
        return best;
    }
};

TEST_F(SliderTextDrawTest, ValueTextsFollowTheThumbAndGiveWayToIt)
{
    Build();
    Frame();
    struct Case {
        float value;
        int32_t offset;
        bool minShown, maxShown;
        int32_t valueX0, valueX1;  // where the value text's ink lies
    };
    // "0" and "1" are 8 wide: the minimum needs an offset of 8, the maximum (at 108 + 242)
    // one of at most 250 - 8 - 7 = 235. Left half: the value text starts at the thumb; right
    // half: it ends there.
    const Case cases[] = {
        {0.25f, 60, true, true, 168, 195},
        {0.02f, 4, false, true, 112, 135},
        {0.9f, 218, true, true, 300, 326},
        {0.99f, 240, true, false, 322, 348},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_slider->SetValue(c.value);
        Frame();
        ASSERT_EQ(m_slider->ThumbOffset(), c.offset);
        EXPECT_EQ(Bright(108, 112) >= 0xC0, c.minShown);
        EXPECT_EQ(Bright(351, 358) >= 0xC0, c.maxShown);
        EXPECT_GE(Bright(c.valueX0, c.valueX1), 0xC0u);
    }

    // Hovering the thumb makes it active: a brighter thumb.
    m_slider->SetValue(0.25f);
    Frame();
    EXPECT_TRUE(m_menu->OnHover(171, 180));
    Frame();
    EXPECT_TRUE(Near(171, 177, 0x4343FF));
    EXPECT_TRUE(Near(172, 184, 0x4343FF));
}

}  // namespace
}  // namespace mrv
