// A square's water body drawn on Mesa: the square's layer step builds and installs the body's
// piece through the water job on a worker, and its renderable, submitted by the piece and drawn
// by the main geometry pass with the water program from an orthographic camera straight above,
// shows the colour water_body_pixels_reference.py works out from the water stages wherever the
// script puts the turned rectangle, and the clear colour around it; under TRANSITIONS and fog the
// body shows without a fade.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WaterBodySurface.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSide = 256;
using test::kSquare;
constexpr int32_t kSquareX = 21, kSquareZ = 20;
constexpr float kClear[3] = {0.5f, 0.0f, 0.5f};
constexpr float kCameraHeight = 10000.0f;

// The body: square-relative centre, sizes, a turn about y, its height and box height.
constexpr float kBodyX = 15000.0f, kBodyZ = 17000.0f, kBodyHeight = 300.0f;
constexpr int32_t kBodySizeX = 12000, kBodySizeZ = 6000, kBodyBox = 150;
constexpr float kBodyTurn = 0.5f;  // radians

struct SamplePoint {
    int x = 0, y = 0;
    bool inside = false;
    std::array<int, 3> colour{};
};

class WaterBodySurfaceGl : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->MeshResources().CreateDeviceResources(*renderer);
        for (uint8_t feature : {uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR)}) {
            renderer->EffectBlocks().SetEnabled(feature, true);
            ASSERT_TRUE(renderer->EffectBlocks().IsEnabled(feature)) << int(feature);
        }
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        auto* node = new SceneNode(8);
        node->SetPosition({kSquareX * kSquare, 0.0f, kSquareZ * kSquare});
        square = std::make_unique<MapSquare>(node, nullptr, kSquareX, kSquareZ, nullptr);
        WaterBody body;
        body.x = kBodyX;
        body.z = kBodyZ;
        body.height = kBodyHeight;
        body.sizeX = kBodySizeX;
        body.sizeZ = kBodySizeZ;
        body.constant = kBodyBox;
        body.orientation = Quaternion{0.0f, std::sin(kBodyTurn / 2), 0.0f, std::cos(kBodyTurn / 2)};
        square->layerRecords->assign({body});
        square->newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        square->newestGround->heights = {std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 0))};
        square->newestGround->wantedDetail = square->newestGround->builtDetail = 0;
        SetCamera();
        target = test::MakeTarget(kSide, kSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSide, kSide});
        view.clearColour[0] = kClear[0], view.clearColour[1] = kClear[1], view.clearColour[2] = kClear[2];
        view.clearFlags = kClearColour | kClearDepth;
        view.renderFlags |= kRenderViewWaitForPrograms;
        view.AddPass(&renderer->MainPass());
    }
    void TearDown() override
    {
        if (queues) queues->Clear();
        square.reset();
        pool.reset();
        queues.reset();
        target.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
    }

    // Straight above the square's centre, x to the right and z up the screen, the square
    // filling the view.
    void SetCamera()
    {
        view.camera = test::CameraAboveSquare(kSquareX, kSquareZ, kCameraHeight);
    }

    // The layer step until its one piece is installed and ready.
    void BuildLayer()
    {
        EXPECT_FALSE(square->BuildLayer(0, renderer.get(), pool.get()));
        const auto job = square->newestLayer->job;
        ASSERT_NE(job, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (job->State() != AssetJobState::Done && std::chrono::steady_clock::now() < deadline) {
            pool->PumpJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(job->State(), AssetJobState::Done);
        ASSERT_TRUE(square->BuildLayer(0, renderer.get(), pool.get()));
        ASSERT_EQ(square->newestLayer->pieces.size(), 1u);
    }

    std::vector<test::Pixel> Draw()
    {
        MapSquareLayerPiece& piece = *square->newestLayer->pieces[0];
        piece.Update(0, 0, piece.Node()->GetWorldTransform());
        piece.Render(queues->Slots(), *renderer, piece.transform, view, renderer->EffectBlocks());
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            queues->PrepareView(view, renderer->EffectBlocks(), 0);
            queues->ExecutePasses(view, context, renderer->EffectBlocks(), 0);
        });
        queues->Clear();
        return test::ReadTarget(context, target.get(), kSide, kSide);
    }

    std::vector<SamplePoint> Reference()
    {
        std::ostringstream command;
        command << MRV_PYTHON << " " << MRV_TEST_SOURCE_DIR << "/tests/water_body_pixels_reference.py " << kSide << " "
                << kSquareX * kSquare + kBodyX << " " << kSquareZ * kSquare + kBodyZ << " " << kBodyHeight << " "
                << kBodySizeX << " " << kBodySizeZ << " " << kBodyTurn << " " << kSquareX * kSquare + kSquare / 2 << " "
                << kSquareZ * kSquare + kSquare / 2 << " " << kSquare / 2 << " " << int(kWaterBodyColour[0]) << " "
                << int(kWaterBodyColour[1]) << " " << int(kWaterBodyColour[2]) << " " << kClear[0] << " " << kClear[1]
                << " " << kClear[2];
        int status = -1;
        std::istringstream out(test::RunCommand(command.str(), &status));
        EXPECT_EQ(status, 0) << command.str();
        std::vector<SamplePoint> points;
        SamplePoint p;
        int inside = 0;
        while (out >> p.x >> p.y >> inside >> p.colour[0] >> p.colour[1] >> p.colour[2]) {
            p.inside = inside != 0;
            points.push_back(p);
        }
        return points;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<MapSquare> square;
    RenderTargetHandle target;
    RenderViewDesc view;
};

TEST_F(WaterBodySurfaceGl, TheInstalledBodyShowsThePythonColourWithinItsTurnedRectangle)
{
    BuildLayer();
    if (HasFatalFailure()) return;
    const MeshRenderable& mesh = *square->newestLayer->pieces[0]->mesh;
    ASSERT_EQ(mesh.indices.size(), 6u);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    const std::vector<SamplePoint> points = Reference();
    int inside = 0, outside = 0;
    for (const SamplePoint& p : points) (p.inside ? inside : outside)++;
    ASSERT_GT(inside, 50);
    ASSERT_GT(outside, 50);
    const std::vector<test::Pixel> pixels = Draw();
    ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
    for (const SamplePoint& p : points) {
        const test::Pixel got = test::At(pixels, kSide, p.x, p.y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(int(got[size_t(c)]), p.colour[size_t(c)], 1)
                << (p.inside ? "inside" : "outside") << " at " << p.x << "," << p.y << " channel " << c;
        }
    }
}

// A body has no fade-in: with TRANSITIONS on, under distance fog whose band lies beyond it and a
// black sun, seen from so far off that its water is opaque (depth 75 x 2e-8 x 1,000,000 >= 1),
// the piece's water is black, not the fog colour that a fade left at -1 would paint it (by hand
// from the water stages: no sun term, fog factor 0 at fade 0). Around it the clear colour shows.
TEST_F(WaterBodySurfaceGl, UnderTransitionsAndFogTheInstalledBodyShowsWithoutAFade)
{
    ASSERT_TRUE(test::SetWaterFogView(renderer->EffectBlocks(), {1.0f, 1.0f, 1.0f, 1.0f}, 1.0e7f));
    constexpr float kFar = 1.0e6f;
    view.camera = test::CameraAboveSquare(kSquareX, kSquareZ, kFar, kFar + 20000.0f);
    BuildLayer();
    if (HasFatalFailure()) return;
    const std::vector<SamplePoint> points = Reference();
    ASSERT_FALSE(points.empty());
    const std::vector<test::Pixel> pixels = Draw();
    ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
    EXPECT_EQ(square->newestLayer->pieces[0]->mesh->drawState.params.fade, 0.0f);
    for (const SamplePoint& p : points) {
        const test::Pixel got = test::At(pixels, kSide, p.x, p.y);
        const std::array<int, 3> background{int(std::lround(kClear[0] * 255.0f)), int(std::lround(kClear[1] * 255.0f)),
                                            int(std::lround(kClear[2] * 255.0f))};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(int(got[size_t(c)]), p.inside ? 0 : background[size_t(c)], 1)
                << (p.inside ? "inside" : "outside") << " at " << p.x << "," << p.y << " channel " << c;
        }
    }
}

TEST(WaterBodySurface, BodiesWithoutAreaOrBeyondTheShortRangeLayNothing)
{
    struct Case {
        int32_t sizeX, sizeZ;
        float height;
        size_t vertices;
    };
    for (const Case c : {Case{512, 256, 10.0f, 4}, Case{0, 256, 10.0f, 0}, Case{512, -2, 10.0f, 0},
                         Case{40000, 256, 10.0f, 0}, Case{512, 256, 40000.0f, 0}}) {
        WaterBody body;
        body.sizeX = c.sizeX;
        body.sizeZ = c.sizeZ;
        body.height = c.height;
        body.constant = 150;
        std::vector<uint16_t> indices{7};
        std::vector<WaterVertex> vertices(3);
        BuildWaterBodySurface(body, indices, vertices);
        EXPECT_EQ(vertices.size(), c.vertices) << c.sizeX << " " << c.sizeZ << " " << c.height;
        EXPECT_EQ(indices.size(), c.vertices == 0 ? 0u : 6u);
        if (c.vertices == 4) {
            // Unturned: the first corner at (-x, -z), the last at (+x, +z), both less the
            // 16383 the draw adds; depth half the box.
            EXPECT_EQ(vertices[0].positionDepth[0], -256 - 16383);
            EXPECT_EQ(vertices[0].positionDepth[2], -128 - 16383);
            EXPECT_EQ(vertices[3].positionDepth[0], 256 - 16383);
            EXPECT_EQ(vertices[3].positionDepth[1], 10);
            EXPECT_EQ(vertices[3].positionDepth[2], 128 - 16383);
            EXPECT_EQ(vertices[3].positionDepth[3], 75);
        }
    }
}

}  // namespace
}  // namespace mrv
