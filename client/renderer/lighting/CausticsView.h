// The caustics block's view record: the frustum, position and matrices of the camera above the
// water, the water plane's height, and the block's three targets ("CausticsInteger",
// "CausticsFloat", "CausticsCompute") with the manager that handed them out (not owned).
#pragma once

#include "client/camera/SceneCamera.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

struct CausticsView {
    Frustum frustum;
    Vector3 position;
    Matrix4x4 view = Matrix4x4::Identity();
    Matrix4x4 projection = Matrix4x4::Identity();
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    float waterHeight = 0.0f;
    RenderTargetHandle integerTarget;
    RenderTargetHandle floatTarget;
    RenderTargetHandle computeTarget;
    RenderTargetManager* targets = nullptr;

    // Gives each target back to the manager in field order (empty handles are skipped), then
    // drops what the handles still hold, the third first.
    void ReleaseTargets();
};

// The record's frustum from the view and projection matrices, a copy of the position and the
// three matrices, and the water plane height.
void SetFrustumFromViewCamera(CausticsView& record, const ViewMatrices& matrices, float height);

}  // namespace mrv
