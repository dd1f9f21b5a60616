// The shading includes on Mesa: the shadow writers' exact text per capability, the
// SunlightShadows layout, the filters over 16 x 16 maps tap by tap, fog, depth, stipple, noise,
// normals and the lighting terms against shading_includes_cases.py, and every text through
// glslangValidator under the defines it reads.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/materials/MaterialSettingsBlock.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/shading_includes_cases.inc"

using test::DrawCases;

// Context() and s_device, which the tests below rely on, come from the base suite. Several tests
// skip themselves when s_device reports no uniform buffers, since they draw with the sun-shadow
// block bound from a buffer.
class ShadingIncludesGL : public test::HalDeviceSuite {};

// Define masks are two 64-bit words: define b sits in word b / 64 at bit b % 64. Define 29 is bit
// 29 of the first word, define 95 is bit 31 of the second and define 103 is bit 39 of the second.
// Two zeros switch no define on.
const uint64_t kNoEffects[2] = {0, 0};

// The shadow capabilities a case writes under, restored afterwards.
struct ShadowCapsOverride {
    test::CapabilityOverride samplers;
    test::CapabilityOverride depth;
    int32_t savedOffset;
    GpuVendor savedVendor;
    // One flag drives shadow samplers and depth textures together, so a case sees both or neither.
    // The old offset limit and vendor are read in the initialiser list, before the body overwrites
    // them; reading them after the writes would make the destructor put the test's own values
    // back. vendorZero selects GpuVendor::Amd.
    ShadowCapsOverride(bool pcf, int32_t maxOffset, bool vendorZero)
        : samplers(&RenderDevice_OGL::m_hasShadowSamplers, pcf), depth(&RenderDevice_OGL::m_hasDepthTextures, pcf),
          savedOffset(GetRenderDevice()->m_maxProgramTexelOffset), savedVendor(GetRenderDevice()->m_gpuVendor) {
        GetRenderDevice()->m_maxProgramTexelOffset = maxOffset;
        GetRenderDevice()->m_gpuVendor = vendorZero ? GpuVendor::Amd : GpuVendor::Other;
    }
    // The device outlives the test, so the values go back when the scope ends, also when a fatal
    // assertion returns early. An override has to stay alive while texts are written under its
    // settings, because the writers look at the device at that moment.
    ~ShadowCapsOverride() {
        GetRenderDevice()->m_maxProgramTexelOffset = savedOffset;
        GetRenderDevice()->m_gpuVendor = savedVendor;
    }
};

// Cuts one GLSL function out of a written text, from its return type up to, but without, the
// closing brace at the start of a line. The "(" in the search keeps ShadowDepthMapFilter4x4Box
// from matching ShadowDepthMapFilter4x4BoxApprox. A name that is not there gives an empty string,
// in which a later search finds nothing. Without an end marker the rest of the text is returned,
// because substr limits the length.
std::string Function(const std::string& text, const std::string& name) {
    const size_t at = text.find("float " + name + "(");
    if (at == std::string::npos) return "";
    return text.substr(at, text.find("\n}\n", at) - at);
}

TEST_F(ShadingIncludesGL, DepthTapsTakeTheFormTheCapabilitiesAllow) {
    // A row gives the capabilities, the whole texel offset (x, y), a fraction (fx, fy) and the
    // exact line expected. The offset form takes the whole part alone: (1, -1) with fraction 0.5
    // is written as ivec2(1, -1). The explicit form adds the two: -2 + 0.5 and 1 + 0.5 give
    // vec2(-1.5, 1.5). It is expected when an offset exceeds the limit (2 against 1), when the
    // limit is 0 even for offset 0, and for the vendor flag.
    struct Row {
        bool pcf;
        int32_t maxOffset;
        bool vendorZero;
        int32_t x, y;
        float fx, fy;
        const char* text;
    } rows[] = {
        {true, 7, false, -1, 0, 0.0f, 0.0f,
         "   shadowTotal += vec4(textureLodOffset(shadowDepthMap, texCoords.xyz, 0.0, ivec2(-1, 0))).r;\n"},
        {true, 1, false, -2, 1, 0.5f, 0.5f,
         "   shadowTotal += ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(-1.5, 1.5), texelSize, "
         "uvExtents);\n"},
        {false, 7, false, 1, -1, 0.5f, 0.0f,
         "   shadowTotal += step(texCoords.z, UnpackRGBAToFloat(textureLodOffset(shadowDepthMap, texCoords.xy, 0.0, "
         "ivec2(1, -1))));\n"},
        {false, 0, false, 0, 0, 0.125f, -0.25f,
         "   shadowTotal += step(texCoords.z, ShadowDepthMapOffsetTap(shadowDepthMap, texCoords, vec2(0.125, -0.25), "
         "texelSize, uvExtents));\n"},
        {true, 7, true, -1, 0, 0.0f, 0.0f,
         "   shadowTotal += ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(-1, 0), texelSize, "
         "uvExtents);\n"},
    };
    for (const Row& r : rows) {
        // Built anew per row, so a row starts from the device's own values rather than from those
        // of the row before. The line is compared character by character, which includes the
        // number format: 0.125 and -1 appear without trailing zeros.
        ShadowCapsOverride caps(r.pcf, r.maxOffset, r.vendorZero);
        EXPECT_EQ(ShaderSnippets::WriteShadowDepthTap(r.x, r.y, r.fx, r.fy), r.text);
    }
    // Translucency joins its taps with min instead of a sum, and its helper takes no uvExtents. No
    // override is alive here, so the explicit form has to come out under the device's own
    // capabilities.
    EXPECT_EQ(ShaderSnippets::WriteTranslucencyTap(-2, 1, 0.5f, 0.5f),
              "   minTranslucency = min(ShadowTranslucencyMapOffsetTap(shadowTranslucencyMap, vec2(texCoords.x, "
              "texCoords.y), vec2(-1.5, 1.5), texelSize), minTranslucency);\n");
}

TEST_F(ShadingIncludesGL, BoxFiltersShiftAndOffsetAsTheTexelOffsetLimitAllows) {
    const std::string shift = "   texCoords.xy += texelSize * 0.5;\n";
    {
        ShadowCapsOverride caps(true, 1, false);
        // Limit 1 splits the 4 x 4 box: its corner tap at -2 lies outside the limit and is written
        // explicitly with texelSize and uvExtents, while the tap at (1, 1) is still an ivec2
        // offset. The 2 x 2 box has a tap at -1, inside the limit, and is expected without the
        // half-texel shift.
        const std::string text = ShaderSnippets::WriteShadowMapFiltering(4);
        const std::string box2 = Function(text, "ShadowDepthMapFilter2x2Box");
        EXPECT_EQ(box2.find(shift), std::string::npos) << "no shift at offset limit 1";
        EXPECT_NE(box2.find("ivec2(-1, -1)"), std::string::npos) << box2;
        const std::string box4 = Function(text, "ShadowDepthMapFilter4x4Box");
        EXPECT_NE(box4.find("vec2(-2, -2), texelSize, uvExtents"), std::string::npos) << box4;
        EXPECT_NE(box4.find("ivec2(1, 1)"), std::string::npos) << "taps within the limit take the offset form";
    }
    {
        ShadowCapsOverride caps(true, 7, true);
        // Limit 7 would allow the offsets, so the absence of textureLodOffset comes from the
        // vendor alone. The half-texel shift is expected in the 2 x 2 box and in the approximated
        // 4 x 4 box, but not in the full 4 x 4 box.
        const std::string text = ShaderSnippets::WriteShadowMapFiltering(4);
        EXPECT_EQ(text.find("textureLodOffset"), std::string::npos) << "vendor 0 writes every tap explicit";
        EXPECT_NE(Function(text, "ShadowDepthMapFilter2x2Box").find(shift), std::string::npos);
        EXPECT_NE(Function(text, "ShadowDepthMapFilter4x4BoxApprox").find(shift), std::string::npos);
        EXPECT_EQ(Function(text, "ShadowDepthMapFilter4x4Box").find(shift), std::string::npos);
        // The disk: its eight samples in order, then the factor.
        const std::string disk = Function(text, "ShadowDepthMapDiskFilter");
        size_t at = 0;
        for (const char* s : {"vec2(0, 0)", "vec2(0.527837, -0.085868)", "vec2(-0.040088, 0.536087)",
                              "vec2(-0.670445, -0.179949)", "vec2(-0.419418, -0.616039)", "vec2(0.440453, -0.639399)",
                              "vec2(-0.757088, 0.349334)", "vec2(0.574619, 0.685879)", "shadowTotal * 0.125;"}) {
            // Searching on from the previous hit checks the order as well as the presence: a
            // sample written too early would not be found any more. The assertion after it has to
            // be fatal, since npos must not become the next start. The last string, the factor
            // 0.125, is 1 / 8 for the eight samples.
            at = disk.find(s, at);
            ASSERT_NE(at, std::string::npos) << s << "\n" << disk;
        }
    }
    {
        ShadowCapsOverride caps(false, 7, false);
        // Without shadow samplers the map is a plain sampler2D: the stored depth is unpacked from
        // its colour channels and compared in the shader with step, as in the rows with pcf off in
        // the tap test above. The string "PCF" may then occur nowhere in the text.
        const std::string text = ShaderSnippets::WriteShadowMapFiltering(4);
        EXPECT_EQ(text.find("PCF"), std::string::npos) << "no comparison functions without shadow samplers";
        EXPECT_NE(text.find("return UnpackRGBAToFloat(texture2DLodCompat(shadowDepthMap, uv, 0.0));"),
                  std::string::npos);
        EXPECT_NE(ShaderSnippets::WriteSunlightShadows().find("#define SHADOW_SAMPLER sampler2D\n"),
                  std::string::npos);
    }
    // The three overrides above sit in blocks of their own and are undone by now. This one stays
    // to the end of the test and covers both texts written below.
    ShadowCapsOverride caps(true, 7, false);
    const std::string declarations = ShaderSnippets::WriteSunlightShadows();
    // rfind with start 0 can match at position 0 alone, so this demands that the text begins with
    // the guard. The #ifndef lets a text placed earlier choose another SHADOW_SAMPLER.
    EXPECT_EQ(declarations.rfind("\n#ifndef SHADOW_SAMPLER\n#define SHADOW_SAMPLER sampler2DShadow\n#endif\n", 0), 0u);
    EXPECT_NE(declarations.find("uniform SAMPLER_2D_AUTO_MULTISAMPLE uSunlightShadowCascadeSelection;\n"),
              std::string::npos);
    const std::string library = ShaderSnippets::WriteMaxAtlasCascades();
    EXPECT_EQ(library.rfind("#define MAX_ATLAS_CASCADES 4\n", 0), 0u);
    EXPECT_NE(library.find("#define GetCascadeArrayElementByNonConst(index, vectorArray) "
                           "GetVec4ArrayElementByNonConstHighP4(index, vectorArray)\n"),
              std::string::npos);
    EXPECT_NE(library.find("DirLightShadowAtten"), std::string::npos);
}

// The texts a process writes for the device's own capabilities and disk levels 4 to 8.
std::string WrittenTexts() {
    // The order is fixed: declarations, cascade library, then the filters for levels 4, 5, 6, 7
    // and 8. Parent and child process both build their string here, so a difference between them
    // comes from the writers and not from the joining.
    std::string all = ShaderSnippets::WriteSunlightShadows() + ShaderSnippets::WriteMaxAtlasCascades();
    for (int32_t level = 4; level <= 8; ++level) all += ShaderSnippets::WriteShadowMapFiltering(level);
    return all;
}

TEST_F(ShadingIncludesGL, WritesTextsForAnotherProcess) {
    // The environment variable tells the two runs apart. In an ordinary run it is unset and the
    // test skips; in the child process it names the file to fill.
    const char* out = std::getenv("MRV_SHADOW_TEXTS_OUT");
    if (!out) GTEST_SKIP() << "run by EqualCapabilitiesWriteEqualTextsInTwoProcesses";
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // flushed and closed before the child process ends and the parent reads it.
    std::ofstream(out, std::ios::binary) << WrittenTexts();
}

TEST_F(ShadingIncludesGL, EqualCapabilitiesWriteEqualTextsInTwoProcesses) {
    for (int32_t level = 5; level <= 8; ++level) {
        // Samples are stored flat as x, y pairs, hence the factor 2 and the step of 2 below. Level
        // 5 has 12 samples and 24 floats, level 8 has 32 samples and 64 floats. The size check is
        // fatal because the loop reads disk[i + 1]. Level 4 is not covered here; its eight samples
        // are compared one by one in the test of the box filters.
        const std::vector<float>& disk = ShaderSnippets::ShadowDiskSamples(level);
        const size_t count[] = {12, 16, 24, 32};
        ASSERT_EQ(disk.size(), 2 * count[level - 5]);
        for (size_t i = 0; i < disk.size(); i += 2) {
            EXPECT_LE(disk[i] * disk[i] + disk[i + 1] * disk[i + 1], 1.0f) << "inside the unit disk";
        }
    }
    // mkstemp replaces the six X in place, so the path must be a writable array and not a pointer
    // to a literal. It also creates the file; the descriptor is closed at once, and the child
    // opens the file again by name.
    char path[] = "/tmp/mrv_shadow_texts_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The command starts this same test binary again. getpid() is evaluated here, in the parent,
    // so the path under /proc names the test binary, whereas /proc/self/exe would name the shell
    // that std::system starts. The filter picks the one writing test, so the child does not reach
    // this test and start a further process.
    const std::string command = std::string("MRV_SHADOW_TEXTS_OUT=") + path + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=" + info->test_suite_name() +
                                ".WritesTextsForAnotherProcess > /dev/null 2>&1";
    // Exit code 0 alone does not prove that the child wrote its texts, because a run with a
    // skipped test also ends with 0. The file would then be empty and the comparison at the end
    // would fail.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string other((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    EXPECT_EQ(other, WrittenTexts());
}

// Uses the twelve members that the test below queries, arrays at index 3, the last of four
// elements, so that the linker has no reason to drop one. The swizzle xyzx widens the
// three-component member to a vec4, and the constructor widens the scalar. A member added to the
// block belongs in this sum and in the lists of names and offsets.
const char* kSunlightShadowsUse =
    "uCascadeFrustumViewDepths + uMappingParams + uSunlightFadeAttenParams + uSunlightProjTexMatScale[3] + "
    "uSunlightProjTexMatOffset[3] + uSunlightViewProjTexMatrix[3][0] + uCascadeWorldBoundingSpheres[3] + "
    "uCascadeMinAtlasExtents[3] + uCascadeMaxAtlasExtents[3] + uCascadeSplitSelectionFlags + "
    "uSunlightShadowsDummy.xyzx + vec4(uLowShadowQualityDepth)";

TEST_F(ShadingIncludesGL, TheSunlightShadowsBlockLinksWithItsLayout) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    const uint64_t none[2] = {0, 0};
    ShaderSourceStream vs(GL_VERTEX_SHADER, none);
    vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, none);
    fs << ShaderSnippets::WriteSunlightShadows() << "void main()\n{\n    gl_FragColor = " << kSunlightShadowsUse
       << ";\n}\n";
    test::Pass pass;
    ASSERT_TRUE(pass.Build(vs.Text(), fs.Text())) << pass.program.GetLastError();
    const GLuint name = pass.program.GetProgramName();
    GLint size = 0;
    const GLuint index = glGetUniformBlockIndex(name, "SunlightShadows");
    ASSERT_NE(index, GL_INVALID_INDEX);
    glGetActiveUniformBlockiv(name, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, 656);
    // GL reports an array member under its name with "[0]" appended, so the arrays are asked for
    // in that form. A name it does not know would come back as GL_INVALID_INDEX. The order here is
    // the order of the expected offsets.
    const char* members[] = {"uCascadeFrustumViewDepths",   "uMappingParams",
                             "uSunlightFadeAttenParams",    "uSunlightProjTexMatScale[0]",
                             "uSunlightProjTexMatOffset[0]", "uSunlightViewProjTexMatrix[0]",
                             "uCascadeWorldBoundingSpheres[0]", "uCascadeMinAtlasExtents[0]",
                             "uCascadeMaxAtlasExtents[0]",  "uCascadeSplitSelectionFlags",
                             "uSunlightShadowsDummy",       "uLowShadowQualityDepth"};
    GLuint indices[12];
    glGetUniformIndices(name, 12, members, indices);
    GLint offsets[12];
    glGetActiveUniformsiv(name, 12, indices, GL_UNIFORM_OFFSET, offsets);
    // In bytes: three vec4 at 0, 16 and 32, two arrays of four vec4 at 48 and 112, four matrices
    // of 64 bytes each from 176, three more 64-byte arrays from 432 to 624, then the flags. The
    // three-component member at 640 leaves its fourth slot to the scalar at 652, and 652 + 4 gives
    // the block size 656. The draws below upload the same block as 164 floats.
    const std::vector<GLint> want = {0, 16, 32, 48, 112, 176, 432, 496, 560, 624, 640, 652};
    EXPECT_EQ(std::vector<GLint>(offsets, offsets + 12), want);
}

// ---------------------------------------------------------------- filters

using test::MaskOf;

// Uploads a 16 x 16 map with a single level. Callers pair format 10 with depth floats, 7 with four
// bytes per texel and 1 with four floats per texel. The lambda sets created by reference and the
// value is read right after the call, so the creation has to be finished by then. The checks are
// EXPECT because a fatal ASSERT cannot stand in a function that returns a value.
std::unique_ptr<Texture2D_OGL> MakeMap(DeferredRenderContext_OGL& context, int32_t format, const void* data) {
    auto map = std::make_unique<Texture2D_OGL>("ShadowMap");
    TextureDesc desc;
    desc.width = desc.height = 16;
    desc.format = format;
    desc.levels = 1;
    TextureLevelData level{data, 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = map->CreateGL(desc, &level, 16 * 16 * 16);
                       }).value);
    EXPECT_TRUE(created);
    return map;
}

// Nine significant digits bring a float back unchanged, so a case reaches the shader with the
// value from the table. A whole number prints without a decimal point, as in vec4(1, 0, 0, 0),
// which the GLSL constructor converts.
std::string Vec4Of(float a, float b, float c, float d) {
    std::ostringstream s;
    s.precision(9);
    s << "vec4(" << a << ", " << b << ", " << c << ", " << d << ")";
    return s.str();
}

// The position in this list is the filter number in the third column of kFilterCases. Number 0
// takes nothing after the coordinates, 6 takes one vec2, and the others take a texel size and the
// extents. Changing the order would therefore break the names and the argument lists together.
const char* kFilterNames[] = {"ShadowDepthMapFilter1x1",  "ShadowDepthMapFilter2x2Box", "ShadowDepthMapFilter4x4BoxApprox",
                              "ShadowDepthMapFilter4x4Box", "ShadowDepthMapFilter8x8Box", "ShadowDepthMapDiskFilter",
                              "ShadowDepthMapFilterExp"};

TEST_F(ShadingIncludesGL, FiltersSumTheirTapsAsTheScriptDoes) {
    std::vector<uint8_t> packed;
    // The table's byte goes to the fourth channel and the other three stay 0, so the unpacked
    // depth varies with this one byte alone.
    for (unsigned char b : kPackedMap) packed.insert(packed.end(), {0, 0, 0, b});
    std::unique_ptr<Texture2D_OGL> depthMap = MakeMap(Context(), 10, kDepthMap);
    std::unique_ptr<Texture2D_OGL> packedMap = MakeMap(Context(), 7, packed.data());
    const int columns = 7;
    // Seven numbers per case: the row of kFilterCaps, the kind of map, the filter, the coordinates
    // x, y and z, and the expected sum.
    const int rows = int(sizeof kFilterCases / sizeof kFilterCases[0]) / columns;
    const int capsCount = int(sizeof kFilterCaps / sizeof kFilterCaps[0]);
    for (int capsIndex = 0; capsIndex < capsCount; ++capsIndex) {
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE("texel offset " + std::to_string(kFilterCaps[capsIndex][0]) + " vendor zero " +
                         std::to_string(kFilterCaps[capsIndex][1]) + (kind == 0 ? " depth map" : " packed map"));
            // Kind 0 runs the comparison sampler on the depth map, kind 1 the unpack-and-step path
            // on the packed map. The override covers the writing of the texts and the draw in the
            // same pass, so the declared sampler type and the bound map fit together.
            ShadowCapsOverride caps(kind == 0, kFilterCaps[capsIndex][0], kFilterCaps[capsIndex][1] != 0);
            std::vector<std::string> expressions;
            std::vector<const float*> cases;
            for (int i = 0; i < rows; ++i) {
                const float* c = kFilterCases + columns * i;
                // The table mixes its combinations, and each pass takes the rows that belong to
                // it. cases and expressions grow together, so result i can be traced back to its
                // row and expected value.
                if (int(c[0]) != capsIndex || int(c[1]) != kind) continue;
                const int filter = int(c[2]);
                const std::string coords = Vec4Of(c[3], c[4], c[5], 1.0f);
                std::string call = std::string(kFilterNames[filter]) + "(uMap, " + coords;
                // The step 0.0625 is 1 / 16, one texel of the 16 x 16 map. The extents (0, 0, 1,
                // 1) span the whole map.
                call += filter == 0 ? ")" : filter == 6 ? ", vec2(0.0625))" : ", vec2(0.0625), vec4(0.0, 0.0, 1.0, 1.0))";
                expressions.push_back("vec4(" + call + ")");
                cases.push_back(c);
            }
            // The set-up lambda hands out the address of this sampler, so it has to outlive
            // DrawCases. With GL_LEQUAL a tap counts as lit when the reference z is at most the
            // stored depth.
            SamplerState sampler;
            sampler.m_filter = kind == 0 ? 9 : 0;  // nearest; compare on for the depth map
            sampler.m_compareFunc = GL_LEQUAL;
            // The coordinates stand in the expressions as constants, so the per-case inputs are
            // filler zeros. The uniform is declared after the shadow declarations because these
            // define SHADOW_SAMPLER.
            const std::vector<float> got = DrawCases(
                Context(), expressions, std::vector<float>(expressions.size(), 0.0f), kNoEffects,
                ShaderSnippets::WriteSunlightShadows() + ShaderSnippets::WriteShadowMapFiltering(4) +
                    "uniform SHADOW_SAMPLER uMap;\n",
                [&](ShaderProgram_OGL& program, RenderItem& item) {
                    AddTexture(*item.GetStateSet(), 0, kind == 0 ? depthMap.get() : packedMap.get(),
                               program.GetUniformLocation(UniformName("uMap")), &sampler);
                });
            ASSERT_EQ(got.size(), cases.size() * 4);
            for (size_t i = 0; i < cases.size(); ++i) {
                const float want = cases[i][6];
                // DrawCases returns four floats per expression, and vec4(value) repeats the filter
                // result in the four channels, so the first is enough. Filters 0 to 5 are held to
                // 1e-6. Filter 6 gets a tolerance relative to its value: an expected 20 may be off
                // by 0.002.
                EXPECT_NEAR(got[4 * i], want, int(cases[i][2]) == 6 ? std::fabs(want) * 1e-4f : 1e-6f)
                    << kFilterNames[int(cases[i][2])] << " at " << cases[i][3] << ", " << cases[i][4] << " z "
                    << cases[i][5];
            }
        }
    }
}

TEST_F(ShadingIncludesGL, TranslucencyFiltersKeepTheSmallestTap) {
    std::vector<float> rgba;
    // Red carries the translucency. Green and blue at 0 and alpha at 1 would show in the result if
    // a filter read another channel.
    for (float t : kTranslucencyMap) rgba.insert(rgba.end(), {t, 0.0f, 0.0f, 1.0f});
    std::unique_ptr<Texture2D_OGL> map = MakeMap(Context(), 1, rgba.data());
    const char* names[] = {"ShadowTranslucencyMapFilter2x2Box", "ShadowTranslucencyMapFilter4x4BoxApprox",
                           "ShadowTranslucencyMapFilter4x4Box"};
    // Four numbers per case: filter, u, v and the expected minimum. The filter number indexes
    // names above; number 0, the 2 x 2 box, takes no extents, while the other two do.
    const int rows = int(sizeof kTranslucencyCases / sizeof kTranslucencyCases[0]) / 4;
    std::vector<std::string> expressions;
    for (int i = 0; i < rows; ++i) {
        const float* c = kTranslucencyCases + 4 * i;
        const std::string uv = Vec4Of(c[1], c[2], 0.0f, 0.0f) + ".xy";
        expressions.push_back(std::string("vec4(") + names[int(c[0])] + "(uMap, " + uv + ", vec2(0.0625)" +
                              (int(c[0]) == 0 ? "" : ", vec4(0.0, 0.0, 1.0, 1.0)") + "))");
    }
    SamplerState nearest;
    nearest.m_filter = 0;
    const std::vector<float> got = DrawCases(
        Context(), expressions, std::vector<float>(expressions.size(), 0.0f), kNoEffects,
        ShaderSnippets::WriteSunlightShadows() + ShaderSnippets::WriteShadowMapFiltering(4) + "uniform sampler2D uMap;\n",
        [&](ShaderProgram_OGL& program, RenderItem& item) {
            AddTexture(*item.GetStateSet(), 0, map.get(), program.GetUniformLocation(UniformName("uMap")), &nearest);
        });
    ASSERT_EQ(got.size(), size_t(rows) * 4);
    for (int i = 0; i < rows; ++i) {
        EXPECT_NEAR(got[size_t(4 * i)], kTranslucencyCases[4 * i + 3], 1e-6f) << expressions[size_t(i)];
    }
}

// The 64 x 64 sun-shadow atlas: the 16 x 16 depth pattern repeated.
std::unique_ptr<Texture2D_OGL> MakeSunMap(DeferredRenderContext_OGL& context) {
    // Texel (17, 33) holds kDepthMap[1 * 16 + 1], as 17 % 16 and 33 % 16 are both 1. The atlas
    // thus consists of 4 x 4 equal tiles, and a tap that is a whole tile off reads the same depth;
    // the chosen cascade is checked through its number instead.
    std::vector<float> depths(64 * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) depths[size_t(y * 64 + x)] = kDepthMap[(y % 16) * 16 + x % 16];
    }
    auto map = std::make_unique<Texture2D_OGL>("SunShadowMap");
    TextureDesc desc;
    desc.width = desc.height = 64;
    desc.format = 10;
    desc.levels = 1;
    TextureLevelData level{depths.data(), 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = map->CreateGL(desc, &level, depths.size() * 4);
                       }).value);
    EXPECT_TRUE(created);
    return map;
}

// Returns the attenuation in red and the cascade in green. cascade goes in as -1 and is written by
// the call, so the call has to be a statement of its own before the vec4 reads the variable. A -1
// in the result means that no cascade was chosen.
const char* kAttenHelper =
    "vec4 Atten(vec4 p, float depth, float strength)\n{\n    int cascade = -1;\n"
    "    float a = DirLightShadowAtten(cascade, p, p, depth, uSunlightShadowMap, uSunlightShadowTranslucencyMap, "
    "strength);\n    return vec4(a, float(cascade), 0.0, 1.0);\n}\n";

// Draws one texel per case with the sun-shadow library of the given quality bit and the python
// block bound at point 2: texel i is `expression` over case i (int i). `bind` sets the cases.
std::vector<float> DrawWithSunShadows(DeferredRenderContext_OGL& context, int qualityBit, const float* block,
                                      Texture2D_OGL& map, int count, const std::string& expression,
                                      const std::string& extra,
                                      const std::function<void(ShaderProgram_OGL&, RenderItem&)>& bind,
                                      uint64_t extraDefines = 0) {
    // The buffer, the sampler and the program are locals whose addresses go into the item, so
    // drawing and read-back have to be finished within this function. The block must supply 164
    // floats, the 656 bytes that the layout test checks.
    UniformBuffer_OGL buffer;
    EXPECT_TRUE(buffer.SetData(656, 0, block));
    SamplerState compare;
    compare.m_filter = 9;
    compare.m_compareFunc = GL_LEQUAL;
    // Define 29 asks for sun shadows, and the quality bit, 31 to 34, picks the level. A text
    // without a quality does not compile, as the last test shows. extraDefines adds what the
    // caller's own texts read.
    const uint64_t defines[2] = {(1ull << 29) | (1ull << qualityBit) | extraDefines, 0};
    ShaderSourceStream vs(GL_VERTEX_SHADER, kNoEffects);
    vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, defines);
    // extra comes after the library because its helpers call it, for example DirLightShadowAtten
    // in kAttenHelper. Pixel i has its centre at i + 0.5, and the conversion to int cuts that down
    // to the case number i.
    fs << ShaderSnippets::WriteSunlightShadows() << ShaderSnippets::WriteMaxAtlasCascades() << extra
       << "void main()\n{\n    int i = int(gl_FragCoord.x);\n    gl_FragColor = " << expression << ";\n}\n";
    test::Pass pass;
    // An empty vector tells the caller that the build failed. The callers compare the size with a
    // fatal assertion before they index the result, so they stop there and do not read past the
    // end.
    if (!pass.Build(vs.Text(), fs.Text())) {
        ADD_FAILURE() << pass.program.GetLastError();
        return {};
    }
    RenderTargetHandle target = test::MakeTarget(count, 1, 1);
    RenderItem item;
    pass.quad.Fill(item, &pass.program, target.get());
    // The program's block and the buffer have to meet at the same binding point, here 2. A caller
    // that brings a further buffer needs another point, as the volumetric test does with 6.
    pass.program.BindUniformBlock(2, UniformName("SunlightShadows"));
    AddUniformBuffer(*item.GetStateSet(), 2, &buffer);
    AddTexture(*item.GetStateSet(), 0, &map, pass.program.GetUniformLocation(UniformName("uSunlightShadowMap")),
               &compare);
    // Runs after the shared bindings and before the frame starts, so the caller's uniforms, blocks
    // and textures join the same item and are in place for the draw.
    bind(pass.program, item);
    // The six indices are the two triangles of a quad that covers the target of count x 1 pixels,
    // so one draw evaluates the cases side by side. The pixels are read back once the frame has
    // ended.
    EXPECT_TRUE(context.BeginFrame());
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    return test::ReadFloatPixels(context, *target, count, 1);
}

TEST_F(ShadingIncludesGL, SunAttenuationSelectsFiltersAndFadesPerQuality) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    ShadowCapsOverride caps(true, 7, false);
    std::unique_ptr<Texture2D_OGL> map = MakeSunMap(Context());
    // Ten numbers per case: quality, number of cascades, the point as four values, depth,
    // strength, the expected cascade and the expected attenuation.
    const int rows = int(sizeof kSunCases / sizeof kSunCases[0]) / 10;
    const char* qualities[] = {"low", "med", "high", "ultra"};
    for (int quality = 0; quality < 4; ++quality) {
        for (int count : {4, 2}) {
            SCOPED_TRACE(std::string(qualities[quality]) + " with " + std::to_string(count) + " cascades");
            std::vector<const float*> cases;
            std::vector<float> points, params;
            for (int i = 0; i < rows; ++i) {
                const float* c = kSunCases + 10 * i;
                if (int(c[0]) != quality || int(c[1]) != count) continue;
                cases.push_back(c);
                points.insert(points.end(), c + 2, c + 6);
                params.insert(params.end(), {c[6], c[7], 0.0f, 0.0f});
            }
            const int n = int(cases.size());
            // The GLSL arrays are declared with the number of matching rows, and the uploads below
            // pass the same n. Depth and strength travel in x and y of one vec4 per case; the
            // other two components are filler zeros.
            const std::string arrays = "uniform highp vec4 uPoints[" + std::to_string(n) + "];\nuniform vec4 uParams[" +
                                       std::to_string(n) + "];\n";
            // Qualities 0 to 3 become defines 31 to 34, from low to ultra. Whether four or two
            // cascades are in use is decided by the uploaded block, kSunBlock4 or kSunBlock2, and
            // by the rows chosen for it.
            const std::vector<float> got = DrawWithSunShadows(
                Context(), 31 + quality, count == 4 ? kSunBlock4 : kSunBlock2, *map, n,
                "Atten(uPoints[i], uParams[i].x, uParams[i].y)", arrays + kAttenHelper,
                [&](ShaderProgram_OGL& program, RenderItem&) {
                    SetUniform4fv(&program, program.GetUniformLocation(UniformName("uPoints[0]")), uint32_t(n),
                                  points.data(), 0);
                    SetUniform4fv(&program, program.GetUniformLocation(UniformName("uParams[0]")), uint32_t(n),
                                  params.data(), 0);
                });
            ASSERT_EQ(got.size(), cases.size() * 4);
            for (size_t i = 0; i < cases.size(); ++i) {
                const float* c = cases[i];
                const std::string where = Vec4Of(c[2], c[3], c[4], c[5]) + " depth " + std::to_string(c[6]) +
                                          " strength " + std::to_string(c[7]);
                EXPECT_NEAR(got[4 * i], c[9], 1e-5f) << where;
                // Cascade numbers are small integers, which a float target holds exactly, so this
                // comparison needs no tolerance.
                EXPECT_EQ(got[4 * i + 1], c[8]) << "cascade at " << where;
            }
        }
    }
}

TEST_F(ShadingIncludesGL, CascadeColoursAndTheSunlightWrappers) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    ShadowCapsOverride caps(true, 7, false);
    std::unique_ptr<Texture2D_OGL> map = MakeSunMap(Context());
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    ASSERT_TRUE(set.IsEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    auto& sun = static_cast<Sunlight&>(set.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    sun.SetDirection({0.0f, -1.0f, 0.0f}, 0, 0);  // towards the sun: +y
    sun.SetSunColour({1.0f, 1.0f, 1.0f}, 0, 0);
    sun.UpdateUniforms();
    // MaskOf takes effect numbers: 28 goes with the sunlight block, and in the tests below 71 goes
    // with the view transforms, 53 with distance fog and 93 with the viewport lookup scale.
    // BindUniformBlocks and BindUsed get the same mask, so the blocks the program is set up for
    // are the ones the item carries.
    const EffectMask blocks = MaskOf({28});
    // Strength 0 in the block: uMappingParams.z 0 keeps every shadow at 1.
    std::vector<float> block(kSunBlock4, kSunBlock4 + 164);
    // Float 6 is byte 24, the third component of the vec4 at byte 16. The change is made in a
    // copy, so kSunBlock4 keeps its values for the other tests.
    block[6] = 0.0f;
    // shadow starts at 0.5, which is not a value the checks accept, so a returned 1 shows that the
    // evaluation wrote it. The same goes for the cascade, which starts at -1 and is expected to
    // stay there. The four channels are diffuse, shadow, cascade and specular.
    const char* helpers =
        "vec4 KM5(vec3 N)\n{\n    int cascade = -1;\n    float shadow = 0.5;\n"
        "    LightingTerms t = EvaluateSunlightKM5(cascade, shadow, vec4(0.3, 0.2, 0.1, 1.0), N, 10.0, "
        "vec3(0.0, 1.0, 0.0), 16.0, 0.0);\n    return vec4(t.Diffuse.x, shadow, float(cascade), t.Specular.x);\n}\n"
        "vec4 KM7(vec3 N)\n{\n    int cascade = -1;\n    float shadow = 0.5;\n"
        "    LightingTerms t = EvaluateSunlightKM7(cascade, shadow, vec4(0.3, 0.2, 0.1, 1.0), N, 10.0, "
        "vec3(0.0, 1.0, 0.0), vec3(0.04), 16.0, 0.5, 5.0);\n"
        "    return vec4(t.Diffuse.x, shadow, float(cascade), t.Specular.x);\n}\n";
    const std::string extra = ShaderSnippets::SunlightBlock() +
                              "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\n"
                              "UNIFORM_BUFFER_END\n" +
                              ShaderSourceStore::GetSource(kLightingUtilsText) + helpers;
    // Cases 0 to 4 ask for colours, 5 and 6 call the KM5 form with a normal along and across the
    // sun direction, and 7 and 8 do the same for KM7. Index 4 lies past the four cascades numbered
    // 0 to 3, and the table below expects the colour of cascade 1 for it.
    const char* choose =
        "vec4 Case(int i)\n{\n    if (i < 5) return ShadowMapCascadeColour(i, 4);\n"
        "    if (i == 5) return KM5(vec3(0.0, 1.0, 0.0));\n    if (i == 6) return KM5(vec3(1.0, 0.0, 0.0));\n"
        "    if (i == 7) return KM7(vec3(0.0, 1.0, 0.0));\n    return KM7(vec3(0.0, 0.0, 1.0));\n}\n";
    // Nine cases are drawn, so nine pixels with four channels give the 36 floats checked next.
    // Case i starts at float 4 * i.
    const std::vector<float> got =
        DrawWithSunShadows(Context(), 31, block.data(), *map, 9, "Case(i)", extra + choose,
                           [&](ShaderProgram_OGL& program, RenderItem& item) {
                               set.BindUniformBlocks(program, blocks);
                               set.BindUsed(item, Context(), program, blocks);
                           });
    ASSERT_EQ(got.size(), 36u);
    const float colours[5][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[size_t(4 * i + c)], colours[i][c]) << "cascade " << i;
    }
    // Facing the sun: full diffuse, shadow 1, no cascade looked up; facing away: zero terms.
    for (int i : {5, 7}) {
        EXPECT_NEAR(got[size_t(4 * i)], 1.0f, 1e-6f) << i;
        EXPECT_EQ(got[size_t(4 * i + 1)], 1.0f) << "strength 0 keeps shadow 1";
        EXPECT_EQ(got[size_t(4 * i + 2)], -1.0f);
    }
    // The normals (1, 0, 0) and (0, 0, 1) are at right angles to the sun direction (0, 1, 0). N.L
    // is exactly 0 there, the limit at which the terms have to vanish, and the checks compare
    // exactly for that reason.
    for (int i : {6, 8}) {
        EXPECT_EQ(got[size_t(4 * i)], 0.0f) << i;
        EXPECT_EQ(got[size_t(4 * i + 2)], -1.0f) << "N.L = 0 leaves the cascade at -1";
        EXPECT_EQ(got[size_t(4 * i + 3)], 0.0f);
    }
}

std::unique_ptr<Texture2D_OGL> MakeFloatMap(DeferredRenderContext_OGL& context, int size, int32_t format,
                                            const std::vector<float>& values) {
    // The caller decides how much data there is: size * size floats for format 10 and four times
    // as many for format 1. A 64 x 64 depth map is 4096 floats or 16384 bytes, a 4 x 4 colour map
    // 64 floats or 256 bytes. Too short a vector would let the upload read past its end.
    auto map = std::make_unique<Texture2D_OGL>("TestMap");
    TextureDesc desc;
    desc.width = desc.height = size;
    desc.format = format;
    desc.levels = 1;
    TextureLevelData level{values.data(), 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = map->CreateGL(desc, &level, values.size() * 4);
                       }).value);
    EXPECT_TRUE(created);
    return map;
}

TEST_F(ShadingIncludesGL, VolumetricMarchesOverLitAndShadowedMaps) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    ShadowCapsOverride caps(true, 7, false);
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    // With identity transforms view space and world space are the same, so the directions and
    // distances of the table go into the shader without conversion.
    static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS))
        .SetTransforms(Matrix4x4::Identity(), Matrix4x4::Identity(), 0.1f, 100.0f);
    auto& sun = static_cast<Sunlight&>(set.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    sun.SetDirection({0.0f, -1.0f, 0.0f}, 0, 0);
    sun.UpdateUniforms();
    const EffectMask blocks = MaskOf({28, 71});
    std::vector<float> block(kSunBlock4, kSunBlock4 + 164);
    // Float 9 is byte 36, the second component of uSunlightFadeAttenParams, which starts at byte
    // 32.
    block[9] = 2.0f;  // the smooth fade's end: the march stops at 2.8
    // The 64 bytes are one identity matrix, which leaves coordinates as they are wherever the
    // shader applies uSunlightViewMatrix.
    UniformBuffer_OGL lightView;
    ASSERT_TRUE(lightView.SetData(64, 0, test::kIdentity));
    // Ten numbers per case: the direction, the distance, the map it belongs to (1 lit, 0
    // shadowed), the flag for the pass with a zero parameter, and the four expected channels.
    const int rows = int(std::size(kVolumeCases)) / 10;
    for (int lit = 0; lit < 2; ++lit) {
        SCOPED_TRACE(lit ? "all lit" : "all shadowed");
        // Under GL_LEQUAL a map filled with 1 passes a reference of up to 1, and a map filled with
        // 0 blocks a positive one. The lookup gives one answer along the whole ray, so the
        // expected sums do not depend on where a step lands in the atlas.
        std::unique_ptr<Texture2D_OGL> map =
            MakeFloatMap(Context(), 64, 10, std::vector<float>(64 * 64, lit ? 1.0f : 0.0f));
        std::vector<const float*> cases;
        std::string choose = "vec4 Case(int i)\n{\n";
        for (int i = 0; i < rows; ++i) {
            const float* c = kVolumeCases + 10 * i;
            if (int(c[4]) != lit) continue;
            std::ostringstream e;
            e.precision(9);
            // cases.size() is read before the row is added, so the branch number equals the row's
            // index in cases and the pixel that draws it. Nine digits keep the directions at full
            // float precision.
            e << "    if (i == " << cases.size() << ") return GetScatteredInRay(8, vec3(" << c[0] << ", " << c[1] << ", "
              << c[2] << "), " << c[3] << ", 0.5, uMie);\n";
            choose += e.str();
            cases.push_back(c);
        }
        // The uniform goes in front because the branches name uMie. The return at the end gives
        // the function a value on the path where no branch matches.
        choose = "uniform vec4 uMie;\n" + choose + "    return vec4(0.0);\n}\n";
        const std::string extra = ShaderSnippets::ViewTransformsBlock() + ShaderSnippets::SunlightBlock() +
                                  "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\n"
                                  "UNIFORM_BUFFER_END\n" +
                                  ShaderSourceStore::GetSource(kVolumetricFunctionsText) + choose;
        // Both passes draw the same expressions and differ in the first scattering parameter,
        // which is either the table's value or 0. A row is compared in the pass its flag names and
        // skipped in the other.
        for (bool zero : {false, true}) {
            const std::vector<float> got = DrawWithSunShadows(
                Context(), 31, block.data(), *map, int(cases.size()), "Case(i)", extra,
                [&](ShaderProgram_OGL& program, RenderItem& item) {
                    set.BindUniformBlocks(program, blocks);
                    set.BindUsed(item, Context(), program, blocks);
                    // Point 2 already holds SunlightShadows, so the light's view matrix goes to
                    // point 6. The number has to be the same in the program and in the item.
                    program.BindUniformBlock(6, UniformName("SunlightViewTransform"));
                    AddUniformBuffer(*item.GetStateSet(), 6, &lightView);
                    SetUniform4f(&program, program.GetUniformLocation(UniformName("uVolumetricScatteringParameters")),
                                 zero ? 0.0f : kVolumeParams[0], kVolumeParams[1], kVolumeParams[2], kVolumeParams[3]);
                    SetUniform4f(&program, program.GetUniformLocation(UniformName("uMie")), kVolumeParams[4],
                                 kVolumeParams[5], kVolumeParams[6], kVolumeParams[7]);
                },
                1ull << 48);
            ASSERT_EQ(got.size(), cases.size() * 4);
            for (size_t i = 0; i < cases.size(); ++i) {
                if ((cases[i][5] != 0) != zero) continue;
                for (int ch = 0; ch < 4; ++ch) {
                    // Columns 6 to 9 hold the expected red, green, blue and alpha. The tolerance
                    // is one part in ten thousand of the expected value but at least 1e-6, so an
                    // expected 0 still leaves room for rounding.
                    const float want = cases[i][6 + ch];
                    EXPECT_NEAR(got[4 * i + size_t(ch)], want, std::max(1e-6f, std::fabs(want) * 1e-4f))
                        << "direction " << cases[i][0] << ", " << cases[i][1] << ", " << cases[i][2] << " distance "
                        << cases[i][3] << " channel " << ch;
                }
            }
        }
    }
}

TEST_F(ShadingIncludesGL, CausticsSumTheNeighbourhoodAndFadeAtTheEdge) {
    std::vector<float> rgba;
    for (int y = 0; y < 4; ++y) {
        // The values run from 1 / 16 at texel (0, 0) to 16 / 16 at (3, 3); texel (2, 1) holds 7 /
        // 16. No two are equal and none is 0, so a tap that is missing or one texel off changes
        // the sum.
        for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {(x + 4 * y + 1) / 16.0f, 0.0f, 0.0f, 1.0f});
    }
    std::unique_ptr<Texture2D_OGL> map = MakeFloatMap(Context(), 4, 1, rgba);
    // Read column by column: world x goes to clip x, world y to nothing, world z to clip y, and w
    // is 1. World (0.5, -3, 0.25) becomes clip (0.5, 0.25, 0, 1), so the height of a point does
    // not move the lookup.
    const float toClip[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};  // (x, z) of the world
    SamplerState nearest;
    nearest.m_filter = 0;
    // Seven numbers per case: the world position, the second argument, the y component of the
    // third argument, the over-water flag and the expected term.
    const int rows = int(std::size(kCausticCases)) / 7;
    for (int overwater = 0; overwater < 2; ++overwater) {
        std::vector<std::string> expressions;
        std::vector<const float*> cases;
        for (int i = 0; i < rows; ++i) {
            const float* c = kCausticCases + 7 * i;
            // A point above the plane height 0 has an expected value for one of the two builds and
            // is left out of the other. A point at or below the plane is drawn in both builds and
            // has to give the same term in each.
            if (c[1] > 0.0f && int(c[5]) != overwater) continue;
            std::ostringstream e;
            e.precision(9);
            e << "vec4(CalculateCausticsTerm(vec3(" << c[0] << ", " << c[1] << ", " << c[2] << "), " << c[3]
              << ", vec3(0.0, " << c[4] << ", 0.0)))";
            expressions.push_back(e.str());
            cases.push_back(c);
        }
        // Define 42 is set in both builds and 45 is added in the second. The same two numbers
        // appear in the validator's "fog caustics overwater" variant.
        const uint64_t defines[2] = {(1ull << 42) | (overwater ? 1ull << 45 : 0), 0};
        const std::vector<float> got = DrawCases(
            Context(), expressions, std::vector<float>(expressions.size(), 0.0f), defines,
            std::string("uniform sampler2D uCausticsMap;\nuniform highp float uCausticsPlaneHeight;\n"
                        "uniform highp mat4 uCausticsViewProjMatrix;\nuniform vec2 uCausticsOverWaterFade;\n") +
                ShaderSourceStore::GetSource(kCausticsText),
            [&](ShaderProgram_OGL& program, RenderItem& item) {
                AddTexture(*item.GetStateSet(), 0, map.get(), program.GetUniformLocation(UniformName("uCausticsMap")),
                           &nearest);
                SetUniform1f(&program, program.GetUniformLocation(UniformName("uCausticsPlaneHeight")), 0.0f);
                SetUniform2f(&program, program.GetUniformLocation(UniformName("uCausticsOverWaterFade")), 0.0f, 2.0f);
                SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uCausticsViewProjMatrix")), 1,
                                    toClip, 0);
            });
        ASSERT_EQ(got.size(), expressions.size() * 4);
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_NEAR(got[4 * i], cases[i][6], 1e-6f) << expressions[i];
    }
}

TEST_F(ShadingIncludesGL, DepthsReconstructThePositionsTheScriptProjected) {
    std::vector<std::string> expressions;
    // Eleven numbers per case, of which nine are used here: u, v, the depth, the view-space
    // position and the world-space position.
    const int rows = int(std::size(kReconstructCases)) / 11;
    for (int i = 0; i < rows; ++i) {
        const float* c = kReconstructCases + 11 * i;
        std::ostringstream uv;
        uv.precision(9);
        uv << "vec2(" << c[0] << ", " << c[1] << "), " << c[2];
        // A case makes two expressions, so case i fills floats 8i to 8i + 3 with the view position
        // and 8i + 4 to 8i + 7 with the world position; case 2 starts at float 16. The view result
        // goes through Wide to fill a pixel, while the world result is used as the vec4 it is.
        expressions.push_back("Wide(GetViewSpacePos(" + uv.str() + ", uInvProj))");
        expressions.push_back("GetWorldSpacePos(" + uv.str() + ", uInvViewProj)");
    }
    const std::vector<float> got = DrawCases(
        Context(), expressions, std::vector<float>(expressions.size(), 0.0f), kNoEffects,
        std::string("uniform highp mat4 uInvProj;\nuniform highp mat4 uInvViewProj;\n") +
            ShaderSourceStore::GetSource(kDepthUtilsText),
        [&](ShaderProgram_OGL& program, RenderItem&) {
            SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uInvProj")), 1, kInverseProjection, 0);
            SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uInvViewProj")), 1,
                                kInverseViewProjection, 0);
        });
    ASSERT_EQ(got.size(), expressions.size() * 4);
    for (int i = 0; i < rows; ++i) {
        const float* c = kReconstructCases + 11 * i;
        for (int k = 0; k < 3; ++k) {
            // The tolerance is a thousandth of the expected coordinate with a floor of 1e-4: a
            // coordinate of 50 may be off by 0.05, one near 0 by 0.0001.
            EXPECT_NEAR(got[size_t(8 * i + k)], c[3 + k], std::max(1e-4f, std::fabs(c[3 + k]) * 1e-3f)) << "view " << i;
            EXPECT_NEAR(got[size_t(8 * i + 4 + k)], c[6 + k], std::max(1e-4f, std::fabs(c[6 + k]) * 1e-3f)) << "world " << i;
        }
        // Float 7 of a case is the fourth component of the world position. It has to be 1, so the
        // result comes back already divided by w.
        EXPECT_NEAR(got[size_t(8 * i + 7)], 1.0f, 1e-6f);
    }
}

TEST_F(ShadingIncludesGL, ACutoutOfVisibilityOneDiscardsNothing) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    // An identity view and projection keep the cut-out arithmetic easy to follow: a position (0,
    // 0, 10) has the depth 10 in view space as well.
    static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS))
        .SetTransforms(Matrix4x4::Identity(), Matrix4x4::Identity(), 0.5f, 100.0f);
    const EffectMask blocks = MaskOf({71});
    const uint64_t defines[2] = {0, 1ull << (103 - 64)};
    for (float visibility : {1.0f, 0.0f}) {
        // 64 fragments at the cut-out's centre, in front of it.
        std::vector<std::string> expressions(
            64, "vec4(IsStippleCutoutVisible(vec3(0.0, 0.0, 10.0), vec2(0.5), gl_FragCoord.xy) ? 1.0 : 0.0, "
                "GetStippleCutoutAdjustedAlpha(vec3(0.0, 0.0, 10.0), vec2(0.5), 2.0), 0.0, 0.0)");
        // The 64 expressions are the same text and differ through gl_FragCoord, which they pass to
        // the stipple test. They therefore sample 64 positions of the stipple pattern with one and
        // the same alpha.
        const std::vector<float> got = DrawCases(
            Context(), expressions, std::vector<float>(64, 0.0f), defines,
            ShaderSnippets::ViewTransformsBlock() +
                "uniform highp vec4 uStippleCutoutPosDepthVisibility;\nuniform highp vec4 "
                "uStippleCutoutStartRangeAndMinAlpha;\n" +
                ShaderSourceStore::GetSource(kStippleCutoutUtilsText),
            [&](ShaderProgram_OGL& program, RenderItem& item) {
                set.BindUniformBlocks(program, blocks);
                set.BindUsed(item, Context(), program, blocks);
                // The first three values put the cut-out at (0, 0) with depth 10, and the fourth
                // is the visibility under test.
                SetUniform4f(&program, program.GetUniformLocation(UniformName("uStippleCutoutPosDepthVisibility")), 0.0f,
                             0.0f, 10.0f, visibility);
                SetUniform4f(&program, program.GetUniformLocation(UniformName("uStippleCutoutStartRangeAndMinAlpha")),
                             0.1f, 5.0f, 0.2f, 0.0f);
            });
        ASSERT_EQ(got.size(), 256u);
        // Sums the red channel, which is 1 where IsStippleCutoutVisible returned true and 0
        // elsewhere. Green holds the adjusted alpha: for visibility 1 the mix gives 0 and 0 - 0.2
        // = -0.2, for visibility 0 it gives 1 - 0.2 = 0.8.
        float inside = 0.0f;
        for (int i = 0; i < 64; ++i) inside += got[size_t(4 * i)];
        // At the centre l = 1 and o = 0: (1 - 0)^2 mixed towards 0 by the visibility, minus 0.2.
        EXPECT_NEAR(got[1], visibility == 1.0f ? -0.2f : 0.8f, 1e-6f);
        // An adjusted alpha below 0 must leave the count at 0. With 0.8 more than half of the 64
        // pixels have to be counted; the exact number depends on the stipple pattern and is left
        // open.
        if (visibility == 1.0f) {
            EXPECT_EQ(inside, 0.0f) << "a cut-out of visibility 1 discards nothing";
        } else {
            EXPECT_GT(inside, 32.0f);
        }
    }
}

TEST_F(ShadingIncludesGL, TheViewportMapReadsTheTexelTheLookupScalesPointAt) {
    // An 8 x 4 map whose texel (x, y) holds (x / 8, y / 4, 0.5); a 64 x 32 viewport.
    auto map = std::make_unique<Texture2D_OGL>("ViewportMap");
    std::vector<float> rgba;
    for (int y = 0; y < 4; ++y) {
        // Eighths and quarters are exact in binary, so the sampled colour names its texel: red
        // 0.75 is column 6, green 0.25 is row 1. Blue is the same everywhere and shows that a
        // texel was read at all.
        for (int x = 0; x < 8; ++x) rgba.insert(rgba.end(), {x / 8.0f, y / 4.0f, 0.5f, 1.0f});
    }
    TextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.format = 1;
    desc.levels = 1;
    TextureLevelData level{rgba.data(), 0, false};
    bool created = false;
    ASSERT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                             created = map->CreateGL(desc, &level, rgba.size() * 4);
                         }).value);
    ASSERT_TRUE(created);
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
    ViewportLookupScale::SetViewportSize(set, 64, 32);
    const EffectMask blocks = MaskOf({93});
    SamplerState nearest;
    nearest.m_filter = 0;
    // Repeat wrapping is needed because scaled coordinates leave the range 0 to 1. In the last
    // case v.y is 26 / 32 * 3 = 2.4375, which wraps to 0.4375 and lands in row 1 of 4.
    nearest.m_wrapS = nearest.m_wrapT = GL_REPEAT;
    // v = fragCoord / (64, 32); v.x *= 64 / 32 / (8 / 4) = 1; v *= scale; v += anim * time (2).
    struct Case {
        // Point (18, 10) gives 18 / 64 = 0.28125 and 10 / 32 = 0.3125, which is texel (2, 1) of
        // the 8 x 4 map. Scale 3 makes x 0.84375, column 6. The animation (0.25, 0.125) over time
        // 2 adds (0.5, 0.25): 0.78125 is column 6 and 0.5625 is row 2. tx and ty hold these
        // expected texels.
        float fx, fy, scale[2], anim[2];
        int tx, ty;
    } cases[] = {{18.0f, 10.0f, {1, 1}, {0, 0}, 2, 1},
                 {18.0f, 10.0f, {3, 1}, {0, 0}, 6, 1},
                 {18.0f, 10.0f, {1, 1}, {0.25f, 0.125f}, 6, 2},
                 {50.0f, 26.0f, {1, 3}, {0, 0}, 6, 1}};
    std::vector<std::string> expressions;
    for (const Case& c : cases) {
        std::ostringstream e;
        e << "Wide(SampleViewportMapColour(vec2(" << c.fx << ", " << c.fy << "), vec4(" << c.scale[0] << ", "
          << c.scale[1] << ", " << c.anim[0] << ", " << c.anim[1] << ")))";
        expressions.push_back(e.str());
    }
    const uint64_t defines[2] = {1ull << 50, 0};
    const std::vector<float> got = DrawCases(
        Context(), expressions, std::vector<float>(expressions.size(), 0.0f), defines,
        std::string("uniform sampler2D uViewportMap;\nuniform float uTextureAnimationTime;\n") +
            ShaderSourceStore::GetSource(kViewportMapText),
        [&](ShaderProgram_OGL& program, RenderItem& item) {
            set.BindUniformBlocks(program, blocks);
            set.BindUsed(item, Context(), program, blocks);
            AddTexture(*item.GetStateSet(), 0, map.get(), program.GetUniformLocation(UniformName("uViewportMap")),
                       &nearest);
            SetUniform1f(&program, program.GetUniformLocation(UniformName("uTextureAnimationTime")), 2.0f);
        });
    ASSERT_EQ(got.size(), expressions.size() * 4);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(got[4 * i], cases[i].tx / 8.0f, 1e-6f) << expressions[i];
        EXPECT_NEAR(got[4 * i + 1], cases[i].ty / 4.0f, 1e-6f) << expressions[i];
        EXPECT_NEAR(got[4 * i + 2], 0.5f, 1e-6f);
    }
}

// ---------------------------------------------------------------- fog, depth, stipple, noise

TEST_F(ShadingIncludesGL, DistanceAndAngleFogFromTheRealBlock) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_FOG_DISTANCE, true);
    ASSERT_TRUE(set.IsEnabled(EFFECT_FOG_DISTANCE));
    auto& fog = static_cast<DistanceFog&>(set.GetBlock(EFFECT_FOG_DISTANCE));
    // The setter takes distances 256 times as large as those the shader works with: the inputs
    // drawn below run from 5 to 150 against a start of 10 and an end of 100.
    fog.SetDistances(10.0f * 256.0f, 100.0f * 256.0f, 0, 0);
    fog.SetColour({0.2f, 0.4f, 0.6f, 1.0f}, 0, 0);
    fog.SetIntensity(1.0f);
    // Angle exponent (10 / 100)^1 * 10 = 1 and offset 0.25.
    fog.m_anglePower.targetValue = {1.0f};
    fog.m_angleScale.targetValue = {10.0f};
    fog.m_angleOffset.targetValue = {0.25f};
    fog.UpdateUniforms();
    const EffectMask blocks = MaskOf({53});
    const uint64_t defines[2] = {1ull << 53, 0};
    // x in an expression stands for the input number at the same index, so expression 1 is
    // evaluated at distance 55. The last expression reads a uniform and ignores its input.
    const std::vector<float> got = DrawCases(
        Context(),
        {"vec4(FogBasedOnDistance(x))", "vec4(FogBasedOnDistance(x))", "vec4(FogBasedOnDistance(x))",
         "vec4(FogBasedOnDistance(x))", "vec4(FogBasedOnAngle(vec3(0.0, x, 0.0)))",
         "vec4(FogBasedOnAngle(vec3(0.0, x, 0.0)))", "vec4(FogBasedOnAngle(vec3(0.0, x, 0.0)))", "uFogColour"},
        {5.0f, 55.0f, 100.0f, 150.0f, -0.5f, 0.25f, 0.9f, 0.0f}, defines,
        std::string(ShaderSourceStore::GetSource(kDistanceFogUniformsText)) +
            ShaderSourceStore::GetSource(kDistanceFogFunctionsText),
        [&](ShaderProgram_OGL& program, RenderItem& item) {
            set.BindUniformBlocks(program, blocks);
            set.BindUsed(item, Context(), program, blocks);
        });
    ASSERT_EQ(got.size(), 32u);
    // Distance fog is (x - 10) / 90, clamped: 5 gives 0, 55 gives 0.5, and 100 and 150 give 1. For
    // the angle, y = -0.5 gives 1 - 0 = 1, 0.25 gives 1 - 0.5 = 0.5, and 0.9 gives 1 - 1 = 0. The
    // eighth expression, the colour, starts at float 28 and is checked on its own.
    const float want[7] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};  // 1 - clamp(y + 0.25)
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[size_t(4 * i)], want[i], 1e-5f) << i;
    EXPECT_NEAR(got[28], 0.2f, 1e-6f);
    EXPECT_NEAR(got[30], 0.6f, 1e-6f);
}

TEST_F(ShadingIncludesGL, DepthNoiseAndClipHelpersMatchTheScript) {
    // The list has fixed parts: expressions 0 to 2 are view depths, 3 to 5 are clip values and the
    // noise cases start at 6. The offsets 3 and 6 in the checks below depend on this order.
    std::vector<std::string> expressions;
    std::vector<float> inputs;
    for (int i = 0; i < 3; ++i) {
        expressions.push_back("vec4(GetViewSpaceDepth(x, vec3(100.0, -999.9, 1000.0)))");
        inputs.push_back(kViewDepthCases[2 * i]);
    }
    for (float z : {0.25f, 0.0f, -0.2f}) {
        // AdjustShadowClipSpaceZPos changes its argument in place, so it cannot be used as an
        // expression. The AdjustZ wrapper, added after the library text, calls it and returns the
        // changed value.
        expressions.push_back("vec4(AdjustZ(x))");
        inputs.push_back(z);
    }
    const int noise = int(sizeof kNoiseCases / sizeof kNoiseCases[0]) / 4;
    for (int i = 0; i < noise; ++i) {
        const float* c = kNoiseCases + 4 * i;
        // The coordinates stand in the expression as constants and x is not used, hence the filler
        // input. The factor 0.173 is part of the case: the expected cnoise values hold for the
        // scaled coordinates, the interleaved ones for the plain coordinates.
        expressions.push_back(Vec4Of(c[0], c[1], 0.0f, 0.0f) +
                              " * 0.0 + vec4(GetInterleavedGradientNoise(" + Vec4Of(c[0], c[1], 0, 0) +
                              ".xy), cnoise(" + Vec4Of(c[0], c[1], 0, 0) + ".xy * 0.173), 0.0, 0.0)");
        inputs.push_back(0.0f);
    }
    const std::vector<float> got = DrawCases(
        Context(), expressions, inputs, kNoEffects,
        std::string(ShaderSourceStore::GetSource(kDepthUtilsText)) + ShaderSourceStore::GetSource(kNoiseUtilsText) +
            ShaderSourceStore::GetSource(kShadowMappingText) +
            "float AdjustZ(float z)\n{\n    AdjustShadowClipSpaceZPos(z);\n    return z;\n}\n");
    ASSERT_EQ(got.size(), expressions.size() * 4);
    for (int i = 0; i < 3; ++i) {
        const float want = kViewDepthCases[2 * i + 1];
        EXPECT_NEAR(got[size_t(4 * i)], want, std::fabs(want) * 1e-5f) << "depth " << inputs[size_t(i)];
    }
    // These values follow 2z - 1, held at -1 from below: 0.25 gives -0.5, 0 gives -1, and -0.2
    // would give -1.4 and is raised to -1.
    const float clipped[3] = {-0.5f, -1.0f, -1.0f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[size_t(4 * (3 + i))], clipped[i], 1e-6f) << inputs[size_t(3 + i)];
    for (int i = 0; i < noise; ++i) {
        const float* c = kNoiseCases + 4 * i;
        EXPECT_NEAR(got[size_t(4 * (6 + i))], c[2], 1e-4f) << "interleaved noise at " << c[0] << ", " << c[1];
        EXPECT_NEAR(got[size_t(4 * (6 + i) + 1)], c[3], 1e-4f) << "cnoise at " << c[0] << ", " << c[1];
    }
}

TEST_F(ShadingIncludesGL, NearStippleDiscardsAtTheOffsetAndKeepsPastTheFade) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    // Identity view: the view depth is the position's z; near plane 0.5.
    static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS))
        .SetTransforms(Matrix4x4::Identity(), Matrix4x4::Identity(), 0.5f, 100.0f);
    const EffectMask blocks = MaskOf({71});
    // near.x 2, near.y 3: stipple alpha 0 at depth 2.5, 1 from 5.5 on; a draw of 64 pixels
    // counts the visible ones at each depth.
    std::vector<std::string> expressions;
    std::vector<float> inputs;
    for (float z : {2.5f, 5.5f, 4.0f}) {
        // Sixty-four pixels in a row share a depth, so i / 64 later tells which depth a result
        // belongs to, while gl_FragCoord differs from pixel to pixel. With the near plane at 0.5,
        // depth 2.5 is 0.5 + 2 and depth 5.5 is 0.5 + 2 + 3.
        for (int p = 0; p < 64; ++p) {
            expressions.push_back("vec4(IsStipplePixelVisible(vec3(0.0, 0.0, x), gl_FragCoord.xy, a) ? 1.0 : 0.0)");
            inputs.push_back(z);
        }
    }
    // The define has to stand in front of the stipple text, because a preprocessor test sees just
    // what was defined before it. The global a is what the expressions pass as the third argument.
    const std::vector<float> got = DrawCases(
        Context(), expressions, inputs, kNoEffects,
        "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n" + ShaderSnippets::ViewTransformsBlock() +
            ShaderSourceStore::GetSource(kStippleTransparencyUtilsText) + "float a = 1.0;\n",
        [&](ShaderProgram_OGL& program, RenderItem& item) {
            set.BindUniformBlocks(program, blocks);
            set.BindUsed(item, Context(), program, blocks);
            SetUniform2f(&program, program.GetUniformLocation(UniformName("uStippleTransparencyClipNearParams")), 2.0f,
                         3.0f);
        });
    ASSERT_EQ(got.size(), expressions.size() * 4);
    float visible[3] = {0, 0, 0};
    for (size_t i = 0; i < expressions.size(); ++i) visible[i / 64] += got[4 * i];
    EXPECT_EQ(visible[0], 0.0f) << "every pixel at near + near.x is discarded";
    EXPECT_EQ(visible[1], 64.0f) << "none at near + near.x + near.y";
    // Depth 4 lies halfway through the fade, (4 - 2.5) / 3 = 0.5. How many pixels remain depends
    // on the stipple pattern, so the two checks require a partial result without fixing the count.
    EXPECT_GT(visible[2], 0.0f);
    EXPECT_LT(visible[2], 64.0f);
}

// ---------------------------------------------------------------- lighting and normals

TEST_F(ShadingIncludesGL, SunlightTermsMatchTheScript) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    ASSERT_TRUE(set.IsEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    // Twenty numbers per case: the vectors N, E and L, two scalars, F0, then the expected KM5
    // diffuse and specular and the KM7 diffuse and its three specular channels.
    const int rows = int(sizeof kLightCases / sizeof kLightCases[0]) / 20;
    const uint64_t defines[2] = {1ull << 23, 0};  // SPECULAR_LIGHTING
    for (int i = 0; i < rows; ++i) {
        const float* c = kLightCases + 20 * i;
        SCOPED_TRACE("case " + std::to_string(i));
        auto v3 = [&](const float* v) {
            std::string s = Vec4Of(v[0], v[1], v[2], 0.0f);
            return s + ".xyz";
        };
        const std::string N = v3(c), E = v3(c + 3), L = v3(c + 6), F0 = v3(c + 11);
        std::ostringstream p;
        p.precision(9);
        p << c[9] << ", " << c[10];
        const std::string km5 = "EvaluateDirLightKM5(t, " + N + ", " + E + ", " + L + ", 0.65, " +
                                std::to_string(c[9]) + ", 5.0, max(0.0, dot(" + N + ", " + L + ")), vec3(1.0))";
        const std::string km7 = "EvaluateDirLightKM7(t, " + N + ", " + E + ", " + L + ", " + F0 + ", " + p.str() +
                                ", 5.0, max(0.0, dot(" + N + ", " + L + ")), max(0.0, dot(" + N + ", " + L +
                                ")), vec3(1.0))";
        // The terms are cleared first because a GLSL local has no defined value, and the build
        // without specular lighting is expected to return 0 there. Diffuse goes to the first
        // channel and specular to the other three, so one pixel carries a whole result.
        const std::string helpers = ShaderSourceStore::GetSource(kLightingText) + std::string(
            "vec4 KM5()\n{\n    LightingTerms t;\n    ClearLightingTerms(t);\n    ") + km5 +
            ";\n    return vec4(t.Diffuse.x, t.Specular);\n}\n"
            "vec4 KM7()\n{\n    LightingTerms t;\n    ClearLightingTerms(t);\n    " + km7 +
            ";\n    return vec4(t.Diffuse.x, t.Specular);\n}\n";
        // The same helpers are compiled with and without define 23. Diffuse is compared with the
        // same value in both builds, so switching specular off must not change it.
        for (bool specular : {true, false}) {
            const std::vector<float> got =
                DrawCases(Context(), {"KM5()", "KM7()"}, {0.0f, 0.0f}, specular ? defines : kNoEffects, helpers);
            ASSERT_EQ(got.size(), 8u);
            // Relative to the expected value, with a floor of 2e-6 so that an expected 0 still
            // allows rounding: 0.5 may be off by 0.00005.
            auto near = [](float g, float w) { EXPECT_NEAR(g, w, std::max(2e-6f, std::fabs(w) * 1e-4f)); };
            near(got[0], c[14]);
            near(got[4], c[16]);
            for (int k = 0; k < 3; ++k) {
                // KM5 has one expected specular value for the three channels. KM7 takes a vec3 F0,
                // so its channels can differ and the table holds one number for each.
                near(got[size_t(1 + k)], specular ? c[15] : 0.0f);
                near(got[size_t(5 + k)], specular ? c[17 + k] : 0.0f);
                EXPECT_TRUE(std::isfinite(got[size_t(5 + k)]));
            }
        }
    }
}

TEST_F(ShadingIncludesGL, NeutralNormalsAndDegenerateFrames) {
    const std::string text = std::string(ShaderSourceStore::GetSource(kTextureCompressionText)) +
                             ShaderSourceStore::GetSource(kNormalMapText);
    // 0.5 * 255 / 127 - 1.00787 in float32: the neutral start unpacks to (-0.0039, 0.0039, 1).
    const float half = float(0.5 * 255.0 / 127.0) - 1.00787f;
    // half is negative: 127.5 / 127 = 1.003937, and minus 1.00787 this leaves about -0.0039. The
    // first unpacked channel is therefore half, and the second, whose sign is flipped, is -half.
    for (bool compressed : {false, true}) {
        const uint64_t defines[2] = {0, compressed ? 1ull : 0ull};  // COMPRESSED_NORMALS is bit 64
        const std::vector<float> got = DrawCases(
            Context(),
            {compressed ? "Wide(UnpackNormal(vec4(0.0, 0.5, 0.0, 0.5)))" : "Wide(UnpackNormal(vec4(0.0, 0.5, 1.0, 0.5)))",
             "Wide(ApplyNormalMap(normalize(vec3(0.3, 0.2, 0.9)), vec3(0.0, 1.0, 0.0), vec3(0.0), vec3(0.0), vec2(0.0), "
             "vec2(0.0)))",
             "Wide(UnpackNormal(vec3(x, 0.5, 0.5), 2.0))"},
            {0.0f, 0.0f, 128.0f / 255.0f}, defines, text);
        ASSERT_EQ(got.size(), 12u);
        EXPECT_NEAR(got[0], half, 1e-5f);
        EXPECT_NEAR(got[1], -half, 1e-5f);
        // The compressed input has 0 in its third channel, so z has to be rebuilt from the other
        // two as sqrt(1 - x * x - y * y). The plain input has blue 1, and 255 / 127 - 1.00787 is 1
        // within the tolerance.
        EXPECT_NEAR(got[2], compressed ? std::sqrt(1.0f - 2 * half * half) : 1.0f, 1e-5f);
        // With zero derivatives there are no tangent directions, and normalising them would divide
        // by zero. The result has to be the surface normal (0, 1, 0), not the tilted normal from
        // the map and not a NaN.
        EXPECT_NEAR(got[4], 0.0f, 1e-6f) << "a zero-derivative frame keeps N";
        EXPECT_NEAR(got[5], 1.0f, 1e-6f);
        EXPECT_NEAR(got[6], 0.0f, 1e-6f);
        // Byte 128 is the true zero: (alpha, -green, blue) = (0.5 -> -0.0039 * 2, ...).
        EXPECT_NEAR(got[9], -2.0f * (float(128.0 / 127.0) - 1.00787f), 1e-5f);
    }
}

TEST_F(ShadingIncludesGL, GlossPicksTheCubeLevelOfTheReflection) {
    // Seven levels, level L of every face holding (L / 8, 1 - L / 8, 0.5, 1).
    TextureCube_OGL cube("Reflections");
    TextureDesc desc;
    desc.width = desc.height = 64;
    desc.format = 1;
    desc.levels = 7;
    desc.generateMipmaps = true;  // with the levels given, the given chain
    bool created = false;
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        created = cube.CreateGL(desc, static_cast<const void* const*>(nullptr));
                        // The levels are filled in the same command that creates the cube, through
                        // its raw GL name, with sides 64, 32, 16, 8, 4, 2 and 1. Binding 0 at the
                        // end keeps later raw calls on this target from reaching the cube.
                        glBindTexture(GL_TEXTURE_CUBE_MAP, cube.GetGLName());
                        for (int level = 0; level < 7; ++level) {
                            const int n = 64 >> level;
                            std::vector<float> texels;
                            for (int i = 0; i < n * n; ++i) texels.insert(texels.end(), {level / 8.0f, 1.0f - level / 8.0f, 0.5f, 1.0f});
                            for (int face = 0; face < 6; ++face) {
                                glTexSubImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, 0, 0, n, n, GL_RGBA,
                                                GL_FLOAT, texels.data());
                            }
                        }
                        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
                    })
                    .value);
    ASSERT_TRUE(created);
    std::string cubeFunctions;
    WriteTextureCubeSRGB(cubeFunctions, true);
    // The first argument is changed in place, so the helper starts it at 0 and returns it. The
    // factors (1, 0.5, 0.25) scale the three channels separately, and x is the gloss of the case.
    const std::string call = "SampleCubeMapSpecular(s, 6.0, uCube, normalize(vec3(0.3, -1.0, 0.2)), vec3(0.0, 1.0, 0.0), "
                             "vec3(1.0, 0.5, 0.25), x);\n    return s;\n}\n";
    SamplerState nearest;
    nearest.m_filter = 0;  // nearest texel of the nearest level
    const std::vector<float> got = DrawCases(
        Context(), {"Wide(Specular(x))", "Wide(Specular(x))", "Wide(Specular(x))"}, {1.0f, 0.0f, 0.5f}, kNoEffects,
        "uniform samplerCube uCube;\n" + cubeFunctions + ShaderSourceStore::GetSource(kEnvMappingText) +
            "vec3 Specular(float x)\n{\n    vec3 s = vec3(0.0);\n    " + call,
        [&](ShaderProgram_OGL& program, RenderItem& item) {
            AddTexture(*item.GetStateSet(), 0, &cube, program.GetUniformLocation(UniformName("uCube")), &nearest);
        });
    ASSERT_EQ(got.size(), 12u);
    // The level is (1 - gloss) * 6: gloss 1 reads level 0, gloss 0 level 6 and gloss 0.5 level 3.
    // Level 3 holds (0.375, 0.625, 0.5), which times (1, 0.5, 0.25) gives (0.375, 0.3125, 0.125).
    // The three levels are whole numbers, so the nearest level is not a matter of rounding.
    const int levels[3] = {0, 6, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[size_t(4 * i)], levels[i] / 8.0f, 1e-6f) << "gloss case " << i;
        EXPECT_NEAR(got[size_t(4 * i + 1)], (1.0f - levels[i] / 8.0f) * 0.5f, 1e-6f) << "gloss case " << i;
        EXPECT_NEAR(got[size_t(4 * i + 2)], 0.125f, 1e-6f);
    }
}

// ---------------------------------------------------------------- material settings

// A 128 x 128 settings texture of 0xFF bytes with the script's slots written in, and the
// material encoder's block at slot (6, 8).
std::unique_ptr<Texture2D_OGL> MakeSettings(DeferredRenderContext_OGL& context, const int* texels, size_t count,
                                            const MaterialSettingsBlock& block) {
    std::vector<uint8_t> bytes(128 * 128 * 4, 0xFF);
    // Six integers per texel: x, y and the four channel bytes. Texel (x, y) starts at byte (y *
    // 128 + x) * 4, so (2, 1) starts at 520.
    for (size_t i = 0; i < count; i += 6) {
        for (int c = 0; c < 4; ++c) bytes[size_t((texels[i + 1] * 128 + texels[i]) * 4 + c)] = uint8_t(texels[i + 2 + c]);
    }
    // A slot covers 3 x 4 texels, so slot (6, 8) starts at texel (18, 32). The block is read row
    // by row, three texels of four bytes to a row, 48 bytes in all. A width of 128 holds 42 such
    // slots and a height of 128 holds 32, which makes (41, 31) the corner slot read in the test.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 4; ++c) {
                bytes[size_t(((32 + y) * 128 + 18 + x) * 4 + c)] = block.Data()[(y * 3 + x) * 4 + c];
            }
        }
    }
    auto texture = std::make_unique<Texture2D_OGL>("MaterialSettings");
    TextureDesc desc;
    desc.width = desc.height = 128;
    desc.format = 7;
    desc.levels = 1;
    TextureLevelData level{bytes.data(), 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = texture->CreateGL(desc, &level, bytes.size());
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

TEST_F(ShadingIncludesGL, SettingsTexturesDecodeAsTheScriptEncodedThem) {
    // Cells such as 300, 511 and 259 do not fit into one byte, so a lost or misplaced high part
    // would show in the decoded value.
    const int32_t x[3] = {300, 17, 259}, y[3] = {5, 511, 2}, sizes[3] = {4, 8, 16};
    for (bool km7 : {false, true}) {
        MaterialSettingsBlock block = MaterialSettingsBlock::Empty(km7);
        block.SetTextureSlots(x, y, sizes);
        const int* texels = km7 ? kSettingsKM7Texels : kSettingsStandardTexels;
        const size_t texelCount = km7 ? std::size(kSettingsKM7Texels) : std::size(kSettingsStandardTexels);
        std::unique_ptr<Texture2D_OGL> settings = MakeSettings(Context(), texels, texelCount, block);
        const float* fields = km7 ? kSettingsKM7Fields : kSettingsStandardFields;
        const int perRecord = km7 ? 8 : 5;
        // Packs the struct into vec4 values, as a pixel cannot return a struct. The last return
        // serves the highest k, so the branches have to agree with perRecord: k runs from 0 to 7
        // here and from 0 to 4 in the standard form, and the expected fields follow the same
        // order.
        const char* km7Fields =
            "    if (k == 0) return vec4(s.textureMeta1, s.wrapping);\n"
            "    if (k == 1) return vec4(s.textureMeta2, s.specularScale);\n"
            "    if (k == 2) return vec4(s.textureMeta3, s.normalScale);\n"
            "    if (k == 3) return vec4(s.uvAnim, s.emissiveScale, s.nonMetalSpecular);\n"
            "    if (k == 4) return s.emissiveColourAndEmissiveSource;\n    if (k == 5) return s.refraction;\n"
            "    if (k == 6) return vec4(s.fresnelExponent, 0.0, 0.0, 0.0);\n    return s.viewportMapUVScaleAndAnim;\n";
        const char* standardFields =
            "    if (k == 0) return vec4(s.textureMeta1, s.wrapping);\n"
            "    if (k == 1) return vec4(s.textureMeta2, s.specular);\n"
            "    if (k == 2) return vec4(s.uvAnim, s.normalScale, 0.0);\n    if (k == 3) return s.refraction;\n"
            "    return s.viewportMapUVScaleAndAnim;\n";
        const std::string helpers =
            std::string("uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlasSettings;\n") +
            ShaderSourceStore::GetSource(km7 ? kTextureSettingsKM7Text : kTextureSettingsText) +
            "vec4 Pick(TextureSettings s, int k)\n{\n" + (km7 ? km7Fields : standardFields) + "}\n" +
            "vec4 Field(vec2 slot, float k)\n{\n    TextureSettings s;\n    getTextureSettings(slot, s);\n"
            "    return Pick(s, int(k));\n}\n"
            "vec4 Field1D(float index, float k)\n{\n    TextureSettings s;\n    getTextureSettings1D(index, s);\n"
            "    return Pick(s, int(k));\n}\n";
        // The script's records at (2, 0), (1, 1) and (41, 31), read as slot 2.49, index 43 and
        // the corner slot; then the encoder's block.
        const char* reads[] = {"Field(vec2(2.49, 0.0), x)", "Field1D(43.0, x)", "Field(vec2(41.0, 31.0), x)",
                               "Field(vec2(6.0, 8.0), x)"};
        // The first three reads fetch perRecord fields. The encoder's block is read for k = 0 to
        // 2, where the KM7 form keeps its three texture cells. Index 43 in the second read is 1 *
        // 42 + 1, which is slot (1, 1).
        std::vector<std::string> expressions;
        std::vector<float> inputs;
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < (r == 3 ? 3 : perRecord); ++k) {
                expressions.push_back(reads[r]);
                inputs.push_back(float(k));
            }
        }
        uint64_t defines[2] = {(1ull << 50) | (km7 ? 1ull << 55 : 0), 1ull << (95 - 64)};
        // The define selects another way of addressing the texels, which must not change what is
        // decoded, so the same expected values serve both passes.
        for (bool offsets : {false, true}) {
            SCOPED_TRACE(std::string(km7 ? "DA7" : "standard") + (offsets ? " with texel offsets" : ""));
            SamplerState nearest;
            // Nearest filtering is required: a blend of neighbouring texels would mix the encoded
            // bytes of different fields.
            nearest.m_filter = 0;
            const std::vector<float> got = DrawCases(
                Context(), expressions, inputs, defines,
                (offsets ? "#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n" : "") + helpers,
                [&](ShaderProgram_OGL& program, RenderItem& item) {
                    AddTexture(*item.GetStateSet(), 0, settings.get(),
                               program.GetUniformLocation(UniformName("uTextureAtlasSettings")), &nearest);
                    // The second component, 4, multiplies the stored sizes: 4, 8 and 16 come back
                    // as 16, 32 and 64, which is what the last loop expects.
                    SetUniform4f(&program, program.GetUniformLocation(UniformName("uAtlasMeta")), 0.0f, 4.0f, 0.0f,
                                 0.0f);
                });
            ASSERT_EQ(got.size(), expressions.size() * 4);
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < perRecord; ++k) {
                    for (int c = 0; c < 4; ++c) {
                        // Records follow one another with perRecord fields of four floats. Record
                        // 1, field 2 of the standard form starts at (5 + 2) * 4 = 28. The draws
                        // were listed in the same order, so one index serves the table and the
                        // result.
                        const float want = fields[(r * perRecord + k) * 4 + c];
                        EXPECT_NEAR(got[size_t((r * perRecord + k) * 4 + c)], want, std::max(1e-6f, std::fabs(want) * 1e-6f))
                            << reads[r] << " field " << k << " channel " << c;
                    }
                }
            }
            // The encoder's block: cells and sizes of its textures (sizes times uAtlasMeta.y).
            const size_t at = size_t(3 * perRecord * 4);
            // The encoder's results begin after the three records, at float 60 for the standard
            // form and 96 for KM7. The standard form has two texture cells, and its third read
            // returns other fields, so the comparison stops after two there.
            for (int t = 0; t < (km7 ? 3 : 2); ++t) {
                EXPECT_EQ(got[at + size_t(4 * t)], float(x[t])) << "texture " << t;
                EXPECT_EQ(got[at + size_t(4 * t + 1)], float(y[t])) << "texture " << t;
                EXPECT_EQ(got[at + size_t(4 * t + 2)], float(sizes[t] * 4)) << "texture " << t;
            }
        }
    }
}

TEST_F(ShadingIncludesGL, NormalMapFramesOfATiltedQuadMatchTheScript) {
    // The quad's constant derivatives (an affine position and texture coordinate) go in as the
    // frame's inputs; the vertex-tangent frames take the script's tangents.
    const float* q = kTiltedFrame;
    auto v3 = [](const float* v) {
        std::ostringstream s;
        s.precision(9);
        s << "vec3(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
        return s.str();
    };
    auto v2 = [](const float* v) {
        std::ostringstream s;
        s.precision(9);
        s << "vec2(" << v[0] << ", " << v[1] << ")";
        return s.str();
    };
    // Twelve numbers per case: the encoded normal, then three expected normals, one for the frame
    // built from derivatives and one for each of the two tangents.
    const int rows = int(std::size(kFrameCases)) / 12;
    std::vector<std::string> expressions;
    for (int i = 0; i < rows; ++i) {
        const std::string n = "UnpackNormal(" + v3(kFrameCases + 12 * i) + ")";
        // This form takes the normal, two position derivatives and two texture-coordinate
        // derivatives, stored in q at 0, 3, 6, 9 and 11. The calls in the loop below use the other
        // overload, which takes a ready vec4 tangent instead of the derivatives.
        expressions.push_back("Wide(ApplyNormalMap(" + n + ", " + v3(q) + ", " + v3(q + 3) + ", " + v3(q + 6) + ", " +
                              v2(q + 9) + ", " + v2(q + 11) + "))");
        for (int t = 0; t < 2; ++t) {
            const float* g = kFrameTangents + 4 * t;
            std::ostringstream tangent;
            tangent.precision(9);
            tangent << "vec4(" << g[0] << ", " << g[1] << ", " << g[2] << ", " << g[3] << ")";
            expressions.push_back("Wide(ApplyNormalMap(" + n + ", " + v3(q) + ", " + tangent.str() + "))");
        }
    }
    const std::vector<float> got =
        DrawCases(Context(), expressions, std::vector<float>(expressions.size(), 0.0f), kNoEffects,
                  std::string(ShaderSourceStore::GetSource(kTextureCompressionText)) +
                      ShaderSourceStore::GetSource(kNormalMapText));
    ASSERT_EQ(got.size(), expressions.size() * 4);
    for (int i = 0; i < rows; ++i) {
        for (int frame = 0; frame < 3; ++frame) {
            for (int k = 0; k < 3; ++k) {
                // A case has three expressions in a row, so expression 3i + frame belongs to the
                // triple at 3 + 3 * frame of row i. Case 1, frame 2 is expression 5, with its
                // expected normal at 12 + 9 = 21.
                EXPECT_NEAR(got[size_t((3 * i + frame) * 4 + k)], kFrameCases[12 * i + 3 + 3 * frame + k], 1e-3f)
                    << expressions[size_t(3 * i + frame)];
            }
        }
    }
}

TEST_F(ShadingIncludesGL, FacesWithoutFlagEightKeepTheirStartAndHdrScalesByTheSecondTexel) {
    // One 4 x 4 atlas level of a single colour; cell (0, 0) of size 1 for both textures.
    std::vector<float> texels;
    // One colour throughout makes the result independent of the texel that is hit. The four
    // channels differ, so a swap or a wrong channel shows.
    for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {0.25f, 0.5f, 0.75f, 0.4f});
    std::unique_ptr<Texture2D_OGL> atlas = MakeFloatMap(Context(), 4, 1, texels);
    test::CapabilityOverride srgb(&RenderDevice_OGL::m_hasSRGB, false);  // the second texel as stored
    std::ostringstream lookup;
    ShaderSnippets::WriteTextureAtlasLookup(lookup, AtlasLookupMode::Clamp);
    const std::string helpers =
        std::string("#define NO_SAMPLER_WRAP\nuniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\n"
                    "uniform sampler2D uTextureAtlasSettings;\n") +
        ShaderSnippets::HDRScaleFunction() + lookup.str() + ShaderSourceStore::GetSource(kTextureSettingsText) +
        ShaderSourceStore::GetSource(kModelGeometryFragmentUtilsText) +
        "vec4 Sample(float flags, int k)\n{\n    TextureSettings s;\n    s.textureMeta1 = vec3(0.0, 0.0, 1.0);\n"
        "    s.textureMeta2 = vec3(0.0, 0.0, 1.0);\n    s.wrapping = 0.0;\n    vec4 albedo = vec4(1.0);\n"
        "    vec4 second = vec4(0.0, 0.5, 1.0, 0.5);\n"
        "    SampleTextures(albedo, second, vec2(0.5), s, flags, vec2(0.0), vec2(0.0));\n"
        "    return k == 0 ? albedo : second;\n}\n";
    // The flags arrive divided by 128 with a quarter step added: 0.25 must still count as no flag,
    // and 8.25 as flag 8. The input x chooses between albedo (0) and the second texel (1).
    const char* noFlag = "Sample(0.25 / 128.0, int(x))";
    const char* flag8 = "Sample(8.0 / 128.0 + 0.25 / 128.0, int(x))";
    std::vector<float> results[3];
    // Atlas only; with HDR_SCALE; with HDR_SCALE and ETC_CHANNEL_SWIZZLE.
    const uint64_t masks[3][2] = {{1ull << 59, 0}, {(1ull << 59) | (1ull << 60), 0}, {(1ull << 59) | (1ull << 60), 2}};
    SamplerState nearest;  // the draws read it after the set-up returns
    nearest.m_filter = 0;
    for (int m = 0; m < 3; ++m) {
        // Of the four expressions, floats 0 to 3 are the albedo and 4 to 7 the second texel
        // without the flag; 8 to 11 and 12 to 15 are the same with flag 8. The indices in the
        // checks below follow from this.
        results[m] = DrawCases(Context(), {noFlag, noFlag, flag8, flag8}, {0.0f, 1.0f, 0.0f, 1.0f}, masks[m], helpers,
                               [&](ShaderProgram_OGL& program, RenderItem& item) {
                                   AddTexture(*item.GetStateSet(), 0, atlas.get(),
                                              program.GetUniformLocation(UniformName("uTextureAtlas")), &nearest);
                                   SetUniform4f(&program, program.GetUniformLocation(UniformName("uAtlasMeta")), 0.0f,
                                                4.0f, 0.25f, 0.0f);
                               });
        ASSERT_EQ(results[m].size(), 16u) << m;
    }
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE("mask " + std::to_string(m));
        // Without flag 8 albedo stays (1, 1, 1, 1), scaled by HDR from the start's red (0).
        for (int c = 0; c < 4; ++c) EXPECT_EQ(results[m][size_t(c)], 1.0f) << c;
        // Repeats the start value of second in the Sample helper, so the two have to change
        // together. Since its red is 0, the HDR factor is 1 + 31 * 0 = 1, which is why albedo
        // stays at exactly 1 too.
        const float start[4] = {0.0f, 0.5f, 1.0f, 0.5f};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(results[m][size_t(4 + c)], start[c]) << "the neutral second texel";
        EXPECT_EQ(results[m][11], 1.0f) << "alpha 1 without TEXTURE_ALPHA_USAGE";
    }
    // With HDR_SCALE the sampled albedo is scaled by 1 + 31 x second.r: red 0.25 as stored, or
    // alpha 0.4 after the ETC swap.
    for (int c = 0; c < 3; ++c) {
        // Mask 0 has no HDR scaling and serves as the reference. The factors are 1 + 31 * 0.25 =
        // 8.75 for the stored red and 1 + 31 * 0.4 = 13.4 after the swap, so a swap done after the
        // scaling would be noticed.
        EXPECT_NEAR(results[1][size_t(8 + c)], results[0][size_t(8 + c)] * (1.0f + 31.0f * 0.25f), 1e-5f) << c;
        EXPECT_NEAR(results[2][size_t(8 + c)], results[0][size_t(8 + c)] * (1.0f + 31.0f * 0.4f), 1e-5f) << c;
    }
    const float stored[4] = {0.25f, 0.5f, 0.75f, 0.4f}, swapped[4] = {0.4f, 0.5f, 0.75f, 0.25f};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(results[1][size_t(12 + c)], stored[c], 1e-6f) << c;
        EXPECT_NEAR(results[2][size_t(12 + c)], swapped[c], 1e-6f) << "ETC swaps red and alpha back " << c;
    }
}

// ---------------------------------------------------------------- the validator

std::string Stage(uint32_t kind, const uint64_t defines[2], const std::string& body, const std::string& main) {
    // The stream gets the stage and the define mask when it is made, so the text it returns
    // depends on them as well as on the body and main appended here.
    ShaderSourceStream s(kind, defines);
    s << body << main;
    return s.Text();
}

TEST_F(ShadingIncludesGL, EveryTextPassesTheValidatorUnderItsDefines) {
    // bits are define numbers, spread over the two words of the mask below. extra goes in front of
    // the fragment text, for macros that later texts test and for declarations they expect. The
    // variant "two qualities" sets 31 and 34 together, a combination that has to compile as well.
    struct Variant {
        const char* name;
        std::vector<int> bits;
        const char* extra;
    } variants[] = {
        {"plain", {}, ""},
        {"low", {29, 31}, ""},
        {"med translucent", {29, 32, 37}, ""},
        {"high", {29, 33, 37}, ""},
        {"ultra specular", {29, 34, 37, 23}, ""},
        {"two qualities", {29, 31, 34}, ""},
        {"deferred", {27, 29, 31, 23}, "uniform sampler2D uShadowBuffer;\n"},
        {"fog caustics overwater", {53, 42, 45}, ""},
        {"volumetrics", {29, 33, 48}, ""},
        {"viewport map refraction", {50, 95, 59}, ""},
        {"stipple", {103}, "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n"},
        {"atlas normal maps", {59, 57, 58, 60, 65, 2, 3, 4}, ""},
        {"atlas DA7", {59, 55, 57, 65, 95, 50}, ""},
        {"compressed alpha global", {59, 64, 61, 26}, ""},
    };
    // The included texts use uniforms that they leave to the surrounding shader. They are declared
    // here by hand so that the joined texts form a complete stage.
    const char* uniforms =
        "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n"
        "uniform sampler2D uCausticsMap;\nuniform highp float uCausticsPlaneHeight;\n"
        "uniform highp mat4 uCausticsViewProjMatrix;\nuniform vec2 uCausticsOverWaterFade;\n"
        "uniform sampler2D uViewportMap;\nuniform float uTextureAnimationTime;\n"
        "uniform highp vec4 uStippleCutoutPosDepthVisibility;\nuniform highp vec4 uStippleCutoutStartRangeAndMinAlpha;\n"
        "uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n";
    int checked = 0;
    // The rows cover offset taps with and without comparison samplers, the tight limit 1, which
    // forces some explicit taps, and the vendor flag, which forces explicit taps throughout.
    struct CapsRow {
        bool pcf;
        int32_t offset;
        bool vendorZero;
    } capsRows[] = {{true, 7, false}, {false, 7, false}, {true, 1, false}, {true, 7, true}};
    for (const CapsRow& row : capsRows) {
        {
            {
                const bool pcf = row.pcf, vendorZero = row.vendorZero;
                const int32_t offset = row.offset;
                ShadowCapsOverride caps(pcf, offset, vendorZero);
                for (const Variant& v : variants) {
                    for (bool ubo : {true, false}) {
                        // Runs the variants once with and once without uniform buffers. The
                        // override has to be alive before the snippets are called, since it is
                        // meant to act on the texts they produce.
                        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, ubo);
                        uint64_t defines[2] = {0, 0};
                        for (int b : v.bits) defines[b / 64] |= 1ull << (b % 64);
                        std::ostringstream atlas;
                        ShaderSnippets::WriteTextureAtlasLookup(atlas, AtlasLookupMode::Dynamic);
                        // Both settings texts provide the type TextureSettings, so a shader can
                        // take one of them and not both. Define 55 decides which.
                        const bool km7 = (defines[0] >> 55) & 1;
                        // The sun-shadow library comes with SUNLIGHT_SHADOWS; its filters are
                        // guarded, so a second copy adds nothing.
                        const std::string shadows = (defines[0] >> 29) & 1
                                                        ? ShaderSnippets::WriteSunlightShadows() +
                                                              ShaderSnippets::WriteMaxAtlasCascades() +
                                                              ShaderSnippets::WriteShadowMapFiltering(4)
                                                        : std::string();
                        // The order follows the dependencies: declarations first, then shared
                        // helpers, then the texts that use them. The depth and lighting utilities
                        // are added twice in a row on purpose: a second definition of a function
                        // would be an error, so this requires their guards to hold.
                        const std::string fragment =
                            std::string(v.extra) + ShaderSnippets::ViewTransformsBlock() +
                            ShaderSnippets::SunlightBlock() + ShaderSnippets::HDRScaleFunction() + uniforms +
                            ShaderSourceStore::GetSource(kDistanceFogUniformsText) +
                            ShaderSourceStore::GetSource(kLightScatteringVSUniformsText) + atlas.str() + shadows +
                            ShaderSourceStore::GetSource(kShadowMappingText) + ShaderSourceStore::GetSource(kCausticsText) +
                            ShaderSourceStore::GetSource(kDepthUtilsText) + ShaderSourceStore::GetSource(kDepthUtilsText) +
                            ShaderSourceStore::GetSource(kDistanceFogFunctionsText) +
                            ShaderSourceStore::GetSource(kNoiseUtilsText) + ShaderSourceStore::GetSource(kStippleCommonText) +
                            ShaderSourceStore::GetSource(kStippleTransparencyUtilsText) +
                            ShaderSourceStore::GetSource(kStippleCutoutUtilsText) +
                            ShaderSourceStore::GetSource(kViewportMapText) +
                            ShaderSourceStore::GetSource(kVolumetricFunctionsText) +
                            ShaderSourceStore::GetSource(kApplyVolumetricsText) +
                            ShaderSourceStore::GetSource(km7 ? kTextureSettingsKM7Text : kTextureSettingsText) +
                            ShaderSourceStore::GetSource(kTextureCompressionText) +
                            ShaderSourceStore::GetSource(kNormalMapText) +
                            ShaderSourceStore::GetSource(kModelGeometryFragmentUtilsText) +
                            ShaderSourceStore::GetSource(kLightingUtilsText) +
                            ShaderSourceStore::GetSource(kLightingUtilsText) + [] {
                                std::string cube;
                                WriteTextureCubeSRGB(cube, false);
                                return cube;
                            }() + ShaderSourceStore::GetSource(kEnvMappingText);
                        const std::string main = "void main()\n{\n    gl_FragColor = vec4(0.0);\n}\n";
                        // The second text is turned into a std::string because GetSource returns
                        // char pointers, and two pointers cannot be added.
                        const std::string vertex = ShaderSourceStore::GetSource(kShadowMappingText) +
                                                   std::string(ShaderSourceStore::GetSource(kDepthUtilsText)) +
                                                   ShaderSourceStore::GetSource(kTextureCompressionText);
                        for (const auto& [text, suffix] :
                             {std::pair<std::string, const char*>{Stage(GL_FRAGMENT_SHADER, defines, fragment, main),
                                                                  ".frag"},
                              {Stage(GL_VERTEX_SHADER, defines, vertex,
                                     "void main()\n{\n    gl_Position = vec4(0.0);\n}\n"),
                               ".vert"}}) {
                            std::string output;
                            // The validator has to return 0 for an accepted text. The check is not
                            // fatal, so the remaining combinations still run, and the message
                            // names the variant and the capabilities needed to build the same text
                            // again.
                            EXPECT_EQ(test::Validate(text, suffix, output), 0)
                                << v.name << " offset " << offset << " pcf " << pcf << " vendor zero " << vendorZero
                                << " ubo " << ubo << "\n" << output;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    // Four capability rows, 14 variants, two uniform-buffer settings and two stages make 224
    // texts. The check catches a loop that ran over nothing and would otherwise pass.
    EXPECT_GT(checked, 0);
}

TEST_F(ShadingIncludesGL, TheComputeCausticsRayValidatesOnGlsl450) {
    // Version 4.50 gives 4 * 100 + 50 = 450 and runs; 3.30 gives 330 and skips.
    if (s_device->m_glslMajorVersion * 100 + s_device->m_glslMinorVersion < 450) {
        GTEST_SKIP() << "image atomics need GLSL 4.50 here";
    }
    const uint64_t defines[2] = {(1ull << 42) | (1ull << 43), 0};
    // The declarations placed in front are names the ray code needs from its shader. The integer
    // map is r32ui, one of the image formats on which GLSL allows atomic operations. main calls
    // WriteCausticsRay, so the function is checked together with a real call.
    const std::string text = Stage(GL_FRAGMENT_SHADER, defines,
                                   "uniform float uCausticsRefractionScale;\nuniform vec2 uCausticsComputeResolution;\n"
                                   "uniform vec2 uCausticsMapSize;\nuniform vec4 uCausticsFade;\n"
                                   "layout(r32ui) uniform coherent uimage2D uCausticsIntegerMap;\nin vec3 vFlow_Depth;\n" +
                                       std::string(ShaderSourceStore::GetSource(kCausticsText)),
                                   "void main()\n{\n    WriteCausticsRay(vec3(0.1, -1.0, 0.2), 0.5);\n"
                                   "    gl_FragColor = vec4(0.0);\n}\n");
    std::string output;
    EXPECT_EQ(test::Validate(text, ".frag", output), 0) << output;
}

TEST_F(ShadingIncludesGL, NoQualityDefineStopsTheCompile) {
    // Define 29 asks for sun shadows while none of 31 to 34 names a quality. The other tests in
    // this file that use the shadow library set at least one of them.
    const uint64_t defines[2] = {1ull << 29, 0};
    const std::string text = Stage(GL_FRAGMENT_SHADER, defines,
                                   ShaderSnippets::ViewTransformsBlock() + ShaderSnippets::WriteSunlightShadows() +
                                       ShaderSnippets::WriteMaxAtlasCascades(),
                                   "void main()\n{\n    gl_FragColor = vec4(0.0);\n}\n");
    std::string output;
    EXPECT_NE(test::Validate(text, ".frag", output), 0);
    // A non-zero result alone could come from an unrelated error in the text. The message ties the
    // failure to the missing quality.
    EXPECT_NE(output.find("Sunlight shadow quality not defined"), std::string::npos) << output;
}

}  // namespace
}  // namespace mrv
