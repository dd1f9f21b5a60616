// The standard world with a storey over the local player (tools/contentpack/world/roof_world.py):
// level-1 ground, the roof, over the player's and the look-at's tiles, whose level-0 tiles are
// covered, and a gold crate standing on it. Packed by the test and entered with the real client
// frame loop in this process, on the real render device in a 1280 x 720 window, against the
// loopback web, content and game servers (the world-entry script). The RemoveRoof preference is
// set by index as scripts set it, and the frame, read back before its swap, shows at the points
// that tools/contentpack/world/project.py works out the roof and the crate (--case roof-drawn)
// or what lies beneath them (--case roof-removed): mode 0 draws every level; mode 1 shows the
// player's level 0, which cuts the roof's ground group and the batched crate away; mode 2 grows
// the hidden area from the covered tile under the player, which hides the roof's group by its
// tiles' hide group and the crate by its tile; mode 3, the look-at tile being covered, shows
// level 0 as mode 1 does; mode 0 again draws them both once more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/models/Model.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

// roof_world.py's square, a tile of its roof and the crate's tile on level 1.
constexpr int32_t kRoofSquareX = 50;
constexpr int32_t kRoofSquareZ = 50;
constexpr int32_t kRoofTileX = 3203;
constexpr int32_t kRoofTileZ = 3205;
constexpr int32_t kCrateTileX = 3202;
constexpr int32_t kCrateTileZ = 3202;
constexpr int32_t kRoofLevel = 1;

class RoofWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_roofworld", s_dir, s_script));
        // The roofed set beside the test's files.
        ASSERT_NO_FATAL_FAILURE(PackWorldSet(s_dir, "roof_world.py", "roof"));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // The batched instance of the crate on the roof; null until its batch has a model.
    const LocBatchInstance* Crate(const LocBatchEntity** holder = nullptr) const
    {
        WorldScene* scene = Scene();
        if (scene == nullptr) return nullptr;
        const LocBatchInstance* found = nullptr;
        scene->ForEachNodeEntity([&](SceneEntity& entity) {
            const auto* batch = dynamic_cast<const LocBatchEntity*>(&entity);
            if (batch == nullptr || batch->model == nullptr) return;
            for (const LocBatchInstance& instance : batch->instances) {
                if (instance.level == kRoofLevel && instance.tileX == kCrateTileX && instance.tileZ == kCrateTileZ) {
                    found = &instance;
                    if (holder != nullptr) *holder = batch;
                }
            }
        });
        return found;
    }
    // The crate's batch built and faded in.
    bool CrateShown() const
    {
        const LocBatchEntity* batch = nullptr;
        return Crate(&batch) != nullptr && batch->model->fade == 0.0f;
    }
    // The ids of the roof square's level-1 ground groups that have triangles, but for the
    // ungrouped ground's (0).
    std::vector<int32_t> RoofGroups() const
    {
        std::vector<int32_t> ids;
        WorldScene* scene = Scene();
        const MapSquare* square = scene != nullptr ? scene->SquareAt(kRoofSquareX, kRoofSquareZ) : nullptr;
        const MapSquareGeometryEntity* ground = square != nullptr ? square->ReadyGround() : nullptr;
        if (ground == nullptr || ground->levelRenderables.size() <= size_t(kRoofLevel) ||
            ground->levelRenderables[kRoofLevel] == nullptr) {
            return ids;
        }
        ground->levelRenderables[kRoofLevel]->batches.ForEach([&](const GroundBatch& group) {
            if (group.triangleCount > 0 && group.batchNumber != 0) ids.push_back(group.batchNumber);
        });
        return ids;
    }

    static std::string s_dir, s_script;
};

std::string RoofWorldTest::s_dir, RoofWorldTest::s_script;

TEST_F(RoofWorldTest, EachRoofRemovalModeDrawsOrHidesTheStoreyOverThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(s_dir + "/roof", s_script, s_dir));
    ASSERT_TRUE(FramesUntil([&] { return CrateShown(); }, 3000)) << Dump();
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();

    // The roof is one ground group of its own, whose tiles carry its id as their hide group,
    // and the crate stands on the covered level 0.
    WorldScene& scene = *Scene();
    const std::vector<int32_t> groups = RoofGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_GT(groups[0], 0);
    EXPECT_EQ(scene.GetTileHideGroup(kRoofLevel, kRoofTileX, kRoofTileZ), groups[0]);
    EXPECT_EQ(Crate()->cutLevel, 0);

    Preferences& preferences = *app->GetPreferences();
    SceneRenderer& renderer = *app->GetSceneRenderer();
    struct Mode {
        int32_t removeRoof;
        int32_t visibleLevel;  // the level the frame's scene render shows
        const char* points;
    };
    const Mode modes[] = {{0, 4, "roof-drawn"}, {1, 0, "roof-removed"}, {2, 4, "roof-removed"},
                          {3, 0, "roof-removed"}, {0, 4, "roof-drawn"}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE("RemoveRoof " + std::to_string(mode.removeRoof));
        preferences.SetByIndex(Preferences::kFirstRoofIndex, mode.removeRoof, renderer, renderer.EffectBlocks());
        for (int i = 0; i < 3; ++i) Frame();
        ASSERT_GT(SettleAdaptedLuminance(), 0.0f);
        EXPECT_EQ(scene.visibleLevelLimit, mode.visibleLevel);
        test::WorldPoints expected;
        ExpectCasePoints(CaptureFrame(), s_dir, mode.points, expected);
    }
    EXPECT_EQ(State(), kInWorld);
}

}  // namespace
}  // namespace mrv
