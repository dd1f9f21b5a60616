// The developer console the client creates: opened and closed by its toggle, printing the
// client's version the first time it opens. Until the console is drawn its lines go to the
// process log (and are kept, with their message types, for the console's own view).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "app/IClientModule.h"

namespace mrv {

class GameConsole final : public IClientModule {
public:
    static constexpr int32_t kClientBuild = 921;
    static constexpr int32_t kClientSubBuild = 4;

    struct Line {
        // The message type (2 information, 3 warnings and login results).
        int32_t type;
        std::string text;
    };

    // application: the client that owns the console (not owned).
    explicit GameConsole(void* application) : m_application(application) {}
    ~GameConsole() override = default;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Opens a closed console and closes an open one; the first opening prints the version.
    void Toggle();
    bool IsOpen() const { return m_open; }

    // One formatted line of a message type, kept in the typed output list and logged.
    void PrintfV(int32_t type, const char* format, va_list args);
    void Printf(int32_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const std::vector<Line>& Lines() const { return m_lines; }

    void* Application() const { return m_application; }

private:
    void* m_application;
    bool m_open = false;
    bool m_versionShown = false;
    std::vector<Line> m_lines;
};

}  // namespace mrv
