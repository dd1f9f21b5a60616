// The model sprite's targets and its ambient occlusion, on Mesa: the renderer's one sprite
// target (one object per size, its depth its own or the occlusion pre-pass's), the pooled
// normal-and-depth and occlusion targets, the SSAO image handed to the lit programs and put back,
// and the occlusion image of the box standing on the grid model's plate read back at the points
// model_sprite_expected.py crease projects: darker where the plate meets the box's wall than on
// the open plate, and unoccluded where nothing was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/renderer/core/GeometryOcclusionPass.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

using test::kBoxModel;
constexpr int32_t kGridModel = 101;
constexpr int32_t kDepth16 = 22;

// What a post effect saw of the occlusion set-up while the chain ran over a sprite.
struct Seen {
    int32_t renders = 0;
    std::string blockImage, prePassTarget, normalDepth, passImage;
    const Texture_OGL* sharedDepth = nullptr;
};

class OcclusionProbe final : public PostEffect {
public:
    OcclusionProbe(SceneRenderer& renderer, Seen& seen) : m_renderer(renderer), m_seen(seen) { m_enabled = 1; }
    void Render(DeferredRenderContext_OGL&, RenderTarget_OGL*, Texture_OGL*, Texture_OGL*, const Viewport&,
                PostProcessChain&) override
    {
        const auto name = [](const RenderTargetHandle& t) { return t ? t->GetName() : std::string(); };
        ++m_seen.renders;
        if (auto* block = dynamic_cast<SSAOBlock*>(&m_renderer.EffectBlocks().GetBlock(EFFECT_SSAO))) {
            m_seen.blockImage = name(block->Target());
        }
        m_seen.prePassTarget = name(m_renderer.GeometryOcclusionPass()->depthTarget);
        m_seen.normalDepth = name(m_renderer.AmbientOcclusionPass().normalDepthTarget);
        m_seen.passImage = name(m_renderer.AmbientOcclusionPass().ssaoTarget);
        const RenderTargetHandle& shared = m_renderer.ModelSpriteTarget();
        m_seen.sharedDepth = shared ? shared->GetDepthTexture() : nullptr;
    }
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}

private:
    SceneRenderer& m_renderer;
    Seen& m_seen;
};

// The texture names the GL is told to drop the level-0 contents of, in call order; 0 marks where
// the test's frame had run all its recorded draws.
struct Invalidations {
    std::mutex mutex;
    std::vector<uint32_t> names;
    void Add(uint32_t name)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name);
    }
};
Invalidations* g_invalidations = nullptr;
decltype(gl.InvalidateTexImage) g_invalidateTexImage = nullptr;
void LogInvalidateTexImage(GLuint texture, GLint level)
{
    if (level == 0 && g_invalidations != nullptr) g_invalidations->Add(texture);
    g_invalidateTexImage(texture, level);
}

class ModelSpriteOcclusion : public test::ModelComponentFixture {
protected:
    void TearDown() override
    {
        if (m_renderer) {
            m_renderer->PostChain().ClearEffects();
            m_renderer->SsaoTarget().reset();
            m_renderer->AmbientOcclusionPass().ssaoTarget.reset();
            m_renderer->ShowSsaoImage(nullptr);
            if (m_own) m_renderer->RenderTargets().Release(m_own);
        }
        SsaoMode.store(1);
        ModelSpriteLighting::Set(ModelSpriteLighting{});
        test::ModelComponentFixture::TearDown();
    }
    // The device's own SSAO block on, and a world "SSAO" image in the renderer's slots.
    void EnableOcclusion()
    {
        EffectBlockSet& blocks = m_renderer->EffectBlocks();
        // The occlusion programs find their texels through the viewport lookup, on in the
        // renderer's start-up list.
        blocks.SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
        ASSERT_TRUE(blocks.IsEnabled(EFFECT_VIEWPORTLOOKUPSCALE));
        blocks.SetEnabled(EFFECT_SSAO, true);
        ASSERT_TRUE(blocks.IsEnabled(EFFECT_SSAO)) << "the test device refuses the SSAO block";
        ASSERT_TRUE(ModelComponent::AmbientOcclusionActive(blocks));
        TextureDesc colour;
        colour.width = 64;
        colour.height = 64;
        colour.format = 7;
        m_own = m_renderer->RenderTargets().Acquire("SSAO", 0x0DE1, &colour, 1, nullptr, 0);
        ASSERT_TRUE(m_own);
        m_renderer->SsaoTarget() = m_own;
        m_renderer->AmbientOcclusionPass().ssaoTarget = m_own;
        m_renderer->ShowSsaoImage(m_own);
    }
    SSAOBlock& Block() { return dynamic_cast<SSAOBlock&>(m_renderer->EffectBlocks().GetBlock(EFFECT_SSAO)); }
    // The pool's entry last named `name`.
    const RenderTargetManager::Entry* PoolEntry(const std::string& name) const
    {
        for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
            if (e.target && e.target->GetName() == name) return &e;
        }
        return nullptr;
    }

    RenderTargetHandle m_own;
};

// Two components of one size share the renderer's one sprite target; another size makes it
// again, empty, at the new size. Without occlusion it has a 16-bit depth of its own.
TEST_F(ModelSpriteOcclusion, TheSpriteTargetIsOneObjectPerSizeWithItsOwnDepthWithoutOcclusion)
{
    auto first = Component(1, kBoxModel);
    auto second = Component(1, kBoxModel);
    ASSERT_TRUE(DrawnWithin(*first, 30000));
    ASSERT_TRUE(DrawnWithin(*second, 30000));
    ASSERT_FALSE(ModelComponent::AmbientOcclusionActive(m_renderer->EffectBlocks()));

    const struct {
        int32_t clipW, clipH, W, H;
    } sizes[] = {{256, 256, 512, 512}, {256, 256, 512, 512}, {600, 100, 1024, 1024}, {256, 256, 512, 512}};
    const RenderTarget_OGL* last = nullptr;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const auto& s = sizes[i];
        SCOPED_TRACE(std::to_string(s.clipW) + " x " + std::to_string(s.clipH));
        DrawComponents({first.get(), second.get()}, s.clipW, s.clipH);
        const RenderTargetHandle& shared = m_renderer->ModelSpriteTarget();
        ASSERT_TRUE(shared);
        ASSERT_NE(shared->GetColourTexture(0), nullptr);
        EXPECT_EQ(shared->GetName(), ModelComponent::TargetName(s.W, s.H));
        EXPECT_EQ(shared->GetColourTexture(0)->GetDesc().width, s.W);
        EXPECT_EQ(shared->GetColourTexture(0)->GetDesc().height, s.H);
        ASSERT_NE(shared->GetDepthTexture(), nullptr);
        EXPECT_EQ(shared->GetDepthTexture()->GetDesc().format, kDepth16);
        EXPECT_EQ(shared->GetDepthTexture()->GetDesc().width, s.W);
        // The same size keeps the object; a new one comes with every change of size.
        if (i == 1) {
            EXPECT_EQ(shared.get(), last);
        } else if (i >= 2) {
            EXPECT_NE(shared.get(), last);
        }
        last = shared.get();
        // Not a pooled target.
        EXPECT_EQ(PoolEntry(ModelComponent::TargetName(s.W, s.H)), nullptr);
    }
    // Both components were drawn from it.
    const auto pixels = Pixels();
    EXPECT_FALSE(IsClear(At(pixels, 128, 128)));
}

// With occlusion the sprite renders over the pool's "ModelSpriteGBuffer_512512" (RGBA 8-bit and a
// 16-bit depth) and "ModelSpriteSSAO_512512" (one 8-bit channel, or RGB 5-6-5): the sprite
// target draws on the GBuffer's depth, the pre-pass and the occlusion pass use the GBuffer and
// the SSAO block hands the sprite's image to the programs; afterwards every slot holds the
// world's "SSAO" image again, every effect flag as it was (also those the world frame decides
// for its view), the pre-pass and occlusion pass their own targets, the sprite
// target no borrowed depth, and the pool has both targets back. The picture fills the box's
// silhouette model_sprite_expected.py projects.
TEST_F(ModelSpriteOcclusion, OcclusionRendersOverTheSpritesPooledTargetsAndPutsTheWorldsBack)
{
    auto box = Component(1, kBoxModel);
    ASSERT_TRUE(DrawnWithin(*box, 30000));
    ASSERT_NO_FATAL_FAILURE(EnableOcclusion());
    Seen seen;
    m_renderer->PostChain().AddEffect(std::make_shared<OcclusionProbe>(*m_renderer, seen));
    const RenderTargetHandle prePass = m_renderer->GeometryOcclusionPass()->depthTarget;
    const RenderTargetHandle normalDepth = m_renderer->AmbientOcclusionPass().normalDepthTarget;

    // Bits the world frame decides for its view, on as the world's frame may leave them.
    for (uint8_t bit : {uint8_t(EFFECT_MSAA), uint8_t(kFxDepthOnlyGeometryPass)}) {
        m_renderer->EffectBlocks().ReplaceBlockForTest(bit, std::make_unique<EffectBlock>(), false);
        m_renderer->EffectBlocks().SetEnabled(bit, true);
        ASSERT_TRUE(m_renderer->EffectBlocks().IsEnabled(bit));
    }
    std::vector<bool> enabledBefore;
    for (uint32_t i = 0; i < kEffectCount; ++i) enabledBefore.push_back(m_renderer->EffectBlocks().IsEnabled(uint8_t(i)));
    DrawComponents({box.get()}, 256, 256);
    ASSERT_EQ(seen.renders, 1);
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        EXPECT_EQ(m_renderer->EffectBlocks().IsEnabled(uint8_t(i)), enabledBefore[i]) << EffectDefineName(i);
    }
    const RenderTargetManager::Entry* gbuffer = PoolEntry("ModelSpriteGBuffer_512512");
    const RenderTargetManager::Entry* ssao = PoolEntry("ModelSpriteSSAO_512512");
    ASSERT_NE(gbuffer, nullptr);
    ASSERT_NE(ssao, nullptr);
    EXPECT_EQ(gbuffer->colour.width, 512);
    EXPECT_EQ(gbuffer->colour.height, 512);
    EXPECT_EQ(gbuffer->colour.format, 7);
    EXPECT_EQ(gbuffer->colourCount, 1);
    EXPECT_EQ(gbuffer->depth.format, kDepth16);
    EXPECT_EQ(gbuffer->depth.width, 512);
    EXPECT_EQ(ssao->colour.width, 512);
    EXPECT_EQ(ssao->colour.height, 512);
    const RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(ssao->colour.format,
              device->m_renderableFormat24 ? SceneRenderer::kFormatR8 : SceneRenderer::kFormatRGB565);
    EXPECT_EQ(ssao->depth.format, 0) << "no depth";

    // During the render.
    EXPECT_EQ(seen.blockImage, "ModelSpriteSSAO_512512");
    EXPECT_EQ(seen.passImage, "ModelSpriteSSAO_512512");
    EXPECT_EQ(seen.prePassTarget, "ModelSpriteGBuffer_512512");
    EXPECT_EQ(seen.normalDepth, "ModelSpriteGBuffer_512512");
    EXPECT_EQ(seen.sharedDepth, gbuffer->target->GetDepthTexture());

    // After it.
    EXPECT_EQ(Block().Target(), m_own);
    EXPECT_EQ(m_renderer->SsaoTarget(), m_own);
    EXPECT_EQ(m_renderer->AmbientOcclusionPass().ssaoTarget, m_own);
    EXPECT_EQ(m_renderer->GeometryOcclusionPass()->depthTarget, prePass);
    EXPECT_EQ(m_renderer->AmbientOcclusionPass().normalDepthTarget, normalDepth);
    // The sprite target, made by the frames without occlusion, has its own depth back.
    const RenderTargetHandle& shared = m_renderer->ModelSpriteTarget();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->GetName(), "ModelSprite_512512");
    ASSERT_NE(shared->m_ownedDepthTexture, nullptr);
    EXPECT_EQ(shared->GetDepthTexture(), shared->m_ownedDepthTexture.get());
    for (int i = 0; i < 2; ++i) Frame([](Batch2D&) {});
    EXPECT_EQ(gbuffer->target.use_count(), 1);
    EXPECT_EQ(ssao->target.use_count(), 1);
    // The probe writes no picture: without it the chain is skipped and the render is shown.
    m_renderer->PostChain().ClearEffects();
    for (uint8_t bit : {uint8_t(EFFECT_MSAA), uint8_t(kFxDepthOnlyGeometryPass)}) {
        m_renderer->EffectBlocks().SetEnabled(bit, false);
    }
    DrawComponents({box.get()}, 256, 256);
    // Drawn over the whole target, the picture lands in its corner where the script projects
    // the box.
    ExpectSilhouette(kBoxModel);

    // A sprite target made for another size under occlusion has no depth of its own; without
    // occlusion it is made again with one.
    DrawComponents({box.get()}, 600, 256);
    const RenderTarget_OGL* madeWithOcclusion = m_renderer->ModelSpriteTarget().get();
    ASSERT_NE(madeWithOcclusion, nullptr);
    EXPECT_EQ(madeWithOcclusion->GetName(), "ModelSprite_10241024");
    EXPECT_EQ(madeWithOcclusion->m_ownedDepthTexture, nullptr);
    EXPECT_EQ(madeWithOcclusion->GetDepthTexture(), nullptr);
    m_renderer->EffectBlocks().SetEnabled(EFFECT_SSAO, false);
    DrawComponents({box.get()}, 600, 256);
    const RenderTargetHandle& remade = m_renderer->ModelSpriteTarget();
    ASSERT_TRUE(remade);
    EXPECT_NE(remade.get(), madeWithOcclusion);
    EXPECT_EQ(remade->GetName(), "ModelSprite_10241024");
    ASSERT_NE(remade->GetDepthTexture(), nullptr);
    EXPECT_EQ(remade->GetDepthTexture()->GetDesc().format, kDepth16);
    EXPECT_FALSE(IsClear(At(Pixels(), 128, 128)));
}

// Giving back its three pooled targets (the chain's resolve target, the normal-and-depth target
// and the occlusion target), the sprite has their contents dropped on the render thread within
// its own draw, not only by the frame's end.
TEST_F(ModelSpriteOcclusion, TheDrawDropsThePooledTargetsContentsAsItGivesThemBack)
{
    auto box = Component(1, kBoxModel);
    ASSERT_TRUE(DrawnWithin(*box, 30000));
    ASSERT_NO_FATAL_FAILURE(EnableOcclusion());
    Seen seen;
    m_renderer->PostChain().AddEffect(std::make_shared<OcclusionProbe>(*m_renderer, seen));
    DrawComponents({box.get()}, 256, 256);
    ASSERT_EQ(seen.renders, 1);
    const RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->m_invalidateOtherFramebuffers && gl.InvalidateTexImage != nullptr);
    struct Pooled {
        std::string name;
        std::vector<uint32_t> textures;
    };
    std::vector<Pooled> pooled = {{ModelComponent::ResolveTargetName(512, 512), {}},
                                  {ModelComponent::GBufferTargetName(512, 512), {}},
                                  {ModelComponent::SsaoTargetName(512, 512), {}}};
    for (Pooled& p : pooled) {
        const RenderTargetManager::Entry* entry = PoolEntry(p.name);
        ASSERT_NE(entry, nullptr) << p.name;
        const Texture_OGL* colour = entry->target->GetColourTexture(0);
        ASSERT_NE(colour, nullptr) << p.name;
        p.textures.push_back(colour->GetGLName());
        if (const Texture_OGL* depth = entry->target->GetDepthTexture()) p.textures.push_back(depth->GetGLName());
    }
    ASSERT_EQ(pooled[1].textures.size(), 2u) << "the normal-and-depth target has its own depth";

    Invalidations log;
    g_invalidations = &log;
    g_invalidateTexImage = gl.InvalidateTexImage;
    gl.InvalidateTexImage = &LogInvalidateTexImage;
    Frame([&](Batch2D& batch) {
        batch.DrawQuad(0, 0, 1, 1, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
        const ClipRect saved = m_renderer->Clip();
        m_renderer->Clip() = ClipRect{0, 0, 256, 256, 256, 256};
        ComponentDrawArgs args;
        args.batch = &batch;
        args.renderer = m_renderer.get();
        args.x = 64;
        args.y = 64;
        box->Draw(args);
        m_renderer->Clip() = saved;
        batch.Flush();
        m_main->Run([&](DeferredRenderContext_OGL&) { log.Add(0); });
    });
    gl.InvalidateTexImage = g_invalidateTexImage;
    g_invalidations = nullptr;
    ASSERT_EQ(seen.renders, 2);

    const std::lock_guard<std::mutex> lock(log.mutex);
    const auto mark = std::find(log.names.begin(), log.names.end(), 0u);
    ASSERT_NE(mark, log.names.end()) << "the frame replayed";
    for (const Pooled& p : pooled) {
        for (uint32_t texture : p.textures) {
            EXPECT_NE(std::find(log.names.begin(), mark, texture), mark) << p.name << " texture " << texture;
        }
    }
    for (int i = 0; i < 2; ++i) Frame([](Batch2D&) {});
    for (const Pooled& p : pooled) EXPECT_EQ(PoolEntry(p.name)->target.use_count(), 1) << p.name << " given back";
}

// With occlusion, a clip too wide for any texture: the occlusion targets are refused, nothing is
// drawn, the pool holds no more than before, the clip is the one set and the renderer's
// occlusion slots are the world's.
TEST_F(ModelSpriteOcclusion, ARefusedOcclusionTargetDrawsNothingAndGivesEverythingBack)
{
    auto box = Component(1, kBoxModel);
    ASSERT_TRUE(DrawnWithin(*box, 30000));
    ASSERT_NO_FATAL_FAILURE(EnableOcclusion());
    const auto held = [&] {
        for (int i = 0; i < 2; ++i) Frame([](Batch2D&) {});
        size_t n = 0;
        for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
            n += e.target && e.target.use_count() != 1 ? 1 : 0;
        }
        return n;
    };
    const size_t before = held();
    const auto [drawn, after] = DrawUnderTooWideClip(*box);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(after.right, 70000);
    EXPECT_EQ(after.bottom, 200);
    EXPECT_EQ(held(), before);
    EXPECT_EQ(Block().Target(), m_own);
    EXPECT_EQ(m_renderer->SsaoTarget(), m_own);
    const auto pixels = Pixels();
    int32_t drawnPixels = 0;
    for (int32_t y = 64; y < 192; y += 4) {
        for (int32_t x = 64; x < 192; x += 4) drawnPixels += IsClear(At(pixels, x, y)) ? 0 : 1;
    }
    EXPECT_EQ(drawnPixels, 0);
}

// The box standing on the grid model's plate (both files built as one model), with the
// occlusion pass over it, at the points model_sprite_expected.py crease projects: the sprite's
// occlusion image is darker at the foot of the box's wall than on the open plate, which is
// unoccluded, and 1.0 (255) where nothing was drawn; under an ambient light alone the picture at
// the wall's foot is the picture without occlusion times that image's value.
TEST_F(ModelSpriteOcclusion, TheCreaseWhereTheBoxMeetsThePlateIsOccluded)
{
    constexpr int32_t kZoom = 300, kPitchDown = 128, kYaw = 1024;
    auto model = Component(1, kBoxModel);
    model->zoom = kZoom;
    model->pitch = kPitchDown;
    model->yaw = kYaw;
    // The build of both files as one model in place of the box file alone.
    {
        ModelFiles files(s_served->manager->Npcs());
        ASSERT_TRUE(files.Valid());
        const std::vector<int32_t> ids{kBoxModel, kGridModel};
        ASSERT_TRUE(s_served->store->TickUntil([&] { return files.StatusOfAll(ids, false) == ArchiveStatus::Ready; },
                                               30000));
        std::vector<ModelRequest> inputs;
        ASSERT_TRUE(files.Copy(ids, inputs));
        auto job = CreateDefinitionModelJob(kObjModelPriority, 4, m_renderer.get(), inputs, ids);
        ASSERT_NE(job, nullptr);
        SubmitModelJob(*m_workers, job, model->modelHandles);
    }
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    // The plate reaches x 240 and z 160, the box x and z -64.
    const AABB& bounds = model->drawnModel->bounds;
    ASSERT_GE(bounds.max.x, 239.0f);
    ASSERT_GE(bounds.max.z, 159.0f);
    ASSERT_LE(bounds.min.x, -63.0f);
    // The grid model's small see-through quad stands inside the box: the whole copy is drawn
    // opaque, so that the occlusion pre-pass takes it.
    for (PartHandle<ModelPart>& part : model->drawnModel->parts) {
        if (part) part->drawState.alphaMode = &MaterialAlphaMode::kValues[0];
    }
    std::istringstream in(test::RunModelSpriteScript("crease " + std::to_string(kZoom) + " " +
                                                     std::to_string(kPitchDown) + " " + std::to_string(kYaw)));
    struct Point {
        std::string kind;
        int32_t x, y;
    };
    std::vector<Point> points;
    for (Point p; in >> p.kind >> p.x >> p.y;) points.push_back(p);
    // The picture's brightness (the sum of its channels) at each point.
    const auto brightness = [&] {
        const auto pixels = Pixels();
        std::vector<int32_t> out;
        for (const Point& p : points) {
            const test::Pixel c = At(pixels, p.x, p.y);
            out.push_back(int32_t(c[0]) + int32_t(c[1]) + int32_t(c[2]));
        }
        return out;
    };
    // A dim ambient light alone, so that the plate is not drawn at full white.
    ModelSpriteLighting dim;
    dim.ambientIntensity = 0.5f;
    dim.sunIntensity = 0.0f;
    ModelSpriteLighting::Set(dim);
    DrawComponents({model.get()}, 256, 256);
    const std::vector<int32_t> plain = brightness();

    ASSERT_NO_FATAL_FAILURE(EnableOcclusion());
    // The reach of the occlusion pass's samples, in the model's units.
    m_renderer->Ssao().radius = 40.0f;
    DrawComponents({model.get()}, 256, 256);
    const std::vector<int32_t> occluded = brightness();
    const RenderTargetManager::Entry* entry = PoolEntry("ModelSpriteSSAO_512512");
    ASSERT_NE(entry, nullptr);
    const std::vector<test::Pixel> image = test::ReadTarget(*m_main, entry->target.get(), 512, 512);
    // A pixel of the 256 x 256 render to its texel in the target's corner (rows from the bottom).
    const auto occlusion = [&](int32_t x, int32_t y) { return int32_t(test::At(image, 512, x, 255 - y)[0]); };

    int32_t creases = 0, opens = 0, background = 0, darkestOpen = 255, lightestCrease = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        SCOPED_TRACE(p.kind + " " + std::to_string(p.x) + " " + std::to_string(p.y));
        const int32_t v = occlusion(p.x, p.y);
        if (p.kind == "crease") {
            ++creases;
            lightestCrease = std::max(lightestCrease, v);
            // The lit programs read the image: the foot of the wall is drawn darker than without it.
            EXPECT_LT(occluded[i] + 12, plain[i]) << "lit " << occluded[i] << " without occlusion " << plain[i];
            // Under the ambient light alone the colour is the plain one times the occlusion.
            EXPECT_NEAR(double(occluded[i]), double(plain[i]) * double(v) / 255.0, 6.0);
        } else if (p.kind == "open") {
            ++opens;
            darkestOpen = std::min(darkestOpen, v);
            EXPECT_NEAR(occluded[i], plain[i], 6);
        } else if (p.kind == "background") {
            ++background;
            EXPECT_EQ(v, 255);
            EXPECT_EQ(occluded[i], plain[i]);
        }
    }
    ASSERT_EQ(creases, 5);
    ASSERT_EQ(opens, 4);
    ASSERT_GT(background, 20);
    EXPECT_GE(darkestOpen, 240) << "the open plate sees the whole sky";
    EXPECT_LT(lightestCrease + 60, darkestOpen) << "the crease is occluded";
}

}  // namespace
}  // namespace mrv
