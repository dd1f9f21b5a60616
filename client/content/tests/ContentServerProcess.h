// Test helpers of the content worker: the loopback content server as a child process (ports,
// log lines), files of the standard content set, a steady clock the tests move forward, and
// bounded waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/time/SteadyClock.h"
#include "net/tests/ChildProcess.h"

namespace mrv::test {

using ByteVector = std::vector<uint8_t>;

inline ByteVector ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef MRV_CONTENT_STANDARD_DIR
inline std::string StandardFile(const std::string& name) { return std::string(MRV_CONTENT_STANDARD_DIR) + "/" + name; }
#endif

// Polls until done() holds, at most timeoutMs; the last answer of done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The steady clock plus an offset the test moves forward; installed while the object lives.
class SteppedClock {
public:
    SteppedClock() { SetSteadyClockSource(&SteppedClock::Now); }
    ~SteppedClock()
    {
        SetSteadyClockSource(nullptr);
        s_offsetNs.store(0);
    }
    static void AdvanceMs(uint64_t ms) { s_offsetNs.fetch_add(ms * 1000000u); }

private:
    static uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count()) +
               s_offsetNs.load();
    }
    static inline std::atomic<uint64_t> s_offsetNs{0};
};

class ContentServerProcess {
public:
    // Starts the server on root (the standard set when empty, where the test has it) with extra
    // switches.
    bool Start(const std::vector<std::string>& options = {}, const std::string& root = "")
    {
#ifdef MRV_CONTENT_STANDARD_DIR
        const std::string folder = root.empty() ? std::string(MRV_CONTENT_STANDARD_DIR) : root;
#else
        const std::string folder = root;
#endif
        char pattern[] = "/tmp/mrv_kv5_log_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        m_log = pattern;
        std::vector<std::string> argv = {MRV_CONTENTSERVER_PATH, "--root", folder, "--log", m_log};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!m_child.Start(argv)) {
            return false;
        }
        const std::string line = m_child.ReadLine();
        return std::sscanf(line.c_str(), "tcp=%d plain=%d http=%d", &m_secure, &m_plain, &m_http) == 3;
    }
    ~ContentServerProcess()
    {
        m_child.Stop();
        if (!m_log.empty()) {
            std::remove(m_log.c_str());
        }
    }

    pid_t Pid() const { return m_child.Pid(); }
    std::string SecureAddress() const { return "127.0.0.1:" + std::to_string(m_secure); }
    std::string PlainAddress() const { return "127.0.0.1:" + std::to_string(m_plain); }
    std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(m_http); }

    std::vector<std::string> LogLines() const
    {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        return lines;
    }
    size_t Count(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& l : LogLines()) {
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    bool Has(const std::string& prefix) const { return Count(prefix) != 0; }
    // Waits until count lines start with prefix.
    bool WaitLog(const std::string& prefix, size_t count = 1, int timeoutMs = 10000) const
    {
        return WaitFor([&] { return Count(prefix) >= count; }, timeoutMs);
    }

private:
    ChildProcess m_child;
    std::string m_log;
    int m_secure = 0;
    int m_plain = 0;
    int m_http = 0;
};

}  // namespace mrv::test
