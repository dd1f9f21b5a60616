// The blocks that carry per-view and per-target state: the view transforms (VIEW_TRANSFORMS,
// uniform block "ViewTransforms" at 0), the clip plane (CLIP_PLANE, "ClipPlane" at 9), the
// viewport lookup scale (VIEWPORTLOOKUPSCALE, "ViewportLookupScale" at 5) and the 2-D projection
// (VERTEX_TRANSFORMS2D, a plain uniform); and the view record the reflection block embeds.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "client/camera/SceneCamera.h"
#include "client/renderer/lighting/UniformBufferBlock.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {


class ViewTransforms final : public UniformBufferBlock {
public:
    static constexpr uint32_t kBindingPoint = 0;
    static constexpr uint32_t kBlockBytes = 224;

    ViewTransforms(SceneRenderer* owner, const EffectBlockSet* set);

    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    // Fills the image from the view and projection with uZBufferParams (near x far,
    // near - far, far, near), then uploads it when it changed.
    void SetTransforms(const Matrix4x4& view, const Matrix4x4& projection, float nearClip, float farClip);
    const ViewConstants& Image() const { return m_image; }

private:
    ViewConstants m_image;
};

class ClipPlane final : public UniformBufferBlock {
public:
    static constexpr uint32_t kBindingPoint = 9;
    static constexpr uint32_t kBlockBytes = 16;

    ClipPlane(SceneRenderer* owner, const EffectBlockSet* set);

    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    // (a, b, c, d): shaders discard a world position p with dot((p, 1), plane) < 0.
    void SetPlane(const Vector4& plane);
    const Vector4& Plane() const { return m_plane; }

private:
    Vector4 m_plane{0.0f, 0.0f, 0.0f, 0.0f};
};

class ViewportLookupScale final : public UniformBufferBlock {
public:
    static constexpr uint32_t kBindingPoint = 5;
    static constexpr uint32_t kBlockBytes = 16;

    ViewportLookupScale(SceneRenderer* owner, const EffectBlockSet* set);

    // Only the zero-filled buffer: the size reaches it with the next SetViewportSize.
    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;

    // Sets the size of the set's block of index 93 and uploads (1 / w, 1 / h, w, h) when it
    // changed; returns the block and the size it had before, for the caller to put back.
    static std::pair<ViewportLookupScale*, std::array<float, 2>> SetViewportSize(EffectBlockSet& set, float width,
                                                                                 float height);
    std::array<float, 2> Size() const { return {m_width, m_height}; }

private:
    std::array<float, 4> Values() const { return {1.0f / m_width, 1.0f / m_height, m_width, m_height}; }

    float m_width = 1.0f;
    float m_height = 1.0f;
};

// The 2-D batch's orthographic projection as "uProjectionMatrix".
class VertexTransforms2D final : public RendererEffectBlock {
public:
    VertexTransforms2D(SceneRenderer* owner, const EffectBlockSet* set) : RendererEffectBlock(owner, set) {}

    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    void SetProjection(const Matrix4x4& projection) { m_projection = projection; }
    const Matrix4x4& Projection() const { return m_projection; }

private:
    Matrix4x4 m_projection;
};

}  // namespace mrv
