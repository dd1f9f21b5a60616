// The sun-shadow block and atlas on Mesa: the "SunlightShadows" and "SunlightViewTransform"
// buffers read back against sun_shadow_cases.py at quality levels 0 to 3, skipped uploads, the
// settings stack, strength clamping and transitions, the atlas's formats and comparison sampler,
// clamped map sizes, device loss and reset, a pool without targets, a cascade pass's cell
// cleared and drawn through its projection, and model and ground casters drawn into it by the
// cascade pass with their own programs.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/DepthDownsamplePass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/tests/SunShadowTestSupport.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "sun_shadow_cases.inc"

ViewConstants BlockCamera() {
    ViewConstants c;
    for (int i = 0; i < 3; ++i) c.uCameraPosition[i] = kBlockCamera[i];
    c.uViewMatrix = test::MatrixAt(kBlockCamera + 6);
    c.uProjectionMatrix = test::MatrixAt(kBlockCamera + 22);
    return c;
}

Vector3 BlockSun() { return {kBlockCamera[3], kBlockCamera[4], kBlockCamera[5]}; }

std::vector<float> ReadBuffer(uint32_t name, uint32_t bytes) {
    std::vector<float> out(bytes / 4, -1.0f);
    glBindBuffer(GL_UNIFORM_BUFFER, name);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), out.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return out;
}

// A pool that logs the sizes asked for and hands out nothing above a limit.
class LimitedTargets final : public RenderTargetManager {
public:
    explicit LimitedTargets(int32_t limit) : RenderTargetManager("LimitedTargets", 8, -1), m_limit(limit) {}
    RenderTargetHandle Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours, int32_t colourCount,
                               const TextureDesc* depth, uint32_t flags) override {
        asked.push_back(depth != nullptr ? depth->width : colours[0].width);
        if (asked.back() > m_limit) return {};
        return RenderTargetManager::Acquire(name, textureTarget, colours, colourCount, depth, flags);
    }
    std::vector<int32_t> asked;

private:
    int32_t m_limit;
};

// A draw item of a cascade pass's queues: notes its queue, the blend the pass gave it and
// whether the tile step had handed the atlas depth to the depth downsample before it.
class QueueProbe final : public DrawItem {
public:
    struct Seen {
        int32_t queue;
        const BlendState* blend;
        bool afterTileStep;
    };
    QueueProbe(int32_t queue, std::vector<Seen>* seen, const DepthDownsamplePass* downsample, const Texture_OGL* depth)
        : m_queue(queue), m_seen(seen), m_downsample(downsample), m_depth(depth) {}
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& item, RenderViewDesc&, int32_t, EffectBlockSet&) override {
        m_seen->push_back({m_queue, item.GetStateSet()->m_blend, m_downsample->sourceDepth == m_depth});
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    int32_t m_queue;
    std::vector<Seen>* m_seen;
    const DepthDownsamplePass* m_downsample;
    const Texture_OGL* m_depth;
};

// A caster of a cascade pass's queues: where it is drawn it leaves its texture depth in a 3 x 3
// patch of the atlas around the texel it stands on.
class DepthMark final : public DrawItem {
public:
    DepthMark(RenderTarget_OGL* atlas, int32_t x, int32_t y, float depth) : m_atlas(atlas), m_x(x), m_y(y), m_depth(depth) {}
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem&, RenderViewDesc&, int32_t, EffectBlockSet&) override {
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        context.SetRenderTarget(m_atlas);
        context.SetScissor(true, m_x - 1, m_y - 1, 3, 3);
        context.SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
        context.ClearRenderTargetDepthStencil(m_atlas, 0, kClearDepth, m_depth);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    RenderTarget_OGL* m_atlas;
    int32_t m_x, m_y;
    float m_depth;
};

class SunShadowsGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        effects = std::make_unique<EffectBlockSet>(nullptr);
        block = std::make_unique<SunlightShadows>(nullptr, effects.get());
        block->SetDeviceServices(&targets, nullptr);
        ASSERT_TRUE(block->CreateDeviceResources());
    }
    void TearDown() override {
        block.reset();
        effects.reset();
        targets.ReleaseAll();
    }
    void Frame() {
        uint32_t counters[4] = {};
        block->Cascades().Update(BlockCamera(), BlockSun(), counters, false);
        block->UpdateUniforms();
    }

    RenderTargetManager targets{"SunShadowTargets", 8, -1};
    std::unique_ptr<EffectBlockSet> effects;
    std::unique_ptr<SunlightShadows> block;
};

TEST_F(SunShadowsGL, TheBlocksReadBackAsTheReferenceAtEveryLevel) {
    const float* expected[4] = {kBlockLevel0, kBlockLevel1, kBlockLevel2, kBlockLevel3};
    for (int level = 0; level < 4; ++level) {
        ASSERT_TRUE(block->SetQualityLevel(level)) << level;
        Frame();
        const std::vector<float> got = ReadBuffer(block->Buffer().GetName(), SunlightShadows::kBlockBytes);
        for (int i = 0; i < 164; ++i) {
            if (i >= 160 && i < 163) {
                EXPECT_EQ(got[size_t(i)], 0.0f) << "the dummy stays unwritten";
                continue;
            }
            const float e = expected[level][i];
            EXPECT_LE(std::fabs(got[size_t(i)] - e), 1e-4f * std::max(1.0f, std::fabs(e)))
                << "level " << level << " byte " << 4 * i << ": " << got[size_t(i)] << " vs " << e;
        }
        if (level == 0) {
            EXPECT_EQ(std::vector<float>(got.begin() + 156, got.begin() + 160), (std::vector<float>{1, 1, 0, 0}));
        }
        const std::vector<float> view = ReadBuffer(block->ViewBuffer().GetName(), SunlightShadows::kViewBlockBytes);
        for (int i = 0; i < 16; ++i) {
            EXPECT_LE(std::fabs(view[size_t(i)] - kBlockLightView[i]), 1e-4f * std::max(1.0f, std::fabs(kBlockLightView[i])))
                << "level " << level << " view " << i;
        }
        const uint32_t blockUploads = block->BlockUploads(), viewUploads = block->ViewUploads();
        Frame();
        EXPECT_EQ(block->BlockUploads(), blockUploads) << "an identical frame uploads nothing";
        EXPECT_EQ(block->ViewUploads(), viewUploads);
        const uint32_t count = block->Cascades().CascadeCount();
        for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(block->Cascades().Pass(int32_t(i)).enabled) << i;
    }
}

TEST_F(SunShadowsGL, PushThenPopRestoresThePresetAndKeepsTheAtlas) {
    block->SetCascadeFarDistance(17500.0f);
    EXPECT_EQ(block->CascadeFarDistance(), 0.0f) << "no atlas yet: no draw is in the shadowed range";
    ASSERT_TRUE(block->SetQualityLevel(2));
    EXPECT_EQ(block->CascadeFarDistance(), 17500.0f);
    block->SetCascadeFarDistance(25000.0f);
    EXPECT_EQ(block->CascadeFarDistance(), 25000.0f);
    ASSERT_TRUE(block->SetQualityLevel(2));
    const SunShadowSettings preset = block->Cascades().Settings();
    RenderTarget_OGL* atlas = block->Cascades().Atlas();
    SunShadowSettings pushed;
    pushed.cascadeCount = 1;
    pushed.depthBiases[0] = -0.02f;
    pushed.fitModes[0] = kCascadeFitSphere;
    pushed.mapSize = 256;
    block->PushSettings(pushed);
    EXPECT_EQ(block->Cascades().CascadeCount(), 1u);
    EXPECT_EQ(block->Cascades().TextureMatrix(0)(3, 2), -0.02f);
    EXPECT_EQ(block->Cascades().AtlasSize(), 2048) << "a pushed record never resizes the atlas";
    block->PopSettings();
    const SunShadowSettings& now = block->Cascades().Settings();
    EXPECT_EQ(now.cascadeCount, preset.cascadeCount);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(now.depthBiases[i], preset.depthBiases[i]) << i;
        EXPECT_EQ(now.fitModes[i], preset.fitModes[i]) << i;
        EXPECT_EQ(block->Cascades().TextureMatrix(i)(3, 2), preset.depthBiases[i]) << i;
    }
    EXPECT_EQ(block->Cascades().Atlas(), atlas);
    block->PopSettings();
    EXPECT_EQ(block->SettingsStack().size(), 1u) << "the preset is never popped";
}

TEST_F(SunShadowsGL, StrengthIsClampedAndTransitionsOnlyWithTheTransitionsFeature) {
    ASSERT_TRUE(block->SetQualityLevel(1));
    const struct {
        float target;
        float used;
    } cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.35f, 0.35f}};
    effects->SetEnabled(EFFECT_TRANSITIONS, false);
    for (const auto& c : cases) {
        block->SetStrength(c.target, 60000, uint64_t(FrameClock::NowMs()));
        Frame();
        EXPECT_FLOAT_EQ(block->BlockData()[6], c.used) << "without transitions the target holds at once";
    }
    // With transitions a long fade from 0.35 to 1.0 is still near its start.
    block->SetStrength(0.35f, 0, uint64_t(FrameClock::NowMs()));
    effects->SetEnabled(EFFECT_TRANSITIONS, true);
    block->SetStrength(1.0f, 600000, uint64_t(FrameClock::NowMs()));
    Frame();
    EXPECT_NEAR(block->BlockData()[6], 0.35f, 0.01f);
    effects->SetEnabled(EFFECT_TRANSITIONS, false);
}

GLint TexParameter(const Texture_OGL* texture, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture->m_glName);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint LevelParameter(const Texture_OGL* texture, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture->m_glName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint DepthBits(const Texture_OGL* texture) { return LevelParameter(texture, GL_TEXTURE_DEPTH_SIZE); }

TEST_F(SunShadowsGL, TheAtlasHasItsSizeDepthAndComparisonSampler) {
    const struct {
        int32_t level;
        int32_t size;
        GLint bits;
    } cases[] = {{1, 2048, 16}, {2, 2048, 16}, {3, 4096, 24}};
    for (const auto& c : cases) {
        ASSERT_TRUE(block->SetQualityLevel(c.level));
        const Texture_OGL* map = block->Cascades().GetShadowMapTexture();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetDesc().width, c.size);
        EXPECT_EQ(map->GetDesc().height, c.size);
        EXPECT_EQ(block->Cascades().Atlas()->GetDepthTexture(), map);
        EXPECT_EQ(DepthBits(map), c.bits) << "level " << c.level;
        EXPECT_EQ(TexParameter(map, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_REF_TO_TEXTURE);
        EXPECT_EQ(TexParameter(map, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
        EXPECT_EQ(TexParameter(map, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(TexParameter(map, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        // Beside the depth texture, the RGBA8 translucency map with the plain sampler.
        const Texture_OGL* translucency = block->Cascades().GetTranslucencyTexture();
        ASSERT_NE(translucency, nullptr) << "level " << c.level;
        EXPECT_EQ(translucency, block->Cascades().Atlas()->GetColourTexture(0));
        EXPECT_EQ(LevelParameter(translucency, GL_TEXTURE_WIDTH), c.size);
        EXPECT_EQ(LevelParameter(translucency, GL_TEXTURE_HEIGHT), c.size);
        for (GLenum channel : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE}) {
            EXPECT_EQ(LevelParameter(translucency, channel), 8) << "level " << c.level;
        }
        EXPECT_EQ(TexParameter(translucency, GL_TEXTURE_COMPARE_MODE), GL_NONE);
        EXPECT_EQ(TexParameter(translucency, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    }

    // Device loss gives the atlas back; the reset makes it again at its size.
    SunShadowCascades& cascades = block->Cascades();
    cascades.OnDeviceLost();
    EXPECT_EQ(cascades.Atlas(), nullptr);
    EXPECT_EQ(cascades.GetShadowMapTexture(), nullptr);
    cascades.OnDeviceReset(1);
    ASSERT_NE(cascades.Atlas(), nullptr);
    EXPECT_EQ(cascades.GetShadowMapTexture()->GetDesc().width, 4096);
    EXPECT_EQ(DepthBits(cascades.GetShadowMapTexture()), 24);
    EXPECT_EQ(TexParameter(cascades.GetShadowMapTexture(), GL_TEXTURE_COMPARE_MODE), GL_COMPARE_REF_TO_TEXTURE);
}

TEST_F(SunShadowsGL, MapSizesClampAndAPoolWithoutTargetsLeavesThePassesOff) {
    LimitedTargets limited(4096);
    SunlightShadows refused(nullptr, effects.get());
    refused.SetDeviceServices(&limited, nullptr);
    SunShadowCascades& cascades = refused.Cascades();
    const struct {
        uint32_t map;
        int32_t atlas;
        bool made;
    } cases[] = {{100, 512, true}, {10000, 16384, false}, {1024, 2048, true}};
    for (const auto& c : cases) {
        SunShadowSettings s;
        s.mapSize = c.map;
        EXPECT_EQ(cascades.Apply(s), c.made) << c.map;
        EXPECT_EQ(limited.asked.back(), c.atlas) << c.map;
        EXPECT_EQ(cascades.AtlasSize(), c.atlas);
        EXPECT_EQ(cascades.TexelSize(), 1.0f / float(c.atlas));
        EXPECT_EQ(cascades.Pass(3).viewport.x, 1 + c.atlas / 2);
        EXPECT_EQ(cascades.Atlas() != nullptr, c.made);
    }
    LimitedTargets none(0);
    SunlightShadows empty(nullptr, effects.get());
    empty.SetDeviceServices(&none, nullptr);
    EXPECT_FALSE(empty.SetQualityLevel(1));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(empty.Cascades().Pass(i).enabled) << i;
    limited.ReleaseAll();
}

// A frame of cascade 0 as the world frame runs it (PrepareFrame with the main view's read-back,
// PrepareWork, the casters, Render): its queues 0, 1, 5 and 2 get the blend of the atlas kind
// (no colour writes into a depth-texture atlas); while the receiver tiles run, the tile step
// between queues 1 and 5 packs the atlas depth (0.25 everywhere) into the pass's read-back,
// two depths a texel as (high, low) = (63, 191) (PackFloatToVec2: fract(0.25 x 255) = 0.75 ->
// 191; 0.25 - 0.75 / 255 = 63 / 255). With a stale read-back no tile step is drawn.
TEST_F(SunShadowsGL, TheCascadePassPacksTheAtlasDepthBetweenItsQueuesWhileTheReceiverTilesRun) {
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    effects->SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
    ASSERT_TRUE(effects->IsEnabled(EFFECT_VIEWPORTLOOKUPSCALE));
    ASSERT_TRUE(block->SetQualityLevel(1));
    SunShadowCascades& cascades = block->Cascades();
    SunShadowCascadePass& pass = cascades.Pass(0);
    ASSERT_TRUE(pass.enabled);
    RenderTarget_OGL* atlas = cascades.Atlas();
    ASSERT_NE(atlas, nullptr);
    Texture_OGL* atlasDepth = atlas->GetDepthTexture();
    if (!DeviceSupportsOcclusionReadback()) {
        EXPECT_EQ(pass.readback, nullptr);
        GTEST_SKIP() << "this driver has no occlusion read-back";
    }
    ASSERT_NE(atlasDepth, nullptr);
    ASSERT_NE(pass.readback, nullptr) << "the tile step's read-back comes with the pass's targets";

    std::vector<float> mainDepths(16, 0.5f);
    ReceiverDepthSource source;
    source.depths = mainDepths.data();
    source.width = source.height = 4;
    source.view = BlockCamera().uViewMatrix;
    source.projection = BlockCamera().uProjectionMatrix;
    source.capturedFrame = 10;
    pass.receiverSource = &source;

    RenderQueueSet queues(nullptr, {}, 0, 0);
    test::CountingRenderable owner;
    std::vector<QueueProbe::Seen> seen;
    const DepthDownsamplePass& downsample = renderer->DepthDownsample();
    const auto frame = [&](uint32_t frameNumber) {
        source.frameNumber = frameNumber;
        Frame();
        ASSERT_TRUE(pass.fittedThisFrame);
        for (int32_t q : {2, 5, 1, 0}) {
            queues.Queue(kPassSunShadowCascade, q)
                .PushBackGrow(RenderQueueEntry(1, new QueueProbe(q, &seen, &downsample, atlasDepth), &owner));
        }
        renderer->DepthDownsample().sourceDepth = nullptr;
        RenderViewDesc view;
        ASSERT_TRUE(Context().BeginFrame());
        pass.PrepareFrame(*renderer, *effects, view, queues.Slots());
        RenderItem item;
        ASSERT_TRUE(pass.PrepareWork(item, Context(), *effects, view, queues.Slots()));
        // The casters as drawn: the whole atlas at depth 0.25.
        Context().SetRenderTarget(atlas);
        const Viewport full{0, 0, cascades.AtlasSize(), cascades.AtlasSize(), 0.0f, 1.0f};
        Context().SetViewport(&full, 1);
        Context().SetScissor(false, 0, 0, full.width, full.height);
        Context().SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
        Context().ClearRenderTargetDepthStencil(atlas, 0, kClearDepth, 0.25f);
        pass.Render(*renderer, item, *effects, view, queues.Slots());
        item.Reset();
        Context().EndFrame();
        s_device->NotifyEndFrame();
        queues.Clear();
    };

    const BlendState* blend = &GetDefaultRenderStatesOrCreate().m_noColourWriteBlend;
    // A slot is read back as many issues later as the ring has slots: every slot gets the step.
    for (uint32_t n = 0; n < uint32_t(GeometryPass::kReadbackSlots); ++n) {
        SCOPED_TRACE(n);
        seen.clear();
        frame(10 + n);
        EXPECT_TRUE(pass.receiverTilesActive);
        EXPECT_EQ(pass.tileSteps, n + 1);
        ASSERT_EQ(seen.size(), 4u);
        const int32_t order[4] = {0, 1, 5, 2};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i].queue, order[i]);
            EXPECT_EQ(seen[i].blend, blend) << seen[i].queue;
            EXPECT_EQ(seen[i].afterTileStep, seen[i].queue == 5 || seen[i].queue == 2) << seen[i].queue;
        }
    }

    for (int32_t frames = 0; frames < 10 && !pass.readback->IsResultReady(); ++frames) {
        ASSERT_TRUE(Context().BeginFrame());
        Context().EndFrame();
        s_device->NotifyEndFrame();
    }
    ReadbackResult result;
    bool got = false;
    ASSERT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) { got = pass.readback->GetResult(result); }).value);
    ASSERT_TRUE(got);
    ASSERT_EQ(result.size, uint32_t(kReceiverTileColumns / 2 * kReceiverTileRows * 4));
    const std::vector<uint8_t> bytes(result.data, result.data + result.size);
    int32_t mismatches = 0;
    // The high bytes sit in red and blue, whichever of the two byte orders came back.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        mismatches += bytes[i] != 63 || bytes[i + 1] != 191 || bytes[i + 2] != 63 || bytes[i + 3] != 191;
    }
    EXPECT_EQ(mismatches, 0) << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]) << " " << int(bytes[3]);

    // A read-back five frames old: the queues are drawn, the tile step is not.
    seen.clear();
    frame(15);
    EXPECT_FALSE(pass.receiverTilesActive);
    EXPECT_EQ(pass.tileSteps, uint32_t(GeometryPass::kReadbackSlots));
    ASSERT_EQ(seen.size(), 4u);
    for (const QueueProbe::Seen& s : seen) EXPECT_FALSE(s.afterTileStep) << s.queue;
    pass.receiverSource = nullptr;

    // A device without depth textures keeps depth in the atlas's colour: it is written whole.
    test::CapabilityOverride colourAtlas(&RenderDevice_OGL::m_hasDepthTextures, false);
    ASSERT_TRUE(block->SetQualityLevel(2));
    ASSERT_NE(cascades.Atlas(), nullptr);
    ASSERT_GT(cascades.Atlas()->GetColourCount(), 0);
    seen.clear();
    for (int32_t q : {2, 5, 1, 0}) {
        queues.Queue(kPassSunShadowCascade, q)
            .PushBackGrow(RenderQueueEntry(1, new QueueProbe(q, &seen, &downsample, nullptr), &owner));
    }
    RenderViewDesc view;
    RenderItem item;
    pass.Render(*renderer, item, *effects, view, queues.Slots());
    item.Reset();
    queues.Clear();
    ASSERT_EQ(seen.size(), 4u);
    for (const QueueProbe::Seen& s : seen) EXPECT_EQ(s.blend, &GetDefaultRenderStatesOrCreate().m_opaqueBlend) << s.queue;
}

// A cube of depth over a floor drawn into cascade 0's cell through the pass's view transforms.
// The receiver tiles cull cascade 0's casters in the frame's own recording (RerenderView:
// PrepareFrame, PrepareWork, Render). The main view looks along the light (its projection the
// cascade's drawn view-projection), so a read-back value d lands as tile value d at texture
// depth 1 - d: receivers at depth 0.5 under columns 0..15 and at 0.8 beyond. A caster at
// texture depth z is drawn while 1 - z reaches the smallest tile value of the 3 x 3 window
// around its tile (the farthest receiver near it, cascade 0's erosion), so its depth shows in
// the atlas; otherwise the cell keeps its clear, 1.0. Without fresh tiles, or with occlusion
// culling off, every caster is drawn.
TEST_F(SunShadowsGL, TheReceiverTilesLeaveOutTheCastersBehindEveryReceiverNearThem) {
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    effects->SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
    ASSERT_TRUE(block->SetQualityLevel(1));
    SunShadowCascades& cascades = block->Cascades();
    SunShadowCascadePass& pass = cascades.Pass(0);
    ASSERT_EQ(pass.tileFilterWidth, 3);
    ASSERT_FALSE(pass.asyncTiles) << "no pool: the tiles are worked out inline";
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    RenderTarget_OGL* atlas = cascades.Atlas();
    ASSERT_NE(atlas, nullptr);
    const bool savedCulling = OcclusionCullingEnabled;

    Frame();
    const Matrix4x4 lightViewProjection = pass.camera.viewProjection;
    Matrix4x4 toWorld = lightViewProjection;
    Matrix4x4::Invert(toWorld, nullptr);
    // 64 x 36 samples, two a tile each way; columns 32 and up hold the far receivers.
    std::vector<float> readBack(64 * 36);
    for (size_t i = 0; i < readBack.size(); ++i) readBack[i] = i % 64 < 32 ? 0.5f : 0.2f;
    ReceiverDepthSource source;
    source.depths = readBack.data();
    source.width = 64;
    source.height = 36;
    source.view = Matrix4x4::Identity();
    source.projection = lightViewProjection;
    source.capturedFrame = 10;
    pass.receiverSource = &source;

    const struct {
        int32_t column, row;
        float depth;
        int32_t queue;
        bool drawn;
        const char* name;
    } casters[] = {
        {5, 3, 0.3f, 0, true, "in front of the near receivers"},
        {5, 9, 0.6f, 0, false, "behind the near receivers"},
        {13, 14, 0.6f, 2, false, "behind every receiver of its window"},
        {15, 5, 0.6f, 2, true, "its window reaches the far receivers"},
        {24, 9, 0.6f, 5, true, "in front of the far receivers"},
        {24, 14, 0.9f, 1, false, "behind the far receivers"},
    };
    const Viewport& cell = pass.viewport;
    struct Placed {
        int32_t x, y;
    };
    std::vector<Placed> placed;
    test::CountingRenderable owner;
    const auto frame = [&](uint32_t frameNumber) {
        source.frameNumber = frameNumber;
        Frame();
        RenderQueueSet queues(renderer.get(), {}, 0, 0);
        placed.clear();
        for (const auto& c : casters) {
            // The tile's centre at the caster's depth, taken back to the world.
            const float u = (float(c.column) + 0.5f) / float(kReceiverTileColumns);
            const float v = 1.0f - (float(c.row) + 0.5f) / float(kReceiverTileRows);
            const Vector4 world = Transform(Vector4{2.0f * u - 1.0f, 2.0f * v - 1.0f, 2.0f * c.depth - 1.0f, 1.0f}, toWorld);
            const int32_t x = cell.x + int32_t(u * float(cell.width)), y = cell.y + int32_t(v * float(cell.height));
            placed.push_back({x, y});
            auto* mark = new DepthMark(atlas, x, y, c.depth);
            mark->bounds.centre = {world.x / world.w, world.y / world.w, world.z / world.w};
            mark->bounds.halfExtents = {1.0f, 1.0f, 1.0f};
            queues.Queue(kPassSunShadowCascade, c.queue).PushBackGrow(RenderQueueEntry(1, mark, &owner));
        }
        RenderViewDesc view;
        view.camera.Assign(pass.camera);
        view.AddPass(&pass);
        ASSERT_TRUE(Context().BeginFrame());
        queues.RerenderView(view, *effects, false, 0);
        Context().EndFrame();
        s_device->NotifyEndFrame();
        queues.Clear();
    };
    const auto atlasDepth = [&](int32_t x, int32_t y) {
        const int32_t size = cascades.AtlasSize();
        std::vector<float> depth(size_t(size) * size_t(size), -1.0f);
        glBindTexture(GL_TEXTURE_2D, cascades.GetShadowMapTexture()->m_glName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth[size_t(y) * size_t(size) + size_t(x)];
    };

    const struct {
        uint32_t frame;
        bool culling, culls;
        const char* name;
    } frames[] = {{11, true, true, "fresh tiles"}, {15, true, false, "a read-back five frames old"},
                  {12, false, false, "occlusion culling off"}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        OcclusionCullingEnabled = f.culling;
        frame(f.frame);
        EXPECT_EQ(pass.cullsByTiles, f.frame < 15);
        ASSERT_TRUE(pass.camera.viewProjection == lightViewProjection) << "the same fit every frame";
        for (size_t i = 0; i < std::size(casters); ++i) {
            const auto& c = casters[i];
            const bool drawn = c.drawn || !f.culls;
            EXPECT_NEAR(atlasDepth(placed[i].x, placed[i].y), drawn ? c.depth : 1.0f, 1e-3f) << c.name;
        }
    }
    OcclusionCullingEnabled = savedCulling;
    pass.receiverSource = nullptr;
}

// BindUsed gives a program with forward sun shadows the sun's two blocks and its two maps; one
// that reads the screen-space shadow result (DEFERRED_SHADOWS) gets the blocks only: its
// lookup still reads the strength, but no map.
TEST_F(SunShadowsGL, BindUsedLeavesTheSunsMapsOutOfDeferredShadowPrograms) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    test::SunShadowUnits units;
    effects->SetTextureSlots(&units);
    auto* sun = dynamic_cast<SunlightShadows*>(&effects->GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(sun, nullptr);
    sun->SetDeviceServices(&targets, nullptr);
    effects->SetEnabled(EFFECT_SUNLIGHT_SHADOWS, true);
    ASSERT_TRUE(effects->ActiveMask().Test(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_TRUE(effects->SetQualityLevel(EFFECT_SUNLIGHT_SHADOWS, 2));
    ASSERT_NE(sun->Cascades().GetShadowMapTexture(), nullptr);
    ASSERT_NE(sun->Cascades().GetTranslucencyTexture(), nullptr);
    test::Pass program;
    ASSERT_TRUE(program.Build(BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                                  "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n",
                              BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + "void main()\n{\n    gl_FragColor = vec4(1.0);\n}\n"))
        << program.program.GetLastError();
    const struct {
        bool deferred;
        const char* name;
    } cases[] = {{false, "forward shadows"}, {true, "deferred shadows"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EffectMask mask;
        mask.Set(EFFECT_SUNLIGHT_SHADOWS);
        if (c.deferred) mask.Set(EFFECT_DEFERRED_SHADOWS);
        RenderItem item;
        effects->BindUsed(item, Context(), program.program, mask);
        const RenderStateSet& set = *item.GetStateSet();
        std::vector<std::pair<uint32_t, uint32_t>> buffers;
        for (size_t i = 0; i < set.m_uniformBuffers.Size(); ++i) {
            buffers.emplace_back(set.m_uniformBuffers[i].index, set.m_uniformBuffers[i].buffer->GetName());
        }
        const std::vector<std::pair<uint32_t, uint32_t>> blocks = {{6u, sun->ViewBuffer().GetName()},
                                                                   {2u, sun->Buffer().GetName()}};
        EXPECT_EQ(buffers, blocks);
        std::vector<std::pair<uint32_t, const Texture_OGL*>> textures;
        for (size_t i = 0; i < set.m_textures.Size(); ++i) textures.emplace_back(set.m_textures[i].unit, set.m_textures[i].texture);
        std::vector<std::pair<uint32_t, const Texture_OGL*>> maps;
        if (!c.deferred) {
            maps = {{uint32_t(sun->ShadowMapUnit()), sun->Cascades().GetShadowMapTexture()},
                    {uint32_t(sun->TranslucencyUnit()), sun->Cascades().GetTranslucencyTexture()}};
        }
        EXPECT_EQ(textures, maps);
        item.Reset();
    }
    effects->SetTextureSlots(nullptr);
}

TEST_F(SunShadowsGL, ACascadeCellIsClearedInsideItsBorderAndDrawnThroughItsProjection) {
    ASSERT_TRUE(block->SetQualityLevel(1));
    effects->ReplaceBlockForTest(EFFECT_VIEW_TRANSFORMS, std::make_unique<ViewTransforms>(nullptr, effects.get()), true);
    auto* transforms = dynamic_cast<ViewTransforms*>(&effects->GetBlock(EFFECT_VIEW_TRANSFORMS));
    ASSERT_NE(transforms, nullptr);
    SunShadowCascades& cascades = block->Cascades();
    RenderTarget_OGL* atlas = cascades.Atlas();
    ASSERT_NE(atlas, nullptr);
    const ViewConstants camera = [] {
        ViewConstants c;
        for (int i = 0; i < 3; ++i) c.uCameraPosition[i] = kDrawCase[i];
        c.uViewMatrix = test::MatrixAt(kDrawCase + 6);
        c.uProjectionMatrix = test::MatrixAt(kDrawCase + 22);
        return c;
    }();
    uint32_t counters[4] = {};
    cascades.Update(camera, Vector3{kDrawCase[3], kDrawCase[4], kDrawCase[5]}, counters, false);

    // The whole atlas starts at 0.5 so that the border shows what the cell clear leaves alone.
    Context().SetRenderTarget(atlas);
    const Viewport full{0, 0, cascades.AtlasSize(), cascades.AtlasSize(), 0.0f, 1.0f};
    Context().SetViewport(&full, 1);
    Context().SetScissor(false, 0, 0, full.width, full.height);
    Context().SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
    Context().ClearRenderTargetDepthStencil(atlas, 0, kClearDepth, 0.5f);

    SunShadowCascadePass& pass = cascades.Pass(0);
    const Viewport& cell = pass.viewport;
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 1);
    EXPECT_EQ(cell.width, 1022);
    RenderItem item;
    RenderViewDesc view;
    ASSERT_TRUE(pass.PrepareWork(item, Context(), *effects, view, nullptr));
    item.Reset();
    const Matrix4x4 expectedProjection = test::MatrixAt(kDrawCase + 38);
    for (int i = 0; i < 16; ++i) {
        EXPECT_LE(std::fabs(pass.projection.m[i] - expectedProjection.m[i]), 1e-4f * std::max(1.0f, std::fabs(expectedProjection.m[i])))
            << i;
    }

    test::DrawQuadIntoCell(Context(), *atlas, cell, *transforms, kDrawCase + 54, kDrawCase[58]);

    const int32_t size = cascades.AtlasSize();
    std::vector<float> depth(size_t(size) * size_t(size), -1.0f);
    glBindTexture(GL_TEXTURE_2D, cascades.GetShadowMapTexture()->m_glName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto at = [&](int x, int y) { return depth[size_t(y) * size_t(size) + size_t(x)]; };
    // Under the box top (python's texel) the depth is the snapped projection's; the cell's
    // clear is 1.0 and the border keeps the atlas's earlier 0.5.
    const int tx = int(kDrawCase[59]), ty = int(kDrawCase[60]);
    EXPECT_NEAR(at(tx, ty), kDrawCase[61], 1e-4f) << tx << "," << ty;
    EXPECT_EQ(at(cell.x + cell.width - 2, cell.y + 1), 1.0f) << "a cleared corner of the cell outside the box";
    for (int k = 0; k < size / 2; k += 97) {
        EXPECT_NEAR(at(0, k), 0.5f, 1e-4f) << k;
        EXPECT_NEAR(at(k, 0), 0.5f, 1e-4f) << k;
        EXPECT_NEAR(at(size / 2 - 1, k), 0.5f, 1e-4f) << k;
        EXPECT_NEAR(at(k, size / 2 - 1), 0.5f, 1e-4f) << k;
    }
    EXPECT_NEAR(at(size / 2 + 5, 5), 0.5f, 1e-4f) << "cell 1 was not cleared";
}

// Casters on the client's own path into cascade 0 at quality level 1 (kDrawCase's camera and
// sun): a model of one shadow-casting mesh part submitted by Model::Render with the shadow
// program (3), or a ground square (program 9), drawn by the cascade pass through RerenderView
// with the cascade's camera, as the world frame draws a cascade. The atlas depth read back under the
// caster is the cascade's 0..1 depth that sun_shadow_cases.py works out for the same point (the
// depth its receivers compare with), after narrowing too. A quad reaching 1000 units sunward of
// the cascade's near plane leaves depth 0 where it lies beyond it with the driver's depth
// clamping; with it hidden, the depth its corners pulled onto the near plane interpolate to.
struct CasterRow {
    const char* name;
    bool ground;
    int32_t fitMode;
    bool depthClamp;
    const float* corners;  // four world corners, or null for the box top
    float tx, ty, depth;
};

class SunShadowCastersGL : public test::HalDeviceSuite {
protected:
    void TearDown() override {
        if (queues) queues->Clear();
        for (PartHandle<ModelPart>& part : model.parts) {
            part->geometry->ReleaseGpuResources();
            ReleaseToPool(ModelPartPool(), part);
        }
        model.parts.clear();
        if (ground != nullptr) ground->~GroundTileRenderable();
        ground = nullptr;
        queues.reset();
        renderer.reset();
        targets.ReleaseAll();
    }

    // The renderer with the sun block at level 1 in its effect set, cascade 0 fitted in the mode.
    void MakeRenderer(int32_t fitMode) {
        renderer = test::MakeBareRenderer();
        renderer->ModelGlobals().Initialise(*renderer);
        renderer->GroundResources().Initialise(*renderer);
        EffectBlockSet& fx = renderer->EffectBlocks();
        auto made = std::make_unique<SunlightShadows>(renderer.get(), &fx);
        sun = made.get();
        fx.ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(made), true);
        sun->SetDeviceServices(&targets, nullptr);
        ASSERT_TRUE(sun->CreateDeviceResources());
        ASSERT_TRUE(sun->SetQualityLevel(1));
        fx.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
        ASSERT_TRUE(fx.IsEnabled(EFFECT_VIEW_TRANSFORMS));
        SunShadowSettings settings = sun->Cascades().Settings();
        settings.fitModes[0] = fitMode;
        sun->PushSettings(settings);
        ViewConstants camera;
        for (int i = 0; i < 3; ++i) camera.uCameraPosition[i] = kDrawCase[i];
        camera.uViewMatrix = test::MatrixAt(kDrawCase + 6);
        camera.uProjectionMatrix = test::MatrixAt(kDrawCase + 22);
        uint32_t counters[4] = {};
        sun->Cascades().Update(camera, Vector3{kDrawCase[3], kDrawCase[4], kDrawCase[5]}, counters, false);
        ASSERT_TRUE(sun->Cascades().Pass(0).fittedThisFrame);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    }

    // One mesh part casting shadows: the quad in 16-bit positions about the model's origin (the
    // first corner), both windings, placed by the model's world transform.
    void MakeModel(const float* corners) {
        const Vector3 origin{corners[0], corners[1], corners[2]};
        PartHandle<ModelPart> handle;
        EmplaceInPool(ModelPartPool(), handle, &model, 2u);
        ModelPartGeometry& g = *handle->geometry;
        AABB bounds;
        for (int k = 0; k < 4; ++k) {
            const Vector3 local{corners[3 * k] - origin.x, corners[3 * k + 1] - origin.y, corners[3 * k + 2] - origin.z};
            QuantisedPosition q{};
            q.x = int16_t(std::lround(local.x));
            q.y = int16_t(std::lround(local.y));
            q.z = int16_t(std::lround(local.z));
            g.quantised.push_back(q);
            g.vertices.push_back(ModelPartVertex{});
            bounds.Union(AABB(local, local));
        }
        g.inverseScale = 1.0f;
        g.bounds = bounds;
        g.boneIdCount = 1;
        g.lodIndices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        g.lodCount = 1;
        ModelPartDrawState& d = handle->drawState;
        d.passMask = 1u << kPassSunShadowCascade;
        d.drawFlags = kDrawCastsShadows;
        handle->SyncShadowFlags();
        // The shadow passes' defines of a mesh part.
        for (uint32_t define : {36u, 61u, 71u}) d.programs[kPassSunShadowCascade].allow.Set(define);
        model.parts.push_back(std::move(handle));
        g.Upload();
        model.SetWorldTransform(Matrix4x4::Translation(origin));
        model.buildState = ModelBuildState::Renderable;
    }

    // A level-0 square of 4 x 4 tiles of 16 units at the box top, centred on the box, with the flags
    // the map square's ground install gives every level. Its far corner stands 2000 units off, so
    // that the level is tall enough to cast; the tiles about the box's centre are flat.
    void MakeGround() {
        auto grid = std::make_shared<GroundTileGrid>();
        grid->Resize(6);
        for (auto& row : grid->cells) {
            for (GroundCell& cell : row) {
                cell.Base().colour = cell.Base().baseColour = 0x808080FFu;
                cell.Base().present = 1;
                cell.Base().builder = GroundTileBuilders::ForShape(0);
            }
        }
        grid->cells[5][5].Base().height = 2000;
        alignas(GroundTileRenderable) unsigned char built[sizeof(GroundTileRenderable)];
        auto* b = GroundTileRenderable::Build(built, 0, nullptr, grid, 4, 16);
        GroundBatchMap batches = std::move(b->batches);
        groundNode = Matrix4x4::Translation(Vector3{-32.0f, kDrawCase[58], -32.0f});
        ground = GroundTileRenderable::CreateFromArrays(groundStorage, 0, b->boundsMin, b->boundsMax, b->vertices,
                                                        b->positions, 4, 16, -1, nullptr, batches, &groundNode,
                                                        &groundFade);
        b->~GroundTileRenderable();
        ground->flags |= 1;
        ground->drawState.drawFlags |= GroundTileDrawState::kOcclusionFlag;
        for (int i : {0, 2}) {
            EXPECT_LT(ground->boundsMin[i] + groundNode(3, i), kDrawCase[54]) << i;
            EXPECT_GT(ground->boundsMax[i] + groundNode(3, i), kDrawCase[56]) << i;
        }
        EXPECT_GE(ground->boundsMax[1] - ground->boundsMin[1], 1850.0f);
    }

    // The world frame's cascade view: the cascade's camera and pass; the caster submitted, its
    // program built, then the view drawn.
    void DrawCascade(bool isGround) {
        SunShadowCascadePass& pass = sun->Cascades().Pass(0);
        EffectBlockSet& fx = renderer->EffectBlocks();
        RenderViewDesc shadow;
        shadow.renderTarget = sun->Cascades().Atlas();
        shadow.viewports.PushBack(Viewport{0, 0, sun->Cascades().AtlasSize(), sun->Cascades().AtlasSize(), 0.0f, 1.0f});
        shadow.camera.Assign(pass.camera);
        shadow.AddPass(&pass);
        const auto submit = [&] {
            queues->Clear();
            if (isGround) {
                ground->Submit(queues->Slots(), *renderer, shadow, fx);
            } else {
                model.Render(queues->Slots(), *renderer, shadow, fx, nullptr);
            }
        };
        submit();
        ShaderProgramRef& ref = isGround ? ground->drawState.programs[0] : model.parts[0]->drawState.programs[0];
        ASSERT_TRUE(ref.program) << "the caster resolved no program";
        ref.program->program.WaitUntilReady();
        ref.program->PollReady(&fx);
        ASSERT_TRUE(ref.IsReady()) << ref.program->program.GetLastError();
        submit();
        size_t entries = 0;
        for (int q = 0; q < kQueuesPerSlot; ++q) entries += queues->Queue(kPassSunShadowCascade, q).entries.size();
        ASSERT_EQ(entries, 1u);
        ASSERT_TRUE(Context().BeginFrame());
        queues->RerenderView(shadow, fx, false, 0);
        Context().EndFrame();
        s_device->NotifyEndFrame();
        queues->Clear();
    }

    float AtlasDepth(int32_t x, int32_t y) {
        const int32_t size = sun->Cascades().AtlasSize();
        std::vector<float> depth(size_t(size) * size_t(size), -1.0f);
        glBindTexture(GL_TEXTURE_2D, sun->Cascades().GetShadowMapTexture()->m_glName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth[size_t(y) * size_t(size) + size_t(x)];
    }

    RenderTargetManager targets{"SunShadowCasterTargets", 8, -1};
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    SunlightShadows* sun = nullptr;
    Model model;
    alignas(GroundTileRenderable) unsigned char groundStorage[sizeof(GroundTileRenderable)];
    GroundTileRenderable* ground = nullptr;
    Matrix4x4 groundNode;
    float groundFade = 0.0f;
};

TEST_F(SunShadowCastersGL, TheAtlasHoldsTheCascadesDepthUnderEachCaster) {
    const float top = kDrawCase[58];
    const float boxTop[12] = {kDrawCase[54], top, kDrawCase[55], kDrawCase[56], top, kDrawCase[55],
                              kDrawCase[56], top, kDrawCase[57], kDrawCase[54], top, kDrawCase[57]};
    const float* c = kCasterCase;
    const CasterRow rows[] = {
        {"a model quad", false, kCascadeFitSphere, true, boxTop, kDrawCase[59], kDrawCase[60], kDrawCase[61]},
        {"a model quad, the fit narrowed to it", false, kCascadeFitNarrowed, true, boxTop, c[0], c[1], c[2]},
        {"a ground level", true, kCascadeFitSphere, true, nullptr, kDrawCase[59], kDrawCase[60], kDrawCase[61]},
        {"a quad past the near plane", false, kCascadeFitSphere, true, c + 3, c[15], c[16], 0.0f},
        {"a quad past the near plane, no depth clamping", false, kCascadeFitSphere, false, c + 3, c[15], c[16], c[17]},
    };
    for (const CasterRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.depthClamp && !s_device->m_hasDepthClamp) continue;
        test::CapabilityOverride clamp(&RenderDevice_OGL::m_hasDepthClamp, row.depthClamp);
        if (!row.depthClamp) {
            // The state cache leaves depth clamping alone once the device has none: turn it off.
            ASSERT_TRUE(Context().ExecuteAndWait([](DeferredRenderContext_OGL&) { glDisable(GL_DEPTH_CLAMP); }).value);
        }
        ASSERT_NO_FATAL_FAILURE(MakeRenderer(row.fitMode));
        if (row.ground) {
            ASSERT_NO_FATAL_FAILURE(MakeGround());
        } else {
            MakeModel(row.corners);
        }
        ASSERT_NO_FATAL_FAILURE(DrawCascade(row.ground));
        EXPECT_NEAR(AtlasDepth(int32_t(row.tx), int32_t(row.ty)), row.depth, 1e-4f) << row.tx << "," << row.ty;
        if (row.fitMode != kCascadeFitNarrowed) {
            const Viewport& cell = sun->Cascades().Pass(0).viewport;
            EXPECT_EQ(AtlasDepth(cell.x + cell.width - 2, cell.y + 1), 1.0f) << "the cleared cell away from the caster";
        }
        TearDown();
    }
}

// The shader library's sun attenuation at each quality over the block and atlas of a frame at
// the matching level: a floor point in the quad's shadow (python's cast of its centre) reads
// shadowed, one beside it lit.
TEST_F(SunShadowsGL, TheShaderLibraryReadsTheFramesBlockAndAtlasAsShadowAndLight) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    test::SunShadowUnits units;
    effects->SetTextureSlots(&units);
    ASSERT_TRUE(block->Update()) << "texture units and buffers";
    EXPECT_EQ(block->ShadowMapUnit(), 0);
    EXPECT_EQ(block->TranslucencyUnit(), 1);
    effects->ReplaceBlockForTest(EFFECT_VIEW_TRANSFORMS, std::make_unique<ViewTransforms>(nullptr, effects.get()), true);
    auto* transforms = dynamic_cast<ViewTransforms*>(&effects->GetBlock(EFFECT_VIEW_TRANSFORMS));
    ViewConstants camera;
    for (int i = 0; i < 3; ++i) camera.uCameraPosition[i] = kDrawCase[i];
    camera.uViewMatrix = test::MatrixAt(kDrawCase + 6);
    camera.uProjectionMatrix = test::MatrixAt(kDrawCase + 22);
    const float* shaded = kDrawCase + 62;
    const float* lit = kDrawCase + 65;
    const float points[8] = {shaded[0], shaded[1], shaded[2], 1.0f, lit[0], lit[1], lit[2], 1.0f};
    float depths[2];
    for (int k = 0; k < 2; ++k) {
        depths[k] = TransformPointAffine(Vector3{points[4 * k], points[4 * k + 1], points[4 * k + 2]}, camera.uViewMatrix).z;
    }
    const struct {
        int32_t level;
        int bit;
        const char* name;
    } cases[] = {{0, 31, "low"}, {1, 32, "medium"}, {2, 33, "high"}, {3, 34, "ultra"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(block->SetQualityLevel(c.level));
        SunShadowCascades& cascades = block->Cascades();
        RenderTarget_OGL* atlas = cascades.Atlas();
        ASSERT_NE(atlas, nullptr);
        // High and ultra read the translucency map too.
        const bool translucent = c.level > 1;
        uint32_t counters[4] = {};
        cascades.Update(camera, Vector3{kDrawCase[3], kDrawCase[4], kDrawCase[5]}, counters, false);
        Context().SetRenderTarget(atlas);
        const Viewport full{0, 0, cascades.AtlasSize(), cascades.AtlasSize(), 0.0f, 1.0f};
        Context().SetViewport(&full, 1);
        Context().SetScissor(false, 0, 0, full.width, full.height);
        Context().SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
        Context().ClearRenderTargetDepthStencil(atlas, 0, kClearDepth, 1.0f);
        RenderItem prepare;
        RenderViewDesc view;
        ASSERT_TRUE(cascades.Pass(0).PrepareWork(prepare, Context(), *effects, view, nullptr));
        prepare.Reset();
        test::DrawQuadIntoCell(Context(), *atlas, cascades.Pass(0).viewport, *transforms, kDrawCase + 54, kDrawCase[58]);
        block->UpdateUniforms();

        const uint64_t defines[2] = {(1ull << EFFECT_SUNLIGHT_SHADOWS) | (1ull << c.bit) |
                                         (translucent ? 1ull << EFFECT_TRANSLUCENT_SHADOWS : 0ull),
                                     0};
        const uint64_t none[2] = {0, 0};
        ShaderSourceStream vs(GL_VERTEX_SHADER, none);
        vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
        ShaderSourceStream fs(GL_FRAGMENT_SHADER, defines);
        fs << ShaderSnippets::WriteSunlightShadows()
           << "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n"
           << ShaderSnippets::WriteMaxAtlasCascades() << "uniform highp vec4 uPoints[2];\nuniform highp float uDepths[2];\n"
           << "void main()\n{\n    int i = int(gl_FragCoord.x);\n    int cascade = -1;\n"
              "    float a = DirLightShadowAtten(cascade, uPoints[i], uSunlightViewMatrix * uPoints[i], uDepths[i], "
              "uSunlightShadowMap, uSunlightShadowTranslucencyMap, 1.0);\n"
              "    gl_FragColor = vec4(a, float(cascade), 0.0, 1.0);\n}\n";
        test::Pass pass;
        ASSERT_TRUE(pass.Build(vs.Text(), fs.Text())) << pass.program.GetLastError();
        RenderTargetHandle target = test::MakeTarget(2, 1, 1);
        // The cascade pass leaves the translucency map at 1 (nothing translucent in the way); a
        // map at 0.5 then halves the light where the depth lets it through: min(1, 0.5).
        const struct {
            float map, lit;
        } reads[] = {{1.0f, 1.0f}, {0.5f, 0.5f}};
        for (const auto& r : reads) {
            if (r.map != 1.0f) {
                if (!translucent) continue;
                ASSERT_GT(atlas->GetColourCount(), 0) << "a translucency map to write";
                Context().SetRenderTarget(atlas);
                Context().SetScissor(false, 0, 0, full.width, full.height);
                const ClearColour colour{r.map, 0.0f, 0.0f, 0.0f};
                Context().ClearRenderTargetColour(atlas, &colour, 1);
            }
            RenderItem item;
            pass.quad.Fill(item, &pass.program, target.get());
            block->BindUniformBlock(pass.program);
            block->BindResources(item, pass.program);
            SetUniform4fv(&pass.program, pass.program.GetUniformLocation(UniformName("uPoints[0]")), 2, points);
            SetUniform1fv(&pass.program, pass.program.GetUniformLocation(UniformName("uDepths[0]")), 2, depths);
            ASSERT_TRUE(Context().BeginFrame());
            Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
            Context().EndFrame();
            const std::vector<float> got = test::ReadFloatPixels(Context(), *target, 2, 1);
            item.Reset();
            ASSERT_EQ(got.size(), 8u);
            EXPECT_EQ(got[1], 0.0f) << "both points fall in cascade 0";
            EXPECT_EQ(got[5], 0.0f);
            EXPECT_NEAR(got[0], 0.0f, 1e-3f) << "under the quad: in shadow";
            EXPECT_NEAR(got[4], r.lit, 1e-2f) << "beside it: lit through a map of " << r.map;
        }
    }
    effects->SetTextureSlots(nullptr);
}

}  // namespace
}  // namespace mrv
