// Draw submission over a deferring context on real Mesa: "Main" records submissions and draws
// that the "Deferred Render" thread replays; the replayed pixels match the same work done at
// once on the render thread; a buffer destroyed after recording drops exactly its own draw;
// draws count primitives by their mode's rule; multi-draws copy their arrays; a geometry whose
// buffers were made before a device reset is not drawn after it.
#include <GL/glew.h>

#include <atomic>
#include <thread>

#include "DeferredDrawFixture.h"
#include "core/tests/WatchdogTestSupport.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"

namespace mrv {
namespace {

// The quads are drawn with the colour program fetched in SetUp and give their corners in clip
// space, so a quad from (-1, -1) to (0, 1) fills the left half of the target whatever its size.
class SubmissionTest : public test::DeferredDrawTest {
protected:
    using Fixture = test::DeferredDrawTest;
    void SetUp() override {
        Fixture::SetUp();
        // A failed ASSERT inside Fixture::SetUp only returns from that function, so the failure
        // has to be looked up here before the fixture's programs are used.
        if (HasFatalFailure()) return;
        m_program = Program(PRIM_SHADER_COLOUR);
        ASSERT_NE(m_program->GetProgramName(), 0u);
    }

    // A blue-cleared target with a red quad over its left half and a green one over its right.
    void RecordScene(RenderTarget_OGL* target, test::ColourQuad& left, test::ColourQuad& right) {
        test::SubmitClear(*c, target, ClearColour{0, 0, 1, 1});
        RenderItem item;
        left.Fill(item, m_program, target);
        // This overload submits the item and draws in one call. The right quad below takes the
        // two-step form, Submit and then a draw that names only the index type. Both items are
        // locals that are gone when this function returns, so the replay has to work from what was
        // recorded.
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        RenderItem second;
        right.Fill(second, m_program, target);
        c->Submit(second);
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
    }

    ShaderProgram_OGL* m_program = nullptr;
};

// RecordScene runs twice: RecordFrame calls it on the recording thread for a later replay, and
// ExecuteAndWait calls it on the render thread, where its commands take effect at once. Comparing
// the two whole images also finds differences away from the two sampled pixels.
TEST_F(SubmissionTest, RecordedQuadMatchesTheSameDrawRunAtOnce) {
    RenderTargetHandle recorded = test::MakeTarget(kSize, kSize);
    RenderTargetHandle direct = test::MakeTarget(kSize, kSize);
    test::ColourQuad left(-1, -1, 0, 1, 1, 0, 0), right(0, -1, 1, 1, 0, 1, 0);
    test::RecordFrame(*c, [&] { RecordScene(recorded.get(), left, right); });
    const auto a = test::ReadTarget(*c, recorded.get(), kSize, kSize);
    std::vector<test::Pixel> b;
    // The scene and its read-back share one job, so no other work can change the target between
    // them. The value is asserted because b would stay empty if the job had not run.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     RecordScene(direct.get(), left, right);
                     b = test::ReadTargetNow(ctx, direct.get(), kSize, kSize);
                 }).value);
    EXPECT_EQ(test::At(a, kSize, 10, 32), (test::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(test::At(a, kSize, 50, 32), (test::Pixel{0, 255, 0, 255}));
    EXPECT_EQ(a, b) << "replayed pixels differ from the draw made at once";
}

TEST_F(SubmissionTest, TheCallerMayChangeItsItemRightAfterSubmit) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 0, 0), other(-1, -1, 1, 1, 0, 1, 0);
    test::RecordFrame(*c, [&] {
        RenderItem item;
        quad.Fill(item, m_program, target.get());
        // The clear is asked for through the item itself here, not with SubmitClear. Submit takes
        // the request over and empties it in the caller's item, so submitting the same item again
        // does not repeat the clear.
        item.GetTargetSetup()->m_clearColours.PushBack(ClearColour{0, 0, 0, 1});
        item.GetTargetSetup()->m_clearFlags = 1;
        c->Submit(item);
        EXPECT_EQ(item.GetTargetSetup()->m_clearFlags, 0u) << "a clear request is consumed by its submission";
        EXPECT_TRUE(item.GetTargetSetup()->m_clearColours.Empty());
        // Changed before the replay: the recorded copy still draws the red quad.
        item.GetGeometry()->SetVertexBuffer(&other.layout, &other.vertices);
        // The other quad is green, so a replay that looked at the caller's item would give green
        // at the centre instead of red.
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
    });
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 32, 32), (test::Pixel{255, 0, 0, 255}));
}

// Which buffer of the left quad dies between recording and replay.
struct DestroyCase {
    const char* name;
    bool vertexBuffer;
};

// SubmissionTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DestroyedBufferTest : public SubmissionTest, public ::testing::WithParamInterface<DestroyCase> {};

// The buffer dies on the recording thread after its draw was recorded but before the replay. The
// left half must then keep the blue of the clear, while the right quad, recorded later in the same
// frame, must still come out green.
TEST_P(DestroyedBufferTest, DropsExactlyThatDraw) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    // Held by pointer because RecordScene takes the quad by reference and the quad outlives the
    // frame; only one of its two buffers is destroyed below, so the other one stays valid.
    auto left = std::make_unique<test::ColourQuad>(-1, -1, 0, 1, 1, 0, 0);
    test::ColourQuad right(0, -1, 1, 1, 0, 1, 0);
    uint32_t draws = 0;
    test::RecordFrame(*c, [&] {
        RecordScene(target.get(), *left, right);
        // The counter is read by a recorded command, so it is taken on the render thread once both
        // draws have had their turn. Two draws are recorded and one is dropped, which leaves 1;
        // the clear does not count as a draw.
        c->Run([&](DeferredRenderContext_OGL& ctx) { draws = ctx.Immediate().m_stats.m_drawCalls; });
        if (GetParam().vertexBuffer) {
            left->vertices.Destroy();
        } else {
            left->indices.Reset();
        }
    });
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 10, 32), (test::Pixel{0, 0, 255, 255})) << "the dead buffer's draw ran";
    EXPECT_EQ(test::At(pixels, kSize, 50, 32), (test::Pixel{0, 255, 0, 255})) << "the next draw was dropped too";
    EXPECT_EQ(draws, 1u);
}

INSTANTIATE_TEST_SUITE_P(Buffers, DestroyedBufferTest,
                         ::testing::Values(DestroyCase{"VertexBuffer", true}, DestroyCase{"IndexBuffer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One draw call with the primitive counts expected of it. An empty list of counts is a case of its
// own: a multi-draw of no parts.
struct CountCase {
    uint32_t mode;
    std::vector<int32_t> counts;  // one: DrawArrays; more: MultiDrawArrays
    uint32_t triangles;
    uint32_t lines;
};

TEST_F(SubmissionTest, DrawsCountPrimitivesByTheirModesRule) {
    // The expected values are whole divisions: 7 vertices as triangles give 7 / 3 = 2, a strip of
    // 5 gives 5 / 3 = 1, and a line strip of 5 gives 5 / 2 = 2. Loops, points and fans add to
    // neither counter. A multi-draw divides each part by itself: {4, 5} gives 1 + 1 = 2, where
    // dividing the sum of 9 would give 3.
    const CountCase cases[] = {
        {GL_TRIANGLES, {7}, 2, 0},     {GL_TRIANGLE_STRIP, {5}, 1, 0}, {GL_LINE_STRIP, {5}, 0, 2},
        {GL_LINES, {4}, 0, 2},         {GL_LINE_LOOP, {5}, 0, 0},      {GL_POINTS, {9}, 0, 0},
        {GL_TRIANGLE_FAN, {6}, 0, 0},  {GL_TRIANGLES, {4, 5}, 2, 0},   {GL_TRIANGLES, {}, 0, 0},
    };
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 1, 1);
    for (const CountCase& k : cases) {
        uint32_t stats[3] = {};
        test::RecordFrame(*c, [&] {
            RenderItem item;
            quad.Fill(item, m_program, target.get());
            c->Submit(item);
            // Closes the statistics after the submission and before the draw, so that the values
            // read below belong to this case's draw and not to the cases before it.
            c->Run([](DeferredRenderContext_OGL& ctx) { ctx.Immediate().m_stats.EndFrame(); });
            // The empty case also goes to MultiDrawArrays, with a draw count of 0. It must still
            // return true and count as one draw call, with no triangles and no lines.
            if (k.counts.size() == 1) {
                c->DrawArrays(k.mode, 0, k.counts[0]);
            } else {
                std::vector<int32_t> firsts(k.counts.size(), 0);
                EXPECT_TRUE(c->MultiDrawArrays(k.mode, static_cast<uint32_t>(k.counts.size()), firsts.data(),
                                               k.counts.data()));
            }
            // Recorded behind the draw, so the counters are copied when the replay has passed it.
            // Reading them straight from the recording thread would see them before the draw had
            // run.
            c->Run([&](DeferredRenderContext_OGL& ctx) {
                stats[0] = ctx.Immediate().m_stats.m_drawCalls;
                stats[1] = ctx.Immediate().m_stats.m_triangles;
                stats[2] = ctx.Immediate().m_stats.m_lines;
            });
        });
        EXPECT_EQ(stats[0], 1u) << "mode " << k.mode << " counts " << k.counts.size();
        EXPECT_EQ(stats[1], k.triangles) << "mode " << k.mode;
        EXPECT_EQ(stats[2], k.lines) << "mode " << k.mode;
    }
}

TEST_F(SubmissionTest, IndexedDrawReadsFromTheFirstIndexOn) {
    // Six indices of a full-screen quad after six of a degenerate one: first index 6 draws it.
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 0, 0);
    IndexBuffer_OGL indices;
    // The first six entries name vertex 0 alone, so their two triangles have no area. A draw that
    // ignored the first index would leave the target black; starting at entry 6, which is 12 bytes
    // in, it reads 0 1 2 and 0 2 3.
    const uint16_t i[12] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
    test::RecordFrame(*c, [&] {
        RenderItem item;
        quad.Fill(item, m_program, target.get());
        // Fill has already set the quad's own index buffer, so this has to come after it to take
        // its place.
        item.GetGeometry()->SetIndexBuffer(&indices);
        item.GetTargetSetup()->m_clearColours.PushBack(ClearColour{0, 0, 0, 1});
        item.GetTargetSetup()->m_clearFlags = 1;
        c->DrawIndexed(item, GL_TRIANGLES, 6, 6);
    });
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 5, 5), (test::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(test::At(pixels, kSize, 60, 60), (test::Pixel{255, 0, 0, 255}));
}

// A multi-draw needs its arrays again at replay, when the caller's may have changed or gone, so it
// copies them into the open frame. Without a frame it returns false and records nothing; the draw
// count at the end shows that neither refused call slipped into the next frame.
TEST_F(SubmissionTest, MultiDrawCopiesItsArraysAndRefusesWithoutAFrame) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 0, 1, 0);
    // No frame open: the arrays have nowhere to be copied, so nothing is recorded.
    int32_t firsts[1] = {0};
    int32_t counts[1] = {3};
    EXPECT_FALSE(c->MultiDrawArrays(GL_TRIANGLES, 1, firsts, counts));
    const uint64_t offsets[2] = {0, 0};
    const int32_t indexCounts[2] = {6, 3};
    EXPECT_FALSE(c->MultiDrawIndexed(GL_TRIANGLES, 2, indexCounts, offsets, GL_UNSIGNED_SHORT));
    // Starts at a value that no expectation uses, so the last check also fails if the command that
    // sets it is not replayed.
    uint32_t draws = 99;
    test::RecordFrame(*c, [&] {
        RenderItem item;
        quad.Fill(item, m_program, target.get());
        item.GetTargetSetup()->m_clearColours.PushBack(ClearColour{0, 0, 0, 1});
        item.GetTargetSetup()->m_clearFlags = 1;
        c->Submit(item);
        c->Run([](DeferredRenderContext_OGL& ctx) { ctx.Immediate().m_stats.EndFrame(); });
        int32_t f[2] = {0, 0};
        // The second part of each multi-draw has a count of 0, which is allowed and draws nothing.
        int32_t n[2] = {6, 0};
        // Buffers vertices 0..3 as a fan-free triangle list: 0 1 2, 0 2 3 from the index buffer.
        uint64_t o[2] = {0, 0};
        int32_t ic[2] = {6, 0};
        EXPECT_TRUE(c->MultiDrawIndexed(GL_TRIANGLES, 2, ic, o, GL_UNSIGNED_SHORT));
        // If the recording had kept the pointer, both parts would be empty at replay and the
        // centre would stay black instead of turning green.
        ic[0] = 0;  // changed after the call: the recorded copy is used
        EXPECT_TRUE(c->MultiDrawArrays(GL_POINTS, 2, f, n));
        c->Run([&](DeferredRenderContext_OGL& ctx) { draws = ctx.Immediate().m_stats.m_drawCalls; });
    });
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 32, 32), (test::Pixel{0, 255, 0, 255}));
    // A multi-draw counts as one draw call however many parts it has: the indexed one and the
    // points make 2, not 4.
    EXPECT_EQ(draws, 2u) << "the refused multi-draws were recorded after all";
}

// The used count of the state set pool is followed step by step: item takes one set, copy a second
// and shared a third, which gives before + 3. Resetting shared gives one back, and the end of the
// scope returns the other two.
TEST_F(SubmissionTest, ItemPartsComeFromThePoolsAndReturnThere) {
    const uint64_t before = RenderStateSetPool::Instance().UsedCount();
    {
        RenderItem item;
        item.GetStateSet();
        // Nine entries are more than the array keeps inside the set, so it moves to the heap. That
        // makes the copy below prove that heap storage is duplicated too, not just the inline
        // part.
        for (uint32_t i = 0; i < 9; ++i) {
            AddUniformBuffer(*item.m_stateSet, i, nullptr);
        }
        EXPECT_TRUE(item.m_stateSet->m_uniformBuffers.OnHeap());
        RenderItem copy(item);
        EXPECT_NE(copy.m_stateSet, item.m_stateSet);
        EXPECT_EQ(copy.m_stateSet->m_uniformBuffers.Size(), 9u);
        // The tenth entry goes into the copy alone. If both sets pointed at the same storage or
        // shared a size, the item would no longer report 9.
        AddUniformBuffer(*copy.m_stateSet, 9, nullptr);
        EXPECT_EQ(item.m_stateSet->m_uniformBuffers.Size(), 9u);
        RenderTargetSetup external;
        InitRenderTargetSetup(external);
        // This setup belongs to the test and not to a pool, so items only point at it. Reset
        // therefore gives back the pooled state set and clears that pointer, but keeps the one to
        // the external setup.
        copy.SetTargetSetup(&external);
        RenderItem shared(copy);
        EXPECT_EQ(shared.m_targetSetup, &external) << "an external part is shared, not copied";
        EXPECT_EQ(RenderStateSetPool::Instance().UsedCount(), before + 3);
        shared.Reset();
        EXPECT_EQ(shared.m_targetSetup, &external);
        EXPECT_EQ(shared.m_stateSet, nullptr);
        EXPECT_EQ(RenderStateSetPool::Instance().UsedCount(), before + 2);
    }
    EXPECT_EQ(RenderStateSetPool::Instance().UsedCount(), before);
}

// The colour program draws the quad without this texture, so a draw that went through would show
// red. Black at the centre means the whole draw was dropped because one texture listed in its
// state set had died.
TEST_F(SubmissionTest, ADeadSecondaryTextureDropsTheDrawThoughItIsNotBound) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 0, 0);
    auto* texture = new Texture2D_OGL("Secondary");
    TextureDesc desc;
    desc.width = desc.height = 1;
    desc.format = 7;
    const uint32_t white = 0xFFFFFFFFu;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { texture->CreateGL(desc, &white); }).value);
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 1);
        RenderItem item;
        quad.Fill(item, m_program, target.get());
        item.GetStateSet()->m_secondaryTextures.PushBack(TextureBinding{texture, nullptr, 0, -1, 0});
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        // Its GL object goes on the render thread; the object itself dies here, off it, so
        // the recorded command holds only the name.
        const GLuint name = texture->m_glName;
        // The delete is recorded behind the draw, so the GL name still exists when the draw's turn
        // comes. What drops the draw is the death of the texture object, not the loss of its name.
        c->Run([name](DeferredRenderContext_OGL&) { gl.DeleteTextures(1, &name); });
        // With the name set to 0 the object no longer holds one when it is deleted, which leaves
        // the recorded command as the one that gives the name back.
        texture->m_glName = 0;
        delete texture;
    });
    EXPECT_EQ(test::At(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, 32, 32), (test::Pixel{0, 0, 0, 255}));
}

TEST_F(SubmissionTest, RenderThreadCopyDrawsAndMainShareThePartPoolsSafely) {
    // The render thread's copy draws take parts from the process-wide pools while another
    // thread fills and empties them; the pools' lock keeps both consistent.
    RenderTargetHandle source = test::MakeTarget(kSize, kSize), dest = test::MakeTarget(kSize, kSize);
    const uint64_t before = RenderStateSetPool::Instance().UsedCount();
    std::atomic<bool> stop{false};
    std::thread builder([&] {
        std::vector<std::unique_ptr<RenderItem>> items;
        // The flag is looked at only between rounds, so the thread cannot leave with a half-filled
        // list: each round ends by clearing its 600 items, which gives their parts back.
        while (!stop.load()) {
            for (int i = 0; i < 600; ++i) {
                items.push_back(std::make_unique<RenderItem>());
                items.back()->GetStateSet();
                items.back()->GetTargetSetup();
            }
            items.clear();
        }
    });
    // With both copy-image routes switched off, the resolve has to fall back to the path that
    // draws, which is the one that needs parts from the pools.
    test::CapabilityOverride noCopyImage(&RenderDevice_OGL::m_useCopyImageForResolve, false);
    test::CapabilityOverride noTextureCopy(&RenderDevice_OGL::m_useCopyImageForTextureCopy, false);
    int32_t draws = 0;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     ctx.Immediate().BindAndClearColour(source.get(), 0, 1, 0, 1);
                     for (int i = 0; i < 300; ++i) {
                         // ResolveRenderTarget names only the destination; the source is whatever
                         // target is bound, so it is bound again before each resolve.
                         ctx.Immediate().BindRenderTarget(source.get());
                         ctx.Immediate().ResolveRenderTarget(dest.get(), GL_COLOR_BUFFER_BIT);
                         draws += ctx.Immediate().m_lastResolvePath == 3 ? 1 : 0;
                     }
                 }).value);
    stop.store(true);
    // The join has to come before the used count is read, or the builder's live items would be
    // counted as parts that were not returned.
    builder.join();
    EXPECT_EQ(draws, 300);
    EXPECT_EQ(RenderStateSetPool::Instance().UsedCount(), before);
    EXPECT_EQ(test::At(test::ReadTarget(*c, dest.get(), kSize, kSize), kSize, 5, 5), (test::Pixel{0, 255, 0, 255}));
}

TEST_F(SubmissionTest, SetRenderTargetAddsFullSizeViewportsOnlyWhenThereAreNone) {
    RenderTargetHandle target = test::MakeTarget(32, 16);
    RenderTargetSetup setup;
    InitRenderTargetSetup(setup);
    SetRenderTarget(setup, target.get());
    ASSERT_EQ(setup.m_viewports.Size(), 1u);
    EXPECT_EQ(setup.m_viewports[0].width, 32);
    EXPECT_EQ(setup.m_viewports[0].height, 16);
    // The target is 32 wide, so a 5 that survives the second call proves that an existing viewport
    // is kept and not refreshed from the target.
    setup.m_viewports[0].width = 5;
    SetRenderTarget(setup, target.get());
    ASSERT_EQ(setup.m_viewports.Size(), 1u);
    EXPECT_EQ(setup.m_viewports[0].width, 5);
}

TEST_F(SubmissionTest, AGeometryWhoseBuffersPredateADeviceResetIsNotDrawnAfterIt) {
    // Names made late in the old context, which the fresh one has not reached.
    std::vector<Buffer_OGL> padding(200);
    for (Buffer_OGL& b : padding) {
        ASSERT_TRUE(b.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 16, BUFFER_FLAG_UNTRACKED, nullptr));
    }
    // Made after the 200 padding buffers, so its two names lie above theirs and a new context that
    // starts numbering again is unlikely to have reached them.
    test::ColourQuad stale(-1, -1, 1, 1, 1, 0, 0);
    {
        RenderTargetHandle before = test::MakeTarget(kSize, kSize);
        test::RecordFrame(*c, [&] {
            c->ClearRenderTargetColour(before.get(), 0, 0, 1, 1);
            RenderItem item;
            stale.Fill(item, m_program, before.get());
            c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        });
        // Shows that the stale quad does draw while its context lives, so its absence later on
        // comes from the reset and not from a bad setup.
        ASSERT_EQ(test::At(test::ReadTarget(*c, before.get(), kSize, kSize), kSize, 32, 32),
                  (test::Pixel{255, 0, 0, 255}));
    }
    for (Buffer_OGL& b : padding) {
        b.Destroy(GL_ARRAY_BUFFER);
    }
    {
        test::Watchdog watchdog(30, "ResetRenderDevice");
        ASSERT_TRUE(ResetRenderDevice(*m_device, c->Immediate().m_surface, *GetHalThreadPool()));
    }
    // The primitive programs were built again by their listener; their matrices start empty.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     // The wait comes first because uniform locations exist only once the program
                     // is linked. Identity matrices keep the quads' corners in clip space, as the
                     // sampled pixels assume.
                     m_program->WaitUntilReady();
                     SetUniformMatrix4fv(m_program, m_program->GetUniformLocation(UniformName("uWorldMat")), 1,
                                         test::kIdentity, 1);
                     SetUniformMatrix4fv(m_program, m_program->GetUniformLocation(UniformName("uViewProjMat")), 1,
                                         test::kIdentity, 1);
                 }).value);
    bool staleNamesFree = false;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     // This is a precondition of the test: had the new context given one of these
                     // names to another buffer, the stale draw could read that buffer and the
                     // pixels would prove nothing.
                     staleNamesFree = !gl.IsBuffer(stale.vertices.m_name) && !gl.IsBuffer(stale.indices.m_name);
                 }).value);
    ASSERT_TRUE(staleNamesFree) << "the new context already uses the old names";

    // The stale quad over the whole target, a fresh one over its left half.
    test::ColourQuad fresh(-1, -1, 0, 1, 0, 1, 0);
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 1, 1);
        RenderItem old;
        stale.Fill(old, m_program, target.get());
        // Drawn before the fresh quad, so pixel 16 also shows that dropping one draw leaves the
        // next alone. Pixel 48 is covered by the stale quad only and must keep the blue of the
        // clear.
        c->DrawIndexed(old, GL_TRIANGLES, 6, 0);
        RenderItem item;
        fresh.Fill(item, m_program, target.get());
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
    });
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 16, 32), (test::Pixel{0, 255, 0, 255})) << "the draw after it was dropped too";
    EXPECT_EQ(test::At(pixels, kSize, 48, 32), (test::Pixel{0, 0, 255, 255})) << "the stale quad was drawn";
}

}  // namespace
}  // namespace mrv
