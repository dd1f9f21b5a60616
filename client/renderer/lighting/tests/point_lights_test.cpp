// Point lights without a device: the flicker noise table and the intensities over the light
// types, times and phase offsets against point_light_cases.py, the one-time lookup of an
// animation definition, and the copy of a placed object's light template.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "client/renderer/lighting/PointLight.h"

namespace mrv {
namespace {

#include "point_light_cases.inc"

// Answers the definitions of kAnimations by index, or nothing while not ready; counts lookups.
class TableAnimations : public LightAnimationSource {
public:
    // The counter goes up before any check, so refused lookups count too. A false return leaves
    // out untouched, which lets a caller keep its own values until a definition is found.
    bool FindLightAnimation(int32_t id, LightAnimationParameters& out) override {
        ++lookups;
        if (!ready || id < 0 || id >= int32_t(std::size(kAnimations))) return false;
        const LightAnimationCase& a = kAnimations[id];
        // The braces fill out by position, so the order waveform, base, amplitude, speed has to
        // match the fields of LightAnimationParameters.
        out = {a.waveform, a.base, a.amplitude, a.speed};
        return true;
    }
    bool ready = true;
    int32_t lookups = 0;
};

// Four threads race to make the first call to LightNoiseTable, then the test compares the pointers
// they got. A table built once per thread or per call would give differing addresses.
TEST(PointLights, NoiseTableEqualsTheFadeWave) {
    std::vector<const double*> seen(4, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed, and the vector must not grow
    // while the references are held. A light that starts with spans yields null, which then fails
    // the pointer comparison.
    for (auto& s : seen) threads.emplace_back([&s] { s = PointLight().spans.Count() == 0 ? LightNoiseTable() : nullptr; });
    // The joins come before the reads of seen; without them the comparison would race with the
    // writes.
    for (auto& t : threads) t.join();
    for (const double* s : seen) EXPECT_EQ(s, LightNoiseTable()) << "one table for the process";
    const double* table = LightNoiseTable();
    for (int32_t i = 0; i < PointLight::kNoiseEntries; ++i) EXPECT_NEAR(table[i], kNoiseTable[i], 1e-12) << i;
}

TEST(PointLights, IntensityOverTypesTimesAndPhases) {
    for (const IntensityCase& c : kIntensityCases) {
        PointLight light;
        light.type = c.type;
        light.phaseOffset = c.phase;
        TableAnimations animations;
        if (c.type == PointLight::kAnimatedType) {
            // As decoded: the constructor's preset stays until the definition is found.
            light.animationId = c.animation >= 0 ? c.animation : 99;
        } else {
            // The type has to be set before this call, as the preset is chosen by it and the
            // method takes no argument.
            light.ApplyTypePreset();
        }
        // The pair holds the light's scaled value first and the raw level second.
        const auto [value, level] = light.EvaluateIntensity(&animations, c.time, c.steady != 0);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " animation " << c.animation << " phase " << c.phase
                                        << " time " << c.time << " steady " << c.steady);
        EXPECT_EQ(level, float(c.level));
        EXPECT_EQ(value, c.value);
        if (c.type == PointLight::kAnimatedType) {
            // A found definition resets the id to -1. A failed lookup leaves 99 in place, so a
            // later call can try again.
            EXPECT_EQ(light.animationId, c.animation >= 0 ? -1 : 99);
        }
    }
}

// With the steady flag the waveform and the time drop out: the level is amplitude plus base, and
// the value is intensity times level over 2048. Type 7, with base 1280 and amplitude 768, has
// level 2048, so intensity 3 gives exactly 3.
TEST(PointLights, SteadyLightsGiveAmplitudePlusBase) {
    for (int32_t type = 0; type <= 31; ++type) {
        PointLight light;
        light.type = type;
        light.ApplyTypePreset();
        light.intensity = 3.0f;
        for (uint32_t t : {0u, 333u, 99999u}) {
            const auto [value, level] = light.EvaluateIntensity(nullptr, t, true);
            EXPECT_EQ(level, float(light.amplitude + light.base)) << type;
            EXPECT_FLOAT_EQ(value, 3.0f * float(light.amplitude + light.base) / 2048.0f) << type;
        }
    }
}

TEST(PointLights, AnimationDefinitionIsLookedUpUntilFoundThenOnce) {
    PointLight light;
    light.type = PointLight::kAnimatedType;
    light.animationId = 1;
    TableAnimations animations;
    animations.ready = false;
    for (int32_t i = 0; i < 3; ++i) {
        // The light was built without a preset call or a definition, so 2048 comes from the values
        // its constructor left.
        EXPECT_EQ(light.EvaluateIntensity(&animations, 10, false).second, 2048.0f) << "full level meanwhile";
    }
    EXPECT_EQ(animations.lookups, 3) << "keeps trying while not ready";
    // A null source is accepted and does not touch the counter, which is why the count below goes
    // from 3 to 4 and not further.
    EXPECT_EQ(light.EvaluateIntensity(nullptr, 10, false).second, 2048.0f) << "no manager: nothing found";
    animations.ready = true;
    (void)light.EvaluateIntensity(&animations, 10, false);
    (void)light.EvaluateIntensity(&animations, 11, false);
    // Three refused lookups plus one successful one make 4. The call at time 11 finds the id
    // already at -1 and skips the source.
    EXPECT_EQ(animations.lookups, 4) << "found once, never asked again";
    EXPECT_EQ(light.animationId, -1);
    EXPECT_EQ(light.waveform, kAnimations[1].waveform);
    EXPECT_EQ(light.base, kAnimations[1].base);
    EXPECT_EQ(light.amplitude, kAnimations[1].amplitude);
    EXPECT_EQ(light.speed, kAnimations[1].speed);
}

TEST(PointLights, FromDefinitionCopiesTheTemplate) {
    PointLight from;
    from.level = 2;
    from.x = 1.0f;
    from.extendsDown = 1;
    from.extendsUp = 1;
    (void)from.spans.Resize(3, kArrayReallocate);
    from.spans[0] = 0x0001;
    from.spans[1] = 0x0003;
    from.spans[2] = 0x0101;
    from.type = 7;
    // Waveform 5 and speed 1 must not survive the copy: the rows without an animation expect 3 and
    // 4096 from the preset of type 7.
    from.waveform = 5;
    from.colour = 0x123456;
    from.range = 768;
    from.diameter = 3;
    from.reach = 3434;
    from.signedParameter = -7;
    from.intensity = 9.0f;
    from.falloffExponent = 2.0f;
    from.wrapFactor = 0.25f;
    from.castsShadow = 1;
    from.phaseOffset = 512;
    from.speed = 1;
    from.enabled = 0;

    // The first three fields are inputs, the rest the expected results; the rows below are filled
    // by position.
    struct Case {
        int32_t atLevel;
        float factor;
        int32_t animationId;
        int32_t level, waveform, base, amplitude, speed;
        float factorOut;
    };
    // A factor of 0 stays 0, while 0.5 and -3 both come out as 1. An atLevel of -1 keeps the
    // template's level 2, and 0 or 1 replaces it.
    const Case cases[] = {
        {-1, 0.5f, -1, 2, 3, 1280, 768, 4096, 1.0f},  // template level; type 7's preset
        {1, 0.0f, -1, 1, 3, 1280, 768, 4096, 0.0f},
        {0, -3.0f, 12, 0, -1, 0, 0, 0, 1.0f},  // waits for its definition: level 0 meanwhile
    };
    for (const Case& c : cases) {
        from.factor = c.factor;
        from.animationId = c.animationId;
        PointLight light;
        light.FromDefinition(from, Vector3{10.0f, 20.0f, 30.0f}, c.atLevel);
        EXPECT_EQ(light.level, c.level);
        // The position comes from the vector argument, with its y going to height; the template's
        // own x of 1 must not show through.
        EXPECT_EQ(light.x, 10.0f);
        EXPECT_EQ(light.height, 20.0f);
        EXPECT_EQ(light.z, 30.0f);
        EXPECT_EQ(light.extendsDown, 1);
        EXPECT_EQ(light.extendsUp, 1);
        // An assertion, because the next line indexes the third span.
        ASSERT_EQ(light.spans.Count(), 3u);
        EXPECT_EQ(light.spans[2], 0x0101u);
        EXPECT_EQ(light.type, 7);
        EXPECT_EQ(light.colour, 0x123456u);
        EXPECT_EQ(light.range, 768u);
        EXPECT_EQ(light.phaseOffset, 512);
        EXPECT_EQ(light.reach, 3434);
        EXPECT_EQ(light.animationId, c.animationId);
        EXPECT_EQ(light.signedParameter, -7);
        EXPECT_EQ(light.intensity, 9.0f);
        EXPECT_EQ(light.falloffExponent, 2.0f);
        EXPECT_EQ(light.wrapFactor, 0.25f);
        EXPECT_EQ(light.castsShadow, 1);
        EXPECT_EQ(light.factor, c.factorOut);
        EXPECT_EQ(light.waveform, c.waveform);
        EXPECT_EQ(light.base, c.base);
        EXPECT_EQ(light.amplitude, c.amplitude);
        EXPECT_EQ(light.speed, c.speed);
        EXPECT_EQ(light.diameter, 0u) << "not copied";
        EXPECT_EQ(light.enabled, 1) << "not copied";
        if (c.animationId != -1) {
            // Base and amplitude were cleared by the copy, so a placed light waiting for its
            // definition is dark, unlike the default-built light above, which stays at 2048.
            EXPECT_EQ(light.EvaluateIntensity(nullptr, 5, false).second, 0.0f);
        }
    }
}

}  // namespace
}  // namespace mrv
