// The game console's toggle and printing.
#include "client/dev/GameConsole.h"

#include <cstdio>

#include "core/log/Logger.h"

namespace mrv {

namespace {
// Formats each message into one complete line, sends it to the process log and keeps the newest
// 500 lines with their types. Toggling flips the open state and, on the first opening, prints the
// version along the same path.
constexpr size_t kMaxLines = 500;
}  // namespace

void GameConsole::OnMainStateChange(int32_t, int32_t) {}

void GameConsole::Toggle() {
    m_open = !m_open;
    if (m_open && !m_versionShown) {
        m_versionShown = true;
        Printf(2, "Client Version: %i-%i", kClientBuild, kClientSubBuild);
    }
}

void GameConsole::PrintfV(int32_t type, const char* format, va_list args) {
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    std::string text;
    // The result is the full length without the terminator, so 1024 or more means the buffer cut
    // the text. The second pass can read args because the first used a copy.
    if (n >= int(sizeof buffer)) {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    } else if (n > 0) {
        text.assign(buffer, size_t(n));
    }
    Logger::Instance().Printf("Console(%d): %s", type, text.c_str());
    if (m_lines.size() >= kMaxLines) {
        m_lines.erase(m_lines.begin());
    }
    m_lines.push_back(Line{type, std::move(text)});
}

void GameConsole::Printf(int32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintfV(type, format, args);
    va_end(args);
}

}  // namespace mrv
