#include "client/scene/MapModules.h"

namespace mrv {

void MinimapModule::OnMainStateChange(int32_t, int32_t) {
    m_state = State{};
    if (m_renderer) {
        m_renderer->ResetSquares();
    }
}

bool CameraPathSet::SetKeyframe(int32_t path, size_t index, const float* values, size_t count) {
    if (path != 0 && path != 1) {
        return false;
    }
    std::vector<Keyframe>& keyframes = m_paths[size_t(path)].keyframes;
    if (keyframes.size() <= index) {
        keyframes.resize(index + 1);
    }
    keyframes[index].values.assign(values, values + count);
    return true;
}

}  // namespace mrv
