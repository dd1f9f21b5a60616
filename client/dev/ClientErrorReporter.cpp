// Reporting a client error once per message.
#include "client/dev/ClientErrorReporter.h"

#include <cstdio>
#include <cstring>

#include "core/crash/CallStack.h"
#include "core/hash/Crc32.h"

namespace mrv {

void ClientErrorReporter::Report(const char* message, const CallStackRecord* stack, int32_t flags) {
    const char* text = message != nullptr ? message : "";
    const uint32_t checksum = Crc32Update(text, std::strlen(text), 0xFFFFFFFFu);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_reported.insert(checksum).second) {
            return;
        }
    }
    // Written whether or not the process log is shown: an error report is never silent.
    std::fprintf(stderr, "Client error report %08X (flags %d, %d frames): %s\n", checksum, flags,
                 stack != nullptr ? stack->count : 0, text);
}

size_t ClientErrorReporter::ReportedCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reported.size();
}

bool ClientErrorReporter::WasReported(uint32_t checksum) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reported.count(checksum) != 0;
}

}  // namespace mrv
