// The bloom effect on Mesa: the identity lookup tables, flat scenes through every tone-mapping
// operator with and without bloom, sRGB and one to three remaps, the bright-pass threshold, the
// kept alpha, the failing operator, dual filtering's targets and the variant map; against
// post_expected.py within 2/255.
#include "PostImageSupport.h"

#include <cmath>

#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/EyeAdaptation.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

using test::Pixel;
using test::PostChainTest;
using test::RecordFrame;

// Render thread: the RGBA8 texels of layer `layer` of a 2-D or 3-D texture, bottom row first.
std::vector<Pixel> ReadTextureNow(DeferredRenderContext_OGL& ctx, const Texture_OGL& texture, int32_t layer) {
    const int32_t w = texture.GetDesc().width, h = texture.GetDesc().height;
    std::vector<Pixel> pixels(size_t(w * h));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // A framebuffer takes a single layer of a 3-D texture, so the layer has to be named; for a 2-D
    // texture `layer` is ignored.
    if (texture.GetTarget() == GL_TEXTURE_3D) {
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.GetGLName(), 0, layer);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetGLName(), 0);
    }
    // Rows are read without padding, matching the tightly packed pixel vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The context's recorded framebuffer is bound before the temporary one is deleted: deleting a
    // bound framebuffer would make GL fall back to framebuffer 0, behind the context's back.
    glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

class PostBloomTest : public PostChainTest {
protected:
    // The eye adaptation has to come before the bloom effect, whose constructor takes it.
    // CreateEyeAdaptation also returns true when the chain ends up without one, hence the separate
    // null check.
    void SetUp() override {
        PostChainTest::SetUp();
        ASSERT_TRUE(m_chain->CreateEyeAdaptation());
        ASSERT_NE(m_chain->GetEyeAdaptation(), nullptr);
        m_bloom = std::make_shared<BloomEffect>(m_manager.get(), m_chain->GetEyeAdaptation(), kPostEffectBloom, 1);
        m_bloom->m_enabled = 1;
        // The inner expectation reports a failed creation, the outer assertion a task that did not
        // run on the render thread.
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { EXPECT_TRUE(m_bloom->CreateDeviceResources()); })
                        .value);
        m_chain->AddEffect(m_bloom);
        // The composite reads the measured luminance, the flat scene's own.
        m_chain->m_adaptationFlag = 0;
    }
    // The test's handles to the effect and the tables go first, so that the base class, on
    // dropping the chain, lets go of the last references while the device still exists.
    void TearDown() override {
        m_bloom.reset();
        m_luts.clear();
        PostChainTest::TearDown();
    }
    // 16 x 16 flat scene through the chain into an RGBA8 target; the centre texel.
    Pixel Composite(const std::array<float, 4>& colour) {
        // The scene is a local that lives until the return, after the frame has been recorded and
        // the output read back. It is a float texture, so colours above 1 such as 2.0 reach the
        // effect unclamped.
        auto scene = test::MakeFlatFloatTexture(*c, 16, 16, colour[0], colour[1], colour[2], colour[3]);
        RenderTargetHandle output = test::MakeTarget(16, 16);
        Apply(output.get(), scene.get(), nullptr, Whole(16, 16));
        // Texel (8, 8) of a 16-wide image; the scene is flat, so one texel away from the edges
        // stands for the picture.
        return test::At(test::ReadTarget(*c, output.get(), 16, 16), 16, 8, 8);
    }
    // The lookup table that inverts every channel (255 - 17i, ...), as a strip.
    std::shared_ptr<Texture_OGL> InvertingTable() {
        // 256 x 16 texels of 4 bytes: sixteen 16 x 16 tiles side by side, one for each blue step.
        std::vector<uint8_t> texels(16384);
        for (int32_t k = 0; k < 16; ++k)
            for (int32_t j = 0; j < 16; ++j)
                for (int32_t i = 0; i < 16; ++i) {
                    // For i 1, j 2, k 3 the texel index is 2 * 256 + 3 * 16 + 1 = 561, column 49
                    // of row 2, and it holds 238, 221, 204.
                    uint8_t* t = &texels[size_t((j * 256 + k * 16 + i) * 4)];
                    t[0] = uint8_t(255 - 17 * i), t[1] = uint8_t(255 - 17 * j), t[2] = uint8_t(255 - 17 * k), t[3] = 255;
                }
        std::shared_ptr<Texture_OGL> table = test::MakeTexture(*c, 256, 16, 7, texels.data(), "InvertLUT");
        // Kept here as well, so a table outlives its slot in the effect until TearDown.
        m_luts.push_back(table);
        return table;
    }

    std::shared_ptr<BloomEffect> m_bloom;
    std::vector<std::shared_ptr<Texture_OGL>> m_luts;
};

// Reads the strip made in SetUp first, then asks for the volume form and reads three of its
// layers. Steps of 17 spread 0 to 15 over the full byte range, as 15 * 17 = 255.
TEST_F(PostBloomTest, IdentityTablesHoldSeventeenTimesTheirSteps) {
    ASSERT_NE(m_bloom->IdentityTable(), nullptr);
    EXPECT_EQ(m_bloom->IdentityTable()->GetName(), "IdentityLUT2D");
    std::vector<Pixel> strip;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) { strip = ReadTextureNow(ctx, *m_bloom->IdentityTable(), 0); }).value);
    // Texel (i 1, j 2, k 3) sits at (16k + i, j) = (49, 2).
    EXPECT_EQ(test::At(strip, 256, 49, 2), (Pixel{0x11, 0x22, 0x33, 0xFF}));
    // The last texel has i, j and k all at 15, so it must be white.
    EXPECT_EQ(test::At(strip, 256, 255, 15), (Pixel{255, 255, 255, 255}));
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_bloom->CreateIdentityLUTs(true); }).value);
    ASSERT_NE(m_bloom->IdentityTable(), nullptr);
    EXPECT_EQ(m_bloom->IdentityTable()->GetName(), "IdentityLUT3D");
    for (const int32_t k : {0, 5, 15}) {
        std::vector<Pixel> layer;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) { layer = ReadTextureNow(ctx, *m_bloom->IdentityTable(), k); }).value);
        for (const auto& [i, j] : {std::pair{0, 0}, std::pair{3, 7}, std::pair{15, 1}}) {
            // In the volume the layer is the blue step: texel (3, 7) of layer 5 is (51, 119, 85).
            EXPECT_EQ(test::At(layer, 16, i, j), (Pixel{uint8_t(17 * i), uint8_t(17 * j), uint8_t(17 * k), 255}));
        }
    }
}

// Runs fifteen settings through the whole chain and compares each with the script's answer for the
// same arguments. All cases share one effect, so each must set everything that an earlier case
// could have left behind.
TEST_F(PostBloomTest, FlatScenesMatchTheScriptThroughEveryOperator) {
    struct Case {
        std::array<float, 4> colour;
        int32_t op;
        uint8_t bloom, srgb;
        std::array<float, 3> weights;  // -1: no slot
        bool invert;
    };
    const std::array<float, 4> dim{0.8f, 0.5f, 0.3f, 0.6f}, bright{2.0f, 1.5f, 1.0f, 1.0f};
    std::vector<Case> cases;
    // Each operator is run twice: the dim colour without bloom, and the bright one, with channels
    // above 1, with bloom.
    for (int32_t op = 0; op <= 4; ++op) {
        cases.push_back({dim, op, 0, 1, {-1, -1, -1}, false});
        cases.push_back({bright, op, 1, 1, {-1, -1, -1}, false});
    }
    // These cases add a bright scene without bloom, output without sRGB, and one, two and three
    // weighted tables.
    cases.push_back({bright, 0, 0, 1, {-1, -1, -1}, false});
    cases.push_back({dim, 3, 1, 0, {-1, -1, -1}, false});
    cases.push_back({dim, 0, 0, 1, {0.5f, -1, -1}, true});
    cases.push_back({dim, 2, 0, 0, {0.25f, 0.5f, -1}, true});
    cases.push_back({bright, 1, 1, 1, {0.25f, 0.25f, 0.25f}, true});
    for (const Case& k : cases) {
        PostEffectParams p;
        p.toneMappingOperator = k.op;
        p.bloom = k.bloom;
        p.outputSRGB = k.srgb;
        for (size_t i = 0; i < 3; ++i) {
            // A negative weight leaves the slot at its default entry; the others get the ids 1 to
            // 3 with their weights.
            p.remaps.current[i] = k.weights[i] < 0 ? ColourRemapEntry{} : ColourRemapEntry{int32_t(i + 1), k.weights[i]};
        }
        m_bloom->ApplySettings(p);
        for (size_t i = 0; i < 3; ++i) {
            // The slots are written for each case because a slot keeps its table between frames. A
            // null slot takes the identity table when the effect draws.
            m_bloom->lookupTextures[i] = k.invert && k.weights[i] >= 0 ? InvertingTable() : nullptr;
        }
        char args[160];
        // The first case gives "bloom 0.8 0.5 0.3 0.6 0 0 1 -1 -1 -1 identity 1.35"; the order
        // must match what the script parses.
        std::snprintf(args, sizeof args, "bloom %g %g %g %g %d %d %d %g %g %g %s 1.35", k.colour[0], k.colour[1],
                      k.colour[2], k.colour[3], k.op, k.bloom, k.srgb, k.weights[0], k.weights[1], k.weights[2],
                      k.invert ? "invert" : "identity");
        std::istringstream in(test::PostExpected(args));
        std::string hex;
        // Empty output from a failed script stops the test here and shows the arguments, before
        // the conversion below would throw.
        ASSERT_TRUE(in >> hex) << args;
        const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
        const Pixel want{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        const Pixel got = Composite(k.colour);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(got[ch], want[ch], 2) << args << " channel " << ch;
        }
    }
}

// Every framebuffer the chain binds is bound for a pass drawn into it: the levels, the bright
// pass, the blurs and the composite, and no bind pair after the composite for a scene hand-over
// target that holds nothing. The picture is post_expected.py's.
TEST_F(PostBloomTest, EveryFramebufferBindOfTheChainCarriesADraw) {
    // Calls are counted by a wrapper installed up front; the differences taken below then belong
    // to one frame of the chain.
    test::InstallGLCallCounter();
    PostEffectParams p;
    p.bloom = 1;
    p.outputSRGB = 1;
    m_bloom->ApplySettings(p);
    // Emptied slots draw with the identity table, which is what the script's "identity" argument
    // stands for.
    for (auto& texture : m_bloom->lookupTextures) texture.reset();
    const std::array<float, 4> bright{2.0f, 1.5f, 1.0f, 1.0f};
    auto scene = test::MakeFlatFloatTexture(*c, 16, 16, bright[0], bright[1], bright[2], bright[3]);
    RenderTargetHandle output = test::MakeTarget(16, 16);
    // Once to make the pool's targets, whose creation binds them.
    Apply(output.get(), scene.get(), nullptr, Whole(16, 16));
    // What a frame of nothing binds and draws.
    test::ResetGLCounts();
    // An empty frame has binds and perhaps draws of its own; subtracting them leaves only those of
    // the chain.
    RecordFrame(*c, [] {});
    const uint64_t idleBinds = test::GLCount(GLFunction::BindFramebuffer);
    const uint64_t idleDraws = test::GLCount(GLFunction::DrawArrays) + test::GLCount(GLFunction::DrawElements);
    test::ResetGLCounts();
    Apply(output.get(), scene.get(), nullptr, Whole(16, 16));
    const uint64_t binds = test::GLCount(GLFunction::BindFramebuffer) - idleBinds;
    const uint64_t draws = test::GLCount(GLFunction::DrawArrays) + test::GLCount(GLFunction::DrawElements) - idleDraws;
    EXPECT_GT(draws, 3u) << "levels, bright pass, blurs and the composite";
    // Equal totals mean one draw for each bind. A pass that binds a target without drawing, or
    // binds it twice, makes the binds exceed the draws.
    EXPECT_EQ(binds, draws);
    std::istringstream in(test::PostExpected("bloom 2 1.5 1 1 0 1 1 -1 -1 -1 identity 1.35"));
    std::string hex;
    ASSERT_TRUE(in >> hex);
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    const Pixel want{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    const Pixel got = test::At(test::ReadTarget(*c, output.get(), 16, 16), 16, 8, 8);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(got[ch], want[ch], 2) << "channel " << ch;
}

TEST_F(PostBloomTest, ThresholdIsStrictAndTheBlurTargetIsHeld) {
    // Luminance of (1, 0, 0) as the text computes it: 0.2125 + 0.0001 in float.
    const float l = 0.2125f + 0.0001f;
    // The same red scene is tried at two neighbouring float thresholds. At exactly its luminance
    // the texel must stay dark, as the comparison is strict; one float step lower it must pass.
    for (const auto& [threshold, bright] : {std::pair{l, false}, std::pair{std::nextafter(l, 0.0f), true}}) {
        PostEffectParams p;
        p.brightnessThreshold = TransitionedScalar(threshold);
        m_bloom->ApplySettings(p);
        Composite({1.0f, 0.0f, 0.0f, 1.0f});
        // After the frame the effect still holds the blur target, which the composite reads, while
        // the bright-pass target has been given back.
        ASSERT_NE(m_bloom->m_blurTarget, nullptr);
        EXPECT_EQ(m_bloom->m_brightPassTarget, nullptr);
        // Starts at -1, so a read that did nothing matches neither 0 nor 1.
        float texel[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         glBindFramebuffer(GL_FRAMEBUFFER, m_bloom->m_blurTarget->GetFramebuffer());
                         // Read as floats, free of 8-bit rounding. Blurring a flat image leaves
                         // its value, so red is still 1 where the bright pass let it through.
                         glReadPixels(2, 2, 1, 1, GL_RGBA, GL_FLOAT, texel);
                         glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                     }).value);
        EXPECT_NEAR(texel[0], bright ? 1.0f : 0.0f, 1e-3) << threshold;
    }
}

TEST_F(PostBloomTest, ThreeRemapsAtAQuarterLeaveAQuarterForTheColourItself) {
    PostEffectParams p;
    for (size_t i = 0; i < 3; ++i) p.remaps.current[i] = {int32_t(i + 4), 0.25f};
    m_bloom->ApplySettings(p);
    // A frame has to be drawn first: the uniform is read back from the program that drew it, where
    // GL keeps the last value set.
    Composite({0.5f, 0.5f, 0.5f, 1.0f});
    ShaderProgram_OGL* program = m_bloom->CurrentProgram();
    ASSERT_NE(program, nullptr);
    float weights[4] = {};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     glGetUniformfv(program->GetProgramName(), program->GetUniformLocation(UniformName("uColourRemapWeightings")),
                                    weights);
                 }).value);
    // The three weights add up to 0.75 and leave 1 - 0.75 = 0.25, so a share taken by a remap and
    // the share left over are the same number.
    EXPECT_FLOAT_EQ(weights[0], 0.25f);
    EXPECT_FLOAT_EQ(weights[1], 0.25f);
    // Missing tables fall back to the identity table, which every slot then keeps.
    for (const auto& texture : m_bloom->lookupTextures) EXPECT_EQ(texture, m_bloom->IdentityTable());
}

// Operators 0 to 4 have code; 5 must be refused by the shader text itself, both by the offline
// validator and by the driver, where the build gives an empty handle.
TEST_F(PostBloomTest, OperatorFiveFailsToCompileWithItsMessage) {
    const std::string text = BloomEffect::BuildCompositeShader(5, true, true, true, true, 1, false, 0);
    std::string output;
    EXPECT_NE(test::Validate(text, ".frag", output), 0);
    EXPECT_NE(output.find("No tone mapping operator specified"), std::string::npos) << output;
    ShaderProgramHandle program = BuildPostProgram(text);
    EXPECT_EQ(program, nullptr);
}

TEST_F(PostBloomTest, VariantKeyMetTwiceBuildsOneProgram) {
    // The program for the default settings is already built here, so only new variants are
    // counted.
    const int32_t before = m_bloom->m_programBuilds;
    PostEffectParams p;
    p.toneMappingOperator = 3;
    m_bloom->ApplySettings(p);
    p.brightnessThreshold = TransitionedScalar(2.0f);  // not part of the key
    m_bloom->ApplySettings(p);
    p.toneMappingOperator = 0;
    m_bloom->ApplySettings(p);
    p.toneMappingOperator = 3;
    m_bloom->ApplySettings(p);
    // Of the four calls only the first, to operator 3, builds. The new threshold, the return to
    // operator 0 and the second move to 3 find existing programs, leaving two variants.
    EXPECT_EQ(m_bloom->m_programBuilds, before + 1);
    EXPECT_EQ(m_bloom->VariantCount(), 2u);
}

TEST_F(PostBloomTest, DualFilteringTakesHalfAndQuarterTargets) {
    PostEffectParams p;
    p.blurMode = 2;
    p.dualFilterIterations = 1;
    m_bloom->ApplySettings(p);
    // Cleared just before the frame, so that the log and sizes below cover this frame alone.
    m_manager->Clear();
    const Pixel got = Composite({2.0f, 1.5f, 1.0f, 1.0f});
    // As many releases as acquisitions: the filter gives both targets back within the frame.
    EXPECT_EQ(std::count(m_manager->m_log.begin(), m_manager->m_log.end(), "acquire DualFilteringBlurFilterRT"), 2);
    EXPECT_EQ(std::count(m_manager->m_log.begin(), m_manager->m_log.end(), "release DualFilteringBlurFilterRT"), 2);
    // The bright pass runs on colour level 0 (8 x 8): half and quarter of that.
    std::vector<test::LoggingTargetManager::Size> dual;
    for (const auto& s : m_manager->m_sizes) {
        if (s.name == DualFilterBlur::kTargetName) dual.push_back(s);
    }
    // The order counts too: one iteration goes 8 to 4, then 4 to 2.
    EXPECT_EQ(dual, (std::vector<test::LoggingTargetManager::Size>{{DualFilterBlur::kTargetName, 4, 4},
                                                                    {DualFilterBlur::kTargetName, 2, 2}}));
    // The arguments name no blur mode: on a flat scene the kind of blur should make no difference
    // to the result.
    std::istringstream in(test::PostExpected("bloom 2 1.5 1 1 0 1 1 -1 -1 -1 identity 1.35"));
    std::string hex;
    ASSERT_TRUE(in >> hex);
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    EXPECT_NEAR(got[0], int(v >> 24), 2);
    EXPECT_NEAR(got[1], int((v >> 16) & 255), 2);
}

// With levels 0 and 1 built, level 5 does not exist. The effect must still composite, and the
// script is asked for the same scene with its bloom argument at 0.
TEST_F(PostBloomTest, MissingBrightPassLevelCompositesWithoutBloom) {
    PostEffectParams p;
    p.brightPassSourceLevel = 5;  // the chain builds two levels
    m_bloom->ApplySettings(p);
    const Pixel got = Composite({2.0f, 1.5f, 1.0f, 1.0f});
    std::istringstream in(test::PostExpected("bloom 2 1.5 1 1 0 0 1 -1 -1 -1 identity 1.35"));
    std::string hex;
    ASSERT_TRUE(in >> hex);
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    EXPECT_NEAR(got[0], int(v >> 24), 2);
    EXPECT_NEAR(got[2], int((v >> 8) & 255), 2);
    // No blur target shows that the bloom passes were skipped, not merely that their result was
    // left out.
    EXPECT_EQ(m_bloom->m_blurTarget, nullptr);
}

}  // namespace
}  // namespace mrv
