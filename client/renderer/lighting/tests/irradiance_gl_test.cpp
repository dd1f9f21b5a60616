// Irradiance on Mesa: terms bound to a program that evaluates the seven-term shader contract for
// hemisphere normals, read back against python3's E(n)/π; the capture pool's targets, hand-outs,
// failures and device resets, and a capture read back and projected.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "SHTestSupport.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/lighting/IrradianceProbe.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// Draws a quad whose fragment shader evaluates seven bound vec4 terms on hemisphere normals and
// compares the pixels with numbers a reference script prints. The pool tests build a GpuBufferPool
// on the suite's device, lend its captures to IrradianceProbe objects and follow the free count
// through acquire, release, failed creation and device reset. The last test joins both halves: six
// cleared faces go through a capture's read-back, the projection and the packing into terms.
// Captures exist only after CreateDeviceResources, and a probe keeps its capture until it is
// released back to the pool.
class IrradianceGL : public test::HalDeviceSuite {};

// Sets the target's side, the divisor in the shader text and the size passed to the reference
// script, so the three stay in step. Pixel centres lie at (i + 0.5) / 16 * 2 - 1, which runs from
// -0.9375 to 0.9375 and never hits 0.
constexpr int kSize = 16;

const std::string kVertexBody = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";

// The normal of the pixel's place on the unit disc, lit by the seven terms.
std::string EvaluatingFragmentBody() {
    // Terms 0 to 2 hold one colour channel each: x, y, z weights and a constant. Terms 3 to 5
    // weigh the products xy, yz, zz and zx in the same channel order, and term 6 carries the
    // weight of xx - yy for red, green and blue in its x, y and z. For n = (0, 0, 1) red is
    // therefore t0.z + t0.w + t3.z. Outside the disc, max() keeps the root's argument from going
    // negative; n is then longer than 1.
    return "uniform mediump vec4 uIrradianceSHCoefs[7];\n"
           "vec3 EvaluateSHLighting2ndOrder(vec3 n)\n{\n"
           "    vec4 l = vec4(n, 1.0);\n"
           "    vec4 q = vec4(n.x * n.y, n.y * n.z, n.z * n.z, n.z * n.x);\n"
           "    float s = n.x * n.x - n.y * n.y;\n"
           "    return vec3(dot(uIrradianceSHCoefs[0], l) + dot(uIrradianceSHCoefs[3], q) + uIrradianceSHCoefs[6].x * s,\n"
           "                dot(uIrradianceSHCoefs[1], l) + dot(uIrradianceSHCoefs[4], q) + uIrradianceSHCoefs[6].y * s,\n"
           "                dot(uIrradianceSHCoefs[2], l) + dot(uIrradianceSHCoefs[5], q) + uIrradianceSHCoefs[6].z * s);\n"
           "}\n"
           "void main()\n{\n"
           "    vec2 p = gl_FragCoord.xy / " + std::to_string(kSize) + ".0 * 2.0 - 1.0;\n"
           "    vec3 n = vec3(p, sqrt(max(0.0, 1.0 - dot(p, p))));\n"
           "    gl_FragColor = vec4(EvaluateSHLighting2ndOrder(n), 1.0);\n"
           "}\n";
}

// Keeps the quad beside the program because Build takes the vertex layout from the quad and Draw
// points the render item at both, so both must live until the draw is done.
struct Program {
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"IrradianceTest"};

    bool Build(const std::string& fragmentBody) {
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertexBody;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + fragmentBody;
        // False covers two failures: the source was refused here, or the program did not end up
        // Ready after the wait. Callers print GetLastError() for either.
        if (!program.CreateFromSource(vs, fs, quad.layout, 0)) return false;
        program.WaitUntilReady();
        return program.GetState() == ProgramState::Ready;
    }
};

std::vector<test::Pixel> Draw(DeferredRenderContext_OGL& context, Program& p) {
    // The handle stays in scope until ReadTarget has returned, so the target outlives both the
    // draw and the read-back.
    RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7);
    RenderItem item;
    p.quad.Fill(item, &p.program, target.get());
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns pixels.
    EXPECT_TRUE(context.BeginFrame());
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    return test::ReadTarget(context, target.get(), kSize, kSize);
}

TEST_F(IrradianceGL, BoundTermsLightHemisphereNormalsAsTheReferenceSays) {
    Program p;
    ASSERT_TRUE(p.Build(EvaluatingFragmentBody())) << p.program.GetLastError();
    std::mt19937 random(3);
    // With only the constant coefficient, E/π is about 0.282 times it: 1.5 gives 0.42 and 2.2
    // gives 0.62. The other eight are small, so the results stay near the middle of the 8-bit
    // range, where an error is not hidden by clamping.
    std::uniform_real_distribution<float> constant(1.5f, 2.2f), other(-0.15f, 0.15f);
    for (int round = 0; round < 2; ++round) {
        float c[3][9];
        for (auto& channel : c) {
            channel[0] = constant(random);
            for (int k = 1; k < 9; ++k) channel[k] = other(random);
        }
        SHIrradianceTerms terms;
        SHIrradiance::PackShaderTerms(c[0], c[1], c[2], terms, 1, 1, 1);
        terms.Bind(p.program);
        const std::vector<test::Pixel> pixels = Draw(Context(), p);
        const auto expected = test::RunReference("irradiance " + std::to_string(kSize) + " " + std::to_string(kSize) +
                                                 " " + test::WriteCoefficients(c[0], c[1], c[2]));
        // Guards the loop below: a script that printed nothing would otherwise let the test pass
        // without comparing a pixel.
        ASSERT_GT(expected.size(), 150u);
        for (const auto& row : expected) {
            // A row is the pixel's x and y followed by the expected red, green and blue.
            ASSERT_EQ(row.size(), 5u);
            const test::Pixel got = test::At(pixels, kSize, int(row[0]), int(row[1]));
            for (int ch = 0; ch < 3; ++ch) {
                // The target saturates, so the reference is clamped the same way before scaling.
                // The tolerance of 2 steps is about 0.008 in shader units.
                const double want = std::clamp(row[2 + ch], 0.0, 1.0) * 255.0;
                EXPECT_NEAR(got[ch], want, 2.0) << "pixel " << row[0] << "," << row[1] << " channel " << ch;
            }
        }
    }
}

TEST_F(IrradianceGL, NeutralTermsGiveWhiteEverywhere) {
    Program p;
    ASSERT_TRUE(p.Build(EvaluatingFragmentBody())) << p.program.GetLastError();
    // The default terms are bound first so that BindNeutral has something to replace; an element
    // it failed to overwrite would keep its earlier value.
    SHIrradianceTerms().Bind(p.program);
    SHIrradianceTerms::BindNeutral(p.program);
    const std::vector<test::Pixel> pixels = Draw(Context(), p);
    // Covers the corners outside the disc too, where n is longer than 1, so a leftover weight that
    // lowers a channel in some direction shows up as a value below 255.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const test::Pixel got = test::At(pixels, kSize, x, y);
            EXPECT_EQ(got[0], 255);
            EXPECT_EQ(got[1], 255);
            EXPECT_EQ(got[2], 255);
        }
}

TEST_F(IrradianceGL, AProgramWithoutTheUniformIsLeftAlone) {
    Program p;
    ASSERT_TRUE(p.Build("void main()\n{\n    gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0);\n}\n"))
        << p.program.GetLastError();
    // glGetError returns one recorded error per call, so the loop empties what building the
    // program may have left. The check after the two binds then sees only their own errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    SHIrradianceTerms().Bind(p.program);
    SHIrradianceTerms::BindNeutral(p.program);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const test::Pixel got = test::At(Draw(Context(), p), kSize, 3, 3);
    // 0.25 * 255 = 63.75 and 0.75 * 255 = 191.25; the tolerance of 1 allows either rounding.
    EXPECT_NEAR(got[0], 64, 1);
    EXPECT_NEAR(got[2], 191, 1);
}

// What the renderer root does for the pool on device loss and restore.
struct PoolDeviceListener : IDeviceListener {
    // A bare pointer that must be set before Register(), since both callbacks use it without a
    // null check, and the pool must outlive the registration.
    GpuBufferPool* pool = nullptr;
    void OnDeviceLost() override { pool->ReleaseDeviceResources(); }
    void OnDeviceReset(int32_t phase) override {
        // Phase 0 releases and phase 1 creates, so no capture of the old device is left in the
        // pool when the new ones are made. Phase 0 does not rely on OnDeviceLost having run
        // before.
        if (phase == 0) pool->ReleaseDeviceResources();
        if (phase == 1) pool->CreateDeviceResources();
    }
};

// The zero defaults double as failure values: a name of 0 means nothing is attached, and a status
// of 0 is not GL_FRAMEBUFFER_COMPLETE.
struct Attachment {
    GLint type = 0, name = 0, depthBits = 0;
    GLenum status = 0;
};

Attachment DepthAttachmentOf(DeferredRenderContext_OGL& context, const RenderTarget_OGL* target) {
    Attachment a;
    // The queries write into the local by reference, so the function must wait for the command to
    // finish before it returns the copy.
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                        gl.BindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                        a.status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
                        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &a.type);
                        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &a.name);
                        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                              GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &a.depthBits);
                        // Puts back the framebuffer that the context's state cache records.
                        // Leaving the queried one bound would make the cache disagree with GL, and
                        // later drawing could land in the wrong framebuffer.
                        gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
                    })
                    .value);
    return a;
}

TEST_F(IrradianceGL, NineCapturesShareOneDepthTarget) {
    for (bool depthFormats : {true, false}) {
        SCOPED_TRACE(depthFormats ? "depth formats" : "depth formats off");
        // The && lets an override only switch a capability off; one the driver lacks is never
        // claimed. The overrides stand before the pool, so its targets are created under them.
        test::CapabilityOverride textures(&RenderDevice_OGL::m_hasDepthTextures, depthFormats && s_device->m_hasDepthTextures);
        test::CapabilityOverride stencil(&RenderDevice_OGL::m_hasDepthStencil, depthFormats && s_device->m_hasDepthStencil);
        test::CapabilityOverride packed(&RenderDevice_OGL::m_hasPackedDepthStencil,
                                        depthFormats && s_device->m_hasPackedDepthStencil);
        GpuBufferPool pool(GpuBufferPool::kDefaultCapacity);
        ASSERT_TRUE(pool.CreateDeviceResources());
        ASSERT_EQ(pool.GetCaptures().size(), 9u);
        EXPECT_EQ(pool.GetFreeCount(), 9u);
        ASSERT_TRUE(pool.GetDepthTarget());
        const Attachment shared = DepthAttachmentOf(Context(), pool.GetDepthTarget().get());
        // Without this, captures with no depth attachment at all would match a shared name of 0
        // and pass as sharing.
        EXPECT_NE(shared.name, 0);
        for (const IrradianceCapture& capture : pool.GetCaptures()) {
            const RenderTarget_OGL* target = CaptureTarget(capture);
            ASSERT_NE(target, nullptr);
            const Texture_OGL* colour = target->GetColourTexture(0);
            ASSERT_NE(colour, nullptr);
            // Six faces of 16 pixels lie side by side, which gives 96 x 16. At 4 bytes a pixel
            // that is the 6144 bytes of the slot size below.
            EXPECT_EQ(colour->GetDesc().width, 96);
            EXPECT_EQ(colour->GetDesc().height, 16);
            EXPECT_EQ(colour->GetDesc().format, 7);
            EXPECT_EQ(capture->GetSlotSize(), 6144u);
            const Attachment a = DepthAttachmentOf(Context(), target);
            EXPECT_EQ(a.status, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            EXPECT_EQ(a.type, shared.type);
            EXPECT_EQ(a.name, shared.name) << "the one shared depth target";
            EXPECT_EQ(a.depthBits, depthFormats ? 24 : 16);
        }
    }
}

TEST_F(IrradianceGL, TheProbesDrawStateAsksTheViewTransformsInPassesThreeAndFour) {
    const IrradianceProbe probe;
    const IrradianceDrawState& state = probe.m_drawState;
    // 0x18 has bits 3 and 4 set, the two slots whose masks are not empty in the loop below.
    EXPECT_EQ(state.passMask, 0x18u);
    for (int slot = 0; slot < kQueueSlotCount; ++slot) {
        const EffectMask& allow = state.programs[static_cast<size_t>(slot)].allow;
        if (slot == 3 || slot == 4) {
            EXPECT_EQ(allow.words[0], 0u) << slot;
            // The mask is two 64-bit words, so effect 71 is bit 7 of the second word. Exact
            // equality also proves that no other effect is allowed.
            EXPECT_EQ(allow.words[1], uint64_t{1} << (71 - 64)) << slot;
        } else {
            EXPECT_EQ(allow.words[0] | allow.words[1], 0u) << slot;
        }
    }
    EXPECT_EQ(std::memcmp(state.terms.terms, SHIrradianceTerms().terms, sizeof state.terms.terms), 0)
        << "the built-in sky until measured";
    EXPECT_EQ(std::memcmp(probe.m_drawnTerms.terms, SHIrradianceTerms().terms, sizeof state.terms.terms), 0);
    EXPECT_FALSE(probe.GetCapture());
    EXPECT_EQ(probe.m_position[0], 0.0f);
}

TEST_F(IrradianceGL, CapturesAreHandedOutLastInFirstOut) {
    GpuBufferPool pool(GpuBufferPool::kDefaultCapacity);
    ASSERT_TRUE(pool.CreateDeviceResources());
    IrradianceProbe empty;
    EXPECT_FALSE(empty.HasCaptureTarget());
    // One probe more than the pool has captures, so the last acquire must fail and leave its probe
    // without a target.
    std::vector<IrradianceProbe> probes(10);
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(probes[i].AcquireCapture(pool)) << i;
        EXPECT_TRUE(probes[i].HasCaptureTarget());
    }
    EXPECT_FALSE(probes[9].AcquireCapture(pool)) << "the tenth";
    EXPECT_FALSE(probes[9].HasCaptureTarget());
    // A raw pointer adds no reference. It stays usable after the release below because the pool
    // itself still holds the capture.
    AsyncReadback_OGL* held = probes[4].GetCapture().get();
    held->IssueReadback();
    EXPECT_EQ(held->GetFramesLeft(0), AsyncReadback_OGL::kFramesUntilReady);
    pool.Release(probes[4]);
    EXPECT_EQ(held->GetFramesLeft(0), 0) << "a returned capture has no read-back in flight";
    EXPECT_FALSE(probes[4].GetCapture());
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    // Only the capture just returned is free, so the tenth probe must get that very object.
    ASSERT_TRUE(probes[9].AcquireCapture(pool));
    EXPECT_EQ(probes[9].GetCapture().get(), held);
    // Probe 4 holds nothing by now. Releasing it must not count as a return, or the free count
    // would come to ten.
    for (IrradianceProbe& probe : probes) pool.Release(probe);
    EXPECT_EQ(pool.GetFreeCount(), 9u);
}

TEST_F(IrradianceGL, ACaptureFromBeforeADeviceResetIsNotPooledAgain) {
    GpuBufferPool pool(GpuBufferPool::kDefaultCapacity);
    ASSERT_TRUE(pool.CreateDeviceResources());
    PoolDeviceListener listener;
    listener.pool = &pool;
    listener.Register(kDeviceGroupSceneRenderer);
    IrradianceProbe probe;
    ASSERT_TRUE(probe.AcquireCapture(pool));
    // A weak pointer, so the test does not keep the capture alive and expired() tells when the
    // probe's reference was the last one.
    std::weak_ptr<AsyncReadback_OGL> before = probe.GetCapture();
    s_device->OnDeviceReset(0);
    s_device->OnDeviceReset(1);
    ASSERT_EQ(pool.GetCaptures().size(), 9u);
    // Nine are free although the probe has released nothing: the pool counts its new captures, and
    // the old one is no longer part of it.
    EXPECT_EQ(pool.GetFreeCount(), 9u);
    ASSERT_FALSE(before.expired()) << "the probe keeps its capture alive";
    pool.Release(probe);
    EXPECT_EQ(pool.GetFreeCount(), 9u) << "not put into the new pool";
    EXPECT_TRUE(before.expired()) << "freed with the probe's reference";
    // Ends the callbacks while the pool the listener points to still exists.
    listener.Unregister();
}

int g_creations = 0;
int g_failAt = -1;
// Numbers creations from 0 and fails the one equal to g_failAt. With 4, calls 0 to 3 succeed and
// the fifth returns false; with -1 none fails. The hook is a plain function pointer, so its state
// has to live in globals.
bool FailingCreation() { return g_creations++ != g_failAt; }

TEST_F(IrradianceGL, FailedTargetsLeaveTheCapturesMadeBefore) {
    // The hook is static and applies to pools created from here on, until the null at the end of
    // the test removes it.
    GpuBufferPool::SetTargetCreationHook(&FailingCreation);
    {
        g_creations = 0;
        g_failAt = 0;  // the depth target
        GpuBufferPool pool(GpuBufferPool::kDefaultCapacity);
        EXPECT_FALSE(pool.CreateDeviceResources());
        EXPECT_TRUE(pool.GetCaptures().empty());
        EXPECT_EQ(pool.GetFreeCount(), 0u);
        IrradianceProbe probe;
        EXPECT_FALSE(probe.AcquireCapture(pool));
    }
    {
        g_creations = 0;
        g_failAt = 4;  // the depth target, three captures, then the fourth
        GpuBufferPool pool(GpuBufferPool::kDefaultCapacity);
        // Creation reports failure, yet the three captures finished before it stay in the pool and
        // can be lent out.
        EXPECT_FALSE(pool.CreateDeviceResources());
        EXPECT_EQ(pool.GetCaptures().size(), 3u);
        EXPECT_EQ(pool.GetFreeCount(), 3u);
        std::vector<IrradianceProbe> probes(4);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(probes[i].AcquireCapture(pool)) << i;
            EXPECT_TRUE(probes[i].HasCaptureTarget());
        }
        EXPECT_FALSE(probes[3].AcquireCapture(pool));
        for (IrradianceProbe& probe : probes) pool.Release(probe);
        EXPECT_EQ(pool.GetFreeCount(), 3u);
    }
    GpuBufferPool::SetTargetCreationHook(nullptr);
}

TEST_F(IrradianceGL, SixClearedFacesComeBackAndProjectAsTheReferenceSays) {
    GpuBufferPool pool(GpuBufferPool::kDefaultCapacity);
    ASSERT_TRUE(pool.CreateDeviceResources());
    IrradianceProbe probe;
    ASSERT_TRUE(probe.AcquireCapture(pool));
    AsyncReadback_OGL& capture = *probe.GetCapture();
    // The last face has three different, unsaturated values, so swapped channels or a rounding
    // slip would show in the byte comparison.
    const uint8_t colours[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                   {255, 255, 0, 255}, {0, 255, 255, 255}, {64, 128, 192, 255}};
    ASSERT_TRUE(Context().BeginFrame());
    RenderTarget_OGL* target = capture.GetWriteTarget().get();
    for (int f = 0; f < 6; ++f) {
        // The scissor confines each clear to its own face: face 5 covers columns 80 to 95. Without
        // it each clear would overwrite the whole strip.
        Context().SetScissor(true, 16 * f, 0, 16, 16);
        Context().ClearRenderTargetColour(target, colours[f][0] / 255.0f, colours[f][1] / 255.0f,
                                          colours[f][2] / 255.0f, 1.0f);
    }
    Context().SetScissor(false, 0, 0, 96, 16);
    // Issued after the clears and inside the same frame, so the copy sees all six colours.
    capture.IssueReadback();
    Context().EndFrame();
    s_device->NotifyEndFrame();  // what the application's frame end does
    EXPECT_FALSE(capture.IsResultReady());
    // Each pass is an empty frame that lets the read-back age. The limit of ten turns a result
    // that never arrives into a failure instead of an endless loop.
    for (int frames = 0; frames < 10 && !capture.IsResultReady(); ++frames) {
        ASSERT_TRUE(Context().BeginFrame());
        Context().EndFrame();
        s_device->NotifyEndFrame();
    }
    ASSERT_TRUE(capture.IsResultReady());
    ReadbackResult result;
    bool got = false;
    ASSERT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) { got = capture.GetResult(result); }).value);
    ASSERT_TRUE(got);
    ASSERT_EQ(result.size, 6144u);
    std::vector<uint8_t> expected(6144);
    // Column i % 96 divided by 16 is the face: pixel 176 is column 80 of the second row, hence
    // face 5.
    for (size_t i = 0; i < 96 * 16; ++i) std::memcpy(&expected[i * 4], colours[(i % 96) / 16], 4);
    EXPECT_EQ(std::vector<uint8_t>(result.data, result.data + result.size), expected);

    // Cut into faces side by side: face f starts 64 bytes into each 384-byte row.
    test::CubeBytes cube;
    cube.size = 16;
    cube.format = 7;
    cube.pitch = 64;
    for (int f = 0; f < 6; ++f)
        for (int row = 0; row < 16; ++row)
            cube.bytes.insert(cube.bytes.end(), result.data + row * 384 + f * 64, result.data + row * 384 + f * 64 + 64);
    std::vector<SHCubeFace> faces(6);
    // The projection reads the faces in place, with the strip's 384-byte pitch, while the
    // reference gets the tightly packed copy with a 64-byte pitch. Equal results therefore also
    // prove that the pitch is respected.
    for (int f = 0; f < 6; ++f) faces[f] = {result.data + f * 64, 384, 16, 16, 7};
    float r[9], g[9], b[9];
    ASSERT_EQ(SHIrradiance::ProjectCubeMap(3, faces, r, g, b), 0);
    const auto reference = test::ReferenceProjection(cube, 3);
    ASSERT_EQ(reference.size(), 3u);
    test::ExpectCoefficientsNear(r, reference[0], 9, "red");
    test::ExpectCoefficientsNear(g, reference[1], 9, "green");
    test::ExpectCoefficientsNear(b, reference[2], 9, "blue");
    SHIrradianceTerms terms;
    SHIrradiance::PackShaderTerms(r, g, b, terms, 1, 1, 1);
    float rr[9], rg[9], rb[9];
    // The script packs its own coefficients, not the ones projected here, so the comparison below
    // covers projection and packing together.
    for (int k = 0; k < 9; ++k) {
        rr[k] = float(reference[0][k]);
        rg[k] = float(reference[1][k]);
        rb[k] = float(reference[2][k]);
    }
    const auto packed = test::RunReference("pack " + test::WriteCoefficients(rr, rg, rb));
    ASSERT_EQ(packed.size(), 1u);
    ASSERT_EQ(packed[0].size(), 28u);
    for (size_t i = 0; i < 28; ++i) {
        // The tolerance is relative with a floor: 5e-6 for a value of 0.5, but 1e-6 for 0.01,
        // where the relative part would be only 1e-7.
        EXPECT_NEAR((&terms.terms[0][0])[i], packed[0][i], std::max(1e-6, 1e-5 * std::abs(packed[0][i]))) << i;
    }
    // Comes last because result.data points into the capture's read-back and is read until the
    // projection above.
    pool.Release(probe);
}

}  // namespace
}  // namespace mrv
