/*
 * Builds and tears down the framebuffer that the scene's cube capture draws into, and flips the
 * renderer settings that go with capture mode. SetFarDistanceMode drives it: m_enabled is set
 * first because CreateResources refuses to work without it, then the environment, culling, shadow
 * and effect settings follow, and the target is built last. The device callbacks reuse the same
 * release and create steps, so a lost or resized device rebuilds the target only while m_enabled
 * holds. The cube itself is shared with the renderer, while the depth texture belongs to this
 * object.
 */
#include "client/scene/world/CubeCaptureTarget.h"

#include <algorithm>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// When the block in the sunlight shadow slot is not a SunShadowRange, the cast gives null and the
// distance stays as it was.
void SetSunShadowFarDistance(EffectBlockSet& effects, float distance) {
    if (auto* range = dynamic_cast<SunShadowRange*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS))) {
        range->SetCascadeFarDistance(distance);
    }
}

}  // namespace

CubeCaptureTarget::CubeCaptureTarget(SceneRenderer* renderer)
    : m_renderer(renderer), m_cube(renderer != nullptr ? renderer->CaptureCube() : nullptr) {
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupDefault);
}

CubeCaptureTarget::~CubeCaptureTarget() {
    ReleaseResources();
    Unregister();
}

void CubeCaptureTarget::FaceSizeFromBackBuffer() {
    // A 1920 by 1080 back buffer gives faces of 960 pixels. Without a renderer the previous size
    // stays, at first kInitialFaceSize.
    if (m_renderer != nullptr) m_faceSize = std::max(m_renderer->BackBufferWidth(), m_renderer->BackBufferHeight()) / 2;
}

bool CubeCaptureTarget::CreateResources() {
    if (!m_enabled) return false;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr || !m_cube || m_faceSize <= 0) return false;
    TextureDesc colour;
    colour.width = colour.height = m_faceSize;
    colour.depth = 1;
    colour.format = kColourFormat;
    colour.samples = 1;
    TextureDesc depth = colour;
    depth.format = kDepthFormat;
    bool cubeMade = false, depthMade = false;
    // The lambda writes to locals by reference, which works because the call waits for it to run
    // before they are read.
    const Waited<bool> ran = context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        cubeMade = m_cube->CreateGL(colour, nullptr);
        depthMade = m_depth->CreateGL(depth, nullptr);
    });
    // Made again over live objects, the list still holds the cube once.
    m_colourAttachments.assign(1, m_cube.get());
    if (!ran.value || !cubeMade || !depthMade) return false;
    // The framebuffer is made last, since it joins the two textures and starts on the first cube
    // face.
    return m_target->CreateFromTextures(m_colourAttachments, m_depth.get(), 0, 0, 0, kFirstFace).value;
}

void CubeCaptureTarget::ReleaseResources() {
    if (m_cube) m_cube->Release();
    m_depth->Release();
    m_target->ReleaseGLObjects();
    // The list holds raw pointers, so it is emptied together with the textures it names.
    m_colourAttachments.clear();
}

void CubeCaptureTarget::OnDeviceLost() { ReleaseResources(); }

void CubeCaptureTarget::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        // The size is taken even with capture mode off, when CreateResources then returns at once.
        FaceSizeFromBackBuffer();
        CreateResources();
    } else if (phase == 0) {
        ReleaseResources();
    }
}

void CubeCaptureTarget::OnDeviceEvent(const DeviceEvent*) {
    ReleaseResources();
    FaceSizeFromBackBuffer();
    CreateResources();
}

namespace {

// The off half of a mode switch.
void LeaveCaptureMode(CubeCaptureTarget& target, EffectBlockSet& effects, bool refraction, bool ssao) {
    // SetEnabled asks a block that is not ready for its availability and initialisation; the
    // request stays off when either fails.
    if (refraction) effects.SetEnabled(EFFECT_REFRACTION, true);
    if (ssao) effects.SetEnabled(EFFECT_SSAO, true);
    // ReleaseResources is private and this helper is no friend of the class, so the public loss
    // handler does the release.
    target.OnDeviceLost();
}

}  // namespace

bool SetFarDistanceMode(CubeCaptureTarget& target, bool mode, EffectBlockSet& effects) {
    target.m_enabled = mode;
    EnvironmentSettingsStack* stack = target.m_renderer != nullptr ? &target.m_renderer->EnvironmentStack() : nullptr;
    // An empty stack has no top entry to change, hence the count test.
    if (stack != nullptr && stack->Count() != 0) stack->Top().equirectangular.enabled = mode ? 1 : 0;
    OcclusionCullingEnabled = !mode;
    SetSunShadowFarDistance(effects, mode ? SunShadowRange::kCaptureFarDistance : SunShadowRange::kStandardFarDistance);
    if (!mode) {
        LeaveCaptureMode(target, effects, target.m_refractionRequested, target.m_ssaoRequested);
        return false;
    }
    // Both states are recorded before the effects are switched off below; read afterwards, they
    // would be false and nothing would be restored on leaving.
    target.m_refractionRequested = effects.IsEnabled(EFFECT_REFRACTION);
    target.m_ssaoRequested = effects.IsEnabled(EFFECT_SSAO);
    effects.SetEnabled(EFFECT_REFRACTION, false);
    effects.SetEnabled(EFFECT_SSAO, false);
    target.FaceSizeFromBackBuffer();
    if (target.CreateResources()) return true;
    // Faces drawn into an incomplete framebuffer show nothing: capture mode goes off again.
    Logger::Instance().Printf("Cube capture: the %d-pixel cube target could not be made; capture mode stays off",
                              target.FaceSize());
    // The nested call takes the switch-off path and returns there, so it goes one level deep and
    // restores the effects just recorded.
    SetFarDistanceMode(target, false, effects);
    return false;
}

}  // namespace mrv
