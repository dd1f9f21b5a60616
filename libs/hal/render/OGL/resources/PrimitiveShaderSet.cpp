// The primitive programs, their GLSL texts and the standard attribute tables.
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"

#include <GL/glew.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"

namespace mrv {

namespace {

// Fills a record for stream 0 without normalisation. The name must match the attribute's spelling
// in the vertex texts below, and the hash is handed in, not computed from the name.
VertexAttribute Attribute(const char* name, uint32_t format, uint32_t semantic, uint32_t index, uint32_t hash) {
    VertexAttribute a;
    a.stream = 0;
    a.name = name;
    a.format = format;
    a.normalised = false;
    a.semantic = semantic;
    a.semanticIndex = index;
    a.hash = hash;
    return a;
}

const VertexAttribute kPos = Attribute("aPos", 2, 0, 0, 0xAB3D7712u);
const VertexAttribute kTexCoord = Attribute("aTexCoord", 1, 5, 0, 0x7F3AA453u);
const VertexAttribute kColour = Attribute("aColour", 3, 10, 0, 0xF2022405u);
const VertexAttribute kTexCoord0 = Attribute("aTexCoord0", 1, 5, 0, 0x1A93DEBAu);
const VertexAttribute kTexCoord1 = Attribute("aTexCoord1", 1, 5, 1, 0x9FFAE53Cu);
const VertexAttribute kTexCoord2 = Attribute("aTexCoord2", 1, 5, 2, 0x28ACB6C9u);
const VertexAttribute kTexCoord3 = Attribute("aTexCoord3", 1, 5, 3, 0x1788444Eu);
const VertexAttribute kBlendWeights = Attribute("aTexBlendWeights", 3, 14, 0, 0x865346DAu);

// Adjacent string literals join at compile time, so these two macros splice the same uniforms and
// position line into each vertex text that uses them. The world matrix is applied first, then the
// view-projection matrix.
#define MRV_TRANSFORM "uniform mat4 uWorldMat;\nuniform mat4 uViewProjMat;\n"
#define MRV_POSITION "    gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));\n"

// An output here must have the same name and type as the fragment text's input, or the program
// will not link. vVertexAlbedo is what kColourFS reads.
const char* const kColourVS = "attribute vec3 aPos;\nattribute vec4 aColour;\n" MRV_TRANSFORM
                              "out vec4 vVertexAlbedo;\nvoid main() {\n" MRV_POSITION
                              "    vVertexAlbedo = aColour;\n}\n";
// The tint is applied per vertex and leaves through the same vVertexAlbedo, so kColourFS serves
// this text unchanged.
const char* const kColourUniformVS = "attribute vec3 aPos;\nattribute vec4 aColour;\n" MRV_TRANSFORM
                                     "uniform vec4 uColour;\nout vec4 vVertexAlbedo;\nvoid main() {\n" MRV_POSITION
                                     "    vVertexAlbedo = aColour * uColour;\n}\n";
const char* const kUVVS = "attribute vec3 aPos;\nattribute vec2 aTexCoord;\n" MRV_TRANSFORM
                          "out vec2 vTexCoord;\nvoid main() {\n" MRV_POSITION "    vTexCoord = aTexCoord;\n}\n";
const char* const kUVDepthVS = "attribute vec3 aPos;\nattribute vec2 aTexCoord;\n" MRV_TRANSFORM
                               "uniform float uExplicitDepth;\nout vec2 vTexCoord;\nvoid main() {\n" MRV_POSITION
                               "    gl_Position.z = uExplicitDepth * gl_Position.w;\n"
                               "    vTexCoord = aTexCoord;\n}\n";
const char* const kUVColourVS = "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nattribute vec4 aColour;\n" MRV_TRANSFORM
                                "out vec2 vTexCoord;\nout vec4 vVertexAlbedo;\nvoid main() {\n" MRV_POSITION
                                "    vTexCoord = aTexCoord;\n    vVertexAlbedo = aColour;\n}\n";
// Differs from kUVColourVS in the name of the colour output: kSeparateRGBAFS, which it is paired
// with, reads vColour.
const char* const kUVVColourVS = "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nattribute vec4 aColour;\n" MRV_TRANSFORM
                                 "out vec2 vTexCoord;\nout vec4 vColour;\nvoid main() {\n" MRV_POSITION
                                 "    vTexCoord = aTexCoord;\n    vColour = aColour;\n}\n";
// The slice is a uniform, so one draw shows one plane of the volume; uSliceZ is a normalised
// texture coordinate, not a slice number.
const char* const kUV3DVS = "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nattribute vec4 aColour;\n" MRV_TRANSFORM
                            "uniform float uSliceZ;\nout vec3 vTexCoord;\nout vec4 vVertexAlbedo;\nvoid main() {\n"
                            MRV_POSITION "    vTexCoord = vec3(aTexCoord, uSliceZ);\n    vVertexAlbedo = aColour;\n}\n";
const char* const kUV4ColourVS =
    "attribute vec3 aPos;\nattribute vec2 aTexCoord0;\nattribute vec2 aTexCoord1;\nattribute vec2 aTexCoord2;\n"
    "attribute vec2 aTexCoord3;\nattribute vec4 aTexBlendWeights;\nattribute vec4 aColour;\n" MRV_TRANSFORM
    "out vec2 vTexCoord0;\nout vec2 vTexCoord1;\nout vec2 vTexCoord2;\nout vec2 vTexCoord3;\n"
    "out vec4 vTexBlendWeights;\nout vec4 vColour;\nvoid main() {\n" MRV_POSITION
    "    vTexCoord0 = aTexCoord0;\n    vTexCoord1 = aTexCoord1;\n    vTexCoord2 = aTexCoord2;\n"
    "    vTexCoord3 = aTexCoord3;\n    vTexBlendWeights = aTexBlendWeights;\n    vColour = aColour;\n}\n";
// No matrices: aPos is taken as clip space with w 1, so x and y from -1 to 1 cover the viewport.
const char* const kUVNoTransformVS = "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nout vec2 vTexCoord;\n"
                                     "void main() {\n    gl_Position = vec4(aPos, 1.0);\n    vTexCoord = aTexCoord;\n}\n";

// Multisample textures cannot be filtered or read with normalised coordinates, so the coordinate
// is scaled by the texture size and truncated to a texel: 0.5 in a width of 256 reads texel 128.
// The last argument picks sample 0; the samples are not averaged.
#define MRV_MS_FETCH(s) "texelFetch(" s ", ivec2(vTexCoord * vec2(textureSize(" s "))), 0)"

const char* const kColourFS = "in vec4 vVertexAlbedo;\nvoid main() {\n    gl_FragColor = vVertexAlbedo;\n}\n";
// Asks for mip level 0 explicitly, so a minified draw still reads the full-size image.
const char* const kUVFS = "uniform sampler2D sTexture;\nin vec2 vTexCoord;\n"
                          "void main() {\n    gl_FragColor = texture2DLodCompat(sTexture, vTexCoord, 0.0);\n}\n";
const char* const kUVMSFS = "uniform sampler2DMS sTexture;\nin vec2 vTexCoord;\n"
                            "void main() {\n    gl_FragColor = " MRV_MS_FETCH("sTexture") ";\n}\n";
const char* const kUVColourFS = "uniform sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                                "void main() {\n    gl_FragColor = texture2D(sTexture, vTexCoord) * vVertexAlbedo;\n}\n";
// The third coordinate is fixed at 0.0, so this shows the first layer of the array.
const char* const kUVColourArrayFS =
    "uniform sampler2DArray sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
    "void main() {\n    gl_FragColor = texture(sTexture, vec3(vTexCoord, 0.0)) * vVertexAlbedo;\n}\n";
const char* const kUVColourMSFS = "uniform sampler2DMS sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                                  "void main() {\n    gl_FragColor = " MRV_MS_FETCH("sTexture") " * vVertexAlbedo;\n}\n";
// An integer texture needs an unsigned sampler and returns whole numbers, which are scaled into a
// visible red: a stored 5 becomes 0.5, and 10 reaches full red.
const char* const kUVColourUintFS =
    "uniform highp usampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
    "void main() {\n    uint r = texture(sTexture, vTexCoord).r;\n"
    "    gl_FragColor = vec4(float(r) * 0.1, 0.0, 0.0, 1.0);\n}\n";
// The weights are used as given, without normalisation: (0.5, 0.5, 0, 0) averages the first two
// textures, while weights adding up to more than 1 brighten the result. Alpha comes from the
// vertex colour alone, not from the textures.
const char* const kUV4ColourFS =
    "uniform sampler2D sTexture0;\nuniform sampler2D sTexture1;\nuniform sampler2D sTexture2;\n"
    "uniform sampler2D sTexture3;\nin vec2 vTexCoord0;\nin vec2 vTexCoord1;\nin vec2 vTexCoord2;\n"
    "in vec2 vTexCoord3;\nin vec4 vTexBlendWeights;\nin vec4 vColour;\nvoid main() {\n"
    "    vec3 c = texture2D(sTexture0, vTexCoord0).rgb * vTexBlendWeights.x\n"
    "           + texture2D(sTexture1, vTexCoord1).rgb * vTexBlendWeights.y\n"
    "           + texture2D(sTexture2, vTexCoord2).rgb * vTexBlendWeights.z\n"
    "           + texture2D(sTexture3, vTexCoord3).rgb * vTexBlendWeights.w;\n"
    "    gl_FragColor = vec4(vColour.rgb * c, vColour.a);\n}\n";
// Copies the red channel into the depth buffer; writing gl_FragDepth is why its table row depends
// on m_hasFragmentDepth.
const char* const kUVDepthOutFS = "uniform highp sampler2D sTexture;\nin vec2 vTexCoord;\n"
                                  "void main() {\n    gl_FragDepth = texture2DLodCompat(sTexture, vTexCoord, 0.0).r;\n}\n";

// Opens main for both cube texts, which add the face choice before MRV_CUBE_TAIL closes it. The
// direction d stays zero when uCubemapFace is outside 0 to 5.
#define MRV_CUBE_HEAD                                                                  \
    "uniform samplerCube sTextureCube;\nuniform int uCubemapFace;\nin vec2 vTexCoord;\n" \
    "in vec4 vVertexAlbedo;\nvoid main() {\n    float u = vTexCoord.x;\n    float v = vTexCoord.y;\n" \
    "    vec3 d = vec3(0.0);\n"
#define MRV_CUBE_TAIL                                                          \
    "    vec4 t = textureCube(sTextureCube, d);\n"                            \
    "    gl_FragColor = vec4(t.rgb * vVertexAlbedo.rgb, vVertexAlbedo.a);\n}\n"

// Turns a point on a flat quad into the direction that hits the same point of the chosen face,
// following GL's cube map layout. On face 0, u = v = 0 gives (1, 1, 1), the centre gives (1, 0, 0)
// and u = v = 1 gives (1, -1, -1).
const char* const kImageCubeFS = MRV_CUBE_HEAD
    "    if (uCubemapFace == 0) d = vec3(1.0, 2.0 * (1.0 - v) - 1.0, 2.0 * (1.0 - u) - 1.0);\n"
    "    else if (uCubemapFace == 1) d = vec3(-1.0, 2.0 * (1.0 - v) - 1.0, 2.0 * u - 1.0);\n"
    "    else if (uCubemapFace == 2) d = vec3(2.0 * u - 1.0, 1.0, 2.0 * v - 1.0);\n"
    "    else if (uCubemapFace == 3) d = vec3(2.0 * u - 1.0, -1.0, 2.0 * (1.0 - v) - 1.0);\n"
    "    else if (uCubemapFace == 4) d = vec3(2.0 * u - 1.0, 2.0 * (1.0 - v) - 1.0, 1.0);\n"
    "    else if (uCubemapFace == 5) d = vec3(2.0 * (1.0 - u) - 1.0, 2.0 * (1.0 - v) - 1.0, -1.0);\n" MRV_CUBE_TAIL;
// Here v runs the other way on every face but 2, whose line is the same in both texts. On face 0,
// u = v = 0 now gives (1, -1, 1) where kImageCubeFS gives (1, 1, 1).
const char* const kImageCubeUnflippedFS = MRV_CUBE_HEAD
    "    if (uCubemapFace == 0) d = vec3(1.0, 2.0 * v - 1.0, 2.0 * (1.0 - u) - 1.0);\n"
    "    else if (uCubemapFace == 1) d = vec3(-1.0, 2.0 * v - 1.0, 2.0 * u - 1.0);\n"
    "    else if (uCubemapFace == 2) d = vec3(2.0 * u - 1.0, 1.0, 2.0 * v - 1.0);\n"
    "    else if (uCubemapFace == 3) d = vec3(2.0 * u - 1.0, -1.0, 2.0 * v - 1.0);\n"
    "    else if (uCubemapFace == 4) d = vec3(2.0 * u - 1.0, 2.0 * v - 1.0, 1.0);\n"
    "    else if (uCubemapFace == 5) d = vec3(2.0 * (1.0 - u) - 1.0, 2.0 * v - 1.0, -1.0);\n" MRV_CUBE_TAIL;

// Assembled from its parts: the depth line depends on whether the device has depth textures.
const char* const kImageDepthFS = nullptr;
// Create joins this head, one of the two depth lines and the tail; both lines must therefore
// declare a float named `depth`, which the tail reads.
const char* const kImageDepthHead = "uniform highp sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                                    "void main() {\n";
const char* const kImageDepthDirect = "    float depth = texture2D(sTexture, vTexCoord).r;\n";
// Rebuilds a depth spread over four channels, with alpha the most significant and red the least. A
// texel of (0, 0, 0.5, 0.25) gives 0.5 / 256 + 0.25, about 0.252.
const char* const kImageDepthPacked =
    "    float depth = dot(texture2D(sTexture, vTexCoord), vec4(1.0 / 16777216.0, 1.0 / 65536.0, 1.0 / 256.0, 1.0));\n";
const char* const kImageDepthTail = "    gl_FragColor = vec4(depth, depth, depth, vVertexAlbedo.a);\n}\n";

const char* const kImageDepthMSFS = "uniform highp sampler2DMS sTexture;\nin vec2 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                                    "void main() {\n    float depth = " MRV_MS_FETCH("sTexture") ".r;\n"
                                    "    gl_FragColor = vec4(depth, depth, depth, vVertexAlbedo.a);\n}\n";
// Shows the four channels in the four quarters of the quad. Doubling the coordinate repeats the
// image in each quarter, given a repeating sampler: 1.5 reads as 0.5. The index is 2 for the upper
// half of y plus 1 for the upper half of x, so (0.75, 0.25) shows channel 1. The value is divided
// by the vertex red, which must not be zero, and inverted: texel 0.5 with red 2.0 gives 0.75.
const char* const kSeparateRGBAFS =
    "uniform sampler2D sTexture;\nin vec2 vTexCoord;\nin vec4 vColour;\nvoid main() {\n"
    "    vec4 texel = texture2D(sTexture, vTexCoord * 2.0);\n"
    "    int channel = int(2.0 * step(0.5, vTexCoord.y) + step(0.5, vTexCoord.x));\n"
    "    float value = 1.0 - texel[channel] * (1.0 / vColour.r);\n"
    "    gl_FragColor = vec4(value, value, value, vColour.a);\n}\n";
const char* const kImage3DFS = "uniform sampler3D sTexture3D;\nin vec3 vTexCoord;\nin vec4 vVertexAlbedo;\n"
                               "void main() {\n    vec4 t = texture3D(sTexture3D, vTexCoord);\n"
                               "    gl_FragColor = vec4(t.rgb * vVertexAlbedo.rgb, t.a * vVertexAlbedo.a);\n}\n";

// One row of the shader table. `fragment` may be null, in which case Create supplies the text, and
// `available` tells whether a given device can run the program.
struct PrimitiveInfo {
    const char* name;
    const VertexAttribute* attributes;
    uint32_t attributeCount;
    const char* vertex;
    const char* fragment;
    bool (*available)(const RenderDevice_OGL&);
};

// Makes one table row from one X entry. The attribute count comes from the array itself, so it
// cannot drift from the table, and the last argument is pasted onto MRV_PRIMITIVE_CAP_ to find its
// test; a new capability needs its own define below. The lambda captures nothing, which lets it
// convert to the plain function pointer.
#define MRV_PRIMITIVE_INFO(value, name, attributes, vs, fs, cap)                                         \
    {#name, StandardAttributes::attributes, static_cast<uint32_t>(std::size(StandardAttributes::attributes)), \
     vs, fs, [](const RenderDevice_OGL& d) { return MRV_PRIMITIVE_CAP_##cap; }},
// The comma expression uses the parameter, to avoid an unused warning, and yields true.
#define MRV_PRIMITIVE_CAP_kAlways ((void)d, true)
#define MRV_PRIMITIVE_CAP_m_hasMultisampleTextures d.m_hasMultisampleTextures
#define MRV_PRIMITIVE_CAP_m_hasTextureArrays d.m_hasTextureArrays
#define MRV_PRIMITIVE_CAP_m_hasImageLoadStore d.m_hasImageLoadStore
#define MRV_PRIMITIVE_CAP_m_hasFragmentDepth d.m_hasFragmentDepth
#define MRV_PRIMITIVE_CAP_m_hasTexture3D d.m_hasTexture3D

PrimitiveInfo Info(uint32_t i);

// The build order: shared vertex texts come first.
const uint32_t kCreateOrder[] = {0, 1, 2, 3, 4, 5, 7, 8, 6, 9, 10, 11, 15, 12, 13, 14, 16};

// Set by the constructor, and cleared by the destructor or a failed Create.
PrimitiveShaderSet* g_set = nullptr;

}  // namespace

// These copy kPos and the other records, which are filled first because they are defined earlier
// in this file; moved above them, the tables could copy records not yet initialised. The position
// in a table is the location, so the colour is at 1 here but at 2 in PosUVColour.
const VertexAttribute StandardAttributes::PosColour[2] = {kPos, kColour};
const VertexAttribute StandardAttributes::PosUV[2] = {kPos, kTexCoord};
const VertexAttribute StandardAttributes::PosUVColour[3] = {kPos, kTexCoord, kColour};
const VertexAttribute StandardAttributes::PosUV4Colour[7] = {kPos,       kTexCoord0,    kTexCoord1, kTexCoord2,
                                                             kTexCoord3, kBlendWeights, kColour};

namespace {
// Rows are found by position, so an entry's place in MRV_PRIMITIVE_SHADERS must equal its enum
// value. The assert below checks the count alone: swapping two entries in the middle would still
// pass and pair names with the wrong programs.
const PrimitiveInfo kInfo[] = {MRV_PRIMITIVE_SHADERS(MRV_PRIMITIVE_INFO)};
static_assert(std::size(kInfo) == PRIM_SHADER_COUNT);
PrimitiveInfo Info(uint32_t i) { return kInfo[i]; }
}  // namespace

const char* GetPrimitiveShaderName(uint32_t shader) { return shader < PRIM_SHADER_COUNT ? kInfo[shader].name : ""; }

PrimitiveShaderSet::PrimitiveShaderSet() {
    // A previous set still in place is destroyed here, so it must have been created with new and
    // its owner must not delete it again. This comes before the assignment, because the old
    // destructor clears g_set when it finds itself there.
    delete g_set;
    g_set = this;
    m_group = kDeviceGroupDefault;
    if (GetRenderDevice()) {
        Register(kDeviceGroupDefault);
    }
    for (uint32_t i = 0; i < kProgramSlots; ++i) {
        // The program objects exist from here on but hold nothing until Create, so a non-null
        // GetProgram does not mean that the program can draw; IsBuilt tells whether the device
        // supports it.
        m_programs[i] = std::make_unique<ShaderProgram_OGL>(kInfo[i].name);
    }
}

PrimitiveShaderSet::~PrimitiveShaderSet() {
    // Runs while the program objects still exist, since Release goes through every one of them.
    Release();
    for (int i = static_cast<int>(kProgramSlots) - 1; i >= 0; --i) {
        m_programs[i].reset();
    }
    Unregister();
    // A set that failed in Create is no longer g_set and may be deleted after a newer one took its
    // place; the test keeps it from clearing the newer one.
    if (g_set == this) {
        g_set = nullptr;
    }
}

PrimitiveShaderSet* PrimitiveShaderSet::Get() { return g_set; }

ShaderProgram_OGL* GetPrimitiveProgram(uint32_t shader) { return g_set != nullptr ? g_set->GetProgram(shader) : nullptr; }

bool PrimitiveShaderSet::Create() {
    // The capability tests and the GLSL prologue both read the device, so nothing can be built
    // without one.
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!device) {
        return false;
    }
    bool ok = true;
    for (uint32_t i : kCreateOrder) {
        const PrimitiveInfo info = Info(i);
        // Asked again on each call, as a device reset leads back here.
        m_built[i] = info.available(*device);
        if (!m_built[i]) {
            continue;
        }
        // Building a std::string from a null pointer is undefined, and the IMAGE2D_DEPTH row has a
        // null fragment text.
        std::string fragmentBody = info.fragment ? info.fragment : "";
        if (i == PRIM_SHADER_IMAGE2D_DEPTH) {
            fragmentBody = std::string(kImageDepthHead) +
                           (device->m_hasDepthTextures ? kImageDepthDirect : kImageDepthPacked) + kImageDepthTail;
        }
        // The prologue must come first, because GLSL wants #version ahead of any other code.
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + info.vertex;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + fragmentBody;
        ShaderProgram_OGL& program = *m_programs[i];
        // Create can run again on the same program object, so what was cached about its uniforms
        // is dropped before the new program replaces the old one.
        ForgetProgramUniforms(&program);
        if (!program.CreateFromSource(vs, fs, info.attributes, info.attributeCount, PROGRAM_FLAG_ASYNC_COMPILE)) {
            std::fprintf(stderr, "Primitive program \"%s\" could not be built\n", info.name);
            // The loop goes on after a failure, so one run reports each program that could not be
            // created.
            ok = false;
        }
    }
    if (!ok) {
        // No primitive shaders at all rather than some that cannot draw: the users see a null
        // program. The owner deletes the set (a device listener cannot delete itself while the
        // device walks its listeners).
        Release();
        if (g_set == this) {
            g_set = nullptr;
        }
    }
    return ok;
}

// Empties the programs but keeps the ShaderProgram_OGL objects, so pointers from GetProgram stay
// valid and Create can fill the same objects again.
void PrimitiveShaderSet::Release() {
    for (auto& program : m_programs) {
        ForgetProgramUniforms(program.get());
        program->Release();
    }
}

void PrimitiveShaderSet::OnDeviceLost() { Release(); }

void PrimitiveShaderSet::OnDeviceReset(int32_t phase) {
    // The GL programs are dropped in phase 0 and built anew in phase 1; other phases do nothing.
    if (phase == 0) {
        Release();
    } else if (phase == 1) {
        Create();
    }
}

}  // namespace mrv
