// The world view's scene focus and main-state changes over a real world manager: focuses with
// -1 are ignored, a focus whose environment cannot be looked up yet is asked again every tick,
// and which state changes keep or drop the scenes, the focus and the readiness.
#include <gtest/gtest.h>

#include <memory>

#include "client/config/records/EnvironmentTypes.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

// Runs the view over a manager built from null arguments. The environment lookup finds nothing and
// counts its calls, so lookups tells a test whether a focus was handled.
class WorldViewState : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        view.SetFocusSources(&manager, [this]() -> EnvironmentPlacementTypeList* {
            ++lookups;
            return nullptr;
        }, &ticks);
    }
    void TearDown() override
    {
        // The manager is a member and is destroyed only after TearDown, so its scenes are dropped
        // here by hand; otherwise they would outlive the node registry.
        manager.ClearScenes();
        SceneNodeRegistry::Destroy();
    }

    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    WorldViewModule view;
    int32_t ticks = 5;
    int lookups = 0;
};

TEST_F(WorldViewState, AFocusWithMinusOneIsIgnoredAndAPendingLookupIsAskedEveryTick)
{
    // One component at a time is -1, so each of the three must be enough on its own to stop the
    // lookup.
    for (const SceneFocus focus : {SceneFocus{-1, 10, 10}, SceneFocus{0, -1, 10}, SceneFocus{0, 10, -1}}) {
        view.SetSceneFocus(focus.level, focus.x, focus.z);
        view.UpdateSceneFocus();
        EXPECT_EQ(lookups, 0);
        EXPECT_EQ(view.m_lastReadiness, 0);
    }
    view.SetSceneFocus(0, 3200, 3200);
    view.m_focusActive = false;
    view.UpdateSceneFocus();
    EXPECT_EQ(lookups, 0) << "an inactive focus is not handled";
    view.m_focusActive = true;
    // The lookup returns null, so the focus stays pending with its coordinates and each update
    // asks again. Nothing was asked before, hence exactly tick calls.
    for (int tick = 1; tick <= 3; ++tick) {
        view.UpdateSceneFocus();
        EXPECT_EQ(lookups, tick);
        EXPECT_EQ(view.m_sceneFocus.x, 3200);
        EXPECT_EQ(view.FocusEnvironment(), nullptr);
    }
    // Mode 0 goes with the pending focus, 2 with none, and 1 once loading is set while there is
    // still none.
    EXPECT_EQ(view.GetSceneMode(), 0);
    view.ClearSceneFocus();
    // The level is what goes to -1 in a cleared focus; the coordinates go to 0.
    EXPECT_EQ(view.m_sceneFocus.level, -1);
    EXPECT_EQ(view.m_sceneFocus.x, 0);
    EXPECT_EQ(view.m_sceneFocus.z, 0);
    EXPECT_EQ(view.GetSceneMode(), 2);
    view.m_loading = true;
    EXPECT_EQ(view.GetSceneMode(), 1);
}

TEST_F(WorldViewState, LeavingTheWorldForThirtyFiveKeepsTheScenesAnyOtherStateDropsThem)
{
    struct Case {
        int32_t from, to;
        bool dropped;
    };
    // From the rules by hand: 30 to anything but 35; 35 to anything but 30 and 36; 36 to
    // anything but 30.
    const Case cases[] = {
        {30, 35, false}, {30, 10, true},  {30, 37, true},  {35, 30, false}, {35, 36, false},
        {35, 10, true},  {36, 30, false}, {36, 35, true},  {10, 30, false}, {37, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        manager.CreateScene(nullptr, 0, 0, 2, 2, false);
        // View and manager serve all the cases, so scenes kept by an earlier one may still be
        // here: the count is taken, not assumed to be 1.
        const size_t before = manager.scenes.size();
        // A base other than 0 makes the checks below show a real reset, which is expected for kept
        // scenes as well.
        view.SetZoneBase(64, 128);
        view.m_loading = false;
        view.OnMainStateChange(c.from, c.to);
        EXPECT_EQ(manager.scenes.empty(), c.dropped);
        if (!c.dropped) {
            EXPECT_EQ(manager.scenes.size(), before);
        }
        EXPECT_EQ(view.BaseX(), 0);
        EXPECT_EQ(view.BaseZ(), 0);
        // A drop, entering the world and a world switch reset the readiness (loading starts),
        // except 35 to 36.
        const bool reset = c.dropped || c.to == 30 || c.to == 37;
        // Keeping the scenes and loading are separate: 35 to 30 keeps them yet starts loading, 30
        // to 35 keeps them and starts nothing.
        EXPECT_EQ(view.m_loading, reset && !(c.from == 35 && c.to == 36));
    }
}

TEST_F(WorldViewState, EnteringTheWorldRebuildsTheCamerasAndClearsTheFocusUnlessFromThirtyFive)
{
    // The defaults come from fresh modules, so the test does not repeat their numbers.
    const int32_t defaultMode = WorldViewModule().CameraMode();
    const double defaultDistance = WorldViewModule().GetCamera().GetViewDistance();
    for (const int32_t from : {35, 10, 37}) {
        SCOPED_TRACE(from);
        const bool kept = from == 35;
        view.SetSceneFocus(1, 3200, 3264);
        view.GetOrbitCamera().SetControlMode(6);
        view.GetCamera().SetViewDistance(int32_t(defaultDistance) + 700);
        const double changedDistance = view.GetCamera().GetViewDistance();
        // If the setter left the distance as it was, a kept and a rebuilt camera would look the
        // same.
        ASSERT_NE(changedDistance, defaultDistance);
        view.OnMainStateChange(from, 30);
        EXPECT_EQ(view.m_sceneFocus.level, kept ? 1 : -1);
        EXPECT_EQ(view.CameraMode(), kept ? 6 : defaultMode);
        EXPECT_EQ(view.GetCamera().GetViewDistance(), kept ? changedDistance : defaultDistance);
    }
}

TEST_F(WorldViewState, RebuildWithoutASceneOnlyRunsTheDispatcherStepInTheWorld)
{
    int32_t state = 10;
    int steps = 0;
    // state and steps are captured by reference: assigning state later changes what the view
    // reads.
    view.SetRebuildSources(nullptr, [&] { return state; }, [&] { ++steps; });
    view.RebuildScene();
    EXPECT_EQ(steps, 0);
    EXPECT_FALSE(view.m_loading) << "no scene: the readiness is not reset";
    state = 30;
    view.RebuildScene();
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(view.m_loading);
}

TEST_F(WorldViewState, RebuildMakesThePlacedSceneAgainAndReappliesAnUnplacedOnesSource)
{
    int steps = 0;
    view.SetRebuildSources(nullptr, [] { return 30; }, [&] { ++steps; });
    auto placement = std::make_shared<EnvironmentPlacementType>(nullptr, 4);
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    manager.CreateScene(placement, 10, 20, 12, 23, false);
    // A weak pointer, so that the test does not itself keep the old scene alive and expired() can
    // show its release.
    const std::weak_ptr<WorldScene> old = manager.scenes.back();
    view.RebuildScene();
    ASSERT_EQ(manager.scenes.size(), 1u) << "every old scene is dropped";
    EXPECT_TRUE(old.expired());
    WorldScene* rebuilt = manager.CurrentScene();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->Placement(), placement);
    EXPECT_EQ(rebuilt->Bounds(), (std::array<int32_t, 4>{10, 20, 12, 23}));
    EXPECT_TRUE(view.m_loading);
    EXPECT_EQ(steps, 1);

    // A scene without a placement stays and takes its own source again in mode 5.
    manager.CreateScene(nullptr, 0, 0, 2, 2, true);
    // Compared by address after the rebuild: the same object must still be current, unlike the
    // placed scene above.
    WorldScene* unplaced = manager.CurrentScene();
    // The first rebuild left this true; it is cleared so that the last check sees the second one
    // set it.
    view.m_loading = false;
    view.RebuildScene();
    EXPECT_EQ(manager.CurrentScene(), unplaced);
    EXPECT_EQ(unplaced->EnvironmentMode(), 5);
    EXPECT_TRUE(view.m_loading);
}

}  // namespace
}  // namespace mrv
