/*
 * Fills the view record from a camera's matrices and a water height, and later gives its targets
 * back through the manager stored in the record.
 */
#include "client/renderer/lighting/CausticsView.h"

namespace mrv {

void SetFrustumFromViewCamera(CausticsView& record, const ViewMatrices& matrices, float height)
{
    Frustum::SetFromMatrix(record.frustum, matrices.view, matrices.projection);
    record.position = {matrices.position[0], matrices.position[1], matrices.position[2]};
    record.view = matrices.view;
    record.projection = matrices.projection;
    record.viewProjection = matrices.viewProjection;
    record.waterHeight = height;
}

void CausticsView::ReleaseTargets()
{
    // Without a manager nothing is released, but the handles are still reset below, so the record
    // holds no targets either way.
    if (targets != nullptr) {
        for (RenderTargetHandle* handle : {&integerTarget, &floatTarget, &computeTarget}) {
            if (*handle) targets->Release(*handle);
        }
    }
    computeTarget.reset();
    floatTarget.reset();
    integerTarget.reset();
}

}  // namespace mrv
