// All 17 primitive programs draw a full-target quad into a 64 x 64 target over real Mesa, each
// with inputs whose expected read-back is known: vertex colours, uniforms, 2-D, array,
// multisample, integer, depth, cube and 3-D textures, four-texture blends and depth output.
#include <GL/glew.h>

#include <cmath>
#include <functional>
#include <string>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

using test::Pixel;

// One full-target quad in each standard layout; uv (0, 0) at the bottom left.
struct Quad {
    // Draw and the recorded test hand the addresses of these members to a render item, so a Quad
    // has to stay in scope until its draw has run.
    VertexLayout layout;
    VertexBuffer_OGL vertices;
    IndexBuffer_OGL indices;
};

// Builds one interleaved vertex stream that follows the attribute list, so the same four corners
// serve programs with different inputs. The colour is the same at the four corners, which keeps
// interpolation from changing it.
void MakeQuad(Quad& q, const VertexAttribute* attributes, uint32_t count, const float colour[4]) {
    ASSERT_TRUE(q.layout.CopyFrom(attributes, count));
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<float> v;
    for (const auto& p : corners) {
        // Maps clip space -1..1 to texture space 0..1: the corner (1, -1) gets u = 1 and w = 0,
        // the bottom right of the texture.
        const float u = (p[0] + 1) / 2, w = (p[1] + 1) / 2;
        // Values are appended in attribute order because the buffer has no other description than
        // the layout copied above. One position, one uv and one colour take 3 + 2 + 4 = 9 floats a
        // vertex, 36 for the quad.
        for (uint32_t a = 0; a < count; ++a) {
            const std::string name = attributes[a].name;
            if (name == "aPos") {
                v.insert(v.end(), {p[0], p[1], 0.0f});
            } else if (name == "aColour") {
                v.insert(v.end(), colour, colour + 4);
            } else if (name == "aTexBlendWeights") {
                // Half of the first texture and half of the second. FourTextureBlend derives its
                // expected pixel from these numbers.
                v.insert(v.end(), {0.5f, 0.5f, 0.0f, 0.0f});
            } else {
                // Whatever name is not matched above is taken for a two-float uv, so several uv
                // sets get the same coordinates. An attribute of another width needs a branch of
                // its own, or the vertices after it shift.
                v.insert(v.end(), {u, w});
            }
        }
    }
    // Two triangles sharing the diagonal from corner 0 to corner 2. The draws rely on this count
    // and type: 6 indices of GL_UNSIGNED_SHORT.
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(q.vertices.Create(static_cast<uint32_t>(v.size() * sizeof(float)), 0, v.data()));
    ASSERT_TRUE(q.indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
}

// Picks the vertex inputs for a program and writes their number to count. A program without a case
// gets position, uv and colour, so one with other inputs must be listed here before Draw can feed
// it.
const VertexAttribute* AttributesOf(uint32_t shader, uint32_t& count) {
    switch (shader) {
        case PRIM_SHADER_COLOUR:
        case PRIM_SHADER_COLOUR_UNIFORM: count = 2; return StandardAttributes::PosColour;
        case PRIM_SHADER_UV:
        case PRIM_SHADER_UV_EXPLICITDEPTH:
        case PRIM_SHADER_UV_EXPLICITDEPTH_MULTISAMPLE:
        case PRIM_SHADER_UV_DEPTH: count = 2; return StandardAttributes::PosUV;
        case PRIM_SHADER_UV4_COLOUR: count = 7; return StandardAttributes::PosUV4Colour;
        default: count = 3; return StandardAttributes::PosUVColour;
    }
}

// Compares the four channels, alpha included, and lets each differ by the tolerance. One half of
// 255 is 127.5 and may be stored as 127 or 128; both match 128, while 125 is 3 away and fails.
bool Near(const Pixel& a, const Pixel& b, int tolerance = 2) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
            return false;
        }
    }
    return true;
}

// Each test feeds known inputs to Draw, which renders in one render-thread job and returns the
// pixels, then compares one pixel per quadrant through ExpectPattern. SetUp makes the two targets
// and the pattern texture that the tests share; textures special to a test are made and deleted by
// that test in jobs of its own.
class PrimitiveShadersTest : public test::DeferredDrawTest {
protected:
    // A texture for one draw. Its place in the vector becomes the slot given to AddTexture, and
    // the sampler name finds the uniform that goes with it.
    struct Binding {
        const char* sampler;
        const Texture_OGL* texture;
        // False passes a null sampler, as the multisample draws do: OpenGL reads such textures by
        // texel fetch, without filtering or wrapping.
        bool point = true;
    };

    // Render thread: draws the quad with the program, returns the target's pixels (and the
    // depth at (10, 10) and (50, 10) when the target has depth).
    std::vector<Pixel> Draw(uint32_t shader, const float colour[4], std::vector<Binding> bindings,
                            const std::function<void(ShaderProgram_OGL*)>& uniforms, float* depth = nullptr) {
        // The job fills this by reference, which works because ExecuteAndWait holds the caller,
        // and so the captured locals, until the job is done.
        std::vector<Pixel> pixels;
        ShaderProgram_OGL* p = Program(shader);
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         // Lives inside the job, so its buffers go out of scope on the render
                         // thread when the lambda returns.
                         Quad quad;
                         uint32_t count = 0;
                         const VertexAttribute* attributes = AttributesOf(shader, count);
                         MakeQuad(quad, attributes, count, colour);
                         RenderItem item;
                         item.GetGeometry()->SetVertexBuffer(&quad.layout, &quad.vertices);
                         item.GetGeometry()->SetIndexBuffer(&quad.indices);
                         const DefaultRenderStates& d = *GetDefaultRenderStates();
                         RenderStateSet* s = item.GetStateSet();
                         s->m_program = p;
                         // Without culling, the winding of the quad cannot make it vanish.
                         s->m_rasterizer = &d.m_noCullRasterizer;
                         // OpenGL writes no depth while the depth test is off. A draw whose depth
                         // is read back therefore needs the test enabled with a comparison that
                         // passes.
                         s->m_depthStencil = depth ? &d.m_depthAlwaysDepthStencil : &d.m_depthDisabledDepthStencil;
                         for (size_t b = 0; b < bindings.size(); ++b) {
                             AddTexture(*s, static_cast<int32_t>(b), bindings[b].texture,
                                        p->GetUniformLocation(UniformName(bindings[b].sampler)),
                                        bindings[b].point ? &d.m_pointClampSampler : nullptr);
                         }
                         // Runs before the submission, so the values are in place when the draw
                         // uses them. It is called without a check, and an empty std::function
                         // would throw here; NoUniforms fills that role.
                         uniforms(p);
                         RenderTargetSetup* t = item.GetTargetSetup();
                         SetRenderTarget(*t, depth ? m_depthTarget.get() : m_target.get());
                         // Clears to alpha 0, while the expected pixels in these tests have alpha
                         // 255. A quad that misses a sampled pixel is therefore noticed even where
                         // black is expected.
                         t->m_clearColours.PushBack(ClearColour{0, 0, 0, 0});
                         t->m_clearFlags = depth ? 3 : 1;
                         // The submission sets up the program, buffers, textures and target that
                         // the following draw uses, so it must come first.
                         ctx.Submit(item);
                         ctx.DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
                         const RenderTarget_OGL* target = depth ? m_depthTarget.get() : m_target.get();
                         pixels = test::ReadTargetNow(ctx, target, kSize, kSize);
                         if (depth) {
                             // glReadPixels reads from the bound framebuffer, so the target's own
                             // is bound for the two depth reads. The points lie in the bottom left
                             // and bottom right quadrants, and the caller's array must hold two
                             // floats.
                             glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                             glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[0]);
                             glReadPixels(50, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[1]);
                             // Puts back the framebuffer that the context has on record. Otherwise
                             // its cached state and the real binding would disagree, and a later
                             // bind could be skipped wrongly.
                             glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                         }
                         EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << GetPrimitiveShaderName(shader);
                         // Detaches the quad's buffers from the context before the quad goes out
                         // of scope, so that no binding to them is left for the next draw.
                         ctx.Immediate().BindGeometry(nullptr);
                     }).value);
        return pixels;
    }

    // The base class comes first because the targets and the job below depend on its context.
    void SetUp() override {
        DeferredDrawTest::SetUp();
        m_target = test::MakeTarget(kSize, kSize);
        // The 10 is the depth format, the same number DepthPrograms uses for its D32F texture.
        // Draw picks this target when the caller asks for depth.
        m_depthTarget = test::MakeTarget(kSize, kSize, 7, 10);
        // 2 x 2: red, green / blue, white (bottom row first).
        const uint32_t quadrants[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        // The texels are 32-bit words whose lowest byte is red: 0xFF0000FF is stored on a
        // little-endian machine as 255, 0, 0, 255, opaque red.
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         TextureDesc desc;
                         desc.width = desc.height = 2;
                         desc.format = 7;
                         ASSERT_TRUE(m_pattern.CreateGL(desc, quadrants));
                     }).value);
    }
    // Runs in the reverse order of need: the texture is deleted in a render-thread job and the
    // targets are released while the fixture's context still exists, and the base class ends last.
    void TearDown() override {
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_pattern.DeleteGL(); });
        m_target.reset();
        m_depthTarget.reset();
        DeferredDrawTest::TearDown();
    }

    // Takes the colours as bottom left, bottom right, top left, top right. With a 2 x 2 texture on
    // 64 pixels a texel covers 32, so pixel 10 falls in texel 0 (10.5 / 64 * 2 = 0.33) and pixel
    // 50 in texel 1 (1.58). Both are well away from the edges between quadrants.
    void ExpectPattern(const std::vector<Pixel>& p, Pixel a, Pixel b, Pixel c2, Pixel d, const char* what) {
        EXPECT_TRUE(Near(test::At(p, kSize, 10, 10), a)) << what << " bottom left";
        EXPECT_TRUE(Near(test::At(p, kSize, 50, 10), b)) << what << " bottom right";
        EXPECT_TRUE(Near(test::At(p, kSize, 10, 50), c2)) << what << " top left";
        EXPECT_TRUE(Near(test::At(p, kSize, 50, 50), d)) << what << " top right";
    }

    RenderTargetHandle m_target, m_depthTarget;
    Texture2D_OGL m_pattern{"Pattern"};
};

constexpr float kWhite[4] = {1, 1, 1, 1};
// As a vertex colour this removes blue from what a program multiplies by it, which shows that the
// colour is applied.
constexpr float kYellow[4] = {1, 1, 0, 1};
constexpr Pixel R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255}, K{0, 0, 0, 255},
    Y{255, 255, 0, 255};
void NoUniforms(ShaderProgram_OGL*) {}

TEST_F(PrimitiveShadersTest, EveryProgramOfTheDeviceIsBuilt) {
    const RenderDevice_OGL& d = *GetRenderDevice();
    // Indexed by the shader number, so the entries must keep the order of the enumeration. An
    // entry left out at the end would be false and expect a program that is not built.
    const bool expected[PRIM_SHADER_COUNT] = {true, true, true, true, d.m_hasMultisampleTextures, true,
                                              d.m_hasTextureArrays, d.m_hasMultisampleTextures, d.m_hasImageLoadStore,
                                              true, d.m_hasFragmentDepth, true, true, d.m_hasMultisampleTextures,
                                              true, true, d.m_hasTexture3D};
    for (uint32_t i = 0; i < PRIM_SHADER_COUNT; ++i) {
        EXPECT_EQ(m_shaders->IsBuilt(i), expected[i]) << GetPrimitiveShaderName(i);
        // A program the device cannot support is checked just for being absent; its name and link
        // result are not asked for.
        if (expected[i]) {
            EXPECT_NE(Program(i)->GetProgramName(), 0u) << GetPrimitiveShaderName(i) << ": "
                                                        << Program(i)->GetLastError();
            EXPECT_EQ(Program(i)->GetName(), GetPrimitiveShaderName(i));
        }
    }
}

TEST_F(PrimitiveShadersTest, ColourPrograms) {
    auto p = Draw(PRIM_SHADER_COLOUR, kYellow, {}, NoUniforms);
    ExpectPattern(p, Y, Y, Y, Y, "PRIM_SHADER_COLOUR");
    // The uniform is cyan and the vertex colours are white, so cyan on the target can come from
    // the uniform alone.
    p = Draw(PRIM_SHADER_COLOUR_UNIFORM, kWhite, {}, [](ShaderProgram_OGL* s) {
        SetUniform4f(s, s->GetUniformLocation(UniformName("uColour")), 0, 1, 1, 1);
    });
    ExpectPattern(p, Pixel{0, 255, 255, 255}, Pixel{0, 255, 255, 255}, Pixel{0, 255, 255, 255},
                  Pixel{0, 255, 255, 255}, "PRIM_SHADER_COLOUR_UNIFORM");
}

TEST_F(PrimitiveShadersTest, TexturedPrograms) {
    ExpectPattern(Draw(PRIM_SHADER_UV, kWhite, {{"sTexture", &m_pattern}}, NoUniforms), R, G, B, W, "UV");
    // Yellow multiplies the pattern by (1, 1, 0): red and green stay, blue (0, 0, 255) turns black
    // and white turns yellow.
    ExpectPattern(Draw(PRIM_SHADER_UV_COLOUR, kYellow, {{"sTexture", &m_pattern}}, NoUniforms), R, G, K, Y,
                  "UV_COLOUR");
    float depth[2] = {};
    // Passing the depth array also switches Draw to the target with a depth buffer. The window
    // value follows from the default depth range: (0.5 + 1) / 2 = 0.75.
    auto p = Draw(PRIM_SHADER_UV_EXPLICITDEPTH, kWhite, {{"sTexture", &m_pattern}},
                  [](ShaderProgram_OGL* s) { SetUniform1f(s, s->GetUniformLocation(UniformName("uExplicitDepth")), 0.5f); },
                  depth);
    ExpectPattern(p, R, G, B, W, "UV_EXPLICITDEPTH");
    EXPECT_NEAR(depth[0], 0.75f, 1e-3f) << "clip z = 0.5 w lands at window depth 0.75";
}

// A sampler that no binding of the draw names reads unit 0, where the context keeps its default
// texture: one RGB8 texel (255, 0, 255), so alpha reads 1. Drawn at once and recorded on "Main".
TEST_F(PrimitiveShadersTest, ASamplerLeftUnboundReadsTheDefaultMagentaTexel) {
    constexpr Pixel kMagenta{255, 0, 255, 255};
    ExpectPattern(Draw(PRIM_SHADER_UV, kWhite, {}, NoUniforms), kMagenta, kMagenta, kMagenta, kMagenta, "at once");
    // Declared outside the recording lambda so that its buffers are still there when the frame is
    // replayed and the target read.
    Quad quad;
    uint32_t count = 0;
    const VertexAttribute* attributes = AttributesOf(PRIM_SHADER_UV, count);
    MakeQuad(quad, attributes, count, kWhite);
    test::RecordFrame(*c, [&] {
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&quad.layout, &quad.vertices);
        item.GetGeometry()->SetIndexBuffer(&quad.indices);
        // The same states as a Draw without depth, except that no texture is added, which is the
        // case under test.
        RenderStateSet* s = item.GetStateSet();
        s->m_program = Program(PRIM_SHADER_UV);
        s->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        s->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        RenderTargetSetup* t = item.GetTargetSetup();
        SetRenderTarget(*t, m_target.get());
        // The target still holds magenta from the draw made at once. Clearing it keeps those old
        // pixels from satisfying the second check.
        t->m_clearColours.PushBack(ClearColour{0, 0, 0, 0});
        t->m_clearFlags = 1;
        c->Submit(item);
        c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
    });
    ExpectPattern(test::ReadTarget(*c, m_target.get(), kSize, kSize), kMagenta, kMagenta, kMagenta, kMagenta,
                  "recorded");
}

TEST_F(PrimitiveShadersTest, FourTextureBlend) {
    Texture2D_OGL t[4] = {Texture2D_OGL("t0"), Texture2D_OGL("t1"), Texture2D_OGL("t2"), Texture2D_OGL("t3")};
    // Blue and white belong to the textures with weight 0, so either one leaking into the blend
    // would raise the blue channel above 0.
    const uint32_t colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 1;
                     desc.format = 7;
                     for (int i = 0; i < 4; ++i) {
                         ASSERT_TRUE(t[i].CreateGL(desc, &colours[i]));
                     }
                 }).value);
    // Weights (0.5, 0.5, 0, 0): half red plus half green.
    auto p = Draw(PRIM_SHADER_UV4_COLOUR, kWhite,
                  {{"sTexture0", &t[0]}, {"sTexture1", &t[1]}, {"sTexture2", &t[2]}, {"sTexture3", &t[3]}}, NoUniforms);
    // Red and green are each 0.5 * 255 = 127.5, and alpha is 0.5 + 0.5 = 1. The tolerance of Near
    // covers either rounding.
    const Pixel half{128, 128, 0, 255};
    ExpectPattern(p, half, half, half, half, "UV4_COLOUR");
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        for (auto& x : t) {
            x.DeleteGL();
        }
    });
}

TEST_F(PrimitiveShadersTest, ArrayIntegerAnd3DTextures) {
    Texture2DArray_OGL array("Array");
    Texture2D_OGL integer("Integer");
    Texture3D_OGL volume("Volume");
    const RenderDevice_OGL& d = *GetRenderDevice();
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 2;
                     // The depth counts layers for the array texture and slices for the volume.
                     // The integer texture, a plain 2-D one, sets its copy back to 1.
                     desc.depth = 2;
                     desc.format = 7;
                     if (d.m_hasTextureArrays) {
                         ASSERT_TRUE(array.CreateGL(desc));
                         const uint32_t layer0[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
                         // The array is created without data, then a box of 2 x 2 x 1 at the
                         // origin fills layer 0 with the pattern. Layer 1 gets no data here, and
                         // the check expects the colours of layer 0.
                         UpdateTextureBoxGL(array, 0, 0, 0, 0, 2, 2, 1, 7, layer0);
                     }
                     TextureDesc idesc = desc;
                     idesc.depth = 1;
                     idesc.format = 13;  // R32UI
                     const uint32_t tens[4] = {10, 10, 10, 10};
                     ASSERT_TRUE(integer.CreateGL(idesc, tens));
                     if (d.m_hasTexture3D) {
                         TextureDesc vdesc = desc;
                         vdesc.width = vdesc.height = 1;
                         const uint32_t slices[2] = {0xFF0000FFu, 0xFF00FF00u};  // red, then green
                         // One pointer per mip level, not per slice: the single level holds its
                         // two 1 x 1 slices one after the other.
                         const void* levels[1] = {slices};
                         ASSERT_TRUE(volume.CreateGL(vdesc, levels));
                     }
                 }).value);
    if (d.m_hasTextureArrays) {
        ExpectPattern(Draw(PRIM_SHADER_UV_COLOUR_ARRAY, kWhite, {{"sTexture", &array}}, NoUniforms), R, G, B, W,
                      "UV_COLOUR_ARRAY");
    }
    if (d.m_hasImageLoadStore) {
        // An unsigned texel of 10 shows as full red.
        ExpectPattern(Draw(PRIM_SHADER_UV_COLOUR_UINT, kWhite, {{"sTexture", &integer}}, NoUniforms), R, R, R, R,
                      "UV_COLOUR_UINT");
    }
    if (d.m_hasTexture3D) {
        auto p = Draw(PRIM_SHADER_IMAGE3D, kYellow, {{"sTexture3D", &volume}}, [](ShaderProgram_OGL* s) {
            // With two slices, 0.75 is the centre of the second (0.75 * 2 = 1.5, slice 1), so the
            // result is green. The yellow vertex colour leaves green as it is.
            SetUniform1f(s, s->GetUniformLocation(UniformName("uSliceZ")), 0.75f);
        });
        ExpectPattern(p, G, G, G, G, "IMAGE3D");
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        array.DeleteGL();
        integer.DeleteGL();
        volume.DeleteGL();
    });
}

TEST_F(PrimitiveShadersTest, MultisamplePrograms) {
    if (!GetRenderDevice()->m_hasMultisampleTextures) {
        GTEST_SKIP() << "the driver has no multisample textures";
    }
    // The last argument asks for 4 samples; the check of the texture's target below confirms that
    // a multisample texture came out of it.
    RenderTargetHandle ms = test::MakeTarget(8, 8, 7, 0, 4);
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     // A clear gives the samples their colour because OpenGL has no call to upload
                     // texels into a multisample texture.
                     ctx.Immediate().BindAndClearColour(ms.get(), 1, 0, 1, 1);
                 }).value);
    const Texture_OGL* texture = ms->GetColourTexture(0);
    ASSERT_EQ(texture->GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
    const Pixel magenta{255, 0, 255, 255};
    ExpectPattern(Draw(PRIM_SHADER_UV_EXPLICITDEPTH_MULTISAMPLE, kWhite, {{"sTexture", texture, false}},
                       [](ShaderProgram_OGL* s) {
                           SetUniform1f(s, s->GetUniformLocation(UniformName("uExplicitDepth")), 0.0f);
                       }),
                  magenta, magenta, magenta, magenta, "UV_EXPLICITDEPTH_MULTISAMPLE");
    // Magenta times yellow is (1 * 1, 0 * 1, 1 * 0), which is red.
    ExpectPattern(Draw(PRIM_SHADER_UV_COLOUR_MULTISAMPLE, kYellow, {{"sTexture", texture, false}}, NoUniforms), R, R,
                  R, R, "UV_COLOUR_MULTISAMPLE");
    // The white result fits a program that shows one channel as grey: the red of magenta is 1.
    ExpectPattern(Draw(PRIM_SHADER_IMAGE2D_DEPTH_MULTISAMPLE, kWhite, {{"sTexture", texture, false}}, NoUniforms), W,
                  W, W, W, "IMAGE2D_DEPTH_MULTISAMPLE");
}

TEST_F(PrimitiveShadersTest, DepthPrograms) {
    Texture2D_OGL depthTexture("Depth");
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 2;
                     desc.format = 10;  // D32F
                     const float values[4] = {0.5f, 0.5f, 0.5f, 0.5f};
                     ASSERT_TRUE(depthTexture.CreateGL(desc, values));
                 }).value);
    // A depth of 0.5 shown as grey gives 127.5 in each colour channel, which Near accepts as 127
    // or 128.
    const Pixel grey{128, 128, 128, 255};
    ExpectPattern(Draw(PRIM_SHADER_IMAGE2D_DEPTH, kWhite, {{"sTexture", &depthTexture}}, NoUniforms), grey, grey, grey,
                  grey, "IMAGE2D_DEPTH");
    if (GetRenderDevice()->m_hasFragmentDepth) {
        // Depth from the pattern's red: 1 where red or white, 0 where green or blue.
        float depth[2] = {};
        // The returned pixels are ignored, as the result is in the depth buffer. depth[0] is read
        // over the red texel and depth[1] over the green one.
        Draw(PRIM_SHADER_UV_DEPTH, kWhite, {{"sTexture", &m_pattern}}, NoUniforms, depth);
        EXPECT_NEAR(depth[0], 1.0f, 1e-3f);
        EXPECT_NEAR(depth[1], 0.0f, 1e-3f);
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { depthTexture.DeleteGL(); });
}

TEST_F(PrimitiveShadersTest, SeparateChannelsShowInFourQuadrants) {
    Texture2D_OGL texel("Texel");
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 1;
                     desc.format = 7;
                     // Given as bytes in the order red, green, blue, alpha. The four values
                     // differ, so quadrants that were swapped would show.
                     const uint8_t rgba[4] = {64, 128, 192, 255};
                     ASSERT_TRUE(texel.CreateGL(desc, rgba));
                 }).value);
    // value = 1 - channel: red bottom left, green bottom right, blue top left, alpha top right.
    auto p = Draw(PRIM_SHADER_IMAGE2D_SEPARATE_RGBA, kWhite, {{"sTexture", &texel}}, NoUniforms);
    // The inverted channels are 255 - 64 = 191, 255 - 128 = 127, 255 - 192 = 63 and 255 - 255 = 0.
    // The output stays opaque, also where the texel's alpha is the value shown.
    ExpectPattern(p, Pixel{191, 191, 191, 255}, Pixel{127, 127, 127, 255}, Pixel{63, 63, 63, 255}, Pixel{0, 0, 0, 255},
                  "IMAGE2D_SEPARATE_RGBA");
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { texel.DeleteGL(); });
}

TEST_F(PrimitiveShadersTest, CubeFacesShowUprightOrFlipped) {
    TextureCube_OGL cube("Cube");
    // 2 x 2 faces of one colour each (+X red, -X green, +Y blue, -Y yellow, +Z cyan, -Z
    // magenta) whose first texel (s 0, t 0) is black, so the quadrant it lands in shows the
    // face's orientation.
    const uint32_t faceColours[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFFFF00u, 0xFFFF00FFu};
    uint32_t faces[6][4];
    for (int f = 0; f < 6; ++f) {
        faces[f][0] = 0xFF000000u;
        faces[f][1] = faces[f][2] = faces[f][3] = faceColours[f];
    }
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 2;
                     desc.format = 7;
                     // The position in this array is the face number, the same number that goes to
                     // uCubemapFace and indexes the expected colours.
                     const void* data[6] = {faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]};
                     ASSERT_TRUE(cube.CreateGL(desc, data));
                 }).value);
    const Pixel colour[6] = {R, G, B, Y, Pixel{0, 255, 255, 255}, Pixel{255, 0, 255, 255}};
    for (uint32_t shader : {uint32_t(PRIM_SHADER_IMAGECUBE), uint32_t(PRIM_SHADER_IMAGECUBE_DEPTH)}) {
        for (int face = 0; face < 6; ++face) {
            auto p = Draw(shader, kWhite, {{"sTextureCube", &cube}}, [face](ShaderProgram_OGL* s) {
                SetUniform1i(s, s->GetUniformLocation(UniformName("uCubemapFace")), face);
            });
            const std::string what = std::string(GetPrimitiveShaderName(shader)) + " face " + std::to_string(face);
            // The flipped program turns every face but +Y upside down.
            const bool upright = shader == PRIM_SHADER_IMAGECUBE || face == 2;
            const Pixel& k = colour[face];
            if (upright) {
                // Upright, the black first texel lands at the bottom left, where uv is (0, 0).
                ExpectPattern(p, K, k, k, k, what.c_str());
            } else {
                // Flipped, the black texel moves to the top left. It stays on the left, so a face
                // mirrored sideways would fail too.
                ExpectPattern(p, k, k, K, k, what.c_str());
            }
        }
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { cube.DeleteGL(); });
}

// A set one of whose programs cannot be created leaves no primitive shaders behind: users see
// null programs rather than ones that cannot draw.
TEST_F(PrimitiveShadersTest, ASetWithAProgramThatFailsLeavesNoPrimitiveShaders) {
    RenderDevice_OGL& d = *m_device;
    // Linked at once, so a failure reaches Create's result.
    test::CapabilityOverride sync(&RenderDevice_OGL::m_useAsyncProgramCompile, false);
    // Kept so that the job can restore the device's real version as soon as the failing attempt is
    // over.
    const int32_t major = d.m_glslMajorVersion, minor = d.m_glslMinorVersion;
    // Starts as true, so the check for false can pass only if Create really reported the failure.
    bool created = true;
    const PrimitiveShaderSet* global = nullptr;
    const ShaderProgram_OGL* uv = nullptr;
    int built = 0, idle = 0;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     // The fixture's own set goes first, so that it cannot be what the global
                     // lookup finds afterwards. The pointer is cleared so that it does not refer
                     // to the deleted set.
                     delete m_shaders;
                     m_shaders = nullptr;
                     // Texts for GLSL 1.10, which the core profile's compiler refuses.
                     d.m_glslMajorVersion = 1;
                     d.m_glslMinorVersion = 10;
                     PrimitiveShaderSet set;
                     created = set.Create();
                     // Restored right after Create and before the results are looked at, so shader
                     // texts generated later use the real version again.
                     d.m_glslMajorVersion = major;
                     d.m_glslMinorVersion = minor;
                     // Asked while the failed set is still in scope. A null here is thus the work
                     // of Create and not of the set's destruction at the end of the job.
                     global = PrimitiveShaderSet::Get();
                     uv = GetPrimitiveProgram(PRIM_SHADER_UV);
                     for (uint32_t i = 0; i < PRIM_SHADER_COUNT; ++i) {
                         // Counted inside the job because the set ends with it; the checks outside
                         // see just the totals.
                         built += set.IsBuilt(i) ? 1 : 0;
                         idle += set.GetProgram(i)->GetState() == ProgramState::Idle ? 1 : 0;
                     }
                 }).value);
    EXPECT_FALSE(created);
    EXPECT_EQ(global, nullptr);
    EXPECT_EQ(uv, nullptr);
    // Some programs still count as built after the failure although the next check finds them
    // Idle. IsBuilt alone therefore does not tell that a program can draw.
    EXPECT_GT(built, 0);
    EXPECT_EQ(idle, static_cast<int>(PRIM_SHADER_COUNT)) << "programs of the failed set were kept";
}

}  // namespace
}  // namespace mrv
