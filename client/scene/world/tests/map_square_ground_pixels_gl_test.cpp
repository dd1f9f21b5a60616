// Square (23, 20) of the standard set, built by the ground job from the loopback content server
// and drawn by its ground entity through the main geometry pass with the ground program, from
// an orthographic camera straight above: at each dry block's centre (placed by
// ground_pixels_reference.py from the view's matrices) the 5 x 5 mean is nearer to the block's
// colour than to any other colour of the square or the clear colour; hidden, only the clear
// colour shows.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "core/math/Colour.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Side in pixels of the render target, the viewport and the read-back image. The reference script
// gets the same number as width and height, so its pixel positions fit the image that Mean
// samples.
constexpr int32_t kSide = 256;
using test::kSquare;
constexpr int32_t kSquareX = 23, kSquareZ = 20;
// As bytes this is (128, 0, 128), since 0.5 * 255 + 0.5 truncates to 128. The test also treats it
// as a possible block colour, so it has to differ from the square's own colours.
constexpr float kClear[3] = {0.5f, 0.0f, 0.5f};

// A drawable level made on the main thread from the worker's arrays, destroyed in place.
struct DrawableLevel {
    // Raw aligned memory in which CreateFromArrays constructs the level. No delete belongs to it,
    // hence the explicit destructor call below.
    alignas(GroundTileRenderable) unsigned char storage[sizeof(GroundTileRenderable)];
    // Null until CreateFromArrays has returned, so a holder that never got its level destroys
    // nothing.
    GroundTileRenderable* level = nullptr;
    ~DrawableLevel() {
        if (level != nullptr) level->~GroundTileRenderable();
    }
};

// One line of the script's output: block indices, the pixel of the block's centre in the target,
// and the expected colour in 0..255.
struct BlockPoint {
    int bx, bz, x, y, r, g, b;
};

// SetUp fixes the view and the node transform that Draw and Reference both use, so the drawn
// picture and the computed positions agree. BuildSquare has to run before Draw, because until then
// the entity has no levels.
class MapSquareGroundPixels : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, with
        // the later members still null.
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->GroundResources().Initialise(*renderer);
        // The view's transforms, and the vertex colours lit by the diffuse and albedo terms.
        for (uint8_t feature : {uint8_t(22), uint8_t(24), uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR)}) {
            renderer->EffectBlocks().SetEnabled(feature, true);
            ASSERT_TRUE(renderer->EffectBlocks().IsEnabled(feature)) << int(feature);
        }
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        materials.table = &renderer->Materials();
        materials.atlases = &renderer->Textures().AtlasSet();
        // The focus square is the entity's own square, so the distance between them is zero and
        // does not reduce the levels drawn.
        world->focusSquareX = kSquareX;
        world->focusSquareZ = kSquareZ;
        entity = std::make_shared<MapSquareGeometryEntity>(nullptr, world, renderer.get());
        entity->squareX = kSquareX;
        entity->squareZ = kSquareZ;
        entity->builtDetail = entity->wantedDetail = 0;
        node = Matrix4x4::Identity();
        // The translation is in row 3, and x and z come from the square's indices times its side
        // length. Reference passes these same two entries to the script.
        node(3, 0) = float(kSquareX) * kSquare;
        node(3, 2) = float(kSquareZ) * kSquare;
        SetCamera();
        target = test::MakeTarget(kSide, kSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSide, kSide});
        view.clearColour[0] = kClear[0], view.clearColour[1] = kClear[1], view.clearColour[2] = kClear[2];
        // Both colour and depth are cleared for each frame, so the hidden frame cannot show what
        // the first one left in the target.
        view.clearFlags = kClearColour | kClearDepth;
        view.renderFlags |= kRenderViewWaitForPrograms;
        view.AddPass(&renderer->MainPass());
    }
    // Queue entries refer to the entity's renderables, so they go first. The entity and drawables
    // share ownership of the levels, and both let go before the renderer is destroyed.
    void TearDown() override {
        if (queues) queues->Clear();
        entity.reset();
        drawables.clear();
        queues.reset();
        target.reset();
        renderer.reset();
        served.manager.reset();
    }

    // Straight above the square's centre, x to the right and z up the screen, the square filling
    // the view; depths 1 to 20000 from a camera 10000 above the ground.
    void SetCamera() {
        view.camera = test::CameraAboveSquare(kSquareX, kSquareZ);
    }

    // Builds the square with the job on a worker and installs its levels in the entity as the
    // main thread makes them drawable.
    void BuildSquare() {
        // The renderer's material table from the standard set's materials (archive 26).
        MaterialDefinitionList definitions(served.store->store.get(), served.store->archives->Get(26));
        // Update is repeated between store ticks until it reports that the table is complete. This
        // comes before the job, which reads the same table through materials.
        ASSERT_TRUE(served.store->TickUntil([&] { return renderer->Materials().Update(definitions); }));
        MapSquareGeometryParams params;
        params.squareX = kSquareX;
        params.squareZ = kSquareZ;
        auto job = std::make_shared<MapSquareGeometryJob>(&materials, params, 1);
        AssetWorkerPool pool(served.store->store.get(), served.manager.get(), 1, 0, AssetWorkerPool::kNoLimit);
        ASSERT_TRUE(pool.Submit(job));
        // The wait has to drive three parties in turn: the store's ticks, the definition manager
        // and the pool's job pump. The job needs them all to reach Done.
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            pool.PumpJobs();
            return job->State() == AssetJobState::Done;
        }, 60000)) << "job state " << int(job->State()) << ", definitions " << int(served.manager->State());
        ASSERT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        auto result = std::static_pointer_cast<MapSquareGeometryResult>(job->Result());
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->renderables[0], nullptr);
        for (size_t level = 0; level < result->renderables.size(); ++level) {
            GroundTileRenderable* built = result->renderables[level].get();
            if (built == nullptr) {
                // The null entry keeps the index in levelRenderables equal to the level number.
                entity->levelRenderables.push_back(nullptr);
                continue;
            }
            auto held = std::make_shared<DrawableLevel>();
            // This empties the worker's batch map, so the job result must not be used for drawing
            // afterwards.
            GroundBatchMap batches = std::move(built->batches);
            // The transform and fade value are passed as addresses of the entity's members.
            // StartFade is not called here, so the fade value stays at its initial 0 and the
            // colours are drawn without a fade.
            held->level = GroundTileRenderable::CreateFromArrays(
                held->storage, int32_t(level), built->boundsMin, built->boundsMax, built->vertices, built->positions,
                built->TilesPerSide(), built->TileSize(), -1, nullptr, batches, &entity->worldTransform,
                &entity->fadeValue);
            drawables.push_back(held);
            // This pointer shares the holder's reference count but points at the level inside it.
            // The storage therefore lives until both drawables and the entity have dropped it.
            entity->levelRenderables.push_back(std::shared_ptr<GroundTileRenderable>(held, held->level));
        }
        pool.Shutdown();
    }

    // The entity's Render into the queues, then the main pass recorded into the cleared target.
    std::vector<test::Pixel> Draw() {
        // A hidden entity queues nothing, yet the passes below still run and clear the target.
        entity->Render(queues->Slots(), *renderer, node, view, renderer->EffectBlocks());
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            queues->PrepareView(view, renderer->EffectBlocks(), 0);
            queues->ExecutePasses(view, context, renderer->EffectBlocks(), 0);
        });
        // Without this the next Draw would submit this frame's entries again, and the hidden frame
        // would show the ground.
        queues->Clear();
        return test::ReadTarget(context, target.get(), kSide, kSide);
    }

    // The script's block points and the square's colours, from the square's files and the view.
    void Reference(std::vector<BlockPoint>& points, std::vector<std::array<int, 3>>& colours) {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("mrv_ground_pixels_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        {
            // The enclosing block closes the stream, so all 65536 * 4 = 262144 bytes are in the
            // file before the script opens it.
            std::ofstream hsl(dir / "hsl.bin", std::ios::binary);
            hsl.write(reinterpret_cast<const char*>(GetHslToRgbTable()), 65536 * 4);
        }
        const std::string root = MRV_CONTENT_STANDARD_DIR;
        std::ofstream(dir / "inputs.json")
            << "{\"file\": \"" << root << "/files/5/" << MapSquareGeometryJob::GroundGroup(kSquareX, kSquareZ)
            << "/5\", \"colours\": \"" << root << "/files/2/4\", \"textures\": \"" << root
            << "/files/2/1\", \"hsl\": \"" << (dir / "hsl.bin").string() << "\", \"overlayColours\": {}, "
            << "\"flag\": 0, \"materials\": {}, \"referenceDir\": \"" << MRV_GROUND_REFERENCE_DIR << "\"}";
        // The arguments are positional: the input file, width, height, node x and node z, then 16
        // view and 16 projection entries, row by row. That makes 37, and a change in their order
        // has to be made in the script too.
        std::string command = std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/ground_pixels_reference.py " +
                              (dir / "inputs.json").string() + " " + std::to_string(kSide) + " " + std::to_string(kSide) +
                              " " + std::to_string(node(3, 0)) + " " + std::to_string(node(3, 2));
        for (const Matrix4x4* m : {&view.camera.view, &view.camera.projection}) {
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) command += " " + std::to_string((*m)(r, c));
            }
        }
        int status = -1;
        std::istringstream out(test::RunCommand(command, &status));
        // Removed before the status is checked, so a failing script leaves no directory behind
        // either.
        std::filesystem::remove_all(dir);
        ASSERT_EQ(status, 0) << command;
        std::string word;
        while (out >> word) {
            // The point lines come first. After the word "colours" the rest is read as triples
            // until extraction fails at the end of the output.
            if (word == "colours") {
                std::array<int, 3> c{};
                while (out >> c[0] >> c[1] >> c[2]) colours.push_back(c);
                break;
            }
            BlockPoint p{};
            // The word already read is the point's first number, so six more follow it.
            p.bx = std::stoi(word);
            out >> p.bz >> p.x >> p.y >> p.r >> p.g >> p.b;
            points.push_back(p);
        }
    }

    // The samples reach two pixels to each side, so x and y must lie in 2..kSide - 3, here 2..253.
    static std::array<double, 3> Mean(const std::vector<test::Pixel>& pixels, int x, int y) {
        std::array<double, 3> sum{};
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const test::Pixel p = test::At(pixels, kSide, x + dx, y + dy);
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += p[size_t(c)];
            }
        }
        for (double& s : sum) s /= 25.0;
        return sum;
    }
    // Squared distance, enough for comparing which colour is nearer. From (125, 4, 128) to (128,
    // 0, 128) it is 9 + 16 + 0 = 25.
    static double Distance(const std::array<double, 3>& a, const std::array<int, 3>& b) {
        double d = 0.0;
        for (size_t c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
        return d;
    }

    // Declared first and so destroyed last, after the members that were set up from its content.
    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    GroundMaterialSource materials;
    std::shared_ptr<EntityWorld> world = std::make_shared<EntityWorld>();
    std::vector<std::shared_ptr<DrawableLevel>> drawables;
    std::shared_ptr<MapSquareGeometryEntity> entity;
    Matrix4x4 node;
    RenderTargetHandle target;
    RenderViewDesc view;
};

TEST_F(MapSquareGroundPixels, EachBlockCentreShowsItsBlocksColourAndHiddenShowsTheClearColour) {
    BuildSquare();
    // An ASSERT inside a helper returns from that helper alone, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    std::vector<BlockPoint> points;
    std::vector<std::array<int, 3>> colours;
    Reference(points, colours);
    if (HasFatalFailure()) return;
    // The fixed counts keep an empty or cut-off script output from passing, since the loops below
    // would then check little or nothing.
    ASSERT_EQ(points.size(), 63u);
    ASSERT_EQ(colours.size(), 4u);
    const std::array<int, 3> clear = {int(kClear[0] * 255 + 0.5f), int(kClear[1] * 255 + 0.5f),
                                      int(kClear[2] * 255 + 0.5f)};
    std::vector<std::array<int, 3>> candidates = colours;
    // With the clear colour among the candidates, a block that was not painted fails instead of
    // passing as the nearest ground colour.
    candidates.push_back(clear);

    const std::vector<test::Pixel> pixels = Draw();
    for (const BlockPoint& p : points) {
        const std::array<double, 3> mean = Mean(pixels, p.x, p.y);
        const std::array<int, 3> own = {p.r, p.g, p.b};
        const double ownDistance = Distance(mean, own);
        for (const auto& other : candidates) {
            // The comparison below is strict, so a block's own colour would fail against itself.
            // Equal entries in the list are skipped with it.
            if (other == own) continue;
            EXPECT_LT(ownDistance, Distance(mean, other))
                << "block (" << p.bx << ", " << p.bz << ") at " << p.x << "," << p.y << " shows " << mean[0] << " "
                << mean[1] << " " << mean[2] << ", its colour " << p.r << " " << p.g << " " << p.b;
        }
    }

    entity->hidden = true;
    const std::vector<test::Pixel> hidden = Draw();
    for (const BlockPoint& p : points) {
        const std::array<double, 3> mean = Mean(hidden, p.x, p.y);
        // A clear value of 0.5 is 127.5 in bytes and may be stored as 127 or 128. The tolerance of
        // 1.0 around 128 accepts both.
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], clear[c], 1.0) << p.bx << " " << p.bz << " channel " << c;
    }
}

}  // namespace
}  // namespace mrv
