// Server packet 64 with the definition manager loading over the archive store, its content
// worker and the loopback content server: the zone environment is looked up only once the
// manager is ready (before, and for an id without a record, the one empty default record), the
// same record makes no new scene, and the object defaults' camera flag reaches the camera reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/RegionHandlers.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"

namespace mrv {
namespace {

// The manager's definition set with three zone environments (ids 0-2) and object defaults
// that carry opcode 16, the camera flag.
std::string RegionManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string last = test::GroupJson(83, test::EmptyRecords(3));
    const size_t at = manifest.find(last);
    const std::string defaults = test::GroupJson(3, {{0, "00"}});
    const size_t defaultsAt = manifest.find(defaults);
    if (at == std::string::npos || defaultsAt == std::string::npos) return std::string();
    manifest.replace(defaultsAt, defaults.size(), test::GroupJson(3, {{0, "1000"}}));
    const size_t lastAt = manifest.find(last);
    manifest.replace(lastAt, last.size(), test::GroupJson(76, test::EmptyRecords(3)) + ", " + last);
    return manifest;
}

struct SceneRecorder final : IRegionWorld {
    bool HasCurrentScene() const override { return !records.empty(); }
    const EnvironmentPlacementType* CurrentEnvironmentRecord() const override { return records.empty() ? nullptr : records.back().get(); }
    void CreateScene(std::shared_ptr<const EnvironmentPlacementType> record, int32_t, int32_t, int32_t, int32_t, bool) override
    {
        records.push_back(std::move(record));
    }
    bool CreateSceneWithSource(const RegionOrigin&, int32_t, int32_t, std::shared_ptr<const ChunkGridSource>, int32_t,
                               bool) override
    {
        return true;
    }
    bool SetEnvironmentSource(std::shared_ptr<const ChunkGridSource>, int32_t, bool) override { return false; }
    void ResetMinimapForRegion() override {}
    void PostponeTextureSweep() override {}
    std::vector<std::shared_ptr<const EnvironmentPlacementType>> records;
};

struct CameraRecorder final : ICameraControl {
    void ResetCamera(bool freeCamera) override { resets.push_back(freeCamera); }
    std::vector<bool> resets;
};

// Corners are packed tiles, tile x << 14 | tile z (-1: none).
const HandlerStatus& Region(HandlerContext& context, int32_t environment, uint32_t first = 0xFFFFFFFFu,
                            uint32_t second = 0xFFFFFFFFu)
{
    // Zc = Xc = 16, NPC width 5, check 123, the environment id, the two corners.
    const uint8_t bytes[] = {0x90, 0x00, 0x00, 0x00, 0x90, 0x85, 0x00, 0x7B, uint8_t(environment >> 8),
                             uint8_t(environment), uint8_t(first >> 24), uint8_t(first >> 16), uint8_t(first >> 8),
                             uint8_t(first), uint8_t(second >> 24), uint8_t(second >> 16), uint8_t(second >> 8),
                             uint8_t(second)};
    PacketT in(sizeof bytes);
    in.WriteBytes(bytes, sizeof bytes);
    in.position = 0;
    return HandleRegion(context, in, int32_t(sizeof bytes));
}

// The region set packed and served, the manager not loaded yet; the packed folder goes after.
class RegionDefinitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string manifest = RegionManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds its archive 2 group 83 or defaults group 3";
        std::string log;
        root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(root.empty()) << log;
        ASSERT_TRUE(definitions.Start(root));
    }
    void TearDown() override
    {
        if (!root.empty()) (void)std::system(("rm -rf '" + root.substr(0, root.rfind('/')) + "'").c_str());
    }
    std::string root;
    test::ServedDefinitions definitions;
};

TEST_F(RegionDefinitions, TheZoneEnvironmentComesFromTheReadyManagerAndTheSameRecordMakesNoScene)
{
    test::StoreWithWorker& store = *definitions.store;
    DefinitionManager& manager = *definitions.manager;

    WorldViewModule view;
    SceneRecorder world;
    CameraRecorder camera;
    HandlerContext context;
    context.definitions = &manager;
    context.worldView = &view;
    context.regionWorld = &world;
    context.camera = &camera;

    // Not ready: two ids give the one default record, so the second makes no scene.
    ASSERT_NE(manager.State(), DefinitionLoadState::Ready);
    ASSERT_EQ(&Region(context, 1), &HandlerStatus::Handled);
    ASSERT_EQ(&Region(context, 2), &HandlerStatus::Handled);
    ASSERT_EQ(world.records.size(), 1u);
    const EnvironmentPlacementType* fallback = world.records[0].get();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->Id(), -1);

    ASSERT_TRUE(store.TickUntil([&] {
        manager.Update();
        return manager.IsLoadingComplete();
    }, 30000));
    ASSERT_NE(manager.Defaults().objDefaults, nullptr);
    camera.resets.clear();

    struct Step {
        int32_t id;
        size_t scenes;
        int32_t recordId;
    } steps[] = {
        {1, 2, 1},   // a record of its own
        {1, 2, 1},   // the same record: no new scene
        {2, 3, 2},
        {40, 4, -1}, // no record of that id: the default record again
        {41, 4, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        ASSERT_EQ(&Region(context, s.id), &HandlerStatus::Handled);
        ASSERT_EQ(world.records.size(), s.scenes);
        EXPECT_EQ(world.records.back()->Id(), s.recordId);
    }
    EXPECT_EQ(world.records.back().get(), fallback);
    EXPECT_EQ(camera.resets, std::vector<bool>(5, true)) << "opcode 16 of the object defaults";
    EXPECT_EQ(view.RegionMode(), 3);
}

TEST_F(RegionDefinitions, TheWorldManagerMakesASceneOverThePacketsSquaresOncePerRecord)
{
    DefinitionManager& manager = *definitions.manager;
    ASSERT_TRUE(definitions.store->TickUntil([&] {
        manager.Update();
        return manager.IsLoadingComplete();
    }, 30000));

    SceneNodeRegistry::Create();
    {
        WorldViewModule view;
        CameraRecorder camera;
        WorldManager world(nullptr, nullptr, &manager, nullptr, nullptr, nullptr);
        HandlerContext context;
        context.definitions = &manager;
        context.worldView = &view;
        context.regionWorld = &world;
        context.camera = &camera;

        // Tiles (3205, 3268) and (3333, 3399): squares (50, 51) to (52, 53).
        const uint32_t first = 3205u << 14 | 3268u, second = 3333u << 14 | 3399u;
        ASSERT_EQ(&Region(context, 1, first, second), &HandlerStatus::Handled);
        ASSERT_EQ(world.scenes.size(), 1u);
        WorldScene* scene = world.CurrentScene();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->Bounds(), (std::array<int32_t, 4>{50, 51, 52, 53}));
        ASSERT_NE(world.CurrentEnvironmentRecord(), nullptr);
        EXPECT_EQ(world.CurrentEnvironmentRecord()->Id(), 1);
        EXPECT_EQ(scene->EnvironmentMode(), 3);
        // The same record again: the same scene.
        ASSERT_EQ(&Region(context, 1, first, second), &HandlerStatus::Handled);
        EXPECT_EQ(world.CurrentScene(), scene);
        // Another record: a new scene replaces it (reset-all).
        std::weak_ptr<WorldScene> old = world.scenes[0];
        ASSERT_EQ(&Region(context, 2, first, second), &HandlerStatus::Handled);
        ASSERT_EQ(world.scenes.size(), 1u);
        EXPECT_TRUE(old.expired());
        EXPECT_EQ(world.CurrentEnvironmentRecord()->Id(), 2);
        world.ClearScenes();
    }
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv
