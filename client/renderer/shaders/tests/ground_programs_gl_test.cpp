// The ground programs 6 and 7 on Mesa: every pair of stage texts of their mask tables linked by
// glslangValidator, the declarations and the empty depth-only main, and both programs made and
// linked through the shader manager on the ground vertex layout.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"

namespace mrv {
namespace {

using test::Bits;
using test::FragmentText;
using test::VertexText;

class GroundProgramsGL : public test::HalDeviceSuite {};

// Groups the ground writers and texts test together, beyond the shared table's.
const std::vector<Bits> kGroundTogether = {
    {20},         {20, 57},     {20, 28},     {28, 46, 53}, {59, 60},     {50, 59},     {15, 59},
    {59, 63},     {7, 59},      {78, 79},     {6, 29, 31},  {6, 27, 29},  {28, 105},    {55, 57, 59},
    {57, 58, 59}, {42, 28},     {2},          {3, 57, 59},  {64, 57, 59}, {82, 102},    {97, 28},
};

std::string FragmentText(uint32_t program, const Bits& bits) {
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    return FragmentText(program, mask);
}

// Every distinct pair of the program's table linked by the validator, with and without uniform
// buffers.
void ValidateLinkedTable(uint32_t program) {
    std::set<std::pair<std::string, std::string>> seen;
    for (bool ubo : {true, false}) {
        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers,
                                         ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : test::MaskTable(program, kGroundTogether)) {
            const std::string vs = VertexText(program, mask.data());
            const std::string fs = FragmentText(program, mask.data());
            ASSERT_EQ(vs, VertexText(program, mask.data())) << "a mask writes the same text twice";
            ASSERT_EQ(fs, FragmentText(program, mask.data())) << "a mask writes the same text twice";
            if (!seen.insert({vs, fs}).second) continue;
            std::string output;
            EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0)
                << "program " << program << " " << name << " ubo " << ubo << "\n" << output;
        }
    }
    EXPECT_GT(seen.size(), 10u);
}

TEST_F(GroundProgramsGL, EveryMaskOfProgramSixsTableLinks) { ValidateLinkedTable(6); }
TEST_F(GroundProgramsGL, EveryMaskOfProgramSevensTableLinks) { ValidateLinkedTable(7); }

// Positions of the lines in the text, each after the one before; npos when one is missing.
bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) return false;
        at += line.size();
    }
    return true;
}

TEST_F(GroundProgramsGL, DeclarationsFollowTheKeys) {
    const std::string full = VertexText(6, Bits{2, 20, 28, 46, 53, 59, 71, 73});
    EXPECT_TRUE(InOrder(full, {"attribute vec3 aVertexPosition;\n", "attribute vec4 aMaterialProperties;\n",
                               "uniform mat4 uModelMatrix;\n", "uniform mediump vec4 uAtlasMeta;\n",
                               "uniform float uFade;\n", "out highp vec4 vWorldPos_ViewSpaceDepth;\n",
                               "out vec4 vVertexAlbedo;\n", "out vec3 vWorldNormal;\n", "out vec3 vAmbientColour;\n",
                               "flat out highp vec4 vMaterialSettingsSlots1D;\n", "flat out vec4 vMaterialProperties;\n",
                               "out vec3 vOutScattering;\n"}));
    // The normal varying only with 28, 57 or 2; the ambient one with 20 and without 57.
    const std::string bare = VertexText(6, Bits{71, 73});
    EXPECT_EQ(bare.find("out vec3 vWorldNormal;"), std::string::npos);
    EXPECT_EQ(bare.find("uAtlasMeta"), std::string::npos);
    EXPECT_EQ(VertexText(6, Bits{20, 57, 71, 73}).find("out vec3 vAmbientColour;"), std::string::npos);
    for (uint32_t key : {2u, 28u, 57u}) {
        EXPECT_NE(VertexText(6, Bits{key, 71, 73}).find("out vec3 vWorldNormal;\n"), std::string::npos) << key;
        EXPECT_NE(FragmentText(6, Bits{key, 28, 73}).find("in vec3 vWorldNormal;\n"), std::string::npos) << key;
    }
    const std::string lit = FragmentText(6, Bits{28, 59, 73, 102});
    EXPECT_TRUE(InOrder(lit, {"#define STIPPLE_TRANSPARENCY_CLIP_FAR\n",
                              "uniform highp float uGridSize;\nuniform mediump vec4 uAtlasMeta;\n"
                              "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n",
                              "in highp vec4 vWorldPos_ViewSpaceDepth;\n", "flat in vec4 vMaterialProperties;\n",
                              "#define LOOKUP_MODE_REPEAT\n"}));
    // Point-light keys are written as clear.
    EXPECT_EQ(FragmentText(6, Bits{25, 28, 73}), FragmentText(6, Bits{28, 73}));
    EXPECT_EQ(VertexText(6, Bits{25, 35, 71, 73}), VertexText(6, Bits{71, 73}));
}

TEST_F(GroundProgramsGL, ProgramSevensDepthOnlyFragmentHasAnEmptyMain) {
    const std::string empty = "\nvoid main()\n{\n}\n";
    for (const Bits& bits : {Bits{82}, Bits{57, 59, 82}, Bits{55, 82}}) {
        const std::string text = FragmentText(7, bits);
        ASSERT_GE(text.size(), empty.size());
        EXPECT_EQ(text.substr(text.size() - empty.size()), empty);
        EXPECT_EQ(text.find("vNormal"), std::string::npos);
    }
    const std::string faded = FragmentText(7, Bits{82, 102});
    EXPECT_NE(faded.substr(faded.size() - empty.size()), empty);
    EXPECT_NE(faded.find("#define STIPPLE_TRANSPARENCY_CLIP_FAR\n"), std::string::npos);
    // Atlas declarations in program 7 only with both 57 and 59.
    EXPECT_EQ(VertexText(7, Bits{59, 71}).find("uAtlasMeta"), std::string::npos);
    EXPECT_NE(VertexText(7, Bits{57, 59, 71}).find("uniform mediump vec4 uAtlasMeta;\n"), std::string::npos);
}

// Programs 6 and 7 made by the shader manager on the ground layout reach state 6 (ready).
TEST_F(GroundProgramsGL, BothProgramsLinkThroughTheShaderManager) {
    GroundTileRenderResources resources;
    resources.CreateLayouts();
    EffectBlockSet effects(nullptr);
    ShaderManager manager(64);
    manager.SetEffectBlockSet(&effects);
    struct Case {
        uint32_t program;
        Bits bits;
    };
    const Case cases[] = {
        {6, {28, 71, 73}},
        {6, {0, 1, 3, 4, 5, 6, 7, 8, 10, 15, 16, 17, 18, 20, 21, 22, 23, 24, 27, 28, 29, 30, 33, 37, 42, 46, 48, 50,
             53, 57, 58, 59, 60, 63, 64, 65, 71, 73, 78, 79, 93, 97, 102, 105}},
        {6, {20, 21, 22, 23, 24, 26, 28, 46, 53, 59, 71, 73, 93}},
        {7, {71}},
        {7, {57, 59, 64, 65, 71, 102}},
        {7, {71, 82}},
        {7, {55, 57, 59, 71}},
    };
    for (const Case& c : cases) {
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, c.bits);
        ShaderProgramEntryPtr entry =
            manager.GetProgram(c.program, &effects, mask, &GroundTileRenderResources::GroundTileVertexLayout(), 0, -1);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->hasTexts);
        EXPECT_EQ(entry->PollReady(&effects), 6) << "program " << c.program << ": " << entry->program.GetLastError();
    }
    resources.ReleaseDeviceResources();
}

}  // namespace
}  // namespace mrv
