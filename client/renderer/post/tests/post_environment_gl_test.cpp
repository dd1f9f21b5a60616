// The renderer's environment settings stack writing its records into the standard effects:
// the bloom settings (through ApplySettings, building the record's variant), FXAA's rebuild for
// the record's quality, the outline block, the depth-of-field values and every enable byte.
#include "PostImageSupport.h"

#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/DepthOfFieldEffect.h"
#include "client/renderer/post/EquirectangularEffect.h"
#include "client/renderer/post/FxaaEffect.h"
#include "client/renderer/post/OutlineAndShadowEffect.h"
#include "client/renderer/post/StandardPostEffects.h"

namespace mrv {
namespace {

using test::PostChainTest;

TEST_F(PostChainTest, EnvironmentRecordsReachTheStandardEffects) {
    ASSERT_TRUE(m_chain->CreateEyeAdaptation());
    StandardPostEffects effects;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { effects = StandardPostEffects::AddTo(*m_chain); }).value);
    EnvironmentSettingsStack stack;
    stack.Reset(m_chain.get());
    EnvironmentSettings record = stack.Top();
    record.bloom.toneMappingOperator = 3;
    record.bloom.outputSRGB = 0;
    record.fxaa = {1, 3};
    record.outline.enabled = 1;
    record.outline.values = {2, 1, int32_t(0x80402010u)};
    record.equirectangular.enabled = 1;
    record.depthOfField.enabled = 1;
    record.depthOfField.parameters.distances[4] = 1234.0f;
    record.depthOfField.parameters.switches = {1, 0, 1, 1};
    const int32_t builds = effects.bloom->m_programBuilds;
    const size_t variants = effects.bloom->VariantCount();
    stack.Push(record);

    EXPECT_EQ(effects.bloom->settings.toneMappingOperator, 3);
    EXPECT_EQ(effects.bloom->settings.outputSRGB, 0);
    EXPECT_EQ(effects.bloom->m_programBuilds, builds + 1);
    EXPECT_NE(effects.bloom->CurrentProgram(), nullptr);
    EXPECT_EQ(effects.fxaa->m_enabled, 1);
    EXPECT_EQ(effects.fxaa->m_builtQuality, 3);
    EXPECT_TRUE(effects.fxaa->IsEnabled());
    EXPECT_EQ(effects.outline->m_enabled, 1);
    EXPECT_EQ(effects.outline->RimStages(), 2);
    EXPECT_EQ(effects.outline->ShadowColour(), 0x80402010u);
    EXPECT_EQ(effects.equirectangular->m_enabled, 1);
    EXPECT_EQ(effects.depthOfField->FocalDistance(), 1234.0f);
    EXPECT_TRUE(effects.depthOfField->NearEnabled());
    EXPECT_TRUE(effects.depthOfField->IsEnabled());

    // Popping back to the defaults turns the four off again and keeps the programs built.
    stack.Pop();
    EXPECT_EQ(effects.fxaa->m_enabled, 0);
    EXPECT_EQ(effects.outline->m_enabled, 0);
    EXPECT_EQ(effects.equirectangular->m_enabled, 0);
    EXPECT_FALSE(effects.depthOfField->IsEnabled());
    EXPECT_EQ(effects.bloom->settings.toneMappingOperator, stack.Top().bloom.toneMappingOperator);
    EXPECT_EQ(effects.bloom->VariantCount(), variants + 1);
    EXPECT_EQ(effects.bloom->m_programBuilds, builds + 1);
}

}  // namespace
}  // namespace mrv
