// The GPU test scenes: their device objects and what each draws per frame.
#include "client/prefs/gputest/GpuTestScenes.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/camera/SceneCamera.h"
#include "client/renderer/materials/PrimitiveMeshes.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "core/math/Matrix.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

namespace {

constexpr int32_t kStoredALUPerfFragment = 0;
constexpr int32_t kStoredALUPerfVertex = 1;
constexpr int32_t kTargetFormat = 7;
constexpr int32_t kTinyTargetDepthBits = 16;
constexpr int32_t kRingSize = kGpuTestSphereSegments;
// Vertex 0 is one pole, the rings follow, and the last vertex is the other pole.
constexpr uint32_t kSouthPole = kGpuTestSphereVertices - 1;

// Looks names up by text, since equal literals need not share an address. A uniform that is
// missing from the array resolves to the empty name, so a scene that uses a new one has to add it
// here first.
const UniformName& Name(const char* text)
{
    // The few names the scenes use, each hashed once.
    static const UniformName names[] = {UniformName("uWorldMat"),      UniformName("uViewProjMat"),
                                        UniformName("uViewportWidth"), UniformName("uViewportHeight"),
                                        UniformName("uT"),             UniformName("uMatA"),
                                        UniformName("uMatAInv")};
    for (const UniformName& name : names) {
        if (std::strcmp(name.text, text) == 0) return name;
    }
    static const UniformName none("");
    return none;
}

// Null without a device; the Run methods that draw test for it and leave the frame empty.
DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

void SetMatrix(ShaderProgram_OGL* program, const char* name, const Matrix4x4& m)
{
    SetUniformMatrix4fv(program, program->GetUniformLocation(Name(name)), 1, m.m, UNIFORM_FLAG_CACHED);
}

// With a RAND_MAX of 2147483647 the result covers 0 to 1. Exactly 1.0 can occur, because the
// largest integers round up when converted to float.
float Random01() { return float(std::rand()) / 2147483648.0f; }

// The common item: the program with its layout and buffers, the default states (blend 2,
// depth-stencil 5, rasterizer 0) and the test's target with one viewport over its render size.
void FillItem(RenderItem& item, const GpuTestBase& test, ShaderProgram_OGL* program, const Buffer_OGL* vertices,
              const IndexBuffer_OGL* indices)
{
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderGeometry* geometry = item.GetGeometry();
    geometry->SetVertexBuffer(&program->GetVertexLayout(), vertices);
    // BlendFillTest draws with DrawArrays and passes null here.
    if (indices != nullptr) geometry->SetIndexBuffer(indices);
    RenderStateSet* set = item.GetStateSet();
    set->m_program = program;
    set->m_blend = &states.m_alphaBlend;
    set->m_depthStencil = &states.m_depthWriteOnlyDepthStencil;
    set->m_rasterizer = &states.m_defaultRasterizer;
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(Viewport{0, 0, test.renderWidth, test.renderHeight, 0.0f, 1.0f});
    SetRenderTarget(*setup, test.renderTarget.get());
}

// The camera of the sphere scenes: from (0, 0, -15) towards the origin, x scaled by 0.75, depth
// 0 to 1 from 0.001 to 1000.
Matrix4x4 SphereViewProjection()
{
    Matrix4x4 view;
    BuildLookAtMatrix(view, Vector3{0.0f, 0.0f, -15.0f}, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f}, 0.0f);
    // Written for row vectors: w becomes z, and depth is (1.000001 z - 0.001) / z. At z = 1000
    // that is (1000.001 - 0.001) / 1000 = 1, and at z = 0.001 it is practically 0. The world
    // origin, 15 in front of the camera, already lies at about 0.9999.
    const Matrix4x4 projection = Matrix4x4::FromRows(Vector4{0.75f, 0.0f, 0.0f, 0.0f}, Vector4{0.0f, 1.0f, 0.0f, 0.0f},
                                                     Vector4{0.0f, 0.0f, 1.000001f, 1.0f},
                                                     Vector4{0.0f, 0.0f, -0.001f, 0.0f});
    ViewConstants constants;
    constants.Build(view, projection);
    return constants.uViewProjMatrix;
}

bool CreateTexture(Texture2D_OGL& texture, const void* pixels)
{
    TextureDesc desc;
    desc.width = TextureUploadTest::kSide;
    desc.height = TextureUploadTest::kSide;
    desc.format = kTargetFormat;
    desc.samples = 1;
    desc.levels = 1;
    return texture.CreateGL(desc, pixels);
}

}  // namespace

// Builds a fan round vertex 0, two triangles for each quad between neighbouring rings, and a fan
// round the last vertex. For R rings that makes 2 * kRingSize * (R - 1) triangles. Two triangles
// that share an edge run along it in opposite directions, which gives the whole sphere one
// winding; keep that when changing an index order, or culling treats parts of it differently.
std::vector<uint32_t> BuildGpuTestSphereIndices()
{
    std::vector<uint32_t> indices;
    indices.reserve(kGpuTestSphereIndices);
    const auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    };
    // Ring r (1 .. rings - 1) holds vertices 60(r - 1) + 1 .. 60r.
    const auto next = [](uint32_t v) { return (v - 1) % kRingSize == kRingSize - 1 ? v + 1 - kRingSize : v + 1; };
    // next stays inside a ring: with 60 vertices, next(60) is 1, not 61, and that closes the seam.
    // It must not be given vertex 0, whose v - 1 would wrap round as unsigned.
    for (uint32_t s = 0; s < uint32_t(kRingSize); ++s) triangle(0, next(s + 1), s + 1);
    for (uint32_t r = 1; r < uint32_t(kGpuTestSphereRings - 1); ++r) {
        for (uint32_t s = 0; s < uint32_t(kRingSize); ++s) {
            // a and b lie on ring r, with c and d below them on the next ring. For r = 1, s = 0
            // they are 1, 2, 61 and 62, giving the triangles 1, 2, 62 and 1, 62, 61. At s = 59
            // they are 60, 1, 120 and 61, so the last quad joins the first.
            const uint32_t a = kRingSize * (r - 1) + s + 1, b = next(a), c = a + kRingSize, d = b + kRingSize;
            triangle(a, b, d);
            triangle(a, d, c);
        }
    }
    // The last ring taken from its second vertex on, its first vertex last.
    const uint32_t first = kSouthPole - kRingSize;
    // The first triangle uses first + 1 and first + 2, and the last uses first and first + 1.
    // Every vertex pair of the ring is still covered once.
    for (uint32_t s = 0; s < uint32_t(kRingSize); ++s) {
        const uint32_t a = s + 1 < uint32_t(kRingSize) ? first + 1 + s : first;
        triangle(kSouthPole, a, next(a));
    }
    return indices;
}

// The type -1 takes no bytes; types not listed here, GL_UNSIGNED_SHORT among them, count as two
// bytes per index.
uint32_t GpuTestMesh::IndexSize(int32_t type)
{
    if (type == GL_UNSIGNED_BYTE) return 1;
    if (type == GL_UNSIGNED_INT) return 4;
    if (type == -1) return 0;
    return 2;
}

// The result is true in either case. Whether the mesh can be drawn shows in indexCount, which is
// set after both buffers exist and is 0 after a failure; the scenes test that field.
bool GpuTestMesh::Create(const void* vertices, int32_t stride, int32_t count, const void* indices, int32_t type,
                         int32_t entries)
{
    const bool madeVertices = vertexBuffer.Create(uint32_t(stride) * uint32_t(count), 0, vertices);
    const bool madeIndices = madeVertices && indexBuffer.Create(uint32_t(entries) * IndexSize(type), 0, indices, type);
    if (madeVertices && madeIndices) {
        vertexStride = stride;
        vertexCount = count;
        indexCount = entries;
        indexType = type;
    } else {
        Release();
    }
    return true;
}

// Zeroing the counts makes a later Run return before it touches the released buffers.
void GpuTestMesh::Release()
{
    vertexCount = 0;
    indexCount = 0;
    ReleaseVertexBufferAfterRecorded(vertexBuffer);
    indexBuffer.Reset();
}

// 256 ------------------------------------------------------------------------------------------

BlendFillTest::BlendFillTest(GraphicsApp* owner, int32_t timeBudget) : GpuTestBase(kId, "", "", owner, timeBudget) {}

// The release has to happen in this destructor, because the members are already destroyed when the
// base class destructor runs.
BlendFillTest::~BlendFillTest() { ReleaseResources(); }

bool BlendFillTest::CreateResources()
{
    // Position, then colour; the first corner has no blue.
    const float quad[4][7] = {{-1, 1, 0, 1, 1, 0, 0.1f},
                              {1, 1, 0, 1, 1, 1, 0.1f},
                              {-1, -1, 0, 1, 1, 1, 0.1f},
                              {1, -1, 0, 1, 1, 1, 0.1f}};
    (void)m_vertices.Create(sizeof quad, 0, quad);
    // A buffer that could not be made is not reported here; Run recognises it by m_name being 0.
    return true;
}

void BlendFillTest::ReleaseResources() { ReleaseVertexBufferAfterRecorded(m_vertices); }

void BlendFillTest::Run(int32_t&)
{
    DeferredRenderContext_OGL* context = MainContext();
    ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_COLOUR);
    if (context == nullptr || program == nullptr || m_vertices.m_name == 0) return;
    RenderItem item;
    FillItem(item, *this, program, &m_vertices, nullptr);
    // With both matrices identity, the corner values -1 and 1 are already clip coordinates, so the
    // quad fills the viewport.
    SetMatrix(program, "uViewProjMat", Matrix4x4::Identity());
    // Lays the same quad over the target five times with alpha 0.1 through the blend state from
    // FillItem, so the load is filling and blending rather than geometry.
    for (int32_t i = 0; i < 5; ++i) {
        SetMatrix(program, "uWorldMat", Matrix4x4::Identity());
        context->Submit(item);
        context->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
}

// 258 ------------------------------------------------------------------------------------------

TextureUploadTest::TextureUploadTest(GraphicsApp* owner, int32_t timeBudget)
    : GpuTestBase(kId, "", "", owner, timeBudget), m_staging(size_t(kSide) * kSide * 4, 0), m_texture("Texture2D")
{
}

TextureUploadTest::~TextureUploadTest() { ReleaseResources(); }

// No pixels are passed here; Run supplies them, so the upload falls into the measured frames.
bool TextureUploadTest::CreateResources() { return CreateTexture(m_texture, nullptr); }

void TextureUploadTest::ReleaseResources() { m_texture.Release(); }

void TextureUploadTest::Run(int32_t&)
{
    if (!m_texture.IsCreated()) return;
    // Replaces the whole of level 0 on each call. At 1024 by 1024 pixels of 4 bytes that is
    // 4194304 bytes. The staging memory is allocated once in the constructor, which keeps the
    // allocation out of the frames.
    m_texture.UpdateRegion(0, 0, 0, kSide, kSide, PixelFormat(kTargetFormat), m_staging.data());
}

// 259 ------------------------------------------------------------------------------------------

StateChangeTest::StateChangeTest(GraphicsApp* owner, int32_t timeBudget)
    : GpuTestBase(kId, "", "", owner, timeBudget),
      m_textures{Texture2D_OGL("Texture2D"), Texture2D_OGL("Texture2D"), Texture2D_OGL("Texture2D"),
                 Texture2D_OGL("Texture2D")}
{
    for (int32_t n = 0; n < kTargets; ++n) {
        m_targets[n] = MakeSharedRenderTarget();
        // Sides double from target to target: 2, 4, 8 and so on. CreateResources takes its sizes
        // from these viewports, so a viewport and its target cannot disagree.
        const int32_t side = 2 << n;
        m_viewports[n] = Viewport{0, 0, side, side, 0.0f, 1.0f};
    }
}

StateChangeTest::~StateChangeTest() { ReleaseResources(); }

bool StateChangeTest::SetUp()
{
    // The lists keep pointers to the shared default states and own none of them. Their lengths are
    // 5, 11 and 4, and PassStates relies on these having no common factor to mix the states
    // widely.
    const DefaultRenderStates& d = GetDefaultRenderStatesOrCreate();
    m_depthStencils = {&d.m_defaultDepthStencil, &d.m_depthGreaterDepthStencil, &d.m_depthReadOnlyDepthStencil,
                       &d.m_depthWriteOnlyDepthStencil, &d.m_depthDisabledDepthStencil};
    m_blends = {&d.m_opaqueBlend,        &d.m_alphaToCoverageBlend, &d.m_alphaBlend,     &d.m_alphaBlendAlphaToCoverage,
                &d.m_alphaBlendAlt,      &d.m_premultipliedRedBlend, &d.m_noColourWriteBlend, &d.m_writeRedBlend,
                &d.m_writeGreenBlend,    &d.m_writeBlueBlend,       &d.m_writeAlphaBlend};
    m_rasterizers = {&d.m_defaultRasterizer, &d.m_wireframeRasterizer, &d.m_cullBackRasterizer,
                     &d.m_noCullRasterizer};
    return CreateResources();
}

// Emptying the lists also switches Run off until SetUp has filled them again.
void StateChangeTest::TearDown()
{
    ReleaseResources();
    m_depthStencils.clear();
    m_blends.clear();
    m_rasterizers.clear();
}

bool StateChangeTest::CreateResources()
{
    std::vector<float> vertices(size_t(kGpuTestSphereVertices) * 7);
    // Positions are written 28 bytes apart, which leaves four floats after each one for the opaque
    // red filled in below.
    GenerateSphereMesh(vertices.data(), nullptr, nullptr, 28, kGpuTestSphereSegments, kGpuTestSphereRings);
    for (size_t v = 0; v < size_t(kGpuTestSphereVertices); ++v) {
        float* colour = &vertices[v * 7 + 3];
        colour[0] = 1.0f;
        colour[1] = 0.0f;
        colour[2] = 0.0f;
        colour[3] = 1.0f;
    }
    const std::vector<uint32_t> indices = BuildGpuTestSphereIndices();
    m_mesh.Create(vertices.data(), 28, kGpuTestSphereVertices, indices.data(), GL_UNSIGNED_INT,
                  kGpuTestSphereIndices);
    // A failure does not end the loop, so the remaining targets are still tried. The mesh does not
    // influence this result; Run checks it through indexCount.
    bool made = true;
    for (int32_t n = 0; n < kTargets; ++n) {
        const int32_t side = m_viewports[n].width;
        if (!m_targets[n]->CreateSimple(side, side, kTargetFormat, false, false, kTinyTargetDepthBits, 0, 0).value) {
            made = false;
        }
    }
    return made;
}

void StateChangeTest::ReleaseResources()
{
    // The handles stay in place and just their GL objects go, so CreateResources can build on the
    // same targets again.
    for (const RenderTargetHandle& target : m_targets) {
        if (target != nullptr) target->ReleaseGLObjects();
    }
    m_mesh.Release();
    for (Texture2D_OGL& texture : m_textures) texture.Release();
}

// Each list is walked with its own modulo, so pass 12 takes depth state 2, blend 1 and rasterizer
// 0. With 5, 11 and 4 entries a combination of the three comes back after 5 * 11 * 4 = 220 passes.
// Empty lists give null states instead of a modulo by zero.
StateChangeTest::Pass StateChangeTest::PassStates(int32_t k) const
{
    if (m_blends.empty() || m_depthStencils.empty() || m_rasterizers.empty()) return Pass{k % kTargets, nullptr, nullptr, nullptr};
    return Pass{k % kTargets, m_depthStencils[size_t(k) % m_depthStencils.size()],
                m_blends[size_t(k) % m_blends.size()], m_rasterizers[size_t(k) % m_rasterizers.size()]};
}

void StateChangeTest::Run(int32_t&)
{
    DeferredRenderContext_OGL* context = MainContext();
    ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_COLOUR);
    // Testing m_blends alone is enough, because SetUp and TearDown fill and clear the three lists
    // together.
    if (context == nullptr || program == nullptr || m_blends.empty() || m_mesh.indexCount == 0) return;
    RenderItem base;
    FillItem(base, *this, program, &m_mesh.vertexBuffer, &m_mesh.indexBuffer);
    SetMatrix(program, "uViewProjMat", SphereViewProjection());
    for (int32_t k = 0; k < kPasses; ++k) {
        // Every pass starts from a fresh copy of the base item, so the target, viewport and states
        // of one pass do not carry over into the next.
        RenderItem item(base);
        const Pass pass = PassStates(k);
        RenderTargetSetup* setup = item.GetTargetSetup();
        setup->m_viewports.Clear();
        setup->m_viewports.PushBack(m_viewports[pass.target]);
        SetRenderTarget(*setup, m_targets[pass.target].get());
        RenderStateSet* set = item.GetStateSet();
        set->m_depthStencil = pass.depthStencil;
        set->m_blend = pass.blend;
        set->m_rasterizer = pass.rasterizer;
        for (int32_t i = 0; i < kDrawsPerPass; ++i) {
            // Centres fall within -10 to 10 for x and y and -30 to -20 for z; three samples of 0.5
            // give (0, 0, -25).
            const float x = 20.0f * Random01() - 10.0f;
            const float y = 20.0f * Random01() - 10.0f;
            const float z = -10.0f * Random01() - 20.0f;
            SetMatrix(program, "uWorldMat", Matrix4x4::Translation(Vector3{x, y, z}));
            context->Submit(item);
            context->DrawIndexed(GL_TRIANGLES, uint32_t(m_mesh.indexCount), 0, uint32_t(m_mesh.indexType));
        }
    }
}

// 260 ------------------------------------------------------------------------------------------

ALUPerfTest::ALUPerfTest(GraphicsApp* owner, int32_t timeBudget)
    : GpuTestBase(kId, "", "", owner, timeBudget), m_program("ALUPerf")
{
}

ALUPerfTest::~ALUPerfTest() { ReleaseResources(); }

bool ALUPerfTest::CreateResources()
{
    // Corners go round the quad, unlike the strip order in BlendFillTest, and the six indices
    // split it along the diagonal from corner 0 to corner 2.
    const float quad[4][7] = {{-1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 0, 1, 1}, {1, -1, 0, 1, 0, 1, 1}, {-1, -1, 0, 1, 0, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    (void)m_vertices.Create(sizeof quad, 0, quad);
    (void)m_indices.Create(sizeof indices, 0, indices, GL_UNSIGNED_SHORT);
    std::string vertexText, fragmentText;
    ShaderSourceStore::FormatSource(vertexText, kStoredALUPerfVertex);
    ShaderSourceStore::FormatSource(fragmentText, kStoredALUPerfFragment);
    // The outcome is that of the program build alone; missing buffers are caught in Run by their
    // m_name.
    return m_program.CreateFromSource(vertexText, fragmentText, StandardAttributes::PosColour, 2, 0);
}

void ALUPerfTest::ReleaseResources()
{
    ReleaseVertexBufferAfterRecorded(m_vertices);
    m_indices.Reset();
    m_program.Release();
}

void ALUPerfTest::Run(int32_t&)
{
    DeferredRenderContext_OGL* context = MainContext();
    if (context == nullptr || m_vertices.m_name == 0 || m_indices.m_name == 0) return;
    // This scene draws with the program it built itself, so there is no shared program to test for
    // null.
    ShaderProgram_OGL* program = &m_program;
    RenderItem item;
    FillItem(item, *this, program, &m_vertices, &m_indices);
    SetMatrix(program, "uViewProjMat", Matrix4x4::Identity());
    SetUniform1i(program, program->GetUniformLocation(Name("uViewportWidth")), renderWidth);
    SetUniform1i(program, program->GetUniformLocation(Name("uViewportHeight")), renderHeight);
    // uT is the fraction of the current second: 12345 ms gives 12.345 and then 0.345. The
    // subtraction is done in double, since a large count of seconds held in a float would lose its
    // fraction.
    const double seconds = double(FrameClock::NowMs()) * 0.001;
    SetUniform1f(program, program->GetUniformLocation(Name("uT")), float(seconds - std::floor(seconds)));
    Matrix4x4 a = Matrix4x4::Identity();
    // Starts as a copy of a and is inverted in place. While a is the identity, both uniforms
    // receive the identity.
    Matrix4x4 inverse = a;
    Matrix4x4::Invert(inverse, nullptr);
    SetMatrix(program, "uMatA", a);
    SetMatrix(program, "uMatAInv", inverse);
    // The quad then spans -8 to 8, well past the clip range of -1 to 1, so the whole viewport is
    // covered and its edges lie outside.
    SetMatrix(program, "uWorldMat", Matrix4x4::Scaling(Vector3{8.0f, 8.0f, 8.0f}));
    context->Submit(item);
    context->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
}

// 261 ------------------------------------------------------------------------------------------

TextureSamplingTest::TextureSamplingTest(GraphicsApp* owner, int32_t timeBudget)
    : GpuTestBase(kId, "", "", owner, timeBudget),
      m_textures{Texture2D_OGL("Texture2D"), Texture2D_OGL("Texture2D"), Texture2D_OGL("Texture2D"),
                 Texture2D_OGL("Texture2D")}
{
}

TextureSamplingTest::~TextureSamplingTest() { ReleaseResources(); }

// False just for an AMD device whose main context is absent or reports a family below 4; with no
// device at all the answer is true. Run and OnFinished both ask here, so leaving out the draws and
// marking the score go together.
bool TextureSamplingTest::DeviceDraws()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr || device->m_gpuVendor != GpuVendor::Amd) return true;
    const DeferredRenderContext_OGL* main = device->GetMainContext();
    return main != nullptr && main->Immediate().m_gpuFamily >= 4;
}

bool TextureSamplingTest::CreateResources()
{
    // A vertex is 19 floats, or 76 bytes: position at 0 to 2, four texture coordinate pairs at 3
    // to 10, four factors at 11 to 14 and a colour at 15 to 18. The literal stride 76 and the
    // offsets below have to change together with this count.
    constexpr size_t kFloats = 19;
    std::vector<float> vertices(size_t(kGpuTestSphereVertices) * kFloats);
    GenerateSphereMesh(vertices.data(), nullptr, vertices.data() + 3, 76, kGpuTestSphereSegments,
                       kGpuTestSphereRings);
    for (size_t v = 0; v < size_t(kGpuTestSphereVertices); ++v) {
        float* p = &vertices[v * kFloats];
        // The generator fills the pair at 3 and 4; this copies it to 5 and 6, 7 and 8, and 9 and
        // 10, so the four textures are addressed at the same point.
        for (int32_t pair = 1; pair < 4; ++pair) {
            p[3 + 2 * pair] = p[3];
            p[4 + 2 * pair] = p[4];
        }
        // Four factors of 0.25 add up to 1.
        for (int32_t w = 0; w < 4; ++w) p[11 + w] = 0.25f;
        p[15] = 1.0f;
        p[16] = Random01();
        p[17] = Random01();
        p[18] = 1.0f;
    }
    const std::vector<uint32_t> indices = BuildGpuTestSphereIndices();
    m_mesh.Create(vertices.data(), 76, kGpuTestSphereVertices, indices.data(), GL_UNSIGNED_INT, kGpuTestSphereIndices);
    // Opaque green, rows of 4096 bytes.
    std::vector<uint8_t> pixels(size_t(TextureUploadTest::kSide) * TextureUploadTest::kSide * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0x00;
        pixels[i + 1] = 0xFF;
        pixels[i + 2] = 0x00;
        pixels[i + 3] = 0xFF;
    }
    // An empty mesh fails the set-up: the score would be the rate of an empty frame.
    bool made = m_mesh.indexCount != 0;
    // The remaining textures are still created after one fails, and one failure is enough to make
    // the set-up fail.
    for (Texture2D_OGL& texture : m_textures) {
        if (!CreateTexture(texture, pixels.data())) made = false;
    }
    return made;
}

void TextureSamplingTest::ReleaseResources()
{
    m_mesh.Release();
    for (Texture2D_OGL& texture : m_textures) texture.Release();
}

void TextureSamplingTest::Run(int32_t&)
{
    if (!DeviceDraws()) return;
    DeferredRenderContext_OGL* context = MainContext();
    ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_UV4_COLOUR);
    if (context == nullptr || program == nullptr || m_mesh.indexCount == 0) return;
    RenderItem item;
    FillItem(item, *this, program, &m_mesh.vertexBuffer, &m_mesh.indexBuffer);
    RenderStateSet* set = item.GetStateSet();
    // Built on the first Run and reused afterwards, so later frames do no formatting. The texts
    // are static too, so a name that refers to its characters remains valid once the lambda has
    // returned.
    static const std::vector<UniformName> samplers = [] {
        static char texts[4][24];
        std::vector<UniformName> names;
        for (int32_t unit = 0; unit < 4; ++unit) {
            std::snprintf(texts[unit], sizeof texts[unit], "sTexture%d", unit);
            names.emplace_back(texts[unit]);
        }
        return names;
    }();
    // Textures and samplers are attached once; the draws below share the item and differ in their
    // world matrix alone.
    for (int32_t unit = 0; unit < 4; ++unit) {
        AddTexture(*set, unit, &m_textures[unit], program->GetUniformLocation(samplers[size_t(unit)]), nullptr);
    }
    SetMatrix(program, "uViewProjMat", SphereViewProjection());
    for (int32_t i = 0; i < kDraws; ++i) {
        const float x = 20.0f * Random01() - 10.0f;
        const float y = 20.0f * Random01() - 10.0f;
        // Centres lie at z 0 to 10, which is 15 to 25 in front of the camera at z = -15.
        const float z = 10.0f * Random01();
        SetMatrix(program, "uWorldMat", Matrix4x4::Translation(Vector3{x, y, z}));
        context->Submit(item);
        context->DrawIndexed(GL_TRIANGLES, uint32_t(m_mesh.indexCount), 0, uint32_t(m_mesh.indexType));
    }
}

void TextureSamplingTest::OnFinished(GpuTestResultData& record)
{
    // Where Run drew nothing, the score would be the rate of empty frames, so it is replaced by
    // the skipped mark.
    if (!DeviceDraws()) record.score = kSkippedScore;
}

// ----------------------------------------------------------------------------------------------

std::vector<std::unique_ptr<GpuTestBase>> MakeGpuTestScenes(GraphicsApp* owner)
{
    constexpr int32_t kBudgetSeconds = 2;
    // The returned vector owns the scenes. Its order differs from the order of the classes above:
    // ALUPerfTest comes second and TextureUploadTest fourth.
    std::vector<std::unique_ptr<GpuTestBase>> tests;
    tests.push_back(std::make_unique<BlendFillTest>(owner, kBudgetSeconds));
    tests.push_back(std::make_unique<ALUPerfTest>(owner, kBudgetSeconds));
    tests.push_back(std::make_unique<StateChangeTest>(owner, kBudgetSeconds));
    tests.push_back(std::make_unique<TextureUploadTest>(owner, kBudgetSeconds));
    tests.push_back(std::make_unique<TextureSamplingTest>(owner, kBudgetSeconds));
    return tests;
}

}  // namespace mrv
