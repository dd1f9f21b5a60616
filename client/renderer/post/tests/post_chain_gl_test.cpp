// The post-processing chain on Mesa: the no-effect copy, the intermediate targets by required
// inputs, effect order and ping-pong, the hand-back of every per-frame target on each early
// return, and a device loss and reset; read back against post_expected.py.
#include "PostChainFixture.h"

#include <algorithm>

namespace mrv {
namespace {

using test::PostChainTest;
using test::Pixel;
using test::RecordFrame;

TEST_F(PostChainTest, NoEnabledEffectCopiesTheSceneExactlyAndLeavesNoAttachment) {
    Texture2D_OGL* scene = PatternTexture(64, 48);
    RenderTargetHandle output = test::MakeTarget(64, 48);
    const test::ExpectedImage expected = test::ExpectedPattern(64, 48);
    // No effects at all, then an effect flagged on that does not report itself enabled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            AddTestEffect("silent", 1, kPostInputColourLevels)->m_reportsEnabled = false;
        }
        RecordFrame(*c, [&] { c->ClearRenderTargetColour(output.get(), 0, 0, 0, 0); });
        m_manager->Clear();
        Apply(output.get(), scene, nullptr, Whole(64, 48));
        EXPECT_EQ(test::ReadTarget(*c, output.get(), 64, 48), expected.pixels);
        EXPECT_TRUE(m_manager->m_log.empty()) << m_manager->m_log.front();
        EXPECT_TRUE(m_calls.empty());
        ASSERT_NE(m_chain->ResolveTarget(), nullptr);
        EXPECT_EQ(m_chain->ResolveTarget()->GetColourCount(), 0u);
        EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
    }
}

TEST_F(PostChainTest, MissingSceneColourDoesNothing) {
    AddTestEffect("any", 0, 0);
    RenderTargetHandle output = test::MakeTarget(16, 16);
    Apply(output.get(), nullptr, nullptr, Whole(16, 16));
    EXPECT_TRUE(m_manager->m_log.empty());
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_chain->ResolveTarget(), nullptr);
}

TEST_F(PostChainTest, EffectsRunByPriorityInInsertionOrderAndAreListedOnce) {
    Texture2D_OGL* scene = PatternTexture(32, 24);
    RenderTargetHandle output = test::MakeTarget(32, 24);
    const int32_t priorities[] = {1, 0, 0, 10, 5};
    const char* names[] = {"p1", "p0a", "p0b", "p10", "p5"};
    for (int i = 0; i < 5; ++i) {
        AddTestEffect(names[i], priorities[i], 0);
    }
    m_chain->AddEffect(m_effects[2]);
    ASSERT_EQ(m_chain->Effects().size(), 5u);
    EXPECT_EQ(m_chain->FindEffect(100 + 5).get(), m_effects[4].get());
    EXPECT_EQ(m_chain->FindEffect(100).get(), m_effects[1].get());
    EXPECT_EQ(m_chain->FindEffect(7), nullptr);

    Apply(output.get(), scene, nullptr, Whole(32, 24));
    std::vector<std::string> order;
    for (const test::RenderCall& call : m_calls) {
        order.push_back(call.effect);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"p10", "p5", "p1", "p0a", "p0b"}));
    ASSERT_EQ(m_calls.size(), 5u);
    // Ping-pong: the first reads the scene itself, each later one what the one before wrote.
    EXPECT_EQ(m_calls[0].source, scene);
    for (size_t i = 1; i < m_calls.size(); ++i) {
        ASSERT_NE(m_calls[i - 1].destination, nullptr);
        EXPECT_EQ(m_calls[i].source, m_calls[i - 1].destination->GetColourTexture(0)) << i;
        EXPECT_EQ(m_calls[i].depth, nullptr);
    }
    EXPECT_EQ(m_calls.back().destination, output.get());
    EXPECT_EQ(m_calls[0].viewport.width, 32);
    EXPECT_EQ(m_calls[0].viewport.height, 24);
    EXPECT_EQ(m_manager->m_held, 0);
}

TEST_F(PostChainTest, EveryPerFrameTargetGoesBackOnEachFailedAcquisition) {
    Texture2D_OGL* scene = PatternTexture(64, 48);
    RenderTargetHandle output = test::MakeTarget(64, 48);
    Texture2D_OGL depth("SceneDepth");
    TextureDesc depthDesc;
    depthDesc.width = 64;
    depthDesc.height = 48;
    depthDesc.format = 22;
    depthDesc.depthTarget = true;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { ASSERT_TRUE(depth.CreateGL(depthDesc, nullptr)); })
                    .value);
    // Source, destination, two colour levels, then the depth minimum and maximum of each level.
    AddTestEffect("all", 0, kPostInputColourLevels | kPostInputDepthMinLevels | kPostInputDepthMaxLevels);
    for (int32_t failAt = 1; failAt <= 8; ++failAt) {
        SCOPED_TRACE(failAt);
        m_manager->Clear();
        m_manager->m_failAt = failAt;
        m_calls.clear();
        Apply(output.get(), scene, &depth, Whole(64, 48));
        EXPECT_EQ(m_manager->m_held, 0);
        EXPECT_TRUE(m_calls.empty());
        if (m_chain->ResolveTarget()) {
            EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
        }
        // Nothing is asked for after the failure.
        EXPECT_EQ(m_manager->m_acquisitions, failAt);
    }
    m_manager->m_failAt = 0;
    Apply(output.get(), scene, &depth, Whole(64, 48));
    EXPECT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_manager->m_held, 0);
    EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { depth.DeleteGL(); }).value);
}

TEST_F(PostChainTest, DeviceLossThenResetMakesANewResolveTargetWithTheSameOutput) {
    Texture2D_OGL* scene = PatternTexture(64, 48);
    RenderTargetHandle output = test::MakeTarget(64, 48);
    const test::ExpectedImage expected = test::ExpectedPattern(64, 48);
    auto effect = AddTestEffect("counted", 0, 0);
    m_effects[0]->m_reportsEnabled = false;  // the copy path, whose output the test can predict
    Apply(output.get(), scene, nullptr, Whole(64, 48));
    const RenderTarget_OGL* before = m_chain->ResolveTarget().get();
    ASSERT_NE(before, nullptr);

    m_chain->ReleaseDeviceResources();
    EXPECT_EQ(m_chain->ResolveTarget(), nullptr);
    EXPECT_EQ(effect->m_releases, 1);
    m_chain->CreateDeviceResources();
    EXPECT_EQ(effect->m_creates, 1);

    RecordFrame(*c, [&] { c->ClearRenderTargetColour(output.get(), 0, 0, 0, 0); });
    Apply(output.get(), scene, nullptr, Whole(64, 48));
    ASSERT_NE(m_chain->ResolveTarget(), nullptr);
    EXPECT_NE(m_chain->ResolveTarget()->GetFramebuffer(), 0u);
    EXPECT_EQ(test::ReadTarget(*c, output.get(), 64, 48), expected.pixels);
}

}  // namespace
}  // namespace mrv
