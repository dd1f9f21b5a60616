// The GLSL prologue: each version row compiles in Mesa and in glslangValidator (rows this
// process's driver does not list are covered by the version-override registrations), and the
// macros each GLSL level gets.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "ResTestSupport.h"
#include "hal/render/OGL/resources/Shader_OGL.h"

#ifndef PROLOGUE_SUITE
// Builds the GLSL prologue for a table of language levels, appends short shader bodies and
// compiles the result with the driver and with glslangValidator; further tests search the prologue
// text itself. A row passes through TargetFor, which puts its level over the running device's
// capabilities, and then through BuildGLSLPrologue once for each shader stage. Rows with no
// version string, or with one the driver does not list, are skipped before anything is compiled.
// The text tests start from a default GlslTarget and not from the device's.
#define PROLOGUE_SUITE GlslPrologue
#endif

namespace mrv {
namespace {

// The minor number has two decimal digits, so major * 100 + minor is the number in the version
// line: {4, 0} goes with "400" and {1, 50} with "150".
struct Row {
    int32_t major, minor;
    const char* version;  // "" for the rows that write no version line
};

// No two rows may share both numbers, because the instance names are made from them.
const Row kRows[] = {
    {1, 10, "110"}, {1, 20, "120"}, {1, 30, "130"}, {1, 40, "140"}, {1, 50, "150"}, {3, 30, "330"},
    {4, 0, "400"},  {4, 10, "410"}, {4, 20, "420"}, {4, 30, "430"}, {4, 40, "440"}, {4, 50, "450"},
    {4, 60, "460"}, {3, 40, ""},    {4, 70, ""},
};

// A vertex and a fragment body written in the one dialect the HAL's shaders use.
const char* kVertexBody =
    "attribute vec4 aPos;\nout vec2 vUV;\nvoid main()\n{\n    vUV = aPos.xy * 0.5 + 0.5;\n"
    "    gl_Position = vec4(Mat4ToMat3(mat4(1.0)) * aPos.xyz, 1.0);\n}\n";
// isNaN and GetVec4ElementByNonConst are not defined here, so the body compiles only if the
// prologue supplies them. Element 1 of (0, 1, 0, 0) is 1.0, which would leave the texture colour
// unchanged.
const char* kFragmentBody =
    "in vec2 vUV;\nuniform sampler2D uTex;\nvoid main()\n{\n"
    "    float n = isNaN(vUV.x) ? 0.0 : GetVec4ElementByNonConst(1, vec4(0.0, 1.0, 0.0, 0.0));\n"
    "    gl_FragColor = texture2D(uTex, vUV) * n;\n}\n";
const char* kComputeBody = "layout(local_size_x = 1) in;\nvoid main()\n{\n}\n";

// Returns bare numbers such as "450", the form Row::version has. An empty set makes the rows skip,
// not fail.
std::set<std::string> DriverGlslVersions() {
    std::set<std::string> out;
    GLint count = 0;
    if (!GLEW_VERSION_4_3) {
        // No version list before GL 4.3: Mesa takes every desktop level up to its own.
        const RenderDevice_OGL& d = *GetRenderDevice();
        // With major 3 and minor 30 this is 330, so "110" to "330" go in and "400" stays out.
        const int32_t own = d.m_glslMajorVersion * 100 + d.m_glslMinorVersion;
        for (const char* v : {"110", "120", "130", "140", "150", "330", "400", "410", "420", "430", "440", "450", "460"}) {
            if (std::atoi(v) <= own) {
                out.insert(v);
            }
        }
        return out;
    }
    glGetIntegerv(GL_NUM_SHADING_LANGUAGE_VERSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* v = reinterpret_cast<const char*>(glGetStringi(GL_SHADING_LANGUAGE_VERSION, i));
        // glGetStringi returns null on an error, and a std::string must not be built from null.
        if (v) {
            std::string s(v);
            // Without a space, find gives npos and the whole string is taken. Core and
            // compatibility entries of one level fall together in the set.
            out.insert(s.substr(0, s.find(' ')));  // "450 core" -> "450"
        }
    }
    return out;
}

// Takes everything but the level from the device. A {1, 20} row loses gather and LOD lookups even
// if the device has them; a {1, 30} row keeps the device's values.
GlslTarget TargetFor(const Row& row) {
    GlslTarget t = GetDeviceGlslTarget();
    t.major = row.major;
    t.minor = row.minor;
    // Levels below 1.30 have neither gather nor LOD lookups in fragment shaders.
    if (row.major == 1 && row.minor < 30) {
        t.textureGather = false;
        t.shaderTextureLod = false;
    }
    return t;
}

// Runs glslangValidator on the text with the stage suffix; returns its exit status and output.
int RunGlslang(const std::string& text, const char* suffix, std::string& output) {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array. A
    // directory of its own keeps test processes running side by side from sharing a file.
    char dir[] = "/tmp/res_glslXXXXXX";
    if (!mkdtemp(dir)) {
        output = "mkdtemp failed";
        return -1;
    }
    // glslangValidator picks the shader stage from the file's extension.
    const std::string path = std::string(dir) + "/shader." + suffix;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // command reads it.
    std::ofstream(path) << text;
    // popen captures standard output alone; the redirection brings the error stream into the same
    // text.
    const std::string command = "glslangValidator " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        output = "popen failed";
        return -1;
    }
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe)) {
        output += buffer;
    }
    // pclose waits for the command to end, so the file is removed after its last use, and before
    // the directory, which rmdir takes only when empty.
    const int status = pclose(pipe);
    std::remove(path.c_str());
    rmdir(dir);
    // A command ended by a signal gives -1. If the tool is not installed, the shell exits with
    // 127, so the caller's check against 0 fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Serves TEST_P and TEST_F alike. GetParam has a value only in the former, so DeviceHeaderCompiles
// must not call it.
class PROLOGUE_SUITE : public test::ResourceTest, public ::testing::WithParamInterface<Row> {};

TEST_P(PROLOGUE_SUITE, RowCompilesInMesaAndGlslang) {
    const Row row = GetParam();
    if (!*row.version) {
        GTEST_SKIP() << "GLSL " << row.major << "." << row.minor
                     << " writes no version line: the driver's default (1.10) takes none of the modern forms the "
                        "row defines, so no driver compiles it";
    }
    const std::set<std::string> versions = DriverGlslVersions();
    if (!versions.count(row.version)) {
        GTEST_SKIP() << "this driver does not list GLSL " << row.version
                     << "; the registration with MESA_GLSL_VERSION_OVERRIDE covers it";
    }
    const GlslTarget target = TargetFor(row);
    struct Stage {
        uint32_t kind;
        const char* body;
        const char* suffix;
    };
    std::vector<Stage> stages = {{GL_VERTEX_SHADER, kVertexBody, "vert"}, {GL_FRAGMENT_SHADER, kFragmentBody, "frag"}};
    // Compute shaders entered the language at 4.30: {4, 20} leaves the stage out, {4, 30} adds it
    // if the device has it too.
    const bool compute = s_device->m_hasComputeShaders && (row.major > 4 || (row.major == 4 && row.minor >= 30));
    if (compute) {
        stages.push_back({GL_COMPUTE_SHADER, kComputeBody, "comp"});
    }
    for (const Stage& stage : stages) {
        const std::string text = BuildGLSLPrologue(target, stage.kind) + stage.body;
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        // The version line may have nothing but white space and comments before it, and the
        // leading newline is allowed.
        ASSERT_EQ(text.rfind("\n#version " + std::string(row.version) + "\n", 0), 0u);
        std::string log;
        const uint32_t name = CompileGLShader(text.c_str(), stage.kind, &log);
        EXPECT_NE(name, 0u) << "GLSL " << row.version << " " << stage.suffix << ":\n" << log;
        if (name) {
            glDeleteShader(name);
        }
        // Declared anew for each stage because RunGlslang appends to it.
        std::string output;
        EXPECT_EQ(RunGlslang(text, stage.suffix, output), 0) << "GLSL " << row.version << " " << stage.suffix << ":\n"
                                                            << output;
    }
}

// Test names take letters, digits and underscores, so {1, 10} becomes "1_10" and not "1.10".
INSTANTIATE_TEST_SUITE_P(Rows, PROLOGUE_SUITE, ::testing::ValuesIn(kRows), [](const auto& info) {
    return std::to_string(info.param.major) + "_" + std::to_string(info.param.minor);
});

// The device's own prologue compiles (the version the probe reports is always a row).
TEST_F(PROLOGUE_SUITE, DeviceHeaderCompiles) {
    for (uint32_t kind : {static_cast<uint32_t>(GL_VERTEX_SHADER), static_cast<uint32_t>(GL_FRAGMENT_SHADER)}) {
        const std::string text = Header(kind) + (kind == GL_VERTEX_SHADER ? kVertexBody : kFragmentBody);
        std::string log;
        const uint32_t name = CompileGLShader(text.c_str(), kind, &log);
        EXPECT_NE(name, 0u) << log;
        // GL ignores the name 0, so a failed compile needs no check here.
        glDeleteShader(name);
    }
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

GlslTarget Level(int32_t major, int32_t minor, bool uniformBuffers = true) {
    GlslTarget t;
    t.major = major;
    t.minor = minor;
    t.uniformBuffers = uniformBuffers;
    return t;
}

TEST(GlslPrologueText, VersionLinesAndClasses) {
    EXPECT_EQ(BuildGLSLPrologue(Level(3, 30), GL_VERTEX_SHADER).rfind("\n#version 330\n", 0), 0u);
    // 3.40 gets no version line but still counts as a level from 1.30 up, so attribute is mapped
    // to in.
    const std::string v340 = BuildGLSLPrologue(Level(3, 40), GL_FRAGMENT_SHADER);
    EXPECT_FALSE(Has(v340, "#version"));
    EXPECT_TRUE(Has(v340, "#define attribute in"));
    EXPECT_EQ(BuildGLSLPrologue(Level(4, 60), GL_VERTEX_SHADER).rfind("\n#version 460\n", 0), 0u);
    EXPECT_FALSE(Has(BuildGLSLPrologue(Level(4, 70), GL_VERTEX_SHADER), "#version"));

    const std::string v120 = BuildGLSLPrologue(Level(1, 20), GL_FRAGMENT_SHADER);
    EXPECT_TRUE(Has(v120, "\n#define shadow2DCompat texture\n"));
    EXPECT_TRUE(Has(v120, "return mat3(inputMatrix);"));
    // Below 1.30 the mapping runs the other way: attribute is native there, and in and out become
    // varying.
    EXPECT_TRUE(Has(v120, "#define in varying\n#define out varying\n"));
    EXPECT_FALSE(Has(v120, "#define attribute in"));
    EXPECT_TRUE(Has(v120, "bool isNaN(float val)"));
    const std::string v110 = BuildGLSLPrologue(Level(1, 10), GL_FRAGMENT_SHADER);
    EXPECT_TRUE(Has(v110, "float shadow2DCompat(sampler2DShadow"));
    // GLSL 1.10 cannot construct a mat3 from a mat4, so the conversion is written out element by
    // element, ending with [2][2]; 1.20 uses the constructor.
    EXPECT_TRUE(Has(v110, "inputMatrix[2][2]);"));

    const std::string v130 = BuildGLSLPrologue(Level(1, 30), GL_FRAGMENT_SHADER);
    EXPECT_TRUE(Has(v130, "#define attribute in"));
    EXPECT_TRUE(Has(v130, "#define texture2D texture"));
    EXPECT_FALSE(Has(v130, "#define in varying"));
    // Without uniform buffers both block macros expand to nothing, which leaves the members
    // between them as plain uniforms.
    EXPECT_TRUE(Has(BuildGLSLPrologue(Level(1, 40, false), GL_VERTEX_SHADER),
                    "\n#define UNIFORM_BUFFER_BEGIN(name) \n#define UNIFORM_BUFFER_END\n"));
    EXPECT_TRUE(Has(BuildGLSLPrologue(Level(4, 10), GL_VERTEX_SHADER), "layout (std140) uniform name"));
}

TEST(GlslPrologueText, KindsAndCapabilities) {
    // This target is changed step by step below, and each prologue sees the values set so far, so
    // the order of the setters and checks matters.
    GlslTarget t = Level(4, 10);
    const std::string vs = BuildGLSLPrologue(t, GL_VERTEX_SHADER);
    EXPECT_FALSE(Has(vs, "SHADER_TYPE_PIXEL"));
    EXPECT_FALSE(Has(vs, "SHADER_TYPE_COMPUTE"));
    EXPECT_FALSE(Has(vs, "texture2DLodCompat"));
    EXPECT_FALSE(Has(vs, "textureGatherCompat"));
    EXPECT_TRUE(Has(BuildGLSLPrologue(t, GL_FRAGMENT_SHADER), "\n#define SHADER_TYPE_PIXEL\n"));
    EXPECT_TRUE(Has(BuildGLSLPrologue(t, GL_COMPUTE_SHADER), "\n#define SHADER_TYPE_COMPUTE\n"));
    EXPECT_TRUE(Has(BuildGLSLPrologue(t, 0x1234), "attribute in"));  // an unknown kind is a vertex shader
    EXPECT_FALSE(Has(BuildGLSLPrologue(t, 0x1234), "SHADER_TYPE_PIXEL"));
    // 1 and 7 lie on either side of the limit for offset lookups; the exact limit is not pinned
    // here.
    t.maxProgramTexelOffset = 1;
    EXPECT_FALSE(Has(BuildGLSLPrologue(t, GL_VERTEX_SHADER), "TEXTURE_OFFSET_AVAILABLE"));
    t.maxProgramTexelOffset = 7;
    EXPECT_TRUE(Has(BuildGLSLPrologue(t, GL_VERTEX_SHADER), "TEXTURE_OFFSET_AVAILABLE"));
    t.textureGather = true;
    // textureGather returns the texels counter-clockwise from the upper left, as (0,1), (1,1),
    // (1,0), (0,0). The swizzle reorders them row by row: (0,0), (1,0), (0,1), (1,1).
    EXPECT_TRUE(Has(BuildGLSLPrologue(t, GL_FRAGMENT_SHADER), "textureGather(sampler, texCoord).wzxy"));
}

TEST(GlslPrologueText, BracketAndIndexMacros) {
    EXPECT_EQ(BuildGLSLVaryingDefines(Level(1, 30)), "");
    EXPECT_EQ(BuildGLSLFooter(Level(1, 30)), "");
    EXPECT_EQ(BuildGLSLVaryingDefines(Level(1, 20)), "\n#define in varying\n#define out varying\n");
    // The footer takes back what the varying defines introduced, so in and out are not replaced in
    // text that follows it. From 1.30 on both halves are empty.
    EXPECT_EQ(BuildGLSLFooter(Level(1, 20)), "\n#ifdef in\n#undef in\n#endif\n#ifdef out\n#undef out\n#endif\n");
    // The size becomes part of each macro name, so forms for several sizes can stand in one
    // shader.
    const std::string m = BuildGLSLIndexMacros(32);
    EXPECT_TRUE(Has(m, "#define GetConstantIndex32(index) (index)"));
    EXPECT_TRUE(Has(m, "#define GetVec4ArrayElementByNonConst32(index, vectorArray) (vectorArray[index])"));
    EXPECT_TRUE(Has(m, "#define GetVec4ArrayElementByNonConstHighP32(index, vectorArray)"));
    // Every prologue carries the four-wide forms the shadow cascade macros expand to.
    for (const GlslTarget& t : {Level(1, 20), Level(3, 30)}) {
        const std::string p = BuildGLSLPrologue(t, GL_FRAGMENT_SHADER);
        EXPECT_TRUE(Has(p, "\n#define GetConstantIndex4(index) (index)\n")) << t.major << "." << t.minor;
        EXPECT_TRUE(Has(p, "\n#define GetVec4ArrayElementByNonConstHighP4(index, vectorArray) (vectorArray[index])\n"))
            << t.major << "." << t.minor;
    }
}

}  // namespace
}  // namespace mrv
