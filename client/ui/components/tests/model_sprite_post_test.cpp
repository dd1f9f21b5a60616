// The model sprite's post-processing and its render state on Mesa: the standard box (model file
// 100) drawn once with an empty chain (the picture as rendered) and once with the standard post
// effects under the sprite look. Where the render is flat, the processed picture is the rendered
// one raised to display gamma (model_sprite_expected.py display); it covers the silhouette the
// script projects and nothing outside it. Also what two sprites in a frame leave behind, the
// targets large clips render into and a refused target.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/FxaaEffect.h"
#include "client/renderer/post/StandardPostEffects.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

using test::kBoxModel;

struct PostView {
    const char* what;
    int32_t pitch, yaw, offsetX, offsetY;
};

const PostView kViews[] = {
    {"front, tilted down", 128, 0, 0, 0},
    {"a quarter turn and an offset", 64, 512, 20, -10},
};

// Every field of two sun-shadow settings records.
void ExpectSameShadowSettings(const SunShadowSettings& now, const SunShadowSettings& saved, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(now.depthBits, saved.depthBits);
    EXPECT_EQ(now.mapSize, saved.mapSize);
    EXPECT_EQ(now.cascadeCount, saved.cascadeCount);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(now.updateIntervals[i], saved.updateIntervals[i]) << i;
        EXPECT_EQ(now.depthBiases[i], saved.depthBiases[i]) << i;
        EXPECT_EQ(now.fitModes[i], saved.fitModes[i]) << i;
    }
    EXPECT_EQ(now.baseSplitBlend, saved.baseSplitBlend);
    EXPECT_EQ(now.splitBlend, saved.splitBlend);
    EXPECT_EQ(now.nearDistance, saved.nearDistance);
    EXPECT_EQ(now.farDistance, saved.farDistance);
    EXPECT_EQ(now.lowQualityFraction, saved.lowQualityFraction);
    EXPECT_EQ(now.fadeFraction, saved.fadeFraction);
    EXPECT_EQ(now.casterExtension, saved.casterExtension);
    EXPECT_EQ(now.extraParameters[0], saved.extraParameters[0]);
    EXPECT_EQ(now.extraParameters[1], saved.extraParameters[1]);
    EXPECT_EQ(now.extraWord, saved.extraWord);
    EXPECT_EQ(now.clipDepthFlag, saved.clipDepthFlag);
    EXPECT_EQ(now.strength, saved.strength);
    EXPECT_EQ(now.cascadeTextureSelection, saved.cascadeTextureSelection);
    EXPECT_EQ(now.extraInt, saved.extraInt);
    EXPECT_EQ(now.trailingFlag, saved.trailingFlag);
    EXPECT_EQ(now.recordFlag, saved.recordFlag);
}

class ModelSpritePost : public test::ModelComponentFixture {
protected:
    std::shared_ptr<ModelComponent> Box(const PostView& v)
    {
        auto model = Component(1, kBoxModel);
        model->pitch = v.pitch;
        model->yaw = v.yaw;
        model->offsetX = v.offsetX;
        model->offsetY = v.offsetY;
        return model;
    }
    std::string ViewArguments(const PostView& v) const
    {
        std::ostringstream out;
        out << kZoom << " " << v.pitch << " " << v.yaw << " 0 " << v.offsetX << " " << v.offsetY << " 0 0 0";
        return out.str();
    }
    // The standard five on the renderer's chain, as the renderer makes them at start-up, and
    // the stack's default record over them.
    void AddStandardEffects()
    {
        PostProcessChain& chain = m_renderer->PostChain();
        ASSERT_TRUE(chain.Effects().empty());
        chain.CreateEyeAdaptation();
        m_effects = StandardPostEffects::AddTo(chain);
        ASSERT_NE(m_effects.bloom, nullptr);
        ASSERT_NE(m_effects.fxaa, nullptr);
        m_renderer->EnvironmentStack().SetRenderer(m_renderer.get());
        m_renderer->EnvironmentStack().Reset(&chain);
    }
    void TearDown() override
    {
        m_effects = StandardPostEffects{};
        if (m_renderer) m_renderer->PostChain().ClearEffects();
        test::ModelComponentFixture::TearDown();
    }
    // Whether the pool holds a target last named `name` of w x h.
    bool PoolHolds(const std::string& name, int32_t w, int32_t h) const
    {
        for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
            if (e.target && e.target->GetName() == name && e.colour.width == w && e.colour.height == h) return true;
        }
        return false;
    }
    bool PoolHoldsPrefix(const std::string& prefix) const
    {
        for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
            if (e.target && e.target->GetName().rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    // The pooled targets someone holds, by name: a render gives back what it took.
    std::multiset<std::string> Held()
    {
        // Targets kept alive for a frame are let go by the next ones.
        for (int i = 0; i < 2; ++i) Frame([](Batch2D&) {});
        std::multiset<std::string> held;
        for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
            if (e.target && e.target.use_count() != 1) held.insert(e.target->GetName());
        }
        return held;
    }

    // A texel whose 3 x 3 neighbourhood spans at most 6 levels a channel (at most 7.6 after
    // display gamma at 40 and above): below the anti-aliasing filter's smallest edge contrast
    // (1/32 of 255), so the filter leaves it.
    static bool Flat(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y)
    {
        for (int c = 0; c < 3; ++c) {
            int32_t lo = 255, hi = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t v = At(pixels, x + dx, y + dy)[c];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            if (hi - lo > 6 || lo < 40) return false;
        }
        return true;
    }
    // Nothing drawn in the component's rectangle.
    void ExpectBlankArea()
    {
        const auto pixels = Pixels();
        int32_t drawn = 0;
        for (int32_t y = 64; y < 192; y += 4) {
            for (int32_t x = 64; x < 192; x += 4) drawn += IsClear(At(pixels, x, y)) ? 0 : 1;
        }
        EXPECT_EQ(drawn, 0);
    }

    StandardPostEffects m_effects;
};

TEST_F(ModelSpritePost, TheLookRaisesThePictureToDisplayGammaWithinItsSilhouette)
{
    // Without effects nothing runs: the quad samples the render, no resolve target is taken.
    std::vector<std::shared_ptr<ModelComponent>> models;
    std::vector<std::vector<test::Pixel>> plain;
    for (const PostView& v : kViews) {
        SCOPED_TRACE(v.what);
        models.push_back(Box(v));
        ASSERT_TRUE(DrawnWithin(*models.back(), 30000));
        plain.push_back(Pixels());
        ExpectSilhouette(kBoxModel, ViewArguments(v), v.what);
    }
    EXPECT_FALSE(PoolHoldsPrefix("ModelSpriteResolve_"));
    EXPECT_FALSE(PoolHoldsPrefix("ModelSpriteRegion_"));

    ASSERT_NO_FATAL_FAILURE(AddStandardEffects());
    const std::multiset<std::string> held = Held();
    for (size_t i = 0; i < models.size(); ++i) {
        const PostView& v = kViews[i];
        SCOPED_TRACE(v.what);
        DrawFrame(*models[i]);
        const std::vector<test::Pixel> processed = Pixels();
        // The same silhouette, in the same place: nothing cut, nothing outside it.
        ExpectSilhouette(kBoxModel, ViewArguments(v), v.what);
        // Flat texels of the plain picture against the script's display values.
        std::vector<std::pair<int32_t, int32_t>> points;
        std::set<int32_t> values;
        std::string kind;
        for (const test::SilhouettePoint& point : test::SilhouettePoints(kBoxModel, ViewArguments(v))) {
            const int32_t x = point.x, y = point.y;
            if (!point.inside || !Flat(plain[i], x, y)) continue;
            points.emplace_back(x, y);
            const test::Pixel p = At(plain[i], x, y);
            for (int c = 0; c < 3; ++c) values.insert(p[c]);
        }
        // Lit per fragment with a specular term, the turned box has few flat texels.
        ASSERT_GT(points.size(), 8u);
        std::string arguments = "display";
        for (int32_t value : values) arguments += " " + std::to_string(value);
        std::istringstream out(test::RunModelSpriteScript(arguments));
        std::map<int32_t, int32_t> display;
        for (int32_t from, to; out >> kind >> from >> to;) display[from] = to;
        ASSERT_EQ(display.size(), values.size());
        int32_t wrong = 0, changed = 0;
        for (const auto& [x, y] : points) {
            const test::Pixel before = At(plain[i], x, y);
            const test::Pixel after = At(processed, x, y);
            for (int c = 0; c < 3; ++c) {
                const int32_t want = display[before[c]];
                changed += want != before[c] ? 1 : 0;
                if (std::abs(int32_t(after[c]) - want) > 1) {
                    if (++wrong < 5) {
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << int32_t(after[c])
                                      << " for " << int32_t(before[c]) << ", want " << want;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(changed, 0) << "the picture's values are ones display gamma changes";
    }
    // The chain ran over a copy of the picture's region into the 512 x 512 resolve target.
    EXPECT_TRUE(PoolHolds("ModelSpriteResolve_512512", 512, 512));
    EXPECT_TRUE(PoolHoldsPrefix("ModelSpriteRegion_"));
    EXPECT_EQ(Held(), held);
}

// Through the chain the sprite shows only the part of its resolve target the chain writes (the
// region's copy, each side a power of two, in the region's place), texel for pixel: the render
// clears the region alone, the chain's output is cleared only where the chain writes, and the
// quad covers that part alone. Magenta planted in both targets beforehand stays outside those
// parts and never shows. Every pixel of the clip is model_sprite_expected.py's alpha blend of
// the resolve target's texel over the backdrop inside the part, the backdrop outside it.
TEST_F(ModelSpritePost, ThroughTheChainTheSpriteClearsAndBlendsOnlyWhatTheChainWrites)
{
    ASSERT_NO_FATAL_FAILURE(AddStandardEffects());
    auto model = Box(kViews[0]);
    model->zoom = 500;
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    std::ostringstream arguments;
    arguments << "region " << kBoxModel << " " << model->zoom << " " << model->pitch << " " << model->yaw << " "
              << model->roll << " box";
    std::istringstream in(test::RunModelSpriteScript(arguments.str()));
    std::string word;
    int32_t rx = 0, ry = 0, rw = 0, rh = 0, copyW = 0, copyH = 0;
    in >> word >> rx >> ry >> rw >> rh >> word >> copyW >> copyH;
    ASSERT_GT(copyW, 0);
    ASSERT_LT(copyW, 256) << "a part of the picture, not all of it";
    // The part shown, in the picture's texels from its bottom-left corner.
    const int32_t sx0 = rx, sy0 = ry, sx1 = std::min(rx + copyW, 256), sy1 = std::min(ry + copyH, 256);
    const auto shown = [&](int32_t x, int32_t y) { return x >= sx0 && x < sx1 && y >= sy0 && y < sy1; };
    const auto inRegion = [&](int32_t x, int32_t y) { return x >= rx && x < rx + rw && y >= ry && y < ry + rh; };

    // The 256 x 256 clip renders into the 512 x 512 sprite target, the chain into the pooled
    // resolve target of that size.
    const RenderTargetHandle sprite = m_renderer->ModelSpriteTarget();
    ASSERT_NE(sprite, nullptr);
    RenderTarget_OGL* resolve = nullptr;
    for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
        if (e.target && e.target->GetName() == "ModelSpriteResolve_512512") resolve = e.target.get();
    }
    ASSERT_NE(resolve, nullptr);
    const test::Pixel kMagenta{255, 0, 255, 255};
    ASSERT_TRUE(m_main->BeginFrame());
    test::SubmitClear(*m_main, sprite.get(), ClearColour{1.0f, 0.0f, 1.0f, 1.0f});
    test::SubmitClear(*m_main, resolve, ClearColour{1.0f, 0.0f, 1.0f, 1.0f});
    m_main->EndFrame();
    Settle();

    const test::Pixel kBackdrop{0x40, 0x80, 0xC0, 0xFF};
    Frame([&](Batch2D& batch) {
        batch.DrawQuad(0, 0, test::kSize, test::kSize, 0x4080C0FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
        ComponentDrawArgs args;
        args.batch = &batch;
        args.renderer = m_renderer.get();
        args.x = 64;
        args.y = 64;
        model->Draw(args);
        batch.Flush();
    });
    const std::vector<test::Pixel> screen = test::ReadTarget(*m_main, m_target.get(), test::kSize, test::kSize);
    const std::vector<test::Pixel> written = test::ReadTarget(*m_main, resolve, 512, 512);
    const std::vector<test::Pixel> rendered = test::ReadTarget(*m_main, sprite.get(), 512, 512);

    // The work left out: outside the region the render's target keeps the magenta, inside it
    // the render cleared (its corner holds no model); outside the part the chain writes its
    // output keeps it too.
    EXPECT_EQ(test::At(rendered, 512, rx, ry), (test::Pixel{0, 0, 0, 0})) << "the region's corner, cleared";
    int32_t staleRendered = 0, staleWritten = 0, outsideRegion = 0, outsidePart = 0;
    for (int32_t y = 0; y < 256; y += 3) {
        for (int32_t x = 0; x < 256; x += 3) {
            if (!inRegion(x, y)) {
                ++outsideRegion;
                staleRendered += test::At(rendered, 512, x, y) == kMagenta ? 1 : 0;
            }
            if (!shown(x, y)) {
                ++outsidePart;
                staleWritten += test::At(written, 512, x, y) == kMagenta ? 1 : 0;
            }
        }
    }
    EXPECT_GT(outsidePart, 1000);
    EXPECT_EQ(staleRendered, outsideRegion) << "the render cleared outside the region";
    EXPECT_EQ(staleWritten, outsidePart) << "the chain's output was cleared outside what it writes";

    // The picture: the blend of the written texels over the backdrop, the backdrop elsewhere.
    std::set<uint32_t> texels;
    const auto key = [](const test::Pixel& p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    for (int32_t y = sy0; y < sy1; ++y) {
        for (int32_t x = sx0; x < sx1; ++x) texels.insert(key(test::At(written, 512, x, y)));
    }
    std::ostringstream blendArguments;
    blendArguments << "blend " << int32_t(kBackdrop[0]) << " " << int32_t(kBackdrop[1]) << " " << int32_t(kBackdrop[2])
                   << " " << int32_t(kBackdrop[3]);
    for (uint32_t t : texels) blendArguments << " " << (t >> 24) << ":" << (t >> 16 & 255) << ":" << (t >> 8 & 255) << ":" << (t & 255);
    std::istringstream blended(test::RunModelSpriteScript(blendArguments.str()));
    std::map<std::string, test::Pixel> want;
    for (std::string texel; blended >> word >> texel;) {
        int32_t c[4];
        blended >> c[0] >> c[1] >> c[2] >> c[3];
        want[texel] = test::Pixel{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    }
    ASSERT_EQ(want.size(), texels.size());
    int32_t modelPixels = 0, wrong = 0;
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const test::Pixel got = test::At(screen, test::kSize, x, y);
            test::Pixel expected = kBackdrop;
            if (shown(x, y)) {
                const test::Pixel t = test::At(written, 512, x, y);
                std::ostringstream text;
                text << int32_t(t[0]) << ":" << int32_t(t[1]) << ":" << int32_t(t[2]) << ":" << int32_t(t[3]);
                expected = want.at(text.str());
                modelPixels += t[3] != 0 ? 1 : 0;
            }
            bool same = true;
            for (int c = 0; c < 4; ++c) same = same && std::abs(int32_t(got[c]) - int32_t(expected[c])) <= (shown(x, y) ? 1 : 0);
            if (!same && ++wrong < 5) {
                ADD_FAILURE() << "(" << x << ", " << y << "): " << int32_t(got[0]) << " " << int32_t(got[1]) << " "
                              << int32_t(got[2]) << " " << int32_t(got[3]) << ", want " << int32_t(expected[0]) << " "
                              << int32_t(expected[1]) << " " << int32_t(expected[2]) << " " << int32_t(expected[3]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(modelPixels, 500) << "the box is in the part shown";
}

// Two sprites drawn in one frame each push their look and pop it, and put the lighting and the
// effect flags back: the stack holds as many records as before with its top field for field as
// it was, the chain's exposure values, effect flags and bloom settings (set on the chain by the
// world's frame, past the record) are as before, the sunlight is the one saved, the
// environment map blend samples and fades as before, the sun shadows' settings stack and the
// cascades' applied settings are field for field the world's and every effect block is
// enabled as it was.
TEST_F(ModelSpritePost, TwoSpritesInOneFrameLeaveTheRendererAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(AddStandardEffects());
    EnvironmentSettingsStack& stack = m_renderer->EnvironmentStack();
    auto first = Box(kViews[0]);
    auto second = Box(kViews[1]);
    ASSERT_TRUE(DrawnWithin(*first, 30000));
    ASSERT_TRUE(DrawnWithin(*second, 30000));

    EffectBlockSet& blocks = m_renderer->EffectBlocks();
    auto* sun = dynamic_cast<Sunlight*>(&blocks.GetBlock(28));
    ASSERT_NE(sun, nullptr);
    // A sunlight of the world's own, to be found again after the frame.
    sun->SetDirection({0.0f, -1.0f, 0.0f}, 0, 0);
    sun->SetAmbientColour({0.25f, 0.5f, 0.75f}, 0, 0);
    SunlightState sunBefore;
    sun->GetState(sunBefore);
    auto* environment = dynamic_cast<EnvironmentMapBlend*>(&blocks.GetBlock(EFFECT_GLOBAL_ENVIRONMENTMAPPING));
    ASSERT_NE(environment, nullptr);
    const std::array<float, 4> environmentBefore = environment->Parameters();
    const auto* sampledBefore = environment->GetCurrentTexture(true);
    const auto currentBefore = environment->CurrentMap(), targetBefore = environment->TargetMap();
    const uint64_t blendStart = environment->BlendStart(), blendEnd = environment->BlendEnd();
    // The world's own shadow settings over the defaults, with its shadows on.
    auto* shadows = dynamic_cast<SunlightShadows*>(&blocks.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(shadows, nullptr);
    SunShadowSettings world;
    world.cascadeCount = 3;
    world.mapSize = 2048;
    world.depthBiases[0] = -0.002f;
    world.depthBiases[2] = -0.006f;
    world.fitModes[0] = kCascadeFitSphere;
    world.farDistance = 90.0f;
    world.splitBlend = 0.4f;
    world.strength = 0.75f;
    world.recordFlag = 1;
    shadows->PushSettings(world);
    blocks.SetEnabled(EFFECT_SUNLIGHT_SHADOWS, true);
    const std::vector<SunShadowSettings> shadowStackBefore = shadows->SettingsStack();
    const SunShadowSettings appliedBefore = shadows->Cascades().Settings();
    ASSERT_EQ(appliedBefore.cascadeCount, 3u) << "the world's settings applied";
    std::vector<bool> enabledBefore;
    for (uint32_t i = 0; i < kEffectCount; ++i) enabledBefore.push_back(blocks.IsEnabled(uint8_t(i)));
    // The world's frame sets the chain itself, past the stack's record: an exposure key of its
    // own and FXAA switched on.
    PostProcessChain& chain = m_renderer->PostChain();
    chain.m_exposureKey.targetValue = {0.8f};
    chain.m_exposureKey.endTime = 0;
    m_effects.fxaa->m_enabled = 1;
    m_effects.bloom->settings.bloomScale.current = 1.75f;
    std::vector<uint8_t> flagsBefore;
    for (const PostEffectHandle& e : m_renderer->PostChain().Effects()) flagsBefore.push_back(e->m_enabled);
    const size_t count = stack.Count();
    const EnvironmentSettings before = stack.Top();
    const std::multiset<std::string> held = Held();

    DrawComponents({first.get(), second.get()});

    ASSERT_EQ(stack.Count(), count);
    const EnvironmentSettings& after = stack.Top();
    for (size_t i = 0; i < after.chain.values.size(); ++i) {
        EXPECT_EQ(after.chain.values[i].targetValue, before.chain.values[i].targetValue) << i;
        EXPECT_EQ(after.chain.values[i].endTime, before.chain.values[i].endTime) << i;
    }
    EXPECT_EQ(after.bloom.outputSRGB, before.bloom.outputSRGB);
    EXPECT_EQ(after.bloom.colourCorrection, before.bloom.colourCorrection);
    EXPECT_EQ(after.bloom.bloom, before.bloom.bloom);
    EXPECT_EQ(after.bloom.environmentInteger, before.bloom.environmentInteger);
    EXPECT_EQ(after.bloom.bloomScale.current, before.bloom.bloomScale.current);
    EXPECT_EQ(after.bloom.toneMapping, before.bloom.toneMapping);
    EXPECT_EQ(after.fxaa.enabled, before.fxaa.enabled);
    EXPECT_EQ(after.equirectangular.enabled, before.equirectangular.enabled);
    EXPECT_EQ(after.depthOfField.enabled, before.depthOfField.enabled);
    // The chain's own state is back, not the record's.
    std::vector<uint8_t> flagsAfter;
    for (const PostEffectHandle& e : m_renderer->PostChain().Effects()) flagsAfter.push_back(e->m_enabled);
    EXPECT_EQ(flagsAfter, flagsBefore);
    EXPECT_EQ(m_effects.fxaa->m_enabled, 1);
    EXPECT_EQ(chain.m_exposureKey.targetValue, (std::array<float, 1>{0.8f}));
    EXPECT_EQ(m_effects.bloom->settings.bloomScale.current, 1.75f);
    SunlightState sunAfter;
    sun->GetState(sunAfter);
    for (const auto& [saved, now] : {std::pair{sunBefore.directionEnd, sunAfter.directionEnd},
                                     std::pair{sunBefore.ambientColourEnd, sunAfter.ambientColourEnd},
                                     std::pair{sunBefore.sunColourEnd, sunAfter.sunColourEnd},
                                     std::pair{sunBefore.directionStart, sunAfter.directionStart}}) {
        EXPECT_EQ(now.time, saved.time);
        EXPECT_EQ(now.value, saved.value);
    }
    EXPECT_EQ(environment->Parameters(), environmentBefore);
    EXPECT_EQ(environment->GetCurrentTexture(true), sampledBefore);
    EXPECT_EQ(environment->CurrentMap(), currentBefore);
    EXPECT_EQ(environment->TargetMap(), targetBefore);
    EXPECT_EQ(environment->BlendStart(), blendStart);
    EXPECT_EQ(environment->BlendEnd(), blendEnd);
    ASSERT_EQ(shadows->SettingsStack().size(), shadowStackBefore.size());
    for (size_t i = 0; i < shadowStackBefore.size(); ++i) {
        ExpectSameShadowSettings(shadows->SettingsStack()[i], shadowStackBefore[i], "record " + std::to_string(i));
    }
    ExpectSameShadowSettings(shadows->Cascades().Settings(), appliedBefore, "the applied settings");
    for (uint32_t i = 0; i < kEffectCount; ++i) EXPECT_EQ(blocks.IsEnabled(uint8_t(i)), enabledBefore[i]) << "block " << i;
    // Both pictures are there.
    const auto pixels = Pixels();
    EXPECT_FALSE(IsClear(At(pixels, 128, 128)));
    EXPECT_EQ(Held(), held);
}

// Clip areas the component renders for go to the script's quantised targets, under their names
// (the renderer's sprite target and the pool's resolve target): 600 x 100 into 1024 x 1024,
// 1500 x 300 into 2048 x 512.
TEST_F(ModelSpritePost, LargeClipsRenderIntoTheScriptsTargets)
{
    ASSERT_NO_FATAL_FAILURE(AddStandardEffects());
    auto model = Box(kViews[0]);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    const std::multiset<std::string> held = Held();
    for (const auto& [w, h] : {std::pair{600, 100}, std::pair{1500, 300}}) {
        std::istringstream in(test::RunModelSpriteScript("target " + std::to_string(w) + " " + std::to_string(h)));
        std::string word;
        int32_t W = 0, H = 0;
        in >> word >> W >> H;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Frame([&](Batch2D& batch) {
            const ClipRect saved = m_renderer->Clip();
            m_renderer->Clip() = ClipRect{0, 0, w, h, w, h};
            ComponentDrawArgs args;
            args.batch = &batch;
            args.renderer = m_renderer.get();
            args.x = 64;
            args.y = 0;
            model->Draw(args);
            EXPECT_EQ(m_renderer->Clip().right, w) << "the clip comes back";
            EXPECT_EQ(m_renderer->Clip().bottom, h);
            m_renderer->Clip() = saved;
            batch.Flush();
        });
        const std::string suffix = std::to_string(W) + std::to_string(H);
        const RenderTargetHandle& shared = m_renderer->ModelSpriteTarget();
        ASSERT_TRUE(shared && shared->GetColourTexture(0) != nullptr);
        EXPECT_EQ(shared->GetName(), "ModelSprite_" + suffix);
        EXPECT_EQ(shared->GetColourTexture(0)->GetDesc().width, W);
        EXPECT_EQ(shared->GetColourTexture(0)->GetDesc().height, H);
        EXPECT_TRUE(PoolHolds("ModelSpriteResolve_" + suffix, W, H));
    }
    EXPECT_EQ(Held(), held);
}

// A clip too wide for any texture the device makes: the target is refused, nothing is drawn,
// every pooled target it took is given back, the look is popped and the clip is the one set.
TEST_F(ModelSpritePost, ARefusedTargetDrawsNothingAndGivesEverythingBack)
{
    ASSERT_NO_FATAL_FAILURE(AddStandardEffects());
    auto model = Box(kViews[0]);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    const size_t count = m_renderer->EnvironmentStack().Count();
    const std::multiset<std::string> held = Held();
    const auto [drawn, after] = DrawUnderTooWideClip(*model);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(after.left, 0);
    EXPECT_EQ(after.top, 0);
    EXPECT_EQ(after.right, 70000);
    EXPECT_EQ(after.bottom, 200);
    EXPECT_EQ(m_renderer->EnvironmentStack().Count(), count);
    EXPECT_EQ(Held(), held);
    ExpectBlankArea();
}

// The sprites' look over a top record, its values worked from the lighting's post values
// (0.5, 2, 7, 3): exposure key and auto-exposure range 0.5, 2 and 7 held at once, bloom scale 3
// without eye adaptation or tone mapping, sRGB output, FXAA on, colour correction (the bloom's
// and the effect's) and depth of field off; the other values stay the top's.
TEST(ModelSpriteLook, ThePostValuesGoIntoTheTopRecordsCopy)
{
    EnvironmentSettings top;
    const float chain[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    for (size_t i = 0; i < 6; ++i) {
        top.chain.values[i].targetValue = {chain[i]};
        top.chain.values[i].endTime = 90 + i;
    }
    top.bloom.outputSRGB = 0;
    top.bloom.colourCorrection = 1;
    top.bloom.bloom = 1;
    top.bloom.toneMapping = 1;
    top.equirectangular.enabled = 1;
    top.depthOfField.enabled = 1;
    top.outline.enabled = 1;
    ModelSpriteLighting lighting;
    const float post[4] = {0.5f, 2.0f, 7.0f, 3.0f};
    for (size_t i = 0; i < 4; ++i) lighting.postValues[i] = post[i];
    const EnvironmentSettings look = ModelComponent::SpriteLook(top, lighting);
    const struct {
        size_t slot;
        float value;
        uint64_t endTime;
    } values[] = {{0, 0.01f, 90}, {1, 1.5f, 91}, {2, 0.5f, 0}, {3, 2.0f, 0}, {4, 7.0f, 0}, {5, 0.5f, 95}};
    for (const auto& v : values) {
        EXPECT_EQ(look.chain.values[v.slot].targetValue[0], v.value) << v.slot;
        EXPECT_EQ(look.chain.values[v.slot].endTime, v.endTime) << v.slot;
    }
    EXPECT_EQ(look.bloom.outputSRGB, 1);
    EXPECT_EQ(look.bloom.colourCorrection, 0);
    EXPECT_EQ(look.bloom.bloom, 0);
    EXPECT_EQ(look.bloom.environmentInteger, 2);
    EXPECT_EQ(look.bloom.bloomScale.current, 3.0f);
    EXPECT_EQ(look.bloom.toneMapping, 0);
    EXPECT_EQ(look.fxaa.enabled, 1);
    EXPECT_EQ(look.equirectangular.enabled, 0);
    EXPECT_EQ(look.depthOfField.enabled, 0);
    EXPECT_EQ(look.outline.enabled, 1);
    EXPECT_EQ(ModelComponent::ResolveTargetName(1024, 1024), "ModelSpriteResolve_10241024");
}

}  // namespace
}  // namespace mrv
