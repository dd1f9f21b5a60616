// The one 2-D batch every interface, overlay and console draws through: primitives become
// vertices in CPU arrays (quads, lines, triangle lists), and only a change of mode, texture or
// line width, a full array or an explicit flush turns them into one draw through the render HAL.
// Coordinates are target pixels with y downwards; colours are 0xRRGGBBAA. Drawing thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "client/renderer/core/GpuBufferDeque.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class SceneRenderer;
class Texture_OGL;
struct SamplerState;
class SpriteSetRef;

#pragma pack(push, 1)
struct Batch2DVertex {
    int16_t x, y;
    uint32_t colour;  // 0xRRGGBBAA as is: bytes A, B, G, R
    float u, v;
    int16_t atlasU, atlasV;
    int16_t extentU, extentV;
};
struct Batch2DLineVertex {
    int16_t x, y;
    uint32_t colour;  // byte-swapped: bytes R, G, B, A
};
#pragma pack(pop)
static_assert(sizeof(Batch2DVertex) == 24 && sizeof(Batch2DLineVertex) == 8);

// A bordered sprite's style: base colour and alpha, borders in texture pixels (left, top,
// right, bottom) and flags (bit 0 tiles the centre).
struct NineSliceStyle {
    uint32_t baseRGB = 0xFFFFFF;
    uint8_t baseAlpha = 0xFF;
    uint8_t borders[4] = {0, 0, 0, 0};
    uint8_t flags = 0;
};

class Batch2D {
public:
    static constexpr uint32_t kQuadVertexCapacity = 16384;
    static constexpr uint32_t kLineVertexCapacity = 32768;
    static constexpr uint32_t kQuadCapacity = kQuadVertexCapacity / 4;
    static constexpr uint32_t kLineCapacity = kLineVertexCapacity / 2;
    static constexpr uint32_t kTriangleReserve = 2048;
    // 16-bit indices reach this many vertices of one triangle batch.
    static constexpr uint32_t kMaxTriangleVertices = 65536;
    static constexpr uint32_t kQuadProgram = 13;
    static constexpr uint32_t kLineProgram = 14;
    static constexpr int32_t kDiffuseUnit = 14;
    static constexpr float kNoTexture = -65000.0f;
    static constexpr float kNoPivot = -999999.0f;
    enum Mode : int32_t { kTriangles = 0, kQuads = 1, kLines = 2 };

    Batch2D();
    ~Batch2D();
    Batch2D(const Batch2D&) = delete;
    Batch2D& operator=(const Batch2D&) = delete;

    bool Initialise(SceneRenderer* renderer);
    bool CreateDeviceResources();
    // Bits 56, 66, 72 and 73 of the define mask (at start and after a device restore).
    void SetStandardDefines();
    void DestroyBuffers();
    void ReleaseDeviceResources();

    // The corners are taken from the origin (see SetOrigin).
    void DrawQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0, float u1,
                  float v1, const Texture_OGL* texture, bool opaque, uint32_t repeatX = 1, uint32_t repeatY = 1);
    // Where DrawQuad's (0, 0) lands in the target; (0, 0) at creation. Callers that move it
    // put the old one back.
    void SetOrigin(int32_t x, int32_t y)
    {
        m_origin[0] = x;
        m_origin[1] = y;
    }
    int32_t OriginX() const { return m_origin[0]; }
    int32_t OriginY() const { return m_origin[1]; }
    void Flush(const SamplerState* sampler = nullptr);
    void PushRenderItem(const RenderItem& item);
    void PopRenderItem();
    void SetTargetMode(int32_t mode, int32_t width, int32_t height);
    // A target scope's end: mode and size back as saved (the projection follows when they differ).
    void RestoreTarget(int32_t mode, int32_t width, int32_t height);
    void UpdateViewport(bool force);
    void ClearViewportRect();
    void SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void OnTextureReleased(const Texture_OGL* texture);
    void DiscardPrimitives();
    void EndFrame();

    // Primitives.
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, bool opaque);
    // FillRect with a texture and its UV rectangle (u0, v0, u1, v1).
    void FillRectTextured(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const float uv[4],
                          const Texture_OGL* texture, bool opaque);
    void DrawRectOutline(int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint32_t colour, bool opaque);
    // A frame of a sprite set: its slot's rectangle of its texture page; nothing for a frame
    // that is not loaded or not placed.
    void DrawSpriteFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const SpriteSetRef& sprite,
                         int32_t frameIndex, bool opaque);
    void DrawQuadPoints(uint32_t colour, const Texture_OGL* texture, bool opaque, const float p0[2], const float p1[2],
                        const float p2[2], const float p3[2], float u0, float v0, float u1, float v1);
    void DrawRotatedQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0, float u1,
                         float v1, float angle, const Texture_OGL* texture, bool opaque, float pivotX = kNoPivot,
                         float pivotY = kNoPivot);
    void DrawTiledQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0, float u1,
                       float v1, const Texture_OGL* texture, bool opaque, int32_t gapLeft, int32_t gapRight,
                       int32_t gapBottom, int32_t gapTop, uint32_t maxCountX, uint32_t maxCountY);
    void DrawTiledRotatedQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                              float u1, float v1, float angle, const Texture_OGL* texture, bool opaque,
                              float pivotX = kNoPivot, float pivotY = kNoPivot);
    void DrawNineSliceSprite(SceneRenderer& renderer, const NineSliceStyle& style, int32_t x, int32_t y, int32_t w,
                             int32_t h, float angle, uint32_t colour, const float uvRect[4],
                             const Texture_OGL* texture);
    void DrawNineSliceGrid(const NineSliceStyle& style, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    void DrawLine(uint32_t colour, bool opaque, bool forceLine, float x0, float y0, float x1, float y1, float width);
    // vertices: x, y, then colour (flags bit 0), then u, v with 20 fraction bits (bit 1).
    void DrawIndexedTriangles(const std::vector<int32_t>& vertices, const std::vector<uint16_t>& indices,
                              uint32_t flags, uint32_t colour, const Texture_OGL* texture, float u, float v,
                              bool opaque, bool skipClipTest);
    void FillTriangles(const std::vector<int32_t>& vertices, const std::vector<uint16_t>& indices, uint32_t colour,
                       bool opaque, bool skipClipTest);
    // Matrices column-major.
    void DrawProjectedQuad(const float point[3], int32_t w, int32_t h, const float projection[16],
                           const float view[16], uint32_t colour, const Texture_OGL* texture, bool opaque,
                           bool divideByW, float u0, float v0, float u1, float v1, float offsetX, float offsetY);
    void DrawProjectedLine(const float p0[3], const float p1[3], const float projection[16], const float view[16],
                           uint32_t colour, float width, bool opaque, bool extendEnds);

    // Reading the state.
    SceneRenderer* Renderer() const { return m_renderer; }
    int32_t TargetMode() const { return m_targetMode; }
    int32_t TargetWidth() const { return m_targetWidth; }
    int32_t TargetHeight() const { return m_targetHeight; }
    const int32_t* ViewportRect() const { return m_viewportRect; }
    bool ViewportOutOfBounds() const { return m_viewportOutOfBounds; }
    int32_t PrimitiveMode() const { return m_mode; }
    uint32_t PrimitiveCount() const { return m_count; }
    const Texture_OGL* CurrentTexture() const { return m_texture; }
    bool Opaque() const { return m_opaque; }
    const uint64_t* DefineMask() const { return m_defines; }
    size_t RenderItemDepth() const { return m_items.size(); }
    // The item draws go into now; null outside any.
    const RenderItem* TopRenderItem() const { return m_items.empty() ? nullptr : &m_items.back(); }
    const float* Projection() const { return m_projection; }
    const Batch2DVertex* QuadVertices() const { return m_quad.vertices.data(); }
    uint32_t QuadVertexCount() const { return m_quad.count; }
    const std::vector<Batch2DVertex>& TriangleVertices() const { return m_triangleVertices; }
    const std::vector<uint16_t>& TriangleIndices() const { return m_triangleIndices; }
    const Batch2DLineVertex* LineVertices() const { return m_line.vertices.data(); }
    uint32_t LineVertexCount() const { return m_line.count; }
    const IndexBuffer_OGL& QuadIndexBuffer() const { return m_quadIndices; }
    GpuBufferDeque& QuadBuffers() { return m_quad.buffers; }
    GpuBufferDeque& LineBuffers() { return m_line.buffers; }
    bool HasCachedPrograms() const { return m_quad.program || m_line.program || m_triangle.program; }
    size_t LiveBufferCount() const;
    // The target size mode 1 has for the back buffer and the UI scale.
    void ScreenTargetSize(int32_t& width, int32_t& height) const;

    // What the batch drew since BeginPictureDigest: a digest of every draw it sent (vertices,
    // indices, textures, samplers, program, states, target and viewport, projection) and how
    // many draws that was. Two frames with equal digests drew the same pixels, as long as no
    // texture changed in between.
    void BeginPictureDigest();
    uint64_t PictureDigest() const { return m_pictureDigest; }
    uint64_t PictureDraws() const { return m_pictureDraws; }

private:
    template <typename Vertex>
    struct Section {
        ShaderProgramEntryPtr program;
        VertexLayout layout;
        std::vector<Vertex> vertices;
        uint32_t count = 0;
        GpuBufferDeque buffers;
        RenderGeometry geometry;
    };
    struct IndexEntry {
        IndexBuffer_OGL buffer;
        int32_t framesToLive = GpuBufferDeque::kFramesToLive;
    };

    bool ClipActive() const;
    void StartBatch(int32_t mode, const Texture_OGL* texture, bool opaque);
    bool OpaqueFor(uint32_t colour, bool opaque) const;
    bool PrepareProgram(ShaderProgramEntryPtr& cached, const VertexLayout& layout, uint32_t number);
    void DrawSection(RenderItem& item, RenderGeometry& geometry, const VertexLayout& layout, const Buffer_OGL& vertices,
                     ShaderProgramEntryPtr& program, uint32_t number, bool textured, const SamplerState* sampler);
    void ClearGeometry(RenderGeometry& geometry);
    void EmptyBatch();
    void NoteDraw(const RenderItem& item, const void* vertices, size_t vertexBytes, const void* indices,
                  size_t indexBytes);
    void MixDigest(const void* data, size_t bytes);
    void AgeIndexBuffers();
    void ReleaseIndexBuffers();

    SceneRenderer* m_renderer = nullptr;
    int32_t m_targetMode = 1;
    int32_t m_origin[2] = {0, 0};
    uint64_t m_defines[2] = {0, 0};
    int32_t m_targetWidth = -1;
    int32_t m_targetHeight = -1;
    std::vector<RenderItem> m_items;
    int32_t m_mode = kQuads;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    const Texture_OGL* m_texture = nullptr;
    bool m_opaque = false;
    float m_lineWidth = 1.0f;
    Section<Batch2DVertex> m_quad;
    IndexBuffer_OGL m_quadIndices;
    Section<Batch2DLineVertex> m_line;
    Section<Batch2DVertex> m_triangle;
    std::vector<Batch2DVertex> m_triangleVertices;
    std::vector<uint16_t> m_triangleIndices;
    std::deque<IndexEntry> m_triangleIndexBuffers;
    float m_thickCorners[8] = {};
    int32_t m_viewportRect[4] = {-1, -1, -1, -1};
    bool m_viewportOutOfBounds = false;
    float m_projection[16] = {};
    uint64_t m_pictureDigest = 0;
    uint64_t m_pictureDraws = 0;
};

}  // namespace mrv
