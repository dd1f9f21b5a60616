// The manager's side of the square lighting: the shared cache, its clearing and the view
// render of the current scene.
#include "client/scene/WorldManager.h"

#include "client/renderer/core/OcclusionGrid.h"
#include "client/scene/world/SceneJobSet.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

void WorldManager::AttachIrradianceCapture(WorldScene& scene) {
    scene.sharedIrradianceCache = &irradianceCache;
    if (scene.irradianceCapture) scene.irradianceCapture->SetCurrentSceneSource([this] { return CurrentScene(); });
}

void WorldManager::ClearProbeCache() {
    irradianceCache.Clear();
    WorldScene* scene = CurrentScene();
    if (scene != nullptr && scene->irradianceCapture) scene->irradianceCapture->InvalidateProbes();
}

bool WorldManager::RenderFrame(RenderTarget_OGL* target, int32_t frame, const ViewCamera& camera,
                               const WorldViewport& viewport, const WorldScene::CameraRecord& position,
                               float nearDistance, float farDistance, int32_t kind, uint32_t flags) {
    WorldScene* scene = CurrentScene();
    DeferredRenderContext_OGL* context = GetRenderDevice() != nullptr ? GetRenderDevice()->GetMainContext() : nullptr;
    if (scene == nullptr) {
        if (context != nullptr && target != nullptr) {
            const ClearColour zero{0.0f, 0.0f, 0.0f, 0.0f};
            context->SetRenderTarget(target);
            context->ClearRenderTargetColour(target, &zero, 1);
        }
        return false;
    }
    // The frame's water query and light gathering follow the capture mode and the process-wide
    // occlusion-readback switch the mode sets.
    WorldFrameParts& parts = scene->DrawContext().Frame().parts;
    parts.captureMode = viewResources && viewResources->Enabled();
    parts.occlusionReadback = OcclusionCullingEnabled;
    if (scene->irradianceCapture && scene->irradianceCapture->IsOn()) {
        scene->irradianceCapture->GatherVisibleSquares(frame, 1, 9, false);
    }
    // Capture mode: the enabled faces of the cube first, in face order, from the camera's point
    // and turned with the camera.
    if (viewResources && viewResources->Enabled() && viewResources->Target() != nullptr) {
        RenderTarget_OGL* cube = viewResources->Target();
        const int32_t size = viewResources->FaceSize();
        const WorldViewport faceViewport{0, 0, size, size, 0.0f, 1.0f};
        for (uint32_t face = 0; face < 6; ++face) {
            if (viewResources->FaceEnables()[face] == 0) continue;
            // Each face looks along its cube-map direction in the camera's frame; the cube's
            // faces are square.
            const ViewCamera faceCamera =
                SceneJobSet::CubeFaceCamera(camera, position.position, face, 1.0f, nearDistance, farDistance);
            cube->KeepAliveForFrame();
            cube->SetCubeFace(0, CubeCaptureTarget::kFirstFace + face);
            if (faceObserver) faceObserver(CubeCaptureTarget::kFirstFace + face);
            scene->RenderToTarget(cube, frame, faceCamera, faceViewport, position, nearDistance, farDistance,
                                  kCaptureLevelLimit, -1, 1);
        }
    }
    return scene->RenderToTarget(target, frame, camera, viewport, position, nearDistance, farDistance, kind, -1,
                                 flags);
}

}  // namespace mrv
