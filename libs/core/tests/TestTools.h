// Small helpers shared by the utility tests: running a command, reading its output and a file.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>

namespace mrv::test {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; returns its standard output, and its exit status in status.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The text without its trailing line ends (command output).
inline std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// A new folder "/tmp/<prefix>_XXXXXX", removed with everything in it when the process exits
// (tests run by the thousand, so their scratch folders must not pile up); empty on failure.
inline std::string MakeTempDirRemovedAtExit(const std::string& prefix)
{
    struct Registry {
        std::mutex mutex;
        std::vector<std::string> dirs;
        ~Registry()
        {
            for (const std::string& d : dirs) {
                std::error_code ec;
                std::filesystem::remove_all(d, ec);
            }
        }
    };
    static Registry registry;
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::string();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.dirs.push_back(pattern);
    return pattern;
}

// Writes bytes to a new temporary file and returns its path.
inline std::string WriteTempFile(const std::string& bytes)
{
    char path[] = "/tmp/mrv_util_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::string();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    ::close(fd);
    return path;
}

inline std::string Hex(const uint8_t* bytes, size_t n, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

// The path of an RSA private key of `bits` bits (PEM) made by openssl, beside the test program
// and shared by every test process of it: a large key takes seconds to make on a loaded
// machine, so one process makes it under a lock while the others wait. Empty on failure.
inline std::string SharedRsaKey(int bits)
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    const std::string pem = (program.parent_path() / ("test_rsa_" + std::to_string(bits) + ".pem")).string();
    const int lock = ::open((pem + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0) return std::string();
    std::string result;
    if (::flock(lock, LOCK_EX) == 0) {
        if (!std::filesystem::exists(pem, ec)) {
            // Made aside and renamed, so the key is whole or absent.
            const std::string part = pem + ".part";
            int status = -1;
            RunCommand("openssl genrsa -out '" + part + "' " + std::to_string(bits) + " 2>/dev/null", &status);
            if (status != 0 || std::rename(part.c_str(), pem.c_str()) != 0) std::remove(part.c_str());
        }
        if (std::filesystem::exists(pem, ec)) result = pem;
        ::flock(lock, LOCK_UN);
    }
    ::close(lock);
    return result;
}

// The lines a command prints, each under its first word with the words after it.
inline std::multimap<std::string, std::vector<std::string>> LinesByFirstWord(const std::string& command, int* status)
{
    std::istringstream in(RunCommand(command, status));
    std::multimap<std::string, std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        out.emplace(head, rest);
    }
    return out;
}

}  // namespace mrv::test
