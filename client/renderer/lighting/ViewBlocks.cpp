/*
 * Supplies per-view shader data: camera transforms, a clip plane, the viewport lookup scale and a
 * 2D projection. The first three keep a CPU copy that their setters change and upload, and Bind
 * attaches the buffer or sends that copy as plain uniforms. The 2D projection has no buffer here
 * and is set directly on the program.
 */
#include "client/renderer/lighting/ViewBlocks.h"

#include "client/renderer/lighting/EffectBlockSet.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

// The base class keeps references to these names, so they have static lifetime rather than being
// built in the constructors.
const UniformName kViewTransformsBlock("ViewTransforms");
const UniformName kClipPlaneBlock("ClipPlane");
const UniformName kViewportLookupScaleBlock("ViewportLookupScale");

void SetMatrix(ShaderProgram_OGL& program, const UniformName& name, const Matrix4x4& matrix) {
    const int32_t location = program.GetUniformLocation(name);
    if (location >= 0) {
        SetUniformMatrix4fv(&program, location, 1, matrix.m, UNIFORM_FLAG_CACHED);
    }
}

}  // namespace

ViewTransforms::ViewTransforms(SceneRenderer* owner, const EffectBlockSet* set)
    : UniformBufferBlock(owner, set, kBindingPoint, kBlockBytes, kViewTransformsBlock) {}

// The image is uploaded as raw bytes, so its member layout has to match the shader block and
// kBlockBytes.
bool ViewTransforms::Update() { return CreateAndUpload(&m_image); }

void ViewTransforms::SetTransforms(const Matrix4x4& view, const Matrix4x4& projection, float nearClip,
                                   float farClip) {
    m_image.Build(view, projection);
    // The padding is part of the uploaded bytes; a fixed value keeps equal transforms equal byte
    // for byte.
    m_image.padding = 0.0f;
    // Near 10 and far 1000 give 10000, -990, 1000 and 10. With these, x / (z + d * y) is 10 at d =
    // 0 and 1000 at d = 1.
    m_image.uZBufferParams[0] = nearClip * farClip;
    m_image.uZBufferParams[1] = nearClip - farClip;
    m_image.uZBufferParams[2] = farClip;
    m_image.uZBufferParams[3] = nearClip;
    UploadWhenChanged(&m_image);
}

void ViewTransforms::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    if (DeviceHasUniformBuffers()) {
        // The storage list feeds compute-style bindings, the uniform list the draw itself.
        RenderStateSet& states = *item.GetStateSet();
        AddBaseUniformBuffer(states, kBindingPoint, &m_buffer);
        AddUniformBuffer(states, kBindingPoint, &m_buffer);
        return;
    }
    static const UniformName camera("uCameraPosition"), view("uViewMatrix"), projection("uProjectionMatrix"),
        viewProjection("uViewProjMatrix"), zBuffer("uZBufferParams");
    SetCachedVec3(program, camera, m_image.uCameraPosition);
    SetMatrix(program, view, m_image.uViewMatrix);
    SetMatrix(program, projection, m_image.uProjectionMatrix);
    SetMatrix(program, viewProjection, m_image.uViewProjMatrix);
    SetCachedVec4(program, zBuffer, m_image.uZBufferParams);
}

ClipPlane::ClipPlane(SceneRenderer* owner, const EffectBlockSet* set)
    : UniformBufferBlock(owner, set, kBindingPoint, kBlockBytes, kClipPlaneBlock) {}

bool ClipPlane::Update() { return CreateAndUpload(&m_plane); }

void ClipPlane::SetPlane(const Vector4& plane) {
    m_plane = plane;
    UploadWhenChanged(&m_plane);
}

void ClipPlane::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    if (!BindBuffer(item)) {
        static const UniformName plane("uClipPlane");
        // Passing the address of x relies on the vector's four floats lying next to each other in
        // order.
        SetCachedVec4(program, plane, &m_plane.x);
    }
}

ViewportLookupScale::ViewportLookupScale(SceneRenderer* owner, const EffectBlockSet* set)
    : UniformBufferBlock(owner, set, kBindingPoint, kBlockBytes, kViewportLookupScaleBlock) {}

// Only the zero-filled buffer is made here; the values are written by SetViewportSize.
bool ViewportLookupScale::Update() { return CreateDeviceResources(); }

std::pair<ViewportLookupScale*, std::array<float, 2>> ViewportLookupScale::SetViewportSize(EffectBlockSet& set,
                                                                                           float width,
                                                                                           float height) {
    // The cast relies on the set holding a ViewportLookupScale under this id.
    auto& block = static_cast<ViewportLookupScale&>(set.GetBlock(EFFECT_VIEWPORTLOOKUPSCALE));
    // Read before the members are overwritten, so that the caller gets the old size back and can
    // restore it later.
    const std::array<float, 2> previous = block.Size();
    block.m_width = width;
    block.m_height = height;
    const std::array<float, 4> values = block.Values();
    block.UploadWhenChanged(values.data());
    return {&block, previous};
}

void ViewportLookupScale::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    if (!BindBuffer(item)) {
        static const UniformName scale("uViewportLookupScale");
        const std::array<float, 4> values = Values();
        SetCachedVec4(program, scale, values.data());
    }
}

// The projection is set as a plain uniform whether or not the device has uniform buffers, under
// the same name that ViewTransforms uses on its plain path.
void VertexTransforms2D::Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    static const UniformName projection("uProjectionMatrix");
    SetMatrix(program, projection, m_projection);
}

}  // namespace mrv
