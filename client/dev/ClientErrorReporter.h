// The client error report: where its texts and states come from, and the checksums of the
// messages already reported in this run (sending comes with the error pages).
#pragma once

#include <cstdint>
#include <unordered_set>

namespace mrv {

class ClientReportInfo;

class ClientErrorReporter {
public:
    // source: the application's report queries (not owned).
    explicit ClientErrorReporter(const ClientReportInfo* source) : m_source(source) {}

    const ClientReportInfo* Source() const { return m_source; }
    size_t ReportedCount() const { return m_reported.size(); }
    bool WasReported(uint32_t checksum) const { return m_reported.count(checksum) != 0; }

private:
    const ClientReportInfo* m_source;
    std::unordered_set<uint32_t> m_reported;
};

}  // namespace mrv
