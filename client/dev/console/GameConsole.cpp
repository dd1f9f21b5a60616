// The game console's toggle.
#include "client/dev/console/GameConsole.h"

namespace mrv {

void GameConsole::OnMainStateChange(int32_t, int32_t) {}

void GameConsole::Toggle() {
    auto lock = Lock();
    Console::Toggle();
    if (m_open && !m_versionShown) {
        m_versionShown = true;
        Printf(Result, "Client Version: %i-%i", kClientBuild, kClientSubBuild);
    }
}

}  // namespace mrv
