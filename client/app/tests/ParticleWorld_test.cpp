// The standard world's ember stand entered with the real client frame loop in this process, on
// the real render device in a 1280 x 720 window, against the loopback web, content and game
// servers: the renderer's particle manager loads and compiles archive 27 as served, the stand's
// emitter point (a scenery loc with emitters on) gets a particle system that the manager
// simulates, and the frame, read back before its swap, shows the definition's colour where
// client/renderer/particles/tests/particle_expected.py --world projects the emitter through the
// scripted camera, and the world's own colour just beside the particles.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "core/tests/TestTools.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

// The stand's emitter definition (standard/content.py EMBER): one colour, 0xAARRGGBB.
constexpr uint32_t kEmberColour = 0xFFF07818u;

class ParticleWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_particleworld", s_dir, s_script)); }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    ParticleManager& Particles() { return app->GetSceneRenderer()->Particles(); }
    // The live particles of every system the manager simulates.
    int32_t LiveParticles()
    {
        int32_t n = 0;
        for (const ParticleSystem* system : Particles().Systems()) n += system->particleCount;
        return n;
    }
    // The script's points, the colours at the luminance the frame adapted to.
    static test::WorldPoints Expected(float adapted)
    {
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", double(adapted));
        const std::string out = s_dir + "/ember-points.txt";
        int status = -1;
        test::RunCommand("python3 " + std::string(MRV_SOURCE_DIR) +
                             "/client/renderer/particles/tests/particle_expected.py --world " + out + " " + value,
                         &status);
        EXPECT_EQ(status, 0);
        return test::ReadWorldPoints(out);
    }

    static std::string s_dir, s_script;
};

std::string ParticleWorldTest::s_dir, ParticleWorldTest::s_script;

TEST_F(ParticleWorldTest, TheEmberStandsParticlesShowTheDefinitionsColourWhereTheEmitterProjects)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    ASSERT_TRUE(FramesUntil([&] { return Particles().Compiled(); }, 3000)) << Dump();
    // Archive 27 as served: one emitter kind (the table keeps id bound + 1 = 2 entries, the last
    // never compiled) and one effector kind.
    ASSERT_EQ(Particles().EmitterDefinitions().Count(), 1u);
    EXPECT_EQ(Particles().EffectorDefinitions().Count(), 1u);
    const RuntimeEmitterDefinition& ember = Particles().EmitterDefinitions()[0];
    EXPECT_EQ(ember.colour[0], (kEmberColour << 8) | (kEmberColour >> 24)) << "0xRRGGBBAA";
    EXPECT_EQ(ember.colour[1], ember.colour[0]);
    EXPECT_FLOAT_EQ(ember.lifetime[1], 1.0f);
    EXPECT_FLOAT_EQ(ember.size[0], 128.0f);

    // The stand's system fills: 50 a second for 1 s each.
    ASSERT_TRUE(FramesUntil([&] { return LiveParticles() >= 10; }, 3000)) << Dump() << "live " << LiveParticles();
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    ASSERT_EQ(Particles().Systems().size(), 1u);
    const ParticleSystem& system = *Particles().Systems()[0];
    EXPECT_GT(system.particleCount, 0);

    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    const test::WorldPoints expected = Expected(adapted);
    ASSERT_EQ(expected.points.size(), 2u);
    for (const test::CheckPoint& point : expected.points) {
        SCOPED_TRACE(point.name);
        std::array<double, 3> mean;
        EXPECT_EQ(test::NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean), point.colour)
            << "at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " " << mean[1] << " "
            << mean[2];
        if (point.colour == "ember") {
            const auto& want = expected.colours.front().rgb;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[size_t(c)], want[size_t(c)], 6.0) << c;
        }
    }
}

}  // namespace
}  // namespace mrv
