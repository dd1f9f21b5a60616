// A type-31 point light finds its light animation definition through the real definition manager
// over the loopback content server: not while the manager is loading, once when it is ready.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/scene/world/LightAnimations.h"

namespace mrv {
namespace {

TEST(LightAnimations, AnimatedLightResolvesOnceTheManagerIsReady)
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string grounds = test::GroupJson(1, test::EmptyRecords(5));
    const size_t at = manifest.find(grounds);
    ASSERT_NE(at, std::string::npos) << "the definition set no longer holds archive 2's group 1";
    // Record 5: triangle (opcode 1), speed 3000, amplitude 2348, offset -300, end.
    manifest.insert(at + grounds.size(), ", " + test::GroupJson(31, {{5, "0105020bb803092c04fed400"}}));
    std::string log;
    const std::string root = test::PackDefinitionSet(manifest, &log);
    ASSERT_FALSE(root.empty()) << log;
    test::ServedDefinitions served;
    ASSERT_TRUE(served.Start(root));
    DefinitionLightAnimations animations(served.manager.get());

    PointLight light;
    light.type = PointLight::kAnimatedType;
    light.animationId = 5;
    light.intensity = 2.0f;
    ASSERT_NE(served.manager->State(), DefinitionLoadState::Ready);
    EXPECT_EQ(light.EvaluateIntensity(&animations, 100, false).second, 2048.0f) << "full level while loading";
    EXPECT_EQ(light.animationId, 5) << "kept for a later call";

    int32_t calls = 0;
    const bool resolved = served.store->TickUntil([&] {
        served.manager->Update();
        ++calls;
        (void)light.EvaluateIntensity(&animations, 100, false);
        return light.animationId == -1;
    }, 30000);
    ASSERT_TRUE(resolved) << "after " << calls << " calls";
    EXPECT_EQ(light.waveform, 5);
    EXPECT_EQ(light.speed, 3000);
    EXPECT_EQ(light.amplitude, 2348);
    EXPECT_EQ(light.base, -300);
    // p = 100 x 3000 / 50 & 2047 = 1904: triangle 2 x (2048 - 1904) = 288; 288 x 2348 >> 11 = 330.
    const auto [value, level] = light.EvaluateIntensity(&animations, 100, false);
    EXPECT_EQ(level, 330.0f - 300.0f);
    EXPECT_FLOAT_EQ(value, 2.0f * 30.0f / 2048.0f);
    (void)std::system(("rm -rf '" + root.substr(0, root.rfind('/')) + "'").c_str());
}

}  // namespace
}  // namespace mrv
