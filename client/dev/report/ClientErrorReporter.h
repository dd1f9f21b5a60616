// The client error report: one HTTP POST to the current world server's error page with the
// error text, the call stack as module-relative addresses and the client's status record, sent
// once for each distinct error. Every report also goes to standard error, once per message.
// Reports go out on the shared pool, never holding the reporting thread; a crash signal only
// writes its report to a spool file, which the next start sends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace mrv {

class ClientInfo;
class CrashException;
class HttpRequest;
struct CallStackRecord;

class ClientErrorReporter {
public:
    static constexpr int32_t kClientBuild = 921;
    // Flag bits.
    static constexpr int32_t kIncludeStack = 1;
    static constexpr int32_t kOncePerRun = 4;
    static constexpr const char* kErrorPage = "/vynclienterror.ws";
    // The longest the fatal-error road waits for its report.
    static constexpr uint32_t kFatalWaitSeconds = 5;
    static constexpr size_t kMaxStatusBytes = 256;

    // source: the application's report queries (not owned; may be null: nothing is sent).
    explicit ClientErrorReporter(const ClientInfo* source);
    ~ClientErrorReporter();
    ClientErrorReporter(const ClientErrorReporter&) = delete;
    ClientErrorReporter& operator=(const ClientErrorReporter&) = delete;

    // Reports message (stack null for an error without one) with the flags' parts. Any thread:
    // off "Main" with the values RefreshCrashValues last took. The transfer runs on the shared
    // pool unless wait is set, when it runs here for at most kFatalWaitSeconds.
    void Report(const char* message, const CallStackRecord* stack, int32_t flags, bool wait = false);
    // The record's text (or the given one) and its call stack. A crash signal's record goes to
    // the spool file only, with async-signal-safe calls.
    void ReportRecord(const CrashException& record, const char* text, int32_t flags);

    // The folder of the spool files (created when absent); empty: crashes are not spooled.
    // Sends and deletes the spooled reports of earlier runs, each once.
    void SetSpoolFolder(const std::string& folder);
    // On "Main": takes what the crash road and the reports off "Main" need from memory: the
    // module bases, the entry offset, the query's values and the status record. Again when they
    // change (a main-state change).
    void RefreshCrashValues();

    // The errors the process log was given (by the CRC-32 of the message).
    size_t ReportedCount() const;
    bool WasReported(uint32_t checksum) const;
    // The errors sent (by the report hash).
    bool WasSent(uint32_t hash) const;
    // Waits (bounded) for the transfers under way; for tests and shutdown.
    void WaitForTransfers(uint32_t limitMs);
    // Reports whose transfer has not finished yet.
    size_t TransfersInFlight();

    // The report hash: CRC-32 of the text (0 for an empty one), then for each frame the hash
    // rotated right by 8 bits XOR the frame's low 32 bits.
    static uint32_t ReportHash(const char* message, const CallStackRecord* stack);
    // The block: the text in code page 1252 with its 0, the stack fields when frames is not
    // null, the status record and the client kind. relative maps an address to its
    // module-relative form.
    static std::vector<uint8_t> BuildBlock(const std::string& message, const CallStackRecord* frames,
                                           uint64_t entryOffset, uint64_t (*relative)(uint64_t),
                                           const uint8_t* status, size_t statusLength, int32_t clientKind);
    // Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as %XX.
    static std::string PercentEncode(const std::string& bytes);

    const ClientInfo* Source() const { return m_source; }

private:
    struct Transfer;
    void Send(const std::string& url, const std::string& body, bool wait);
    void ReapTransfers();
    void SpoolCrash(const CrashException& record, int32_t flags);

    const ClientInfo* m_source;
    mutable std::mutex m_lock;
    std::unordered_set<uint32_t> m_reported;
    std::set<uint32_t> m_sentHashes;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
};

}  // namespace mrv
