// Test support of the account requests: the loopback account service (the web server with an
// accounts file and an account log) and a pump that steps a flow until it is done.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/tests/ChildProcess.h"

namespace mrv::test {

class AccountService {
public:
    AccountService() {
        char pattern[] = "/tmp/mrv-accounts-XXXXXX";
        m_folder = ::mkdtemp(pattern);
    }
    ~AccountService() {
        m_process.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    // Starts the service on port 0 over the accounts text (and further options); false when it
    // did not come up.
    bool Start(const std::string& accounts, const std::vector<std::string>& extra = {}) {
        std::ofstream(m_folder + "/accounts") << accounts;
        std::vector<std::string> argv = {MRV_WEBSERVER_PATH, "--port", "0", "--accounts", m_folder + "/accounts",
                                         "--account-log", LogPath()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!m_process.Start(argv)) {
            return false;
        }
        const std::string line = m_process.ReadLine();
        if (line.rfind("port ", 0) != 0) return false;
        m_port = std::atoi(line.c_str() + 5);
        return m_port > 0;
    }
    int Port() const { return m_port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    std::string LogPath() const { return m_folder + "/account-log"; }
    const std::string& Folder() const { return m_folder; }

    // The requests the service got, one JSON object each.
    std::vector<Json::Value> Requests() const {
        std::vector<Json::Value> out;
        std::ifstream in(LogPath());
        std::string line;
        while (std::getline(in, line)) {
            Json::CharReaderBuilder builder;
            Json::Value value;
            std::string errors;
            std::istringstream text(line);
            if (Json::parseFromStream(builder, text, &value, &errors)) out.push_back(value);
        }
        return out;
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const Json::Value& r : Requests()) out.push_back(r["path"].asString());
        return out;
    }

private:
    std::string m_folder;
    ChildProcess m_process;
    int m_port = 0;
};

// Runs step until done holds, at most limitMs; true when it did.
inline bool Pump(const std::function<void()>& step, const std::function<bool()>& done, int limitMs = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The output of a shell command (tests compute expected values with outside tools).
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace mrv::test

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace mrv::test {

// A bare TCP listener on 127.0.0.1 that takes one request, keeps its bytes as they came and
// answers 200 with "{}": shows the header lines in the order they were sent.
class RawListener {
public:
    RawListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(m_socket, 4) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawListener() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        if (m_thread.joinable()) m_thread.join();
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    // The request's head (up to the blank line), once it has come.
    std::string Head() {
        if (m_thread.joinable()) m_thread.join();
        return m_head;
    }

private:
    void Serve() {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1) return;
        const int client = ::accept(m_socket, nullptr, nullptr);
        if (client < 0) return;
        timeval limit{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string bytes;
        char buffer[4096];
        while (bytes.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes.append(buffer, size_t(n));
        }
        m_head = bytes.substr(0, bytes.find("\r\n\r\n"));
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)::send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(client);
    }

    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_head;
};

}  // namespace mrv::test

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace mrv::test {

// A recording xdg-open first on PATH for the object's life: each call leaves one file with its
// argument count and arguments.
class RecordingBrowser {
public:
    RecordingBrowser() {
        char pattern[] = "/tmp/mrv-browser-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_calls = m_dir + "/calls";
        ::mkdir(m_calls.c_str(), 0700);
        const std::string script = m_dir + "/xdg-open";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "record='" << m_calls << "'/$$\n"
            << "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$record.tmp\"\n"
            << "mv \"$record.tmp\" \"$record\"\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        const char* path = ::getenv("PATH");
        m_savedPath = path ? path : "";
        ::setenv("PATH", (m_dir + ":" + m_savedPath).c_str(), 1);
    }
    ~RecordingBrowser() {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    RecordingBrowser(const RecordingBrowser&) = delete;
    RecordingBrowser& operator=(const RecordingBrowser&) = delete;

    // Every call so far as its argument count and arguments, one per line.
    std::vector<std::string> Calls(size_t expected = 0, int waitMs = 5000) const {
        std::vector<std::string> calls;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        do {
            calls.clear();
            for (const auto& entry : std::filesystem::directory_iterator(m_calls)) {
                if (entry.path().extension() == ".tmp") continue;
                std::ifstream in(entry.path());
                calls.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
            if (calls.size() >= expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        std::sort(calls.begin(), calls.end());
        return calls;
    }

private:
    std::string m_dir;
    std::string m_calls;
    std::string m_savedPath;
};

}  // namespace mrv::test
