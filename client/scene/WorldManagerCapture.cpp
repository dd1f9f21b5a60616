// The manager's side of the square lighting: the shared cache, its clearing and the view
// render of the current scene.
#include "client/scene/WorldManager.h"

#include "client/scene/world/SquareIrradianceCapture.h"

namespace mrv {

void WorldManager::AttachIrradianceCapture(WorldScene& scene) {
    scene.sharedIrradianceCache = &irradianceCache;
    if (scene.irradianceCapture) scene.irradianceCapture->SetCurrentSceneSource([this] { return CurrentScene(); });
}

void WorldManager::ClearIrradianceCache() {
    irradianceCache.Clear();
    WorldScene* scene = CurrentScene();
    if (scene != nullptr && scene->irradianceCapture) scene->irradianceCapture->RequeueAllSquares();
}

bool WorldManager::RenderCurrentScene(RenderTarget_OGL* target, int32_t frame, const ViewCamera& camera,
                                      const WorldViewport& viewport, const WorldScene::CameraRecord& position,
                                      float nearDistance, float farDistance, int32_t kind, uint32_t flags) {
    WorldScene* scene = CurrentScene();
    if (scene == nullptr) return false;
    if (scene->irradianceCapture && scene->irradianceCapture->IsOn()) {
        scene->irradianceCapture->RenderQueuedFaces(frame, 1, 9, false);
    }
    return scene->RenderToTarget(target, frame, camera, viewport, position, nearDistance, farDistance, kind, -1,
                                 flags);
}

}  // namespace mrv
