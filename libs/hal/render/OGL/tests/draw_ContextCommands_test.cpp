// Context commands and uniforms on a deferring context over real Mesa: viewports, scissors,
// targets, clears, program binds and image bindings give the same pixels and GL state whether
// they run at once on the render thread or are recorded on "Main"; uniform values reach the
// program through the change-detecting cache, which drops unchanged values before recording.
#include <GL/glew.h>

#include <cstring>
#include <functional>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"

namespace mrv {
namespace {

using test::Pixel;

// Scene makes one set of calls on whichever context it is given, and ReadNow collects what they
// left behind. The first test records Scene on "Main" and then runs it at once on the render
// thread, and compares the two Results. The other tests use the fixture's context and record their
// own commands.
class ContextCommandsTest : public test::DeferredDrawTest {
protected:
    // The image fields stay at -1 when the device has no image load/store, because ReadNow skips
    // them then. A read that never happened also leaves -1, which is no valid program name or
    // depth.
    struct Result {
        std::vector<Pixel> pixels;
        GLint imageName = -1, imageAccess = -1, program = -1;
        float depth = -1.0f;
    };

    // The same calls, whichever thread makes them.
    void Scene(DeferredRenderContext_OGL& ctx, RenderTarget_OGL* target, RenderTarget_OGL* depthTarget,
               test::ColourQuad& quad, const Texture_OGL* image) {
        const Viewport full{0, 0, kSize, kSize, 0.0f, 1.0f};
        ctx.SetRenderTarget(target);
        ctx.SetViewport(&full, 1);
        // The expected background is blue, so the entry at index 0 is the one that lands in the
        // pixels read back. White at (2, 2) would mean the second entry had been used instead.
        const ClearColour blue[2] = {{0, 0, 1, 1}, {1, 1, 1, 1}};
        ctx.ClearColour(blue, 2);
        // The box covers pixels 8 to 23 on both axes. The red clear therefore reaches (12, 12) but
        // neither (2, 2) nor (30, 12), which keep the blue of the clear before it.
        ctx.SetScissor(true, 8, 8, 16, 16);
        ctx.ClearColour(1, 0, 0, 1);
        // The scissor must be off before the draw. The box ends at pixel 23 and the viewport set
        // next starts at 32, so a scissor left on would clip the whole quad away.
        ctx.SetScissor(false, 0, 0, 0, 0);
        // The quad spans -1 to 1 in clip space, so this viewport squeezes it into pixels 32 to 63.
        // That makes (48, 48) green while (20, 48), left of the viewport, stays blue.
        const Viewport corner{32, 32, 32, 32, 0.0f, 1.0f};
        ctx.SetViewport(&corner, 1);
        RenderItem item;
        quad.Fill(item, Program(PRIM_SHADER_COLOUR), nullptr);
        item.GetTargetSetup()->m_renderTarget = target;  // no viewport: the context's stays
        ctx.Submit(item);
        ctx.DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
        // OpenGL depth clears obey the depth write mask. With writes off, the 0.5 clear of
        // depthTarget below would leave its depth as it was.
        ctx.SetDepthStencilState(GetDefaultRenderStates()->m_defaultDepthStencil);  // depth writes on
        // Bound after the draw and different from the program the draw used, so the current
        // program that ReadNow queries shows that this bind itself took effect.
        ctx.UseProgram(Program(PRIM_SHADER_UV));
        if (GetRenderDevice()->m_hasImageLoadStore) {
            // ReadNow queries the same unit 2. The last argument, 1, is expected to arrive in GL
            // as write-only access.
            ctx.BindImageTexture(2, image, 0, 1);
        }
        ctx.ClearRenderTargetDepthStencil(depthTarget, 0, 2, 0.5f);
        // Scene ends with the main target bound again after the clear aimed at another target. The
        // recording side checks this through m_recordedRenderTarget.
        ctx.SetRenderTarget(target);
    }

    // Makes GL calls directly, so it has to run on the render thread; the callers reach it through
    // ExecuteAndWait.
    static Result ReadNow(DeferredRenderContext_OGL& ctx, RenderTarget_OGL* target, RenderTarget_OGL* depthTarget) {
        Result r;
        r.pixels = test::ReadTargetNow(ctx, target, kSize, kSize);
        if (GetRenderDevice()->m_hasImageLoadStore) {
            glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 2, &r.imageName);
            glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 2, &r.imageAccess);
        }
        glGetIntegerv(GL_CURRENT_PROGRAM, &r.program);
        glBindFramebuffer(GL_FRAMEBUFFER, depthTarget->GetFramebuffer());
        glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &r.depth);
        // The raw bind above went past the context's own record of the bound framebuffer. Binding
        // the recorded name again keeps the two in agreement; otherwise a later command could
        // trust a binding that GL no longer has.
        glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
        return r;
    }
};

TEST_F(ContextCommandsTest, RecordedAndImmediateCommandsGiveTheSameResult) {
    // Each run gets its own colour and depth targets, so matching pixels cannot be left over from
    // the other run. The image is shared because its GL name is one of the values compared.
    RenderTargetHandle recorded = test::MakeTarget(kSize, kSize), direct = test::MakeTarget(kSize, kSize);
    RenderTargetHandle depthA = test::MakeTarget(8, 8, 7, 10), depthB = test::MakeTarget(8, 8, 7, 10);
    test::ColourQuad quad(-1, -1, 1, 1, 0, 1, 0);
    Texture2D_OGL image("Image");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { image.CreateGL(desc, nullptr); }).value);

    test::RecordFrame(*c, [&] {
        Scene(*c, recorded.get(), depthA.get(), quad, &image);
        // These checks run on "Main" while the frame is still being recorded. They read the values
        // the context tracks for the recording side, not the state GL has reached.
        EXPECT_EQ(c->m_recordedRenderTarget, recorded.get());
        EXPECT_EQ(c->m_recordedViewport.x, 32) << "an item without viewports keeps the context's";
        EXPECT_EQ(c->m_recordedViewport.width, 32);
        EXPECT_FALSE(c->m_recordedScissorEnabled);
    });
    Result a, b;
    // The recorded run has to be read before Scene runs directly. The second run binds the same
    // program and image, so reading later would show its bindings rather than those of the replay.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) { a = ReadNow(ctx, recorded.get(), depthA.get()); })
                    .value);
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     Scene(ctx, direct.get(), depthB.get(), quad, &image);
                     b = ReadNow(ctx, direct.get(), depthB.get());
                 }).value);

    EXPECT_EQ(test::At(a.pixels, kSize, 2, 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(test::At(a.pixels, kSize, 12, 12), (Pixel{255, 0, 0, 255})) << "scissored clear";
    EXPECT_EQ(test::At(a.pixels, kSize, 30, 12), (Pixel{0, 0, 255, 255})) << "the scissor leaked";
    EXPECT_EQ(test::At(a.pixels, kSize, 48, 48), (Pixel{0, 255, 0, 255})) << "draw into the viewport";
    EXPECT_EQ(test::At(a.pixels, kSize, 20, 48), (Pixel{0, 0, 255, 255})) << "draw outside the viewport";
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_FLOAT_EQ(a.depth, 0.5f);
    EXPECT_FLOAT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.program, static_cast<GLint>(Program(PRIM_SHADER_UV)->GetProgramName()));
    EXPECT_EQ(a.program, b.program);
    if (GetRenderDevice()->m_hasImageLoadStore) {
        EXPECT_EQ(a.imageName, static_cast<GLint>(image.GetGLName()));
        EXPECT_EQ(a.imageAccess, GL_WRITE_ONLY);
        EXPECT_EQ(a.imageName, b.imageName);
        EXPECT_EQ(a.imageAccess, b.imageAccess);
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { image.DeleteGL(); });
}

TEST_F(ContextCommandsTest, AProgramDestroyedBeforeReplayDropsTheNextDraw) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 0, 1, 0);
    auto doomed = std::make_unique<ShaderProgram_OGL>("doomed");
    // Starts at a value the test does not expect, so a replay that never fills it in fails the
    // check.
    uint32_t draws = 99;
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 1);
        RenderItem item;
        quad.Fill(item, Program(PRIM_SHADER_COLOUR), target.get());
        c->Submit(item);
        // Closes the statistics after Submit, during the replay, so that the count read at the end
        // covers the two bare draws below.
        c->Run([](DeferredRenderContext_OGL& ctx) { ctx.Immediate().m_stats.EndFrame(); });
        c->UseProgram(doomed.get());
        // The destruction happens on "Main" while the bind is still waiting in the recorded frame.
        // The replay then meets a dead program, drops one draw, and lets the next one go ahead:
        // two draws are recorded and one is counted.
        doomed.reset();
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);  // dropped
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);  // runs
        c->Run([&](DeferredRenderContext_OGL& ctx) { draws = ctx.Immediate().m_stats.m_drawCalls; });
    });
    EXPECT_EQ(draws, 1u);
}

TEST_F(ContextCommandsTest, UniformValuesReachTheProgramThroughTheCache) {
    test::InstallGLCallCounter();
    ShaderProgram_OGL* p = Program(PRIM_SHADER_COLOUR_UNIFORM);
    const int32_t loc = p->GetUniformLocation(UniformName("uColour"));
    ASSERT_GE(loc, 0);
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 1, 1);
    // Records one frame in which setUniforms runs just before the quad is drawn, then returns the
    // centre pixel. The pixel shows the value the program really used, while the call counter
    // shows how often it was sent.
    auto drawWith = [&](auto setUniforms) {
        test::RecordFrame(*c, [&] {
            RenderItem item;
            quad.Fill(item, p, target.get());
            setUniforms();
            c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        });
        return test::At(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, 32, 32);
    };
    test::ResetGLCounts();
    EXPECT_EQ(drawWith([&] {
                  SetUniform4f(p, loc, 1, 0, 0, 1);
                  SetUniform4f(p, loc, 1, 0, 0, 1);
              }),
              (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(test::GLCount(GLFunction::Uniform4f), 1u) << "an unchanged value was sent again";
    test::ResetGLCounts();
    // The cache lasts across frames, so red again sends nothing. The quad is still red because a
    // GL program keeps its uniform values until they are changed.
    EXPECT_EQ(drawWith([&] { SetUniform4f(p, loc, 1, 0, 0, 1); }), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(test::GLCount(GLFunction::Uniform4f), 0u);
    // The counter was not reset after the previous check, but it stood at 0, so the single call
    // counted here belongs to the change to green.
    EXPECT_EQ(drawWith([&] { SetUniform4f(p, loc, 0, 1, 0, 1); }), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(test::GLCount(GLFunction::Uniform4f), 1u);

    // An array recorded between frames keeps its own copy of the values.
    float values[4] = {0, 0, 1, 1};
    SetUniform4fv(p, loc, 1, values, UNIFORM_FLAG_CACHED);
    // By the time of the replay the caller's array holds red, 1, 0, 0, 1. The quad must still be
    // blue, which fails if the recorded command keeps a pointer to the array instead of its
    // contents.
    values[2] = 0.0f;
    values[0] = 1.0f;
    EXPECT_EQ(drawWith([] {}), (Pixel{0, 0, 255, 255}));
    // Flag 2 sends without comparing and leaves the entry stale, so the same value sends again.
    test::ResetGLCounts();
    const float blue[4] = {0, 0, 1, 1};
    // Of these three calls with equal values, the first sends without comparing, the second sends
    // because the entry is stale and refreshes it, and the third matches and is dropped. That
    // gives the expected count of 2.
    SetUniform4fv(p, loc, 1, blue, UNIFORM_FLAG_INVALIDATE);
    SetUniform4fv(p, loc, 1, blue, UNIFORM_FLAG_CACHED);
    SetUniform4fv(p, loc, 1, blue, UNIFORM_FLAG_CACHED);
    EXPECT_EQ(drawWith([] {}), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(test::GLCount(GLFunction::Uniform4fv), 2u);
}

TEST_F(ContextCommandsTest, StateCommandsCopyTheirValueAndSkipWhatGLAlreadyHas) {
    test::InstallGLCallCounter();
    const DefaultRenderStates& d = *GetDefaultRenderStates();
    DepthStencilState a(d.m_depthGreaterDepthStencil.m_desc), b(d.m_depthReadOnlyDepthStencil.m_desc);
    BlendState blend(d.m_alphaBlend.m_desc);
    GLint func = 0;
    GLboolean blendOn = GL_FALSE;
    uint64_t depthFuncCalls = 0, blendFuncCalls = 0;
    test::RecordFrame(*c, [&] {
        // The reset is itself a recorded command, so counting starts at this point of the replay
        // and leaves out GL calls made by earlier work on the render thread.
        c->Run([](DeferredRenderContext_OGL&) { test::ResetGLCounts(); });
        c->SetDepthStencilState(a);
        c->SetDepthStencilState(b);
        c->SetDepthStencilState(b);  // GL already has it: no call
        EXPECT_EQ(c->m_requestedStates.depthStencil, b.m_desc) << "the request is known at once";
        c->SetBlendState(blend);
        blend.m_desc.m_blendEnable = false;  // changed after the call: the replay uses the old value
        BlendState flagOnly(d.m_alphaBlend.m_desc);
        flagOnly.m_desc.m_extraFlag = !flagOnly.m_desc.m_extraFlag;
        // One glBlendFuncSeparate call comes from the first blend state and one from this one,
        // giving 2. Skipping therefore depends on the whole description being equal, not just on
        // the fields GL receives.
        c->SetBlendState(flagOnly);  // differs only in a flag GL never gets: still applied
        c->Run([&](DeferredRenderContext_OGL&) {
            // Counts and state are copied out inside the replay, right behind the commands under
            // test, so later GL work cannot change them.
            depthFuncCalls = test::GLCount(GLFunction::DepthFunc);
            blendFuncCalls = test::GLCount(GLFunction::BlendFuncSeparate);
            glGetIntegerv(GL_DEPTH_FUNC, &func);
            blendOn = glIsEnabled(GL_BLEND);
        });
    });
    EXPECT_EQ(depthFuncCalls, 2u);
    EXPECT_EQ(blendFuncCalls, 2u);
    EXPECT_EQ(func, static_cast<GLint>(b.m_desc.m_depthFunc));
    EXPECT_EQ(blendOn, GL_TRUE);
}

TEST_F(ContextCommandsTest, IndexBufferBindingSkipsTheNextDrawWhenItsBufferDied) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 0, 1, 0);
    auto doomed = std::make_unique<IndexBuffer_OGL>();
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(doomed->Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
    uint32_t draws = 99;
    GLint bound = -1;
    test::RecordFrame(*c, [&] {
        RenderItem item;
        quad.Fill(item, Program(PRIM_SHADER_COLOUR), target.get());
        c->Submit(item);
        c->Run([](DeferredRenderContext_OGL& ctx) { ctx.Immediate().m_stats.EndFrame(); });
        // Gives GL a live index buffer first. When the bind of the dead buffer is dropped this one
        // must still be bound, which is what the query after the dropped draw checks.
        c->BindIndexBuffer(&quad.indices);
        c->BindIndexBuffer(doomed.get());
        doomed.reset();
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);  // dropped
        c->Run([&](DeferredRenderContext_OGL&) { glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound); });
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);  // runs
        c->BindIndexBuffer(nullptr);
        // With zero indices the draw reads nothing from the missing buffer, yet it still counts as
        // a draw call. Together with the draw marked as running it makes the expected 2.
        c->DrawIndexed(GL_TRIANGLES, 0, 0, GL_UNSIGNED_SHORT);  // a null buffer binds 0 and skips nothing
        c->Run([&](DeferredRenderContext_OGL& ctx) { draws = ctx.Immediate().m_stats.m_drawCalls; });
    });
    EXPECT_EQ(draws, 2u);
    EXPECT_EQ(bound, static_cast<GLint>(quad.indices.GetName())) << "the dead buffer was bound";
}

TEST_F(ContextCommandsTest, KeepAliveTasksAndLocksFollowTheThread) {
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watch = object;
    bool heldDuringReplay = false;
    ASSERT_TRUE(c->BeginFrame());
    EXPECT_TRUE(c->PostTask(object));
    object.reset();
    EXPECT_FALSE(watch.expired()) << "the recorded task holds the object";
    c->Run([&](DeferredRenderContext_OGL&) { heldDuringReplay = !watch.expired(); });
    EXPECT_FALSE(c->LockContext()) << "a recording thread may not lock the render thread's context";
    c->EndFrame();
    // Empty frames push the recorded one through its replay and on to the point where its
    // references are dropped. Checking the weak pointer straight after EndFrame could find the
    // task still holding the object.
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(c->BeginFrame());
        c->EndFrame();
    }
    EXPECT_TRUE(heldDuringReplay);
    EXPECT_TRUE(watch.expired()) << "the reference outlived its frame";
    bool postedAtOnce = true;
    // On the render thread there is no recording to hold the object, and PostTask reports that by
    // returning false.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     postedAtOnce = ctx.PostTask(std::make_shared<int>(1));
                 }).value);
    EXPECT_FALSE(postedAtOnce);
}

// A target bound by a set-up filled in an earlier frame is held by nothing of this frame but the
// clears of the bound target: the caller may drop its last reference right after clearing it.
TEST_F(ContextCommandsTest, ClearsOfTheBoundTargetKeepItAliveForTheFrame) {
    test::ColourQuad quad(-1, -1, 1, 1, 0, 0, 1);
    struct Clear {
        const char* name;
        std::function<void(DeferredRenderContext_OGL&)> record;
        Pixel colour;  // at the centre afterwards
        float depth;
    };
    // Each row changes one aspect and expects the other to keep its value from the set-up frame:
    // depth 1.0 after the colour clear, green after the depth clear. The quad's blue never
    // appears, because the item is submitted but not drawn.
    const Clear clears[] = {
        {"colour", [](DeferredRenderContext_OGL& ctx) { ctx.ClearColour(1, 0, 0, 1); }, Pixel{255, 0, 0, 255}, 1.0f},
        {"depth and stencil", [](DeferredRenderContext_OGL& ctx) { ctx.ClearDepthStencil(0, 6, 0.25f); },
         Pixel{0, 255, 0, 255}, 0.25f},
    };
    for (const Clear& clear : clears) {
        SCOPED_TRACE(clear.name);
        RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7, 14);
        // Lets the replay read the target after the last handle is gone. It may be followed only
        // once the weak pointer has shown that the target still exists.
        const RenderTarget_OGL* raw = target.get();
        RenderItem item;
        test::RecordFrame(*c, [&] {
            c->ClearRenderTargetColour(target.get(), 0, 1, 0, 1);
            c->ClearRenderTargetDepthStencil(target.get(), 0, 6, 1.0f);
            quad.Fill(item, Program(PRIM_SHADER_COLOUR), target.get());
            item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_defaultDepthStencil;  // depth writes
        });
        std::weak_ptr<RenderTarget_OGL> watch = target;
        bool alive = false;
        Pixel pixel{};
        float depth = -1.0f;
        test::RecordFrame(*c, [&] {
            c->Submit(item);
            clear.record(*c);
            // Drops the caller's last handle during recording, before the replay has carried out
            // the clear. From here the recorded commands have to keep the target alive.
            target.reset();
            c->Run([&](DeferredRenderContext_OGL& ctx) {
                alive = !watch.expired();
                // Leaves before raw is touched, so a failure shows up as a failed expectation
                // instead of a read through a dangling pointer.
                if (!alive) return;
                pixel = test::At(test::ReadTargetNow(ctx, raw, kSize, kSize), kSize, 32, 32);
                glBindFramebuffer(GL_FRAMEBUFFER, raw->GetFramebuffer());
                glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
                glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
            });
        });
        EXPECT_TRUE(alive) << "the target outlived the recorded clear";
        EXPECT_EQ(pixel, clear.colour);
        EXPECT_NEAR(depth, clear.depth, 1e-4f);
        item.Reset();
    }
}

// The vertical-sync setting, recorded on "Main" (read back at once, stored by the replay) and then
// set at once on the render thread: stored only by a device with swap-interval control, else
// left at its initial 0.
TEST_F(ContextCommandsTest, TheContextParameterIsStoredOnlyWithSwapIntervalControl) {
    struct Row {
        bool control;
        int32_t recorded, atOnce;  // expected after SetContextParameter(3), then (1)
    };
    for (const Row& row : {Row{false, 0, 0}, Row{true, 3, 1}}) {
        SCOPED_TRACE(row.control ? "with control" : "without control");
        test::CapabilityOverride force(&RenderDevice_OGL::m_hasSwapIntervalControl, row.control);
        ASSERT_TRUE(c->BeginFrame());
        c->SetContextParameter(3);
        EXPECT_EQ(c->ContextParameter(), row.recorded) << "read back before the replay";
        c->EndFrame();
        ASSERT_TRUE(c->BeginFrame());  // its hand-over waits for the first frame's replay
        c->EndFrame();
        int32_t replayed = -1, atOnce = -1;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         // Read before the setting of 1 below, which would overwrite what the
                         // replay stored.
                         replayed = ctx.Immediate().m_vsyncSetting;
                         ctx.SetContextParameter(1);
                         atOnce = ctx.Immediate().m_vsyncSetting;
                     }).value);
        EXPECT_EQ(replayed, row.recorded) << "stored by the replay";
        EXPECT_EQ(atOnce, row.atOnce);
        EXPECT_EQ(c->ContextParameter(), row.atOnce);
    }
}

// An update returns true when the value differs from the cached entry and has to be sent, and
// false when it can be dropped. No GL context is needed.
TEST(UniformCacheTest, EntriesFollowTheKeyAndSlotRules) {
    UniformCache cache;
    const float a[6] = {1, 2, 3, 4, 5, 6};
    // Three-wide: element i in slot i of the entry.
    EXPECT_TRUE(cache.UpdateArray(10, 6, a, false));
    EXPECT_FALSE(cache.UpdateArray(10, 6, a, false));
    const float b[3] = {1, 2, 3};
    EXPECT_FALSE(cache.UpdateVec3(10, b)) << "slot 0 holds element 0";
    // Forced four-wide: three floats in the first 12 bytes, same as a vec3.
    EXPECT_FALSE(cache.UpdateArray(10, 3, b, true));
    // More than 16 components spread over consecutive keys.
    float v[32];
    for (int i = 0; i < 32; ++i) {
        v[i] = static_cast<float>(i);
    }
    // Each key holds 16 components, so 32 of them fill keys 20 and 21, and v + 16 is the start of
    // key 21.
    EXPECT_TRUE(cache.UpdateArray(20, 32, v, false));
    EXPECT_FALSE(cache.UpdateVec4(21, v + 16)) << "key L + 1 holds components 16..19";
    // A value of all 0xDD bytes equals a new or invalidated entry.
    float stale[4];
    std::memset(stale, 0xDD, sizeof(stale));
    EXPECT_FALSE(cache.UpdateVec4(40, stale));
    // An empty array has nothing to send, so it reports no change even for a key that was never
    // written.
    EXPECT_FALSE(cache.UpdateArray(50, 0, v, false));
    // The range is given in components: 32 from key 20 also covers key 21. The same four values
    // that matched before now differ from the stale entry and count as a change.
    cache.InvalidateRange(20, 32);
    EXPECT_TRUE(cache.UpdateVec4(21, v + 16));
}

TEST_F(ContextCommandsTest, UniformBufferCopyDropsUnchangedUpdatesAndChecksRanges) {
    if (!GetRenderDevice()->m_hasUniformBuffers) {
        GTEST_SKIP() << "the device has no uniform buffers";
    }
    UniformBuffer_OGL buffer;
    const uint8_t initial[64] = {};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { buffer.SetData(64, BUFFER_FLAG_DYNAMIC, initial); })
                    .value);
    ASSERT_EQ(buffer.GetCopyLength(), 64u);
    EXPECT_EQ(buffer.GetCopy()[5], 0xDD) << "a new copy is stale";
    uint8_t data[16];
    for (int i = 0; i < 16; ++i) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    // The end would be 56 + 16 = 72, past the 64 bytes of the buffer, so the update is refused.
    EXPECT_FALSE(buffer.Update(56, 16, data, BufferUploadMode::SubDataNow)) << "a range past the end was written";
    // In 32 bits 0xFFFFFFF0 + 32 wraps round to 16, which would pass a plain comparison of the end
    // with 64. The range check must not rely on that sum.
    EXPECT_FALSE(buffer.Update(0xFFFFFFF0u, 32, data, BufferUploadMode::SubDataNow)) << "offset overflow";
    uint8_t read[16] = {};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     // The bytes 1 to 16 differ from the zeros uploaded at first and from the
                     // stale 0xDD copy. Finding them in both places shows that the update reached
                     // GL and the copy alike.
                     EXPECT_TRUE(buffer.Update(16, 16, data, BufferUploadMode::SubDataNow));
                     glBindBuffer(GL_UNIFORM_BUFFER, buffer.GetName());
                     glGetBufferSubData(GL_UNIFORM_BUFFER, 16, 16, read);
                     glBindBuffer(GL_UNIFORM_BUFFER, 0);
                 }).value);
    EXPECT_EQ(std::memcmp(read, data, 16), 0);
    EXPECT_EQ(std::memcmp(buffer.GetCopy() + 16, data, 16), 0);
    // The GL buffer is given up on the render thread, and the copy goes with it, so GetCopy
    // returns null afterwards.
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { buffer.Reset(); });
    EXPECT_EQ(buffer.GetCopy(), nullptr);
}

}  // namespace
}  // namespace mrv
