// The lit pass's masks of four kinds of mesh part (textured, animated and tinted, DA7 layered,
// alpha-tested) under the renderer's start-up effects: the keys the submission forms are the
// rows of the shaders' mask table, their texts link in the validator and the shader manager's
// programs reach state 6 on the model layout.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include <memory>
#include <string>

#include "ModelTestSupport.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"

namespace mrv {
namespace {

using test::PlainBlock;

std::string Keys(const EffectMask& m)
{
    std::string out;
    m.ForEach([&](uint32_t b) { out += (out.empty() ? "" : " ") + std::to_string(b); });
    return out;
}

class ModelStartupMasks : public test::ModelQueueTest {
protected:
    void SetUp() override
    {
        ModelQueueTest::SetUp();
        if (HasFatalFailure()) return;
        view.AddPass(&main);
        view.passMask = 0xFFFFFFFFu;
        view.camera.view(3, 2) = 100.0f;  // the model 100 units ahead
        EffectBlockSet& effects = renderer->EffectBlocks();
        // Blocks this build lacks stand in as plain ones, so the whole start-up list switches on;
        // the sun shadows cover the model 100 units ahead.
        effects.ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::make_unique<test::SunBlock>(), false);
        for (uint32_t i = 0; i < kEffectCount; ++i) {
            if (!effects.GetBlock(static_cast<uint8_t>(i)).IsAvailable()) {
                effects.ReplaceBlockForTest(static_cast<uint8_t>(i), std::make_unique<PlainBlock>(), false);
            }
        }
        EnableStartupEffects(effects, false);
    }

    test::CountingPass main{4, "main", log};
    RenderViewDesc view;
};

TEST_F(ModelStartupMasks, TheLitPassKeysAreTheTablesAndReachStateSix)
{
    struct Kind {
        const char* name;
        uint64_t drawFlags;
        int alphaMode;
        bool resource, animated, tinted;
    };
    const Kind kinds[] = {
        {"textured", kDrawReceivesShadows, 0, true, false, false},
        {"animated tinted", kDrawReceivesShadows, 0, false, true, true},
        {"da7", kDrawReceivesShadows | kDrawLayeredMaterial, 0, true, false, false},
        {"alpha-tested", kDrawReceivesShadows | 0x2, 1, true, false, false},
    };
    ASSERT_EQ(std::size(kinds), test::kModelPassFourStartUp.size());
    const std::shared_ptr<void> resource = std::make_shared<MaterialSet>(nullptr, MaterialRefList(), false);
    EffectBlockSet& effects = renderer->EffectBlocks();
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const Kind& kind = kinds[i];
        SCOPED_TRACE(kind.name);
        Model model;
        model.fade = 0.0f;  // faded in
        test::AddPart(model, {{0, 0, 0}, {4, 0, 0}, {0, 6, 0}});
        model.ComputeBounds();
        ModelPart& part = *model.parts[0];
        part.drawState.drawFlags = kind.drawFlags;
        part.drawState.alphaMode = &MaterialAlphaMode::kValues[kind.alphaMode];
        if (kind.resource) part.drawState.modelResource = resource;
        part.geometry->boneIdCount = kind.animated ? 2 : 1;
        if (kind.tinted) model.tint[0] = 0.5f;
        model.BindMaterialSets();
        set->Clear();
        model.SubmitPart(part, set->Slots(), *renderer, view, effects, nullptr, 0);
        const ShaderProgramRef& ref = part.drawState.programs[4];
        EffectMask want;
        for (uint32_t b : test::kModelPassFourStartUp[i]) want.Set(b);
        EXPECT_EQ(Keys(ref.key), Keys(want));

        const ShaderSourcePair stages = ShaderSourceRegistry::Instance().GetPair(0);
        const uint64_t mask[2] = {ref.key.words[0], ref.key.words[1]};
        std::string vs, fs, output;
        ASSERT_TRUE(stages.vertex->WriteSource(vs, GL_VERTEX_SHADER, mask));
        ASSERT_TRUE(stages.fragment->WriteSource(fs, GL_FRAGMENT_SHADER, mask));
        EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0) << output;
        ASSERT_TRUE(ref.program);
        ShaderProgramEntry& entry = *ref.program;
        EXPECT_TRUE(entry.hasTexts);
        entry.program.WaitUntilReady();
        EXPECT_EQ(entry.PollReady(&effects), 6) << entry.program.GetLastError();
    }
}

}  // namespace
}  // namespace mrv
