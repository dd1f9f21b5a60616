// The parts that describe a draw or a dispatch (geometry, states and bindings, target set-up,
// shader bindings) and the process-wide pools they come from.
#pragma once

#include <cstdint>
#include <memory>

#include "hal/render/OGL/caches/ChunkedPool.h"
#include "hal/render/OGL/caches/SmallList.h"

namespace mrv {

class Buffer_OGL;
class Texture_OGL;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class VertexLayout;
class VertexArrayObject_OGL;
struct SamplerState;
class DepthStencilState;
class RasterizerState;
class BlendState;

struct Viewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float nearDepth = 0.0f, farDepth = 1.0f;
};

struct ScissorRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct UniformBufferBinding {
    uint32_t index;
    const Buffer_OGL* buffer;
};

struct TextureBinding {
    const Texture_OGL* texture;
    const SamplerState* sampler;
    uint32_t unit;
    int32_t location;  // sampler uniform location
    uint32_t flags;
};

// Image access code of an image binding: 0 read, 1 write, 2 read-write (the body's table
// gives the GL enum).
using ImageAccess = uint32_t;

struct ImageBinding {
    const Texture_OGL* texture;
    uint32_t unit;
    ImageAccess access;
};

struct ClearColour {
    float r, g, b, a;
};

// Geometry bit: bind buffers and attribute pointers instead of a vertex array object.
inline constexpr uint32_t kGeometryNoVertexArray = 1;

struct RenderGeometry {
    // Layout and buffers; a layout unequal to the current one, a buffer with another GL name
    // or the no-vertex-array flag drop the geometry's vertex array.
    void SetVertexBuffer(const VertexLayout* layout, const Buffer_OGL* buffer);
    void SetVertexBuffers(const VertexLayout* layout, uint32_t count, const Buffer_OGL* const* buffers);
    void SetIndexBuffer(const Buffer_OGL* indexBuffer);
    void UpdateBufferNames();
    // Finds the geometry's vertex array in the cache when it has none.
    void PrepareVertexArray();

    int32_t m_primitiveType = -1;
    const Buffer_OGL* m_vertexBuffers[8] = {};
    const Buffer_OGL* m_indexBuffer = nullptr;
    const VertexLayout* m_vertexLayout = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_vertexBufferNames[8] = {};  // GL names cached when the geometry was filled
    uint32_t m_indexBufferName = 0;
    // The context generations those names were made in, taken with them: the replay checks a
    // recorded draw by these and never reads a buffer object, which its owner may have freed.
    uint64_t m_vertexBufferGenerations[8] = {};
    uint64_t m_indexBufferGeneration = 0;
    std::shared_ptr<const VertexLayout> m_layoutRef;
    std::shared_ptr<VertexArrayObject_OGL> m_vertexArray;

    // The recorded bound names stay; everything else returns to empty.
    void ResetForPool() {
        m_primitiveType = -1;
        for (auto& b : m_vertexBuffers) {
            b = nullptr;
        }
        m_indexBuffer = nullptr;
        m_vertexLayout = nullptr;
        m_flags = 0;
        m_layoutRef.reset();
        m_vertexArray.reset();
    }
};

struct RenderStateSet {
    const BlendState* m_blend = nullptr;
    const DepthStencilState* m_depthStencil = nullptr;
    const RasterizerState* m_rasterizer = nullptr;
    const ShaderProgram_OGL* m_program = nullptr;
    SmallList<UniformBufferBinding, 8> m_storageBuffers;
    SmallList<UniformBufferBinding, 1> m_baseUniformBuffers;
    SmallList<UniformBufferBinding, 8> m_uniformBuffers;
    SmallList<TextureBinding, 10> m_textures;
    // Checked for destruction at replay but not bound by the item.
    SmallList<TextureBinding, 1> m_secondaryTextures;

    void ResetForPool() {
        m_storageBuffers.ReleaseStorage();
        m_baseUniformBuffers.ReleaseStorage();
        m_uniformBuffers.ReleaseStorage();
        m_textures.ReleaseStorage();
        m_secondaryTextures.ReleaseStorage();
    }
};

struct RenderTargetSetup {
    const RenderTarget_OGL* m_renderTarget = nullptr;
    SmallList<Viewport, 1> m_viewports;
    SmallList<ScissorRect, 1> m_scissorRects;
    SmallList<ClearColour, 1> m_clearColours;
    float m_clearDepth = 1.0f;
    int32_t m_clearStencil = 0;
    uint32_t m_clearFlags = 0;  // 1 colour, 2 depth, 4 stencil

    void ResetForPool() {
        m_viewports.ReleaseStorage();
        m_scissorRects.ReleaseStorage();
        m_clearColours.ReleaseStorage();
    }
};

struct ShaderBindingSet {
    const ShaderProgram_OGL* m_program = nullptr;
    SmallList<UniformBufferBinding, 8> m_uniformBuffers;
    SmallList<TextureBinding, 8> m_textures;
    SmallList<ImageBinding, 8> m_images;

    void ResetForPool() {
        m_uniformBuffers.ReleaseStorage();
        m_textures.ReleaseStorage();
        m_images.ReleaseStorage();
    }
};

// Process-wide pools; items take their parts here. Guarded, since the render thread also takes
// set-ups for items that have none.
struct RenderGeometryPool {
    static SharedChunkedPool<RenderGeometry>& Instance();
};
struct RenderStateSetPool {
    static SharedChunkedPool<RenderStateSet>& Instance();
};
struct RenderTargetSetupPool {
    static SharedChunkedPool<RenderTargetSetup>& Instance();
};
struct ShaderBindingSetPool {
    static SharedChunkedPool<ShaderBindingSet>& Instance();
    // A set of the pool copied from source: the program by pointer, the lists entry by entry
    // into the new set's own storage.
    static ShaderBindingSet* AllocateCopy(const ShaderBindingSet& source);
};

}  // namespace mrv
