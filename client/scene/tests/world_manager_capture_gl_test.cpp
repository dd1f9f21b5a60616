// The manager's side of the square lighting on Mesa: the view render of the current scene takes
// one queued face before the view (only while the capture is on), the scene's answer comes
// back, and clearing the manager's cache queues the current scene's squares again.
#include <gtest/gtest.h>

#include <memory>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/SquareIrradianceCapture.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr uint8_t kCaptureSwitch = 20;  // IRRADIANCE_LIGHTING

class WorldManagerCaptureGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        EffectBlockSet& fx = renderer->EffectBlocks();
        fx.ReplaceBlockForTest(kCaptureSwitch, std::make_unique<EffectBlock>(), true);
        fx.SetEnabled(kCaptureSwitch, true);
        ASSERT_TRUE(renderer->IrradianceCaptures().CreateDeviceResources());
        manager = std::make_unique<WorldManager>(nullptr, renderer.get(), nullptr, nullptr, nullptr, nullptr);
        manager->CreateScene(nullptr, 0, 0, 1, 1, false);
        scene = manager->CurrentScene();
        ASSERT_NE(scene, nullptr);
        scene->DrawContext().Frame().parts.passes[kPassMainGeometry] = &renderer->MainPass();
        square = MapSquare::Create(nullptr, manager->GetCurrentScene(), 1, 0, nullptr);
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, manager->GetCurrentScene(), renderer.get());
        ground->bounds = AABB{{0.0f, 0.0f, 0.0f}, {32768.0f, 100.0f, 32768.0f}};
        square->newestGround = ground;
        SquareCell* cell = scene->MutableCell(1, 0);
        cell->square = square;
        cell->status = ArchiveStatus::Ready;
        scene->focusSquare = square;
        scene->currentEnvironment = std::make_shared<const EnvironmentParameters>();
        target = test::MakeTarget(64, 64, 7, 15);
    }
    void TearDown() override {
        square.reset();
        manager->ClearScenes();
        manager.reset();
        renderer.reset();
    }
    bool RenderView(int32_t frame) {
        bool answer = false;
        const ViewCamera camera = SquareIrradianceCapture::FaceCamera({1000.0f, 6000.0f, 1000.0f}, 3, 384, 64);
        test::RecordFrame(Context(), [&] {
            answer = manager->RenderFrame(target.get(), frame, camera, WorldViewport{0, 0, 64, 64, 0.0f, 1.0f},
                                                 WorldScene::CameraRecord{0, {1000.0f, 6000.0f, 1000.0f}}, 50.0f,
                                                 30000.0f, 1, 0x20);
        });
        return answer;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<WorldManager> manager;
    WorldScene* scene = nullptr;
    std::shared_ptr<MapSquare> square;
    RenderTargetHandle target;
};

TEST_F(WorldManagerCaptureGL, EachViewTakesOneQueuedFaceWhileTheCaptureIsOn) {
    SquareIrradianceCapture& capture = *scene->irradianceCapture;
    capture.QueueSquare(SquareIrradianceId(1, 0));
    ASSERT_EQ(capture.FaceQueue().size(), 6u);
    EXPECT_TRUE(RenderView(1));
    EXPECT_EQ(capture.FaceQueue().size(), 5u);
    EXPECT_EQ(scene->viewKind, 1) << "the view's own kind after the face's";
    EXPECT_TRUE(RenderView(2));
    EXPECT_EQ(capture.FaceQueue().size(), 4u);

    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, false);
    EXPECT_TRUE(RenderView(3));
    EXPECT_EQ(capture.FaceQueue().size(), 4u);

    // The scene's refusal comes back.
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, true);
    scene->focusSquare.reset();
    EXPECT_FALSE(RenderView(4));
    EXPECT_EQ(capture.FaceQueue().size(), 4u) << "the face was not rendered either";
}

TEST_F(WorldManagerCaptureGL, TheMainViewKeepsItsTransformsForPickingAndAFaceDoesNot) {
    const ViewCamera camera = SquareIrradianceCapture::FaceCamera({1000.0f, 6000.0f, 1000.0f}, 3, 384, 64);
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, false);
    ASSERT_TRUE(RenderView(1));
    EXPECT_EQ(scene->pickViewTransform, camera.view);
    EXPECT_EQ(scene->pickProjection, camera.projection);
    EXPECT_EQ(scene->pickViewport, (std::array<int32_t, 4>{0, 0, 64, 64}));

    // A capture face renders through the same call with a culling layer of its own.
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, true);
    scene->irradianceCapture->QueueSquare(SquareIrradianceId(1, 0));
    scene->pickViewport = {1, 2, 3, 4};
    test::RecordFrame(Context(), [&] { scene->irradianceCapture->RenderQueuedFaces(2, 1, 9, false); });
    EXPECT_EQ(scene->irradianceCapture->FaceQueue().size(), 5u);
    EXPECT_EQ(scene->pickViewport, (std::array<int32_t, 4>{1, 2, 3, 4}));
}

TEST_F(WorldManagerCaptureGL, ClearingTheCacheQueuesTheCurrentScenesSquaresAgain) {
    EXPECT_EQ(&scene->ActiveIrradianceCache(), &manager->irradianceCache) << "a scene without its own source";
    manager->irradianceCache.Insert(scene->currentEnvironment, 1, 0, SHIrradianceTerms());
    SquareIrradianceCapture& capture = *scene->irradianceCapture;
    capture.QueueSquare(SquareIrradianceId(1, 0));
    EXPECT_EQ(capture.FaceQueue().size(), 0u) << "the cached terms apply";
    manager->ClearIrradianceCache();
    EXPECT_EQ(manager->irradianceCache.Size(), 0u);
    EXPECT_EQ(capture.FaceQueue().size(), 6u);
    EXPECT_EQ(capture.QueuedSquares(), std::vector<uint16_t>{0x001});
}

TEST_F(WorldManagerCaptureGL, WithoutASceneTheTargetIsClearedAndTheAnswerIsFalse) {
    test::RecordFrame(Context(), [&] {
        const ClearColour red{1.0f, 0.0f, 0.0f, 1.0f};
        Context().SetRenderTarget(target.get());
        Context().ClearRenderTargetColour(target.get(), &red, 1);
    });
    ASSERT_EQ(test::At(test::ReadTarget(Context(), target.get(), 64, 64), 64, 10, 10), (test::Pixel{255, 0, 0, 255}));
    square.reset();
    manager->ClearScenes();
    ASSERT_EQ(manager->CurrentScene(), nullptr);
    EXPECT_FALSE(RenderView(1));
    const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), target.get(), 64, 64);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 10}, std::pair{63, 63}}) {
        EXPECT_EQ(test::At(pixels, 64, x, y), (test::Pixel{0, 0, 0, 0})) << x << " " << y;
    }
}

TEST_F(WorldManagerCaptureGL, CaptureModeRendersTheEnabledCubeFacesInOrderBeforeTheView) {
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, false);
    std::vector<uint32_t> faces;
    manager->faceObserver = [&](uint32_t face) { faces.push_back(face); };
    // Capture off: only the view.
    EXPECT_TRUE(RenderView(1));
    EXPECT_TRUE(faces.empty());

    ASSERT_TRUE(manager->SetFarDistanceMode()) << "capture on, its target made";
    ASSERT_TRUE(manager->viewResources->Enabled());
    manager->viewResources->FaceEnables()[1] = 0;
    manager->viewResources->FaceEnables()[4] = 0;
    EXPECT_TRUE(RenderView(2));
    EXPECT_EQ(faces, (std::vector<uint32_t>{34069, 34071, 34072, 34074}));
    EXPECT_EQ(scene->viewKind, 1) << "the view last, with its own level limit";

    // A device reset phase other than 0 and 1 changes nothing: the capture stays on and made.
    manager->OnDeviceReset(2);
    EXPECT_TRUE(manager->viewResources->Enabled());
    EXPECT_NE(manager->viewResources->Target()->GetFramebuffer(), 0u);
    EXPECT_EQ(manager->CurrentScene(), scene);

    EXPECT_FALSE(manager->SetFarDistanceMode()) << "toggled back off";
    faces.clear();
    EXPECT_TRUE(RenderView(3));
    EXPECT_TRUE(faces.empty());
}

}  // namespace
}  // namespace mrv
