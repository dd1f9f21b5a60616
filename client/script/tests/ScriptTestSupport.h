// Script groups for the script tests, written by the script assembler (tools/scriptasm) from
// script texts, and the assembler's listing of the same texts.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "core/container/Packet.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// One assembler for the whole test program, answering script after script over a socket:
// starting the interpreter costs far more than assembling a test's script.
class AssemblerServer {
public:
    static AssemblerServer& Instance()
    {
        static AssemblerServer server;
        return server;
    }

    // The assembler's answer to text with the request flags ("-", "listing", "listing,nodefs");
    // false when no server answers (the caller runs the assembler on its own).
    bool Request(const std::string& flags, const std::string& text, int& status, std::string& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_socket < 0) return false;
        const std::string request = flags + " " + std::to_string(text.size()) + "\n" + text;
        std::string head;
        size_t length = 0;
        if (!SendAll(request) || !ReadLine(head) || !(std::istringstream(head) >> status >> length) ||
            !ReadBytes(length, out)) {
            Stop();
            return false;
        }
        return true;
    }

    AssemblerServer(const AssemblerServer&) = delete;
    AssemblerServer& operator=(const AssemblerServer&) = delete;

private:
    AssemblerServer()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        // Nothing else of the test's: a pipe it holds open must close when the test closes it.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::string python = MRV_PYTHON, script = MRV_SCRIPTASM, serve = "--serve";
        char* argv[] = {python.data(), script.data(), serve.data(), nullptr};
        const bool started = ::posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (started) {
            m_socket = ends[0];
        } else {
            ::close(ends[0]);
            m_pid = -1;
        }
    }
    ~AssemblerServer() { Stop(); }

    void Stop()
    {
        if (m_socket >= 0) ::close(m_socket);  // the server ends at the end of its input
        m_socket = -1;
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool SendAll(const std::string& data)
    {
        for (size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    bool ReadLine(std::string& line)
    {
        line.clear();
        for (char c; ::recv(m_socket, &c, 1, 0) == 1;) {
            if (c == '\n') return true;
            line += c;
        }
        return false;
    }
    bool ReadBytes(size_t length, std::string& out)
    {
        out.assign(length, '\0');
        for (size_t got = 0; got < length;) {
            const ssize_t n = ::recv(m_socket, out.data() + got, length - got, 0);
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    }

    std::mutex m_mutex;
    pid_t m_pid = -1;
    int m_socket = -1;
};

// Runs the assembler over text with the extra switches ("", "--listing", "--listing
// --no-definitions"); its standard output ("" on failure, with the error in a test failure).
inline std::string RunAssembler(const std::string& text, const std::string& switches)
{
    const std::string flags = switches.empty()                        ? "-"
                              : switches == "--listing"               ? "listing"
                              : switches == "--listing --no-definitions" ? "listing,nodefs"
                                                                      : "";
    int status = 0;
    std::string out;
    if (flags.empty() || !AssemblerServer::Instance().Request(flags, text, status, out)) {
        const std::string path = WriteTempFile(text);
        out = RunCommand(std::string(MRV_PYTHON) + " " + MRV_SCRIPTASM + " " + path + " " + switches + " 2>&1", &status);
        std::remove(path.c_str());
    }
    EXPECT_EQ(status, 0) << out << "\n" << text;
    return status == 0 ? out : std::string();
}

// The script group's bytes.
inline std::string Assemble(const std::string& text) { return RunAssembler(text, ""); }

// The decoded form the assembler works out; withDefinitions false: as a store that is not
// ready decodes the variable constants.
inline std::string AssemblerListing(const std::string& text, bool withDefinitions = false)
{
    return RunAssembler(text, withDefinitions ? "--listing" : "--listing --no-definitions");
}

inline PacketT GroupOf(const std::string& bytes)
{
    PacketT group(bytes.size());
    if (!bytes.empty()) std::memcpy(group.Data(), bytes.data(), bytes.size());
    return group;
}

}  // namespace mrv::test
