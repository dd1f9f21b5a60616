// Render-state guards on a deferring context: after the wrapped code, the recorded-state
// shadow and the GL state the replay leaves (framebuffer, viewport, scissor, depth, cull and
// blend) are back to what they were before the guard.
#include <GL/glew.h>

#include <functional>
#include <vector>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/commands/RenderStateGuards.h"

namespace mrv {
namespace {

// The tests look at state in two places. The context's recorded fields change as calls are
// recorded and can be checked at once inside the frame, while the GL state exists only when the
// replay gets there, so it is captured by a recorded callable and compared after RecordFrame
// returns.
class GuardsTest : public test::DeferredDrawTest {
protected:
    struct GLSnapshot {
        // The framebuffer and depth function start at values GL does not report, so a snapshot
        // that was never taken does not look like a real one.
        GLint framebuffer = -1, viewport[4] = {}, scissorBox[4] = {}, depthFunc = 0, cullFace = 0;
        GLboolean scissor = GL_FALSE, blend = GL_FALSE, cull = GL_FALSE;
        bool operator==(const GLSnapshot& o) const {
            return framebuffer == o.framebuffer && std::equal(viewport, viewport + 4, o.viewport) &&
                   std::equal(scissorBox, scissorBox + 4, o.scissorBox) && depthFunc == o.depthFunc &&
                   scissor == o.scissor && blend == o.blend && cull == o.cull && cullFace == o.cullFace;
        }
    };
    // Recorded: taken when the replay reaches this point of the frame.
    void Snapshot(GLSnapshot& s) {
        // The snapshot is captured by reference and written during the replay, so it must outlive
        // the frame and must not be read while the frame is still being recorded.
        c->Run([&s](DeferredRenderContext_OGL&) {
                         glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
                         glGetIntegerv(GL_VIEWPORT, s.viewport);
                         glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
                         glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
                         glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFace);
                         s.scissor = glIsEnabled(GL_SCISSOR_TEST);
                         s.blend = glIsEnabled(GL_BLEND);
                         s.cull = glIsEnabled(GL_CULL_FACE);
                     });
    }

    // A state that differs from the defaults in every kind.
    void SetOuterState(RenderTarget_OGL* target) {
        const DefaultRenderStates& d = *GetDefaultRenderStates();
        // Four different numbers, so that a field that is lost or swapped on the way back shows
        // up.
        const Viewport v{4, 6, 40, 30, 0.0f, 1.0f};
        c->SetRenderTarget(target);
        c->SetViewport(&v, 1);
        c->SetScissor(true, 2, 3, 20, 10);
        c->SetDepthStencilState(d.m_depthGreaterDepthStencil);
        c->SetRasterizerState(d.m_cullBackRasterizer);
        c->SetBlendState(d.m_alphaBlend);
    }
};

TEST_F(GuardsTest, GuardsRestoreTargetViewportScissorAndStates) {
    RenderTargetHandle outer = test::MakeTarget(kSize, kSize), inner = test::MakeTarget(16, 16);
    test::ColourQuad quad(-1, -1, 1, 1, 1, 0, 0);
    GLSnapshot before, after;
    test::RecordFrame(*c, [&] {
        SetOuterState(outer.get());
        Snapshot(before);
        {
            // The guards are destroyed in reverse order: the states come back first, then the
            // scissor, then the target and viewport. All three are made after the outer state is
            // set, since that is what they have to save.
            ScopedRenderTargetAndViewport targetGuard(*c);
            ScopedScissor scissorGuard(*c);
            ScopedRenderState stateGuard(*c);
            const DefaultRenderStates& d = *GetDefaultRenderStates();
            const Viewport v{0, 0, 16, 16, 0.0f, 1.0f};
            c->SetRenderTarget(inner.get());
            c->SetViewport(&v, 1);
            c->SetScissor(false, 0, 0, 0, 0);
            // An item changes states the guard never saw directly.
            RenderItem item;
            quad.Fill(item, Program(PRIM_SHADER_COLOUR), inner.get());
            // The item brings its own depth and blend blocks, different from the outer ones, so
            // the states change through the draw and not through a setter call.
            item.GetStateSet()->m_depthStencil = &d.m_depthAlwaysDepthStencil;
            item.GetStateSet()->m_blend = &d.m_opaqueBlend;
            c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
            // Checked inside the recording: the shadow already names the inner target although the
            // draw may not have been replayed yet.
            EXPECT_EQ(c->m_recordedRenderTarget, inner.get());
        }
        EXPECT_EQ(c->m_recordedRenderTarget, outer.get());
        EXPECT_EQ(c->m_recordedViewport.x, 4);
        EXPECT_EQ(c->m_recordedViewport.height, 30);
        EXPECT_TRUE(c->m_recordedScissorEnabled);
        EXPECT_EQ(c->m_recordedScissorRect.width, 20);
        EXPECT_EQ(c->m_requestedStates.depthStencil.m_depthFunc, static_cast<uint32_t>(GL_GREATER));
        Snapshot(after);
    });
    // Equality of the two snapshots would also hold if the outer state had never reached GL. These
    // checks against fixed values rule that out.
    EXPECT_EQ(before.depthFunc, GL_GREATER);
    EXPECT_EQ(before.scissor, GL_TRUE);
    EXPECT_EQ(before.framebuffer, static_cast<GLint>(outer->GetFramebuffer()));
    EXPECT_TRUE(after == before) << "the replayed state after the guards differs";
    // The wrapped draw happened in the inner target.
    EXPECT_EQ(test::At(test::ReadTarget(*c, inner.get(), 16, 16), 16, 8, 8), (test::Pixel{255, 0, 0, 255}));
}

// What the guards save is what the context last applied, however it was asked for: the
// pointer-form setters, an item's missing blocks (the defaults apply), an item without
// viewports (GL keeps the viewport it had).
TEST_F(GuardsTest, TheGuardsRestoreWhatTheContextLastApplied) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::ColourQuad quad(-1, -1, 1, 1, 0, 1, 0);
    const DefaultRenderStates& d = *GetDefaultRenderStates();
    const Viewport outerViewport{4, 6, 40, 30, 0.0f, 1.0f};
    // A drawn item into the target, without viewports.
    const auto draw = [&](bool nullBlocks) {
        RenderItem item;
        quad.Fill(item, Program(PRIM_SHADER_COLOUR), target.get());
        // With no viewport in the item the draw keeps the one already set, which is why the same
        // outer viewport is expected in every case.
        item.GetTargetSetup()->m_viewports.Clear();
        if (nullBlocks) {
            // A missing block means the default, not the state set before it. The table shows what
            // that gives: GL_LESS for depth and culling of front faces.
            item.GetStateSet()->m_depthStencil = nullptr;
            item.GetStateSet()->m_rasterizer = nullptr;
        }
        item.GetStateSet()->m_blend = nullptr;
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
    };
    struct Case {
        const char* what;
        // Called inside the recorded frame just before the guards are made, so whatever it applies
        // last is what they must bring back.
        std::function<void()> outer;
        GLint depthFunc, cullMode;  // cull mode 0: culling off
        GLboolean blend;
    };
    // In the second case the setters ask for GL_GREATER, back-face culling and blending, and the
    // item without blocks then replaces them with GL_LESS, front-face culling and no blending. A
    // guard that saved the last setter calls would bring back the wrong set.
    const Case cases[] = {
        {"pointer-form setters",
         [&] {
             c->SetDepthStencilState(&d.m_depthGreaterDepthStencil);
             c->SetRasterizerState(&d.m_cullBackRasterizer);
             c->SetBlendState(&d.m_alphaBlend);
         },
         GL_GREATER, GL_BACK, GL_TRUE},
        {"an item's missing blocks after other states",
         [&] {
             c->SetDepthStencilState(d.m_depthGreaterDepthStencil);
             c->SetRasterizerState(d.m_cullBackRasterizer);
             c->SetBlendState(d.m_alphaBlend);
             draw(true);
         },
         GL_LESS, GL_FRONT, GL_FALSE},
        {"an item without viewports", [&] { draw(false); }, GL_LESS, 0, GL_FALSE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GLSnapshot after;
        test::RecordFrame(*c, [&] {
            c->SetRenderTarget(target.get());
            c->SetViewport(&outerViewport, 1);
            k.outer();
            {
                ScopedRenderTargetAndViewport targetGuard(*c);
                ScopedRenderState stateGuard(*c);
                // This viewport and the GL_ALWAYS depth function match no expected value in the
                // table, so a guard that restores nothing fails in each case.
                const Viewport inner{0, 0, 16, 16, 0.0f, 1.0f};
                c->SetViewport(&inner, 1);
                c->SetDepthStencilState(d.m_depthAlwaysDepthStencil);
                c->SetRasterizerState(d.m_noCullRasterizer);
                c->SetBlendState(d.m_additiveBlend);
            }
            Snapshot(after);
        });
        EXPECT_EQ(after.depthFunc, k.depthFunc);
        // GL reports a cull face mode even while culling is off, so the mode counts only when
        // culling is enabled and is otherwise taken as the 0 used in the table.
        EXPECT_EQ(after.cull ? after.cullFace : 0, k.cullMode);
        EXPECT_EQ(after.blend, k.blend);
        EXPECT_EQ(std::vector<GLint>(after.viewport, after.viewport + 4), (std::vector<GLint>{4, 6, 40, 30}));
    }
}

// The three viewports have widths 10, 20 and 5, so the width alone tells which level is in force.
// Leaving the inner scope must go from 5 back to 20, not straight to 10, and leaving the outer one
// from 20 to 10.
TEST_F(GuardsTest, NestedGuardsRestoreTheOutermostValuesLast) {
    RenderTargetHandle a = test::MakeTarget(kSize, kSize), b = test::MakeTarget(32, 32), d = test::MakeTarget(8, 8);
    GLSnapshot s;
    test::RecordFrame(*c, [&] {
        const Viewport va{1, 1, 10, 10, 0, 1}, vb{2, 2, 20, 20, 0, 1}, vd{3, 3, 5, 5, 0, 1};
        c->SetRenderTarget(a.get());
        c->SetViewport(&va, 1);
        {
            ScopedRenderTargetAndViewport first(*c);
            c->SetRenderTarget(b.get());
            c->SetViewport(&vb, 1);
            {
                ScopedRenderTargetAndViewport second(*c);
                c->SetRenderTarget(d.get());
                c->SetViewport(&vd, 1);
            }
            EXPECT_EQ(c->m_recordedRenderTarget, b.get());
            EXPECT_EQ(c->m_recordedViewport.width, 20);
        }
        EXPECT_EQ(c->m_recordedRenderTarget, a.get());
        EXPECT_EQ(c->m_recordedViewport.width, 10);
        Snapshot(s);
    });
    EXPECT_EQ(s.framebuffer, static_cast<GLint>(a->GetFramebuffer()));
    // Element 2 of the viewport is its width, and 10 belongs to the outermost target. This
    // confirms in GL itself what the shadow showed during recording.
    EXPECT_EQ(s.viewport[2], 10);
}

}  // namespace
}  // namespace mrv
