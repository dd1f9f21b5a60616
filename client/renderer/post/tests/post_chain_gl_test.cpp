// The post-processing chain on Mesa: the no-effect copy, the intermediate targets by required
// inputs, effect order and ping-pong, the hand-back of every per-frame target on each early
// return, and a device loss and reset; read back against post_expected.py.
#include "PostChainFixture.h"

#include <algorithm>
#include <cstdlib>

namespace mrv {
namespace {

using test::PostChainTest;
using test::Pixel;
using test::RecordFrame;

// Drives the chain through whole frames with a scene texture, an output target and effects that
// record how they were called. Tests then inspect m_calls for the source, depth, destination and
// viewport each effect received, or read pixels back from the output. The fixture's m_manager
// hands out the intermediate targets, logs and counts the requests, and can refuse the one chosen
// through m_failAt; m_held at zero means that all of them came back. Level contents have to be
// captured inside an effect's draw callback, while the chain still holds those targets.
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
        // Both rounds share one output, so it is wiped first; otherwise round 1 could pass on the
        // pixels that round 0 left behind.
        RecordFrame(*c, [&] { c->ClearRenderTargetColour(output.get(), 0, 0, 0, 0); });
        m_manager->Clear();
        Apply(output.get(), scene, nullptr, Whole(64, 48));
        EXPECT_EQ(test::ReadTarget(*c, output.get(), 64, 48), expected.pixels);
        // An empty log shows that the copy asks for no intermediate target. The streamed front()
        // is evaluated only on failure, when the log does have an entry.
        EXPECT_TRUE(m_manager->m_log.empty()) << m_manager->m_log.front();
        EXPECT_TRUE(m_calls.empty());
        ASSERT_NE(m_chain->ResolveTarget(), nullptr);
        EXPECT_EQ(m_chain->ResolveTarget()->GetColourCount(), 0u);
        // A pair of zeros means no GL object is still attached to the resolve framebuffer, so it
        // does not hold on to the caller's scene between frames.
        EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
    }
}

TEST_F(PostChainTest, MissingSceneColourDoesNothing) {
    AddTestEffect("any", 0, 0);
    RenderTargetHandle output = test::MakeTarget(16, 16);
    Apply(output.get(), nullptr, nullptr, Whole(16, 16));
    EXPECT_TRUE(m_manager->m_log.empty());
    EXPECT_TRUE(m_calls.empty());
    // The chain returns before it makes its resolve target, so the pointer is still null here,
    // unlike after the plain copy.
    EXPECT_EQ(m_chain->ResolveTarget(), nullptr);
}

TEST_F(PostChainTest, EffectsRunByPriorityInInsertionOrderAndAreListedOnce) {
    Texture2D_OGL* scene = PatternTexture(32, 24);
    RenderTargetHandle output = test::MakeTarget(32, 24);
    // Priorities are added out of order and 0 appears twice, so the run order shows both rules:
    // higher values first, and equal values in the order they were added.
    const int32_t priorities[] = {1, 0, 0, 10, 5};
    const char* names[] = {"p1", "p0a", "p0b", "p10", "p5"};
    for (int i = 0; i < 5; ++i) {
        AddTestEffect(names[i], priorities[i], 0);
    }
    // Adding p0b a second time must leave the list at five entries; a duplicate would make it run
    // twice per frame.
    m_chain->AddEffect(m_effects[2]);
    ASSERT_EQ(m_chain->Effects().size(), 5u);
    // The ids looked up here are 100 plus the priority, so 105 finds p5. Both p0a and p0b answer
    // to 100, and the lookup returns the one added first. An unknown id gives null.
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
        // No effect asked for depth and no scene depth was passed, so none may receive one.
        EXPECT_EQ(m_calls[i].depth, nullptr);
    }
    // The last effect writes straight into the caller's output, with no copy after it.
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
    // An ASSERT inside the lambda leaves only the lambda, so the outer one separately checks the
    // result that ExecuteAndWait hands back. Waiting also lets the lambda use the locals by
    // reference.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { ASSERT_TRUE(depth.CreateGL(depthDesc, nullptr)); })
                    .value);
    // Source, destination, two colour levels, then the depth minimum and maximum of each level.
    AddTestEffect("all", 0, kPostInputColourLevels | kPostInputDepthMinLevels | kPostInputDepthMaxLevels);
    // That makes 1 + 1 + 2 + 4 = 8 requests, and each is refused in turn. At failAt 3, for
    // example, the source and destination are already held and must both go back.
    for (int32_t failAt = 1; failAt <= 8; ++failAt) {
        SCOPED_TRACE(failAt);
        // The acquisition count has to restart here, since failAt is compared with the requests of
        // this one Apply.
        m_manager->Clear();
        m_manager->m_failAt = failAt;
        m_calls.clear();
        Apply(output.get(), scene, &depth, Whole(64, 48));
        EXPECT_EQ(m_manager->m_held, 0);
        EXPECT_TRUE(m_calls.empty());
        // An early refusal may come before the resolve target exists, so its attachments are
        // checked only when there is one.
        if (m_chain->ResolveTarget()) {
            EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
        }
        // Nothing is asked for after the failure.
        EXPECT_EQ(m_manager->m_acquisitions, failAt);
    }
    // With refusals off, the same inputs must reach the effect. This shows that the empty m_calls
    // in the loop came from the refusals and not from a setup that never draws.
    m_manager->m_failAt = 0;
    Apply(output.get(), scene, &depth, Whole(64, 48));
    EXPECT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_manager->m_held, 0);
    EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
    // The depth texture is a local of this test, so its GL object is deleted through the context
    // before the variable goes out of scope.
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

    // Release and create are both passed on to the effect although it reports itself disabled; the
    // two counters must each move by exactly one.
    m_chain->ReleaseDeviceResources();
    EXPECT_EQ(m_chain->ResolveTarget(), nullptr);
    EXPECT_EQ(effect->m_releases, 1);
    m_chain->CreateDeviceResources();
    EXPECT_EQ(effect->m_creates, 1);

    // Wiping the output keeps the pixels of the first Apply from satisfying the comparison after
    // the reset.
    RecordFrame(*c, [&] { c->ClearRenderTargetColour(output.get(), 0, 0, 0, 0); });
    Apply(output.get(), scene, nullptr, Whole(64, 48));
    ASSERT_NE(m_chain->ResolveTarget(), nullptr);
    // Framebuffer name 0 is GL's default framebuffer, so a nonzero name shows that a real object
    // was made again.
    EXPECT_NE(m_chain->ResolveTarget()->GetFramebuffer(), 0u);
    EXPECT_EQ(test::ReadTarget(*c, output.get(), 64, 48), expected.pixels);
}


// Compares channel by channel and reports at most five bad texels, one channel for each, to keep a
// broken image from flooding the log. A size mismatch leaves only this helper, and the calling
// test carries on.
void ExpectNear(const std::vector<Pixel>& got, const test::ExpectedImage& want, int tolerance, const char* what) {
    ASSERT_EQ(got.size(), want.pixels.size()) << what;
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; ++i) {
        for (size_t ch = 0; ch < 4; ++ch) {
            if (std::abs(int(got[i][ch]) - int(want.pixels[i][ch])) > tolerance) {
                // The flat index is turned back into x,y: at width 32, index 70 is texel 6,2.
                ADD_FAILURE() << what << " texel " << i % size_t(want.width) << "," << i / size_t(want.width)
                              << " channel " << ch << ": " << int(got[i][ch]) << " want " << int(want.pixels[i][ch]);
                ++bad;
                break;
            }
        }
    }
}

TEST_F(PostChainTest, EyeAdaptationInputBuildsColourLevelsOfBoxAverages) {
    Texture2D_OGL* scene = PatternTexture(64, 48);
    RenderTargetHandle output = test::MakeTarget(64, 48);
    // Stands in for the real adaptation and keeps the arguments of the last Update. The -1
    // starting values cannot be mistaken for the expected 0.25 and 0.5.
    struct Adaptation : EyeAdaptation {
        bool CreateDeviceResources() override { return true; }
        void ReleaseDeviceResources() override {}
        void ReleaseTargets() override {}
        Texture_OGL* GetAverageLuminanceTexture() const override { return nullptr; }
        Texture_OGL* GetAdaptedLuminanceTexture() const override { return nullptr; }
        void Update(DeferredRenderContext_OGL&, Texture_OGL* colour, float delta, float speed) override {
            texture = colour;
            deltaSeconds = delta;
            exposureSpeed = speed;
            ++updates;
        }
        const Texture_OGL* texture = nullptr;
        float deltaSeconds = -1, exposureSpeed = -1;
        int updates = 0;
    };
    auto owned = std::make_unique<Adaptation>();
    // The chain takes ownership in the next step, so a raw pointer is kept to read the recorded
    // values afterwards.
    Adaptation* adaptation = owned.get();
    m_chain->SetEyeAdaptation(std::move(owned));
    // The effect names only the eye adaptation input, yet its draw must find two colour levels:
    // the chain builds them because the adaptation reads one.
    auto effect = AddTestEffect("adapted", 0, kPostInputEyeAdaptation);
    std::vector<Pixel> levels[2];
    const Texture_OGL* levelOneTexture = nullptr;
    effect->m_draw = [&](DeferredRenderContext_OGL& context, RenderTarget_OGL*, Texture_OGL*, const Viewport&,
                         PostProcessChain& chain) {
        ASSERT_EQ(chain.ColourLevels().Count(), 2u);
        levelOneTexture = chain.ColourLevels()[1]->GetColourTexture(0);
        for (size_t i = 0; i < 2; ++i) {
            RenderTarget_OGL* target = chain.ColourLevels()[i].get();
            // For the 64 by 48 scene, level 0 is 32 by 24 and level 1 is 16 by 12.
            const int32_t w = 32 >> i, h = 24 >> i;
            EXPECT_EQ(target->GetColourTexture(0)->GetDesc().width, w);
            EXPECT_EQ(target->GetColourTexture(0)->GetDesc().height, h);
            // The read-back goes through the context so that it takes its place among the frame's
            // commands, before the level targets are reused. The lambda copies i, target, w and h
            // because it may run after this iteration has ended, while levels outlives the frame.
            context.Run([&levels, i, target, w, h](DeferredRenderContext_OGL& ctx) {
                levels[i] = test::ReadTargetNow(ctx, target, w, h);
            });
        }
    };
    RecordFrame(*c, [&] {
        // Apply is called directly here to choose the frame time, 0.25, which the adaptation must
        // receive unchanged.
        m_chain->Apply(*c, output.get(), scene, nullptr, Whole(64, 48), 0.25f, PostViewRecord(), 2);
    });
    std::istringstream expected(test::PostExpected("levels 64 48 1"));
    test::ExpectedImage level0;
    ASSERT_TRUE(test::ReadImage(expected, level0));
    ExpectNear(levels[0], level0, 1, "level 0");
    // Level 1 is the box average of level 0 as it was read back (a hand computation).
    test::ExpectedImage level1{16, 12, {}};
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            Pixel p{};
            for (size_t ch = 0; ch < 4; ++ch) {
                int sum = 0;
                for (int32_t d = 0; d < 4; ++d) {
                    // The low bit of d steps in x and the next bit in y, so d from 0 to 3 covers a
                    // 2 by 2 block. Texel 3,2 of level 1 averages columns 6 and 7 of rows 4 and 5.
                    sum += test::At(levels[0], 32, 2 * x + (d & 1), 2 * y + (d >> 1))[ch];
                }
                // Adding 2 before dividing rounds to the nearest value: a sum of 10 gives 3, where
                // plain division would give 2.
                p[ch] = static_cast<uint8_t>((sum + 2) / 4);
            }
            level1.pixels.push_back(p);
        }
    }
    ExpectNear(levels[1], level1, 1, "level 1");
    EXPECT_EQ(adaptation->updates, 1);
    // The adaptation is fed the smaller level itself, compared by pointer, and not a copy or the
    // full-size scene.
    EXPECT_EQ(adaptation->texture, levelOneTexture);
    EXPECT_FLOAT_EQ(adaptation->deltaSeconds, 0.25f);
    // The test sets no speed; 0.5 is what the chain passes on for a default-constructed
    // PostViewRecord.
    EXPECT_FLOAT_EQ(adaptation->exposureSpeed, 0.5f);
    EXPECT_EQ(m_manager->m_held, 0);
}

TEST_F(PostChainTest, OddSceneSizesHalveByShifting) {
    Texture2D_OGL* scene = PatternTexture(65, 33);
    RenderTargetHandle output = test::MakeTarget(65, 33);
    auto effect = AddTestEffect("levels", 0, kPostInputColourLevels);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    effect->m_draw = [&](DeferredRenderContext_OGL&, RenderTarget_OGL*, Texture_OGL*, const Viewport&,
                         PostProcessChain& chain) {
        for (const RenderTargetHandle& level : chain.ColourLevels()) {
            sizes.emplace_back(level->GetColourTexture(0)->GetDesc().width, level->GetColourTexture(0)->GetDesc().height);
        }
    };
    Apply(output.get(), scene, nullptr, Whole(65, 33));
    // Halving rounds down: 65 >> 1 is 32 and 33 >> 1 is 16, then 16 by 8.
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{32, 16}, {16, 8}}));
}

// Adds a scene depth texture and its expected reductions, both parsed from one generated text. A
// fatal failure in SetUp skips the test body, but TearDown still runs.
class PostDepthTest : public PostChainTest {
protected:
    void SetUp() override {
        PostChainTest::SetUp();
        std::istringstream in(test::PostExpected("depth 64 48 2"));
        std::string tag;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(in >> tag >> w >> h);
        std::vector<uint16_t> texels(size_t(w * h));
        for (uint16_t& t : texels) {
            in >> t;
        }
        // Two minimum and two maximum levels, each list in level order.
        size_t taken[2] = {0, 0};
        for (int k = 0; k < 4; ++k) {
            const bool read = bool(in >> tag >> w >> h);
            ASSERT_TRUE(read);
            std::vector<uint16_t> level(size_t(w) * size_t(h));
            for (uint16_t& t : level) {
                in >> t;
            }
            // The tag picks the list and taken counts each list separately, so the blocks may come
            // grouped or interleaved. The modulo keeps the index within the two slots.
            std::vector<uint16_t>* levels = tag == "min" ? m_min : m_max;
            size_t& count = taken[tag == "min" ? 0 : 1];
            levels[count % 2] = std::move(level);
            ++count;
        }
        // A failed extraction leaves the stream in a failed state, so this one check covers all
        // the unchecked reads in the loops above.
        ASSERT_TRUE(in);
        TextureDesc desc;
        desc.width = 64;
        desc.height = 48;
        desc.format = 22;
        desc.depthTarget = true;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         ASSERT_TRUE(m_depth.CreateGL(desc, texels.data()));
                     }).value);
    }
    void TearDown() override {
        // The texture goes first, while the context that the base fixture tears down is still
        // usable.
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_depth.DeleteGL(); });
        PostChainTest::TearDown();
    }
    // Issues GL calls directly, so it must run inside a command on the context, not while a frame
    // is being recorded.
    static std::vector<uint16_t> ReadDepthNow(DeferredRenderContext_OGL& ctx, const RenderTarget_OGL* target) {
        const Texture_OGL* depth = target->GetDepthTexture();
        const int32_t w = depth->GetDesc().width, h = depth->GetDesc().height;
        std::vector<uint16_t> texels(size_t(w * h));
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
        // Rows are packed without padding to match the vector. With GL's default alignment of 4, a
        // row of three 16-bit texels would take 8 bytes instead of 6 and run past the end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, texels.data());
        // Puts back the framebuffer that the context believes is bound; its cached state would
        // otherwise disagree with GL after this direct bind.
        glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
        return texels;
    }

    Texture2D_OGL m_depth{"SceneDepth"};
    std::vector<uint16_t> m_min[2], m_max[2];
};

TEST_F(PostDepthTest, MinimumAndMaximumLevelsReduceTheSceneDepth) {
    Texture2D_OGL* scene = PatternTexture(64, 48);
    RenderTargetHandle output = test::MakeTarget(64, 48);
    auto effect = AddTestEffect("depth", 0, kPostInputDepthMinLevels | kPostInputDepthMaxLevels);
    m_chain->CreateDeviceResources();  // false: the blur texts are absent; the depth programs build
    ASSERT_NE(m_chain->m_depthDownsampler.m_minimum, nullptr);
    // The first index is 0 for minimum and 1 for maximum, the second is the level.
    std::vector<uint16_t> got[2][2];
    effect->m_draw = [&](DeferredRenderContext_OGL& context, RenderTarget_OGL*, Texture_OGL*, const Viewport&,
                         PostProcessChain& chain) {
        for (size_t i = 0; i < 2; ++i) {
            RenderTarget_OGL* lo = chain.DepthMinLevels()[i].get();
            RenderTarget_OGL* hi = chain.DepthMaxLevels()[i].get();
            ASSERT_EQ(lo->GetDepthTexture()->GetDesc().width, 32 >> i);
            ASSERT_EQ(hi->GetDepthTexture()->GetDesc().height, 24 >> i);
            context.Run([&got, i, lo, hi](DeferredRenderContext_OGL& ctx) {
                got[0][i] = ReadDepthNow(ctx, lo);
                got[1][i] = ReadDepthNow(ctx, hi);
            });
        }
    };
    Apply(output.get(), scene, &m_depth, Whole(64, 48));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_NE(m_calls[0].depth, nullptr);
    // The effect sees a depth texture of the chain's own, never the caller's.
    EXPECT_NE(m_calls[0].depth, &m_depth);
    for (size_t k = 0; k < 2; ++k) {
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<uint16_t>& want = (k == 0 ? m_min : m_max)[i];
            ASSERT_EQ(got[k][i].size(), want.size());
            int bad = 0;
            for (size_t t = 0; t < want.size() && bad < 5; ++t) {
                // One step of the 16-bit range is allowed for rounding.
                if (std::abs(int(got[k][i][t]) - int(want[t])) > 1) {
                    ADD_FAILURE() << (k == 0 ? "min" : "max") << " level " << i << " texel " << t << ": "
                                  << got[k][i][t] << " want " << want[t];
                    ++bad;
                }
            }
        }
    }
    EXPECT_EQ(m_manager->m_held, 0);
}

TEST_F(PostDepthTest, SceneDepthInputGetsTheSourceCopyOrNothingWithoutDepth) {
    Texture2D_OGL* scene = PatternTexture(64, 48);
    RenderTargetHandle output = test::MakeTarget(64, 48);
    AddTestEffect("depth", 0, kPostInputSceneDepth);
    const test::ExpectedImage expected = test::ExpectedPattern(64, 48);
    Apply(output.get(), scene, &m_depth, Whole(64, 48));
    ASSERT_EQ(m_calls.size(), 1u);
    ASSERT_NE(m_calls[0].depth, nullptr);
    EXPECT_NE(m_calls[0].depth, &m_depth);
    EXPECT_EQ(m_calls[0].depth->GetDesc().width, 64);
    EXPECT_EQ(m_calls[0].depth->GetDesc().format, 22);
    EXPECT_NE(m_calls[0].source, scene);  // the copy in the source target

    m_calls.clear();
    // Missing depth does not stop the effect. With nothing to copy, it runs with a null depth and
    // reads the scene texture directly.
    Apply(output.get(), scene, nullptr, Whole(64, 48));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].depth, nullptr);
    EXPECT_EQ(m_calls[0].source, scene);
    EXPECT_EQ(m_manager->m_held, 0);
    EXPECT_EQ(AttachedNames(m_chain->ResolveTarget().get()), (std::pair<GLint, GLint>{0, 0}));
}

TEST_F(PostChainTest, TwoEffectsAddTheirColoursAndOnlyTheLastUsesTheCallersViewport) {
    Texture2D_OGL* scene = PatternTexture(32, 24);
    RenderTargetHandle output = test::MakeTarget(48, 40);
    ShaderProgramHandle program = AddProgram();
    DrawsAdding(*AddTestEffect("first", 2, 0), program, {10, 20, 30, 0});
    DrawsAdding(*AddTestEffect("second", 1, 0), program, {5, 7, 9, 0});
    RecordFrame(*c, [&] { c->ClearRenderTargetColour(output.get(), 0, 0, 0, 0); });
    Viewport viewport;
    // The viewport covers x 8 to 39 and y 8 to 31 of the 48 by 40 output, which leaves a border of
    // 8 texels on each side.
    viewport.x = viewport.y = 8;
    viewport.width = 32;
    viewport.height = 24;
    Apply(output.get(), scene, nullptr, viewport);

    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_NE(m_calls[0].destination, output.get());
    // The first effect draws to an intermediate target of the scene's size, so its viewport starts
    // at the origin; the caller's offset applied here as well would shift the image twice.
    EXPECT_EQ(m_calls[0].viewport.x, 0);
    EXPECT_EQ(m_calls[0].viewport.width, 32);
    EXPECT_EQ(m_calls[0].viewport.height, 24);
    EXPECT_EQ(m_calls[1].destination, output.get());
    EXPECT_EQ(m_calls[1].viewport.x, 8);
    EXPECT_EQ(m_calls[1].viewport.y, 8);

    const std::vector<Pixel> got = test::ReadTarget(*c, output.get(), 48, 40);
    std::istringstream in(test::PostExpected("add 32 24 10 20 30 0 5 7 9 0"));
    test::ExpectedImage want;
    ASSERT_TRUE(test::ReadImage(in, want));
    std::vector<Pixel> inside;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            inside.push_back(test::At(got, 48, 8 + x, 8 + y));
        }
    }
    ExpectNear(inside, want, 1, "viewport");
    // All four points lie outside the viewport, past different edges: 44,20 is right of column 39,
    // and 20,35 is beyond row 31. They must keep the cleared zero.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{45, 37}, std::pair{44, 20}, std::pair{20, 35}}) {
        EXPECT_EQ(test::At(got, 48, x, y), (Pixel{0, 0, 0, 0})) << x << "," << y;
    }
    ReleasePostProgram(program);
}

TEST_F(PostChainTest, MultisampledSceneIsResolvedBeforeTheEffectReadsIt) {
    RenderTargetHandle scene = test::MakeTarget(32, 24, 7, 0, 4);
    // Confirms that the scene really is multisampled, since a plain texture would let the test
    // pass without any resolve.
    ASSERT_EQ(scene->GetColourTexture(0)->GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
    RenderTargetHandle output = test::MakeTarget(32, 24);
    ShaderProgramHandle program = AddProgram();
    DrawsAdding(*AddTestEffect("only", 0, 0), program, {10, 20, 30, 0});
    RecordFrame(*c, [&] { c->ClearRenderTargetColour(scene.get(), 0.2f, 0.4f, 0.6f, 1.0f); });
    Apply(output.get(), scene->GetColourTexture(0), nullptr, Whole(32, 24));
    ASSERT_EQ(m_calls.size(), 1u);
    ASSERT_NE(m_calls[0].source, nullptr);
    EXPECT_NE(m_calls[0].source, scene->GetColourTexture(0));
    EXPECT_EQ(m_calls[0].source->GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D));
    const std::vector<Pixel> got = test::ReadTarget(*c, output.get(), 32, 24);
    // 0.2, 0.4, 0.6 of 255 are 51, 102, 153.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{16, 12}, std::pair{31, 23}}) {
        const Pixel p = test::At(got, 32, x, y);
        // Each channel is the cleared colour plus what the effect adds: 51 + 10, 102 + 20 and 153
        // + 30. Alpha gets 0 added and stays at 255.
        EXPECT_NEAR(p[0], 61, 1);
        EXPECT_NEAR(p[1], 122, 1);
        EXPECT_NEAR(p[2], 183, 1);
        EXPECT_EQ(p[3], 255);
    }
    ReleasePostProgram(program);
}

}  // namespace
}  // namespace mrv
