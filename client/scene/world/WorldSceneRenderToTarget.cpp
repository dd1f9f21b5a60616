// One view of the scene into a target: the square lighting's read-backs first, then the
// checks a view needs (focus square, environment parameters, a ready sky box), the frame's
// bookkeeping and the world render.
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr uint32_t kKeepEnvironmentFlag = 0x20;

}  // namespace

IrradianceCache& WorldScene::ActiveIrradianceCache() {
    if (m_instanceMap || sharedIrradianceCache == nullptr) return irradianceCache;
    return *sharedIrradianceCache;
}

void WorldScene::DispatchJobs() {
    if (irradianceCapture && irradianceCapture->IsOn()) irradianceCapture->Dispatch();
}

bool WorldScene::RenderToTarget(RenderTarget_OGL* target, int32_t frame, const ViewCamera& camera,
                                const WorldViewport& viewport, const CameraRecord& position, float nearDistance,
                                float farDistance, int32_t kind, int32_t viewValue, uint32_t flags) {
    (void)nearDistance;
    if (m_renderer == nullptr) return false;
    DispatchJobs();
    if (!focusSquare) return false;

    renderingView = true;
    visibleLevelLimit = kind;
    cameraLevel = position.level;
    if ((flags & kKeepEnvironmentFlag) == 0 || !currentEnvironment) {
        UpdateEnvironment(position, farDistance);
        if (!currentEnvironment) return false;
    }
    if (skyBox && !skyBox->IsReady()) return false;

    // Only the main view fills the pickable list again; the other views leave it as it is.
    if (viewValue == -1) ClearPickables();
    ResetNodeOwners();
    m_drawContext.Frame().parts.frameSeconds = float(FrameClock::DeltaSeconds());
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    // The scene target is the renderer's G-buffer: its size decides ambient occlusion and
    // refraction, and the pre-pass and the SSAO pass borrow it for the frame.
    const RenderTargetHandle& sceneTarget = m_renderer->FrameTargetHandle(SceneRenderer::kGBufferSlot);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The view value is the culling layer (-1: the main view's).
    Render(m_drawContext, target, sceneTarget, this, frame, viewValue, effects, skyBox.get(), nullptr, 0, camera, viewport,
           clear, 1, int32_t(flags));
    viewPosition = position.position;
    renderedOnce = true;
    // The main view's transforms and viewport: picking and the world's screen texts project
    // through them.
    if (viewValue == -1) {
        pickViewTransform = camera.view;
        pickProjection = camera.projection;
        pickViewport = {viewport.x, viewport.y, viewport.width, viewport.height};
        pickViewKept = true;
        for (size_t i = 0; i < viewPlanes.size(); ++i) {
            const Plane& plane = camera.frustum.planes[i];
            viewPlanes[i] = Vector4(plane.a, plane.b, plane.c, plane.d);
        }
        viewPlanesKept = true;
        lastRenderPosition = position.position;
    }
    DrawNodesForView(frame);
    return true;
}

bool WorldScene::GetViewMatrices(Matrix4x4& view, Matrix4x4& viewProjection) const {
    if (!pickViewKept) return false;
    view = pickViewTransform;
    Multiply(viewProjection, pickViewTransform, pickProjection);
    return true;
}

}  // namespace mrv
