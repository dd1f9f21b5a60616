// The outline fade and pulse, frame by frame, and the outline they give. Timings are worked by
// hand from the rates; strengths and pulse colours come from highlight_reference.py.
#include <gtest/gtest.h>

#include "client/scene/entities/EntityHighlight.h"

namespace mrv {
namespace {

// Runs `frames` frames of `dt` from frame `first`.
int32_t RunFrames(EntityHighlightState& s, const WorldHighlightSettings& w, int32_t first, int frames, float dt) {
  for (int i = 0; i < frames; ++i) UpdateHighlightFade(s, w, first + i, dt);
  // Returns the first frame not yet run, so calls can be chained without skipping or repeating a
  // frame number.
  return first + frames;
}

TEST(EntityHighlightFade, AStoppedHoverFadesOutOver125msAndANewOneFadesInOver50ms) {
  WorldHighlightSettings w;
  EntityHighlightState s;
  s.alpha = 1.0f;
  s.Hover(10);
  // Frames 10 and 11 count as hovered.
  int32_t frame = RunFrames(s, w, 10, 2, 1.0f / 64);
  EXPECT_EQ(s.alpha, 1.0f);
  frame = RunFrames(s, w, frame, 7, 1.0f / 64);  // 7/64 s at 8 a second
  EXPECT_NEAR(s.alpha, 0.125f, 1e-6f);
  // 7 frames took 0.875 off, 0.125 each, and the eighth takes the rest. A step of 1/64 s is exact
  // in binary, which allows the exact comparison with 0.
  frame = RunFrames(s, w, frame, 1, 1.0f / 64);
  EXPECT_EQ(s.alpha, 0.0f);
  frame = RunFrames(s, w, frame, 3, 1.0f / 64);
  EXPECT_EQ(s.alpha, 0.0f);  // clamped

  // The hover is renewed on every frame, since it lapses after the frame following the last call.
  for (int i = 0; i < 3; ++i) {
    s.Hover(frame);
    frame = RunFrames(s, w, frame, 1, 0.0125f);  // 20 a second: 0.25 a frame
  }
  EXPECT_NEAR(s.alpha, 0.75f, 1e-6f);
  s.Hover(frame);
  RunFrames(s, w, frame, 1, 0.0125f);
  EXPECT_EQ(s.alpha, 1.0f);
}

TEST(EntityHighlightFade, APulseRisesAtOnceOnAVisibleOutlineAndFadesInFirstOnAnInvisibleOne) {
  WorldHighlightSettings w;
  EntityHighlightState visible;
  visible.alpha = 1.0f;
  // An outline that already shows starts at progress 0. StartPulse also counts as a hover on its
  // frame.
  visible.StartPulse(5);
  EXPECT_EQ(visible.progress, 0.0f);
  EXPECT_EQ(visible.hoverFrame, 5);
  // The pulse rises 10 a second, so 0.05 s gives 0.5.
  RunFrames(visible, w, 5, 1, 0.05f);
  EXPECT_NEAR(visible.progress, 0.5f, 1e-6f);

  EntityHighlightState invisible;
  // From alpha 0 the pulse starts at -1, and the stretch up to 0 is spent fading the outline in.
  invisible.StartPulse(5);
  EXPECT_EQ(invisible.progress, -1.0f);
  int32_t frame = RunFrames(invisible, w, 5, 3, 0.025f);  // 10 a second
  EXPECT_NEAR(invisible.progress, -0.25f, 1e-6f);
  // Alpha is 1 + progress here. The hover rate of 20 a second would have reached 1 after two
  // frames.
  EXPECT_NEAR(invisible.alpha, 0.75f, 1e-6f);
  frame = RunFrames(invisible, w, frame, 1, 0.025f);
  EXPECT_EQ(invisible.progress, 0.0f);
  EXPECT_EQ(invisible.alpha, 1.0f);
  RunFrames(invisible, w, frame, 2, 0.05f);
  EXPECT_NEAR(invisible.progress, 1.0f, 1e-6f);
}

TEST(EntityHighlightFade, TheHoldByteKeepsThePeakAndReleasedThePulseFallsOver250msAndEnds) {
  WorldHighlightSettings w;
  w.hold = 1;
  EntityHighlightState s;
  s.alpha = 1.0f;
  s.StartPulse(0);
  // 30 frames at 0.5 each would carry the progress far past the peak; the hold stops it at 1. The
  // hover lapsed after frame 1, so it is the pulse that keeps alpha up.
  int32_t frame = RunFrames(s, w, 0, 30, 0.05f);
  EXPECT_EQ(s.progress, 1.0f);
  EXPECT_EQ(s.alpha, 1.0f);

  w.hold = 0;
  frame = RunFrames(s, w, frame, 2, 0.0625f);  // 4 a second; not hovered: alpha falls 0.5 a frame
  EXPECT_NEAR(s.progress, 1.5f, 1e-6f);
  EXPECT_NEAR(s.alpha, 0.5f, 1e-6f);  // the pulse (2 - 1.5) holds it at 0.5
  // Four frames of 0.25 bring the progress from 1 to 2. The pulse still counts as running there,
  // and the next frame clears it.
  frame = RunFrames(s, w, frame, 2, 0.0625f);
  EXPECT_NEAR(s.progress, 2.0f, 1e-6f);
  EXPECT_TRUE(s.PulseRunning());
  RunFrames(s, w, frame, 1, 0.0625f);
  EXPECT_FALSE(s.PulseRunning());
  EXPECT_EQ(s.progress, kNoHighlightPulse);
}

// The style table is shared by all tests, so it is reset before and after each one to keep changed
// entries from leaking.
class EntityHighlightColour : public ::testing::Test {
 protected:
  void SetUp() override { ResetHighlightStyles(); }
  void TearDown() override { ResetHighlightStyles(); }
};

TEST_F(EntityHighlightColour, ModeOneFollowsTheDistanceBands) {
  WorldHighlightSettings w;
  // The fade start and the maximum are squared distances, like the state's own, but nearDistance
  // is a plain one.
  w.fadeStartDistanceSquared = 1000.0f * 1000.0f;
  w.maxDistanceSquared = 3000.0f * 3000.0f;
  w.nearDistance = 500.0f;
  HighlightStyle style;
  style.mode = kHighlightFadesWithDistance;
  style.width = 2.0f;
  // Divided by 0.83, the alphas give strengths of 0.8 at 250, 1.4 at 1000, 0.3 at 1200 and 0.1 at
  // 1400. Alpha may exceed 1, and 2999 draws nothing although it is inside the maximum.
  struct Case {
    float distance;
    bool drawn;
    float alpha;
  };
  // alpha = (0.63 + 0.2) x strength
  const Case cases[] = {{250.0f, true, 0.664f},  {1000.0f, true, 1.162f}, {1200.0f, true, 0.249f},
                        {1400.0f, true, 0.083f}, {2999.0f, false, 0.0f},  {3000.0f, false, 0.0f},
                        {0.0f, false, 0.0f}};
  for (const Case& c : cases) {
    EntityHighlightState s;
    s.distanceSquared = c.distance * c.distance;
    s.alpha = 1.0f;
    HighlightOutput out;
    EXPECT_EQ(ComputeHighlightColour(style, s, w, out, 1.0f), c.drawn) << c.distance;
    if (c.drawn) {
      EXPECT_NEAR(out.colour[3], c.alpha, 2e-5f) << c.distance;
    }
  }
}

TEST_F(EntityHighlightColour, APulseMovesTheLightnessTowardTheTargetAndWidensTheOutline) {
  WorldHighlightSettings w;
  w.widthOffset = 0.5f;
  struct Case {
    float rgb[3];
    float progress;  // pulse amount: progress in [0, 1), 2 - progress beyond
    float expected[3];
  };
  // The target lightness is 0.85. In the first row it is (0.8 + 0.1) / 2 = 0.45, and half the way
  // to 0.85 is 0.65, the mean of 0.9222 and 0.3778. In the second, 0.5 moves three quarters of the
  // way, to 0.7625.
  const Case cases[] = {{{0.8f, 0.2f, 0.1f}, 0.5f, {0.9222222f, 0.4555556f, 0.3777778f}},
                        {{0.1f, 0.3f, 0.9f}, 1.25f, {0.5725f, 0.6675f, 0.9525f}},
                        {{0.4f, 0.4f, 0.4f}, 1.0f, {0.85f, 0.85f, 0.85f}}};
  for (const Case& c : cases) {
    HighlightStyle style;
    style.width = 3.0f;
    style.colour[0] = c.rgb[0];
    style.colour[1] = c.rgb[1];
    style.colour[2] = c.rgb[2];
    EntityHighlightState s;
    s.progress = c.progress;
    s.alpha = 0.5f;
    HighlightOutput out;
    ASSERT_TRUE(ComputeHighlightColour(style, s, w, out, 0.25f));
    const float amount = c.progress < 1.0f ? c.progress : 2.0f - c.progress;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.colour[i], c.expected[i], 1e-5f) << c.progress;
    // The offset is added before the pulse scales the width: amount 0.5 gives 3.5 x 1.5 = 5.25.
    EXPECT_NEAR(out.width, 3.5f * (1.0f + amount), 1e-6f);
    EXPECT_NEAR(out.colour[3], (0.63f + 0.2f) * 0.5f, 1e-6f);  // a pulse ignores the factor
  }
}

TEST_F(EntityHighlightColour, PlainOutlinesTakeTheStyleColourAndTheTwoAlphas) {
  WorldHighlightSettings w;
  w.widthOffset = 1.5f;
  // Components go in as bytes, are stored as fractions of 255 and are read back as bytes below.
  SetHighlightStyleColour(2, 255, 128, 0);
  MutableHighlightStyle(2)->width = 2.0f;
  SetHighlightStyleColour(4, 10, 20, 30);
  EntityHighlightState s;
  s.alpha = 0.5f;
  HighlightOutput out;
  ASSERT_TRUE(ComputeHighlightColour(GetHighlightStyle(2), s, w, out, 0.5f));
  EXPECT_EQ(out.width, 3.5f);
  EXPECT_FLOAT_EQ(out.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(out.colour[1], 128.0f / 255.0f);
  // The state's alpha and the passed factor multiply, 0.5 x 0.5 = 0.25, giving 0.2075.
  EXPECT_NEAR(out.colour[3], 0.83f * 0.25f, 1e-6f);
  // Style 4 was given no width, and its base alpha is 0.5 instead of 0.83.
  ASSERT_TRUE(ComputeHighlightColour(GetHighlightStyle(4), s, w, out, 1.0f));
  EXPECT_EQ(out.width, 0.0f);  // no width: no offset either
  EXPECT_NEAR(out.colour[3], 0.5f * 0.5f, 1e-6f);
  EXPECT_EQ(GetHighlightStyleColourComponent(2, 1), 128);
  EXPECT_EQ(GetHighlightStyleColourComponent(4, 2), 30);

  // Mode 3 and a zero strength draw nothing.
  MutableHighlightStyle(4)->mode = kHighlightNone;
  EXPECT_FALSE(ComputeHighlightColour(GetHighlightStyle(4), s, w, out, 1.0f));
  EXPECT_FALSE(ComputeHighlightColour(GetHighlightStyle(2), s, w, out, 0.0f));
}

TEST_F(EntityHighlightColour, IndexesOutsideTheTableReadEntryZeroAndWriteNothing) {
  MutableHighlightStyle(0)->mode = 7;
  MutableHighlightStyle(7)->mode = 2;
  // Valid indexes are 0 to 7. Addresses are compared to show that the fallback is entry 0 itself
  // and not a copy.
  for (int32_t index : {8, 9, 100, -1}) EXPECT_EQ(&GetHighlightStyle(index), &GetHighlightStyle(0)) << index;
  EXPECT_EQ(GetHighlightStyle(7).mode, 2);
  EXPECT_EQ(MutableHighlightStyle(8), nullptr);
  // If the index fell back to entry 0 as it does for reads, that entry's red would become 1.
  SetHighlightStyleColour(8, 255, 255, 255);
  EXPECT_EQ(GetHighlightStyle(0).colour[0], 0.0f);
  EXPECT_EQ(GetHighlightStyleColourComponent(8, 0), 0);

  WorldHighlightSettings w;
  EXPECT_FALSE(w.Enabled());
  // Two of the three bytes are not enough; all three must be set.
  w.enable[0] = w.enable[1] = 1;
  EXPECT_FALSE(w.Enabled());
  w.enable[2] = 1;
  EXPECT_TRUE(w.Enabled());
}

}  // namespace
}  // namespace mrv
