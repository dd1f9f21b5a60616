// The renderer state a model sprite render sets up and puts back, seen on Mesa from inside the
// render: a post effect on the chain records the effect flags, the sun-shadow settings, the
// environment map and the ambient-occlusion slots while the chain runs over the sprite, and the
// test compares them with the states the sprite's lighting rules give (written out below from
// those rules, by effect name) and, after the frame, with what the renderer held before.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

using test::kBoxModel;

// The sprite's effect states by name; "ao", "shadows" and "opaque" stand for the case's
// ambient occlusion, enabled sun shadows and default-material part with flag 4.
struct WantedEffect {
    const char* name;
    const char* state;  // "on", "off", "ao", "shadows" or "opaque"
};
const WantedEffect kWanted[] = {
    {"GLOBAL_ENVIRONMENTMAPPING", "on"},   {"SUNLIGHT_DIRECT_LIGHTING", "on"},
    {"GAMMA_CORRECT_INPUTS", "on"},        {"LIGHT_SCATTERING", "off"},
    {"FOG_DISTANCE", "off"},               {"SSAO", "ao"},
    {"SUNLIGHT_SHADOWS", "shadows"},       {"SKYBOX_LIGHT_SCATTERING", "off"},
    {"IRRADIANCE_LIGHTING", "on"},         {"REFLECTION", "off"},
    {"REFRACTION", "off"},                 {"CAUSTICS", "off"},
    {"CAUSTICS_OVERWATER", "off"},         {"DIFFUSE_LIGHTING", "on"},
    {"SPECULAR_LIGHTING", "on"},           {"VOLUMETRIC_SCATTERING", "off"},
    {"FORCE_OPAQUE", "opaque"},            {"STIPPLE_CLIP_PLANE_FADE", "off"},
    {"STIPPLE_TRANSPARENCY_CUTOUT", "off"}, {"SKYBOX_TEXTURE_VISIBLE", "off"},
    {"TRANSITIONS", "off"},
};

// The index whose shader define is the name.
uint8_t IndexOf(const char* name)
{
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        if (std::strcmp(EffectDefineName(i), name) == 0) return uint8_t(i);
    }
    ADD_FAILURE() << "no effect " << name;
    return 0;
}

struct Case {
    const char* what;
    bool ao, shadows, opaque;
};
const Case kCases[] = {
    {"plain", false, false, false},
    {"with ambient occlusion", true, false, false},
    {"with sun shadows", false, true, false},
    {"with a default-material part of flag 4", false, false, true},
    {"with all three", true, true, true},
};

bool Wanted(const WantedEffect& w, const Case& c)
{
    const std::string s = w.state;
    if (s == "ao") return c.ao;
    if (s == "shadows") return c.shadows;
    if (s == "opaque") return c.opaque;
    return s == "on";
}

// What the probe saw while the chain ran over a sprite.
struct Seen {
    int32_t renders = 0;
    std::vector<bool> enabled;
    std::vector<bool> ready;
    size_t shadowStack = 0;
    SunShadowSettings shadowTop;
    SunShadowSettings applied;
    const Texture_OGL* environment = nullptr;
    std::array<float, 4> environmentParameters{};
    uint32_t ssaoMode = 0;
    int32_t occlusionLevel = 0;
    std::string ssaoTarget, passSsaoTarget;
};

// A post effect that only records the renderer's state when the chain runs it.
class StateProbe final : public PostEffect {
public:
    StateProbe(SceneRenderer& renderer, Seen& seen) : m_renderer(renderer), m_seen(seen) { m_enabled = 1; }
    void Render(DeferredRenderContext_OGL&, RenderTarget_OGL*, Texture_OGL*, Texture_OGL*, const Viewport&,
                PostProcessChain&) override
    {
        EffectBlockSet& blocks = m_renderer.EffectBlocks();
        Seen& s = m_seen;
        ++s.renders;
        s.enabled.clear();
        s.ready.clear();
        for (uint32_t i = 0; i < kEffectCount; ++i) {
            s.enabled.push_back(blocks.IsEnabled(uint8_t(i)));
            s.ready.push_back(blocks.ReadyMask().Test(i));
        }
        if (auto* shadows = dynamic_cast<SunlightShadows*>(&blocks.GetBlock(IndexOf("SUNLIGHT_SHADOWS")))) {
            s.shadowStack = shadows->SettingsStack().size();
            if (!shadows->SettingsStack().empty()) s.shadowTop = shadows->SettingsStack().back();
            s.applied = shadows->Cascades().Settings();
        }
        if (auto* environment =
                dynamic_cast<EnvironmentMapBlend*>(&blocks.GetBlock(IndexOf("GLOBAL_ENVIRONMENTMAPPING")))) {
            s.environment = environment->GetCurrentTexture(true);
            s.environmentParameters = environment->Parameters();
        }
        s.ssaoMode = SsaoMode.load();
        s.occlusionLevel = m_renderer.ambientOcclusionLevel;
        s.ssaoTarget = m_renderer.SsaoTarget() ? m_renderer.SsaoTarget()->GetName() : "";
        const RenderTargetHandle& pass = m_renderer.AmbientOcclusionPass().ssaoTarget;
        s.passSsaoTarget = pass ? pass->GetName() : "";
    }
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}

private:
    SceneRenderer& m_renderer;
    Seen& m_seen;
};

class ModelSpriteState : public test::ModelComponentFixture {
protected:
    void SetUp() override
    {
        test::ModelComponentFixture::SetUp();
        if (HasFatalFailure()) return;
        m_renderer->PostChain().AddEffect(std::make_shared<StateProbe>(*m_renderer, m_seen));
        m_box = Component(1, kBoxModel);
        m_box->pitch = 128;
        ASSERT_TRUE(DrawnWithin(*m_box, 30000));
        m_seen = Seen{};
    }
    void TearDown() override
    {
        if (m_renderer) m_renderer->PostChain().ClearEffects();
        SsaoMode.store(1);
        test::ModelComponentFixture::TearDown();
    }
    // One frame with the box rendered through RenderSprite for the scene.
    void RenderBox(WorldScene* scene)
    {
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(0, 0, 1, 1, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            EXPECT_TRUE(m_box->RenderSprite(*m_renderer, batch, 64, 64, scene));
            batch.Flush();
        });
    }
    SunlightShadows& Shadows()
    {
        return dynamic_cast<SunlightShadows&>(m_renderer->EffectBlocks().GetBlock(IndexOf("SUNLIGHT_SHADOWS")));
    }
    EnvironmentMapBlend& Environment()
    {
        return dynamic_cast<EnvironmentMapBlend&>(
            m_renderer->EffectBlocks().GetBlock(IndexOf("GLOBAL_ENVIRONMENTMAPPING")));
    }
    // The world's shadow settings: three cascades with biases and fit modes of their own.
    static SunShadowSettings WorldShadows()
    {
        SunShadowSettings world;
        world.cascadeCount = 3;
        world.depthBiases[0] = -0.002f;
        world.depthBiases[1] = -0.004f;
        world.fitModes[0] = kCascadeFitSphere;
        world.fitModes[1] = kCascadeFitSphere;
        world.farDistance = 90.0f;
        world.strength = 0.75f;
        return world;
    }
    // Ambient occlusion on through a plain block at the SSAO row (the device's own block asks
    // for float targets the test device need not have).
    void EnableOcclusion()
    {
        EffectBlockSet& blocks = m_renderer->EffectBlocks();
        blocks.ReplaceBlockForTest(IndexOf("SSAO"), std::make_unique<EffectBlock>(), false);
        blocks.SetEnabled(IndexOf("SSAO"), true);
        ASSERT_TRUE(blocks.IsEnabled(IndexOf("SSAO")));
    }
    // The part flag the opaque case asks for, on every mesh part of the drawn box, or off.
    void SetOpaqueFlag(bool on)
    {
        for (PartHandle<ModelPart>& part : m_box->drawnModel->parts) {
            if (!part) continue;
            for (FaceGroup& group : part->faceGroups) group.materialIndex = -1;
            part->drawState.drawFlags = on ? (part->drawState.drawFlags | 0x4) : (part->drawState.drawFlags & ~uint64_t{0x4});
        }
    }

    Seen m_seen;
    std::shared_ptr<ModelComponent> m_box;
};

TEST_F(ModelSpriteState, TheEffectListIsTheSpritesTableForEachCase)
{
    EffectBlockSet& blocks = m_renderer->EffectBlocks();
    Shadows().PushSettings(WorldShadows());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The list itself: exactly the table's effects, each in the case's state.
        const EffectChangeList list = ModelComponent::SpriteEffects(c.ao, c.shadows, c.opaque);
        std::vector<int32_t> listed(kEffectCount, -1);
        list.ForEach([&](uint8_t index, bool wanted) { listed[index] = wanted ? 1 : 0; });
        std::vector<int32_t> table(kEffectCount, -1);
        for (const WantedEffect& w : kWanted) table[IndexOf(w.name)] = Wanted(w, c) ? 1 : 0;
        for (uint32_t i = 0; i < kEffectCount; ++i) EXPECT_EQ(listed[i], table[i]) << EffectDefineName(i);

        // The same as the render applies it: the case set up on the renderer, the flags seen
        // from inside the render and every flag back after it.
        if (c.ao) ASSERT_NO_FATAL_FAILURE(EnableOcclusion());
        else blocks.SetEnabled(IndexOf("SSAO"), false);
        blocks.SetEnabled(IndexOf("SUNLIGHT_SHADOWS"), c.shadows);
        ASSERT_EQ(blocks.IsEnabled(IndexOf("SUNLIGHT_SHADOWS")), c.shadows);
        SetOpaqueFlag(c.opaque);
        // The world's flags opposite to the sprite's where it can be.
        for (const WantedEffect& w : kWanted) {
            const uint8_t index = IndexOf(w.name);
            if (index != IndexOf("SSAO") && index != IndexOf("SUNLIGHT_SHADOWS")) blocks.SetEnabled(index, !Wanted(w, c));
        }
        std::vector<bool> before;
        for (uint32_t i = 0; i < kEffectCount; ++i) before.push_back(blocks.IsEnabled(uint8_t(i)));
        m_seen = Seen{};
        RenderBox(nullptr);
        ASSERT_EQ(m_seen.renders, 1);
        for (const WantedEffect& w : kWanted) {
            const uint8_t index = IndexOf(w.name);
            // A block the device refuses stays off however it is asked.
            const bool want = Wanted(w, c) && m_seen.ready[index];
            EXPECT_EQ(m_seen.enabled[index], want) << w.name;
            if (Wanted(w, c) && std::string(w.name) != "SSAO") {
                EXPECT_TRUE(m_seen.ready[index]) << w.name;
            }
        }
        for (uint32_t i = 0; i < kEffectCount; ++i) {
            if (table[i] == -1) {
                EXPECT_EQ(m_seen.enabled[i], before[i]) << "untouched " << EffectDefineName(i);
            }
            EXPECT_EQ(blocks.IsEnabled(uint8_t(i)), before[i]) << "after " << EffectDefineName(i);
        }
    }
}

TEST_F(ModelSpriteState, EnabledSunShadowsRenderWithOneCascadeOfTheSpritesDepthOffset)
{
    SunlightShadows& shadows = Shadows();
    const SunShadowSettings world = WorldShadows();
    shadows.PushSettings(world);
    const size_t depth = shadows.SettingsStack().size();
    const struct {
        const char* what;
        bool enabled;
    } cases[] = {{"shadows on", true}, {"shadows off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_renderer->EffectBlocks().SetEnabled(IndexOf("SUNLIGHT_SHADOWS"), c.enabled);
        ASSERT_EQ(m_renderer->EffectBlocks().IsEnabled(IndexOf("SUNLIGHT_SHADOWS")), c.enabled);
        m_seen = Seen{};
        RenderBox(nullptr);
        ASSERT_EQ(m_seen.renders, 1);
        if (c.enabled) {
            // A copy of the world's record with one cascade, the reset lighting's depth offset
            // -0.0135 and the first fit mode 1, pushed and applied.
            ASSERT_EQ(m_seen.shadowStack, depth + 1);
            EXPECT_EQ(m_seen.shadowTop.cascadeCount, 1u);
            EXPECT_FLOAT_EQ(m_seen.shadowTop.depthBiases[0], -0.0135f);
            EXPECT_EQ(m_seen.shadowTop.fitModes[0], 1);
            EXPECT_FLOAT_EQ(m_seen.shadowTop.depthBiases[1], world.depthBiases[1]);
            EXPECT_EQ(m_seen.shadowTop.fitModes[1], world.fitModes[1]);
            EXPECT_EQ(m_seen.shadowTop.farDistance, world.farDistance);
            EXPECT_EQ(m_seen.shadowTop.strength, world.strength);
            EXPECT_EQ(m_seen.applied.cascadeCount, 1u);
            EXPECT_FLOAT_EQ(m_seen.applied.depthBiases[0], -0.0135f);
            EXPECT_EQ(m_seen.applied.fitModes[0], 1);
        } else {
            EXPECT_EQ(m_seen.shadowStack, depth);
            EXPECT_EQ(m_seen.applied.cascadeCount, world.cascadeCount);
        }
        // Popped again, the world's record applied.
        ASSERT_EQ(shadows.SettingsStack().size(), depth);
        EXPECT_EQ(shadows.SettingsStack().back().cascadeCount, world.cascadeCount);
        EXPECT_EQ(shadows.Cascades().Settings().cascadeCount, world.cascadeCount);
        EXPECT_FLOAT_EQ(shadows.Cascades().Settings().depthBiases[0], world.depthBiases[0]);
        EXPECT_EQ(shadows.Cascades().Settings().fitModes[0], world.fitModes[0]);
    }
}

TEST_F(ModelSpriteState, TheScenesSecondEnvironmentMapLightsTheSpriteAndIsDroppedAfter)
{
    // A cube of three levels as the scene's second map.
    auto cube = std::make_shared<TextureCube_OGL>("TextureCube");
    TextureDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.format = 7;
    desc.levels = 3;
    desc.generateMipmaps = true;
    ASSERT_TRUE(cube->CreateGL(desc, nullptr));
    ASSERT_EQ(cube->GetLevelCount(), 3);
    auto scene = std::make_shared<WorldScene>();
    scene->environmentMapB = cube;
    EnvironmentMapBlend& environment = Environment();
    const Texture_OGL* sampledBefore = environment.GetCurrentTexture(true);
    const std::array<float, 4> parametersBefore = environment.Parameters();

    // Without a scene the map and its parameters stay the world's.
    RenderBox(nullptr);
    ASSERT_EQ(m_seen.renders, 1);
    EXPECT_EQ(m_seen.environment, sampledBefore);
    EXPECT_EQ(m_seen.environmentParameters, parametersBefore);

    m_seen = Seen{};
    RenderBox(scene.get());
    ASSERT_EQ(m_seen.renders, 1);
    EXPECT_EQ(m_seen.environment, cube.get());
    EXPECT_EQ(m_seen.environmentParameters, (std::array<float, 4>{3.0f, 8192.0f, 0.0f, 0.0f}));
    // Dropped, the parameters those of what is sampled then.
    EXPECT_EQ(environment.Override(), nullptr);
    EXPECT_EQ(environment.GetCurrentTexture(true), sampledBefore);
    const Texture_OGL* now = environment.GetCurrentTexture(true);
    const float levels = now != nullptr ? float(now->GetLevelCount()) : 0.0f;
    EXPECT_EQ(environment.Parameters(), (std::array<float, 4>{levels, 8192.0f, 0.0f, 0.0f}));
}

TEST_F(ModelSpriteState, AmbientOcclusionRendersWithTheSpritesTargetAndTheDevicesLevel)
{
    // The renderer's own image, to be found in both slots again.
    TextureDesc colour;
    colour.width = 64;
    colour.height = 64;
    colour.format = 7;
    RenderTargetHandle own = m_renderer->RenderTargets().Acquire("SSAO", 0x0DE1, &colour, 1, nullptr, 0);
    ASSERT_TRUE(own);
    m_renderer->SsaoTarget() = own;
    m_renderer->AmbientOcclusionPass().ssaoTarget = own;
    m_renderer->ambientOcclusionLevel = 0;
    SsaoMode.store(0);
    // Level 2 on a device with a texel offset of 4 or more that is not kind 5 (ARM) and has
    // texture barriers, else 1.
    const RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    const int32_t level = device->m_maxProgramTexelOffset >= 4 && int32_t(device->m_gpuVendor) != 5 &&
                                  device->m_hasTextureBarrier
                              ? 2
                              : 1;

    // Without ambient occlusion nothing of it changes.
    RenderBox(nullptr);
    ASSERT_EQ(m_seen.renders, 1);
    EXPECT_EQ(m_seen.ssaoTarget, "SSAO");
    EXPECT_EQ(m_seen.passSsaoTarget, "SSAO");
    EXPECT_EQ(m_seen.ssaoMode, 0u);

    ASSERT_NO_FATAL_FAILURE(EnableOcclusion());
    m_seen = Seen{};
    RenderBox(nullptr);
    ASSERT_EQ(m_seen.renders, 1);
    EXPECT_EQ(m_seen.ssaoTarget, "ModelSpriteSSAO_512512");
    EXPECT_EQ(m_seen.passSsaoTarget, "ModelSpriteSSAO_512512");
    EXPECT_EQ(m_seen.ssaoMode, uint32_t(level));
    EXPECT_EQ(m_seen.occlusionLevel, level);
    EXPECT_TRUE(m_seen.enabled[IndexOf("SSAO")]);
    // Both slots back on the renderer's own image, the level back.
    EXPECT_EQ(m_renderer->SsaoTarget(), own);
    EXPECT_EQ(m_renderer->AmbientOcclusionPass().ssaoTarget, own);
    EXPECT_EQ(SsaoMode.load(), 0u);
    EXPECT_EQ(m_renderer->ambientOcclusionLevel, 0);
    m_renderer->SsaoTarget().reset();
    m_renderer->AmbientOcclusionPass().ssaoTarget.reset();
    m_renderer->RenderTargets().Release(own);
}

}  // namespace
}  // namespace mrv
