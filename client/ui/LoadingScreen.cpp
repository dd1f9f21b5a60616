// The loading screen's state.
#include "client/ui/LoadingScreen.h"

#include "core/log/Logger.h"

namespace mrv {

void LoadingScreen::SetMode(int32_t mode, int32_t argument) {
    if (mode != m_mode || argument != m_modeArgument) {
        Logger::Instance().Printf("Loading screen mode %d (%d)", mode, argument);
    }
    m_mode = mode;
    m_modeArgument = argument;
}

void LoadingScreen::Draw() {
    if (m_visible) {
        ++m_draws;
    }
}

void LoadingScreen::Close() { m_visible = false; }

}  // namespace mrv
