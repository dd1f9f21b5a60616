// The bodies of the graphics options on the real effect block set: the active, ready and
// effective masks and block quality levels each level leaves (the blocks touched replaced by
// test blocks that report their calls), and the renderer values the bodies write.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "client/prefs/tests/PrefsTestSupport.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/renderer/materials/MaterialTable.h"

namespace mrv {
namespace {

using prefs_test::PreferencesFixture;

// A block with a quality level whose availability and quality answers a test chooses.
class ProbeBlock final : public RendererEffectBlock {
public:
    // Passes null for both base arguments; the overrides answer from the probe's own fields and
    // use neither.
    ProbeBlock(bool available, bool acceptsQuality)
        : RendererEffectBlock(nullptr, nullptr), available(available), acceptsQuality(acceptsQuality) {}
    bool IsAvailable() override { return available; }
    bool Update() override {
        ++updates;
        return true;
    }
    // Logs the level and answers, but leaves m_qualityLevel alone. What the tests read through
    // Quality() was therefore stored by the code that made the call, even when the answer was a
    // refusal.
    bool SetQualityLevel(int32_t level) override {
        qualityCalls.push_back(level);
        return acceptsQuality;
    }
    // Public and mutable so that a test can change the answers after the block is installed, as
    // the refused quality test does with block 29.
    bool available;
    bool acceptsQuality;
    int updates = 0;
    std::vector<int32_t> qualityCalls;
};

// Derives from the real class because the VolumetricLighting test reads sampleCount from it.
// IsReady answers false and IsInactive true, yet the test expects the ready and effective bits of
// block 48 to be set, so those bits cannot be copies of these answers.
class VolumetricProbe final : public VolumetricScattering {
public:
    VolumetricProbe() : VolumetricScattering(nullptr, nullptr) {}
    bool Update() override { return true; }
    bool IsAvailable() override { return true; }
    bool SetQualityLevel(int32_t) override { return true; }
    bool IsReady() const override { return false; }
    bool IsInactive(const EffectBlockSet&) const override { return true; }
};

// Counts how often every cached texture was dropped.
class CountingCache final : public RenderTextureCache {
public:
    // Counts through a pointer because the cache is moved into the ViewportMap and the test keeps
    // no handle on it.
    explicit CountingCache(int* releases) : m_releases(releases) {}
    void ReleaseAll() override { ++*m_releases; }

private:
    int* m_releases;
};

// Records what a view is told about the render scale.
class ViewProbe final : public Renderer2DParts {
public:
    // Writes to the fixture's viewScale, whose initial 0 means that no scale has been announced
    // yet.
    explicit ViewProbe(float* scale) : m_scale(scale) {}
    Batch2D* GetBatch2D() override { return nullptr; }
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}
    void EndFrame() override {}
    void OnDeviceEvent(const DeviceEvent*) override {}
    void SetRenderScale(float scale) override { *m_scale = scale; }

private:
    float* m_scale;
};

// Every block number the bodies touch.
constexpr uint8_t kTouched[] = {23, 25, 26, 29, 31, 32, 33, 34, 35, 36, 37, 40, 42, 46, 47,
                                52, 53, 57, 64, 65, 88, 90, 94, 95, 96, 97, 102, 103};

class GraphicsLevelBodiesTest : public PreferencesFixture {
protected:
    // The base SetUp comes first because the later lines use the renderer and the effect set.
    // Blocks 48 and 50 are not in kTouched: the options need their real types, so they get their
    // own replacements.
    void SetUp() override {
        PreferencesFixture::SetUp();
        for (uint8_t index : kTouched) Probe(index);
        Effects().ReplaceBlockForTest(48, std::make_unique<VolumetricProbe>(), true);
        auto map = std::make_unique<ViewportMap>(renderer.get(), &Effects());
        // The counting cache goes in before the map is moved into the effect set; afterwards the
        // local pointer is empty.
        map->SetTextureCache(std::make_unique<CountingCache>(&cacheReleases));
        Effects().ReplaceBlockForTest(50, std::move(map), true);
        // Bloom and DOF write to the top environment, so the stack needs an entry before a test
        // reads Top().
        renderer->EnvironmentStack().Push(EnvironmentSettings{});
        renderer->SetRenderer2D(std::make_unique<ViewProbe>(&viewScale));
    }
    ProbeBlock& Probe(uint8_t index, bool available = true, bool acceptsQuality = true) {
        auto block = std::make_unique<ProbeBlock>(available, acceptsQuality);
        // The reference is taken before the move and stays good until the same index is replaced
        // again.
        ProbeBlock& ref = *block;
        Effects().ReplaceBlockForTest(index, std::move(block), true);
        return ref;
    }
    // The cast is unchecked, so the index must hold a ProbeBlock. That rules out 48 and 50, and
    // also 52 once a test has put an AvailabilityBlock there.
    ProbeBlock& Block(uint8_t index) { return static_cast<ProbeBlock&>(Effects().GetBlock(index)); }
    int32_t Quality(uint8_t index) { return static_cast<RendererEffectBlock&>(Effects().GetBlock(index)).m_qualityLevel; }
    // The level applied whatever the option held before.
    template <typename Option>
    void Put(Option& option, int32_t level) {
        // Reapply takes no level and works from the stored one, so the store must come first.
        // Storing quietly also avoids running the body twice.
        option.StoreBitsQuietly(level);
        option.Reapply(*renderer, Effects());
    }
    // Each listed block is switched on (and ready, and effective) or off.
    void ExpectStates(std::initializer_list<uint8_t> on, std::initializer_list<uint8_t> off) {
        const EffectMask active = Effects().EnabledMask(), ready = Effects().ReadyMask(), effective = Effects().ActiveMask();
        for (uint8_t index : on) {
            // A uint8_t would be streamed as a character, so the cast makes a failure show the
            // block number.
            EXPECT_TRUE(active.Test(index)) << int(index);
            EXPECT_TRUE(ready.Test(index)) << int(index);
            EXPECT_TRUE(effective.Test(index)) << int(index);
        }
        for (uint8_t index : off) {
            EXPECT_FALSE(active.Test(index)) << int(index);
            EXPECT_FALSE(effective.Test(index)) << int(index);
        }
    }
    EnvironmentSettings& Top() { return renderer->EnvironmentStack().Top(); }

    int cacheReleases = 0;
    float viewScale = 0.0f;
};

TEST_F(GraphicsLevelBodiesTest, LightingQualityLevelsSwitchTheirBlocks) {
    Preferences& p = Loaded();
    struct Row {
        int32_t level;
        std::initializer_list<uint8_t> on, off;
    };
    // The levels build on each other: 53 and 25 are on throughout, level 1 adds 23, 46, 47 and 57,
    // level 2 adds 96 and level 3 adds 52.
    const Row rows[] = {
        {0, {53, 25}, {23, 46, 47, 52, 57, 96}},
        {1, {53, 23, 46, 47, 25, 57}, {52, 96}},
        {2, {53, 23, 46, 47, 25, 57, 96}, {52}},
        {3, {53, 23, 46, 47, 25, 57, 96, 52}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        Put(p.LightingQuality, row.level);
        ExpectStates(row.on, row.off);
    }
    // An unavailable block stays off; the option keeps its level.
    Put(p.LightingQuality, 0);
    // Swapped in while the option is at 0, so going to 3 is what tries to switch the block on.
    Effects().ReplaceBlockForTest(52, std::make_unique<prefs_test::AvailabilityBlock>(false), true);
    Set(p.LightingQuality, 3);
    EXPECT_EQ(p.LightingQuality.m_value, 3);
    ExpectStates({96, 57}, {52});
}

// Exactly one of blocks 31 to 34 is on, at 31 plus the level, so level 2 gives 33. Block 37 needs
// both a level above 1 and depth textures, hence the two devices.
TEST_F(GraphicsLevelBodiesTest, ShadowQualitySetsTheBlockLevelsAndOneQualityDefine) {
    for (bool depthTextures : {true, false}) {
        SCOPED_TRACE(depthTextures);
        DeviceLimits limits;
        limits.depthTextures = depthTextures;
        Build(limits).ApplyLoad({}, false);
        Preferences& p = *preferences;
        for (int32_t level = 0; level <= 3; ++level) {
            SCOPED_TRACE(level);
            Put(p.ShadowQuality, level);
            EXPECT_EQ(Quality(29), level);
            EXPECT_EQ(Quality(35), level);
            const bool translucent = level > 1 && depthTextures;
            // The sum is an int, and a braced list of uint8_t rejects that narrowing without the
            // cast.
            ExpectStates({uint8_t(31 + level)}, {});
            for (int32_t other = 0; other <= 3; ++other) {
                if (other != level) {
                    EXPECT_FALSE(Effects().IsEnabled(uint8_t(31 + other))) << other;
                }
            }
            EXPECT_EQ(Effects().IsEnabled(37), translucent);
        }
    }
}

TEST_F(GraphicsLevelBodiesTest, ARefusedQualitySwitchesTheBlockOffAndKeepsTheValue) {
    Preferences& p = Loaded();
    // Without this precondition, finding block 29 off at the end would prove nothing about the
    // refusal.
    ASSERT_TRUE(Effects().IsEnabled(29));
    Block(29).acceptsQuality = false;
    Set(p.ShadowQuality, 3);
    EXPECT_EQ(p.ShadowQuality.m_value, 3);
    // The refused level is still stored on the block. The refusal affects block 29 alone: 35
    // accepts the level, and 34, which is 31 plus 3, comes on.
    EXPECT_EQ(Quality(29), 3);
    ExpectStates({35, 34}, {29});
    EXPECT_TRUE(Effects().ReadyMask().Test(29));
}

TEST_F(GraphicsLevelBodiesTest, ShadowsBackOnReappliesTheShadowQuality) {
    Preferences& p = Loaded();
    Set(p.ShadowQuality, 2);
    std::vector<std::pair<int32_t, int32_t>> heard;
    p.ShadowQuality.SetPostApplyCallback([&](FourLevel v, FourLevel previous) { heard.emplace_back(v, previous); });
    // Drops anything the callback may have heard on registration, so the list holds just what the
    // two Shadows changes cause.
    heard.clear();
    Set(p.Shadows, 0);
    ExpectStates({}, {29, 35, 36});
    EXPECT_TRUE(heard.empty());
    // Emptied before shadows return, so the later check covers that step and not the earlier
    // change to level 2.
    Block(29).qualityCalls.clear();
    Set(p.Shadows, 1);
    ExpectStates({29, 35}, {36});
    // The reapplied level arrives as both new and previous value, since ShadowQuality itself never
    // left 2.
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
    // The level is already stored: the quality is not asked again.
    EXPECT_TRUE(Block(29).qualityCalls.empty());
    EXPECT_EQ(Quality(29), 2);
}

// Samples double with the level while the block's quality is one below it: level 3 gives 32
// samples and quality 2. Level 0 resets the quality to -1 but leaves the sample count, so the 64
// from level 4 remains.
TEST_F(GraphicsLevelBodiesTest, VolumetricLightingSetsSamplesAndQuality) {
    Preferences& p = Loaded();
    auto& block = static_cast<VolumetricProbe&>(Effects().GetBlock(48));
    const int32_t samples[] = {8, 16, 32, 64};
    for (int32_t level = 1; level <= 4; ++level) {
        Put(p.VolumetricLighting, level);
        ExpectStates({48}, {});
        EXPECT_EQ(block.sampleCount, samples[level - 1]);
        EXPECT_EQ(block.m_qualityLevel, level - 1);
    }
    Set(p.VolumetricLighting, 0);
    ExpectStates({}, {48});
    EXPECT_EQ(block.m_qualityLevel, -1);
    EXPECT_EQ(block.sampleCount, 64);
}

TEST_F(GraphicsLevelBodiesTest, ReflectionLevelsWithAndWithoutRefraction) {
    for (bool refraction : {true, false}) {
        SCOPED_TRACE(refraction);
        // Replaced before the preferences are built and loaded, so the load already meets the
        // chosen availability.
        Probe(95, refraction);
        Preferences& p = Loaded();
        struct Row {
            int32_t level;
            std::initializer_list<uint8_t> on, off;
            int32_t reflectionQuality, causticsQuality;
        };
        // Block 95 is missing from the on lists because it depends on the device as well; the loop
        // checks it separately. A quality of -1 marks a block the level leaves off, so level 1
        // gives 94 quality 1 and 42 still -1.
        const Row rows[] = {
            {0, {88}, {42, 94, 95, 90}, -1, -1},
            {1, {88, 90, 94}, {42}, 1, -1},
            {2, {88, 90, 94, 42}, {}, 2, 2},
            {3, {88, 90, 94, 42}, {}, 3, 3},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.level);
            Put(p.Reflections, row.level);
            ExpectStates(row.on, row.off);
            EXPECT_EQ(Effects().IsEnabled(95), refraction && row.level > 0);
            EXPECT_EQ(Quality(94), row.reflectionQuality);
            EXPECT_EQ(Quality(42), row.causticsQuality);
        }
    }
}

TEST_F(GraphicsLevelBodiesTest, TexturingSetsBlocksQualityAndTheViewportMapFormat) {
    struct Device {
        bool s3tc, etc2, srgb;
        // Without srgb the flags lose 0x80, so 0xA0 becomes 0x20. The last device has both formats
        // and gets 0x02, which is the S3TC value 0x82 less 0x80, so S3TC takes precedence over
        // ETC2. With neither format, both modes give the same flags.
        uint32_t modeOneFlags, modeTwoFlags;
    };
    for (const Device& d : {Device{true, false, true, 0x82, 0xA0}, Device{false, true, true, 0x84, 0xA0},
                            Device{false, false, true, 0xA0, 0xA0}, Device{true, true, false, 0x02, 0x20}}) {
        SCOPED_TRACE(d.modeOneFlags);
        DeviceLimits limits;
        limits.s3tc = d.s3tc;
        limits.etc2 = d.etc2;
        limits.srgb = d.srgb;
        Build(limits).ApplyLoad({}, false);
        Preferences& p = *preferences;
        auto& map = static_cast<ViewportMap&>(Effects().GetBlock(50));
        // Forced on so that finding 65 off after level 1 is the option's doing.
        Effects().SetEnabled(65, true);
        Set(p.Texturing, 1);
        ExpectStates({26, 64}, {65});
        EXPECT_EQ(TextureQualityLevel(), 1);
        EXPECT_EQ(map.TextureMode(), 1);
        EXPECT_EQ(map.FormatFlags(), d.modeOneFlags);
        // Counted relative to this point because the build, the load and the earlier levels may
        // have released textures. Going to 0 must add nothing, and going from 0 to 2 exactly one
        // release.
        const int before = cacheReleases;
        Set(p.Texturing, 0);
        ExpectStates({64}, {26});
        EXPECT_EQ(TextureQualityLevel(), 0);
        EXPECT_EQ(cacheReleases, before);
        Set(p.Texturing, 2);
        ExpectStates({26}, {64, 65});
        EXPECT_EQ(TextureQualityLevel(), 2);
        EXPECT_EQ(map.FormatFlags(), d.modeTwoFlags);
        EXPECT_EQ(cacheReleases, before + 1);
    }
}

// The link works both ways: switching GroundBlending off takes Texturing to 0, and raising
// Texturing switches GroundBlending back on. A refusing predicate stops the second step without
// holding Texturing back.
TEST_F(GraphicsLevelBodiesTest, GroundBlendingAndTexturingHoldEachOtherConsistent) {
    Preferences& p = Loaded();
    ASSERT_EQ(p.Texturing.m_value, 2);
    Set(p.GroundBlending, 0);
    EXPECT_EQ(p.Texturing.m_value, 0);
    EXPECT_EQ(TextureQualityLevel(), 0);
    Set(p.Texturing, 2);
    EXPECT_EQ(p.GroundBlending.m_value, 1);
    EXPECT_EQ(TextureQualityLevel(), 2);

    Set(p.GroundBlending, 0);
    // Installed after GroundBlending is set to 0, so that it blocks just the change Texturing asks
    // for.
    p.GroundBlending.m_mayChangePredicate = [] { return false; };
    Set(p.Texturing, 2);
    EXPECT_EQ(p.Texturing.m_value, 2);
    EXPECT_EQ(p.GroundBlending.m_value, 0);
}

TEST_F(GraphicsLevelBodiesTest, OnOffOptionsSwitchTheirBlock) {
    Preferences& p = Loaded();
    struct Row {
        PreferenceRecord* option;
        uint8_t block;
        bool onAtOne;
    };
    for (const Row& row : {Row{&p.FlickeringEffects, 40, false}, Row{&p.CanopyCutout, 103, true},
                           Row{&p.SmoothClipFade, 102, true}}) {
        SCOPED_TRACE(row.option->Key());
        // The sequence crosses the switch in both directions. FlickeringEffects is inverted: at
        // level 0 both sides of the comparison below are false, so block 40 is expected on.
        for (int32_t level : {0, 1, 0}) {
            row.option->SetBits(level, *renderer, Effects());
            EXPECT_EQ(Effects().IsEnabled(row.block), (level == 1) == row.onAtOne) << level;
        }
    }
}

TEST_F(GraphicsLevelBodiesTest, BloomWritesItsFiveValuesPerLevelAndZeroOnlyTheFlag) {
    Preferences& p = Loaded();
    struct Row {
        int32_t level, quality, a, b, c, d;
    };
    // Level 2 comes last on purpose for the check that follows: its kawaseQuality of 4 is shared
    // with no other row, so finding 4 after level 0 shows the values were left as they were.
    for (const Row& row : {Row{1, 0, 3, 1, 0, 2}, Row{3, 2, 5, 3, -1, 3}, Row{2, 1, 4, 2, 0, 3}}) {
        Put(p.Bloom, row.level);
        const PostEffectParams& bloom = Top().bloom;
        EXPECT_EQ(bloom.bloom, 1);
        // Comparing arrays reports all five values in one failure.
        EXPECT_EQ((std::array<int32_t, 5>{bloom.environmentIntegers[1], bloom.kawaseQuality, bloom.dualFilterIterations,
                                          bloom.brightPassSourceLevel, bloom.environmentIntegers[0]}),
                  (std::array<int32_t, 5>{row.quality, row.a, row.b, row.c, row.d}))
            << row.level;
    }
    Set(p.Bloom, 0);
    const PostEffectParams& bloom = Top().bloom;
    EXPECT_EQ(bloom.bloom, 0);
    EXPECT_EQ(bloom.kawaseQuality, 4);
    EXPECT_EQ(bloom.environmentIntegers[0], 3);
}

TEST_F(GraphicsLevelBodiesTest, FlagAndValueOptionsWriteTheRenderer) {
    Preferences& p = Loaded();
    Set(p.DOF, 0);
    EXPECT_EQ(Top().depthOfField.enabled, 0);
    Set(p.DOF, 1);
    EXPECT_EQ(Top().depthOfField.enabled, 1);
    Set(p.EntityHighlights, 0);
    EXPECT_FALSE(renderer->HighlightPass().enabled);
    Set(p.EntityHighlights, 1);
    EXPECT_TRUE(renderer->HighlightPass().enabled);
    Set(p.HapticFeedback, 1);
    EXPECT_EQ(HapticFeedbackFlag().load(), 1);
    Set(p.HapticFeedback, 0);
    EXPECT_EQ(HapticFeedbackFlag().load(), 0);
    Set(p.InterfaceScale, 250u);
    EXPECT_EQ(renderer->interfaceScale, 250u);
}

TEST_F(GraphicsLevelBodiesTest, GameRenderScaleChangesTheScaleOnlyWhenItDiffers) {
    Preferences& p = Loaded();
    EXPECT_FALSE(renderer->renderSizeChanged);
    // Put runs the body even though the option already holds 100, so the unchanged flag comes from
    // the body comparing scales. The percentage becomes a factor: 150 gives 1.5.
    Put(p.GameRenderScale, 100);
    EXPECT_FALSE(renderer->renderSizeChanged);
    EXPECT_EQ(viewScale, 0.0f);
    Set(p.GameRenderScale, 150u);
    EXPECT_EQ(renderer->gameRenderScale, 1.5f);
    EXPECT_EQ(viewScale, 1.5f);
    EXPECT_TRUE(renderer->renderSizeChanged);
    // Cleared by hand so that the next check sees a fresh change and not the flag left by the
    // previous one.
    renderer->renderSizeChanged = false;
    Set(p.GameRenderScale, 100u);
    EXPECT_TRUE(renderer->renderSizeChanged);
    renderer->renderSizeChanged = false;
    Put(p.GameRenderScale, 100);
    EXPECT_FALSE(renderer->renderSizeChanged);
    EXPECT_EQ(renderer->gameRenderScale, 1.0f);
}

TEST_F(GraphicsLevelBodiesTest, AmbientOcclusionSwitchesItsBlockAndLevel) {
    Preferences& p = Loaded();
    Set(p.AmbientOcclusion, 2);
    ExpectStates({97}, {});
    EXPECT_EQ(renderer->ambientOcclusionLevel, 2);
    EXPECT_EQ(SsaoMode.load(), 2u) << "the occlusion pass's mode";
    // Remembered to show that switching the block off and on again does not call Update once more.
    const int updates = Block(97).updates;
    Set(p.AmbientOcclusion, 0);
    ExpectStates({}, {97});
    EXPECT_EQ(renderer->ambientOcclusionLevel, 0);
    EXPECT_EQ(SsaoMode.load(), 0u);
    Set(p.AmbientOcclusion, 1);
    ExpectStates({97}, {});
    EXPECT_EQ(Block(97).updates, updates);
    EXPECT_EQ(renderer->ambientOcclusionLevel, 1);
    EXPECT_EQ(SsaoMode.load(), 1u);
}

// The anisotropy is two to the power of the level: 4 gives 16 and 0 gives 1. The samplers are
// shared state reached through GetDefaultRenderStates, not through the option.
TEST_F(GraphicsLevelBodiesTest, AnisotropicFilteringSetsTheSharedSamplers) {
    Preferences& p = Loaded();
    Set(p.AnisotropicFiltering, 4);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(GetDefaultRenderStates(), nullptr);
    EXPECT_EQ(GetDefaultRenderStates()->m_anisoTrilinearWrapSampler.m_anisotropy, 16.0f);
    EXPECT_EQ(GetDefaultRenderStates()->m_anisoBilinearClampSampler.m_anisotropy, 16.0f);
    Set(p.AnisotropicFiltering, 0);
    EXPECT_EQ(GetDefaultRenderStates()->m_anisoTrilinearWrapSampler.m_anisotropy, 1.0f);
}

}  // namespace
}  // namespace mrv
