// Keyframe sets loaded through the archive store from the content server: curves against the
// reference evaluator (fresh and reused caches), the hand-computed curve cases, dropped curves,
// and refused or missing files.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "client/animation/KeyframeSet.h"
#include "client/animation/tests/AnimationTestSupport.h"

namespace mrv {
namespace {

using namespace test;

class KeyframeSetTest : public ServedAnimationTest {
protected:
    std::unique_ptr<KeyframeSet> NewSet(uint32_t group)
    {
        return std::make_unique<KeyframeSet>(group, Store(), Archive(Skeleton::kArchive), Archive(KeyframeSet::kArchive));
    }
    // Loads until loaded or failed; Load's last answer.
    bool LoadToEnd(KeyframeSet& set)
    {
        bool loaded = false;
        EXPECT_TRUE(TickUntil([&] {
            loaded = KeyframeSet::Load(set);
            return loaded || set.failed != 0;
        }));
        return loaded;
    }
    std::unique_ptr<KeyframeSet> Loaded(uint32_t group)
    {
        std::unique_ptr<KeyframeSet> set = NewSet(group);
        EXPECT_TRUE(LoadToEnd(*set)) << group;
        return set;
    }
};

TEST_F(KeyframeSetTest, EveryCurveEvaluatesAsTheReferenceAtFourHundredTimes)
{
    for (uint32_t group : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(group);
        const std::string key = "keyframes/" + std::to_string(group);
        ASSERT_EQ(Reference().One(key + "/refused"), 0);
        std::unique_ptr<KeyframeSet> set = Loaded(group);
        ASSERT_NE(set->skeleton, nullptr);
        EXPECT_EQ(set->data, nullptr);
        const std::vector<double>& header = Reference().Get(key + "/header");
        EXPECT_EQ(set->startTick, header[1]);
        EXPECT_EQ(set->endTick, header[2]);
        EXPECT_EQ(set->bindPose, header[3]);
        std::vector<double> counts;
        for (const auto& entry : set->channels) counts.push_back(double(entry.size()));
        EXPECT_EQ(counts, Reference().Get(key + "/channelCounts"));
        for (size_t j = 0; j < set->channels.size(); ++j) {
            for (size_t c = 0; c < set->channels[j].size(); ++c) {
                const std::string ck = key + "/curve/" + std::to_string(j) + "/" + std::to_string(c);
                SCOPED_TRACE(ck);
                const AnimCurve& curve = set->channels[j][c];
                if (!Reference().Has(ck + "/keys")) {
                    EXPECT_TRUE(curve.keys.empty());
                    continue;
                }
                const std::vector<double>& k = Reference().Get(ck + "/keys");
                EXPECT_EQ(curve.keys.size(), k[0]);
                EXPECT_EQ(curve.keyCount, k[0]);
                EXPECT_EQ((std::vector<double>{double(curve.tag), double(curve.preInfinity),
                                               double(curve.postInfinity), double(curve.weighted)}),
                          (std::vector<double>{k[1], k[2], k[3], k[4]}));
                EXPECT_NEAR(curve.valueBefore, k[5], 1e-4);
                EXPECT_NEAR(curve.valueAfter, k[6], 1e-4);
                if (curve.keys.empty()) continue;
                const std::vector<double>& times = Reference().Get(ck + "/times");
                const std::vector<double>& values = Reference().Get(ck + "/values");
                ASSERT_EQ(times.size(), 400u);
                CurveCache reused;
                for (size_t i = 0; i < times.size(); ++i) {
                    const float t = float(times[i]);
                    CurveCache fresh;
                    EXPECT_NEAR(AnimCurve::Evaluate(curve, fresh, t), values[i], 1e-4) << "fresh, t = " << t;
                    EXPECT_NEAR(AnimCurve::Evaluate(curve, reused, t), values[i], 1e-4) << "reused, t = " << t;
                }
            }
        }
    }
}

TEST_F(KeyframeSetTest, HandComputedCurveValues)
{
    std::unique_ptr<KeyframeSet> set = Loaded(3);
    ASSERT_NE(set->skeleton, nullptr);
    const auto& translate = set->channels[1];
    const auto& origin = set->channels[0];
    ASSERT_EQ(translate.size(), 3u);
    ASSERT_EQ(origin.size(), 3u);
    CurveCache cache;
    // Hermite (0, 0) to (10, 10), slopes 1: a straight line.
    EXPECT_FLOAT_EQ(AnimCurve::Evaluate(translate[0], cache, 5.0f), 5.0f);
    EXPECT_EQ(cache.segment, 0);
    EXPECT_EQ(cache.y[3], 0.0f);
    EXPECT_EQ(cache.y[2], 0.0f);
    // (0, 0) to (10, 5) with slopes 0.5, cycle with offset after: 2.5 at t = 5 plus 2 cycles of 5.
    cache = CurveCache{};
    EXPECT_FLOAT_EQ(AnimCurve::Evaluate(translate[1], cache, 25.0f), 12.5f);
    // Weighted with tangent x equal to the segment: the linear-time flag, and u = w.
    cache = CurveCache{};
    EXPECT_FLOAT_EQ(AnimCurve::Evaluate(translate[2], cache, 1.5f), 1.5f);
    EXPECT_EQ(cache.linearX, 1);
    // Out-tangent (0, 0): the first value up to the next key.
    for (float t : {0.0f, 0.5f, 9.99f}) {
        cache = CurveCache{};
        EXPECT_EQ(AnimCurve::Evaluate(origin[0], cache, t), 1.0f) << t;
    }
    EXPECT_EQ(AnimCurve::Evaluate(origin[0], cache, 10.0f), 2.0f);
    // Out-tangent of the largest float: its key's value at its time, the next key's right after.
    EXPECT_EQ(AnimCurve::Evaluate(origin[1], cache, 0.0f), 3.0f);
    EXPECT_EQ(AnimCurve::Evaluate(origin[1], cache, 0.5f), 4.0f);
    // One key, oscillate before and cycle after: its value everywhere.
    for (float t : {-30.0f, 0.0f, 4.0f, 4.5f, 100.0f}) EXPECT_EQ(AnimCurve::Evaluate(origin[2], cache, t), 7.0f) << t;
    EXPECT_EQ(origin[2].valueBefore, 7.0f);
    EXPECT_EQ(origin[2].valueAfter, 7.0f);
    // Two times in one segment: the second reuses the coefficients and matches a fresh cache.
    CurveCache reused, fresh;
    AnimCurve::Evaluate(translate[1], reused, 1.0f);
    EXPECT_EQ(AnimCurve::Evaluate(translate[1], reused, 1.5f), AnimCurve::Evaluate(translate[1], fresh, 1.5f));
    // No keys: 0.
    EXPECT_EQ(AnimCurve::Evaluate(AnimCurve{}, cache, 3.0f), 0.0f);
}

TEST_F(KeyframeSetTest, CurvesOutsideTheirLimitsAreDropped)
{
    std::unique_ptr<KeyframeSet> set = Loaded(0);
    ASSERT_NE(set->skeleton, nullptr);
    ASSERT_EQ(set->channels.size(), 16u);
    // Kind 3 on channel 14 of transform 9, and kind 0 on transform 4: no trace.
    EXPECT_TRUE(set->channels[9].empty());
    EXPECT_TRUE(set->channels[4].empty());
    // The kind-5 curve and the selectors 0 and 17 on transform 1 leave its three curves as packed.
    ASSERT_EQ(set->channels[1].size(), 3u);
    EXPECT_EQ(set->channels[1][0].keys.size(), 3u);
    EXPECT_EQ(set->channels[1][0].keys[0].value, 0.0f);
    // Kind 4 has one channel: its channel-1 curve is dropped.
    ASSERT_EQ(set->channels[10].size(), 1u);
    EXPECT_EQ(set->channels[10][0].keys.back().value, 200.0f);
    EXPECT_EQ(set->hasScaleCurves, 1);
    EXPECT_EQ(set->hasKind4Curves, 1);
    EXPECT_TRUE(KeyframeSet::Load(*set));  // and on every later call
}

TEST_F(KeyframeSetTest, MissingOrRefusedContentEndsTheLoadFailed)
{
    const struct {
        uint32_t group;
        const char* line;
    } cases[] = {
        {4, "Keyframe set: archive 56 group 4 file 0 refused: cut in curve 1; the keyframe set fails"},
        {5, "Keyframe set: archive 1 group 99 file 0 is missing; the keyframe set fails"},
        {6, "Keyframe set: archive 1 group 21 file 0 refused: cut in the bones; the keyframe set fails"},
        {9, "Keyframe set: archive 56 group 9 file 0 is missing; the keyframe set fails"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        std::unique_ptr<KeyframeSet> set = NewSet(c.group);
        LogCapture log;
        EXPECT_FALSE(LoadToEnd(*set));
        const std::string logged = log.Take();
        EXPECT_EQ(set->failed, 1);
        EXPECT_EQ(set->skeleton, nullptr);
        EXPECT_EQ(set->data, nullptr);
        EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
        EXPECT_FALSE(KeyframeSet::Load(*set));
    }
}

TEST(AnimCurveTest, InfinityModesAboveFourAreConstant)
{
    AnimCurve curve;
    curve.keys = {{5, 1.0f, 1, 0, 1, 1}, {10, 3.0f, 1, 1, 1, 0}};
    CurveCache cache;
    for (uint8_t mode : {5, 9, 255}) {
        curve.preInfinity = curve.postInfinity = mode;
        EXPECT_EQ(AnimCurve::Evaluate(curve, cache, -7.5f), 1.0f) << int(mode);
        EXPECT_EQ(AnimCurve::Evaluate(curve, cache, 12.0f), 3.0f) << int(mode);
        EXPECT_EQ(AnimCurve::EvaluateOutside(curve, false, cache, 50.0f), 3.0f) << int(mode);
    }
}

TEST(AnimCurveTest, KeysOutOfOrderStillEndOutsideTheirRange)
{
    // The last key before the first: every time is outside; a cycle lands on a segment at once.
    AnimCurve curve;
    curve.keys = {{10, 1.0f, 1, 0, 1, 0}, {0, 3.0f, 1, 0, 1, 0}};
    CurveCache cache;
    for (uint8_t mode : {1, 2, 3, 4}) {
        curve.preInfinity = curve.postInfinity = mode;
        for (float t : {-5.5f, 5.0f, 15.25f}) {
            EXPECT_TRUE(std::isfinite(AnimCurve::Evaluate(curve, cache, t))) << int(mode) << " " << t;
        }
    }
}

}  // namespace
}  // namespace mrv
