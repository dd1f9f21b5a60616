// The post-effect interface's rules without GL: the ping-pong pass table, the timed scalar and
// the lookup-table blend, each against post_expected.py.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "PostTestSupport.h"
#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostEffectParams.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// With two targets and the last pass writing A, the passes alternate backwards from the end: n = 3
// writes A, B, A and n = 4 writes B, A, B, A. The first pass reads the initial texture whatever n
// is, so the first target written depends on whether n is odd.
TEST(PostPingPong, LastPassWritesAAndEachPassReadsThePreviousWrite) {
    Texture2D_OGL initial("initial"), textureA("A"), textureB("B");
    RenderTarget_OGL a, b;
    // The targets are filled by hand with stack textures, because the test compares addresses only
    // and needs no GL storage behind them.
    a.m_glColourTargets = a.m_colourTargets = {&textureA};
    b.m_glColourTargets = b.m_colourTargets = {&textureB};
    for (int32_t n = 1; n <= 4; ++n) {
        std::istringstream expected(test::PostExpected("pingpong " + std::to_string(n)));
        for (int32_t i = 0; i < n; ++i) {
            int32_t pass = -1;
            std::string source, destination;
            // Stops on short script output. The comparisons below take any word they do not know
            // as B, so an empty string would otherwise be checked as if it were an expectation.
            ASSERT_TRUE(expected >> pass >> source >> destination) << "n " << n;
            ASSERT_EQ(pass, i);
            const auto [readFrom, writeTo] = SelectPingPongPass(&initial, &a, &b, i, n);
            const Texture_OGL* wantSource = source == "initial" ? &initial : (source == "A" ? &textureA : &textureB);
            EXPECT_EQ(readFrom, wantSource) << "n " << n << " pass " << i;
            EXPECT_EQ(writeTo, destination == "A" ? &a : &b) << "n " << n << " pass " << i;
        }
    }
}

TEST(PostScalarTransition, BeforeInsideAfterAndWithEndTimeZero) {
    std::istringstream expected(test::PostExpected("scalar"));
    int cases = 0;
    uint64_t startTime = 0, endTime = 0, t = 0;
    float startValue = 0, endValue = 0, want = 0;
    // The loop ends at the first read that fails, be it the end of the output or a malformed row,
    // so the count after it is what shows that each row was reached.
    while (expected >> startTime >> startValue >> endTime >> endValue >> t >> want) {
        ScalarTransition s;
        s.startTime = startTime;
        s.startValue = {startValue};
        s.endTime = endTime;
        s.targetValue = {endValue};
        // The transition holds a value of several components; a scalar uses the first one, which
        // is why index 0 is compared.
        EXPECT_FLOAT_EQ(s.Evaluate(t)[0], want) << "case " << cases << " at " << t;
        ++cases;
    }
    EXPECT_EQ(cases, 9);
}

TEST(PostScalarTransition, StartingStoresTheCurrentValueAndZeroDurationAppliesAtOnce) {
    TransitionedScalar s(1.0f);
    // The arguments are value, duration, now: the move runs from 500 to 1500, so time 1000 is
    // halfway and 1 + (3 - 1) * 0.5 gives 2.
    s.SetTarget(3.0f, 1000, 500);
    s.EvaluateAt(1000);
    EXPECT_FLOAT_EQ(s.current, 2.0f);
    // A duration of 0 leaves endTime at 0 instead of now, and the next evaluation yields the
    // target with no step between 2 and 5.
    s.SetTarget(5.0f, 0, 1000);
    EXPECT_EQ(s.transition.endTime, 0u);
    s.EvaluateAt(1000);
    EXPECT_FLOAT_EQ(s.current, 5.0f);
}

// Reads one id and weight pair per slot and checks nothing itself; a failed read stays recorded in
// the stream for the caller to test.
ColourRemapEntries ReadEntries(std::istream& in) {
    ColourRemapEntries entries;
    for (ColourRemapEntry& e : entries) {
        in >> e.tableId >> e.weight;
    }
    return entries;
}

TEST(PostColourRemapBlend, BlendsAgainstTheScript) {
    std::istringstream expected(test::PostExpected("remap"));
    std::string line;
    int cases = 0;
    // A row holds the case index, the blend fraction, then the from, to and wanted sets, each
    // preceded by a separator word that is read into bar and dropped.
    while (std::getline(expected, line)) {
        std::istringstream row(line);
        int index = 0;
        float f = 0;
        std::string bar;
        row >> index >> f >> bar;
        const ColourRemapEntries from = ReadEntries(row);
        row >> bar;
        const ColourRemapEntries to = ReadEntries(row);
        row >> bar;
        const ColourRemapEntries want = ReadEntries(row);
        // One check covers the whole row, since a stream that has failed once stays failed through
        // the later reads.
        ASSERT_TRUE(row) << line;

        ColourRemapBlend blend;
        // Duration 0 makes the set current at once, which gives the timed blend below a known
        // starting point.
        blend.SetTarget(from, 0, 0);
        EXPECT_EQ(blend.current, from);
        blend.SetTarget(to, 1000, 1000);
        EXPECT_EQ(blend.from, from);
        EXPECT_EQ(blend.to, to);
        EXPECT_EQ(blend.endTime, 2000u);
        EXPECT_EQ(blend.fromEmpty, IsEmptyRemapSet(from));
        EXPECT_EQ(blend.toEmpty, IsEmptyRemapSet(to));
        // The blend runs from 1000 to 2000, so a fraction of 0.25 is evaluated at 1250. The cast
        // drops any part below one time unit.
        blend.EvaluateAt(1000 + static_cast<uint64_t>(f * 1000.0f));
        // Table ids must match exactly because they pick a table; the weights are interpolated
        // floats and get a small tolerance.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(blend.current[i].tableId, want[i].tableId) << "case " << index << " slot " << i;
            EXPECT_NEAR(blend.current[i].weight, want[i].weight, 1e-6f) << "case " << index << " slot " << i;
        }
        // One unit past endTime the result must be the target itself, so this compares exactly
        // where the slots above allow rounding.
        blend.EvaluateAt(2001);
        EXPECT_EQ(blend.current, to) << "case " << index;
        ++cases;
    }
    EXPECT_EQ(cases, 5);
}

TEST(PostColourRemapBlend, TargetAlreadyCurrentStartsNothing) {
    const ColourRemapEntries entries{{{4, 1.0f}, {-1, 0.0f}, {-1, 0.0f}}};
    ColourRemapBlend blend;
    blend.SetTarget(entries, 0, 0);
    // Had this call started a blend, it would run from 100 to 600; both times staying 0 shows that
    // an equal target returns without touching the state.
    blend.SetTarget(entries, 500, 100);
    EXPECT_EQ(blend.startTime, 0u);
    EXPECT_EQ(blend.endTime, 0u);
    // Still describes the empty set held before the first call. A restarted blend would have taken
    // the current entries as its from set.
    EXPECT_TRUE(blend.fromEmpty);
    // A target set at once holds even at time 0.
    blend.EvaluateAt(0);
    EXPECT_EQ(blend.current, entries);
}

TEST(PostEffectParams, DefaultsAndEvaluateMovesTheScalars) {
    PostEffectParams params;
    EXPECT_EQ(params.blurMode, 1);
    EXPECT_EQ(params.kawaseQuality, 3);
    EXPECT_FLOAT_EQ(params.brightnessThreshold.current, 1.35f);
    EXPECT_FLOAT_EQ(params.secondScalar.current, 5.25f);
    EXPECT_FLOAT_EQ(params.bloomScale.transition.targetValue[0], 1.0f);
    EXPECT_TRUE(IsEmptyRemapSet(params.remaps.current));
    // Halfway through a duration of 100 the threshold is 1.35 + 1.0 * 0.5 = 1.85. The bloom scale
    // has duration 0 and jumps to 3, while the scalar given no target must keep its default.
    params.brightnessThreshold.SetTarget(2.35f, 100, 0);
    params.bloomScale.SetTarget(3.0f, 0, 0);
    params.EvaluateAt(50);
    EXPECT_FLOAT_EQ(params.brightnessThreshold.current, 1.85f);
    EXPECT_FLOAT_EQ(params.bloomScale.current, 3.0f);
    EXPECT_FLOAT_EQ(params.secondScalar.current, 5.25f);
}

}  // namespace
}  // namespace mrv
