// The world view's detached developer view and its toggle.
#include "client/scene/WorldViewModule.h"

namespace mrv {

void WorldViewModule::ToggleDetachedView()
{
    if (CameraMode() == kFreeCameraMode) {
        m_detached = !m_detached;
    } else if (!m_detached) {
        return;
    }
    if (!m_detached) return;
    m_flyController.Attach(&m_detachedView);
    // The fly controller rebuilds the rotation from the accumulated angles: they restart too.
    m_detachedView.m_yaw = m_detachedView.m_pitch = m_detachedView.m_roll = 0.0f;
    m_detachedView.m_rotation = Quaternion{};
    m_detachedView.m_position = Vector3{};
    Vector3 eye;
    if (ViewCamera().GetEyePositionF(eye)) m_detachedView.TranslateLocal(eye);
}

}  // namespace mrv
