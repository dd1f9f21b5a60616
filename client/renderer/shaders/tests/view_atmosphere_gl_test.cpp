// The view, clip, viewport, 2-D, stipple, fog and scattering blocks and the per-draw uniforms on
// Mesa: linked block layouts and bindings, buffer bytes against view_atmosphere_cases.py, the
// plain-uniform paths, and the snippets' scattering and irradiance drawn into RGBA32F.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/StippleCutout.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/ShaderSourceStream.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "client/renderer/lighting/tests/view_atmosphere_cases.inc"

using test::DrawCases;
using test::Pass;

// Adds nothing to the base suite, which supplies the live device and render context the tests draw
// with. The class exists so that the tests below share one suite name.
class ViewAtmosphereGL : public test::HalDeviceSuite {};

using test::MaskOf;

// Reads the buffer back from GL itself, starting at offset 0, so the tests compare what reached
// the driver and not a copy kept by the block. `count` is in floats, 4 bytes each, and must fit
// the buffer's storage. Binding goes through `gl` both times and ends with the uniform buffer
// target at 0.
std::vector<float> BufferFloats(const UniformBuffer_OGL& buffer, size_t count) {
    std::vector<float> values(count);
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffer.GetName());
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count * 4), values.data());
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    return values;
}

// Overwrites the first 16 bytes without telling the block that owns the buffer. If the marker is
// still there after a later call, that call uploaded nothing; if the real data is back, it did.
void Scribble(const UniformBuffer_OGL& buffer, float value) {
    const float marker[4] = {value, value, value, value};
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffer.GetName());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof marker, marker);
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
}

// The tolerance scales with the wanted value but never drops below `relative` itself, so zeros and
// tiny values stay comparable. With 1e-7, a wanted 1280 allows 0.000128 while 0.00078125 allows
// 1e-7. The size assertion leaves only this helper, not the calling test.
void ExpectRelative(const std::vector<float>& got, const float* want, size_t count, float relative) {
    ASSERT_EQ(got.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NEAR(got[i], want[i], std::max(relative * std::fabs(want[i]), relative)) << i;
    }
}

// Copies the floats in storage order with no transpose, so the case tables must use the same
// element order as Matrix4x4 and hold at least as many floats as its array.
Matrix4x4 MatrixOf(const float* m) {
    Matrix4x4 out;
    std::memcpy(out.m, m, sizeof out.m);
    return out;
}

// A linked program whose fragment stage declares `declarations` and outputs `use`.
bool BuildWith(Pass& pass, const std::string& declarations, const std::string& use) {
    const uint64_t none[2] = {0, 0};
    ShaderSourceStream vs(GL_VERTEX_SHADER, none);
    vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, none);
    // `use` has to mention every uniform a test wants to query. A linker may drop a uniform that
    // does not affect the output, and its location would then be -1.
    fs << declarations << "void main()\n{\n    gl_FragColor = " << use << ";\n}\n";
    // The failure is recorded here with the linker's message, and the result is also returned so
    // that a caller can stop with ASSERT_TRUE before it queries a program that did not link.
    const bool ok = pass.Build(vs.Text(), fs.Text());
    EXPECT_TRUE(ok) << pass.program.GetLastError();
    return ok;
}

// Queries by program name, so the program need not be current. `count` must cover the whole
// uniform, 16 for a mat4 or 4 for one vec4 array element, because GL writes all of its components.
// The -123 fill keeps an unwritten result from passing for a genuine 0.
std::vector<float> UniformFloats(ShaderProgram_OGL& program, const char* name, int count) {
    std::vector<float> v(size_t(count), -123.0f);
    const GLint location = glGetUniformLocation(program.GetProgramName(), name);
    EXPECT_GE(location, 0) << name;
    glGetUniformfv(program.GetProgramName(), location, v.data());
    return v;
}

// Sets a uniform directly in GL, leaving the context's program shadow as it was.
template <typename F>
void BehindTheBack(ShaderProgram_OGL& program, F&& set) {
    // glUniform calls act on the current program, so it has to be switched for the write. The old
    // program is put back afterwards because the context still believes it is current; otherwise
    // its next uniform calls would land in the wrong program.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glUseProgram(program.GetProgramName());
    set(program.GetProgramName());
    glUseProgram(GLuint(current));
}

// Written out here, while the other blocks' declarations come from the snippet and source stores.
// Its two vec4 members take 16 bytes each, which gives the 32 bytes and the offsets 0 and 16
// expected below.
const char* kDistanceFogDeclaration =
    "UNIFORM_BUFFER_BEGIN(DistanceFog)\n   uniform mediump vec4 uFogColour;\n   uniform highp vec4 uFogParams;\n"
    "UNIFORM_BUFFER_END\n";

// One program declares all five blocks together, and GL is then asked for each block's size,
// binding point and member offsets. A layout that drifted from the C++ side would show up here
// before any buffer content is compared.
TEST_F(ViewAtmosphereGL, TheBlocksLinkWithTheirSizesAndOffsetsAndBindToTheirPoints) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    Pass pass;
    const std::string declarations = ShaderSnippets::ViewTransformsBlock() +
                                     ShaderSourceStore::GetSource(kLightScatteringVSUniformsText) +
                                     kDistanceFogDeclaration + ShaderSourceStore::GetSource(kClipPlaneUniformsText) +
                                     ShaderSourceStore::GetSource(92);
    // The expression reads each member listed in the table below, which keeps them active through
    // linking so that their offsets can be queried.
    ASSERT_TRUE(BuildWith(pass, declarations,
                          "uCameraPosition.xyzx + uViewMatrix[0] + uProjectionMatrix[1] + uViewProjMatrix[2] + "
                          "uZBufferParams + uOutscatteringAmount.xyzx + uInscatteringAmount.xyzx + "
                          "uScatteringTintColour.xyzx + uScatteringParameters + uFogColour + uFogParams + uClipPlane + "
                          "uViewportLookupScale"));
    EffectBlockSet set(nullptr);
    // No effect has been enabled in this set. Connecting blocks to binding points is expected to
    // work from the mask alone, without any buffer behind it.
    set.BindUniformBlocks(pass.program, MaskOf({71, 46, 53, 78, 93}));
    // The expected offsets can be worked out by hand: a vec3 followed by a matrix is padded to 16
    // bytes and each mat4 takes 64, so ViewTransforms runs 0, 16, 80, 144, 208, and the final vec4
    // ends at 224.
    struct BlockCase {
        const char* block;
        int size;
        int binding;
        std::vector<const char*> members;
        std::vector<GLint> offsets;
    } cases[] = {
        {"ViewTransforms", 224, 0,
         {"uCameraPosition", "uViewMatrix", "uProjectionMatrix", "uViewProjMatrix", "uZBufferParams"},
         {0, 16, 80, 144, 208}},
        {"SimpleScattering", 64, 3,
         {"uOutscatteringAmount", "uInscatteringAmount", "uScatteringTintColour", "uScatteringParameters"},
         {0, 16, 32, 48}},
        {"DistanceFog", 32, 8, {"uFogColour", "uFogParams"}, {0, 16}},
        {"ClipPlane", 16, 9, {"uClipPlane"}, {0}},
        {"ViewportLookupScale", 16, 5, {"uViewportLookupScale"}, {0}},
    };
    const GLuint name = pass.program.GetProgramName();
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.block);
        const GLuint index = glGetUniformBlockIndex(name, c.block);
        // Stops the test for a missing block, since the queries that follow need a valid block
        // index.
        ASSERT_NE(index, GL_INVALID_INDEX);
        GLint size = 0, binding = -1;
        glGetActiveUniformBlockiv(name, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        glGetActiveUniformBlockiv(name, index, GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(binding, c.binding);
        std::vector<GLuint> indices(c.members.size());
        // Members are looked up by bare name, with no block prefix, which works because the blocks
        // are declared without an instance name.
        glGetUniformIndices(name, GLsizei(c.members.size()), c.members.data(), indices.data());
        std::vector<GLint> offsets(c.members.size());
        glGetActiveUniformsiv(name, GLsizei(c.members.size()), indices.data(), GL_UNIFORM_OFFSET, offsets.data());
        EXPECT_EQ(offsets, c.offsets);
    }
}

// Follows one buffer through its life: first upload, skipped repeat, release, recreation with
// zeros, and upload again. It ends by using the restored data in a real draw.
TEST_F(ViewAtmosphereGL, SetTransformsUploadsTheImageOnceAndAResetBufferHoldsZeros) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    ASSERT_TRUE(set.IsEnabled(EFFECT_VIEW_TRANSFORMS));
    auto& block = static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS));
    block.SetTransforms(MatrixOf(kLookAtView), MatrixOf(kPerspective), 0.1f, 1000.0f);
    // 56 floats are the block's full 224 bytes, padding included, so the unused fourth float after
    // the camera position is compared as well.
    ExpectRelative(BufferFloats(block.Buffer(), 56), kViewTransformsImage, 56, 1e-6f);
    Scribble(block.Buffer(), 7.0f);
    // The arguments are identical to the first call. A surviving 7 in the first float shows that
    // the block compared the new image with its stored one and skipped the upload.
    block.SetTransforms(MatrixOf(kLookAtView), MatrixOf(kPerspective), 0.1f, 1000.0f);
    EXPECT_EQ(BufferFloats(block.Buffer(), 1)[0], 7.0f) << "a repeat uploads nothing";

    set.ReleaseDeviceResources();
    EXPECT_EQ(block.Buffer().GetName(), 0u);
    set.CreateDeviceResources();
    ASSERT_NE(block.Buffer().GetName(), 0u);
    // Recreating the device resources does not bring the earlier matrices back. After a reset the
    // caller has to call SetTransforms again before the block is useful.
    EXPECT_EQ(BufferFloats(block.Buffer(), 56), std::vector<float>(56, 0.0f)) << "zero until the next call";
    // The same arguments that were skipped above must upload this time. If the block still treated
    // its old image as current after the reset, the new buffer would stay at zero.
    block.SetTransforms(MatrixOf(kLookAtView), MatrixOf(kPerspective), 0.1f, 1000.0f);
    ExpectRelative(BufferFloats(block.Buffer(), 56), kViewTransformsImage, 56, 1e-6f);

    // A shader turns depth-buffer values into view depth through uZBufferParams.
    const uint64_t none[2] = {0, 0};
    // Each expression is evaluated with its own `x` and yields four floats, so two cases give
    // eight. Depth value 0 reduces the formula to x / z of uZBufferParams and depth value 1 to x /
    // (y + z); the answers are at indices 0 and 4.
    const std::vector<float> depths = DrawCases(
        Context(), {"vec4(uZBufferParams.x / (uZBufferParams.y * x + uZBufferParams.z))",
                    "vec4(uZBufferParams.x / (uZBufferParams.y * x + uZBufferParams.z))"}, {0.0f, 1.0f},
        none, ShaderSnippets::ViewTransformsBlock(), [&](ShaderProgram_OGL& program, RenderItem& item) {
            // Two separate steps are needed: the first ties the program's block to its binding
            // point, the second puts the buffer for that point on the render item.
            set.BindUniformBlocks(program, MaskOf({71}));
            set.BindUsed(item, Context(), program, MaskOf({71}));
        });
    ASSERT_EQ(depths.size(), 8u);
    EXPECT_NEAR(depths[0], kDepthReconstruction[0], 1e-6f);
    // The second depth gets a tolerance proportional to its size, as a fixed 1e-6 would be finer
    // than float precision for a large value.
    EXPECT_NEAR(depths[4], kDepthReconstruction[1], 1e-4f * kDepthReconstruction[1]);
}

// Covers the path for drivers without uniform buffers: SetTransforms only stores the values, and
// BindUsed later sends them to the program as five ordinary uniforms.
TEST_F(ViewAtmosphereGL, WithoutUniformBuffersBindSetsTheFiveUniformsOnce) {
    // Has to come before the EffectBlockSet, so that the set and its blocks are built with the
    // capability already off. That is why the block's buffer name is expected to be 0 below.
    test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers, false);
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    auto& block = static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS));
    block.SetTransforms(MatrixOf(kLookAtView), MatrixOf(kPerspective), 0.1f, 1000.0f);
    EXPECT_EQ(block.Buffer().GetName(), 0u);
    Pass pass;
    ASSERT_TRUE(BuildWith(pass, ShaderSnippets::ViewTransformsBlock(),
                          "uCameraPosition.xyzx + uViewMatrix[0] + uProjectionMatrix[1] + uViewProjMatrix[2] + "
                          "uZBufferParams"));
    RenderItem item;
    set.BindUsed(item, Context(), pass.program, MaskOf({71}));
    // Nothing may be attached to the item in this mode; the data travels through the program's own
    // uniforms.
    EXPECT_EQ(item.GetStateSet()->m_uniformBuffers.Size(), 0u);
    ExpectRelative(UniformFloats(pass.program, "uCameraPosition", 3), kViewTransformsImage, 3, 1e-6f);
    // The offsets into the image are the block's byte offsets divided by 4: 16, 80, 144 and 208
    // become 4, 20, 36 and 52. Float 3 is padding after the camera position and is not read here.
    ExpectRelative(UniformFloats(pass.program, "uViewMatrix", 16), kViewTransformsImage + 4, 16, 1e-6f);
    ExpectRelative(UniformFloats(pass.program, "uProjectionMatrix", 16), kViewTransformsImage + 20, 16, 1e-6f);
    ExpectRelative(UniformFloats(pass.program, "uViewProjMatrix", 16), kViewTransformsImage + 36, 16, 1e-6f);
    ExpectRelative(UniformFloats(pass.program, "uZBufferParams", 4), kViewTransformsImage + 52, 4, 1e-6f);
    // Plants values that the block never produced. If the next BindUsed sent the uniforms again it
    // would replace them, so finding 5 and 2 afterwards proves the unchanged data was held back.
    BehindTheBack(pass.program, [](GLuint p) {
        glUniform4f(glGetUniformLocation(p, "uZBufferParams"), 5, 5, 5, 5);
        const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2};
        glUniformMatrix4fv(glGetUniformLocation(p, "uViewMatrix"), 1, GL_FALSE, m);
    });
    set.BindUsed(item, Context(), pass.program, MaskOf({71}));
    EXPECT_EQ(UniformFloats(pass.program, "uZBufferParams", 4), std::vector<float>(4, 5.0f)) << "nothing sent again";
    EXPECT_EQ(UniformFloats(pass.program, "uViewMatrix", 16)[0], 2.0f);
}

// Buffer contents are checked only where the driver has uniform buffers; the returned viewport
// size and the 2-D projection, which is a plain uniform here, are checked on either path.
TEST_F(ViewAtmosphereGL, ViewportSizeClipPlaneAndTheTwoDimensionalProjection) {
    EffectBlockSet set(nullptr);
    for (int i : {78, 93, 72}) set.SetEnabled(uint8_t(i), true);
    const bool ubo = s_device->m_hasUniformBuffers;
    // The call finds its block inside the set and returns it together with the size that was in
    // force before. A new block starts at 1 by 1, hence the first expected pair.
    auto [block, previous] = ViewportLookupScale::SetViewportSize(set, 1280, 720);
    EXPECT_EQ(block, &set.GetBlock(EFFECT_VIEWPORTLOOKUPSCALE));
    EXPECT_EQ(previous, (std::array<float, 2>{1, 1}));
    if (ubo) {
        // Reciprocals come first, then the size itself: 1 / 1280 = 0.00078125 and 1 / 720 =
        // 0.0013888889.
        const float want[4] = {0.00078125f, 0.0013888889f, 1280, 720};
        ExpectRelative(BufferFloats(block->Buffer(), 4), want, 4, 1e-7f);
        Scribble(block->Buffer(), 3.0f);
        // The previous size is now 1280 by 720, which shows the first call was remembered even
        // though this repeat leaves the buffer alone.
        EXPECT_EQ(ViewportLookupScale::SetViewportSize(set, 1280, 720).second, (std::array<float, 2>{1280, 720}));
        EXPECT_EQ(BufferFloats(block->Buffer(), 1)[0], 3.0f) << "the same size uploads nothing";

        auto& clip = static_cast<ClipPlane&>(set.GetBlock(EFFECT_CLIP_PLANE));
        EXPECT_EQ(BufferFloats(clip.Buffer(), 4), std::vector<float>(4, 0.0f));
        // SetPlane uploads by itself; the plane is expected in the buffer with no update call in
        // between.
        clip.SetPlane({0.0f, 1.0f, 0.0f, -25.0f});
        EXPECT_EQ(BufferFloats(clip.Buffer(), 4), (std::vector<float>{0, 1, 0, -25}));
        Pass bound;
        ASSERT_TRUE(BuildWith(bound, ShaderSourceStore::GetSource(kClipPlaneUniformsText), "uClipPlane"));
        RenderItem item;
        // The program declares only the clip plane block, yet two buffers are expected on the
        // item: the mask decides what is attached, not the blocks the program uses.
        set.BindUsed(item, Context(), bound.program, MaskOf({78, 93}));
        const auto& buffers = item.GetStateSet()->m_uniformBuffers;
        ASSERT_EQ(buffers.Size(), 2u);
        // The clip plane at point 9 precedes the viewport scale at point 5, so the list is not
        // sorted by binding point. Code that reads it must use `index` and not the position.
        EXPECT_EQ(buffers[0].index, 9u);
        EXPECT_EQ(buffers[0].buffer, &clip.Buffer());
        EXPECT_EQ(buffers[1].index, 5u);
    }
    auto& twoD = static_cast<VertexTransforms2D&>(set.GetBlock(EFFECT_VERTEX_TRANSFORMS2D));
    // A projection for a 1280 by 720 target with y pointing down: 2 / 1280 = 0.0015625 and -2 /
    // 720 = -0.0027777778. The last four floats are the translation, so pixel (0, 0) maps to (-1,
    // 1) and (1280, 720) to (1, -1).
    const float ortho[16] = {0.0015625f, 0, 0, 0, 0, -0.0027777778f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    twoD.SetProjection(MatrixOf(ortho));
    Pass pass;
    ASSERT_TRUE(BuildWith(pass, "uniform mat4 uProjectionMatrix;\n", "uProjectionMatrix[3]"));
    RenderItem item;
    set.BindUsed(item, Context(), pass.program, MaskOf({72}));
    const std::vector<float> got = UniformFloats(pass.program, "uProjectionMatrix", 16);
    // Compared exactly, because the matrix should arrive unchanged, with no arithmetic or
    // transpose on the way.
    EXPECT_EQ(got, std::vector<float>(ortho, ortho + 16));
}

TEST_F(ViewAtmosphereGL, StippleBindSendsTheReciprocalRange) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_STIPPLE_TRANSPARENCY_CUTOUT, true);
    auto& block = static_cast<StippleCutout&>(set.GetBlock(EFFECT_STIPPLE_TRANSPARENCY_CUTOUT));
    block.SetParams({0.25f, -0.5f, 4000.0f, 0.75f, 0.1f, 0.625f, 0.1f});
    Pass pass;
    ASSERT_TRUE(BuildWith(pass,
                          "uniform highp vec4 uStippleCutoutPosDepthVisibility;\n"
                          "uniform highp vec4 uStippleCutoutStartRangeAndMinAlpha;\n",
                          "uStippleCutoutPosDepthVisibility + uStippleCutoutStartRangeAndMinAlpha"));
    RenderItem item;
    set.BindUsed(item, Context(), pass.program, MaskOf({103}));
    EXPECT_EQ(UniformFloats(pass.program, "uStippleCutoutPosDepthVisibility", 4),
              (std::vector<float>{0.25f, -0.5f, 4000.0f, 0.75f}));
    EXPECT_EQ(UniformFloats(pass.program, "uStippleCutoutStartRangeAndMinAlpha", 4),
              (std::vector<float>{0.1f, 1.0f / 0.625f, 0.1f, 0.0f}));
}

// Both effects prepare their data in UpdateUniforms, but their buffers differ before that call:
// scattering already holds its constructor's values, while the fog buffer is first read after an
// update.
TEST_F(ViewAtmosphereGL, FogAndScatteringUploadTheirBlockData) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_FOG_DISTANCE, true);
    set.SetEnabled(EFFECT_LIGHT_SCATTERING, true);
    auto& fog = static_cast<DistanceFog&>(set.GetBlock(EFFECT_FOG_DISTANCE));
    auto& scattering = static_cast<SimpleScattering&>(set.GetBlock(EFFECT_LIGHT_SCATTERING));
    // Four rows of four floats. The first three are colours padded with a 0, and the last is
    // uScatteringParameters.
    const float constructed[16] = {0.3f, 0.3f, 0.3f, 0, 0.3f, 0.3f, 0.5f, 0, 0.6f, 0.6f, 0.6f, 0,
                                   0.00001f, 17500, 8, 1.5f};
    EXPECT_EQ(BufferFloats(scattering.Buffer(), 16), std::vector<float>(constructed, constructed + 16));
    scattering.UpdateUniforms();
    // Float 12 is the first scattering parameter. UpdateUniforms scales it by 1000, from 0.00001
    // to 0.01, so the constructed data and the updated data are not interchangeable.
    EXPECT_FLOAT_EQ(BufferFloats(scattering.Buffer(), 16)[12], 0.01f);
    fog.UpdateUniforms();
    const std::vector<float> data = BufferFloats(fog.Buffer(), 8);
    // The fourth colour component carries the intensity, 0.5 by default, as the SetIntensity check
    // below confirms.
    EXPECT_EQ(std::vector<float>(data.begin(), data.begin() + 4), (std::vector<float>{0, 0, 0, 0.5f}));
    // The default for this parameter is a true infinity and not a large finite number, so shader
    // arithmetic on it has to cope with that.
    EXPECT_EQ(data[4], std::numeric_limits<float>::infinity());
    EXPECT_EQ(std::vector<float>(data.begin() + 5, data.end()), (std::vector<float>{100000, 32, 0}));
    fog.SetIntensity(1.0f);
    EXPECT_EQ(BufferFloats(fog.Buffer(), 4)[3], 0.5f) << "the intensity waits for UpdateUniforms";
    fog.UpdateUniforms();
    EXPECT_EQ(BufferFloats(fog.Buffer(), 4)[3], 1.0f);
}

// Runs the same expressions through the block's buffer and through plain uniforms, and expects the
// same numbers from both.
TEST_F(ViewAtmosphereGL, ScatteringSnippetsWithTheRealBlock) {
    for (bool uniformBuffers : {true, false}) {
        SCOPED_TRACE(uniformBuffers ? "uniform buffers" : "plain uniforms");
        // The capability can be switched off but never forced on: on a driver without uniform
        // buffers the first round also takes the plain path. The override lives for one iteration,
        // so the second round starts from the driver's real value.
        test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers,
                                     uniformBuffers && s_device->m_hasUniformBuffers);
        EffectBlockSet set(nullptr);
        set.SetEnabled(EFFECT_LIGHT_SCATTERING, true);
        static_cast<SimpleScattering&>(set.GetBlock(EFFECT_LIGHT_SCATTERING)).UpdateUniforms();
        // Each text inserted twice: the guards leave one copy.
        const std::string functions = ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText);
        const std::string fsFunctions = ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText);
        // ComputeInOutScattering returns two vec3 results through out parameters, while a drawn
        // case yields a single vec4. Out and In each call it in full and pass on one of the two.
        const std::string declarations =
            functions + functions + fsFunctions + fsFunctions +
            "vec4 Out(vec3 v, float d, vec3 s)\n{\n    vec3 o, i;\n    ComputeInOutScattering(v, d, s, o, i);\n"
            "    return vec4(o, 0.0);\n}\n"
            "vec4 In(vec3 v, float d, vec3 s)\n{\n    vec3 o, i;\n    ComputeInOutScattering(v, d, s, o, i);\n"
            "    return vec4(i, 0.0);\n}\n";
        std::vector<std::string> expressions;
        std::vector<float> inputs;
        for (int c = 0; c < 3; ++c) {
            // A row of the table has ten floats: the vector in 0 to 2, the distance in 3, the
            // expected outscattering in 4 to 6 and the expected inscattering in 7 to 9.
            const float* row = kScatteringCases + 10 * c;
            const std::string v = "vec3(" + std::to_string(row[0]) + ", " + std::to_string(row[1]) + ", " +
                                  std::to_string(row[2]) + ")";
            expressions.push_back("Out(" + v + ", x, vec3(0.0, 1.0, 0.0))");
            expressions.push_back("In(" + v + ", x, vec3(0.0, 1.0, 0.0))");
            // Pushed twice because each row adds two expressions and inputs pair with expressions
            // by position. The distance reaches the shader as `x`.
            inputs.push_back(row[3]);
            inputs.push_back(row[3]);
        }
        // This case ignores `x`, but still needs an input to keep the two lists the same length.
        expressions.push_back("Wide(ApplyInOutScattering(vec3(0.5, 1.0, 2.0), vec3(0.5), vec3(0.25)))");
        inputs.push_back(0.0f);
        const uint64_t none[2] = {0, 0};
        const std::vector<float> got =
            DrawCases(Context(), expressions, inputs, none, declarations, [&](ShaderProgram_OGL& program, RenderItem& item) {
                set.BindUniformBlocks(program, MaskOf({46}));
                set.BindUsed(item, Context(), program, MaskOf({46}));
            });
        // Three rows with two expressions each plus the final one make 7 cases, and 7 x 4 = 28
        // floats.
        ASSERT_EQ(got.size(), 28u);
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                // Each row covers eight floats, outscattering in the first four and inscattering
                // in the next. The fourth float of each is the wrapper's 0 and is not compared.
                EXPECT_NEAR(got[size_t(8 * c + k)], kScatteringCases[10 * c + 4 + k], 1e-5f) << "out " << c << k;
                EXPECT_NEAR(got[size_t(8 * c + 4 + k)], kScatteringCases[10 * c + 7 + k], 1e-5f) << "in " << c << k;
            }
        }
        // The colour is multiplied by the outscattering and the inscattering is added: 0.5 x 0.5 +
        // 0.25 = 0.5, 1 x 0.5 + 0.25 = 0.75 and 2 x 0.5 + 0.25 = 1.25.
        EXPECT_NEAR(got[24], 0.5f, 1e-6f);
        EXPECT_NEAR(got[25], 0.75f, 1e-6f);
        EXPECT_NEAR(got[26], 1.25f, 1e-6f);
    }
}

// Five normals are lit from one set of coefficients, and a sixth case scales a colour. Six cases
// of four floats give the 24 results.
TEST_F(ViewAtmosphereGL, IrradianceAndHDRScaleSnippetsDrawTheirFormulas) {
    std::vector<std::string> expressions;
    std::vector<float> inputs;
    for (int n = 0; n < 5; ++n) {
        const float* v = kSHNormals + 3 * n;
        expressions.push_back("Wide(EvaluateSHLighting2ndOrder(vec3(" + std::to_string(v[0]) + ", " +
                              std::to_string(v[1]) + ", " + std::to_string(v[2]) + "), uIrradianceSHCoefs))");
        // The lighting expressions do not read `x`; the 0 only holds their place in the input
        // list.
        inputs.push_back(0.0f);
    }
    // Hand-computed: (0.5, 0.25, 0.125) x (1 + 0.5 x 31), alpha kept.
    expressions.push_back("HDRScale(vec4(0.5, 0.25, 0.125, 0.8), x)");
    inputs.push_back(0.5f);
    const uint64_t none[2] = {0, 0};
    const std::vector<float> got = DrawCases(
        Context(), expressions, inputs, none,
        ShaderSnippets::IrradianceDeclarations() + ShaderSnippets::EvaluateSHLightingFunction() +
            ShaderSnippets::HDRScaleFunction() + ShaderSnippets::SSAOMapUniform(),
        [&](ShaderProgram_OGL& program, RenderItem&) {
            // The seven vec4 coefficients go out in one call, addressed through the location of
            // the array's first element.
            SetUniform4fv(&program, program.GetUniformLocation(UniformName("uIrradianceSHCoefs[0]")), 7, kSHCoefs, 0);
        });
    ASSERT_EQ(got.size(), 24u);
    for (int n = 0; n < 5; ++n) {
        for (int c = 0; c < 3; ++c) {
            // The normals went through std::to_string's six decimals.
            EXPECT_NEAR(got[size_t(4 * n + c)], kSHExpected[3 * n + c], 1e-5f) << n << " " << c;
        }
    }
    EXPECT_NEAR(got[20], 8.25f, 1e-5f);
    EXPECT_NEAR(got[21], 4.125f, 1e-5f);
    EXPECT_NEAR(got[22], 2.0625f, 1e-5f);
    EXPECT_NEAR(got[23], 0.8f, 1e-6f);
}

// Three calls in turn: a slot of -1, a missing colour texture, then valid input. The first two
// must leave both the item and the program untouched.
TEST_F(ViewAtmosphereGL, TheAtlasBindsItsTwoTexturesAndMetaOnlyWithASlotAndData) {
    Texture_OGL colour("TextureAtlas", GL_TEXTURE_2D);
    Texture_OGL settings("MaterialSettings", GL_TEXTURE_2D);
    // Preset 3 of the atlas layouts: cell size 16, 512 cells a row, level limits 5 and 5.
    TextureAtlasView atlas{&colour, &settings, 512, 16, 8192, {5, 5}, 0};
    Pass pass;
    ASSERT_TRUE(BuildWith(pass,
                          "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n"
                          "uniform vec4 uAtlasMeta;\n",
                          "texture2D(uTextureAtlas, vec2(0.5)) + texture2D(uTextureAtlasSettings, vec2(0.5)) + "
                          "uAtlasMeta"));
    RenderItem item;
    TextureAtlasBinding::Apply(item, Context(), pass.program, atlas, -1, 3);
    TextureAtlasView empty = atlas;
    empty.colourTexture = nullptr;
    TextureAtlasBinding::Apply(item, Context(), pass.program, empty, 2, 3);
    EXPECT_EQ(item.GetStateSet()->m_textures.Size(), 0u);
    // Uniforms are 0 after linking, so zeros here mean that neither rejected call sent any
    // metadata.
    EXPECT_EQ(UniformFloats(pass.program, "uAtlasMeta", 4), std::vector<float>(4, 0.0f));
    TextureAtlasBinding::Apply(item, Context(), pass.program, atlas, 2, 3);
    const auto& textures = item.GetStateSet()->m_textures;
    ASSERT_EQ(textures.Size(), 2u);
    EXPECT_EQ(textures[0].texture, &colour);
    // The colour texture lands on unit 2 and the settings texture on unit 3, matching the last two
    // arguments of the call.
    EXPECT_EQ(textures[0].unit, 2u);
    EXPECT_EQ(textures[0].location, glGetUniformLocation(pass.program.GetProgramName(), "uTextureAtlas"));
    EXPECT_EQ(textures[0].flags, 1u);
    EXPECT_EQ(textures[1].texture, &settings);
    EXPECT_EQ(textures[1].unit, 3u);
    EXPECT_EQ(textures[1].flags, 1u);
    // The metadata starts with the cells per row and the cell size, followed by the reciprocal of
    // the atlas width, where 512 x 16 = 8192.
    EXPECT_EQ(UniformFloats(pass.program, "uAtlasMeta", 4), (std::vector<float>{512, 16, 1.0f / 8192, 4}));
}

// Tells apart what is sent on each call, what is skipped when unchanged and what is skipped for a
// zero count, by planting 9s in the program and seeing which survive.
TEST_F(ViewAtmosphereGL, SkinningSendsDefaultsWithThePiecesCountsAndBonesEveryCall) {
    Pass pass;
    ASSERT_TRUE(BuildWith(pass,
                          "uniform vec4 uBoneTransforms[168];\nuniform vec4 uLabelDeltas[32];\n"
                          "uniform vec4 uBillboardLabelTransforms[20];\nuniform float uAlphaTestThreshold;\n"
                          "uniform vec4 uTint;\n",
                          "uBoneTransforms[int(gl_FragCoord.x)] + uLabelDeltas[int(gl_FragCoord.y)] + "
                          "uBillboardLabelTransforms[int(gl_FragCoord.x)] + uTint + vec4(uAlphaTestThreshold)"));
    auto poison = [&](const char* name) {
        BehindTheBack(pass.program, [&](GLuint p) { glUniform4f(glGetUniformLocation(p, name), 9, 9, 9, 9); });
    };
    // A bone takes three vec4s, so with two bones element 5 is the last one sent. Label deltas are
    // counted in floats, so a count of 8 reaches element 1.
    poison("uBoneTransforms[5]");
    poison("uLabelDeltas[1]");
    poison("uBillboardLabelTransforms[0]");
    PoseBuffers pose;
    pose.boneCount = 2;
    pose.labelDeltaCount = 8;
    // The pose is given counts but no arrays of its own, so the default arrays are used: identity
    // bones and zero label deltas.
    SkinningUniforms::Apply(pose, Context(), pass.program);
    // The identity's 12 floats in storage order: m0, m4 and m8 are 1, so each vec4 starts with 1.
    EXPECT_EQ(UniformFloats(pass.program, "uBoneTransforms[5]", 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(UniformFloats(pass.program, "uBoneTransforms[4]", 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(UniformFloats(pass.program, "uLabelDeltas[1]", 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(UniformFloats(pass.program, "uBillboardLabelTransforms[0]", 4), std::vector<float>(4, 9.0f))
        << "a billboard count of 0 sends nothing";
    poison("uBoneTransforms[5]");
    poison("uLabelDeltas[1]");
    // Nothing in the pose has changed. Bones overwrite the planted 9s regardless, whereas the
    // label deltas match what was sent last and are skipped, so a change made directly in GL stays
    // in place.
    SkinningUniforms::Apply(pose, Context(), pass.program);
    EXPECT_EQ(UniformFloats(pass.program, "uBoneTransforms[5]", 4)[1], 0.0f) << "bones go every call";
    EXPECT_EQ(UniformFloats(pass.program, "uLabelDeltas[1]", 4)[0], 9.0f) << "unchanged label deltas are not sent";

    // Counts past the arrays: capped, nothing read past the default arrays.
    pose.boneCount = 900;
    pose.labelDeltaCount = 4000;
    pose.billboardLabelCount = 16;
    SkinningUniforms::Apply(pose, Context(), pass.program);
    // Element 2 was never given a 9 and has been 0 since linking, so the two 1s can only come from
    // the default transforms sent by this call.
    EXPECT_EQ(UniformFloats(pass.program, "uBillboardLabelTransforms[2]", 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(UniformFloats(pass.program, "uBillboardLabelTransforms[3]", 4), std::vector<float>(4, 0.0f));

    // An animated pose sends its own arrays.
    struct NoJobs final : AnimatorState {
        void EvaluateAsync(int32_t, const LabelCentroids&) override {}
    } animator;
    // One bone is 12 floats, or elements 0 to 2, and 4 label floats fill element 0. PoseBuffers
    // takes plain pointers into these vectors, so they must stay alive and unresized until Apply
    // returns.
    std::vector<float> bones(12, 0.5f), labels(4, 0.25f);
    PoseBuffers animated{1, bones.data(), 4, labels.data(), 0, nullptr, &animator};
    SkinningUniforms::Apply(animated, Context(), pass.program);
    EXPECT_EQ(UniformFloats(pass.program, "uBoneTransforms[2]", 4), std::vector<float>(4, 0.5f));
    EXPECT_EQ(UniformFloats(pass.program, "uLabelDeltas[0]", 4), std::vector<float>(4, 0.25f));

    AlphaTestUniform::Apply(pass.program, 255);
    // The expected number comes from the helper's own conversion, so this line checks that the
    // value is delivered, not what 255 converts to.
    EXPECT_EQ(UniformFloats(pass.program, "uAlphaTestThreshold", 1)[0], AlphaTestUniform::Value(255));
    TintUniform::Apply(pass.program, {0.5f, 0.25f, 1.0f, 0.75f});
    EXPECT_EQ(UniformFloats(pass.program, "uTint", 4), (std::vector<float>{0.5f, 0.25f, 1.0f, 0.75f}));
}

// Units by id from a small table; `left` units in all.
class TestSlots final : public TextureSlotAllocator {
public:
    explicit TestSlots(int32_t left) : m_left(left) {}
    // Hands out unit 6 whenever `m_left` is above 0 and -1 otherwise. The count is not reduced by
    // a request; repeated acquisition is detected through `ids`, which also records refused
    // requests.
    int32_t AcquireTextureSlot(uint32_t id) override {
        ids.push_back(id);
        return m_left > 0 ? 6 : -1;
    }
    std::vector<uint32_t> ids;

private:
    int32_t m_left;
};

// A cache that holds one texture under one id and records the requests.
class TestTextureCache final : public RenderTextureCache {
public:
    // Owns neither the texture nor the request list. The list is a reference to the test's vector
    // because the cache itself is given away to the block, and the test still has to read the
    // requests afterwards.
    TestTextureCache(int32_t id, const Texture_OGL* texture, std::vector<int32_t>& requests)
        : m_id(id), m_texture(texture), m_requests(requests) {}
    void Request(int32_t id) override { m_requests.push_back(id); }
    // The answer depends on the id alone, so a texture is found whether or not it was requested
    // first.
    const Texture_OGL* Find(int32_t id) const override { return id == m_id ? m_texture : nullptr; }

private:
    int32_t m_id;
    const Texture_OGL* m_texture;
    std::vector<int32_t>& m_requests;
};

TEST_F(ViewAtmosphereGL, TheViewportMapKeepsIdFoursUnitAndBindsWhatItsCacheFinds) {
    EffectBlockSet none(nullptr);
    TestSlots exhausted(0);
    // The allocator has to be in place before SetEnabled, since enabling the viewport map is what
    // asks for a texture unit.
    none.SetTextureSlots(&exhausted);
    none.SetEnabled(EFFECT_VIEWPORTMAP, true);
    EXPECT_FALSE(none.IsEnabled(EFFECT_VIEWPORTMAP)) << "no unit left: the feature stays off";
    EXPECT_EQ(exhausted.ids, std::vector<uint32_t>{4});

    EffectBlockSet set(nullptr);
    TestSlots slots(1);
    set.SetTextureSlots(&slots);
    set.SetEnabled(EFFECT_VIEWPORTMAP, true);
    ASSERT_TRUE(set.IsEnabled(EFFECT_VIEWPORTMAP));
    auto& block = static_cast<ViewportMap&>(set.GetBlock(EFFECT_VIEWPORTMAP));
    EXPECT_EQ(block.TextureSlot(), 6);
    // Update succeeds by keeping the unit it already has; a second request would appear as another
    // 4 in `ids`.
    EXPECT_TRUE(block.Update());
    EXPECT_EQ(slots.ids, std::vector<uint32_t>{4}) << "the unit is acquired once";

    Texture2D_OGL texture("ViewportMapTest");
    TextureDesc desc;
    desc.width = 64;
    desc.height = 32;
    desc.format = 7;
    bool created = false;
    // Creation runs on the deferred context, and the wait makes it valid to capture locals by
    // reference and read `created` on the next lines. The two assertions cover different failures:
    // the work not being carried out, and the texture not being created.
    ASSERT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) { created = texture.CreateGL(desc, nullptr); })
                    .value);
    ASSERT_TRUE(created);
    Pass pass;
    ASSERT_TRUE(BuildWith(pass, "uniform sampler2D uViewportMap;\nuniform vec2 uViewportMapTextureSize;\n",
                          "texture2D(uViewportMap, vec2(0.5)) + uViewportMapTextureSize.xyxy"));
    RenderItem item;
    // The id is stored although there is no cache yet to ask, as the TextureId check below shows.
    // Binding in that state adds nothing to the item.
    block.SetTexture(7);
    set.BindUsed(item, Context(), pass.program, MaskOf({50}));
    EXPECT_EQ(item.GetStateSet()->m_textures.Size(), 0u) << "without a cache nothing is found";
    EXPECT_EQ(block.TextureId(), 7);

    std::vector<int32_t> requests;
    // Ownership of the cache moves to the block here, replacing the state where it had none.
    block.SetTextureCache(std::make_unique<TestTextureCache>(7, &texture, requests));
    block.SetTexture(9);
    set.BindUsed(item, Context(), pass.program, MaskOf({50}));
    EXPECT_EQ(item.GetStateSet()->m_textures.Size(), 0u) << "an unknown id binds nothing";
    EXPECT_EQ(UniformFloats(pass.program, "uViewportMapTextureSize", 2), std::vector<float>(2, 0.0f));
    block.SetTexture(7);
    // The request is made by SetTexture itself, before any bind. The earlier SetTexture(7) came
    // before the cache existed, so it left no entry and the list starts with 9.
    EXPECT_EQ(requests, (std::vector<int32_t>{9, 7}));
    set.BindUsed(item, Context(), pass.program, MaskOf({50}));
    const auto& textures = item.GetStateSet()->m_textures;
    ASSERT_EQ(textures.Size(), 1u);
    EXPECT_EQ(textures[0].texture, &texture);
    // Unit 6 is the one TestSlots granted when the effect was enabled; binding reuses it and does
    // not ask again.
    EXPECT_EQ(textures[0].unit, 6u);
    EXPECT_EQ(textures[0].location, glGetUniformLocation(pass.program.GetProgramName(), "uViewportMap"));
    EXPECT_EQ(textures[0].flags, 1u);
    // The size comes from the texture that was found, 64 by 32, and replaces the zeros that the
    // unknown id left in place.
    EXPECT_EQ(UniformFloats(pass.program, "uViewportMapTextureSize", 2), (std::vector<float>{64, 32}));
}

}  // namespace
}  // namespace mrv
