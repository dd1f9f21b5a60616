// The five GPU test scenes of the graphics auto-setup, each a fixed load drawn every frame into
// the run's shared offscreen target: blended fill, texture upload, draw calls with state
// changes, fragment arithmetic and texture sampling. Main thread; the HAL records the draws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/prefs/GpuTests.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class BlendState;
class DepthStencilState;
class RasterizerState;

// The 60 x 60 unit sphere the draw-call and sampling scenes draw.
inline constexpr int32_t kGpuTestSphereSegments = 60;
inline constexpr int32_t kGpuTestSphereRings = 60;
inline constexpr int32_t kGpuTestSphereVertices = 3542;
inline constexpr int32_t kGpuTestSphereIndices = 21240;

// The sphere's triangle list over the vertex order of GenerateSphereMesh: the top fan, the
// bands between rings 1 .. 59, the bottom fan.
std::vector<uint32_t> BuildGpuTestSphereIndices();

// A vertex and an index buffer with their stride and counts; a failed creation leaves both
// empty and the counts 0, so the mesh draws nothing.
class GpuTestMesh {
public:
    ~GpuTestMesh() { Release(); }
    // Index bytes per entry: 1 for GL_UNSIGNED_BYTE, 4 for GL_UNSIGNED_INT, 0 for -1, else 2.
    static uint32_t IndexSize(int32_t indexType);
    // Always true: a failure only empties the mesh.
    bool Create(const void* vertices, int32_t stride, int32_t vertexCount, const void* indices, int32_t indexType,
                int32_t indexCount);
    // Counts to 0; the vertex buffer's GL name goes on the render thread after what was recorded.
    void Release();

    VertexBuffer_OGL vertexBuffer;
    IndexBuffer_OGL indexBuffer;
    int32_t vertexStride = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    int32_t indexType = -1;
};

// Test 256: five quads of alpha 0.1 blended over the whole target.
class BlendFillTest final : public GpuTestBase {
public:
    static constexpr int32_t kId = 256;
    BlendFillTest(GraphicsApp* owner, int32_t timeBudget);
    ~BlendFillTest() override;
    void Run(int32_t& runFlag) override;
    bool CreateResources() override;
    void ReleaseResources() override;

private:
    VertexBuffer_OGL m_vertices;
};

// Test 258: one 1024 x 1024 texture uploaded in full every frame; nothing drawn.
class TextureUploadTest final : public GpuTestBase {
public:
    static constexpr int32_t kId = 258;
    static constexpr int32_t kSide = 1024;
    TextureUploadTest(GraphicsApp* owner, int32_t timeBudget);
    ~TextureUploadTest() override;
    void Run(int32_t& runFlag) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    Texture2D_OGL& Texture() { return m_texture; }

private:
    // Zeroed once: what it holds does not matter, only that the driver reads defined bytes.
    std::vector<uint8_t> m_staging;
    Texture2D_OGL m_texture;
};

// Test 259: 100 sphere draws a frame, ten passes over five tiny targets and cycling states.
class StateChangeTest final : public GpuTestBase {
public:
    static constexpr int32_t kId = 259;
    static constexpr int32_t kTargets = 5;
    static constexpr int32_t kPasses = 10;
    static constexpr int32_t kDrawsPerPass = 10;

    // What pass k draws with.
    struct Pass {
        int32_t target;
        const DepthStencilState* depthStencil;
        const BlendState* blend;
        const RasterizerState* rasterizer;
    };

    StateChangeTest(GraphicsApp* owner, int32_t timeBudget);
    ~StateChangeTest() override;
    bool SetUp() override;
    void TearDown() override;
    void Run(int32_t& runFlag) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    // The states are null before SetUp fills the lists.
    Pass PassStates(int32_t k) const;
    const RenderTargetHandle& Target(int32_t n) const { return m_targets[n]; }
    const GpuTestMesh& Mesh() const { return m_mesh; }

private:
    GpuTestMesh m_mesh;
    RenderTargetHandle m_targets[kTargets];
    Viewport m_viewports[kTargets];
    std::vector<const DepthStencilState*> m_depthStencils;
    std::vector<const BlendState*> m_blends;
    std::vector<const RasterizerState*> m_rasterizers;
    // Never drawn with; released with the rest.
    Texture2D_OGL m_textures[4];
};

// Test 260: one full-target quad with the arithmetic-heavy fragment program.
class ALUPerfTest final : public GpuTestBase {
public:
    static constexpr int32_t kId = 260;
    ALUPerfTest(GraphicsApp* owner, int32_t timeBudget);
    ~ALUPerfTest() override;
    void Run(int32_t& runFlag) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    ShaderProgram_OGL& Program() { return m_program; }

private:
    VertexBuffer_OGL m_vertices;
    IndexBuffer_OGL m_indices;
    ShaderProgram_OGL m_program;
};

// Test 261: 50 sphere draws a frame sampling four 1024 x 1024 textures; skipped on AMD GPUs of
// family 3 or lower, whose record then ends at score 10.
class TextureSamplingTest final : public GpuTestBase {
public:
    static constexpr int32_t kId = 261;
    static constexpr int32_t kDraws = 50;
    static constexpr int32_t kSkippedScore = 10;
    TextureSamplingTest(GraphicsApp* owner, int32_t timeBudget);
    ~TextureSamplingTest() override;
    void Run(int32_t& runFlag) override;
    void OnFinished(GpuTestResultData& record) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    // Whether this device draws the scene (not AMD, or AMD of family 4 or above).
    static bool DeviceDraws();
    const GpuTestMesh& Mesh() const { return m_mesh; }
    const Texture2D_OGL& Texture(int32_t i) const { return m_textures[i]; }

private:
    GpuTestMesh m_mesh;
    Texture2D_OGL m_textures[4];
};

// The run's tests in the order 256, 260, 259, 258, 261, each with a budget of 2 seconds.
std::vector<std::unique_ptr<GpuTestBase>> MakeGpuTestScenes(GraphicsApp* owner);

}  // namespace mrv
