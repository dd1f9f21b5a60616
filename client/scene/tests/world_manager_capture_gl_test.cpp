// The manager's side of the square lighting on Mesa: the view render of the current scene takes
// one queued face before the view (only while the capture is on), the scene's answer comes
// back, and clearing the manager's cache queues the current scene's squares again; in capture
// mode each enabled cube face, read back, shows the box placed along its cube-map direction
// in the camera's frame.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/tests/WorldShapeSupport.h"
#include "hal/render/OGL/device/GLApi.h"
#include "client/camera/SceneCamera.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr uint8_t kCaptureSwitch = 20;  // IRRADIANCE_LIGHTING

class WorldManagerCaptureGL : public test::PrimitiveShaderSuite {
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
        return RenderView(frame, SceneJobSet::FaceCamera({1000.0f, 6000.0f, 1000.0f}, 3, 384, 64));
    }
    bool RenderView(int32_t frame, const ViewCamera& camera) {
        bool answer = false;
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
    SceneJobSet& capture = *scene->irradianceCapture;
    capture.QueueSquare(SquareIrradianceId(1, 0));
    ASSERT_EQ(capture.FaceQueue().size(), 6u);
    EXPECT_TRUE(RenderView(1));
    EXPECT_EQ(capture.FaceQueue().size(), 5u);
    EXPECT_EQ(scene->visibleLevelLimit, 1) << "the view's own kind after the face's";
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
    const ViewCamera camera = SceneJobSet::FaceCamera({1000.0f, 6000.0f, 1000.0f}, 3, 384, 64);
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, false);
    ASSERT_TRUE(RenderView(1));
    EXPECT_EQ(scene->pickViewTransform, camera.view);
    EXPECT_EQ(scene->pickProjection, camera.projection);
    EXPECT_EQ(scene->pickViewport, (std::array<int32_t, 4>{0, 0, 64, 64}));

    // A capture face renders through the same call with a culling layer of its own.
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, true);
    scene->irradianceCapture->QueueSquare(SquareIrradianceId(1, 0));
    scene->pickViewport = {1, 2, 3, 4};
    test::RecordFrame(Context(), [&] { scene->irradianceCapture->GatherVisibleSquares(2, 1, 9, false); });
    EXPECT_EQ(scene->irradianceCapture->FaceQueue().size(), 5u);
    EXPECT_EQ(scene->pickViewport, (std::array<int32_t, 4>{1, 2, 3, 4}));
}

// An entity the view offers for picking whenever it is drawn, with a fixed screen circle.
class PickableProbe final : public SceneEntity {
public:
    PickableProbe() : SceneEntity(new SceneNode(0), nullptr, kEntityLoc, 0) {}
    void UpdateScreenBounds(RenderView* view, const Matrix4x4&) override {
        ++offered;
        screenCircle = {32, 32, 6, true};
        if (auto locked = self.lock()) view->pickables.push_back(std::move(locked));
    }
    std::weak_ptr<PickableProbe> self;
    int offered = 0;
};

// The square lighting's faces render after the main view in a frame; the entity the view drew
// stays pickable whatever number of them followed.
TEST_F(WorldManagerCaptureGL, FacesRenderedAfterTheMainViewKeepItsPickableList) {
    auto probe = std::make_shared<PickableProbe>();
    probe->self = probe;
    probe->node->SetOwner(probe.get());
    probe->node->SetSizeCulled(false);
    probe->node->SetLocalBounds(AABB{{-500.0f, -500.0f, -500.0f}, {500.0f, 500.0f, 500.0f}});
    probe->node->SetPosition({1000.0f, 3000.0f, 1000.0f});  // below the camera, which looks down
    scene->RootNode()->AddChild(probe->node);
    scene->focusLevel = 0;  // the pickable list keeps the focus level's entities
    SceneJobSet& capture = *scene->irradianceCapture;
    struct Row {
        bool queue;
        uint32_t budget;
        size_t facesLeft;
    };
    // The view takes one queued face before itself; the rest follow it, as many as the budget.
    const Row rows[] = {{false, 9, 0}, {true, 1, 4}, {true, 9, 0}};
    int32_t frame = 1;
    for (const Row& row : rows) {
        if (row.queue) capture.QueueSquare(SquareIrradianceId(1, 0));
        const int offeredBefore = probe->offered;
        ASSERT_TRUE(RenderView(frame));
        ASSERT_EQ(probe->offered, offeredBefore + 1) << "drawn by the main view";
        test::RecordFrame(Context(), [&] { capture.GatherVisibleSquares(frame, row.budget, 0, false); });
        EXPECT_EQ(capture.FaceQueue().size(), row.facesLeft) << "budget " << row.budget;
        std::vector<std::shared_ptr<SceneEntity>> out;
        WorldScene::PickEntities(out, frame, *scene, 32, 32, 0, 0, 64);
        ASSERT_EQ(out.size(), 1u) << "budget " << row.budget << ", queued " << row.queue;
        EXPECT_EQ(out[0], probe);
        EXPECT_EQ(scene->pickCoarseHits, 1);
        EXPECT_EQ(scene->pickReturned, 1);
        ++frame;
    }
    scene->ClearPickables();
    scene->RootNode()->RemoveChild(probe->node);
}

TEST_F(WorldManagerCaptureGL, ClearingTheCacheQueuesTheCurrentScenesSquaresAgain) {
    EXPECT_EQ(&scene->ActiveIrradianceCache(), &manager->irradianceCache) << "a scene without its own source";
    manager->irradianceCache.Insert(scene->currentEnvironment, 1, 0, SHIrradianceTerms());
    SceneJobSet& capture = *scene->irradianceCapture;
    capture.QueueSquare(SquareIrradianceId(1, 0));
    EXPECT_EQ(capture.FaceQueue().size(), 0u) << "the cached terms apply";
    manager->ClearProbeCache();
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

// The six cube-map directions of faces 34069 + i: +x, -x, +y, -y, +z, -z.
const Vector3 kFaceDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const float kFaceColours[6][3] = {{0.9f, 0.1f, 0.1f}, {0.1f, 0.9f, 0.1f}, {0.1f, 0.1f, 0.9f},
                                  {0.9f, 0.9f, 0.1f}, {0.1f, 0.9f, 0.9f}, {0.9f, 0.1f, 0.9f}};
const float kUntouched[3] = {1.0f, 1.0f, 1.0f};

// Every face of the cube texture cleared to white, or read back (RGBA bytes, size x size).
void ClearCubeFaces(DeferredRenderContext_OGL& c, const CubeCaptureTarget& capture) {
    const GLuint texture = capture.Cube()->GetGLName();
    ASSERT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     GLuint framebuffer = 0;
                     glGenFramebuffers(1, &framebuffer);
                     gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                     for (GLenum face = 0; face < 6; ++face) {
                         glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                                                texture, 0);
                         glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
                         glClear(GL_COLOR_BUFFER_BIT);
                     }
                     gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                     glDeleteFramebuffers(1, &framebuffer);
                 }).value);
}

std::vector<test::Pixel> ReadCubeFace(DeferredRenderContext_OGL& c, const CubeCaptureTarget& capture, uint32_t face) {
    const int32_t size = capture.FaceSize();
    std::vector<test::Pixel> pixels(size_t(size * size));
    EXPECT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     gl.BindTexture(GL_TEXTURE_CUBE_MAP, capture.Cube()->GetGLName());
                     gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
                     glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                     gl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
                 }).value);
    return pixels;
}

// The index of the nearest of the six face colours, or 6 for the untouched white.
int NearestColour(const test::Pixel& p) {
    const auto distance = [&](const float rgb[3]) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) sum += std::pow(p[size_t(i)] - 255.0 * rgb[i], 2.0);
        return sum;
    };
    int best = 6;
    double nearest = distance(kUntouched);
    for (int i = 0; i < 6; ++i) {
        const double d = distance(kFaceColours[i]);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

// The world direction (0..5 as kFaceDirections) each cube face of a view with this orientation
// looks along, from cube_face_reference.py.
std::array<int, 6> ExpectedLooks(const Quaternion& q) {
    std::ostringstream command;
    command.precision(9);
    command << MRV_PYTHON << ' ' << MRV_TEST_SOURCE_DIR << "/world/tests/cube_face_reference.py looks " << q.x << ' '
            << q.y << ' ' << q.z << ' ' << q.w;
    int status = -1;
    std::istringstream words(test::RunCommand(command.str(), &status));
    EXPECT_EQ(status, 0);
    std::array<int, 6> looks{};
    for (int& v : looks) words >> v;
    EXPECT_TRUE(bool(words));
    return looks;
}

TEST_F(WorldManagerCaptureGL, EachEnabledCubeFaceShowsTheBoxAlongItsDirectionInTheCamerasFrame) {
    renderer->EffectBlocks().SetEnabled(kCaptureSwitch, false);
    ASSERT_TRUE(manager->SetFarDistanceMode());
    const CubeCaptureTarget& capture = *manager->viewResources;
    ASSERT_GT(capture.FaceSize(), 8);
    manager->viewResources->FaceEnables()[1] = 0;
    manager->viewResources->FaceEnables()[4] = 0;
    // A box of half size 1000 three thousand units along each world axis from the camera
    // record's point: each face's frustum (a quarter turn wide) holds one box only.
    const Vector3 eye{1000.0f, 6000.0f, 1000.0f};
    std::vector<std::unique_ptr<test::ShapeEntity>> boxes;
    std::vector<SceneNode*> nodes;
    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    for (int i = 0; i < 6; ++i) {
        boxes.push_back(std::make_unique<test::ShapeEntity>(Vector3{1000.0f, 1000.0f, 1000.0f}, kFaceColours[i], program));
        SceneNode* node = new SceneNode();
        node->SetOwner(boxes.back().get());
        node->SetSizeCulled(false);
        node->SetLocalBounds(AABB{{-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f}});
        node->SetPosition(eye + kFaceDirections[i] * 3000.0f);
        scene->RootNode()->AddChild(node);
        nodes.push_back(node);
    }
    // Camera orientations whose turned faces still look along world axes: level, looking down,
    // yawed a quarter turn, and a third of a turn about a diagonal.
    const Quaternion orientations[] = {{0.0f, 0.0f, 0.0f, 1.0f},
                                       {-0.70710677f, -0.0f, 0.0f, -0.70710677f},
                                       {0.0f, 0.70710677f, 0.0f, 0.70710677f},
                                       {0.5f, 0.5f, 0.5f, 0.5f}};
    int frame = 1;
    for (const Quaternion& q : orientations) {
        SceneCamera view(kProjectionPerspective);
        view.m_rotation = q;
        view.m_position = eye;
        view.m_near = 50.0f;
        view.m_far = 30000.0f;
        ViewCamera camera;
        camera.SetFromCamera(view);
        const std::array<int, 6> looks = ExpectedLooks(q);
        ClearCubeFaces(Context(), capture);
        EXPECT_TRUE(RenderView(frame++, camera));
        const int32_t size = capture.FaceSize();
        for (uint32_t face = 0; face < 6; ++face) {
            const std::vector<test::Pixel> pixels = ReadCubeFace(Context(), capture, face);
            const int expected = face == 1 || face == 4 ? 6 : looks[face];
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    EXPECT_EQ(NearestColour(test::At(pixels, size, size / 2 + dx, size / 2 + dy)), expected)
                        << "orientation " << q.x << " " << q.y << " " << q.z << " " << q.w << ", face " << face
                        << " at " << dx << ", " << dy;
                }
            }
        }
    }
    for (SceneNode* node : nodes) {
        scene->RootNode()->RemoveChild(node);
        delete node;
    }
    ShaderProgram_OGL* colour = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    SetUniformMatrix4fv(colour, colour->GetUniformLocation(UniformName("uViewProjMat")), 1, test::kIdentity, 1);
    EXPECT_FALSE(manager->SetFarDistanceMode());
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
    EXPECT_EQ(scene->visibleLevelLimit, 1) << "the view last, with its own level limit";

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

// The frame the scene renders reads the capture mode (the water query) and the occlusion-readback
// switch (the light gathering's choice of visibility data) as the console's mode switches leave
// them: clear before the first switch, capture on with the switch clear, then the switch set.
TEST_F(WorldManagerCaptureGL, TheFrameFollowsTheCaptureModeAndTheOcclusionReadbackSwitch) {
    const bool kept = OcclusionCullingEnabled;
    OcclusionCullingEnabled = false;  // as at start-up
    const WorldFrameParts& parts = scene->DrawContext().Frame().parts;
    struct Seen {
        bool capture, readback;
        bool operator==(const Seen& o) const { return capture == o.capture && readback == o.readback; }
    };
    std::vector<Seen> seen;
    RenderView(1);
    seen.push_back({parts.captureMode, parts.occlusionReadback});
    ASSERT_TRUE(manager->SetFarDistanceMode());
    RenderView(2);
    seen.push_back({parts.captureMode, parts.occlusionReadback});
    EXPECT_FALSE(manager->SetFarDistanceMode());
    RenderView(3);
    seen.push_back({parts.captureMode, parts.occlusionReadback});
    OcclusionCullingEnabled = kept;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE((seen[0] == Seen{false, false})) << "before the first switch";
    EXPECT_TRUE((seen[1] == Seen{true, false})) << "capture on";
    EXPECT_TRUE((seen[2] == Seen{false, true})) << "capture off again";
}

}  // namespace
}  // namespace mrv
