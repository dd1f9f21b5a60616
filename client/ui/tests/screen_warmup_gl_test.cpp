// The screen renderer's world warm-up on Mesa: while the loading message shows, or while the area
// still loads after the world preload, each frame renders the next square-lighting faces of the
// current scene (six per square, as many a frame as the renderer's nine captures) without drawing
// the world; in every other state, without the capture switch or without a scene it renders none.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "DrawTestSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/ScreenRenderer.h"

namespace mrv {
namespace {

constexpr uint8_t kCaptureSwitch = 20;  // IRRADIANCE_LIGHTING
// Six cube faces per square, nine captures in the renderer's pool.
constexpr size_t kFacesPerSquare = 6;
constexpr size_t kFacesPerFrame = 9;

class ScreenWarmUpGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        renderer = test::MakeBareRenderer();
        EffectBlockSet& fx = renderer->EffectBlocks();
        fx.ReplaceBlockForTest(kCaptureSwitch, std::make_unique<EffectBlock>(), true);
        fx.SetEnabled(kCaptureSwitch, true);
        ASSERT_TRUE(renderer->IrradianceCaptures().CreateDeviceResources());
        scene = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 3,
                                             0, 0, 2, 1, nullptr);
        scene->DrawContext().Frame().parts.passes[kPassMainGeometry] = &renderer->MainPass();
        // A 3 x 2 grid with one empty cell: five squares.
        std::shared_ptr<MapSquare> focus;
        for (auto [x, z] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}}) {
            auto square = MapSquare::Create(nullptr, scene, x, z, nullptr);
            auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, scene, renderer.get());
            ground->bounds = AABB{{0.0f, 0.0f, 0.0f}, {32768.0f, 200.0f, 32768.0f}};
            square->newestGround = ground;
            SquareCell* cell = scene->MutableCell(x, z);
            cell->square = square;
            cell->status = ArchiveStatus::Ready;
            if (!focus) focus = square;
        }
        scene->focusSquare = focus;
        scene->currentEnvironment = std::make_shared<const EnvironmentParameters>();
        scene->irradianceCapture->InvalidateProbes();
        ASSERT_EQ(scene->irradianceCapture->FaceQueue().size(), 5 * kFacesPerSquare);

        screen = std::make_unique<ScreenRenderer>(nullptr, renderer.get(), nullptr, nullptr, nullptr);
        ScreenFrameServices& services = screen->FrameServices();
        services.currentScene = [this]() -> WorldScene* { return withScene ? scene.get() : nullptr; };
        services.frameCounter = [this] { return frame; };
        services.warmUpEnvironment = [this](WorldScene& updated) {
            EXPECT_EQ(&updated, scene.get());
            ++environmentUpdates;
        };
        services.progress = [this] { return progress; };
    }
    void TearDown() override
    {
        screen.reset();
        scene->Reset();
        scene.reset();
        renderer.reset();
    }
    // One displayed frame, with the next frame number.
    void Frame()
    {
        ++frame;
        test::RecordFrame(Context(), [&] { screen->RenderFrame(1.0f / 60.0f); });
    }
    size_t FacesLeft() const { return scene->irradianceCapture->FaceQueue().size(); }

    std::unique_ptr<SceneRenderer> renderer;
    std::shared_ptr<WorldScene> scene;
    std::unique_ptr<ScreenRenderer> screen;
    FrameProgress progress;
    bool withScene = true;
    int32_t frame = 0;
    int environmentUpdates = 0;
};

TEST_F(ScreenWarmUpGL, EachWarmUpFrameRendersNineFacesUntilEverySquareIsReadBack)
{
    screen->m_loadingMessageShown = true;
    // 30 faces: 21, 12, 3 and none left; the last face of each square issues its read-back.
    const size_t total = 5 * kFacesPerSquare;
    for (size_t left : {total - kFacesPerFrame, total - 2 * kFacesPerFrame, total - 3 * kFacesPerFrame, size_t(0)}) {
        Frame();
        EXPECT_EQ(FacesLeft(), left) << "frame " << frame;
    }
    EXPECT_EQ(environmentUpdates, 4);
    std::vector<uint16_t> readBack = scene->irradianceCapture->PendingReadbacks();
    std::sort(readBack.begin(), readBack.end());
    EXPECT_EQ(readBack, (std::vector<uint16_t>{0x000, 0x001, 0x002, 0x100, 0x102}));
    EXPECT_TRUE(screen->m_loadingMessageShown) << "no ready signal came";
}

TEST_F(ScreenWarmUpGL, OnlyTheLoadingMessageOrTheAreaLoadingAfterThePreloadWarmsUp)
{
    const struct {
        const char* name;
        bool messageShown, preloadActive, areaLoading, captureSwitch, withScene;
        size_t facesLeft;
        int environmentUpdates;
    } cases[] = {
        {"loading message", true, false, false, true, true, 21, 1},
        {"loading message during the preload", true, true, true, true, true, 21, 1},
        {"area loading after the preload", false, false, true, true, true, 21, 1},
        {"area loading during the preload", false, true, true, true, true, 30, 0},
        {"area loaded", false, false, false, true, true, 30, 0},
        {"capture switch off", true, false, false, false, true, 30, 1},
        {"no current scene", true, false, true, true, false, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        screen->m_loadingMessageShown = c.messageShown;
        progress.worldPreloadActive = c.preloadActive;
        progress.worldAreaLoading = c.areaLoading;
        renderer->EffectBlocks().SetEnabled(kCaptureSwitch, c.captureSwitch);
        withScene = c.withScene;
        environmentUpdates = 0;
        Frame();
        EXPECT_EQ(FacesLeft(), c.facesLeft);
        EXPECT_EQ(environmentUpdates, c.environmentUpdates);
    }
}

}  // namespace
}  // namespace mrv
