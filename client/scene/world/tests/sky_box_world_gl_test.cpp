// The sky box's path into the frame on a Mesa device inside a real renderer: what its
// submission queues (the gates, the sort key's category, the features of program 15), sky
// models made ready for the far plane and given their fade values, the draw callbacks' pool,
// the sky maps the cache renders, and the sky in the world view: the scene sky's map in the
// far-plane pixels of the main pass. Pixels are compared with sky_world_reference.py.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/tests/ModelMergeTestSupport.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using Rgb = std::array<int, 3>;

constexpr uint8_t kGammaInputs = 7, kSunDirect = 28, kAlbedoGlobal = 26, kScattering = 46, kSkyScattering = 47,
                  kFog = 53, kAlphaUsage = 61, kTint = 74, kSkyTransition = 75, kTextureVisible = 76,
                  kPushToFarPlane = 77, kTransitions = 83;
constexpr int32_t kTargetSide = 16;

// The expected values for the device's sRGB support and the sky maps' colour format.
std::map<std::string, Rgb> LoadReference(bool srgb, bool packedMaps)
{
    std::map<std::string, Rgb> out;
    int status = -1;
    std::istringstream text(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/sky_world_reference.py", &status));
    EXPECT_EQ(status, 0);
    std::string kind, name;
    Rgb rgb{};
    while (text >> kind >> name >> rgb[0] >> rgb[1] >> rgb[2]) {
        if (kind == std::string(srgb ? "srgb" : "plain") + (packedMaps ? "-packed" : "")) out[name] = rgb;
    }
    return out;
}

// A pass of one index that draws nothing: the submission reads only its index.
class IndexPass final : public RenderPass {
public:
    explicit IndexPass(int32_t index) : RenderPass(index) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
};

void SetNow(uint64_t ms) { FrameClock::UpdateAt(ms * 1000000u); }

// A camera at the origin looking along +z, +x or -z (rows: the world axes in view space).
ViewCamera Looking(const std::string& along)
{
    ViewCamera camera;
    camera.view = Matrix4x4::Identity();
    if (along == "lookx") {
        camera.view = Matrix4x4::FromRows({0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1});
    } else if (along == "looknegz") {
        camera.view = Matrix4x4::FromRows({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1});
    }
    const float n = 1.0f, f = 20000.0f, s = 1.0f / std::tan(0.6f);
    camera.projection = Matrix4x4::Zero();
    camera.projection(0, 0) = s;
    camera.projection(1, 1) = s;
    camera.projection(2, 2) = (f + n) / (f - n);
    camera.projection(2, 3) = 1.0f;
    camera.projection(3, 2) = -2.0f * f * n / (f - n);
    camera.viewProjection = camera.view * camera.projection;
    ViewCamera out;
    out.Assign(camera);
    return out;
}

class SkyBoxWorldGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        renderer = test::MakeBareRenderer();
        srgb = GetRenderDevice()->m_hasSRGB;
        // The maps take the first renderable of R11G11B10F, RGBA16F, RGBA32F and RGB8.
        packedMaps = GetRenderDevice()->m_renderableFormat6;
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        EffectBlockSet& fx = renderer->EffectBlocks();
        for (uint8_t on : {kAlbedoGlobal, kSkyTransition, kTransitions}) fx.SetEnabled(on, true);
        // Scattering and fog have their own tests; the sky here is its map's colour alone.
        for (uint8_t off : {kScattering, kFog, kSunDirect}) fx.SetEnabled(off, false);
        SetNow(1000);
    }
    void TearDown() override
    {
        queues.reset();
        renderer.reset();
        FrameClock::Reset();
    }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }
    // Six solid faces in GL order, the colours of sky_world_reference.py.
    std::shared_ptr<TextureCube_OGL> Faces()
    {
        static const uint8_t kFaces[6][3] = {{200, 40, 10},   {10, 200, 40},   {40, 10, 200},
                                             {120, 120, 20}, {60, 120, 250}, {250, 250, 250}};
        std::vector<std::vector<uint32_t>> texels;
        const void* faces[6];
        for (int f = 0; f < 6; ++f) {
            const uint8_t* c = kFaces[f];
            texels.emplace_back(16, 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]);
            faces[f] = texels.back().data();
        }
        auto cube = std::make_shared<TextureCube_OGL>("TextureCube");
        TextureDesc desc;
        desc.width = desc.height = 4;
        desc.format = srgb ? 8 : 7;
        EXPECT_TRUE(cube->CreateGL(desc, faces));
        return cube;
    }
    // A view with these passes (the renderer's main pass for index 4) and the camera.
    void View(RenderViewDesc& view, const std::vector<int32_t>& indexes)
    {
        for (int32_t index : indexes) {
            if (index == kPassMainGeometry) {
                view.AddPass(&renderer->MainPass());
            } else {
                passes.push_back(std::make_unique<IndexPass>(index));
                view.AddPass(passes.back().get());
            }
        }
        view.camera.Assign(Looking("lookz"));
        view.viewports.PushBack(Viewport{0, 0, kTargetSide, kTargetSide, 0.0f, 1.0f});
    }
    size_t Queued(int32_t slot) { return queues->Queue(slot, SkyBox::kQueue).entries.size(); }
    // The sky's entry in the slot: its key, its program's features.
    uint64_t KeyAt(int32_t slot) { return queues->Queue(slot, SkyBox::kQueue).entries.at(0).key; }
    // The centre pixel of a target of kTargetSide x kTargetSide.
    Rgb Centre(const RenderTarget_OGL* target)
    {
        const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), target, kTargetSide, kTargetSide);
        const test::Pixel p = test::At(pixels, kTargetSide, kTargetSide / 2, kTargetSide / 2);
        return {int(p[0]), int(p[1]), int(p[2])};
    }
    // The sky maps, rendered in a frame of their own.
    void RenderMaps(const ViewCamera& camera, int32_t size)
    {
        renderer->SkyBoxes().SetCamera(camera);
        test::RecordFrame(Context(), [&] { renderer->SkyBoxes().RenderMaps(*renderer, Effects(), size, size); });
    }
    // The program 15 entry the sky box's slot resolved, linked.
    bool LinkSkyProgram(SkyBox& box, int32_t slot, RenderViewDesc& view, bool capture)
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            queues->Clear();
            box.Submit(queues->Slots(), *renderer, view, Effects(), capture);
            if (box.drawState.programs[size_t(slot)].IsReady()) return true;
        }
        return false;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    std::vector<std::unique_ptr<IndexPass>> passes;
    bool srgb = false;
    bool packedMaps = false;
};

TEST_F(SkyBoxWorldGL, TheSkyIsQueuedOnlyWhenThePassesMeetTheViewHasTheAlbedoFeatureAndThereIsASky)
{
    const struct {
        const char* name;
        std::vector<int32_t> passes;
        bool capture, albedo, cube;
        size_t slot2, slot4;
    } cases[] = {
        {"captured into the main pass", {kPassMainGeometry}, true, true, true, 0, 1},
        {"the main pass is no sky slot when not captured", {kPassMainGeometry}, false, true, true, 0, 0},
        {"the reflection pass when not captured", {kPassReflection}, false, true, true, 1, 0},
        {"captured: the reflection pass is not drawn", {kPassReflection}, true, true, true, 0, 0},
        {"both passes, captured", {kPassReflection, kPassMainGeometry}, true, true, true, 0, 1},
        {"no TEXTURE_ALBEDO_GLOBAL", {kPassMainGeometry}, true, false, true, 0, 0},
        {"neither cube map nor model", {kPassMainGeometry}, true, true, false, 0, 0},
        {"a view without the sky's passes", {kPassGeometryOcclusion}, true, true, true, 0, 0},
    };
    auto cube = Faces();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Effects().SetEnabled(kAlbedoGlobal, c.albedo);
        SkyBox box;
        if (c.cube) box.SetCubeTexture(cube, 0, 0);
        RenderViewDesc view;
        View(view, c.passes);
        queues->Clear();
        box.Submit(queues->Slots(), *renderer, view, Effects(), c.capture);
        EXPECT_EQ(Queued(2), c.slot2);
        EXPECT_EQ(Queued(4), c.slot4);
        if (c.slot4 == 1) {
            EXPECT_EQ(queues->Queue(4, SkyBox::kQueue).entries[0].renderable, &box);
            EXPECT_NE(queues->Queue(4, SkyBox::kQueue).entries[0].drawItem->flags & kRenderableAlwaysDraw, 0);
        }
    }
    // The renderable's own submission is the one without capture.
    Effects().SetEnabled(kAlbedoGlobal, true);
    SkyBox box;
    box.SetCubeTexture(cube, 0, 0);
    RenderViewDesc view;
    View(view, {kPassReflection, kPassMainGeometry});
    queues->Clear();
    static_cast<Renderable&>(box).Submit(queues->Slots(), *renderer, view, Effects());
    EXPECT_EQ(Queued(2), 1u);
    EXPECT_EQ(Queued(4), 0u);
    queues->Clear();
}

TEST_F(SkyBoxWorldGL, TheSortKeysCategoryAndTheCrossFadeFeatureFollowTheFade)
{
    auto a = Faces();
    auto b = Faces();
    // Category 0x08: the cube maps alone; 0x01 otherwise (worked by hand from the mode rules).
    const struct {
        const char* name;
        bool first, second;
        uint64_t start, end, now;
        bool transitions;
        uint64_t category;
        bool crossFade;
        float progress;
    } cases[] = {
        {"one map, no fade", true, false, 0, 0, 1000, true, 0x08, true, 0.0f},
        {"fading to a second map", true, true, 1000, 5000, 2000, true, 0x08, true, 0.25f},
        {"fading in from no map", false, true, 1000, 5000, 2000, true, 0x01, true, 0.25f},
        {"at the fade's first moment", false, true, 1000, 5000, 1000, true, 0x08, true, 0.0f},
        {"the fade is over, no second map", true, false, 1000, 5000, 6000, true, 0x01, false, 1.0f},
        {"the fade is over with a second map", true, true, 1000, 5000, 6000, true, 0x08, false, 1.0f},
        {"transitions off mid-fade", true, true, 1000, 5000, 2000, false, 0x08, false, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Effects().SetEnabled(kTransitions, c.transitions);
        SetNow(c.now);
        SkyBox box;
        box.cubeMaps[0] = c.first ? a : nullptr;
        box.cubeMaps[1] = c.second ? b : nullptr;
        box.fadeStart = c.start;
        box.fadeEnd = c.end;
        RenderViewDesc view;
        View(view, {kPassMainGeometry});
        queues->Clear();
        box.Submit(queues->Slots(), *renderer, view, Effects(), true);
        ASSERT_EQ(Queued(4), 1u);
        const ShaderProgramRef& ref = box.drawState.programs[4];
        const uint64_t key = KeyAt(4);
        EXPECT_EQ(key >> 56, c.category);
        EXPECT_EQ(key & 0x00FFFFFFFFFFFFFFull, 0x00FF0000ull | ref.ProgramId());
        ASSERT_TRUE(ref.program);
        EXPECT_EQ(ref.program->programNumber, 15u) << "the sky box program";
        EXPECT_EQ(ref.key.Test(kSkyTransition), c.crossFade);
        EXPECT_TRUE(ref.key.Test(kSkyScattering) == Effects().EnabledMask().Test(kSkyScattering));
        EXPECT_FALSE(ref.key.Test(kFog)) << "the view has no fog";
        auto* callback = static_cast<SkyBoxDrawCallback*>(queues->Queue(4, SkyBox::kQueue).entries[0].drawItem);
        EXPECT_EQ(callback->skyBox, &box);
        EXPECT_FLOAT_EQ(callback->progress, c.progress);
        queues->Clear();
    }
}

TEST_F(SkyBoxWorldGL, SunlightIsAskedForWithTheViewsLightScattering)
{
    SkyBox box;
    box.SetCubeTexture(Faces(), 0, 0);
    for (bool scattering : {true, false}) {
        SCOPED_TRACE(scattering);
        Effects().SetEnabled(kScattering, scattering);
        Effects().SetEnabled(kSunDirect, scattering);
        ASSERT_EQ(Effects().EnabledMask().Test(kScattering), scattering) << "the scattering block is available";
        RenderViewDesc view;
        View(view, {kPassMainGeometry});
        queues->Clear();
        box.Submit(queues->Slots(), *renderer, view, Effects(), true);
        EXPECT_EQ(box.drawState.programs[4].allow.Test(kSunDirect), scattering);
        EXPECT_EQ(box.drawState.programs[4].key.Test(kSunDirect), scattering);
        EXPECT_EQ(box.drawState.programs[4].key.Test(kScattering), scattering);
    }
    queues->Clear();
}

TEST_F(SkyBoxWorldGL, SkyModelsAreMadeReadyForTheFarPlaneOnceBuiltAndTurnTheCategory)
{
    auto model = std::make_shared<Model>();
    ModelPart& opaque = merge_test::NewPart(*model);
    ModelPart& blended = merge_test::NewPart(*model);
    ModelPart& hidden = merge_test::NewPart(*model);
    blended.drawState.alphaMode = &MaterialAlphaMode::kValues[2];
    hidden.drawState.drawFlags |= kDrawNotRendered;
    ModelPiece& billboard = merge_test::NewPiece(*model);
    // What the sky's pieces must lose, whatever their materials asked for.
    for (ModelPart* part : {&opaque, &blended, &hidden}) {
        for (uint8_t bit : {kGammaInputs, kFog, kScattering, kTint}) part->drawState.programs[4].allow.Set(bit);
    }
    model->buildState = ModelBuildState::RenderPiecesBuilt;
    SkyBox box;
    box.SetModel(model, 0, 0);
    box.brightnessOffset = 0.25f;
    RenderViewDesc view;
    View(view, {kPassMainGeometry});

    // Not built yet: untouched, and no model counts.
    EXPECT_FALSE(box.SubmitModel(*model, *renderer, view, Effects(), true));
    EXPECT_EQ(model->tint[0], 0.0f);
    EXPECT_FALSE(opaque.drawState.programs[4].allow.Test(kPushToFarPlane));

    model->buildState = ModelBuildState::Renderable;
    queues->Clear();
    box.Submit(queues->Slots(), *renderer, view, Effects(), true);
    ASSERT_EQ(Queued(4), 1u);
    EXPECT_EQ(KeyAt(4) >> 56, 0x01u) << "a submitted model";
    for (float t : model->tint) EXPECT_EQ(t, 0.25f);
    for (ModelPart* part : {&opaque, &blended}) {
        const ShaderProgramRef& ref = part->drawState.programs[4];
        for (uint8_t bit : {kGammaInputs, kFog, kScattering}) EXPECT_FALSE(ref.allow.Test(bit)) << int(bit);
        EXPECT_TRUE(ref.allow.Test(kPushToFarPlane));
        EXPECT_TRUE(ref.allow.Test(kTint)) << "the exposure is not 0";
        ASSERT_TRUE(ref.program);
        EXPECT_EQ(ref.program->programNumber, 0u) << "the lit model program";
    }
    EXPECT_FALSE(opaque.drawState.programs[4].key.Test(kAlphaUsage));
    EXPECT_TRUE(blended.drawState.programs[4].key.Test(kAlphaUsage));
    EXPECT_FALSE(hidden.drawState.programs[4].allow.Test(kPushToFarPlane)) << "hidden by its material";
    EXPECT_TRUE(hidden.drawState.programs[4].allow.Test(kFog));
    // Only the captured slot: the reflection's programs stay.
    EXPECT_FALSE(opaque.drawState.programs[2].allow.Test(kPushToFarPlane));
    // Captured, the billboards are pushed to the far plane with the billboard program.
    ASSERT_TRUE(billboard.drawState.programs[4].program);
    EXPECT_TRUE(billboard.drawState.programs[4].allow.Test(kPushToFarPlane));
    EXPECT_EQ(billboard.drawState.programs[4].program->programNumber, 5u);

    // Not captured: the reflection slot's pieces, and no billboards.
    RenderViewDesc reflection;
    View(reflection, {kPassReflection});
    queues->Clear();
    box.Submit(queues->Slots(), *renderer, reflection, Effects(), false);
    EXPECT_EQ(Queued(2), 1u);
    EXPECT_TRUE(opaque.drawState.programs[2].allow.Test(kPushToFarPlane));
    EXPECT_FALSE(billboard.drawState.programs[2].allow.Test(kPushToFarPlane));

    // Without exposure the tint goes.
    box.brightnessOffset = 0.0f;
    queues->Clear();
    box.Submit(queues->Slots(), *renderer, view, Effects(), true);
    EXPECT_FALSE(opaque.drawState.programs[4].allow.Test(kTint));
    for (float t : model->tint) EXPECT_EQ(t, 0.0f);
    queues->Clear();
}

TEST_F(SkyBoxWorldGL, TheCallbackGivesTheModelsTheirFadeValuesAndPlacesThemAtTheCamera)
{
    auto first = std::make_shared<Model>();
    auto second = std::make_shared<Model>();
    for (Model* m : {first.get(), second.get()}) {
        merge_test::NewPart(*m);
        merge_test::NewPiece(*m);
        m->buildState = ModelBuildState::Renderable;
    }
    SkyBox box;
    box.SetModel(first, 0, 0);
    box.SetModel(second, 4000, 1000);
    SetNow(2000);
    RenderViewDesc view;
    View(view, {kPassMainGeometry});
    view.camera.position = {300.0f, 40.0f, -70.0f};
    queues->Clear();
    box.Submit(queues->Slots(), *renderer, view, Effects(), true);
    ASSERT_EQ(Queued(4), 1u);
    RenderQueueEntry& entry = queues->Queue(4, SkyBox::kQueue).entries[0];
    EXPECT_FLOAT_EQ(static_cast<SkyBoxDrawCallback*>(entry.drawItem)->progress, 0.25f);
    RenderItem item;
    test::RecordFrame(Context(), [&] { entry.drawItem->Draw(*renderer, item, view, 4, Effects()); });
    EXPECT_FLOAT_EQ(first->fade, -0.25f);
    EXPECT_FLOAT_EQ(second->fade, -0.75f);
    for (Model* m : {first.get(), second.get()}) {
        EXPECT_EQ(m->worldTransform(3, 0), 300.0f);
        EXPECT_EQ(m->worldTransform(3, 1), 40.0f);
        EXPECT_EQ(m->worldTransform(3, 2), -70.0f);
    }
    queues->Clear();
}

TEST_F(SkyBoxWorldGL, ReleasingDeviceResourcesDropsTheProgramsTheMapsAndTheFirstModelOnly)
{
    auto first = std::make_shared<Model>();
    auto second = std::make_shared<Model>();
    SkyBox box;
    box.SetCubeTexture(Faces(), 0, 0);
    box.SetModel(first, 0, 0);
    box.SetModel(second, 4000, 1000);
    box.mapTarget = test::MakeTarget(4, 4);
    RenderViewDesc view;
    View(view, {kPassMainGeometry});
    queues->Clear();
    box.Submit(queues->Slots(), *renderer, view, Effects(), true);
    queues->Clear();
    ASSERT_TRUE(box.drawState.programs[4].program);
    EXPECT_TRUE(box.drawState.programs[2].allow.Test(kFog)) << "asked for from the start";

    box.ReleaseDeviceResources();
    EXPECT_FALSE(box.HasCubeMap());
    EXPECT_EQ(box.models[0], nullptr);
    EXPECT_EQ(box.models[1], second);
    EXPECT_NE(box.mapTarget, nullptr);
    for (int32_t slot : {2, 4}) {
        EXPECT_FALSE(box.drawState.programs[size_t(slot)].program) << slot;
        EXPECT_TRUE(box.drawState.programs[size_t(slot)].allow == EffectMask{}) << slot;
    }
    EXPECT_EQ(box.drawState.passMask, (1u << 2) | (1u << 4)) << "the passes stay";

    // The clear colour of its map: the colour with the exposure, or 0 with a first cube map.
    const float fog[4] = {0.2f, 0.3f, 0.4f, 0.5f};
    float out[4];
    box.brightnessOffset = 0.25f;
    box.GetClearColour(fog, out);
    EXPECT_FLOAT_EQ(out[0], 0.45f);
    EXPECT_FLOAT_EQ(out[1], 0.55f);
    EXPECT_FLOAT_EQ(out[2], 0.65f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
    box.SetCubeTexture(Faces(), 0, 0);
    box.GetClearColour(fog, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST_F(SkyBoxWorldGL, DrawCallbacksComeFromTheSixtyFourObjectPoolThenTheHeap)
{
    const uint32_t before = SkyBoxDrawCallback::PooledInUse();
    std::vector<SkyBoxDrawCallback*> callbacks;
    for (uint32_t i = before; i < SkyBoxDrawCallback::kPoolSize; ++i) {
        callbacks.push_back(SkyBoxDrawCallback::Create());
        ASSERT_TRUE(callbacks.back()->InPool());
    }
    callbacks.back()->progress = 0.5f;
    SkyBoxDrawCallback* heap = SkyBoxDrawCallback::Create();
    EXPECT_FALSE(heap->InPool());
    EXPECT_EQ(SkyBoxDrawCallback::PooledInUse(), SkyBoxDrawCallback::kPoolSize);
    heap->Release();
    // A released slot is handed out again, cleared.
    SkyBoxDrawCallback* last = callbacks.back();
    last->Release();
    SkyBoxDrawCallback* again = SkyBoxDrawCallback::Create();
    EXPECT_EQ(again, last);
    EXPECT_EQ(again->progress, 0.0f);
    EXPECT_EQ(again->skyBox, nullptr);
    for (SkyBoxDrawCallback* callback : callbacks) callback->Release();
    EXPECT_EQ(SkyBoxDrawCallback::PooledInUse(), before);
}

TEST_F(SkyBoxWorldGL, EverySkyIsRenderedIntoAMapOfTheViewportSizeKeptWhileTheSizeStays)
{
    const std::map<std::string, Rgb> want = LoadReference(srgb, packedMaps);
    SkyBoxCache& cache = renderer->SkyBoxes();
    std::shared_ptr<SkyBox> scene = cache.Get(-1);
    std::shared_ptr<SkyBox> plain = cache.Get(3);
    scene->SetCubeTexture(Faces(), 0, 0);
    scene->brightnessOffset = 0.1f;
    plain->backgroundColour[0] = 0.2f;
    plain->backgroundColour[1] = 0.4f;
    plain->backgroundColour[2] = 0.6f;
    plain->backgroundColour[3] = 1.0f;
    plain->brightnessOffset = 0.1f;
    EXPECT_EQ(cache.GetHALTexture(-1), nullptr) << "no map before the first render";

    RenderViewDesc view;
    View(view, {kPassMainGeometry});
    ASSERT_TRUE(LinkSkyProgram(*scene, 4, view, true));
    queues->Clear();
    for (const char* along : {"lookz", "lookx"}) {
        SCOPED_TRACE(along);
        RenderMaps(Looking(along), kTargetSide);
        ASSERT_NE(scene->mapTarget, nullptr);
        const Texture_OGL* map = cache.GetHALTexture(-1);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetDesc().width, kTargetSide);
        EXPECT_EQ(map->GetDesc().height, kTargetSide);
        EXPECT_EQ(map, scene->mapTarget->GetColourTexture(0));
        const Rgb got = Centre(scene->mapTarget.get());
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at(std::string(along) + "+exposure")[i], 2) << i;
        // A sky without a cube map is its background colour with the exposure.
        ASSERT_NE(plain->mapTarget, nullptr);
        const Rgb background = Centre(plain->mapTarget.get());
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(background[i], want.at("background")[i], 2) << i;
    }
    EXPECT_FALSE(cache.RenderingSceneSky());

    // The viewport map's cache reaches sky box n as id -n - 3: a request makes sky box 0, whose
    // map the next render draws; sky box 3's map is found under -6.
    auto* viewportMap = dynamic_cast<ViewportMap*>(&Effects().GetBlock(EFFECT_VIEWPORTMAP));
    ASSERT_NE(viewportMap, nullptr);
    RenderTextureCache* maps = viewportMap->TextureCache();
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->Find(-3), nullptr) << "no sky box 0 yet";
    maps->Request(-3);
    RenderMaps(Looking("lookz"), kTargetSide);
    ASSERT_NE(cache.GetHALTexture(0), nullptr);
    EXPECT_EQ(maps->Find(-3), cache.GetHALTexture(0));
    EXPECT_EQ(maps->Find(-6), plain->mapTarget->GetColourTexture(0));
    EXPECT_EQ(maps->Find(-2), nullptr);
    cache.Remove(cache.Get(0).get());

    // The same size keeps the target; another size replaces it.
    const RenderTarget_OGL* held = scene->mapTarget.get();
    RenderMaps(Looking("lookz"), kTargetSide);
    EXPECT_EQ(scene->mapTarget.get(), held);
    RenderMaps(Looking("lookz"), kTargetSide / 2);
    ASSERT_NE(scene->mapTarget, nullptr);
    EXPECT_EQ(scene->mapTarget->GetColourTexture(0)->GetDesc().width, kTargetSide / 2);

    // Unknown ids, given-back targets and removed skies have no map.
    EXPECT_EQ(cache.GetHALTexture(7), nullptr);
    cache.ReleaseTargets(renderer->RenderTargets());
    EXPECT_EQ(cache.GetHALTexture(-1), nullptr);
    EXPECT_EQ(cache.GetHALTexture(3), nullptr);
    RenderMaps(Looking("lookz"), kTargetSide);
    ASSERT_NE(cache.GetHALTexture(3), nullptr);
    cache.Remove(plain.get());
    EXPECT_EQ(cache.GetHALTexture(3), nullptr);
    EXPECT_EQ(plain->mapTarget, nullptr);
    // A lost device takes the maps with it; the next render makes them again.
    RenderMaps(Looking("lookz"), kTargetSide);
    ASSERT_NE(cache.GetHALTexture(-1), nullptr);
    renderer->OnDeviceLost();
    EXPECT_EQ(cache.GetHALTexture(-1), nullptr);
    EXPECT_EQ(scene->mapTarget, nullptr);
    cache.Remove(scene.get());
}

// A sky model whose part shows another sky's map through its viewport map (-3 - 7: sky 7, not
// cached yet) makes the cache append sky 7 while the maps are being rendered, moving the
// entries: every sky cached when the render began is still rendered, in order (sky 3 after the
// scene's), and sky 7 gets its map in the next frame.
TEST_F(SkyBoxWorldGL, ASkyAskedForWhileTheMapsRenderIsCachedAndRenderedNextFrame)
{
    const std::map<std::string, Rgb> want = LoadReference(srgb, packedMaps);
    SkyBoxCache& cache = renderer->SkyBoxes();
    ASSERT_TRUE(cache.Entries().empty());
    std::shared_ptr<SkyBox> scene = cache.Get(-1);
    std::shared_ptr<SkyBox> plain = cache.Get(3);
    ASSERT_EQ(cache.Entries().capacity(), cache.Entries().size()) << "the next entry moves them";
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(background, background + 4, plain->backgroundColour);
    plain->brightnessOffset = 0.1f;

    Effects().SetEnabled(EFFECT_VIEWPORTMAP, true);
    ASSERT_TRUE(Effects().EnabledMask().Test(EFFECT_VIEWPORTMAP));
    auto model = std::make_shared<Model>();
    ModelPart& part = merge_test::NewPart(*model);
    part.faceGroups.emplace_back();
    part.drawState.viewportMapIndex = -3 - 7;
    part.drawState.programs[size_t(SkyBox::kCapturePassSlot)].allow.Set(EFFECT_VIEWPORTMAP);
    model->buildState = ModelBuildState::Renderable;
    scene->SetModel(model, 0, 0);
    // The part's lit model program, linked before the maps are rendered.
    RenderViewDesc view;
    View(view, {kPassMainGeometry});
    ShaderProgramRef& ref = part.drawState.programs[size_t(SkyBox::kCapturePassSlot)];
    for (int attempt = 0; attempt < 200 && !ref.IsReady(); ++attempt) {
        queues->Clear();
        scene->Submit(queues->Slots(), *renderer, view, Effects(), true);
        if (ref.program) ref.program->program.WaitUntilReady(std::chrono::milliseconds(50));
    }
    queues->Clear();
    ASSERT_TRUE(ref.program);
    ASSERT_TRUE(ref.IsReady()) << int(ref.program->program.GetState());
    ASSERT_TRUE(ref.key.Test(EFFECT_VIEWPORTMAP));

    RenderMaps(Looking("lookz"), kTargetSide);
    std::vector<int32_t> ids;
    for (const SkyBoxCache::Entry& entry : cache.Entries()) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{-1, 3, 7}));
    EXPECT_NE(scene->mapTarget, nullptr);
    ASSERT_NE(plain->mapTarget, nullptr) << "the sky after the one that asked is rendered too";
    const Rgb got = Centre(plain->mapTarget.get());
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at("background")[i], 2) << i;
    const std::shared_ptr<SkyBox> asked = cache.Get(7);
    EXPECT_EQ(asked->mapTarget, nullptr) << "appended meanwhile: rendered next frame";

    RenderMaps(Looking("lookz"), kTargetSide);
    ASSERT_NE(asked->mapTarget, nullptr);
    const Texture_OGL* map = cache.GetHALTexture(7);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetDesc().width, kTargetSide);
    EXPECT_EQ(map->GetDesc().height, kTargetSide);
    for (const std::shared_ptr<SkyBox>& sky : {scene, plain, asked}) cache.Remove(sky.get());
}

// A sky that draws nothing into its map: the map is cleared to the sky's colour once and then
// left as it is, frame after frame, until the colour changes, the sky draws or the target is
// new. After a device reset the pool hands back a target that holds other pixels (planted here):
// it is cleared again. The viewport map reads the map's texture, so its pixels are what it sees.
TEST_F(SkyBoxWorldGL, AMapHoldingItsClearColourIsLeftAloneUntilTheColourTheSkyOrTheTargetChanges)
{
    test::InstallGLCallCounter();
    const std::map<std::string, Rgb> want = LoadReference(srgb, packedMaps);
    SkyBoxCache& cache = renderer->SkyBoxes();
    std::shared_ptr<SkyBox> plain = cache.Get(3);
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(background, background + 4, plain->backgroundColour);
    plain->brightnessOffset = 0.1f;
    // What a frame of nothing but its own start and end clears.
    test::ResetGLCounts();
    test::RecordFrame(Context(), [] {});
    const uint64_t idleClears = test::GLCount(GLFunction::Clear);
    const RenderTarget_OGL* planted = nullptr;
    const auto reset = [&] {
        // Held meanwhile, so that the pool keeps it through the reset; then free again, and
        // holding magenta.
        RenderTargetHandle held = plain->mapTarget;
        renderer->OnDeviceReset(0);
        EXPECT_EQ(plain->mapTarget, nullptr);
        test::RecordFrame(Context(), [&] { test::SubmitClear(Context(), held.get(), ClearColour{1.0f, 0.0f, 1.0f, 1.0f}); });
        planted = held.get();
        held.reset();
        renderer->OnDeviceReset(1);
    };
    std::shared_ptr<TextureCube_OGL> faces = Faces();
    RenderViewDesc view;
    View(view, {kPassMainGeometry});
    struct Step {
        const char* what;
        std::function<void()> change;
        bool clears;
        const char* pixel;
    };
    const Step steps[] = {
        {"the first frame: a new map", [] {}, true, "background"},
        {"the next frame", [] {}, false, "background"},
        {"the frame after", [] {}, false, "background"},
        {"the exposure goes up", [&] { plain->brightnessOffset = 0.3f; }, true, "background+brighter"},
        {"the next frame", [] {}, false, "background+brighter"},
        {"a device reset", reset, true, "background+brighter"},
        {"the frame after the reset", [] {}, false, "background+brighter"},
        {"a cube map comes: the sky draws",
         [&] {
             plain->brightnessOffset = 0.1f;
             plain->SetCubeTexture(faces, 0, 0);
             ASSERT_TRUE(LinkSkyProgram(*plain, 4, view, true));
             queues->Clear();
         },
         true, "lookz+exposure"},
        {"it draws in every frame", [] {}, true, "lookz+exposure"},
        {"the cube map goes", [&] { plain->SetCubeTexture(nullptr, 0, 0); }, true, "background"},
        {"nothing drawn again", [] {}, false, "background"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        test::ResetGLCounts();
        RenderMaps(Looking("lookz"), kTargetSide);
        const uint64_t clears = test::GLCount(GLFunction::Clear) - idleClears;
        ASSERT_NE(plain->mapTarget, nullptr);
        EXPECT_EQ(clears > 0, step.clears) << clears << " clears";
        EXPECT_TRUE(plain->mapTarget->GetFlags() & RT_FLAG_PRESERVE_CONTENTS) << "kept past the frame's end";
        auto* viewportMap = dynamic_cast<ViewportMap*>(&Effects().GetBlock(EFFECT_VIEWPORTMAP));
        ASSERT_NE(viewportMap, nullptr);
        ASSERT_NE(viewportMap->TextureCache(), nullptr);
        EXPECT_EQ(viewportMap->TextureCache()->Find(-6), plain->mapTarget->GetColourTexture(0));
        const Rgb got = Centre(plain->mapTarget.get());
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at(step.pixel)[i], 2) << i;
    }
    EXPECT_EQ(plain->mapTarget.get(), planted) << "the planted target was the one handed back";
    cache.Remove(plain.get());
}

// The scene's own map is read only by the world view, which shows it while the sky has a cube
// map or a ready model: without either and drawing nothing the sky has no map, and no clear
// is made for it. A model that is not built yet is not ready and draws nothing: no map either;
// built, it draws (its map cleared to the sky's colour, the model's layer being empty).
TEST_F(SkyBoxWorldGL, TheScenesSkyHasAMapOnlyWhileTheWorldViewCanShowIt)
{
    test::InstallGLCallCounter();
    const std::map<std::string, Rgb> want = LoadReference(srgb, packedMaps);
    SkyBoxCache& cache = renderer->SkyBoxes();
    std::shared_ptr<SkyBox> scene = cache.Get(-1);
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(background, background + 4, scene->backgroundColour);
    scene->brightnessOffset = 0.1f;
    test::ResetGLCounts();
    test::RecordFrame(Context(), [] {});
    const uint64_t idleClears = test::GLCount(GLFunction::Clear);
    auto unbuilt = std::make_shared<Model>();
    merge_test::NewPart(*unbuilt);
    unbuilt->buildState = ModelBuildState::RenderPiecesBuilt;
    struct Step {
        const char* what;
        std::function<void()> change;
        bool map;
        bool clears;
    };
    const Step steps[] = {
        {"no sky", [] {}, false, false},
        {"still none", [] {}, false, false},
        {"a model not built yet", [&] { scene->SetModel(unbuilt, 0, 0); }, false, false},
        {"still not built", [] {}, false, false},
        {"built: the sky draws", [&] { unbuilt->buildState = ModelBuildState::Renderable; }, true, true},
        {"the model goes", [&] { scene->SetModel(nullptr, 0, 0); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(scene->AnyModelReady() || scene->HasCubeMap(), step.map) << "the world view's own test";
        test::ResetGLCounts();
        RenderMaps(Looking("lookz"), kTargetSide);
        const uint64_t clears = test::GLCount(GLFunction::Clear) - idleClears;
        EXPECT_EQ(clears > 0, step.clears) << clears << " clears";
        EXPECT_EQ(scene->mapTarget != nullptr, step.map);
        EXPECT_EQ(cache.GetHALTexture(-1) != nullptr, step.map);
        if (!scene->mapTarget) continue;
        const Rgb got = Centre(scene->mapTarget.get());
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at("background")[i], 2) << i;
    }
    cache.Remove(scene.get());
}

TEST_F(SkyBoxWorldGL, TheWorldViewShowsTheScenesSkyInThePixelsNothingWasDrawnIn)
{
    const std::map<std::string, Rgb> want = LoadReference(srgb, packedMaps);
    SceneDrawContext context(renderer.get(), 64, 0);
    ASSERT_NE(context.Frame().parts.skyBoxRenderer, nullptr);
    std::shared_ptr<SkyBox> sky = renderer->SkyBoxes().Get(-1);
    Effects().ReplaceBlockForTest(kTextureVisible, std::make_unique<EffectBlock>(), true);
    RenderTargetHandle target = test::MakeTarget(kTargetSide, kTargetSide, 7, 15);
    const float clear[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    auto frame = [&](const ViewCamera& camera) {
        test::RecordFrame(Context(), [&] {
            WorldScene::Render(context, target.get(), RenderTargetHandle(), nullptr, 3, -1, Effects(), sky.get(),
                               nullptr, 0, camera, WorldViewport{0, 0, kTargetSide, kTargetSide, 0.0f, 1.0f}, clear, 1, 0);
        });
    };

    // No sky yet: the frame keeps the clear colour (black fog without a scene).
    frame(Looking("lookz"));
    EXPECT_FALSE(Effects().IsEnabled(kTextureVisible));
    EXPECT_EQ(Centre(target.get()), (Rgb{0, 0, 0}));

    sky->SetCubeTexture(Faces(), 0, 0);
    RenderViewDesc view;
    View(view, {kPassMainGeometry});
    ASSERT_TRUE(LinkSkyProgram(*sky, 4, view, true));
    queues->Clear();
    for (const char* along : {"lookz", "lookx", "looknegz"}) {
        SCOPED_TRACE(along);
        frame(Looking(along));
        EXPECT_TRUE(Effects().IsEnabled(kTextureVisible));
        const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), target.get(), kTargetSide, kTargetSide);
        for (const auto& [x, y] : {std::pair{kTargetSide / 2, kTargetSide / 2}, std::pair{kTargetSide / 2 + 1, kTargetSide / 2 - 1}}) {
            const test::Pixel p = test::At(pixels, kTargetSide, x, y);
            const Rgb got{int(p[0]), int(p[1]), int(p[2])};
            for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at(along)[i], 2) << x << ", " << y << " channel " << i;
        }
    }
    renderer->SkyBoxes().Remove(sky.get());
}

}  // namespace
}  // namespace mrv
