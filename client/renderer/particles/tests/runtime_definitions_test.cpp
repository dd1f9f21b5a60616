// The compile step from decoded particle definitions to runtime ones, against values worked out
// by hand from the conversion rules: the speed, size and colour targets and their rates, the
// falloff rates, the effector strength and reach, and the tables' last entries left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/RuntimeParticleDefinitions.h"

namespace mrv {
namespace {

// Feeds hand-made tables to CompileParticleDefinitions and compares the runtime records with
// worked values. Table builds a table with the extra last entry, CompileOne runs a single emitter
// definition through it, and the effector test fills its table itself. Bits compares floats by
// their bit pattern, because a missing target or rate is stored as the tiny float 0x00800000,
// which must be matched exactly and not taken for zero.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A table of n emitter and k effector entries (plus the last, file-less ones).
ParticleDefinitionTable Table(size_t n, size_t k) {
    ParticleDefinitionTable table;
    // EXPECT and not ASSERT, because gtest's ASSERT can't be used in a function that returns a
    // value.
    EXPECT_TRUE(table.emitterEntries.Resize(n + 1, kArrayReallocate));
    ParticleDefinition::SetDefaults(table.emitterEntries.Data(), n + 1);
    EXPECT_TRUE(table.effectorEntries.Resize(k + 1, kArrayReallocate));
    // The bounds leave out the extra last entry, as in a table of n + 1 where only n are compiled.
    table.emitterIdBound = uint32_t(n);
    table.effectorIdBound = uint32_t(k);
    return table;
}

// The one record compiled from d, in an array of one.
Array<RuntimeEmitterDefinition> CompileOne(const ParticleEmitterDefinition& d) {
    ParticleDefinitionTable table = Table(1, 0);
    // The entry goes back to the struct's own defaults and then takes over just the fields listed
    // below. A test that sets another field has to add it here, or the value never reaches the
    // compile.
    table.emitterEntries[0] = ParticleEmitterDefinition();
    table.emitterEntries[0].speed[0] = d.speed[0];
    table.emitterEntries[0].speed[1] = d.speed[1];
    table.emitterEntries[0].targetSpeed = d.targetSpeed;
    table.emitterEntries[0].targetSpeedPercentage = d.targetSpeedPercentage;
    table.emitterEntries[0].lifetime[0] = d.lifetime[0];
    table.emitterEntries[0].lifetime[1] = d.lifetime[1];
    table.emitterEntries[0].colour[0] = d.colour[0];
    table.emitterEntries[0].colour[1] = d.colour[1];
    table.emitterEntries[0].targetColour = d.targetColour;
    table.emitterEntries[0].targetColourPercentage = d.targetColourPercentage;
    table.emitterEntries[0].targetAlphaPercentage = d.targetAlphaPercentage;
    table.emitterEntries[0].falloffKind = d.falloffKind;
    table.emitterEntries[0].falloffRate = d.falloffRate;
    Array<RuntimeEmitterDefinition> emitters;
    Array<RuntimeEffectorDefinition> effectors;
    CompileParticleDefinitions(table, emitters, effectors);
    EXPECT_EQ(emitters.Count(), 1u);
    return emitters;
}

TEST(RuntimeParticleDefinitions, SpeedTargetsAndTheirEndAges) {
    ParticleEmitterDefinition same;
    same.speed[0] = same.speed[1] = same.targetSpeed = 1000;
    same.lifetime[1] = 100;
    // Kept in a named array because the reference on the next line points into it.
    const Array<RuntimeEmitterDefinition> compiled = CompileOne(same);
    const RuntimeEmitterDefinition& none = compiled[0];
    EXPECT_EQ(Bits(none.targetSpeed), 0x00800000u) << "min = max = target: no target";
    EXPECT_EQ(Bits(none.targetSpeedEndAge), 0x00800000u);
    EXPECT_EQ(Bits(none.speedRate), 0x00800000u);

    ParticleEmitterDefinition half;
    half.speed[0] = 0;
    half.speed[1] = 2000;
    half.targetSpeed = 3000;
    half.lifetime[1] = 100;
    half.targetSpeedPercentage = 50;
    const Array<RuntimeEmitterDefinition> halves = CompileOne(half);
    const RuntimeEmitterDefinition& r = halves[0];
    EXPECT_FLOAT_EQ(r.targetSpeedEndAge, 1.0f) << "100 ticks at 50 %";
    EXPECT_FLOAT_EQ(r.targetSpeed, 3000 * 0.00019073486f);
    // (t - a - (b - a) / 2) / E with a = 0, b = 2000 and t = 3000 units.
    EXPECT_FLOAT_EQ(r.speedRate, 2000 * 0.00019073486f);
    // 100 ticks become 2 seconds, so a tick is a fiftieth of a second.
    EXPECT_FLOAT_EQ(r.lifetime[1], 2.0f);
}

TEST(RuntimeParticleDefinitions, ColoursTurnToRgbaAndAlphaZeroMeansOpaque) {
    struct Case {
        uint32_t min, max;
        uint32_t alphaPercentage;
        uint32_t wantMin, wantMax;
    };
    // Input has alpha in the top byte and output has it in the lowest: 0x80FF0000 becomes
    // 0xFF000080. In the first two rows both alphas turn to 0xFF, even the 0x80 of the second row.
    const Case cases[] = {
        {0x00FF0000u, 0x0000FF00u, 100, 0xFF0000FFu, 0x00FF00FFu},  // both alphas 0
        {0x80FF0000u, 0x0000FF00u, 0, 0xFF0000FFu, 0x00FF00FFu},    // max alpha 0, alpha percentage 0
        {0x80FF0000u, 0x0000FF00u, 100, 0xFF000080u, 0x00FF0000u},  // kept as they are
    };
    for (const Case& c : cases) {
        ParticleEmitterDefinition d;
        d.colour[0] = c.min;
        d.colour[1] = c.max;
        d.targetAlphaPercentage = c.alphaPercentage;
        const Array<RuntimeEmitterDefinition> one = CompileOne(d);
        const RuntimeEmitterDefinition& r = one[0];
        EXPECT_EQ(r.colour[0], c.wantMin) << std::hex << c.min;
        EXPECT_EQ(r.colour[1], c.wantMax) << std::hex << c.max;
        // The first index picks the channel in red, green, blue, alpha order; the second picks the
        // minimum at 0 and the range at 2.
        EXPECT_EQ(r.channels[0][0], int32_t(c.wantMin >> 24));
        // The range is signed: in the third row alpha runs from 0x80 to 0, which gives -128.
        EXPECT_EQ(r.channels[3][2], int32_t(c.wantMax & 0xFF) - int32_t(c.wantMin & 0xFF));
        EXPECT_EQ(Bits(r.alphaRate), 0x00800000u) << "no target colour: no rate";
    }
    // Alpha 100 to 200 with a target alpha of 150: the change is 0, stored as 255.
    ParticleEmitterDefinition d;
    d.colour[0] = 0x64102030u;
    d.colour[1] = 0xC8102030u;
    // An alpha of 0x96 sets the top bit and makes the value negative as an int32_t, yet it must
    // still count as a target.
    d.targetColour = int32_t(0x96405060u);
    // 50 ticks are 1 second, so the rates below equal the plain channel differences.
    d.lifetime[1] = 50;
    const Array<RuntimeEmitterDefinition> target = CompileOne(d);
    const RuntimeEmitterDefinition& r = target[0];
    EXPECT_EQ(r.targetColour, 0x40506096u);
    EXPECT_FLOAT_EQ(r.targetColourEndAge, 1.0f);
    EXPECT_EQ(r.alphaRate, 255.0f);
    // Minimum and maximum red are both 0x10, so the change is 64 - 16 = 48 in one second.
    EXPECT_FLOAT_EQ(r.colourRate[0], float(0x40 - 0x10));
}

TEST(RuntimeParticleDefinitions, FalloffRatesByKind) {
    struct Case {
        uint32_t kind;
        int32_t rate;
        float want;
    };
    // 64 / 25600 = 0.0025 for kind 1 and 64 / 6553600 = 9.765625e-06 for kind 2. The negative rate
    // has to end up as 0.
    for (const Case& c : {Case{1, -5, 0.0f}, Case{1, 64, 0.0025f}, Case{2, 64, 9.7656e-06f}, Case{0, 0, 0.0f}}) {
        ParticleEmitterDefinition d;
        d.falloffKind = c.kind;
        d.falloffRate = c.rate;
        // The tolerance is far below the smallest expected rate, so a kind 2 result of 0 would
        // fail.
        EXPECT_NEAR(CompileOne(d)[0].falloffRate, c.want, 1e-9f) << c.kind << " " << c.rate;
    }
}

TEST(RuntimeParticleDefinitions, EffectorStrengthAndReachAndTheLastEntriesLeftOut) {
    ParticleDefinitionTable table = Table(2, 4);
    const uint32_t kinds[] = {1, 2, 0, 5};
    for (size_t i = 0; i < 4; ++i) {
        ParticleEffectorDefinition& e = table.effectorEntries[i];
        // Components 3 and 4 give a force of length 5, which is the strength expected below.
        e.force[0] = 3.0f;
        e.force[2] = 4.0f;
        e.falloffKind = kinds[i];
        e.falloffDivisor = 2;
        e.reversed = i == 2 ? 1 : 0;
    }
    // The last entry gets a real kind, so it is left out for its position and not for being blank.
    table.effectorEntries[4].falloffKind = 1;
    Array<RuntimeEmitterDefinition> emitters;
    Array<RuntimeEffectorDefinition> effectors;
    CompileParticleDefinitions(table, emitters, effectors);
    ASSERT_EQ(emitters.Count(), 2u) << "entry N is not compiled";
    ASSERT_EQ(effectors.Count(), 4u) << "entry K is not compiled";
    EXPECT_EQ(emitters[1].id, 1u);
    EXPECT_NEAR(effectors[0].strength, 5.0f, 1e-6f);
    EXPECT_NEAR(effectors[0].reach, 400.0f, 1e-3f) << "kind 1: (5 x 8 / 2) squared";
    // The same 5 x 8 / 2 = 20 as for kind 1, but not squared.
    EXPECT_NEAR(effectors[1].reach, 20.0f, 1e-5f) << "kind 2";
    // The largest finite float, so the reach has no practical limit.
    EXPECT_EQ(effectors[2].reach, 3.4028235e38f) << "kind 0";
    EXPECT_NEAR(effectors[2].strength, -5.0f, 1e-6f) << "reversed";
    EXPECT_EQ(effectors[3].reach, 3.4028235e38f) << "kinds above 2 reach as kind 0";
    EXPECT_EQ(effectors[0].falloffDivisor, 2.0f);
    EXPECT_EQ(effectors[3].id, 3u);
    // A second compile into arrays of the right size reuses them.
    const void* before = emitters.Data();
    CompileParticleDefinitions(table, emitters, effectors);
    EXPECT_EQ(emitters.Data(), before);
}

}  // namespace
}  // namespace mrv
