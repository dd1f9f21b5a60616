// The scene's job set on Mesa: the face queue of a 3 x 2 grid, queueing rules, the read-back
// that waits for a square's last face, faces cleared without a current scene, the cached blend,
// the face cameras, RenderToTarget's refusals, a uniformly coloured world read back and
// projected against python3's projection (irradiance_capture_reference.py), the probe job on
// its own, the collection of finished, unfinished, refused and repeated results and of a square
// dropped meanwhile, the order of the capture requests, and a probe between a red box along +z
// and a green one along -z that answers red towards +z.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "client/assets/AssetWorkerPool.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/scene/world/IrradianceCache.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareEnvironmentRecord.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/WorldShapeSupport.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr uint8_t kCaptureSwitch = 20;  // IRRADIANCE_LIGHTING
constexpr int32_t kStripWidth = 96;
constexpr int32_t kFaceSize = 16;
// Fog bytes 51, 102, 204: exact in an 8-bit target.
constexpr int kFogBytes[3] = {51, 102, 204};

class SquareCaptureGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        EffectBlockSet& fx = renderer->EffectBlocks();
        fx.ReplaceBlockForTest(kCaptureSwitch, std::make_unique<EffectBlock>(), true);
        fx.SetEnabled(kCaptureSwitch, true);
        ASSERT_TRUE(renderer->IrradianceCaptures().CreateDeviceResources());
        scene = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 3,
                                             0, 0, 2, 1, nullptr);
        scene->DrawContext().Frame().parts.passes[kPassMainGeometry] = &renderer->MainPass();
        for (int i = 0; i < 3; ++i) scene->fogColour[size_t(i)] = float(kFogBytes[i]) / 255.0f;
        scene->fogColour[3] = 1.0f;
    }
    void TearDown() override {
        scene->Reset();
        scene.reset();
        renderer.reset();
    }
    SceneJobSet& Capture() { return *scene->irradianceCapture; }
    // A square with a ground entity whose box is valid (or not).
    std::shared_ptr<MapSquare> AddSquare(int32_t x, int32_t z, bool validBounds = true) {
        auto square = MapSquare::Create(nullptr, scene, x, z, nullptr);
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, scene, renderer.get());
        ground->bounds = validBounds ? AABB{{0.0f, 0.0f, 0.0f}, {32768.0f, 200.0f, 32768.0f}}
                                     : AABB{{0.0f, 10.0f, 0.0f}, {32768.0f, 0.0f, 32768.0f}};
        square->newestGround = ground;
        SquareCell* cell = scene->MutableCell(x, z);
        cell->square = square;
        cell->status = ArchiveStatus::Ready;
        return square;
    }
    // A scene that renders: a focus square, parameters and a sky box without id or models.
    void MakeRenderable(const std::shared_ptr<MapSquare>& focus) {
        scene->focusSquare = focus;
        scene->currentEnvironment = std::make_shared<const EnvironmentParameters>();
    }
    void Faces(int32_t frame, uint32_t budget) {
        test::RecordFrame(Context(), [&] { Capture().GatherVisibleSquares(frame, budget, 0, false); });
    }
    // The square's queued faces in face order: requests of equal rank keep no particular order.
    std::vector<uint32_t> FacesOf(uint16_t id) const {
        std::vector<uint32_t> out;
        for (const auto& job : scene->irradianceCapture->FaceQueue()) {
            if (job.square == id) out.push_back(job.face);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<uint32_t> AllFaces() { return {0x8515, 0x8516, 0x8517, 0x8518, 0x8519, 0x851A}; }

    std::unique_ptr<SceneRenderer> renderer;
    std::shared_ptr<WorldScene> scene;
};

TEST_F(SquareCaptureGL, AThreeByTwoGridWithOneEmptyCellQueuesThirtyFaceJobs) {
    for (auto [x, z] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}}) AddSquare(x, z);
    Capture().InvalidateProbes();
    EXPECT_EQ(Capture().FaceQueue().size(), 30u);
    // The queued set is ordered by x, then z (ids z << 8 | x).
    EXPECT_EQ(Capture().QueuedSquares(), (std::vector<uint16_t>{0x000, 0x100, 0x001, 0x002, 0x102}));
    for (uint16_t id : {0x000, 0x100, 0x001, 0x002, 0x102}) EXPECT_EQ(FacesOf(id), AllFaces()) << id;
    EXPECT_EQ(FacesOf(0x101), std::vector<uint32_t>{}) << "the empty cell";
    EXPECT_EQ(scene->queuedProbes, 5);

    // Requeueing starts over: the same 30 jobs, no more.
    Capture().InvalidateProbes();
    EXPECT_EQ(Capture().FaceQueue().size(), 30u);
}

TEST_F(SquareCaptureGL, QueueingTwiceAddsSixJobsAndSquaresWithoutUsableGroundNone) {
    AddSquare(1, 0);
    AddSquare(2, 1, false);
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    EXPECT_EQ(Capture().FaceQueue().size(), 6u);
    Capture().QueueSquare(SquareIrradianceId(2, 1));  // bounds not valid
    Capture().QueueSquare(SquareIrradianceId(1, 1));  // empty cell
    Capture().QueueSquare(SquareIrradianceId(7, 0));  // outside the grid
    EXPECT_EQ(Capture().FaceQueue().size(), 6u);
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{0x001});
}

// Counts what the capture asks of the 2-D batch.
class CountingParts2D final : public Renderer2DParts {
public:
    Batch2D* GetBatch2D() override { return nullptr; }
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}
    void EndFrame() override {}
    void OnDeviceEvent(const DeviceEvent*) override {}
    void FlushBatch() override { ++flushes; }
    void ResetBatch() override { ++resets; }
    int flushes = 0;
    int resets = 0;
};

TEST_F(SquareCaptureGL, QueueingWhileFacesRenderDoesNothing) {
    auto square = AddSquare(0, 0);
    AddSquare(1, 1);
    Capture().QueueSquare(SquareIrradianceId(0, 0));
    auto parts = std::make_unique<CountingParts2D>();
    CountingParts2D* counted = parts.get();
    renderer->SetRenderer2D(std::move(parts));
    // TRANSITIONS on, the three low-detail features off before the face.
    EffectBlockSet& fx = renderer->EffectBlocks();
    for (uint8_t index : {uint8_t(83), uint8_t(39), uint8_t(84), uint8_t(86)}) {
        fx.ReplaceBlockForTest(index, std::make_unique<EffectBlock>(), true);
        fx.SetEnabled(index, index == 83);
    }
    bool sawBusy = false;
    size_t queuedDuring = 0;
    float skyDuring = -1.0f;
    int flushesBefore = -1, resetsBefore = -1;
    std::array<bool, 4> during{};
    Capture().SetCurrentSceneSource([&]() -> WorldScene* {
        sawBusy = Capture().Busy();
        skyDuring = scene->skyBox->captureValue;
        flushesBefore = counted->flushes;
        resetsBefore = counted->resets;
        during = {fx.IsEnabled(83), fx.IsEnabled(39), fx.IsEnabled(84), fx.IsEnabled(86)};
        Capture().QueueSquare(SquareIrradianceId(1, 1));
        Capture().InvalidateProbes();
        queuedDuring = Capture().FaceQueue().size();
        return nullptr;
    });
    Faces(1, 1);
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(queuedDuring, 6u);
    EXPECT_FALSE(Capture().Busy());
    EXPECT_EQ(skyDuring, 0.25f);
    EXPECT_EQ(scene->skyBox->captureValue, 0.0f);
    EXPECT_EQ(flushesBefore, 1) << "the batch is flushed before the faces";
    EXPECT_EQ(resetsBefore, 0);
    EXPECT_EQ(counted->resets, 1) << "and emptied after them";
    EXPECT_EQ(during, (std::array<bool, 4>{false, true, true, true}));
    EXPECT_TRUE(fx.IsEnabled(83));
    EXPECT_FALSE(fx.IsEnabled(39));
    EXPECT_FALSE(fx.IsEnabled(84));
    EXPECT_FALSE(fx.IsEnabled(86));
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{0x000});
    // Not busy any more: the second square queues.
    Capture().QueueSquare(SquareIrradianceId(1, 1));
    EXPECT_EQ(Capture().FaceQueue().size(), 12u);
}

TEST_F(SquareCaptureGL, JobsOfSquaresMissingFromTheWantedListSortLast) {
    for (auto [x, z] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}}) AddSquare(x, z);
    scene->wantedSquares = {{2, 1, 0, 0}, {1, 0, 3, 0}};
    Capture().QueueSquare(SquareIrradianceId(0, 0));
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    Capture().QueueSquare(SquareIrradianceId(2, 1));
    const auto& queue = Capture().FaceQueue();
    ASSERT_EQ(queue.size(), 18u);
    for (size_t i = 0; i < 18; ++i) {
        const uint16_t want = i < 6 ? 0x102 : (i < 12 ? 0x001 : 0x000);
        EXPECT_EQ(queue[i].square, want) << i;
    }
}

TEST_F(SquareCaptureGL, AReadbackWaitsForTheSquaresLastFace) {
    auto square = AddSquare(1, 1);
    MakeRenderable(square);
    Capture().QueueSquare(SquareIrradianceId(1, 1));
    Faces(1, 5);
    EXPECT_EQ(Capture().FaceQueue().size(), 1u);
    EXPECT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{}) << "one face is still queued";
    EXPECT_EQ(renderer->IrradianceCaptures().GetFreeCount(), 8u) << "the square holds one capture";
    Faces(2, 5);
    EXPECT_EQ(Capture().FaceQueue().size(), 0u);
    EXPECT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{0x101});
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{0x101}) << "stays queued while read back";
}

TEST_F(SquareCaptureGL, WithoutACurrentSceneFacesClearToZeroAndStayQueued) {
    auto square = AddSquare(0, 1);
    MakeRenderable(square);
    Capture().SetCurrentSceneSource([] { return nullptr; });
    Capture().QueueSquare(SquareIrradianceId(0, 1));
    // The pool hands out its last freed capture: paint that one first.
    const IrradianceCapture next = renderer->IrradianceCaptures().GetCaptures().back();
    RenderTarget_OGL* target = CaptureTarget(next);
    ASSERT_NE(target, nullptr);
    test::RecordFrame(Context(), [&] { Context().ClearRenderTargetColour(target, 1.0f, 0.5f, 0.25f, 1.0f); });
    Faces(1, 9);
    EXPECT_EQ(FacesOf(SquareIrradianceId(0, 1)), AllFaces());
    EXPECT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{});
    EXPECT_EQ(renderer->IrradianceCaptures().GetFreeCount(), 9u) << "no face rendered: the capture went back";
    const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), target, kStripWidth, kFaceSize);
    for (int y = 0; y < kFaceSize; ++y) {
        for (int x = 0; x < kStripWidth; ++x) {
            const test::Pixel p = test::At(pixels, kStripWidth, x, y);
            ASSERT_EQ(p, (test::Pixel{0, 0, 0, 0})) << x << "," << y;
        }
    }
}

TEST_F(SquareCaptureGL, ACachedEntryBlendsOverSevenHundredFiftyMillisecondsAndQueuesNothing) {
    FrameClock::UpdateAt(5'000'000'000ull);
    auto square = AddSquare(2, 0);
    auto parameters = std::make_shared<const EnvironmentParameters>();
    scene->currentEnvironment = parameters;
    SHIrradianceTerms cached;
    for (int t = 0; t < 7; ++t)
        for (int k = 0; k < 4; ++k) cached.terms[t][k] = 0.01f * float(t * 4 + k);
    // Another environment's entry does not count.
    auto other = std::make_shared<EnvironmentParameters>();
    other->scalarA = parameters->scalarA + 1.0f;
    scene->ActiveIrradianceCache().Insert(other, 2, 0, cached);
    Capture().QueueSquare(SquareIrradianceId(2, 0));
    EXPECT_EQ(Capture().FaceQueue().size(), 6u);

    Capture().InvalidateProbes();
    Capture().Clear();
    // An equal copy of the current parameters finds the entry.
    scene->ActiveIrradianceCache().Insert(std::make_shared<const EnvironmentParameters>(*parameters), 2, 0, cached);
    const int64_t now = FrameClock::NowMs();
    Capture().QueueSquare(SquareIrradianceId(2, 0));
    EXPECT_EQ(Capture().FaceQueue().size(), 0u);
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{});
    EXPECT_EQ(square->irradiance.StartTime(), uint64_t(now));
    EXPECT_EQ(square->irradiance.EndTime() - square->irradiance.StartTime(), 750u);
    for (int t = 0; t < 7; ++t)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(square->irradiance.Target().terms[t][k], cached.terms[t][k]);
    FrameClock::Reset();
}

TEST_F(SquareCaptureGL, FaceCodesAndCamerasFollowTheFaceTable) {
    // Orientations as (x, y, z, w).
    const float table[6][4] = {{0.70710677f, 0, 0.70710677f, 0}, {-0.70710677f, 0, 0.70710677f, -0.0f},
                               {-0.70710677f, -0.0f, 0, 0.70710677f}, {-0.70710677f, -0.0f, 0, -0.70710677f},
                               {-1, -0.0f, 0, -0.0f}, {0, 0, 1, -0.0f}};
    // Rotating the camera's +z by each quaternion by hand gives these view directions, the
    // projection's face order (+X, -X, +Y, -Y, -Z, +Z).
    const float forward[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    const Vector3 point{100.0f, 5200.0f, -300.0f};
    for (uint32_t f = 0; f < 6; ++f) {
        const Quaternion& q = SceneJobSet::kFaceOrientations[f];
        EXPECT_EQ(q.x, table[f][0]);
        EXPECT_EQ(q.y, table[f][1]);
        EXPECT_EQ(q.z, table[f][2]);
        EXPECT_EQ(q.w, table[f][3]);
        const ViewCamera camera = SceneJobSet::FaceCamera(point, f, kStripWidth, kFaceSize);
        // A point ahead of the camera lands on the view axis, in front of it.
        const Vector3 ahead{point.x + 1000.0f * forward[f][0], point.y + 1000.0f * forward[f][1],
                            point.z + 1000.0f * forward[f][2]};
        float clip[4] = {0, 0, 0, 0};
        const float in[4] = {ahead.x, ahead.y, ahead.z, 1.0f};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) clip[c] += in[r] * camera.viewProjection.m[r * 4 + c];
        ASSERT_GT(clip[3], 0.0f) << "face " << f;
        EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-4f) << "face " << f;
        EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-4f) << "face " << f;
        // Field of view pi/2 and aspect 1: both projection scales are 1/tan(pi/4) = 1.
        EXPECT_NEAR(camera.projection.m[0], 1.0f, 1e-5f);
        EXPECT_NEAR(camera.projection.m[5], 1.0f, 1e-5f);
        EXPECT_EQ(camera.nearClip, 512.0f);
        EXPECT_EQ(camera.farClip, 65536.0f);
    }
    AddSquare(0, 0);
    Capture().QueueSquare(SquareIrradianceId(0, 0));
    EXPECT_EQ(FacesOf(SquareIrradianceId(0, 0)), AllFaces());
}

TEST_F(SquareCaptureGL, RenderToTargetRefusesWithoutFocusParametersOrAReadySkyBox) {
    auto square = AddSquare(0, 0);
    RenderTargetHandle target = test::MakeTarget(kFaceSize, kFaceSize, 7, 15);
    const ViewCamera camera = SceneJobSet::FaceCamera({0, 5000, 0}, 0, kFaceSize * 6, kFaceSize);
    const WorldViewport viewport{0, 0, kFaceSize, kFaceSize, 0.0f, 1.0f};
    const WorldScene::CameraRecord at{0, {100.0f, 5000.0f, 100.0f}};
    const auto render = [&](uint32_t flags) {
        bool answer = false;
        test::RecordFrame(Context(), [&] {
            answer = scene->RenderToTarget(target.get(), 3, camera, viewport, at, 512, 65536, 4, 0, flags);
        });
        return answer;
    };
    // No focus square.
    scene->currentEnvironment = std::make_shared<const EnvironmentParameters>();
    EXPECT_FALSE(render(57));
    // A focus square whose environment record is still pending: no parameters after the update.
    scene->focusSquare = square;
    scene->currentEnvironment.reset();
    square->newestEnvironment = std::make_shared<MapSquareEnvironmentRecord>(0, 0, nullptr);
    EXPECT_FALSE(render(57));
    EXPECT_EQ(scene->currentEnvironment, nullptr);
    // Parameters that ask for sky 12, still loading (there are no definitions to find it in):
    // the sky box is not ready. Flags 25, the face flags without 0x20: the render updates the
    // environment.
    auto withSky = std::make_shared<EnvironmentParameters>();
    withSky->skyBoxId = 12;
    square->newestEnvironment->squareEnvironment = withSky;
    EXPECT_FALSE(render(25));
    EXPECT_EQ(scene->currentEnvironment, withSky);
    EXPECT_EQ(scene->skyBox->pendingId, 12);
    EXPECT_FALSE(render(25)) << "still loading";
    // A cube map (the sky being left) makes it ready while the request waits.
    scene->skyBox->SetCubeTexture(std::make_shared<TextureCube_OGL>("TextureCube"), 0, 0);
    EXPECT_TRUE(render(57));
    scene->skyBox->SetCubeTexture(nullptr, 0, 0);
    EXPECT_FALSE(render(57));
    // Parameters without a sky: ready at once.
    auto noSky = std::make_shared<EnvironmentParameters>();
    noSky->skyBoxId = -1;
    square->newestEnvironment->squareEnvironment = noSky;
    EXPECT_TRUE(render(25));
    EXPECT_EQ(scene->skyBox->pendingId, -1);
    EXPECT_EQ(scene->visibleLevelLimit, 4);
    EXPECT_EQ(scene->viewPosition.x, 100.0f);
    EXPECT_EQ(scene->viewPosition.z, 100.0f);

    // Not rendered faces stay queued and give the capture back.
    scene->focusSquare.reset();
    Capture().QueueSquare(SquareIrradianceId(0, 0));
    Faces(4, 9);
    EXPECT_EQ(Capture().FaceQueue().size(), 6u);
    EXPECT_EQ(renderer->IrradianceCaptures().GetFreeCount(), 9u);

    // A scene without a renderer answers false.
    auto bare = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0,
                                             0, 0, nullptr);
    bare->focusSquare = square;
    bare->currentEnvironment = std::make_shared<const EnvironmentParameters>();
    EXPECT_FALSE(bare->RenderToTarget(target.get(), 3, camera, viewport, at, 512, 65536, 4, 0, 57));
    bare.reset();
}

// The render keeps its position record's level as the scene's camera level, and the environment
// update of that render reads the camera's level of a square whose environment differs by level.
TEST_F(SquareCaptureGL, TheRenderLooksUpTheEnvironmentOnItsCamerasLevel) {
    auto square = AddSquare(0, 0);
    scene->focusSquare = square;
    auto table = std::make_shared<MapSquareEnvironmentRecord::ChunkTable>();
    std::array<std::shared_ptr<EnvironmentParameters>, 2> levels;
    for (size_t l = 0; l < levels.size(); ++l) {
        levels[l] = std::make_shared<EnvironmentParameters>();
        levels[l]->colourA = l == 0 ? int32_t(0x80402000u) : int32_t(0x20408000u);
        (*table)[l][0][0] = levels[l];
    }
    square->newestEnvironment = std::make_shared<MapSquareEnvironmentRecord>(0, 0, nullptr);
    square->newestEnvironment->zoneTable = table;

    RenderTargetHandle target = test::MakeTarget(kFaceSize, kFaceSize, 7, 15);
    const ViewCamera camera = SceneJobSet::FaceCamera({100, 5000, 100}, 0, kFaceSize * 6, kFaceSize);
    const WorldViewport viewport{0, 0, kFaceSize, kFaceSize, 0.0f, 1.0f};
    // Flags 25: the face flags without 0x20, so every render updates the environment.
    for (int32_t level : {1, 0, 1}) {
        const WorldScene::CameraRecord at{level, {100.0f, 5000.0f, 100.0f}};
        bool rendered = false;
        test::RecordFrame(Context(), [&] {
            rendered = scene->RenderToTarget(target.get(), 3, camera, viewport, at, 512, 65536, 4, 0, 25);
        });
        EXPECT_TRUE(rendered) << level;
        EXPECT_EQ(scene->cameraLevel, level);
        EXPECT_EQ(scene->targetEnvironment, levels[size_t(level)]) << "camera on level " << level;
    }
}

TEST_F(SquareCaptureGL, AUniformlyColouredWorldProjectsToPythonsTerms) {
    auto square = AddSquare(1, 0);
    MakeRenderable(square);
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    Faces(1, 9);
    ASSERT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{0x001});
    const IrradianceCapture& held = square->newestGround->lightingBlock.GetCapture();
    ASSERT_TRUE(held);

    // The strip holds the fog colour in every face.
    const std::vector<test::Pixel> strip = test::ReadTarget(Context(), CaptureTarget(held), kStripWidth, kFaceSize);
    for (int y = 0; y < kFaceSize; ++y) {
        for (int x = 0; x < kStripWidth; ++x) {
            const test::Pixel p = test::At(strip, kStripWidth, x, y);
            ASSERT_EQ(int(p[0]), kFogBytes[0]) << x << "," << y;
            ASSERT_EQ(int(p[1]), kFogBytes[1]) << x << "," << y;
            ASSERT_EQ(int(p[2]), kFogBytes[2]) << x << "," << y;
        }
    }

    // Frames end until the read-back lands, then the projection runs on the shared pool.
    for (int frames = 0; frames < 20 && Capture().PendingReadbacks().size() == 1; ++frames) {
        test::RecordFrame(Context(), [] {});
        s_device->NotifyEndFrame();
        Capture().Dispatch();
    }
    ASSERT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Capture().RunningProjections() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Capture().Dispatch();
    }
    ASSERT_EQ(Capture().RunningProjections(), 0u);
    EXPECT_EQ(renderer->IrradianceCaptures().GetFreeCount(), 9u) << "the capture went back after the projection";

    int status = -1;
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/tests/irradiance_capture_reference.py uniform 16 " +
                                                std::to_string(kFogBytes[0]) + " " + std::to_string(kFogBytes[1]) +
                                                " " + std::to_string(kFogBytes[2]),
                                            &status));
    ASSERT_EQ(status, 0);
    double coefficients[27], packed[28];
    for (double& v : coefficients) ASSERT_TRUE(out >> v);
    for (double& v : packed) ASSERT_TRUE(out >> v);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(coefficients[c * 9], 0.5);
        for (int k = 1; k < 9; ++k) EXPECT_NEAR(coefficients[c * 9 + k], 0.0, 1e-9);
    }

    // The terms the square blends to; the cache holds them for the current parameters.
    const SHIrradianceTerms& target = square->irradiance.Target();
    EXPECT_EQ(square->irradiance.EndTime() - square->irradiance.StartTime(), 750u);
    const SHIrradianceTerms* cached = scene->ActiveIrradianceCache().Find(scene->currentEnvironment, 1, 0);
    ASSERT_NE(cached, nullptr);
    // Unpacked with the packing's constants: coefficient 0 sits in term c's w, coefficients 1 to
    // 8 in the other places, which must hold zero.
    constexpr double kC0 = 0.282076508;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(target.terms[c][3] / kC0, coefficients[c * 9], 1e-4) << "coefficient 0, channel " << c;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(target.terms[c][k], 0.0, 1e-5) << c << "," << k;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(target.terms[3 + c][k], 0.0, 1e-5) << c << "," << k;
        EXPECT_NEAR(target.terms[6][c], 0.0, 1e-5);
    }
    for (int i = 0; i < 28; ++i) {
        EXPECT_NEAR((&target.terms[0][0])[i], packed[i], 1e-4) << i;
        EXPECT_EQ((&cached->terms[0][0])[i], (&target.terms[0][0])[i]) << i;
    }
}

TEST_F(SquareCaptureGL, AnEnvironmentChangeQueuesTheGridAgain) {
    auto focus = AddSquare(0, 0);
    AddSquare(1, 1);
    scene->focusSquare = focus;
    auto record = std::make_shared<MapSquareEnvironmentRecord>(0, 0, nullptr);
    auto first = std::make_shared<EnvironmentParameters>();
    record->squareEnvironment = first;
    focus->newestEnvironment = record;
    const WorldScene::CameraRecord at{0, {1000.0f, 0.0f, 1000.0f}};
    scene->UpdateEnvironment(at, 20000.0f);
    EXPECT_EQ(scene->currentEnvironment, first);
    EXPECT_EQ(Capture().FaceQueue().size(), 12u);

    // The same parameters again: nothing is queued.
    Capture().Clear();
    scene->UpdateEnvironment(at, 20000.0f);
    EXPECT_EQ(Capture().FaceQueue().size(), 0u);

    // Other parameters: every square again, except one whose terms are cached for them.
    auto second = std::make_shared<EnvironmentParameters>(*first);
    second->scalarA = first->scalarA + 0.5f;
    record->squareEnvironment = second;
    scene->ActiveIrradianceCache().Insert(second, 1, 1, SHIrradianceTerms());
    scene->UpdateEnvironment(at, 20000.0f);
    EXPECT_EQ(scene->currentEnvironment, second);
    EXPECT_EQ(FacesOf(SquareIrradianceId(0, 0)), AllFaces());
    EXPECT_EQ(FacesOf(SquareIrradianceId(1, 1)), std::vector<uint32_t>{});

    // With the capture switched off the change queues nothing.
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, false);
    Capture().Clear();
    record->squareEnvironment = first;
    scene->UpdateEnvironment(at, 20000.0f);
    EXPECT_EQ(scene->currentEnvironment, first);
    EXPECT_EQ(Capture().FaceQueue().size(), 0u);
}

// Build steps that finish at once (a ground step of 0) or never (2).
struct FinishingSteps final : MapSquareBuildSteps {
    bool finish = true;
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return ArchiveStatus::Ready; }
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override { return finish ? 0 : 2; }
};

TEST_F(SquareCaptureGL, TheUpkeepQueuesSquaresAsTheyBecomeReady) {
    const uint8_t band = CurrentDrawDistanceBand();
    SetCurrentDrawDistanceBand(1);
    auto finishing = std::make_shared<FinishingSteps>();
    auto unfinished = std::make_shared<FinishingSteps>();
    unfinished->finish = false;
    std::vector<std::shared_ptr<MapSquare>> squares;
    for (int32_t x = 0; x <= 2; ++x) {
        for (int32_t z = 0; z <= 1; ++z) {
            auto square = AddSquare(x, z);
            scene->MutableCell(x, z)->status = ArchiveStatus::Pending;
            square->SetBuildSteps(x == 2 && z == 1 ? unfinished : finishing);
            squares.push_back(square);
        }
    }
    const Vector3 camera{1.4f * 32768, 0.0f, 0.6f * 32768};
    scene->UpdateSquares(1, camera, nullptr, 0);
    ASSERT_EQ(scene->GetCellState(0, 0), ArchiveStatus::Ready);
    ASSERT_EQ(scene->GetCellState(2, 1), ArchiveStatus::Pending);
    EXPECT_EQ(Capture().FaceQueue().size(), 30u);
    EXPECT_EQ(Capture().QueuedSquares(), (std::vector<uint16_t>{0x000, 0x100, 0x001, 0x101, 0x002}));
    // Squares that stay ready are not queued again; the last one queues when it finishes.
    Capture().Clear();
    scene->UpdateSquares(2, camera, nullptr, 0);
    EXPECT_EQ(Capture().FaceQueue().size(), 0u);
    unfinished->finish = true;
    scene->UpdateSquares(3, camera, nullptr, 0);
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{0x102});
    EXPECT_EQ(scene->queuedProbes, 1);
    SetCurrentDrawDistanceBand(band);
}

// Steps whose environment and layer records are ready at once; the ground step is the square's
// own.
struct RecordsReadySteps final : MapSquareBuildSteps {
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return ArchiveStatus::Ready; }
};

TEST_F(SquareCaptureGL, TheMainViewsPlanesRankTheGroundJobsOfTheSquaresItSees) {
    const uint8_t band = CurrentDrawDistanceBand();
    SetCurrentDrawDistanceBand(2);
    // No worker threads: the ground jobs stay in the pending list with their priorities.
    AssetWorkerPool workers(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    auto world = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, nullptr, nullptr, &workers, nullptr, 3,
                                              0, 0, 3, 0, nullptr);
    world->DrawContext().Frame().parts.passes[kPassMainGeometry] = &renderer->MainPass();
    const Vector3 camera{1.5f * 32768, 0.0f, 0.5f * 32768};
    world->UpdateSquares(1, camera, nullptr, 0);
    auto steps = std::make_shared<RecordsReadySteps>();
    for (int32_t x = 0; x <= 3; ++x) {
        ASSERT_NE(world->SquareAt(x, 0), nullptr) << x;
        world->SquareAt(x, 0)->SetBuildSteps(steps);
    }
    const auto inView = [&](int32_t x) {
        const MapSquareGeometryEntity* ground = world->SquareAt(x, 0)->newestGround.get();
        EXPECT_NE(ground, nullptr);
        EXPECT_NE(ground != nullptr ? ground->pendingBuild : nullptr, nullptr);
        return ground != nullptr && ground->pendingBuild != nullptr && (ground->pendingBuild->Priority() & 8) != 0;
    };
    // Before any main view every square counts as in view.
    world->UpdateSquares(2, camera, nullptr, 0);
    for (int32_t x = 0; x <= 3; ++x) EXPECT_TRUE(inView(x)) << x;

    // A main view that sees world x from 40000 to 70000 (all of y and z): square 1 (x 32768 to
    // 65536) and square 2 (65536 to 98304) reach into it, squares 0 and 3 lie wholly outside.
    ViewCamera source;
    source.view = Matrix4x4::Identity();
    BuildOrthographicMatrix(source.projection, 40000.0f, 70000.0f, -100000.0f, 100000.0f, -100000.0f, 100000.0f);
    Multiply(source.viewProjection, source.view, source.projection);
    const ViewCamera view(source);
    world->currentEnvironment = std::make_shared<const EnvironmentParameters>();
    ASSERT_NE(world->focusSquare, nullptr);
    RenderTargetHandle target = test::MakeTarget(kFaceSize, kFaceSize, 7, 15);
    const WorldViewport viewport{0, 0, kFaceSize, kFaceSize, 0.0f, 1.0f};
    const WorldScene::CameraRecord at{0, camera};
    bool rendered = false;
    test::RecordFrame(Context(), [&] {
        rendered = world->RenderToTarget(target.get(), 3, view, viewport, at, 512, 65536, 4, -1, 57);
    });
    ASSERT_TRUE(rendered);
    // Jobs evicted from the pending list (as by jobs that outrank them) are dropped by the next
    // upkeep and made again by the one after, now ranked by the view.
    for (int32_t x = 0; x <= 3; ++x) world->SquareAt(x, 0)->newestGround->pendingBuild->Cancel();
    world->UpdateSquares(3, camera, nullptr, 0);
    world->UpdateSquares(4, camera, nullptr, 0);
    const bool expected[4] = {false, true, true, false};
    for (int32_t x = 0; x <= 3; ++x) EXPECT_EQ(inView(x), expected[x]) << x;
    world->Reset();
    world.reset();
    workers.Shutdown();
    SetCurrentDrawDistanceBand(band);
}

// A node owner that counts as loaded in box queries.
class LoadedOwner final : public ISceneNodeOwner {
public:
    LoadedOwner() { m_loadState = 1; }
};

TEST_F(SquareCaptureGL, TheCapturePointIsAboveTheGroundOrAboveTheSquareNodeThatReachesIt) {
    Capture().SetCurrentSceneSource([] { return nullptr; });
    // Square 1: ground box (100..300, 0..50, 200..600) on a node at the square's corner.
    auto square = AddSquare(1, 0);
    auto* groundNode = new SceneNode();
    groundNode->SetPosition({32768.0f, 0.0f, 0.0f});
    square->newestGround->node = groundNode;
    square->newestGround->bounds = AABB{{100.0f, 0.0f, 200.0f}, {300.0f, 50.0f, 600.0f}};
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    Faces(1, 1);
    const float* point = square->newestGround->lightingBlock.m_position;
    EXPECT_EQ(point[0], 32768.0f + 200.0f);
    EXPECT_EQ(point[1], 50.0f + 5000.0f);
    EXPECT_EQ(point[2], 400.0f);

    // A square node whose loaded child reaches the point: above the square node's box instead.
    // Its local box (0..32768, -100..700, 0..32768) at x 32768: world centre (49152, 300, 16384),
    // y = (-100 + 700 + 700 - (-100)) / 2 + 5000 = 5700.
    auto* squareNode = new SceneNode(8);
    squareNode->SetPosition({32768.0f, 0.0f, 0.0f});
    squareNode->SetLocalBounds(AABB{{0.0f, -100.0f, 0.0f}, {32768.0f, 700.0f, 32768.0f}});
    auto* tall = new SceneNode();
    LoadedOwner owner;
    tall->SetOwner(&owner);
    tall->SetLocalBounds(AABB{{0.0f, 0.0f, 0.0f}, {1000.0f, 9000.0f, 1000.0f}});
    squareNode->AddChild(tall);
    square->node = squareNode;
    Faces(2, 1);
    EXPECT_EQ(point[0], 49152.0f);
    EXPECT_EQ(point[1], 5700.0f);
    EXPECT_EQ(point[2], 16384.0f);

    square->node = nullptr;
    square->newestGround->node = nullptr;
    squareNode->RemoveChild(tall);
    delete tall;
    delete squareNode;
    delete groundNode;
}

TEST_F(SquareCaptureGL, TheCacheKeyMixesParametersAndCoordinates) {
    // Hand computation of the mixing rule without parameters: seed 0, then x = 3, z = 5.
    uint64_t seed = 0;
    seed ^= 3 + 0x9E3779B9ull + (seed << 6) + (seed >> 2);
    const uint64_t afterX = seed;
    EXPECT_EQ(afterX, 0x9E3779BCull);
    seed ^= 5 + 0x9E3779B9ull + (afterX << 6) + (afterX >> 2);
    EXPECT_EQ(IrradianceCache::Key(nullptr, 3, 5), seed);
    EnvironmentParameters parameters;
    const uint64_t base = parameters.Hash() + 0x9E3779B9ull;
    uint64_t withParameters = base;
    withParameters ^= 3 + 0x9E3779B9ull + (base << 6) + (base >> 2);
    const uint64_t mid = withParameters;
    withParameters ^= 5 + 0x9E3779B9ull + (mid << 6) + (mid >> 2);
    EXPECT_EQ(IrradianceCache::Key(&parameters, 3, 5), withParameters);

    IrradianceCache cache;
    SHIrradianceTerms a, b;
    a.terms[0][0] = 1.0f;
    b.terms[0][0] = 2.0f;
    cache.Insert(nullptr, 3, 5, a);
    cache.Insert(std::make_shared<const EnvironmentParameters>(), 3, 5, a);
    cache.Insert(std::make_shared<const EnvironmentParameters>(), 3, 5, b);  // replaces the equal entry
    EXPECT_EQ(cache.Size(), 2u);
    ASSERT_NE(cache.Find(std::make_shared<const EnvironmentParameters>(), 3, 5), nullptr);
    EXPECT_EQ(cache.Find(std::make_shared<const EnvironmentParameters>(), 3, 5)->terms[0][0], 2.0f);
    EXPECT_EQ(cache.Find(nullptr, 3, 5)->terms[0][0], 1.0f);
    EXPECT_EQ(cache.Find(nullptr, 5, 3), nullptr);
}

// The 27 coefficients and 28 packed floats of a capture whose faces all hold one colour.
std::vector<double> UniformReference(int size, const int rgb[3]) {
    int status = -1;
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/tests/irradiance_capture_reference.py uniform " + std::to_string(size) +
                                                " " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
                                                std::to_string(rgb[2]),
                                            &status));
    EXPECT_EQ(status, 0);
    std::vector<double> values(55);
    for (double& v : values) EXPECT_TRUE(out >> v);
    return values;
}

// Six size x size RGBA8 faces of one colour, as a read-back strip is cut.
std::shared_ptr<CaptureFaceImages> UniformFaces(int size, const int rgb[3]) {
    auto images = std::make_shared<CaptureFaceImages>();
    images->pixels.storage.resize(size_t(6 * size * size * 4));
    for (size_t i = 0; i < images->pixels.storage.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) images->pixels.storage[i + c] = uint8_t(rgb[c]);
        images->pixels.storage[i + 3] = 255;
    }
    const uint8_t* data = images->pixels.storage.data();
    for (int k = 0; k < 6; ++k) {
        images->faces.push_back(SHCubeFace{data + size_t(k * size * 4), uint32_t(6 * size * 4), uint32_t(size),
                                           uint32_t(size), 7});
    }
    return images;
}

TEST_F(SquareCaptureGL, AProbeJobForAnExpiredEnvironmentHashesFromSeedZero) {
    const int rgb[3] = {200, 40, 90};
    const std::vector<double> reference = UniformReference(8, rgb);
    auto environment = std::make_shared<const EnvironmentParameters>();
    // Square x 257 keeps its low byte: the key and hash are those of x 1.
    ProbeIrradianceJob job{UniformFaces(8, rgb), 257, 2, environment};
    environment.reset();
    const IrradianceProjection result = job();
    EXPECT_EQ(result.valid, 1);
    EXPECT_EQ(result.square, 0x0201);
    EXPECT_EQ(result.parameters, nullptr);
    // python3: s = 0; s ^= v + 0x9E3779B9 + (s << 6) + (s >> 2) for v = 1, then 2.
    EXPECT_EQ(result.key, 0x28CD94BF13ull);
    for (int i = 0; i < 28; ++i) EXPECT_NEAR((&result.terms.terms[0][0])[i], reference[size_t(27 + i)], 1e-4) << i;

    // A live environment is kept, and the hash starts from it.
    auto live = std::make_shared<const EnvironmentParameters>();
    const IrradianceProjection kept = ProbeIrradianceJob{UniformFaces(8, rgb), 1, 2, live}();
    EXPECT_EQ(kept.parameters, live);
    EXPECT_NE(kept.key, result.key);
    // No faces to project: no terms.
    EXPECT_EQ((ProbeIrradianceJob{nullptr, 1, 2, live}().valid), 0);
}

// A future holding the result, as a finished job leaves it.
std::future<IrradianceProjection> Finished(IrradianceProjection result) {
    std::promise<IrradianceProjection> promise;
    std::future<IrradianceProjection> future = promise.get_future();
    promise.set_value(std::move(result));
    return future;
}

IrradianceProjection ResultFor(uint16_t square, std::shared_ptr<const EnvironmentParameters> environment, float value) {
    IrradianceProjection result;
    result.valid = 1;
    result.square = square;
    result.key = IrradianceCache::Key(environment.get(), uint8_t(square & 0xFF), uint8_t(square >> 8));
    result.parameters = std::move(environment);
    result.terms.terms[0][3] = value;
    return result;
}

TEST_F(SquareCaptureGL, CollectionWaitsForNothingAndAppliesEachResultOnce) {
    auto square = AddSquare(1, 0);
    auto environment = std::make_shared<const EnvironmentParameters>();
    IrradianceCache& cache = scene->ActiveIrradianceCache();

    // Unfinished: false, the slot kept.
    std::promise<IrradianceProjection> running;
    std::future<IrradianceProjection> slot = running.get_future();
    EXPECT_FALSE(Capture().CollectProbe(slot));
    EXPECT_TRUE(slot.valid());
    running.set_value(ResultFor(0x001, environment, 1.0f));
    const uint64_t before = uint64_t(FrameClock::NowMs());
    EXPECT_TRUE(Capture().CollectProbe(slot));
    EXPECT_FALSE(slot.valid()) << "the slot is empty once collected";
    EXPECT_EQ(square->irradiance.Target().terms[0][3], 1.0f);
    EXPECT_GE(square->irradiance.StartTime(), before);
    EXPECT_EQ(square->irradiance.EndTime() - square->irradiance.StartTime(), 750u);
    ASSERT_EQ(cache.Size(), 1u);

    // A second result for the square and an equal environment replaces the first.
    std::future<IrradianceProjection> second = Finished(ResultFor(0x001, std::make_shared<const EnvironmentParameters>(), 2.0f));
    EXPECT_TRUE(Capture().CollectProbe(second));
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(cache.Find(environment, 1, 0)->terms[0][3], 2.0f);
    // One without an environment is an entry of its own.
    std::future<IrradianceProjection> bare = Finished(ResultFor(0x001, nullptr, 3.0f));
    EXPECT_TRUE(Capture().CollectProbe(bare));
    EXPECT_EQ(cache.Size(), 2u);

    // A job the pool refused: finished, nothing applied.
    std::future<IrradianceProjection> refused;
    {
        std::promise<IrradianceProjection> broken;
        refused = broken.get_future();
    }
    EXPECT_TRUE(Capture().CollectProbe(refused));
    EXPECT_EQ(square->irradiance.Target().terms[0][3], 3.0f);
    EXPECT_EQ(cache.Size(), 2u);

    // An invalid result blends nothing and caches nothing.
    IrradianceProjection invalid = ResultFor(0x001, environment, 9.0f);
    invalid.valid = 0;
    std::future<IrradianceProjection> nothing = Finished(std::move(invalid));
    EXPECT_TRUE(Capture().CollectProbe(nothing));
    EXPECT_EQ(square->irradiance.Target().terms[0][3], 3.0f);
    EXPECT_EQ(cache.Find(environment, 1, 0)->terms[0][3], 2.0f);
}

TEST_F(SquareCaptureGL, ASquareQueuedAgainKeepsItsKeyWhenAnOlderResultArrives) {
    AddSquare(1, 0);
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    ASSERT_EQ(Capture().FaceQueue().size(), 6u);
    std::future<IrradianceProjection> older = Finished(ResultFor(0x001, nullptr, 1.0f));
    EXPECT_TRUE(Capture().CollectProbe(older));
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{0x001});
    EXPECT_EQ(Capture().FaceQueue().size(), 6u);
    EXPECT_EQ(scene->ActiveIrradianceCache().Size(), 1u);
}

TEST_F(SquareCaptureGL, AResultForASquareDroppedMeanwhileUpdatesTheCacheAndKeysOnly) {
    auto square = AddSquare(1, 0);
    MakeRenderable(square);
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    Faces(1, 9);
    ASSERT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{0x001});
    for (int frames = 0; frames < 20 && Capture().PendingReadbacks().size() == 1; ++frames) {
        test::RecordFrame(Context(), [] {});
        s_device->NotifyEndFrame();
        Capture().Dispatch();
    }
    ASSERT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{});
    const uint64_t endBefore = square->irradiance.EndTime();
    // The job is posted; the square leaves the grid before its result is collected.
    scene->MutableCell(1, 0)->square.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Capture().RunningProjections() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Capture().Dispatch();
    }
    ASSERT_EQ(Capture().RunningProjections(), 0u);
    EXPECT_EQ(square->irradiance.EndTime(), endBefore) << "no blend for a square out of the grid";
    EXPECT_NE(scene->ActiveIrradianceCache().Find(scene->currentEnvironment, 1, 0), nullptr);
    EXPECT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{});
    EXPECT_EQ(scene->queuedProbes, 0);
}

TEST_F(SquareCaptureGL, CaptureRequestsSortByTheirSquaresRank) {
    // Ranks by hand: square (x, x) has priority 100 - 10x for x 0 to 9; (0, 11) and (1, 11) are
    // unlisted.
    for (int x = 0; x < 10; ++x) scene->wantedSquares.push_back({x, x, 100 - 10 * x, 0});
    using Job = SceneJobSet::FaceJob;
    const auto rank = [](const Job& j) {
        const int x = j.square & 0xFF, z = j.square >> 8;
        if (x == z) return 100 - 10 * x;
        return 2147483647;
    };
    std::mt19937 random(162);
    std::vector<Job> jobs;
    for (int i = 0; i < 200; ++i) {
        const int pick = int(random() % 12);
        const uint16_t square = pick < 10 ? SquareIrradianceId(pick, pick) : SquareIrradianceId(pick - 10, 11);
        jobs.push_back({square, uint32_t(0x8515 + i % 6)});
    }
    for (const Job& j : jobs) EXPECT_EQ(Capture().RequestRank(j), rank(j));
    std::vector<int> ranks;
    for (const Job& j : jobs) ranks.push_back(rank(j));
    std::sort(ranks.begin(), ranks.end());
    const auto ranksOf = [&](const std::vector<Job>& v) {
        std::vector<int> out;
        for (const Job& j : v) out.push_back(rank(j));
        return out;
    };

    // Depth left: runs of at most 28 stay for the insertion sort, so requests 28 or more apart
    // are in order, and every request is kept.
    std::vector<Job> partial = jobs;
    Capture().SortCaptureRequests(partial.data(), partial.data() + partial.size(), 16);
    std::vector<int> got = ranksOf(partial);
    for (size_t i = 0; i + 28 < got.size(); ++i) {
        for (size_t j = i + 28; j < got.size(); ++j) ASSERT_LE(got[i], got[j]) << i << " " << j;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, ranks);

    // No depth left: the range is heap sorted whole.
    std::vector<Job> heap = jobs;
    Capture().SortCaptureRequests(heap.data(), heap.data() + heap.size(), 0);
    EXPECT_EQ(ranksOf(heap), ranks);

    // A run of 28 is left as it is.
    std::vector<Job> run(jobs.begin(), jobs.begin() + 28);
    Capture().SortCaptureRequests(run.data(), run.data() + run.size(), 16);
    EXPECT_TRUE(std::equal(run.begin(), run.end(), jobs.begin(),
                           [](const Job& a, const Job& b) { return a.square == b.square && a.face == b.face; }));

    // The low bytes of a wanted square name the request's square.
    scene->wantedSquares.push_back({256 + 11, 1, 5, 0});
    EXPECT_EQ(Capture().RequestRank(Job{SquareIrradianceId(11, 1), 0x8515}), 5);
}

// The faces go through the projection in its own face order: the probe must answer each colour
// from the direction its box lies in, not mirrored.
TEST_F(SquareCaptureGL, AProbeBetweenTwoBoxesAnswersEachFromItsDirection) {
    auto square = AddSquare(1, 0);
    MakeRenderable(square);
    // The capture point: the ground box's centre, 5000 above its top.
    const Vector3 point{16384.0f, 5200.0f, 16384.0f};
    const float red[3] = {0.9f, 0.1f, 0.1f};
    const float green[3] = {0.1f, 0.9f, 0.1f};
    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    std::vector<std::unique_ptr<test::ShapeEntity>> boxes;
    std::vector<SceneNode*> nodes;
    for (const auto& [rgb, dz] : {std::pair{red, 3000.0f}, std::pair{green, -3000.0f}}) {
        boxes.push_back(std::make_unique<test::ShapeEntity>(Vector3{1000.0f, 1000.0f, 1000.0f}, rgb, program));
        SceneNode* node = new SceneNode();
        node->SetOwner(boxes.back().get());
        node->SetSizeCulled(false);
        node->SetLocalBounds(AABB{{-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f}});
        node->SetPosition(point + Vector3{0.0f, 0.0f, dz});
        scene->RootNode()->AddChild(node);
        nodes.push_back(node);
    }
    Capture().QueueSquare(SquareIrradianceId(1, 0));
    Faces(1, 9);
    ASSERT_EQ(Capture().PendingReadbacks(), std::vector<uint16_t>{0x001});
    const IrradianceCapture& held = square->newestGround->lightingBlock.GetCapture();
    ASSERT_TRUE(held);
    // The strip in the projection's face order, -z before +z: the green box in the middle of
    // face 4, the red one in face 5's.
    const std::vector<test::Pixel> strip = test::ReadTarget(Context(), CaptureTarget(held), kStripWidth, kFaceSize);
    const test::Pixel face4 = test::At(strip, kStripWidth, 4 * kFaceSize + kFaceSize / 2, kFaceSize / 2);
    const test::Pixel face5 = test::At(strip, kStripWidth, 5 * kFaceSize + kFaceSize / 2, kFaceSize / 2);
    EXPECT_GT(int(face4[1]), 200) << "face 4 looks along -z";
    EXPECT_LT(int(face4[0]), 60);
    EXPECT_GT(int(face5[0]), 200) << "face 5 looks along +z";
    EXPECT_LT(int(face5[1]), 60);

    for (int frames = 0; frames < 20 && Capture().PendingReadbacks().size() == 1; ++frames) {
        test::RecordFrame(Context(), [] {});
        s_device->NotifyEndFrame();
        Capture().Dispatch();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Capture().RunningProjections() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Capture().Dispatch();
    }
    ASSERT_EQ(Capture().RunningProjections(), 0u);
    ASSERT_EQ(Capture().QueuedSquares(), std::vector<uint16_t>{});
    // The shader's irradiance towards n is term c . (n, 1) plus the quadratic terms, which are
    // the same for +z and -z: the linear z parts decide. Red grows towards +z, green towards -z;
    // blue (the fog's, alike all round) has no z gradient to speak of.
    const SHIrradianceTerms& terms = square->irradiance.Target();
    EXPECT_GT(terms.terms[0][2], 0.05f) << "red along +z";
    EXPECT_LT(terms.terms[1][2], -0.05f) << "green along -z";
    EXPECT_LT(std::fabs(terms.terms[2][2]), 0.25f * std::fabs(terms.terms[0][2]));
    // Nor is either colour seen along x.
    EXPECT_LT(std::fabs(terms.terms[0][0]), 0.25f * terms.terms[0][2]);
    for (SceneNode* node : nodes) {
        scene->RootNode()->RemoveChild(node);
        delete node;
    }
    SetUniformMatrix4fv(program, program->GetUniformLocation(UniformName("uViewProjMat")), 1, test::kIdentity, 1);
}

}  // namespace
}  // namespace mrv
