// The process-wide log object: owns the line prefix (the writing thread's label) and an
// optional stderr output that is off unless the environment variable MRV_LOG is "1".
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace mrv {

// Replaces text with the calling thread's label: "[MAIN]" on the main thread, else "[name]",
// else "[%04X]" with the low 32 bits of the thread id.
void GetThreadLabel(std::string& text);
// The label rule on explicit values.
void FormatThreadLabel(std::string& text, bool isMain, const char* name, uint64_t threadId);

class Logger {
public:
    using PrefixFn = void (*)(std::string& text);

    // Constructed on the first call (thread-safe), destroyed at process exit.
    static Logger& Instance();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    PrefixFn Prefix() const { return m_prefix; }
    void SetPrefix(PrefixFn prefix) { m_prefix = prefix; }

    // Builds one line: the prefix, a space, then text.
    void FormatLine(std::string& out, const char* text) const;

    bool OutputEnabled() const { return m_outputEnabled.load(std::memory_order_relaxed); }
    void SetOutputEnabled(bool enabled) { m_outputEnabled.store(enabled, std::memory_order_relaxed); }

    // Writes one prefixed line (with a trailing newline) to stderr when output is enabled.
    void Write(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args);

private:
    Logger();

    PrefixFn m_prefix;
    std::atomic<bool> m_outputEnabled;
};

}  // namespace mrv
