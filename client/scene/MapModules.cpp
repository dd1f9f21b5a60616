#include "client/scene/MapModules.h"

namespace mrv {

void MinimapModule::OnMainStateChange(int32_t, int32_t) {
    m_state = State{};
    if (m_renderer) {
        m_renderer->ResetSquares();
    }
}

}  // namespace mrv
