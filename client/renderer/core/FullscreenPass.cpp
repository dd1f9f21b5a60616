/*
 * Keeps the vertex layout of a textured quad in step with the device and attaches that quad to
 * render items. The constructor builds the layout, device loss or reset phase 0 releases it, and
 * phase 1 builds it again. Derived passes call UseQuad before drawing, which ties their geometry
 * to this object's layout and blitter buffer.
 */
#include "client/renderer/core/FullscreenPass.h"

#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Off the render thread of a device whose main context defers its calls.
bool RecordsReleases() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    return main != nullptr && main->MustRecord();
}

}  // namespace

FullscreenPass::FullscreenPass(int32_t index) : RenderPass(index) {
    // Registration happens only if a device exists, which is why the destructor asks IsRegistered
    // before unregistering.
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupDefault);
    quadLayout.m_tracked = true;
    // Virtual calls in a constructor do not reach overrides, so a derived pass must build its own
    // device resources itself.
    FullscreenPass::CreateDeviceResources();
}

FullscreenPass::~FullscreenPass() {
    if (quadLayout.m_tracked && RecordsReleases()) quadLayout.NoteDestroyed();
    quadLayout.m_tracked = false;
    quadLayout.Reset();
    quadLayoutContexts = 0;
    if (IsRegistered()) Unregister();
}

uint32_t FullscreenPass::DeviceContextCount() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr) return kDefaultContextCount;
    // Two contexts give 2 and one gives 1; a device with neither falls back to the default, so the
    // result is never 0.
    const uint32_t n = uint32_t(device->GetMainContext() != nullptr) + uint32_t(device->GetSecondContext() != nullptr);
    return n != 0 ? n : kDefaultContextCount;
}

void FullscreenPass::OnDeviceLost() { ReleaseDeviceResources(); }

void FullscreenPass::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        CreateDeviceResources();
    } else if (phase == 0) {
        ReleaseDeviceResources();
    }
}

void FullscreenPass::CreateDeviceResources() {
    const VertexAttribute attributes[] = {VertexAttributeOf(shader_params::aVertexPosition_F3),
                                          VertexAttributeOf(shader_params::aTextureUV_F2)};
    quadLayout.CopyFrom(attributes, 2);
    quadLayout.NoteCreated();
    quadLayoutContexts = DeviceContextCount();
}

void FullscreenPass::ReleaseDeviceResources() {
    if (quadLayout.m_tracked && RecordsReleases()) quadLayout.NoteDestroyed();
    // Reset notes the destruction itself where it must; the note above covers the header.
    const bool tracked = quadLayout.m_tracked;
    quadLayout.m_tracked = false;
    quadLayout.Reset();
    // Tracking is put back so that the layout built after a reset is tracked as before; the
    // destructor leaves it off instead.
    quadLayout.m_tracked = tracked;
    quadLayoutContexts = 0;
}

void FullscreenPass::UseQuad(RenderGeometry& geometry, RenderItem& item) {
    // Layouts are compared by value, so a geometry already using an equal layout keeps its vertex
    // array. The geometry then holds pointers into this pass and must not be used after the pass
    // is gone.
    if (geometry.m_vertexLayout != nullptr && !(*geometry.m_vertexLayout == quadLayout)) geometry.m_vertexArray.reset();
    geometry.m_vertexLayout = &quadLayout;
    geometry.m_vertexBuffers[0] = &blitter.GetPlainBuffer();
    geometry.UpdateBufferNames();
    item.SetGeometry(&geometry);
}

}  // namespace mrv
