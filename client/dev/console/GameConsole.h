// The developer console the client creates: the console base as a client module, printing the
// client's version the first time it opens. Printed lines also go to the process log.
#pragma once

#include <cstdint>

#include "app/IClientModule.h"
#include "client/dev/console/Console.h"

namespace mrv {

class GameConsole final : public Console, public IClientModule {
public:
    static constexpr int32_t kClientBuild = 921;
    static constexpr int32_t kClientSubBuild = 4;

    // application: the client that owns the console (not owned).
    explicit GameConsole(void* application, ConsoleSetup setup = {})
        : Console(std::move(setup)), m_application(application) {}
    ~GameConsole() override = default;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Opens a closed console and closes an open one; the first opening prints the version.
    void Toggle() override;

    void* Application() const { return m_application; }

private:
    void* m_application;
    bool m_versionShown = false;
};

}  // namespace mrv
