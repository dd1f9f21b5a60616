// The level rules of the graphics options against lists worked out by level_rules.py from the
// threshold tables, and the result list's search, sums and finished test.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "client/prefs/GpuTestResults.h"
#include "client/prefs/tests/PrefsTestSupport.h"

namespace mrv {
namespace {

using prefs_test::PreferencesFixture;

// One GPU test id with the score it is given.
struct ScorePair {
    int32_t id, score;
};

// One generated case. Just the first count entries of scores are used, so count may be 0 to 5. The
// levels stand in the order of the got array in the first test, so a new option or a changed order
// must be made in the generated list and in that array together.
struct RuleCase {
    std::array<ScorePair, 5> scores;
    int32_t count;
    int32_t drawDistance;
    std::array<int32_t, 16> levels;
};

const RuleCase kCases[] = {
#include "client/prefs/tests/level_rules_cases.inc"
};

// Inserted in descending order: the list sorts itself.
GpuTestResults ResultsOf(const RuleCase& c) {
    // The loop runs down on a signed index, so a count of 0 skips it and leaves an empty list,
    // which is a case of its own for the rules.
    GpuTestResults results;
    for (int32_t i = c.count - 1; i >= 0; --i) results.Insert(c.scores[size_t(i)].id).score = c.scores[size_t(i)].score;
    return results;
}

class GraphicsLevelRulesTest : public PreferencesFixture {};

TEST_F(GraphicsLevelRulesTest, EveryOptionRecommendsWhatTheThresholdTablesGive) {
    Preferences& p = Loaded();
    // Catches a list that was cut short or generated anew with another number of cases, which
    // would otherwise pass with less covered.
    ASSERT_EQ(std::size(kCases), 300u);
    for (size_t n = 0; n < std::size(kCases); ++n) {
        const RuleCase& c = kCases[n];
        SCOPED_TRACE("case " + std::to_string(n));
        const GpuTestResults results = ResultsOf(c);
        // Must come before the levels are read: the DOF rule looks at the current draw distance as
        // well as at the scores.
        Set(p.DrawDistance, c.drawDistance);
        // Compared by position alone, so two swapped lines here would set one option's level
        // against another's.
        const std::array<int32_t, 16> got = {
            p.AntialiasingMode.GetRecommendedLevel(results),     p.AntialiasingQuality.GetRecommendedLevel(results),
            p.AmbientOcclusion.GetRecommendedLevel(results),     p.AnisotropicFiltering.GetRecommendedLevel(results),
            p.Bloom.GetRecommendedLevel(results),                p.CanopyCutout.GetRecommendedLevel(results),
            p.DOF.GetRecommendedLevel(results),                  p.DrawDistance.GetRecommendedLevel(results),
            p.EntityHighlights.GetRecommendedLevel(results),     p.LightingQuality.GetRecommendedLevel(results),
            p.Reflections.GetRecommendedLevel(results),          p.ShadowQuality.GetRecommendedLevel(results),
            p.Shadows.GetRecommendedLevel(results),              p.SmoothClipFade.GetRecommendedLevel(results),
            p.Texturing.GetRecommendedLevel(results),            p.VolumetricLighting.GetRecommendedLevel(results)};
        EXPECT_EQ(got, c.levels);
        // A rule changes nothing.
        EXPECT_EQ(p.DrawDistance.m_value, c.drawDistance);
    }
}

TEST_F(GraphicsLevelRulesTest, TheNamedCasesAndTheOptionsThatKeepTheirValue) {
    Preferences& p = Loaded();
    GpuTestResults alone;
    // A lone score of 130 is enough for level 1 of Bloom, EntityHighlights and Reflections, but
    // leaves LightingQuality and DrawDistance at 0.
    alone.Insert(256).score = 130;
    EXPECT_EQ(p.Bloom.GetRecommendedLevel(alone), 1);
    EXPECT_EQ(p.EntityHighlights.GetRecommendedLevel(alone), 1);
    EXPECT_EQ(p.Reflections.GetRecommendedLevel(alone), 1);
    EXPECT_EQ(p.LightingQuality.GetRecommendedLevel(alone), 0);
    EXPECT_EQ(p.DrawDistance.GetRecommendedLevel(alone), 0);

    GpuTestResults pair;
    pair.Insert(261).score = 500;
    pair.Insert(256).score = 300;
    EXPECT_EQ(p.Bloom.GetRecommendedLevel(pair), 3);
    for (int32_t drawDistance : {0, 1, 2, 3}) {
        Set(p.DrawDistance, drawDistance);
        // The scores stay the same through the loop, so the step from 0 to 1 between draw
        // distances 1 and 2 comes from that option alone.
        EXPECT_EQ(p.DOF.GetRecommendedLevel(pair), drawDistance >= 2 ? 1 : 0) << drawDistance;
    }
    // Both sides of a bound, with test 256 held at 400: a score of 250 in test 260 still gives
    // level 2, and 251 gives level 3. The bound itself belongs to the lower level.
    for (auto [score260, level] : {std::pair{250, 2}, std::pair{251, 3}}) {
        GpuTestResults lighting;
        lighting.Insert(256).score = 400;
        lighting.Insert(260).score = score260;
        EXPECT_EQ(p.LightingQuality.GetRecommendedLevel(lighting), level) << score260;
    }
    struct AntialiasingRow {
        int32_t sum, mode, quality;
    };
    // Mode and quality move together around two bounds. A sum of 251 gives mode 2 with quality 0,
    // while 250 falls back to mode 1 at quality 3. Within mode 1, 221 keeps quality 3 and 220
    // drops to 2.
    for (const AntialiasingRow& row : {AntialiasingRow{251, 2, 0}, {250, 1, 3}, {221, 1, 3}, {220, 1, 2}}) {
        GpuTestResults results;
        // The sum is split over two tests, for example 231 + 20 = 251, so a rule that read just
        // one of them would miss the bound.
        results.Insert(256).score = row.sum - 20;
        results.Insert(261).score = 20;
        EXPECT_EQ(p.AntialiasingMode.GetRecommendedLevel(results), row.mode) << row.sum;
        EXPECT_EQ(p.AntialiasingQuality.GetRecommendedLevel(results), row.quality) << row.sum;
    }
    // The template's rule is the current value.
    Set(p.GameRenderScale, 150u);
    Set(p.HapticFeedback, 1);
    // The same results that raise Bloom to 3 leave these two options where they were set.
    EXPECT_EQ(p.GameRenderScale.GetRecommendedLevel(pair), 150u);
    EXPECT_EQ(p.HapticFeedback.GetRecommendedLevel(pair), 1);
    EXPECT_EQ(p.GroundBlending.GetRecommendedLevel(GpuTestResults{}), 1);
}

TEST(GpuTestResultsTest, RecordsStaySortedAndSearchSumsAndFinishWork) {
    GpuTestResults results;
    // An empty list counts as finished and sums to 0, so callers that need results must check the
    // size themselves.
    EXPECT_TRUE(results.AllFinished());
    EXPECT_EQ(results.SumScores({256, 261}), 0);
    // 256 comes twice: the second Insert hands back the record already there, which is why the
    // size is 3 and not 4.
    for (int32_t id : {261, 256, 259, 256}) results.Insert(id).score = id;
    ASSERT_EQ(results.Size(), 3u);
    EXPECT_EQ(results.Records()[0].testId, 256);
    EXPECT_EQ(results.Records()[2].testId, 261);
    // 258 lies between two stored ids, so the search has to miss in the middle of the list and not
    // just past its end.
    EXPECT_EQ(results.FindResult(258), nullptr);
    ASSERT_NE(results.FindResult(259), nullptr);
    // A new record starts in state -1, which is not the finished state, so AllFinished stays false
    // until each record has been set.
    EXPECT_EQ(results.FindResult(259)->state, -1);
    // An id without a record adds nothing: 256 + 261 = 517.
    EXPECT_EQ(results.SumScores({256, 258, 261}), 517);
    EXPECT_FALSE(results.AllFinished());
    for (int32_t id : {256, 259, 261}) results.FindResult(id)->state = GpuTestResults::kStateFinished;
    EXPECT_TRUE(results.AllFinished());
    // The sum wraps as a 32-bit integer.
    results.FindResult(256)->score = INT32_MAX;
    // 259 is added to INT32_MAX: the first 1 wraps to INT32_MIN and the other 258 count up from
    // there.
    EXPECT_EQ(results.SumScores({256, 259}), INT32_MIN + 258);
}

}  // namespace
}  // namespace mrv
