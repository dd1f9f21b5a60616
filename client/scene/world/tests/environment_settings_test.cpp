// The environment settings stack over a post-processing chain with recording effects of the
// five kinds it writes: the defaults Reset pushes, push and pop with what they apply, growth
// past the two inline records, the lookup textures and the eye-adaptation bytes of bloom.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// Each test drives an EnvironmentSettingsStack with Reset, Push, Pop or Reapply, then reads back
// what arrived in the chain's fields and in the effects' public members. The effects draw nothing;
// some log their calls, so that an application which writes the same values again can still be
// counted. The fixture keeps shared handles to the effects it adds to the chain, so writes made
// through the chain show in the test's own pointers. A test resets the stack with the chain before
// it pushes, because that supplies both the chain and the first record that Top returns.
class RecordingEffect : public PostEffect {
public:
    explicit RecordingEffect(int32_t kind) { m_typeId = kind; }
    void Render(DeferredRenderContext_OGL&, RenderTarget_OGL*, Texture_OGL*, Texture_OGL*, const Viewport&,
                PostProcessChain&) override {}
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}
};

class RecordingBloom final : public RecordingEffect, public BloomSettingsTarget {
public:
    RecordingBloom() : RecordingEffect(kPostEffectBloom) {}
    // Calls the base version first, so the count is added without replacing what the settings
    // target does with the new settings.
    void GetProgram(const PostEffectParams& newSettings) override {
        BloomSettingsTarget::GetProgram(newSettings);
        ++programs;
    }
    // Goes up by one for each handover of settings: 1 after a Reset, 3 after Reset, Push and Pop.
    int programs = 0;
};

class RecordingFxaa final : public RecordingEffect, public FxaaSettingsTarget {
public:
    RecordingFxaa() : RecordingEffect(kPostEffectFxaa) {}
    // Keeps the settings in call order, repeats included, so {1, 4, 1} reads as defaults, pushed
    // look, defaults again.
    void BuildShaders(int32_t setting) override { builds.push_back(setting); }
    std::vector<int32_t> builds;
};

class RecordingOutline final : public RecordingEffect, public OutlineSettingsTarget {
public:
    RecordingOutline() : RecordingEffect(kPostEffectOutline) {}
};

class RecordingDepthOfField final : public RecordingEffect, public DepthOfFieldSettingsTarget {
public:
    RecordingDepthOfField() : RecordingEffect(kPostEffectDepthOfField) {}
};

// A stage that does no work: the tests need it to be present in the chain, not to adapt anything.
class AnyEyeAdaptation final : public EyeAdaptation {
public:
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}
    void Update(DeferredRenderContext_OGL&, Texture_OGL*, float, float) override {}
};

class EnvironmentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The null first argument leaves the renderer without a device, which the expectations on
        // volumeLookupTables and on the default bloom byte rely on.
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        // The chain takes the address of the renderer's render targets, so the renderer has to
        // exist first.
        chain = std::make_unique<PostProcessChain>(&renderer->RenderTargets(), 8);
        chain->AddEffect(bloom);
        chain->AddEffect(fxaa);
        chain->AddEffect(outline);
        chain->AddEffect(equirectangular);
        chain->AddEffect(depthOfField);
        stack.SetRenderer(renderer.get());
    }
    // A record whose bloom holds three fresh lookup textures.
    EnvironmentSettings WithTextures() {
        // Starts from a copy of the top, so the stack must already hold a record. Every call makes
        // new textures, which lets the use counts be followed separately for each record.
        EnvironmentSettings record = stack.Top();
        for (auto& texture : record.bloom.remaps.lookupTextures) texture = std::make_shared<Texture2D_OGL>("lut");
        return record;
    }

    // Declared before the chain so that it is destroyed after it: members go in reverse order, and
    // the chain holds a pointer into the renderer.
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<PostProcessChain> chain;
    std::shared_ptr<RecordingBloom> bloom = std::make_shared<RecordingBloom>();
    std::shared_ptr<RecordingFxaa> fxaa = std::make_shared<RecordingFxaa>();
    std::shared_ptr<RecordingOutline> outline = std::make_shared<RecordingOutline>();
    // Uses the plain recording class, since the enabled flag is all the tests read from this kind.
    std::shared_ptr<RecordingEffect> equirectangular = std::make_shared<RecordingEffect>(kPostEffectEquirectangular);
    std::shared_ptr<RecordingDepthOfField> depthOfField = std::make_shared<RecordingDepthOfField>();
    EnvironmentSettingsStack stack;
};

TEST_F(EnvironmentSettingsTest, ResetPushesAndAppliesTheDefaults) {
    // Without a chain, Reset pushes no record, so Top has nothing to return until the next Reset.
    stack.Reset(nullptr);
    EXPECT_EQ(stack.Count(), 0u);
    EXPECT_EQ(stack.Chain(), nullptr);
    // Stale values that differ from the defaults (9 against 0.55, 77 against 0, flag 0 against 1),
    // so the checks below can pass only if Reset writes these fields.
    chain->m_exposureKey.targetValue = {9.0f};
    chain->m_exposureKey.endTime = 77;
    chain->m_adaptationFlag = 0;
    stack.Reset(chain.get());
    ASSERT_EQ(stack.Count(), 1u);
    EXPECT_EQ(stack.Chain(), chain.get());
    // The order must match want below. Index 2 is the exposure key, as it is in chain.values of a
    // record.
    const ScalarTransition* values[6] = {&chain->m_minBlackLuminance, &chain->m_maxWhiteLuminance,
                                         &chain->m_exposureKey,       &chain->m_minAutoExposure,
                                         &chain->m_maxAutoExposure,   &chain->m_exposureSpeed};
    const float want[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(values[i]->targetValue[0], want[i]) << i;
        EXPECT_EQ(values[i]->startTime, 0u) << i;
        EXPECT_EQ(values[i]->endTime, 0u) << i;
    }
    EXPECT_EQ(chain->m_adaptationFlag, 1);
    const EnvironmentSettings& top = stack.Top();
    EXPECT_EQ(top.flag, 1);
    // Bloom: 1, 3, 1; the flag bytes; no lookup tables; the scalars; tone mapping operator 3.
    EXPECT_EQ(bloom->programs, 1);
    const PostEffectParams& b = bloom->settings;
    EXPECT_EQ(b.blurMode, 1);
    EXPECT_EQ(b.kawaseQuality, 3);
    EXPECT_EQ(b.dualFilterIterations, 1);
    EXPECT_EQ(b.outputSRGB, 1);
    EXPECT_EQ(b.colourCorrection, 1);
    // A negative table id means no lookup table; applying one also clears the matching bloom
    // texture slot.
    for (const ColourRemapEntry& e : b.remaps.current) EXPECT_EQ(e.tableId, -1);
    EXPECT_EQ(b.brightnessThreshold.current, 1.35f);
    EXPECT_EQ(b.gaussianSigma, 5.0f);
    EXPECT_EQ(b.environmentIntegers, (std::array<int32_t, 2>{2, 0}));
    EXPECT_EQ(b.environmentInteger, 1);
    EXPECT_EQ(b.bloomScale.current, 1.0f);
    EXPECT_EQ(b.toneMappingOperator, 3);
    EXPECT_EQ(b.bloom, 0) << "no eye adaptation in this chain";
    EXPECT_EQ(b.toneMapping, 0);
    EXPECT_EQ(b.volumeLookupTables, 0) << "no device";
    // FXAA off with setting 1 built; outline off with (0, 1, 0); kind 4 off; depth of field.
    EXPECT_EQ(fxaa->m_enabled, 0);
    EXPECT_EQ(fxaa->builds, (std::vector<int32_t>{1}));
    EXPECT_EQ(outline->m_enabled, 0);
    EXPECT_EQ(outline->outlineValues, (std::array<int32_t, 3>{0, 1, 0}));
    EXPECT_EQ(equirectangular->m_enabled, 0);
    EXPECT_EQ(depthOfField->m_enabled, 0);
    const DepthOfFieldParameters& d = depthOfField->depthOfField;
    EXPECT_EQ(d.distances, (std::array<float, 9>{2500.0f, 1000.0f, 9800.0f, 9000.0f, 5500.0f, 0.25f, 0.6f, 1.0f, 1.0f}));
    EXPECT_EQ(d.modes, (std::array<int32_t, 4>{1, 1, 0, 3}));
    EXPECT_EQ(d.switches, (std::array<uint8_t, 4>{0, 1, 0, 1}));
    EXPECT_EQ(d.counts, (std::array<int32_t, 3>{0, 3, 2}));
    // A second reset drops what was pushed.
    stack.Push(WithTextures());
    stack.Reset(chain.get());
    EXPECT_EQ(stack.Count(), 1u);
}

TEST_F(EnvironmentSettingsTest, PushAppliesTheNewTopAndPopTheOneBelow) {
    stack.Reset(chain.get());
    EnvironmentSettings look = stack.Top();
    // Each value set from here on differs from its default, for example FXAA from off with setting
    // 1 to on with setting 4, so a write that is missed on push or pop shows up.
    look.fxaa = {1, 4};
    look.outline = {1, {7, 8, 9}};
    look.equirectangular.enabled = 1;
    look.depthOfField.enabled = 1;
    look.depthOfField.parameters.distances[0] = 40.0f;
    look.chain.values[2].targetValue = {0.9f};
    look.chain.adaptationFlag = 0;
    stack.Push(look);
    EXPECT_EQ(fxaa->m_enabled, 1);
    EXPECT_EQ(fxaa->builds, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(outline->m_enabled, 1);
    EXPECT_EQ(outline->outlineValues, (std::array<int32_t, 3>{7, 8, 9}));
    EXPECT_EQ(equirectangular->m_enabled, 1);
    EXPECT_EQ(depthOfField->m_enabled, 1);
    EXPECT_EQ(depthOfField->depthOfField.distances[0], 40.0f);
    EXPECT_EQ(chain->m_exposureKey.targetValue[0], 0.9f);
    EXPECT_EQ(chain->m_adaptationFlag, 0);
    stack.Pop();
    EXPECT_EQ(stack.Count(), 1u);
    EXPECT_EQ(fxaa->m_enabled, 0);
    // Popping applies the whole record below, so the shaders are built again with its setting 1
    // even though FXAA is off there.
    EXPECT_EQ(fxaa->builds, (std::vector<int32_t>{1, 4, 1}));
    EXPECT_EQ(equirectangular->m_enabled, 0);
    EXPECT_EQ(chain->m_exposureKey.targetValue[0], 0.55f);
    // The last record stays and nothing is applied again.
    fxaa->m_enabled = 1;
    stack.Pop();
    EXPECT_EQ(stack.Count(), 1u);
    EXPECT_EQ(fxaa->builds.size(), 3u);
    EXPECT_EQ(fxaa->m_enabled, 1);
    // One each for Reset, Push and the first Pop; the second Pop adds none.
    EXPECT_EQ(bloom->programs, 3);
}

TEST_F(EnvironmentSettingsTest, AThirdPushMovesToHeapRoomForFourKeepingTextureCounts) {
    stack.Reset(chain.get());
    // This local copy stays alive to the end and accounts for one owner in every count below.
    const EnvironmentSettings second = WithTextures();
    stack.Push(second);
    EXPECT_TRUE(stack.Records().IsInline());
    // second's own copy, the stack's and bloom's kept settings hold each texture.
    for (const auto& texture : second.bloom.remaps.lookupTextures) EXPECT_EQ(texture.use_count(), 3);
    const EnvironmentSettings third = WithTextures();
    // The defaults and second fill both inline records, so this push has to move them to the heap.
    stack.Push(third);
    EXPECT_FALSE(stack.Records().IsInline());
    EXPECT_EQ(stack.Records().Capacity(), 4u);
    ASSERT_EQ(stack.Count(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Down from 3 because bloom now keeps third's settings. A count still at 3 would mean that
        // the move left an extra copy behind.
        EXPECT_EQ(second.bloom.remaps.lookupTextures[i].use_count(), 2) << "second: its copy and the stack's";
        EXPECT_EQ(third.bloom.remaps.lookupTextures[i].use_count(), 3) << "third: also bloom's";
        EXPECT_EQ(stack.Records()[1].bloom.remaps.lookupTextures[i], second.bloom.remaps.lookupTextures[i]);
    }
    // Pushing the top itself while full copies it before the storage moves.
    stack.Push(stack.Top());
    // The stack is now full and the argument refers into its own storage. Growing before copying
    // would leave that reference dangling. The capacity doubles from 4 to 8 and the copy becomes
    // record 4.
    stack.Push(stack.Top());
    EXPECT_EQ(stack.Records().Capacity(), 8u);
    EXPECT_EQ(stack.Records()[4].bloom.remaps.lookupTextures[0], third.bloom.remaps.lookupTextures[0]);
    stack.Pop();
    stack.Pop();
    stack.Pop();
    // The fourth pop takes the count from 5 to 1 and applies the defaults, so bloom lets go of
    // third's textures too and only the local copies own them.
    stack.Pop();
    for (const auto& texture : third.bloom.remaps.lookupTextures) EXPECT_EQ(texture.use_count(), 1);
    for (const auto& texture : second.bloom.remaps.lookupTextures) EXPECT_EQ(texture.use_count(), 1);
}

TEST_F(EnvironmentSettingsTest, LookupIdsBelowZeroReleaseTheBloomTextures) {
    stack.Reset(chain.get());
    // These are the effect's own texture slots, separate from the lookup textures kept in its
    // settings.
    for (auto& texture : bloom->lookupTextures) texture = std::make_shared<Texture2D_OGL>("held");
    // The top is still the default record with all three table ids at -1, so applying its copy
    // empties every slot.
    stack.Push(stack.Top());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bloom->lookupTextures[i], nullptr) << i;
    // Only the negative slots are released; without a renderer the others keep their handle.
    stack.SetRenderer(nullptr);
    const auto kept = std::make_shared<Texture2D_OGL>("kept");
    bloom->lookupTextures[1] = kept;
    EnvironmentSettings record = stack.Top();
    // Slot 1 alone gets an id that is not negative; slots 0 and 2 stay at -1.
    record.bloom.remaps.current[1].tableId = 12;
    stack.Push(record);
    EXPECT_EQ(bloom->lookupTextures[1], kept);
    EXPECT_EQ(bloom->lookupTextures[0], nullptr);
}

TEST_F(EnvironmentSettingsTest, EyeAdaptationBytesReachBloomOnlyWithTheStage) {
    stack.Reset(chain.get());
    EnvironmentSettings record = stack.Top();
    record.bloom.bloom = 1;
    record.bloom.toneMapping = 1;
    stack.Push(record);
    // The bytes are masked while being applied: bloom sees 0 as long as the chain has no eye
    // adaptation, while the record keeps its 1.
    EXPECT_EQ(bloom->settings.bloom, 0);
    EXPECT_EQ(bloom->settings.toneMapping, 0);
    EXPECT_EQ(stack.Top().bloom.bloom, 1) << "the record itself keeps them";
    chain->SetEyeAdaptation(std::make_unique<AnyEyeAdaptation>());
    // The same record is pushed again because the bytes reach bloom when a record is applied.
    stack.Push(record);
    EXPECT_EQ(bloom->settings.bloom, 1);
    EXPECT_EQ(bloom->settings.toneMapping, 1);
    // The defaults against a chain with the stage: present, but no device to adapt on.
    const EnvironmentSettings defaults = EnvironmentSettingsStack::DefaultRecord(chain.get());
    EXPECT_EQ(defaults.bloom.toneMapping, 1);
    EXPECT_EQ(defaults.bloom.bloom, 0);
}

TEST_F(EnvironmentSettingsTest, ReapplyEvaluatesTheTopsTimedBloomValues) {
    stack.Reset(chain.get());
    EnvironmentSettings record = stack.Top();
    // Sets a target with both times zero. The current value stays at 1.35 until something
    // evaluates the transition.
    record.bloom.brightnessThreshold.SetTarget(2.5f, 0, 0);
    record.bloom.bloomScale.SetTarget(0.25f, 0, 0);
    stack.Push(record);
    // Push hands the current values over unevaluated, so bloom still sees the old threshold.
    EXPECT_EQ(bloom->settings.brightnessThreshold.current, 1.35f);
    stack.Reapply();
    EXPECT_EQ(bloom->settings.brightnessThreshold.current, 2.5f);
    EXPECT_EQ(bloom->settings.bloomScale.current, 0.25f);
    // Reapply evaluates the stack's own record, not a temporary copy, so the top holds the new
    // value afterwards.
    EXPECT_EQ(stack.Top().bloom.brightnessThreshold.current, 2.5f);
    // A chain without the effect kinds is written without them.
    PostProcessChain bare(&renderer->RenderTargets(), 1);
    // A separate stack with no renderer set; Reset must still write the chain's own values when
    // there are no effects to find.
    EnvironmentSettingsStack other;
    other.Reset(&bare);
    EXPECT_EQ(bare.m_exposureSpeed.targetValue[0], 0.5f);
}

}  // namespace
}  // namespace mrv
