// Test helper: runs tools/gameserver on port 0 with per-listener scripts and reads its log.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/tests/ChildProcess.h"

namespace mrv::test {

// Checks done, pausing between checks, until it holds or timeoutMs of real time pass; true if
// it held. For waits on the server process or a connection's thread, which a loaded machine
// can hold up for seconds.
inline bool PollUntil(const std::function<bool()>& done, int timeoutMs = 10000, int pauseUs = 500)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(useconds_t(pauseUs));
    }
    return true;
}

class GameServerProcess {
public:
    static constexpr int kStartLimitMs = 60000;

    // Scripts are given as text; an empty text runs no script. With secondPorts each address
    // also listens on a second port that serves its script.
    bool Start(const std::string& worldScript, const std::string& lobbyScript = "", bool secondPorts = false,
               const std::vector<std::string>& extraArgs = {})
    {
        if (!MakeFolder()) return false;
        m_log = m_dir + "/server.log";
        std::vector<std::string> argv = {"/usr/bin/python3", MRV_GAMESERVER_PATH, "--log", m_log};
        argv.insert(argv.end(), {"--lobby-port", "0"});
        if (!lobbyScript.empty()) argv.insert(argv.end(), {"--script", Write("lobby.txt", lobbyScript)});
        argv.insert(argv.end(), {"--world-port", "0"});
        if (!worldScript.empty()) argv.insert(argv.end(), {"--script", Write("world.txt", worldScript)});
        if (secondPorts) argv.insert(argv.end(), {"--lobby-second-port", "0", "--world-second-port", "0"});
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!m_process.Start(argv)) return false;
        // The interpreter loads the server's modules before it listens: on a loaded machine that
        // alone can take many seconds.
        for (int i = 0; i < (secondPorts ? 4 : 2); ++i) {
            const std::string line = m_process.ReadLine(kStartLimitMs);
            unsigned port = 0;
            char name[16] = {};
            if (std::sscanf(line.c_str(), "%15s %u", name, &port) != 2) return false;
            const std::string listener = name;
            (listener == "lobby"          ? m_lobbyPort
             : listener == "world"        ? m_worldPort
             : listener == "lobby-second" ? m_lobbySecondPort
                                          : m_worldSecondPort) = uint16_t(port);
        }
        return m_lobbyPort != 0 && m_worldPort != 0 && (!secondPorts || (m_lobbySecondPort && m_worldSecondPort));
    }

    ~GameServerProcess()
    {
        m_process.Stop();
        if (!m_dir.empty()) {
            std::string command = "rm -rf '" + m_dir + "'";
            (void)std::system(command.c_str());
        }
    }

    // Ends the server: its listeners and connections go with it (a client's next connect is
    // refused).
    void Stop() { m_process.Stop(); }

    // A file in the server's scratch folder (key and expectation files for its options).
    std::string WriteFile(const std::string& name, const std::string& text) { return Write(name, text); }
    // Makes the scratch folder before Start, for files Start's options name.
    bool MakeFolder()
    {
        if (!m_dir.empty()) return true;
        char dir[] = "/tmp/mrv-gameserver-XXXXXX";
        if (mkdtemp(dir) == nullptr) return false;
        m_dir = dir;
        return true;
    }

    uint16_t WorldPort() const { return m_worldPort; }
    uint16_t LobbyPort() const { return m_lobbyPort; }
    uint16_t WorldSecondPort() const { return m_worldSecondPort; }
    uint16_t LobbySecondPort() const { return m_lobbySecondPort; }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits (bounded) until the log satisfies ready; the last lines read either way.
    bool WaitForLog(const std::function<bool(const std::vector<std::string>&)>& ready, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            if (ready(LogLines())) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            usleep(2000);
        }
    }

    bool WaitForLine(const std::string& line, int timeoutMs = 10000)
    {
        return WaitForLog([&](const std::vector<std::string>& lines) { return Count(lines, line) > 0; }, timeoutMs);
    }

    static int Count(const std::vector<std::string>& lines, const std::string& line)
    {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }

    // The listener's "raw" bytes joined, as upper-case hex.
    static std::string RawHex(const std::vector<std::string>& lines, const std::string& listener)
    {
        std::string hex;
        const std::string prefix = listener + " raw ";
        for (const std::string& l : lines) {
            if (l.rfind(prefix, 0) == 0) hex += l.substr(prefix.size());
        }
        return hex;
    }

private:
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    ChildProcess m_process;
    std::string m_dir;
    std::string m_log;
    uint16_t m_worldPort = 0;
    uint16_t m_lobbyPort = 0;
    uint16_t m_worldSecondPort = 0;
    uint16_t m_lobbySecondPort = 0;
};

}  // namespace mrv::test
