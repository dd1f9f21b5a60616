// The model component on Mesa: the standard set's box model (model file 100, built on real
// asset workers from the loopback content server's files) rendered offscreen and drawn into a
// 256 x 256 target, read back and compared with model_sprite_expected.py's projection of the
// box: sample points inside the silhouette are drawn, points just outside are not. Also the
// target sizes, the lighting record's reset and what the source setters keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/ModelOverride.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "core/time/FrameClock.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/ParticleEmitter.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

// The standard set's box (tools/contentpack/standard/models.py).
using test::kBoxModel;

struct View {
    const char* what;
    int32_t zoom, pitch, yaw, roll, offsetX, offsetY, referenceWidth, referenceHeight;
    bool orthographic;
};

class ModelComponentDrawing : public test::ModelComponentFixture {
protected:
    std::shared_ptr<ModelComponent> Box(const View& v)
    {
        auto model = Component(1, kBoxModel);
        model->zoom = v.zoom;
        model->pitch = v.pitch;
        model->yaw = v.yaw;
        model->roll = v.roll;
        model->offsetX = v.offsetX;
        model->offsetY = v.offsetY;
        model->referenceWidth = v.referenceWidth;
        model->referenceHeight = v.referenceHeight;
        model->orthographic = v.orthographic;
        return model;
    }

    // Every sample inside the projected silhouette drawn, every one just outside it clear.
    void ExpectSilhouette(const View& v)
    {
        std::ostringstream view;
        view << v.zoom << " " << v.pitch << " " << v.yaw << " " << v.roll << " " << v.offsetX << " " << v.offsetY << " "
             << v.referenceWidth << " " << v.referenceHeight << " " << (v.orthographic ? 1 : 0);
        test::ModelComponentFixture::ExpectSilhouette(kBoxModel, view.str(), v.what);
    }
};

TEST_F(ModelComponentDrawing, TheBoxFillsTheSilhouetteTheScriptProjects)
{
    const View views[] = {
        {"front, tilted down", 250, 128, 0, 0, 0, 0, 0, 0, false},
        {"reference size half the component: twice the size", 500, 128, 0, 0, 0, 0, 64, 64, false},
        {"a quarter turn and an offset", 250, 64, 512, 0, 20, -10, 0, 0, false},
        {"rolled", 250, 0, 0, 200, 0, 0, 0, 0, false},
        {"orthographic", 250, 128, 256, 0, 0, 0, 0, 0, true},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        auto model = Box(v);
        ASSERT_TRUE(DrawnWithin(*model, 30000));
        EXPECT_EQ(model->builtModelKey, kBoxModel);
        EXPECT_EQ(model->rebuildModel, 0);
        ExpectSilhouette(v);
    }
    // A 256 x 256 clip renders into the renderer's 512 x 512 sprite target.
    const RenderTargetHandle& shared = m_renderer->ModelSpriteTarget();
    ASSERT_TRUE(shared);
    ASSERT_NE(shared->GetColourTexture(0), nullptr);
    EXPECT_EQ(shared->GetName(), "ModelSprite_512512");
    EXPECT_EQ(shared->GetColourTexture(0)->GetDesc().width, 512);
    EXPECT_EQ(shared->GetColourTexture(0)->GetDesc().height, 512);
}

// The sprite's render and quad change the context's target, viewport, scissor and states; the
// interface drawn after the component finds the ones it had before.
TEST_F(ModelComponentDrawing, TheSpriteGivesTheInterfacesTargetViewportScissorAndStatesBack)
{
    const View front{"front, tilted down", 250, 128, 0, 0, 0, 0, 0, 0, false};
    auto model = Box(front);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    RenderTargetHandle other = test::MakeTarget(64, 64);
    const DefaultRenderStates& d = *GetDefaultRenderStates();
    struct {
        GLint framebuffer = -1, viewport[4] = {}, scissorBox[4] = {}, depthFunc = 0, cullFace = 0, blendSrc = 0,
              blendDst = 0;
        GLboolean scissor = GL_FALSE, cull = GL_FALSE, blend = GL_FALSE;
    } after;
    Frame([&](Batch2D& batch) {
        const Viewport interfaceViewport{5, 7, 50, 40, 0.0f, 1.0f};
        m_main->SetRenderTarget(other.get());
        m_main->SetViewport(&interfaceViewport, 1);
        m_main->SetScissor(true, 1, 2, 30, 20);
        m_main->SetDepthStencilState(&d.m_depthGreaterDepthStencil);
        m_main->SetRasterizerState(&d.m_cullBackRasterizer);
        m_main->SetBlendState(&d.m_additiveBlend);
        ComponentDrawArgs args;
        args.batch = &batch;
        args.renderer = m_renderer.get();
        args.x = 64;
        args.y = 64;
        model->Draw(args);
        m_main->Run([&](DeferredRenderContext_OGL&) {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after.framebuffer);
            glGetIntegerv(GL_VIEWPORT, after.viewport);
            glGetIntegerv(GL_SCISSOR_BOX, after.scissorBox);
            glGetIntegerv(GL_DEPTH_FUNC, &after.depthFunc);
            glGetIntegerv(GL_CULL_FACE_MODE, &after.cullFace);
            glGetIntegerv(GL_BLEND_SRC_RGB, &after.blendSrc);
            glGetIntegerv(GL_BLEND_DST_RGB, &after.blendDst);
            after.scissor = glIsEnabled(GL_SCISSOR_TEST);
            after.cull = glIsEnabled(GL_CULL_FACE);
            after.blend = glIsEnabled(GL_BLEND);
        });
    });
    ExpectSilhouette(front);
    EXPECT_EQ(after.framebuffer, GLint(other->GetFramebuffer()));
    EXPECT_EQ(std::vector<GLint>(after.viewport, after.viewport + 4), (std::vector<GLint>{5, 7, 50, 40}));
    EXPECT_EQ(after.scissor, GL_TRUE);
    EXPECT_EQ(std::vector<GLint>(after.scissorBox, after.scissorBox + 4), (std::vector<GLint>{1, 2, 30, 20}));
    EXPECT_EQ(after.depthFunc, GL_GREATER);
    EXPECT_EQ(after.cull, GL_TRUE);
    EXPECT_EQ(after.cullFace, GL_BACK);
    EXPECT_EQ(after.blend, GL_TRUE);
    EXPECT_EQ(after.blendSrc, GL_ONE);
    EXPECT_EQ(after.blendDst, GL_ONE);
}

// A component made before there was a renderer (its draw context has none) draws with the one
// it is drawn with.
TEST_F(ModelComponentDrawing, AComponentMadeWithoutARendererDrawsWithTheOneItIsDrawnWith)
{
    const View front{"front, tilted down", 250, 128, 0, 0, 0, 0, 0, 0, false};
    auto model = Box(front);
    model->drawContext.emplace(nullptr, ModelComponent::kDrawItems, 1);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    ExpectSilhouette(front);
    EXPECT_EQ(model->drawContext->Renderer(), m_renderer.get());
}

// A model file's model is built at half its faces' lightness: the standard box's twelve
// triangles (models.py: face k has hue k x 10, saturation 4 and lightness 64) show lightness
// (64 x 64) >> 7 = 32 with hue and saturation kept.
TEST_F(ModelComponentDrawing, AModelFileIsBuiltAtHalfItsFacesLightness)
{
    auto model = Box(View{"front", 250, 128, 0, 0, 0, 0, 0, 0, false});
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    std::vector<uint16_t> colours;
    for (const auto& part : model->drawnModel->parts) {
        if (!part || !part->geometry) continue;
        colours.insert(colours.end(), part->geometry->faceColours.begin(), part->geometry->faceColours.end());
    }
    ASSERT_EQ(colours.size(), 12u);
    std::multiset<uint16_t> got(colours.begin(), colours.end()), want;
    for (uint16_t k = 0; k < 6; ++k) {
        const uint16_t face = uint16_t((k * 10) << 10 | 4 << 7 | 32);
        want.insert({face, face});
    }
    EXPECT_EQ(got, want);
}

// Each drawn frame takes the drawn model's fade value at the frame clock: a model without fade
// times holds the end value 0 from its first frame; with them the start value before the start
// time, the end value from the end time on and the straight line between (0.25 to 0.75 over
// 2000 ms: 0.5 halfway).
TEST_F(ModelComponentDrawing, TheDrawnModelsFadeValueFollowsTheFrameClock)
{
    FrameClock::UpdateAt(uint64_t(50000) * 1000000u);
    auto model = Box(View{"front", 250, 128, 0, 0, 0, 0, 0, 0, false});
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    EXPECT_EQ(model->drawnModel->fade, 0.0f);
    Model& drawn = *model->drawnModel;
    drawn.fadeStartTime = 51000;
    drawn.fadeStartValue = 0.25f;
    drawn.fadeEndTime = 53000;
    drawn.fadeEndValue = 0.75f;
    const struct {
        uint64_t ms;
        float fade;
    } frames[] = {{50500, 0.25f}, {52000, 0.5f}, {53000, 0.75f}, {59000, 0.75f}};
    for (const auto& f : frames) {
        FrameClock::UpdateAt(f.ms * 1000000u);
        DrawFrame(*model);
        EXPECT_FLOAT_EQ(model->drawnModel->fade, f.fade) << f.ms;
    }
    FrameClock::Reset();
}

TEST_F(ModelComponentDrawing, AModelFileWithoutAnIdDrawsNothingAndHoldsNothing)
{
    auto model = Box(View{"none", 250, 0, 0, 0, 0, 0, 0, 0, false});
    model->SetModelId(-1);
    for (int32_t i = 0; i < 5; ++i) {
        m_workers->PumpJobs();
        DrawFrame(*model);
    }
    EXPECT_EQ(model->drawnModel, nullptr);
    EXPECT_EQ(model->modelHandles.result, nullptr);
    EXPECT_EQ(model->modelHandles.job, nullptr);
    const auto pixels = Pixels();
    EXPECT_TRUE(IsClear(At(pixels, 128, 100)));
}

// What each model kind without a model file behind it selects: kinds 8 and 9 an empty
// placeholder while the client's override table holds the id (kind 9's key marked with
// 0x10000: 4000 | 65536 = 69536), nothing without the record; kinds 0 and 10 nothing. The
// placeholder has no parts, so nothing is drawn either way.
TEST_F(ModelComponentDrawing, EachKindWithoutAFileSelectsItsPlaceholderOrNothing)
{
    m_services.overrideRecords = {4000};
    const struct {
        int32_t kind, id;
        bool placeholder;
        int64_t key;
    } cases[] = {
        {8, 4000, true, 4000}, {9, 4000, true, 69536}, {8, 4001, false, -1},
        {9, 4001, false, -1},  {0, 4000, false, -1},   {10, 4000, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.id));
        auto model = Component(c.kind, c.id);
        for (int32_t i = 0; i < 3; ++i) DrawFrame(*model);
        EXPECT_EQ(model->modelHandles.result, nullptr);
        EXPECT_EQ(model->modelHandles.job, nullptr);
        EXPECT_EQ(model->builtModelKey, c.key);
        if (c.placeholder) {
            ASSERT_NE(model->drawnModel, nullptr);
            EXPECT_TRUE(model->drawnModel->parts.empty());
            EXPECT_EQ(model->rebuildModel, 0);
            EXPECT_EQ(model->resyncAnimation, 0);
            const auto pixels = Pixels();
            int32_t drawn = 0;
            for (int32_t y = 64; y < 192; y += 4) {
                for (int32_t x = 64; x < 192; x += 4) drawn += IsClear(At(pixels, x, y)) ? 0 : 1;
            }
            EXPECT_EQ(drawn, 0);
        } else {
            ExpectBlank(*model);
            EXPECT_EQ(model->rebuildModel, 1) << "asked again while nothing is shown";
        }
    }

    // A record that arrives later is found on the next frame; a new id without one blanks it.
    auto late = Component(8, 4002);
    DrawFrame(*late);
    ASSERT_EQ(late->drawnModel, nullptr);
    m_services.overrideRecords.push_back(4002);
    DrawFrame(*late);
    EXPECT_NE(late->drawnModel, nullptr);
    EXPECT_EQ(late->builtModelKey, 4002);
    late->SetModelId(4003);
    DrawFrame(*late);
    EXPECT_EQ(late->drawnModel, nullptr);
}

TEST(ModelSpriteTargets, ClipSizesGoToTheScriptsQuantisedTargets)
{
    for (const auto& [tw, th] : {std::pair{600, 100}, std::pair{1500, 300}, std::pair{512, 512}, std::pair{0, 0},
                                 std::pair{513, 20}, std::pair{2000, 1025}}) {
        std::istringstream in(test::RunModelSpriteScript("target " + std::to_string(tw) + " " + std::to_string(th)));
        std::string word;
        int32_t w = 0, h = 0;
        in >> word >> w >> h;
        int32_t W = 0, H = 0;
        ModelComponent::TargetSize(tw, th, W, H);
        EXPECT_EQ(W, w) << tw << " x " << th;
        EXPECT_EQ(H, h) << tw << " x " << th;
        EXPECT_EQ(ModelComponent::TargetName(W, H), "ModelSprite_" + std::to_string(w) + std::to_string(h));
    }
}

TEST(ModelComponentSource, AnObjectCountChangeKeepsThePictureAndANewObjectDropsIt)
{
    ModelComponent model(nullptr, 0, nullptr, nullptr);
    // Construction puts back the default lighting a script changed.
    ModelSpriteLighting changed;
    changed.ambientIntensity = 7.0f;
    changed.lightDirection[1] = -3.0f;
    ModelSpriteLighting::Set(changed);
    ModelComponent fresh(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(ModelSpriteLighting::Get().ambientIntensity, 2.0f);
    EXPECT_EQ(ModelSpriteLighting::Get().lightDirection[1], 10.0f);

    model.drawnModel = std::make_shared<Model>();
    model.rebuildModel = 0;
    model.SetObjectCount(5);
    EXPECT_NE(model.drawnModel, nullptr);
    EXPECT_EQ(model.rebuildModel, 1);
    model.rebuildModel = 0;
    model.SetObjectId(9);
    EXPECT_EQ(model.drawnModel, nullptr);
    EXPECT_EQ(model.rebuildModel, 1);
}

// Another object set while the last one's model is still building shows the new object: the
// stone block (object 6) shows the box model, the silver ring (object 10) names no model
// (tools/contentpack/standard/content.py), so once the ring is settled nothing is drawn.
TEST_F(ModelComponentDrawing, AnObjectSetWhileTheLastOnesModelBuildsShowsTheNewOne)
{
    constexpr int32_t kStoneBlock = 6, kSilverRing = 10;
    auto model = Component(1, -1);
    model->SetObjectId(kStoneBlock);
    // Frames without pumping the workers: the block's build is submitted and stays queued.
    ASSERT_TRUE(s_served->store->TickUntil([&] {
        s_served->manager->Update();
        DrawFrame(*model);
        return model->modelHandles.job != nullptr;
    }, 30000));
    ASSERT_EQ(model->drawnModel, nullptr);

    model->SetObjectId(kSilverRing);
    ASSERT_TRUE(DrawUntil(*model, [&] { return model->rebuildModel == 0; }, 30000));
    for (int32_t i = 0; i < 5; ++i) {
        m_workers->PumpJobs();
        DrawFrame(*model);
    }
    EXPECT_EQ(model->builtModelKey, kSilverRing);
    ExpectBlank(*model);
}

// Every change that asks for a rebuild drops the build in flight, submitted by a draw and
// held queued (the workers are not pumped) while the box drawn before stays up: the replacements,
// the object count and a customisation keep the drawn copy; a new source, the appearance hash
// and the device's loss or reset drop it too.
TEST_F(ModelComponentDrawing, EveryRebuildingChangeDropsTheBuildInFlight)
{
    const struct {
        const char* what;
        std::function<void(ModelComponent&)> change;
        bool keepsDrawn;
    } cases[] = {
        {"recolour", [](ModelComponent& m) { m.SetRecolour(2, 7, 8); }, true},
        {"retexture", [](ModelComponent& m) { m.SetRetexture(2, 7, 8); }, true},
        {"object count", [](ModelComponent& m) { m.SetObjectCount(3); }, true},
        {"customisation",
         [](ModelComponent& m) {
             IntVector models;
             models.PushBack(kBoxModel);
             auto record = std::make_unique<ModelOverride>(std::move(models), Array<uint16_t>{}, Array<uint16_t>{});
             m.SetOverride(record);
         },
         true},
        {"model kind", [](ModelComponent& m) { m.SetModelKind(ModelData::kNpcBody); }, false},
        {"model id", [](ModelComponent& m) { m.SetModelId(kBoxModel + 1); }, false},
        {"object", [](ModelComponent& m) { m.SetObjectId(6); }, false},
        {"appearance hash", [](ModelComponent& m) { m.ResetAppearanceHash(); }, false},
        {"device loss", [](ModelComponent& m) { m.OnDeviceLost(); }, false},
        {"device reset", [](ModelComponent& m) { m.OnDeviceReset(0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Component(1, kBoxModel);
        ASSERT_TRUE(DrawnWithin(*model, 30000));
        const std::shared_ptr<Model> drawn = model->drawnModel;
        // A new colour pair asks for a rebuild; frames without pumping the workers submit it.
        model->SetRecolour(0, 1, 2);
        ASSERT_TRUE(s_served->store->TickUntil([&] {
            s_served->manager->Update();
            DrawFrame(*model);
            return model->modelHandles.job != nullptr;
        }, 30000));
        ASSERT_NE(model->modelHandles.result, nullptr) << "the model the job builds into";
        ASSERT_EQ(model->drawnModel, drawn);

        c.change(*model);
        EXPECT_EQ(model->modelHandles.job, nullptr);
        EXPECT_EQ(model->modelHandles.result, nullptr);
        EXPECT_EQ(model->pendingAnimation, nullptr);
        EXPECT_EQ(std::pair(int(model->rebuildModel), int(model->resyncAnimation)), std::pair(1, 1));
        EXPECT_EQ(model->drawnModel, c.keepsDrawn ? drawn : nullptr);
    }
}

// The sprite's depth range: the placed box's nearest and farthest z, widened by the boxes of the
// emitter systems that hold live particles (already placed); a system without particles or with
// an empty box adds nothing. By hand: the box (-64, 0, -64)-(64, 128, 64) moved 1000 along z
// spans z 936..1064; particles from z 700 to 1500 widen it to 700..1500.
TEST(ModelComponentSprite, LiveParticlesWidenTheDepthRangeOfThePlacedBox)
{
    const AABB box(Vector3{-64.0f, 0.0f, -64.0f}, Vector3{64.0f, 128.0f, 64.0f});
    Matrix4x4 placement = Matrix4x4::Identity();
    placement(3, 2) = 1000.0f;
    const auto system = [](int32_t particles, float z0, float z1) {
        auto* s = new ParticleSystem(nullptr);
        s->particleCount = particles;
        s->boundsMin[0] = -10.0f, s->boundsMin[1] = -10.0f, s->boundsMin[2] = z0;
        s->boundsMax[0] = 10.0f, s->boundsMax[1] = 10.0f, s->boundsMax[2] = z1;
        return ParticleSystemHandle{s, uint16_t(1u << 8)};
    };
    const struct {
        const char* what;
        int32_t particles;
        float z0, z1;
        float minZ, maxZ;
    } cases[] = {
        {"live particles beyond both ends", 40, 700.0f, 1500.0f, 700.0f, 1500.0f},
        {"live particles inside the box", 40, 950.0f, 1000.0f, 936.0f, 1064.0f},
        {"no live particles", 0, 700.0f, 1500.0f, 936.0f, 1064.0f},
        {"an empty box", 40, 1500.0f, 700.0f, 936.0f, 1064.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelEmitterList emitters;
        emitters.handles.PushBack(system(c.particles, c.z0, c.z1));
        float minZ = 0.0f, maxZ = 0.0f;
        ModelComponent::SpriteDepthRange(box, placement, emitters, minZ, maxZ);
        EXPECT_FLOAT_EQ(minZ, c.minZ);
        EXPECT_FLOAT_EQ(maxZ, c.maxZ);
    }
    ModelEmitterList none;
    float minZ = 0.0f, maxZ = 0.0f;
    ModelComponent::SpriteDepthRange(box, placement, none, minZ, maxZ);
    EXPECT_FLOAT_EQ(minZ, 936.0f);
    EXPECT_FLOAT_EQ(maxZ, 1064.0f);
}

TEST(ModelComponentSource, PlayerNameHashes)
{
    EXPECT_EQ(ModelComponent::PlayerNameHash(""), 0);
    EXPECT_EQ(ModelComponent::PlayerNameHash("Ada"), ('A' * 31 + 'd') * 31 + 'a');
    // Bytes above 127 count as negative.
    EXPECT_EQ(ModelComponent::PlayerNameHash("\xE9"), -23);
}

// The standard set's model with two emitter points (ids 3 and 9) gets particle emitters placed
// with it; another model without any drops them. The corners of emitter 3 (0, 0, 0), (16, 0, 0)
// and (0, 16, 0), unanimated, go through the view's tilt of 1/16 turn (pitch 128 x 8 of 16384)
// and its distance of zoom x 4 = 1000, worked by hand: y' = y cos 22.5 deg, z' = 1000 - y sin
// 22.5 deg.
TEST_F(ModelComponentDrawing, EmittersArePlacedWithTheModelAndDroppedWithIt)
{
    constexpr int32_t kPointsModel = 104;
    // Ten emitter and seven effector definitions, compiled as the renderer does once loaded.
    ParticleDefinitionTable& table = m_renderer->Particles().Table();
    ASSERT_TRUE(table.emitterEntries.Resize(10, kArrayReallocate));
    ParticleDefinition::SetDefaults(table.emitterEntries.Data(), 10);
    ASSERT_TRUE(table.effectorEntries.Resize(7, kArrayReallocate));
    table.emitterIdBound = 10;
    table.effectorIdBound = 7;
    m_renderer->Particles().CompileDefinitions();
    ASSERT_TRUE(m_renderer->Particles().Compiled());

    auto model = Component(1, kPointsModel);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    ASSERT_EQ(model->drawnModel->emitterPoints.size(), 2u);
    const ParticleEmitter* three = nullptr;
    size_t emitters = 0;
    for (size_t i = 0; i < model->emitterRenderables.Size(); ++i) {
        for (const ParticleEmitter& e : model->emitterRenderables[i]->emitters) {
            ++emitters;
            if (e.source != nullptr && e.source->id == 3) three = &e;
        }
    }
    EXPECT_EQ(emitters, 2u);
    ASSERT_NE(three, nullptr);
    const float expected[3][3] = {{0.0f, 0.0f, 1000.0f}, {16.0f, 0.0f, 1000.0f}, {0.0f, 14.7821f, 993.8771f}};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(three->corners[k][c], expected[k][c], 0.01f) << k << " " << c;
    }

    model->SetModelId(kBoxModel);
    DrawFrame(*model);
    EXPECT_TRUE(model->emitterRenderables.Empty()) << "dropped with the drawn copy";
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    EXPECT_TRUE(model->emitterRenderables.Empty());
}

}  // namespace
}  // namespace mrv
