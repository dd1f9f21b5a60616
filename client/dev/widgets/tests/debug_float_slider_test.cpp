// The float slider: quantisation to the step (counted from zero), the value texts, a press on
// the track and an absolute drag, the relative drag with Control (finer with Shift), the step
// and range rules and the degenerate ranges, and the state text.
#include <gtest/gtest.h>

#include <cmath>

#include "client/dev/widgets/tests/WidgetTestSupport.h"

namespace mrv {
namespace {

TEST(DebugFloatSliderFormat, TrailingZerosAndPointGo)
{
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{1.5f, "1.5"}, Case{100.0f, "100"}, Case{0.01f, "0.01"}, Case{0.0f, "0"},
                          Case{-2.25f, "-2.25"}, Case{1e7f, "10000000"}}) {
        EXPECT_EQ(FormatDebugFloat(c.value), c.text) << c.value;
    }
}

TEST(DebugFloatSliderQuantise, NearestMultipleOfTheStepFromZero)
{
    struct Case {
        float min, max, step, in, out;
    };
    const Case cases[] = {
        {0, 1, 0.01f, 0.123f, 0.12f},
        {0, 1, 0.01f, 0.125f, 0.13f},
        {0, 100, 1, 41.6f, 42},
        {0, 100, 1, 41.5f, 42},
        {0, 100, 5, 12.5f, 15},
        {0, 100, 5, 12.4f, 10},
        {-10, 10, 1, -2.5f, -3},  // halves away from zero below it
        // min 0.5, max 2, step 1: only 1 and 2 are reachable.
        {0.5f, 2, 1, 0.5f, 1},
        {0.5f, 2, 1, 1.4f, 1},
        {0.5f, 2, 1, 1.5f, 2},
        {0.5f, 2, 1, 2, 2},
        // Step 0.25: two decimal places.
        {0, 1, 0.25f, 0.4f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " step " << c.step << " of " << c.in);
        DebugFloatSlider slider("s", c.min, c.max, c.step);
        slider.ApplyValue(c.in);
        EXPECT_FLOAT_EQ(slider.Value(), c.out);
        EXPECT_FLOAT_EQ(slider.ShownValue(), c.in);
    }
}

TEST(DebugFloatSliderRange, StepAboveTheRangeAndDegenerateRanges)
{
    struct Case {
        float min, max, step;
        float storedMax, storedStep;
        float in, out;
    };
    const Case cases[] = {
        {0, 1, 5, 1, 1, 0.7f, 1},        // the step becomes the range
        {0, 1, 0, 1, 0, 0.37f, 0.37f},    // no step: only clamped
        {2, 2, 1, 2, 0, 5, 2},            // min = max: step 0
        {3, 1, 0.5f, 3, 0, 7, 3},         // max below min becomes min
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " step " << c.step);
        DebugFloatSlider slider("s", c.min, c.max, c.step);
        EXPECT_FLOAT_EQ(slider.Max(), c.storedMax);
        EXPECT_FLOAT_EQ(slider.Step(), c.storedStep);
        slider.SetValue(c.in);
        EXPECT_FLOAT_EQ(slider.Value(), c.out);
    }
}

class DebugFloatSliderTest : public test::WidgetFixture {
protected:
    // The slider at (108, 119) in the "Options" group: its track from (108, 137), 257 long
    // (250 + the thumb's 7) and 11 high; 264 wide.
    void Build(float min, float max, float step)
    {
        auto group = m_menu->AddGroup("Options");
        m_slider = AddDebugFloatSlider(*group, "Scale", Recorder(), min, max, step);
        Frame();
        Frame(false);
        seen.clear();
    }
    int32_t Changes() const { return Count(m_slider.get(), DebugWidgetEvent::ValueChanged); }

    std::shared_ptr<DebugFloatSlider> m_slider;
};

TEST_F(DebugFloatSliderTest, PressOnTheTrackAndAbsoluteDrag)
{
    Build(0, 1, 0.01f);
    ASSERT_EQ(m_slider->TrackRect().x0, 108);
    EXPECT_EQ(m_slider->TrackRect().x1, 108 + 257);
    // trackWidth pixels from the left: 250 / 257 of the range.
    ASSERT_TRUE(m_menu->OnMouseDown(108 + 250, 141));
    EXPECT_EQ(m_menu->Focused(), m_slider);
    EXPECT_TRUE(m_slider->IsDragging());
    EXPECT_FLOAT_EQ(m_slider->ShownValue(), 250.0f / 257.0f);
    EXPECT_FLOAT_EQ(m_slider->Value(), 0.97f);
    // Dragging divides by the drawn track: its end is the maximum.
    EXPECT_TRUE(m_menu->OnMouseMove(108 + 250, 141));
    EXPECT_FLOAT_EQ(m_slider->Value(), 1.0f);
    EXPECT_TRUE(m_menu->OnMouseMove(108 + 125, 141));
    EXPECT_FLOAT_EQ(m_slider->Value(), 0.5f);
    EXPECT_TRUE(m_menu->OnMouseMove(0, 141));
    EXPECT_FLOAT_EQ(m_slider->Value(), 0.0f);
    EXPECT_TRUE(m_menu->OnMouseUp(0, 141));
    EXPECT_FALSE(m_slider->IsDragging());
    EXPECT_EQ(m_menu->Focused(), nullptr);
    Frame(false);
    EXPECT_EQ(Changes(), 4);
}

TEST_F(DebugFloatSliderTest, RelativeDragWithControlAndShift)
{
    Build(0, 1, 0.01f);
    EXPECT_FLOAT_EQ(m_slider->UnitsPerPixel(), 1.0f / 264.0f);
    m_slider->SetValue(0.5f);
    Frame();
    // The thumb at (int)(0.5 * 243) = 121: x 229..236, y 135..150. Hover, then press on it.
    ASSERT_EQ(m_slider->ThumbOffset(), 121);
    EXPECT_TRUE(m_menu->OnHover(232, 140));
    EXPECT_TRUE(m_slider->IsThumbHovered());
    ASSERT_TRUE(m_menu->OnMouseDown(232, 140));
    EXPECT_TRUE(m_slider->IsDragging());
    EXPECT_FLOAT_EQ(m_slider->ShownValue(), 0.5f);  // a press on the thumb does not jump

    m_input.OnKeyDown(DebugFloatSlider::kKeyControl);
    EXPECT_TRUE(m_menu->OnMouseMove(233, 140));
    EXPECT_NEAR(m_slider->ShownValue(), 0.5f + 1.0f / 264.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m_slider->Value(), 0.5f);

    m_slider->SetValue(0.5f);
    Frame(false);
    seen.clear();
    m_input.OnKeyDown(DebugFloatSlider::kKeyShift);
    float x = 233;
    for (int i = 1; i <= 4; ++i) {
        x += 1;
        EXPECT_TRUE(m_menu->OnMouseMove(x, 140));
        EXPECT_NEAR(m_slider->ShownValue(), 0.5f + 0.0025f * float(i), 1e-5f);
    }
    EXPECT_FLOAT_EQ(m_slider->Value(), 0.51f);
    Frame(false);
    // Every move whose value is off the stored one: the fourth lands on 0.51 itself.
    EXPECT_EQ(Changes(), 3);
    m_input.OnKeyUp(DebugFloatSlider::kKeyShift);
    m_input.OnKeyUp(DebugFloatSlider::kKeyControl);
}

TEST_F(DebugFloatSliderTest, ValueTextsAndDegenerateRangesDrawWithoutFault)
{
    for (const float step : {0.0f, 1.0f}) {
        auto group = m_menu->AddGroup("Options");
        auto empty = AddDebugFloatSlider(*group, "Empty", nullptr, 2, 2, step);
        empty->SetValue(2);
        Frame();
        EXPECT_EQ(empty->ThumbOffset(), 0);
        EXPECT_FLOAT_EQ(empty->Value(), 2.0f);
    }
}

TEST_F(DebugFloatSliderTest, StateText)
{
    Build(0.5f, 2, 0.5f);
    DebugValueTree tree;
    m_slider->SetValue(1.5f);
    m_slider->GetStateText(tree);
    EXPECT_EQ(tree.text, "1.5");
    struct Case {
        const char* text;
        float value;
    };
    for (const Case& c : {Case{"1", 1}, Case{"abc", 0.5f}, Case{"9", 2}, Case{"1.6", 1.5f}, Case{"nan", 0.5f}}) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(m_slider->SetStateText(DebugValueTree{c.text, {}}));
        EXPECT_FLOAT_EQ(m_slider->Value(), c.value);
    }
}

}  // namespace
}  // namespace mrv
