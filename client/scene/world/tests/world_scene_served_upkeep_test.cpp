// The square upkeep with the definition manager loading over the archive store, its content
// worker and the loopback content server: while the zone tables are held back every wanted
// cell stays Pending without a square; once they arrive the squares are made. The world view's
// focus over the same tables: pending keeps it, a missing environment drops it; over the standard
// set, the same focus keeps the cached environment and another releases it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

using namespace test;

constexpr uint32_t FileOfSquare(int32_t sx, int32_t sz) { return uint32_t(sx | sz << 7); }

// The manager's set with archive 23 group 3: zone tables of squares (0..2, 0..2), one run of key
// 1 each.
std::string ZoneTableManifest()
{
    std::string manifest = DefinitionSetManifest(MRV_DEJAVU_SANS);
    std::vector<FileSpec> files;
    for (int32_t sz = 0; sz <= 2; ++sz) {
        for (int32_t sx = 0; sx <= 2; ++sx) files.push_back({FileOfSquare(sx, sz), "000001"});
    }
    const std::string archives = "\"archives\": [";
    const size_t list = manifest.find(archives);
    if (list == std::string::npos) return std::string();
    manifest.insert(list + archives.size(), ArchiveJson(23, {GroupJson(3, files)}) + ", ");
    return manifest;
}

class WorldSceneServedUpkeep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = ZoneTableManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set has no archive list";
        std::string log;
        s_root = PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    static void TearDownTestSuite()
    {
        if (!s_root.empty()) (void)std::system(("rm -rf '" + s_root.substr(0, s_root.rfind('/')) + "'").c_str());
    }
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        if (scene) scene->Reset();
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    bool Tick(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            return done();
        }, timeoutMs);
    }

    static inline std::string s_root;
    ServedDefinitions served;
    std::shared_ptr<WorldScene> scene;
};

TEST_F(WorldSceneServedUpkeep, HeldZoneTablesLeaveTheCellsPendingAndTheSquaresUnbuilt)
{
    ASSERT_TRUE(served.Start(s_root, {"--hold", "23/3"}));
    ASSERT_TRUE(Tick([&] { return served.manager->IsLoadingComplete(); }));
    scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, served.manager.get(), nullptr, nullptr, nullptr, 3,
                                         0, 0, 2, 2, nullptr);
    // The camera in square (1, 1): with band 1 the 3 x 3 window of the whole grid.
    const Vector3 camera{1.5f * 32768, 0.0f, 1.5f * 32768};
    int32_t tick = 0;
    ASSERT_TRUE(Tick([&] {
        scene->UpdateSquares(++tick, camera, nullptr, 0);
        return served.content.Has("fault hold 23/3");
    }));
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(scene->UpdateSquares(++tick, camera, nullptr, 0), 0);
        served.store->TickUntil([] { return false; }, 5);
    }
    ASSERT_EQ(scene->wantedSquares.size(), 9u);
    for (const auto& wanted : scene->wantedSquares) {
        SCOPED_TRACE(testing::Message() << wanted.x << "," << wanted.z);
        EXPECT_EQ(scene->GetCellState(wanted.x, wanted.z), ArchiveStatus::Pending);
        EXPECT_EQ(scene->SquareAt(wanted.x, wanted.z), nullptr);
    }
    EXPECT_FALSE(scene->allSquaresReady);

    ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(Tick([&] {
        scene->UpdateSquares(++tick, camera, nullptr, 0);
        for (const auto& wanted : scene->wantedSquares) {
            if (scene->SquareAt(wanted.x, wanted.z) == nullptr) return false;
        }
        return true;
    }));
    // Made and stepped; without a store they stay unfinished.
    EXPECT_EQ(scene->GetCellState(1, 1), ArchiveStatus::Pending);
    EXPECT_NE(scene->SquareAt(1, 1)->node, nullptr);
}

// Squares wholly in zone key 1: with a placement of another zone (or none) no template can be made
// for them and the scene makes them placeholders, whose build ends after the ground step; with
// the placement of zone 1 they are squares of the placement itself and build their content.
TEST_F(WorldSceneServedUpkeep, SquaresOutsideThePlacementsZoneArePlaceholders)
{
    ASSERT_TRUE(served.Start(s_root));
    ASSERT_TRUE(Tick([&] { return served.manager->IsLoadingComplete(); }));
    struct Case {
        const char* name;
        int32_t zoneKey;  // -1: no placement
        bool placeholder;
    };
    for (const Case& c : {Case{"no placement", -1, true}, Case{"placement of zone 2", 2, true},
                          Case{"placement of zone 1", 1, false}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<EnvironmentPlacementType> placement;
        if (c.zoneKey >= 0) {
            placement = std::make_shared<EnvironmentPlacementType>(nullptr, 1);
            placement->zoneKey = uint32_t(c.zoneKey);
        }
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, served.manager.get(), nullptr, nullptr,
                                             placement, 3, 0, 0, 2, 2, nullptr);
        const Vector3 camera{1.5f * 32768, 0.0f, 1.5f * 32768};
        int32_t tick = 0;
        ASSERT_TRUE(Tick([&] {
            scene->UpdateSquares(++tick, camera, nullptr, 0);
            return scene->SquareAt(1, 1) != nullptr;
        }));
        EXPECT_EQ(scene->SquareAt(1, 1)->placeholder, c.placeholder);
        scene->Reset();
        scene.reset();
    }
}

// The world view's scene focus over the served placement list: while the zone table is held the
// lookup is pending and asked every tick with the focus kept; once served, key 1 (which no
// placement record of the standard set holds) answers Missing and drops the focus, and so does
// a square the archive has no table for.
TEST_F(WorldSceneServedUpkeep, AMissingFocusEnvironmentDropsTheFocusAPendingOneKeepsIt)
{
    ASSERT_TRUE(served.Start(s_root, {"--hold", "23/3"}));
    ASSERT_TRUE(Tick([&] { return served.manager->IsLoadingComplete(); }));
    constexpr int32_t kPlacementList = 83;
    int asked = 0;
    WorldViewModule view;
    view.SetFocusSources(nullptr, [&]() -> EnvironmentPlacementTypeList* {
        ++asked;
        return dynamic_cast<EnvironmentPlacementTypeList*>(served.manager->GetList(kPlacementList));
    }, nullptr);
    view.m_focusActive = true;

    // Square (1, 1) has a table, held back by the server: pending, asked again each tick.
    view.SetSceneFocus(0, 64 + 10, 64 + 20);
    for (int tick = 1; tick <= 5; ++tick) {
        view.UpdateSceneFocus();
        served.store->TickUntil([] { return false; }, 5);
    }
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(view.m_sceneFocus.x, 64 + 10);
    EXPECT_EQ(view.FocusEnvironment(), nullptr);
    ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(Tick([&] {
        view.UpdateSceneFocus();
        return !view.m_sceneFocus.Valid();
    }));
    EXPECT_EQ(view.m_sceneFocus.level, -1);
    EXPECT_EQ(view.FocusEnvironment(), nullptr);

    // Square (5, 5) has no table in the archive: Missing drops the focus.
    view.SetSceneFocus(1, 5 * 64 + 3, 5 * 64 + 3);
    ASSERT_TRUE(Tick([&] {
        view.UpdateSceneFocus();
        return !view.m_sceneFocus.Valid();
    }));
    EXPECT_EQ(view.m_sceneFocus.level, -1);
    EXPECT_EQ(view.m_sceneFocus.x, 0);
    EXPECT_EQ(view.FocusEnvironment(), nullptr);
    EXPECT_EQ(view.GetSceneMode(), 2) << "no focus left";
}

// Over the standard set, whose square (20, 20) is all zone key 1 with a placement record: once
// the focus's environment is looked up it is cached; the same focus again keeps that reference,
// another focus releases it (and the next update looks it up again).
TEST_F(WorldSceneServedUpkeep, TheSameFocusKeepsTheCachedEnvironmentAnotherReleasesIt)
{
    ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
    ASSERT_TRUE(Tick([&] { return served.manager->IsLoadingComplete(); }));
    constexpr int32_t kPlacementList = 83;
    WorldViewModule view;
    view.SetFocusSources(nullptr, [&]() -> EnvironmentPlacementTypeList* {
        return dynamic_cast<EnvironmentPlacementTypeList*>(served.manager->GetList(kPlacementList));
    }, nullptr);
    view.m_focusActive = true;
    const int32_t x = 20 * 64 + 10, z = 20 * 64 + 20;
    view.SetSceneFocus(0, x, z);
    ASSERT_TRUE(Tick([&] {
        view.UpdateSceneFocus();
        return view.FocusEnvironment() != nullptr || !view.m_sceneFocus.Valid();
    }));
    const std::shared_ptr<EnvironmentPlacementType> cached = view.FocusEnvironment();
    ASSERT_NE(cached, nullptr);
    view.SetSceneFocus(0, x, z);
    EXPECT_EQ(view.FocusEnvironment(), cached) << "the current focus keeps it";
    view.SetSceneFocus(0, x + 1, z);
    EXPECT_EQ(view.FocusEnvironment(), nullptr) << "another focus releases it";
    EXPECT_EQ(view.m_sceneFocus.x, x + 1);
    ASSERT_TRUE(Tick([&] {
        view.UpdateSceneFocus();
        return view.FocusEnvironment() != nullptr;
    }));
}

}  // namespace
}  // namespace mrv
