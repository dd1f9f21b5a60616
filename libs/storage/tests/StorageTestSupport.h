// Shared helpers of the storage tests: a private HOME per test program, temporary folders,
// the sqlite3 command-line tool, and bounded waits that drive the stores.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "storage/FileSystemSQL.h"

namespace mrv::testing {

// mkdtemp below parent ("/tmp" or "/dev/shm"), mode 0700.
inline std::string MakeTempDir(const std::string& parent = "/tmp") {
    std::string pattern = parent + "/mrv-storage-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return made ? std::string(made) : std::string();
}

inline void RemoveTree(const std::string& path) {
    if (path.size() > 5) {
        std::string command = "rm -rf '" + path + "'";
        (void)std::system(command.c_str());
    }
}

// Folders removed when the test program ends (root folders may stay in use between tests).
inline std::vector<std::string>& FoldersToRemoveAtExit() {
    static std::vector<std::string> folders;
    return folders;
}

// Points HOME at a fresh folder before anything resolves the user folders.
class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        m_home = MakeTempDir();
        ::setenv("HOME", m_home.c_str(), 1);
    }
    void TearDown() override {
        RemoveTree(m_home);
        for (const std::string& folder : FoldersToRemoveAtExit()) RemoveTree(folder);
    }
    static std::string Root() { return std::string(::getenv("HOME")) + "/Morvath"; }

private:
    std::string m_home;
};

inline std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Output of a shell command (the sqlite3 tool among others).
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

inline std::string Sqlite(const std::string& file, const std::string& sql) {
    // A store thread may be committing meanwhile: wait out its lock rather than fail at once.
    return Run("sqlite3 -cmd '.timeout 10000' '" + file + "' \"" + sql + "\" 2>&1");
}

// Drives every store until done() holds; false after timeoutMs.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        FileSystemSQL::ProcessAllStores();
        ::usleep(200);
    }
    return true;
}

// Waits (without driving the stores) until done() holds; false after timeoutMs.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(500);
    }
    return true;
}

// Posts a marker write behind everything queued and waits until it is delivered: every
// request posted before it has then been served.
inline bool Drain(const FileSystemSQL::Handle& store) {
    bool done = false;
    const std::string name = store->IsTableMode() ? std::string("drain/marker") : std::string("drain-marker");
    FileSystemSQL::PostKeyedRequest(
        store, name, StoreBytes{'x'}, 0, [&](const std::string&) { done = true; },
        [&](const std::string&, int32_t*, std::string*) { done = true; });
    // Settings stores sync every write, so a few hundred of them on a busy disk take seconds.
    return PumpUntil([&] { return done; }, 30000);
}

// Sets up the folder of one unopenable-store case below the private home: make is a shell
// command with one %s for that folder (a file where it should be, a folder for the database).
inline void MakeCaseFolder(const std::string& sub, const char* make) {
    const std::string folder = PrivateHome::Root() + "/" + sub;
    char command[1024];
    std::snprintf(command, sizeof command, make, folder.c_str());
    EXPECT_EQ(::system(("mkdir -p '" + PrivateHome::Root() + "'; " + command).c_str()), 0) << command;
}

// The launcher's move reports as they go over the pipe: the header bytes, then the old and
// the new path, each NUL-terminated.
inline std::vector<uint8_t> LauncherMessage(std::initializer_list<uint8_t> head, const std::string& a,
                                            const std::string& b) {
    std::vector<uint8_t> out(head);
    out.insert(out.end(), a.begin(), a.end());
    out.push_back(0);
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(0);
    return out;
}

inline std::vector<uint8_t> MoveStartedMessage(const std::string& from, const std::string& to) {
    return LauncherMessage({0, 17, 0, 1}, from, to);
}

inline std::vector<uint8_t> MoveFinishedMessage(int code, const std::string& from, const std::string& to) {
    return LauncherMessage({0, 18, 0, 1, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)}, from, to);
}

}  // namespace mrv::testing
