// The fake launcher as a child process for the launcher connection's tests: a script file,
// a unique launcher id, the client messages it logs, and a client application that connects.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "core/file/UserPaths.h"
#include "core/thread/Thread.h"
#include "net/tests/ChildProcess.h"

namespace mrv::test {

inline std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Big-endian int32 bytes.
inline std::string BigEndian32(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) out += char((uint32_t(v) >> shift) & 0xFF);
    }
    return out;
}

// Hello fields naming the current folders, which move nothing: a hello reply carries its
// folders before the launcher version.
inline std::string CurrentFolders() {
    InitUserPaths();
    return std::string("cache=") + GetCacheFolder().c_str() + " user=" + GetUserFolder().c_str();
}

class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread(true);
        static int counter = 0;
        m_id = (uint64_t(getpid()) << 20) | uint64_t(++counter);
        char pattern[] = "/tmp/mrv-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        app = std::make_unique<ClientApp>(std::make_unique<NullDevice>());
        app->SetRunning(true);
    }
    void TearDown() override {
        app.reset();
        launcher.Stop();
        (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // Starts the fake launcher with these script lines and parses the launcher id.
    void StartLauncher(const std::vector<std::string>& script) {
        const std::string path = m_dir + "/script";
        std::ofstream file(path);
        for (const std::string& line : script) file << line << "\n";
        file.close();
        char id[32];
        std::snprintf(id, sizeof id, "%llX", (unsigned long long)m_id);
        ASSERT_TRUE(launcher.Start({MRV_FAKELAUNCHER_PATH, "--id", id, "--script", path}));
        ASSERT_EQ(launcher.ReadLine(), "ready");
        Args args;
        args.Append("morvath");
        args.Append("launcher");
        args.Append(id);
        app->GetLaunchParameters().Parse(args);
    }
    // Starts the launcher and connects; the hello is always the first client message.
    bool Connect(const std::vector<std::string>& script) {
        StartLauncher(script);
        const bool connected = app->ConnectLauncher();
        EXPECT_EQ(launcher.ReadLine(), "client 0 4 0003");
        return connected;
    }
    std::string Next() { return launcher.ReadLine(10000); }
    LauncherConnection& Connection() { return *app->GetLauncherConnection(); }
    // Runs the game thread's queued tasks until the client stops (bounded).
    bool StopsWithin(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            app->ProcessMainThreadTasks();
            if (!app->IsRunning()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Waits (bounded) until done() holds, running the game thread's tasks meanwhile.
    bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            app->ProcessMainThreadTasks();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::unique_ptr<ClientApp> app;
    ChildProcess launcher;
    uint64_t m_id = 0;
    std::string m_dir;
};

}  // namespace mrv::test
