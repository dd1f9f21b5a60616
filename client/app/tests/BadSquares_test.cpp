// The standard world with one map square file broken, entered with the real client frame loop in
// this process, on the real render device in a 1280 x 720 window, against the loopback web,
// content and game servers (the world-entry script): each set of tools/contentpack/world/
// bad_squares.py served in turn. The bad file is logged once with archive 5, its group and the
// file; the square goes on as its damage allows (no ground for a cut file 5, the ground without
// the placement for a file 0 that runs past its end, the default environment for a 150-byte file
// 6) and the other eight squares are whole; 300 further frames follow and the client shuts down
// with exit code 0. The frame, read back before its swap, shows at the points that
// tools/contentpack/world/project.py --case works out no ground colour where the cut square's
// ground would be (seen from a camera turned toward it) and the ground where the left-out box
// stood, and the rest of the world in its colours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <ostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/LoginModule.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/SquareFiles.h"
#include "client/scene/world/WorldScene.h"
#include "core/file/UserPaths.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

// A set of bad_squares.py and the file it breaks.
struct BadSquare {
    const char* set;
    int32_t x, z, file;
};

void PrintTo(const BadSquare& bad, std::ostream* out)
{
    *out << bad.set << " (" << bad.x << ", " << bad.z << ") file " << bad.file;
}

std::string PrintName(const ::testing::TestParamInfo<BadSquare>& info)
{
    std::string name;
    for (const char* c = info.param.set; *c != 0; ++c) {
        if (*c != '-') name += *c;
    }
    return name;
}

class BadSquaresWorldTest : public ::testing::TestWithParam<BadSquare>, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_badsquares", s_dir, s_script));
        // The same entry with the camera turned toward the square without ground.
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "cut-ground", s_cutGroundScript, "--camera cut-ground"));
        ASSERT_NE(s_cutGroundScript, s_script);
        s_expected.clear();
        for (const char* name : {"cut-ground", "long-placement"}) {
            s_expected.emplace_back();
            ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, name, s_expected.back()));
        }
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // The servers over the case's set, the direct world login, the nine squares built and the
    // loading over.
    void EnterWorld(const std::string& contentDir, const std::string& script = s_script)
    {
        StandardWorldClient::EnterWorld(contentDir, script, s_dir);
    }

    static std::string s_dir, s_script, s_cutGroundScript;
    static std::vector<test::WorldPoints> s_expected;  // cut-ground, long-placement
};

std::string BadSquaresWorldTest::s_dir, BadSquaresWorldTest::s_script, BadSquaresWorldTest::s_cutGroundScript;
std::vector<test::WorldPoints> BadSquaresWorldTest::s_expected;

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Whether the square's current ground has a drawable level.
bool DrawsGround(const MapSquare& square)
{
    const MapSquareGeometryEntity* ground = square.ReadyGround();
    if (ground == nullptr) return false;
    for (const auto& level : ground->levelRenderables) {
        if (level) return true;
    }
    return false;
}

// Placements in the lists of the square's scenery cells.
size_t CellPlacements(const MapSquare& square)
{
    size_t count = 0;
    for (const auto& row : square.sceneryCells) {
        for (const auto& cell : row) {
            const auto* set = dynamic_cast<const LocEntityManager*>(cell.get());
            if (set == nullptr) continue;
            for (const auto& tier : set->tiers) count += tier.placements.size();
        }
    }
    return count;
}

TEST_P(BadSquaresWorldTest, TheBadFileIsLoggedOnceTheSquareGoesOnAndTheClientRunsOnAndExitsCleanly)
{
    const BadSquare& bad = GetParam();
    test::LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(EnterWorld(std::string(MRV_CONTENT_BAD_SQUARES_DIR) + "/" + bad.set));
    WorldScene* scene = Scene();
    ASSERT_NE(scene, nullptr);

    // Scenery from tools/contentpack/world/world.py: one box in (49, 50), two in (50, 50). The
    // squares build scenery up to the band of the draw-distance setting (its code for the scene);
    // those farther off build none.
    const auto withinDrawDistance = [&](const MapSquare& square) {
        return square.wantedDetail <= scene->distanceBands.CurrentBand();
    };
    ASSERT_TRUE(FramesUntil([&] {
        for (int32_t sz = kFirstSquare; sz <= kLastSquare; ++sz) {
            for (int32_t sx = kFirstSquare; sx <= kLastSquare; ++sx) {
                const MapSquare* square = scene->SquareAt(sx, sz);
                if (square == nullptr || (withinDrawDistance(*square) && !square->sceneryDistributed)) return false;
            }
        }
        return true;
    }, 2000)) << "the scenery of every square within the draw distance distributed";
    for (int32_t sz = kFirstSquare; sz <= kLastSquare; ++sz) {
        for (int32_t sx = kFirstSquare; sx <= kLastSquare; ++sx) {
            SCOPED_TRACE(std::to_string(sx) + ", " + std::to_string(sz));
            const MapSquare& square = *scene->SquareAt(sx, sz);
            EXPECT_EQ(square.sceneryDistributed, withinDrawDistance(square));
            EXPECT_EQ(square.sceneryCells.empty(), !withinDrawDistance(square));
            const bool isBad = sx == bad.x && sz == bad.z;
            EXPECT_EQ(DrawsGround(square), !(isBad && bad.file == 5));
            // (50, 50) holds two boxes and the ember stand.
            const size_t placed = sx == 49 && sz == 50 ? (isBad && bad.file == 0 ? 0 : 1) : sx == 50 && sz == 50 ? 3 : 0;
            EXPECT_EQ(square.placements.size(), placed);
            EXPECT_EQ(CellPlacements(square), placed);
            ASSERT_TRUE(square.newestEnvironment);
            const auto& own = square.newestEnvironment->squareEnvironment;
            ASSERT_TRUE(own);
            EXPECT_EQ(own == DefaultEnvironmentParameters(), isBad && bad.file == 6);
        }
    }

    // 300 further frames in the world, then the client shuts down.
    for (int i = 0; i < 300; ++i) {
        Frame();
        ASSERT_EQ(State(), kInWorld) << "frame " << i;
    }
    app->ReleaseStartupCallbacks();
    app->Shutdown();
    EXPECT_EQ(app->ExitCode(), 0);
    app->DestroyWindow();
    app.reset();

    const std::string log = capture.Take();
    const std::string line = "Archive 5 group " + std::to_string(uint32_t(bad.x) | uint32_t(bad.z) << 7) + " file " +
                             std::to_string(bad.file) + ": ";
    EXPECT_EQ(Count(log, line), 1) << log;
    EXPECT_EQ(Count(log, "Archive 5 group "), 1) << log;
}

using BadSquaresDrawnTest = BadSquaresWorldTest;

TEST_P(BadSquaresDrawnTest, TheFrameShowsTheDamageAtTheProjectedPoints)
{
    const BadSquare& bad = GetParam();
    const bool cutGround = bad.file == 5;
    ASSERT_NO_FATAL_FAILURE(EnterWorld(std::string(MRV_CONTENT_BAD_SQUARES_DIR) + "/" + bad.set,
                                       cutGround ? s_cutGroundScript : s_script));
    // The cut-ground script turns the camera once the loading is over: first the turn.
    Vector3 eye, look;
    Camera& camera = Access::WorldView(*app).GetOrbitCamera();
    if (cutGround) {
        ASSERT_TRUE(FramesUntil([&] { return camera.GetEyePositionF(eye) && eye.x > 3230 * 512; }, 2000)) << Dump();
    }
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    // Tile centres of the world table's cameras (tools/contentpack/world/world.py), eye 3072
    // above the ground (0 there), look-at on it.
    const int32_t eyeTile[2] = {cutGround ? 3240 : 3200, cutGround ? 3232 : 3193};
    const int32_t lookTile[2] = {cutGround ? 3250 : 3201, cutGround ? 3232 : 3207};
    EXPECT_FLOAT_EQ(eye.x, eyeTile[0] * 512 + 256);
    EXPECT_FLOAT_EQ(eye.y, 3072);
    EXPECT_FLOAT_EQ(eye.z, eyeTile[1] * 512 + 256);
    EXPECT_FLOAT_EQ(look.x, lookTile[0] * 512 + 256);
    EXPECT_FLOAT_EQ(look.y, 0);
    EXPECT_FLOAT_EQ(look.z, lookTile[1] * 512 + 256);

    // The square lighting measured again under the squares' own environment, and its blends over.
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    // The case's colours through the frame's tone mapping at the luminance it adapted to.
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    test::WorldPoints expected;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, cutGround ? "cut-ground" : "long-placement", expected, adapted));
    ASSERT_EQ(expected.points.size(), s_expected[cutGround ? 0 : 1].points.size());
    for (const test::CheckPoint& point : expected.points) {
        SCOPED_TRACE(point.name);
        std::array<double, 3> mean;
        const std::string nearest = test::NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean);
        const std::string where = "at (" + std::to_string(point.x) + ", " + std::to_string(point.y) +
                                  ") the mean is " + std::to_string(mean[0]) + " " + std::to_string(mean[1]) + " " +
                                  std::to_string(mean[2]);
        if (point.colour == "none") {
            EXPECT_NE(nearest.rfind("ground", 0), 0u) << where << ", nearest " << nearest;
        } else {
            EXPECT_EQ(nearest, point.colour) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachDrawnDamage, BadSquaresDrawnTest,
                         ::testing::Values(BadSquare{"cut-ground", 51, 50, 5}, BadSquare{"long-placement", 49, 50, 0}),
                         PrintName);

INSTANTIATE_TEST_SUITE_P(EachDamage, BadSquaresWorldTest,
                         ::testing::Values(BadSquare{"cut-ground", 51, 50, 5}, BadSquare{"long-placement", 49, 50, 0},
                                           BadSquare{"short-environment", 50, 49, 6}),
                         PrintName);

}  // namespace
}  // namespace mrv
