// The loopback web server keeping client error reports as files, with a route answering them,
// the report decoder run apart from the client, and a client info of fixed values. The including
// test defines MRV_WEBSERVER_PATH and MRV_REPORT_DECODE.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/dev/report/ClientInfo.h"
#include "core/container/Packet.h"
#include "net/tests/ChildProcess.h"

namespace mrv::test {

// Runs a web server as a child process that keeps posted error reports in a temporary folder, and
// reads those reports back for a test. The ReportServer constructor writes the routes file, starts
// the child and takes the port from the first line it prints; the destructor stops the child and
// deletes the folder. WaitForFiles polls Files until enough reports exist, and Decode runs the
// decoder on one path through Shell and splits its output with Lines. TestInfo supplies the
// client's side from plain fields.
inline std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A pipe that can't be opened gives the same empty text as a command that prints nothing.
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct TestInfo final : ClientInfo {
    std::string GetWebBaseUrl() const override { return base; }
    std::string GetClientToken() const override { return token; }
    std::string GetPlatformName() const override { return "VYN-OSX"; }
    int32_t GetClientMode() const override { return 5; }
    std::string GetPlayerName() const override { return player; }
    int32_t GetClientModeCode() const override { return kind; }
    void WriteStatusRecord(PacketT& out) const override {
        // The packet has room for 256 bytes, so status must not be longer. The position is left
        // just past the copied bytes.
        out = PacketT(256);
        std::memcpy(out.Data(), status.data(), status.size());
        out.position = status.size();
    }
    std::string base;
    std::string token = "K3y-Secret-Token";
    std::string player;
    int32_t kind = 0;
    std::string status;
};

// The web server keeping the reports, with a route answering them (after delayMs).
class ReportServer {
public:
    explicit ReportServer(int delayMs = 0) {
        // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/mrv-reports-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        std::filesystem::create_directory(Reports());
        // The unnamed stream closes at the end of this statement, so the routes are on disk before
        // the server starts.
        std::ofstream(m_folder + "/routes")
            << "POST /vynclienterror.ws 200 delay_ms=" << delayMs << "\n";
        const std::vector<std::string> argv = {MRV_WEBSERVER_PATH, "--port",          "0",      "--routes",
                                               m_folder + "/routes", "--error-reports", Reports()};
        if (m_process.Start(argv)) {
            const std::string line = m_process.ReadLine();
            // "port 49152" gives 49152, read from offset 5. Any other first line leaves m_port at
            // 0.
            if (line.rfind("port ", 0) == 0) m_port = std::atoi(line.c_str() + 5);
        }
    }
    ~ReportServer() {
        // Stopped first, so the server is no longer writing into the folder while it is being
        // removed.
        m_process.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Reports() const { return m_folder + "/reports"; }
    std::string Folder() const { return m_folder; }
    int Port() const { return m_port; }
    // The kept reports' paths, in arrival order.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        // Stops at the first gap: with reports 1, 2 and 4 present, two paths are returned.
        for (int i = 1;; ++i) {
            const std::string path = Reports() + "/report-" + std::to_string(i);
            if (!std::filesystem::exists(path)) break;
            out.push_back(path);
        }
        return out;
    }
    bool WaitForFiles(size_t count, int limitMs = 10000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (Files().size() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static std::vector<std::string> Decode(const std::string& path) {
        return Lines(Shell("python3 " MRV_REPORT_DECODE " '" + path + "'"));
    }

private:
    test::ChildProcess m_process;
    std::string m_folder;
    int m_port = 0;
};

}  // namespace mrv::test
