// The timed irradiance blend: values before, inside and after the window, a target set
// mid-blend, immediate sets.
#include <gtest/gtest.h>

#include "client/scene/world/IrradianceTransition.h"

namespace mrv {
namespace {

SHIrradianceTerms Filled(float v)
{
    SHIrradianceTerms terms;
    for (auto& term : terms.terms)
        for (float& f : term) f = v;
    return terms;
}

void ExpectAll(const SHIrradianceTerms& terms, float v)
{
    for (const auto& term : terms.terms)
        for (float f : term) EXPECT_NEAR(f, v, 1e-6f);
}

TEST(IrradianceTransition, BlendWindow)
{
    IrradianceTransition blend(Filled(1.0f));
    ExpectAll(blend.ValueAt(0), 1.0f);
    blend.SetTarget(Filled(5.0f), 1000, 2000);
    ExpectAll(blend.ValueAt(1999), 1.0f);   // before the start: the from value
    ExpectAll(blend.ValueAt(2000), 1.0f);
    ExpectAll(blend.ValueAt(2250), 2.0f);   // a quarter of the way
    ExpectAll(blend.ValueAt(3000), 5.0f);   // at the end: the target
    ExpectAll(blend.ValueAt(99999), 5.0f);
}

TEST(IrradianceTransition, MidBlendTargetStartsFromBlendedValue)
{
    IrradianceTransition blend(Filled(0.0f));
    blend.SetTarget(Filled(8.0f), 800, 1000);
    blend.SetTarget(Filled(-4.0f), 400, 1400);  // halfway: value 4
    EXPECT_EQ(blend.StartTime(), 1400u);
    EXPECT_EQ(blend.EndTime(), 1800u);
    ExpectAll(blend.From(), 4.0f);
    ExpectAll(blend.ValueAt(1600), 0.0f);
    ExpectAll(blend.ValueAt(1800), -4.0f);
}

TEST(IrradianceTransition, NonPositiveDurationJumps)
{
    for (int64_t duration : {0, -1, -750}) {
        IrradianceTransition blend(Filled(1.0f));
        blend.SetTarget(Filled(3.0f), 1000, 500);
        blend.SetTarget(Filled(7.0f), duration, 700);
        EXPECT_EQ(blend.EndTime(), 0u) << duration;
        ExpectAll(blend.ValueAt(700), 7.0f);
        ExpectAll(blend.ValueAt(0), 7.0f);
    }
}

}  // namespace
}  // namespace mrv
