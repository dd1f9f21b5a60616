// The client error report: where its texts and states come from, and the checksums of the
// messages already reported in this run, so each message is reported once. Until reports are
// sent to the error service they go to standard error.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace mrv {

class ClientReportInfo;
struct CallStackRecord;

class ClientErrorReporter {
public:
    // source: the application's report queries (not owned).
    explicit ClientErrorReporter(const ClientReportInfo* source) : m_source(source) {}

    // Reports message once per run (by its CRC-32); stack is null for an error without one,
    // flags say which parts of the client's state go with it. Any thread.
    void Report(const char* message, const CallStackRecord* stack, int32_t flags);

    const ClientReportInfo* Source() const { return m_source; }
    size_t ReportedCount() const;
    bool WasReported(uint32_t checksum) const;

private:
    const ClientReportInfo* m_source;
    mutable std::mutex m_lock;
    std::unordered_set<uint32_t> m_reported;
};

}  // namespace mrv
