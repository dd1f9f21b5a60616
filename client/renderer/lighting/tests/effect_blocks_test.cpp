// The effect block set's masks and rules with counting blocks, its define text, the start-up
// list, scoped overrides and the timed transitions (values worked out by hand).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Transitions.h"
#include "hal/render/OGL/commands/RenderItem.h"

namespace mrv {
namespace {

// Counts of the calls a block receives, held outside it because the set takes the block by
// unique_ptr. The block refers back to this, so it must exist for as long as the set can call the
// block.
struct Calls {
    int available = 0;
    int updates = 0;
    int quality = 0;
    // Tags in the order of the Bind calls. Several blocks may share one Calls, and then this shows
    // their order relative to each other.
    std::vector<int> binds;
};

// A block with no owner and no set whose answers are fixed by the constructor's flags. Each method
// counts before it answers, so a refused call is counted as well.
class CountingBlock final : public RendererEffectBlock {
public:
    CountingBlock(Calls& calls, int tag, bool available = true, bool updates = true, bool quality = true)
        : RendererEffectBlock(nullptr, nullptr),
          m_calls(calls),
          m_tag(tag),
          m_available(available),
          m_update(updates),
          m_qualityOk(quality) {}
    bool IsAvailable() override {
        ++m_calls.available;
        return m_available;
    }
    bool Update() override {
        ++m_calls.updates;
        return m_update;
    }
    bool SetQualityLevel(int32_t) override {
        ++m_calls.quality;
        return m_qualityOk;
    }
    void Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL&) override { m_calls.binds.push_back(m_tag); }

    Calls& m_calls;
    int m_tag;
    bool m_available;
    bool m_update;
    bool m_qualityOk;
};

// The rule every change of state has to keep: a feature that is enabled but has no bindable block,
// such as 19, must stay out of the active mask.
void ExpectActiveIsEnabledAndBindable(const EffectBlockSet& set) {
    EXPECT_EQ(set.ActiveMask(), set.EnabledMask() & set.BindableMask());
}

TEST(EffectDefines, AnEmptyMaskWritesTheTwoFramesAndBitsGoInOrderBetweenThem) {
    const std::string open =
        "\n/***************************************************/\n"
        "/***************** Effect Defines ******************/\n"
        "/***************************************************/\n";
    const std::string close = "\n/*************************************************/\n\n";
    // The leading newline and three lines of 53 characters with their newlines make 163. The
    // closing frame is 1 + 51 + 2 = 54.
    ASSERT_EQ(open.size(), 163u);
    ASSERT_EQ(close.size(), 54u);
    std::ostringstream empty;
    EffectBlockSet::WriteDefines(EffectMask{}, empty);
    EXPECT_EQ(empty.str(), open + close);
    EffectMask mask;
    // Set out of order on purpose: the text must still come out by ascending index, 7, 83, 105.
    for (uint32_t i : {105u, 7u, 83u}) mask.Set(i);
    std::ostringstream three;
    EffectBlockSet::WriteDefines(mask, three);
    EXPECT_EQ(three.str(),
              open + "#define GAMMA_CORRECT_INPUTS\n#define TRANSITIONS\n#define DEBUG_TERRAIN_SPECULAR_MAX\n" + close);
    EXPECT_STREQ(EffectDefineName(55), "DA7_MATERIAL");
    EXPECT_STREQ(EffectDefineName(16), "DEBUG_DA7_EMISSIVE");
    // 106 is one past the last index. The name lookup answers null there, while the set's own
    // methods assert.
    EXPECT_EQ(EffectDefineName(106), nullptr);
}

TEST(EffectBlockSetTest, EnablingAsksOnlyBlocksThatAreNotReadyAndKeepsActiveInStep) {
    EffectBlockSet set(nullptr);
    Calls ok, refusing, failing;
    set.ReplaceBlockForTest(40, std::make_unique<CountingBlock>(ok, 40), true);
    set.ReplaceBlockForTest(41, std::make_unique<CountingBlock>(refusing, 41, false), true);
    set.ReplaceBlockForTest(42, std::make_unique<CountingBlock>(failing, 42, true, false), true);

    set.SetEnabled(40, true);
    // Switching on a block that is not ready asks IsAvailable first and then Update, once each.
    // Both must agree before the enabled and ready bits are set.
    EXPECT_EQ(ok.available, 1);
    EXPECT_EQ(ok.updates, 1);
    EXPECT_TRUE(set.IsEnabled(40));
    EXPECT_TRUE(set.ReadyMask().Test(40));
    ExpectActiveIsEnabledAndBindable(set);
    set.SetEnabled(40, false);
    EXPECT_FALSE(set.IsEnabled(40));
    EXPECT_TRUE(set.ReadyMask().Test(40)) << "disabling keeps readiness";
    set.SetEnabled(40, true);
    EXPECT_EQ(ok.available, 1) << "a ready block is switched on without a call";
    EXPECT_EQ(ok.updates, 1);
    ExpectActiveIsEnabledAndBindable(set);

    // A refusal leaves the ready bit clear, so the second attempt asks again and the count reaches
    // 2. Update is not reached, since IsAvailable has already said no.
    set.SetEnabled(41, true);
    set.SetEnabled(41, true);
    EXPECT_EQ(refusing.available, 2) << "an unavailable block is asked again";
    EXPECT_EQ(refusing.updates, 0);
    EXPECT_FALSE(set.IsEnabled(41));
    set.SetEnabled(42, true);
    EXPECT_EQ(failing.updates, 1);
    EXPECT_FALSE(set.IsEnabled(42));
    EXPECT_FALSE(set.ReadyMask().Test(42));

    // A plain feature is never active.
    set.SetEnabled(19, true);
    EXPECT_TRUE(set.IsEnabled(19));
    EXPECT_FALSE(set.ActiveMask().Test(19));
    ExpectActiveIsEnabledAndBindable(set);
}

TEST(EffectBlockSetTest, AFailedQualityChangeSwitchesOffAndKeepsReady) {
    EffectBlockSet set(nullptr);
    Calls good, bad;
    set.ReplaceBlockForTest(30, std::make_unique<CountingBlock>(good, 30), true);
    set.ReplaceBlockForTest(31, std::make_unique<CountingBlock>(bad, 31, true, true, false), true);
    // A block that is not ready reports success without being asked, so true does not prove that
    // the block took the level.
    EXPECT_TRUE(set.SetQualityLevel(31, 2)) << "not ready: nothing asked";
    EXPECT_EQ(bad.quality, 0);
    // An index past the table is accepted here and also gives true, unlike SetEnabled and
    // IsEnabled, which assert.
    EXPECT_TRUE(set.SetQualityLevel(200, 1));
    set.SetEnabled(30, true);
    set.SetEnabled(31, true);
    EXPECT_TRUE(set.SetQualityLevel(30, 2));
    EXPECT_TRUE(set.SetQualityLevel(30, 2)) << "the stored level is not asked again";
    EXPECT_EQ(good.quality, 1);
    // The block's own failure clears only the enabled bit. Because readiness stays, the SetEnabled
    // below succeeds without running Update again, and the update count remains 1.
    EXPECT_FALSE(set.SetQualityLevel(31, 1));
    EXPECT_FALSE(set.IsEnabled(31));
    EXPECT_TRUE(set.ReadyMask().Test(31));
    ExpectActiveIsEnabledAndBindable(set);
    set.SetEnabled(31, true);
    EXPECT_EQ(bad.updates, 1) << "enabled again without a call";
    EXPECT_TRUE(set.IsEnabled(31));
}

TEST(EffectBlockSetTest, BindUsedVisitsActiveBitsOfTheProgramMaskInAscendingOrder) {
    EffectBlockSet set(nullptr);
    Calls calls;
    for (int i : {70, 3, 100, 64}) {
        // Indices 3, 70 and 100 are not bindable in a fresh set, so the last argument has to make
        // them so, or BindUsed would pass them by. They are added out of order to show that
        // visiting follows the index, not the order of insertion.
        set.ReplaceBlockForTest(static_cast<uint8_t>(i), std::make_unique<CountingBlock>(calls, i), true);
        set.SetEnabled(static_cast<uint8_t>(i), true);
    }
    set.SetEnabled(64, false);
    EffectMask program;
    for (int i : {100, 3, 64, 70, 19, 20}) program.Set(i);
    set.SetEnabled(19, true);
    RenderItem item;
    auto* context = reinterpret_cast<DeferredRenderContext_OGL*>(&item);  // never touched by the blocks
    auto* shader = reinterpret_cast<ShaderProgram_OGL*>(&item);
    set.BindUsed(item, *context, *shader, program);
    EXPECT_EQ(calls.binds, (std::vector<int>{3, 70, 100})) << "disabled 64 and plain 19, 20 are not visited";
    calls.binds.clear();
    EffectMask plain;
    plain.Set(19);
    set.BindUsed(item, *context, *shader, plain);
    EXPECT_TRUE(calls.binds.empty());
}

TEST(EffectBlockSetTest, BuiltBlocksAreBindableAndUnbuiltOnesRefuse) {
    EffectBlockSet set(nullptr);
    EffectMask expected;
    // The blocks a fresh set can bind before anything is enabled. Bindable does not mean
    // available: 27, 29, 35 and 48 are in this list and still refuse to switch on below. The list
    // has to follow the set's table when a block is added.
    for (int i : {9, 15, 27, 28, 29, 35, 36, 42, 46, 48, 49, 50, 53, 71, 72, 78, 93, 94, 95, 97, 103, 105}) expected.Set(i);
    EXPECT_EQ(set.BindableMask(), expected);
    set.SetEnabled(29, true);  // the sun-shadow block needs a device of shader tier 3 or more
    EXPECT_FALSE(set.IsEnabled(29));
    set.SetEnabled(35, true);  // the point-light shadow block needs a device with depth textures
    EXPECT_FALSE(set.IsEnabled(35));
    set.SetEnabled(27, true);  // the deferred-shadow block finds no texture slot without an allocator
    EXPECT_FALSE(set.IsEnabled(27));
    set.SetEnabled(48, true);  // the volumetric block needs a device with depth textures
    EXPECT_FALSE(set.IsEnabled(48));
}

TEST(EffectBlockSetDeathTest, AnIndexOutsideTheTableIsAnAssertion) {
    EffectBlockSet set(nullptr);
    // Each death statement runs in a child process, so the set in this process stays as it was for
    // the next one.
    EXPECT_DEATH(set.SetEnabled(106, true), "effect index out of range");
    EXPECT_DEATH((void)set.IsEnabled(200), "effect index out of range");
    EXPECT_DEATH((void)set.GetBlock(106), "effect index out of range");
    EXPECT_DEATH(set.ApplyDebugToggle({3, nullptr}, 106), "effect index out of range");
    EffectChangeList list;
    // The list checks the index while it is being filled, before it is given to a set.
    EXPECT_DEATH(list.Set(106, true), "effect index out of range");
}

TEST(EffectBlockSetTest, OverridesRestoreTheStatesFromBeforeThemInScopeOrder) {
    EffectBlockSet set(nullptr);
    Calls calls, refused;
    set.ReplaceBlockForTest(50, std::make_unique<CountingBlock>(calls, 50), true);
    set.ReplaceBlockForTest(51, std::make_unique<CountingBlock>(refused, 51, false), true);
    set.SetEnabled(50, true);
    // 20 is already on when the outer override asks for on. Leaving the scope must therefore keep
    // it on, which a restore that merely inverted the requests would get wrong.
    set.SetEnabled(20, true);
    {
        // Remembers 50 on, 20 on and 21 off, then applies its list.
        EffectBlockOverride outer(set, {{50, false}, {20, true}, {21, true}});
        EXPECT_FALSE(set.IsEnabled(50));
        EXPECT_TRUE(set.IsEnabled(21));
        {
            // Remembers the outer override's states, 50 off and 21 on, not those from before it.
            // The scopes must therefore end innermost first: this one puts back 50 off, and the
            // outer one then puts back 50 on.
            EffectBlockOverride inner(set, {{50, true}, {21, false}, {51, true}});
            EXPECT_TRUE(set.IsEnabled(50));
            EXPECT_FALSE(set.IsEnabled(21));
            EXPECT_FALSE(set.IsEnabled(51)) << "a refused on stays off";
        }
        EXPECT_FALSE(set.IsEnabled(50));
        EXPECT_TRUE(set.IsEnabled(21));
        set.SetEnabled(22, true);  // not in any list: survives
    }
    EXPECT_TRUE(set.IsEnabled(50));
    EXPECT_TRUE(set.IsEnabled(20));
    EXPECT_FALSE(set.IsEnabled(21));
    EXPECT_FALSE(set.IsEnabled(51));
    EXPECT_TRUE(set.IsEnabled(22));
    EXPECT_EQ(calls.updates, 1) << "switching a ready feature on and off calls no block";
    ExpectActiveIsEnabledAndBindable(set);
}

TEST(EffectBlockSetTest, TheDebugToggleAppliesOrShowsTheEnabledState) {
    EffectBlockSet set(nullptr);
    bool box = true;
    set.ApplyDebugToggle({3, &box}, 13);
    EXPECT_TRUE(set.IsEnabled(13));
    box = false;
    // With 2 the false box is not applied, so the feature stays on. With 1 below, the state goes
    // the other way and is written into the box.
    set.ApplyDebugToggle({2, &box}, 13);
    EXPECT_TRUE(set.IsEnabled(13));
    set.ApplyDebugToggle({1, &box}, 13);
    EXPECT_TRUE(box);
    box = false;
    set.ApplyDebugToggle({3, &box}, 13);
    EXPECT_FALSE(set.IsEnabled(13));
}

// Hand-worked cases of the frame-clock transitions.
TEST(TransitionsTest, LinearTransitionsBlendRetargetAndSnap) {
    Vec3Transition t;
    // Setting the target directly gives the transition a resting value, which the next SetTarget
    // starts from.
    t.targetValue = {1, 2, 3};
    t.SetTarget({5, 6, 7}, 0, 100);
    EXPECT_EQ(t.endTime, 0u);
    EXPECT_EQ(t.startTime, 0u) << "start fields kept";
    // With an end time of 0 any time counts as past the end, so even 50, earlier than the call's
    // own time of 100, gives the new target. A negative duration does the same.
    EXPECT_EQ(t.Evaluate(50), (std::array<float, 3>{5, 6, 7}));
    t.SetTarget({15, 6, -3}, -7, 100);
    EXPECT_EQ(t.Evaluate(0), (std::array<float, 3>{15, 6, -3}));

    ScalarTransition s;
    s.targetValue = {10};
    s.SetTarget({20}, 5000, 1000);
    EXPECT_EQ(s.Evaluate(999)[0], 10.0f);
    EXPECT_EQ(s.Evaluate(1000)[0], 10.0f) << "the start time gives the start value";
    // The blend runs from 1000 to 1000 + 5000 = 6000, so 3500 is halfway: 10 + 0.5 x (20 - 10) =
    // 15.
    EXPECT_EQ(s.Evaluate(3500)[0], 15.0f);
    EXPECT_EQ(s.Evaluate(6000)[0], 20.0f) << "the end time gives the target";
    EXPECT_EQ(s.Evaluate(kTransitionEndOfTime)[0], 20.0f);
    // Halfway from A = 10 to B = 20, a new target starts from (A + B) / 2.
    s.SetTarget({40}, 5000, 3500);
    EXPECT_EQ(s.startValue[0], 15.0f);
    EXPECT_EQ(s.startTime, 3500u);
    EXPECT_EQ(s.endTime, 8500u);
    // The old end time is now only halfway through the new blend: 15 + 0.5 x (40 - 15) = 27.5.
    EXPECT_EQ(s.Evaluate(6000)[0], 27.5f);
}

TEST(TransitionsTest, DirectionsTurnAlongTheGreatCircle) {
    DirectionTransition d;
    d.targetValue = {1, 0, 0};
    EXPECT_EQ(d.SetTarget({0, 0, 0}, 0, 0), (std::array<float, 3>{0, 0, 0})) << "a zero vector stays zero";
    d.SetTarget({1, 0, 0}, 0, 0);
    // The target is normalised, and the unit vector is what SetTarget returns.
    const auto unit = d.SetTarget({0, 3, 0}, 1000, 0);
    EXPECT_NEAR(unit[1], 1.0f, 1e-6f);
    const auto half = d.Evaluate(500);
    // Halfway through a 90 degree turn both parts are cos 45 = sin 45 = 0.7071, at unit length. A
    // plain component blend would give 0.5 and 0.5.
    EXPECT_NEAR(half[0], 0.70710677f, 1e-6f);
    EXPECT_NEAR(half[1], 0.70710677f, 1e-6f);
    // Opposite directions: no orthogonal part, zero length at the midpoint.
    DirectionTransition o;
    o.targetValue = {0, 0, 1};
    o.SetTarget({0, 0, -1}, 1000, 0);
    const auto mid = o.Evaluate(500);
    // The direction really vanishes here, so a caller that normalises the result has to allow for
    // zero length.
    EXPECT_NEAR(mid[0] * mid[0] + mid[1] * mid[1] + mid[2] * mid[2], 0.0f, 1e-10f);
    // Equal directions hold.
    DirectionTransition e;
    e.targetValue = {0, 1, 0};
    e.SetTarget({0, 1, 0}, 1000, 0);
    EXPECT_NEAR(e.Evaluate(300)[1], 1.0f, 1e-6f);
    // A retarget halfway starts from the unnormalised component-wise midpoint.
    DirectionTransition r;
    r.targetValue = {1, 0, 0};
    r.SetTarget({0, 1, 0}, 5000, 0);
    r.SetTarget({0, 0, 1}, 5000, 2500);
    // Evaluate at 2500 would have given 0.7071 in both components; the stored start is the shorter
    // linear blend, so the direction's length jumps at a retarget.
    EXPECT_EQ(r.startValue, (std::array<float, 3>{0.5f, 0.5f, 0.0f}));
}

TEST(TransitionsTest, ColourAndPercentTransitionsOnCallerTimes) {
    ColourTransition c;
    c.defaultColour = 0xFF102030u;
    c.currentColour = 0xFF000000u;
    // The arguments are start and end times, not the duration and current time the linear
    // transitions take.
    c.SetTarget(0xFF0000FFu, 1000, 2000);
    c.Update(1500);
    EXPECT_EQ(c.currentColour, 0xFF00007Fu) << "blue 127.5 truncates to 127";
    c.Update(1500);
    // Starting over from the current colour would move blue on to about 191; the result must
    // depend on the time alone.
    EXPECT_EQ(c.currentColour, 0xFF00007Fu) << "an update at the same time changes nothing";
    c.Update(2000);
    EXPECT_EQ(c.currentColour, 0xFF0000FFu);
    c.SetTarget(0xFFFFFFFFu, 3000, 4000);
    // 0xFFFFFFFF is -1 as a signed 32-bit value, so opaque white cannot be asked for as a target.
    EXPECT_EQ(c.targetColour, 0xFF102030u) << "-1 selects the default colour";

    PercentTransition p;
    p.SetTarget(255, 0, 100);
    // 255 gives 1.0 rather than 2.55, while 50 below is read as a percentage and gives 0.5.
    EXPECT_EQ(p.targetValue, 1.0f);
    p.SetTarget(50, 0, 100);
    EXPECT_EQ(p.targetValue, 0.5f);
    p.Update(50);
    // SetTarget has not moved the current value, so the blend still starts at 0 and is halfway to
    // 0.5.
    EXPECT_EQ(p.currentValue, 0.25f);
    p.Update(100);
    EXPECT_EQ(p.currentValue, 0.5f);
}

}  // namespace
}  // namespace mrv
