// The server's log file.
#include "ServerLog.h"

namespace mrv::contentserver {

// Writes log lines under a mutex and flushes them, so lines from several threads stay whole;
// without an open file, Line drops its text.
ServerLog::~ServerLog() {
    if (m_file) std::fclose(m_file);
}

bool ServerLog::Open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void ServerLog::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file) return;
    std::fputs(text.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

}  // namespace mrv::contentserver
