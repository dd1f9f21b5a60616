// Copies a texture into a render target by drawing one quad over the viewport, recorded as a
// render item on the calling thread. The renderer, the post chain, the passes and the loading
// screen each own one.
#pragma once

#include <cstdint>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
struct RenderItem;
struct SamplerState;

// Points the item at the target within one viewport: the given one, else the target's whole first
// colour (or depth) texture, else the whole surface when there is no target.
void SetTargetAndViewport(DeferredRenderContext_OGL& context, RenderItem& item, RenderTarget_OGL* target,
                          const Viewport* viewport);

class TextureBlitter : public IDeviceListener {
public:
    // Vertex sizes of the two quads: position and texture coordinates, then a colour.
    static constexpr uint32_t kPlainStride = 20;
    static constexpr uint32_t kColouredStride = 36;

    TextureBlitter();
    ~TextureBlitter() override;

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;
    void OnDeviceEvent(const DeviceEvent* event) override;

    virtual void CreateDeviceResources();
    virtual void ReleaseDeviceResources();

    // A null target is the context's default framebuffer; a null viewport covers the target.
    // Each answers whether it drew: a target whose first colour attachment is of a kind the
    // blit does not handle draws nothing.
    bool Blit(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate, RenderTarget_OGL* target,
              const Texture_OGL* source, const SamplerState* sampler, const Viewport* viewport, int32_t cubeFace = 0);
    // Through the caller's program, which sets its other uniforms itself; the source goes to
    // unit 0 at `samplerName`.
    bool BlitRegion(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate, RenderTarget_OGL* target,
                    const Texture_OGL* source, const char* samplerName, ShaderProgram_OGL* program,
                    const SamplerState* sampler, const Viewport* viewport);
    // Writes `depth`, clamped to 0 .. 1, as every pixel's clip-space depth.
    bool BlitWithDepth(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate, RenderTarget_OGL* target,
                       const Texture_OGL* source, const Viewport* viewport, float depth);
    void DrawQuad(DeferredRenderContext_OGL& context, RenderItem& item);

    // The binding lent to every item (its vertex array survives blits of one layout).
    const RenderGeometry& GetGeometryBinding() const { return m_geometry; }
    const VertexBuffer_OGL& GetPlainBuffer() const { return m_plain; }
    const VertexBuffer_OGL& GetColouredBuffer() const { return m_coloured; }

private:
    // Steps shared by the blits: viewport, target, program, layout and buffer. The item keeps
    // the caller's template otherwise.
    void Prepare(DeferredRenderContext_OGL& context, RenderItem& item, RenderTarget_OGL* target,
                 const Viewport* viewport, ShaderProgram_OGL* program, bool coloured);
    void CreateBuffers();
    // No layout, buffers or vertex array; every GL name unknown (-1).
    void MarkUnbound();

    // What identifies the layout of the last blit's program without reading that program.
    struct LayoutKey {
        uint32_t hash = 0;
        uint32_t attributes = 0;
        uint32_t streams = 0;
        uint32_t stride = 0;
        bool operator==(const LayoutKey&) const = default;
    };

    VertexBuffer_OGL m_plain;
    VertexBuffer_OGL m_coloured;
    RenderGeometry m_geometry;
    LayoutKey m_layoutKey;
    bool m_hasLayoutKey = false;
};

}  // namespace mrv
