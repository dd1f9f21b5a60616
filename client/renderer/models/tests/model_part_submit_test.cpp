// Mesh parts submitted into a real render-queue set: which parts are queued at all, their
// queue by alpha mode and refraction, shadow and highlight draws, levels of detail and the
// sort keys, against draw_expected.py.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include "ModelTestSupport.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/BloomPreference.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLightShadowRange.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/models/ModelPartDrawJob.h"

namespace mrv {
namespace {

using test::PlainBlock;

class ModelPartSubmit : public test::ModelQueueTest {
protected:
    void SetUp() override
    {
        ModelQueueTest::SetUp();
        if (HasFatalFailure()) return;
        test::AddPart(model, {{0, 0, 0}, {4, 0, 0}, {0, 6, 0}});
        model.ComputeBounds();
        part().drawState.passMask = 0x11B;
        part().drawState.drawFlags = 0;
        part().geometry->boneIdCount = 1;
        for (test::CountingPass* pass : {&shadow, &depth, &main, &highlight}) view.AddPass(pass);
        view.passMask = 0xFFFFFFFFu;
        view.camera.view(3, 2) = 100.0f;  // the model 100 units ahead
        for (uint8_t index : {uint8_t(23), uint8_t(25), uint8_t(26), uint8_t(27), uint8_t(95), uint8_t(97)}) {
            renderer->EffectBlocks().ReplaceBlockForTest(index, std::make_unique<PlainBlock>(), false);
        }
        renderer->EffectBlocks().ReplaceBlockForTest(29, std::make_unique<test::SunBlock>(), false);
    }
    ModelPart& part() { return *model.parts[0]; }
    size_t AllEntries()
    {
        size_t n = 0;
        for (int s = 0; s < 10; ++s)
            for (int q = 0; q < 10; ++q) n += Entries(s, q);
        return n;
    }
    void Submit(uint8_t index = 0)
    {
        set->Clear();
        model.SubmitPart(part(), set->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr, index);
    }
    void SetAlpha(int mode) { part().drawState.alphaMode = &MaterialAlphaMode::kValues[mode]; }
    void Define(uint8_t index, bool on) { renderer->EffectBlocks().SetEnabled(index, on); }

    test::CountingPass shadow{0, "shadow", log}, depth{3, "depth", log}, main{4, "main", log},
        highlight{8, "highlight", log};
    RenderViewDesc view;
    Model model;
};

TEST_F(ModelPartSubmit, WhatIsQueuedAndWhere)
{
    Submit();
    EXPECT_EQ(Entries(3, 0), 1u);
    EXPECT_EQ(Entries(4, 0), 1u);
    EXPECT_EQ(AllEntries(), 2u);  // no shadow flag, no highlight
    // A pass mask that meets none, and draw flag 0x400, queue nothing.
    view.passMask = 0x20;
    Submit();
    EXPECT_EQ(AllEntries(), 0u);
    view.passMask = 0xFFFFFFFFu;
    part().drawState.drawFlags = kDrawNotRendered;
    Submit();
    EXPECT_EQ(AllEntries(), 0u);
    part().drawState.drawFlags = 0;
    // Visibility classes 1 and 2 by TEXTURE_ALBEDO_GLOBAL.
    struct Case {
        int32_t cls;
        bool albedoGlobal;
        size_t entries;
    };
    for (const Case& k : {Case{1, false, 2}, Case{1, true, 0}, Case{2, false, 0}, Case{2, true, 2}, Case{0, true, 2}}) {
        part().visibilityClass = &ModelVisibilityClass::kValues[k.cls];
        Define(26, k.albedoGlobal);
        Submit();
        EXPECT_EQ(AllEntries(), k.entries) << k.cls << " " << k.albedoGlobal;
    }
    part().visibilityClass = &ModelVisibilityClass::kValues[0];
    Define(26, false);
    // Blended parts go to queue 2, alpha-tested ones to 1; an opaque refractive one to 5 only with REFRACTION.
    SetAlpha(2);
    Submit();
    EXPECT_EQ(Entries(4, 2), 1u);
    SetAlpha(1);
    Submit();
    EXPECT_EQ(Entries(4, 1), 1u);
    SetAlpha(0);
    part().materialScalars[0] = 0.3f;
    Define(95, true);
    Submit();
    EXPECT_EQ(Entries(4, 5), 1u);
    Define(95, false);
    Submit();
    EXPECT_EQ(Entries(4, 0), 1u);
}

TEST_F(ModelPartSubmit, ABlendedPartIsPlacedByTheModelBox)
{
    test::AddPart(model, {{0, 0, 50}, {4, 0, 50}, {0, 6, 60}});
    model.ComputeBounds();  // model box z 0 to 60; the first part's own box z 0 only
    model.parts[0]->drawState.passMask = 0x10;
    const ModelViewExtent own = part().ComputeViewExtent(false, view);
    const ModelViewExtent whole = part().ComputeViewExtent(true, view);
    EXPECT_FLOAT_EQ(own.box.centre.z, 0.0f);
    EXPECT_FLOAT_EQ(whole.box.centre.z, 30.0f);
    EXPECT_FLOAT_EQ(own.nearest, 100.0f);
    SetAlpha(2);
    Submit();
    ASSERT_EQ(Entries(4, 2), 1u);
    EXPECT_FLOAT_EQ(set->Queue(4, 2).entries[0].drawItem->bounds.centre.z, 30.0f);
}

TEST_F(ModelPartSubmit, ShadowAndHighlightDraws)
{
    // Passes 0 and 1 take only parts with draw flag 0x80 and Renderable bit 0.
    struct Case {
        uint64_t drawFlags;
        int32_t renderable;
        size_t entries;
    };
    for (const Case& k : {Case{0, 1, 0}, Case{kDrawCastsShadows, 0, 0}, Case{kDrawCastsShadows, 1, 1}}) {
        part().drawState.drawFlags = k.drawFlags;
        part().flags = k.renderable;
        Submit();
        EXPECT_EQ(Entries(0, 0), k.entries) << k.drawFlags << " " << k.renderable;
    }
    // Highlight: queues 7 and 7, or 8 and 9 without a highlight scale; the first draw is marked.
    part().drawState.drawFlags = kDrawHighlight;
    model.highlightColour[3] = 0.5f;
    model.highlightScale = 1.0f;
    Submit();
    ASSERT_EQ(Entries(8, 7), 2u);
    EXPECT_EQ(static_cast<ModelPieceDrawJob*>(set->Queue(8, 7).entries[0].drawItem)->highlightDraw, 1);
    EXPECT_EQ(static_cast<ModelPieceDrawJob*>(set->Queue(8, 7).entries[1].drawItem)->highlightDraw, 0);
    model.highlightScale = 0.0f;
    Submit();
    EXPECT_EQ(Entries(8, 8), 1u);
    EXPECT_EQ(Entries(8, 9), 1u);
    model.highlightColour[3] = 0.0f;
    Submit();
    EXPECT_EQ(Entries(8, 8) + Entries(8, 9) + Entries(8, 7), 0u);
}

TEST_F(ModelPartSubmit, LevelsAndKeys)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_DRAW_EXPECTED);
    for (float n : {5000.0f, 8500.0f, 14450.1f, 1e9f}) {
        char key[32];
        std::snprintf(key, sizeof key, "%.1f", double(n));
        EXPECT_EQ(std::to_string(ModelPart::DistanceLevel(n, 5000.0f, 8500.0f, 1.7f)), expected.at("s1 " + std::string(key)));
        EXPECT_EQ(std::to_string(ModelPart::DistanceLevel(n, 12000.0f, 26400.0f, 2.2f)),
                  expected.at("s2 " + std::string(key)));
    }
    for (const char* size : {"0.01", "0.005", "0.001", "0.0001"}) {
        EXPECT_EQ(std::to_string(ModelPart::ScreenLevel(std::stof(size))), expected.at("screen " + std::string(size)));
    }
    for (int mode = 0; mode < 6; ++mode) {
        char got[32];
        std::snprintf(got, sizeof got, "%016llx", static_cast<unsigned long long>(ModelSortKey(mode, 2, 63, 7, 120)));
        EXPECT_EQ(got, expected.at("key " + std::to_string(mode))) << mode;
    }
    // One level: every selection 0 whatever the distance.
    part().geometry->lodCount = 1;
    for (float ahead : {10.0f, 9000.0f, 1e6f}) {
        view.camera.view(3, 2) = ahead;
        part().lodSelection[0] = part().lodSelection[1] = part().lodSelection[2] = 7;
        part().SelectLod(part().ComputeViewExtent(false, view), view, false);
        EXPECT_EQ(part().lodSelection[0] + part().lodSelection[1] + part().lodSelection[2], 0u) << ahead;
    }
    // Pass 4, first group priority 3, part index 20: p = 0x3F in the queued key.
    view.camera.view(3, 2) = 120.0f;
    part().faceGroups[0].priority = 3;
    Submit(20);
    ASSERT_EQ(Entries(4, 0), 1u);
    const RenderQueue& queue = set->Queue(4, 0);
    const uint64_t want = ModelSortKey(queue.sortMode, 2, 0x3F, part().drawState.programs[4].ProgramId(), 120);
    EXPECT_EQ(queue.entries[0].key, want);
}

TEST_F(ModelPartSubmit, LitPassFeatures)
{
    part().drawState.passMask = 0x10;
    const EffectMask& allow = part().drawState.programs[4].allow;
    const auto defines = [&](std::initializer_list<uint32_t> list) {
        std::string out;
        for (uint32_t d : list) out += allow.Test(d) ? '1' : '0';
        return out;
    };
    // Point lights of the model's map square: 25 with lights, 51 also with draw flag 0x800.
    model.SetWorldTransform(Matrix4x4::Translation({32768.0f * 2 + 10.0f, 0.0f, 32768.0f * 3 + 10.0f}));
    auto grid = std::make_shared<MapSquareLightGrid>();
    grid->block = std::make_shared<MapSquareLightGridBlock>(0);
    Define(25, true);
    Submit();
    EXPECT_EQ(defines({25, 51}), "00") << "no grid entry";
    MapSquareLightGrids::Register(2, 3, grid);
    Submit();
    EXPECT_EQ(defines({25, 51}), "00") << "an entry without light spheres";
    grid->block->lights.push_back({0, 0, 0, 100});
    Submit();
    EXPECT_EQ(defines({25, 51}), "10");
    part().drawState.drawFlags = kDrawTilePositions;
    Submit();
    EXPECT_EQ(defines({25, 51}), "11");
    Define(25, false);
    Submit();
    EXPECT_EQ(defines({25, 51}), "00");
    MapSquareLightGrids::Remove(2, 3);
    part().drawState.drawFlags = 0;
    model.SetWorldTransform(Matrix4x4::Identity());  // back 100 units ahead

    // Fog with SPECULAR_LIGHTING in the view; off without any fog define.
    Define(23, true);
    Submit();
    EXPECT_EQ(defines({53}), "1");
    Define(23, false);
    Submit();
    EXPECT_EQ(defines({53}), "0");

    // Sun shadows for a receiving part nearer than the cascades' distance (100 < 1000): with the
    // translucent define unless blended, the deferred one when the view has it.
    part().drawState.drawFlags = kDrawReceivesShadows;
    Define(29, true);
    Define(27, true);
    Submit();
    EXPECT_EQ(defines({29, 37, 27}), "111");
    SetAlpha(2);
    Submit();
    EXPECT_EQ(defines({29, 37, 27}), "100");
    SetAlpha(0);
    static_cast<test::SunBlock&>(renderer->EffectBlocks().GetBlock(29)).far = 50.0f;
    Submit();
    EXPECT_EQ(defines({29, 37, 27}), "000");
    part().drawState.drawFlags = 0;
    static_cast<test::SunBlock&>(renderer->EffectBlocks().GetBlock(29)).far = 1000.0f;
    Submit();
    EXPECT_EQ(defines({29, 37, 27}), "000");
    Define(29, false);
    Define(27, false);

    // Point-light shadows for a receiving part of a point-lit view while a light holds an
    // allocation and the part is nearer than the block's distance (100 ahead).
    struct PointShadowBlock final : EffectBlock, PointLightShadowRange {
        float ShadowDistance() const override { return distance; }
        bool HasShadowedLights() const override { return lights; }
        float distance = 1000.0f;
        bool lights = true;
    };
    auto shadowBlock = std::make_unique<PointShadowBlock>();
    PointShadowBlock& pointShadows = *shadowBlock;
    renderer->EffectBlocks().ReplaceBlockForTest(35, std::move(shadowBlock), false);
    struct ShadowCase {
        bool lighting, shadows, receives, lights;
        float distance;
        const char* want;
    };
    for (const ShadowCase& c : {ShadowCase{true, true, true, true, 1000.0f, "1"},
                                ShadowCase{true, true, true, true, 50.0f, "0"},
                                ShadowCase{true, true, true, false, 1000.0f, "0"},
                                ShadowCase{true, true, false, true, 1000.0f, "0"},
                                ShadowCase{false, true, true, true, 1000.0f, "0"},
                                ShadowCase{true, false, true, true, 1000.0f, "0"}}) {
        Define(25, c.lighting);
        Define(35, c.shadows);
        part().drawState.drawFlags = c.receives ? uint32_t(kDrawReceivesShadows) : 0u;
        pointShadows.lights = c.lights;
        pointShadows.distance = c.distance;
        Submit();
        EXPECT_EQ(defines({35}), c.want) << c.lighting << c.shadows << c.receives << c.lights << " " << c.distance;
    }
    Define(25, false);
    Define(35, false);
    part().drawState.drawFlags = 0;

    // The viewport map by index: -1 none, 3 on, below -1 on without the fog and scattering defines.
    Define(23, true);
    for (auto [index, want] : {std::pair{-1, "01"}, std::pair{3, "11"}, std::pair{-2, "10"}}) {
        part().drawState.viewportMapIndex = index;
        Submit();
        EXPECT_EQ(defines({50, 53}), want) << index;
    }
    Define(23, false);
    part().drawState.viewportMapIndex = -1;

    // The key's TEXTURE_ALPHA_USAGE (61) follows the alpha mode and draw flags 0x2, 0x4, 0x8;
    // ALPHA_ENABLED (62) also a part blended by the model's fade.
    renderer->EffectBlocks().ReplaceBlockForTest(83, std::make_unique<PlainBlock>(), false);
    Define(83, true);
    const EffectMask& key = part().drawState.programs[4].key;
    struct AlphaCase {
        int alphaMode;
        bool fading;
        uint32_t drawFlags;
        const char* want;  // 61, 62
    };
    for (const AlphaCase& c : {AlphaCase{0, false, 0, "00"}, AlphaCase{0, true, 0, "01"}, AlphaCase{0, true, 0x2, "11"},
                               AlphaCase{0, false, 0x4, "10"}, AlphaCase{0, false, 0x8, "10"},
                               AlphaCase{1, false, 0, "11"}, AlphaCase{2, false, 0, "11"}}) {
        SetAlpha(c.alphaMode);
        model.fade = c.fading ? -0.5f : 0.0f;
        part().drawState.drawFlags = c.drawFlags;
        Submit();
        EXPECT_EQ(std::string(key.Test(61) ? "1" : "0") + (key.Test(62) ? "1" : "0"), c.want)
            << c.alphaMode << " " << c.fading << " " << c.drawFlags;
    }
    Define(83, false);
    SetAlpha(0);
    model.fade = -1.0f;
    part().drawState.drawFlags = 0;

    // SSAO for parts neither refractive nor blended.
    Define(97, true);
    Submit();
    EXPECT_EQ(defines({97}), "1");
    Define(95, true);
    part().materialScalars[0] = 0.5f;
    Submit();
    EXPECT_EQ(defines({97}), "0");
}

// A part drawn with draw flag 0x10 keeps HDR_SCALE in its lit key exactly while the Bloom
// preference is on.
TEST_F(ModelPartSubmit, HdrScaleFollowsTheBloomPreference)
{
    part().drawState.passMask = 0x10;
    const EffectMask& key = part().drawState.programs[4].key;
    for (int32_t level : {0, 3, 0, 1}) {
        test::SetBloomPreference(*renderer, level);
        part().drawState.drawFlags = kDrawSingleT3;
        Submit();
        EXPECT_EQ(key.Test(60), level != 0) << "Bloom " << level;
        part().drawState.drawFlags = 0;
        Submit();
        EXPECT_FALSE(key.Test(60)) << "Bloom " << level << " without the flag";
    }
}

}  // namespace
}  // namespace mrv
