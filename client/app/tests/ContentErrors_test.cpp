// Content errors end to end: the real content worker against the loopback content server
// refusing the handshake, the archive store taking the worker's reports, the client tick and
// the client application's error page, opened through a recording xdg-open first on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/app/ClientApp.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/TickContentStore.h"
#include "client/app/ErrorPage.h"
#include "client/app/GameClient.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/ClientTickTestSupport.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/ui/LoadingScreen.h"

namespace mrv::test {
namespace {

constexpr const char* kErrorBase = "http://127.0.0.1:9/pages";

// A recording xdg-open first on PATH: each call appends its argument count and arguments.
class RecordingBrowser {
public:
    RecordingBrowser() {
        char pattern[] = "/tmp/mrv-browser-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_log = m_dir + "/calls";
        const std::string script = m_dir + "/xdg-open";
        std::ofstream out(script);
        out << "#!/bin/sh\n{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> '"
            << m_log << "'\n";
        out.close();
        chmod(script.c_str(), 0755);
        const char* path = getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", (m_dir + ":" + m_savedPath).c_str(), 1);
    }
    ~RecordingBrowser() {
        setenv("PATH", m_savedPath.c_str(), 1);
        (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // The calls so far, once at least one whole call came or the time is up.
    std::string Calls(int waitMs = 10000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(m_log);
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
            if (Whole(text)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

private:
    // The script writes a call line by line: whole when every "argc=N" has its N lines.
    static bool Whole(const std::string& text) {
        if (text.empty() || text.back() != '\n') return false;
        std::istringstream in(text);
        int missing = 0;
        for (std::string line; std::getline(in, line);) {
            if (missing > 0) {
                --missing;
            } else if (line.rfind("argc=", 0) == 0) {
                missing = std::atoi(line.c_str() + 5);
            } else {
                return false;
            }
        }
        return missing == 0;
    }

    std::string m_dir, m_log, m_savedPath;
};

std::string OneCall(const std::string& code) {
    return std::string("argc=1\n[") + kErrorBase + "/error_game_" + code + ".ws]\n";
}

// A started client application with a device that renders, launch parameter 40 set.
std::unique_ptr<ClientApp> RunningApp(const std::string& errorBase = kErrorBase) {
    auto app = std::make_unique<ClientApp>(std::make_unique<NullDevice>(false, true));
    Args args;
    args.Append("morvath");
    args.Append("40");
    args.Append(errorBase.c_str());
    app->GetLaunchParameters().Parse(args);
    app->SetRunning(true);
    return app;
}

TEST(ErrorPage, OpensTheBaseAddressPageOnceAndStops) {
    RecordingBrowser browser;
    auto app = RunningApp();
    ::testing::internal::CaptureStderr();
    app->ShowErrorPage("kv5connect", true, "the content server could not be reached after 4 attempts (error code 9)");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(app->IsRunning());
    // A stop for an error page is a failure, said on standard error with the page address.
    EXPECT_EQ(app->ExitCode(), kErrorPageExitCode);
    EXPECT_NE(said.find("The client stops: the content server could not be reached after 4 attempts (error code 9); "
                        "error page " + std::string(kErrorBase) + "/error_game_kv5connect.ws\n"),
              std::string::npos)
        << said;
    app->SetRunning(true);
    app->ShowErrorPage("sessionexpired", true);  // a page was shown already
    EXPECT_EQ(browser.Calls(), OneCall("kv5connect"));
    EXPECT_TRUE(app->IsRunning());
}

TEST(ErrorPage, NothingWhileAStopIsDeferredOrOnceStopped) {
    RecordingBrowser browser;
    auto deferred = RunningApp();
    deferred->SetArchiveCacheBusyPredicate([] { return true; });
    deferred->SetRunning(false);
    ASSERT_TRUE(deferred->IsStopPostponed());
    deferred->ShowErrorPage("kv5connect", true);
    deferred->ShowErrorPage("kv5connect", false);
    EXPECT_FALSE(deferred->ErrorPageShown());

    // A stop before the game started is repeated at later ticks: it counts as deferred too.
    auto stopped = RunningApp();
    stopped->SetRunning(false);
    stopped->ShowErrorPage("kv5connect", true);
    stopped->ShowErrorPage("kv5connect_full", false);
    EXPECT_FALSE(stopped->ErrorPageShown());
    EXPECT_EQ(browser.Calls(300), "");
}

TEST(ErrorPage, WithoutABaseAddressTheWebHostServesThePage) {
    RecordingBrowser browser;
    auto app = RunningApp("");
    app->ShowErrorPage("kv5connect", true);
    EXPECT_EQ(browser.Calls(), "argc=1\n[" + app->WebHost() + "/error_game_kv5connect.ws]\n");
}

// The tick over the application, the store and its real worker.
class WorkerErrors : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& serverOptions) {
        ASSERT_TRUE(server.Start(serverOptions));
        app = RunningApp();
        store = std::make_unique<StoreWithWorker>(server);
        face = std::make_unique<TickContentStore>(store->store.get(), store->worker,
                                                  [w = store->worker] { w->CloseSocket(); });
        host = std::make_unique<ClientAppTickHost>(*app);
        GameClientSetup setup;
        setup.host = host.get();
        setup.touchHost = host.get();
        setup.input = app->GetInput();
        setup.layer = &app->GetInputLayer();
        setup.scaler = &app->GetUiScaler();
        setup.neighbours.content = face.get();
        setup.neighbours.definitions = definitions;
        client = std::make_unique<GameClient>(setup);
    }
    void TearDown() override {
        client.reset();
        store.reset();
    }
    // Ticks a millisecond apart until done() holds (bounded).
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
        return WaitFor([&] {
            client->Update(1, 1, true);
            return done();
        }, timeoutMs);
    }

    RecordingBrowser browser;
    ContentServerProcess server;
    std::unique_ptr<ClientApp> app;
    std::unique_ptr<StoreWithWorker> store;
    std::unique_ptr<TickContentStore> face;
    std::unique_ptr<ClientAppTickHost> host;
    std::unique_ptr<GameClient> client;
    IDefinitionManager* definitions = nullptr;
};

TEST_F(WorkerErrors, OutOfDateAfterOneAttemptOpensThePageStopsTheWorkerAndTheFetches) {
    Start({"--refuse", "6"});
    ASSERT_TRUE(TickUntil([&] { return !app->IsRunning(); }));
    EXPECT_EQ(store->store->ConnectionAttempts(), 1u);
    EXPECT_EQ(store->store->ConnectionStatus(), 6u);
    EXPECT_EQ(browser.Calls(), OneCall("kv5connect_outofdate"));
    EXPECT_TRUE(store->worker->IsStopping());
    EXPECT_TRUE(store->worker->IsFinished());
    EXPECT_TRUE(app->IsLaunchConfigFetchDisabled());
    EXPECT_FALSE(face->HasPrimaryDiskCache());  // a store without its disk cache
}

TEST_F(WorkerErrors, ServerFullShowsNothingAfterThreeAttemptsAndThePageAfterFour) {
    Start({"--refuse", "26:4"});
    ASSERT_TRUE(TickUntil([&] { return store->store->ConnectionAttempts() == 3; }));
    client->Update(1, 1, true);
    EXPECT_TRUE(app->IsRunning());
    EXPECT_FALSE(app->ErrorPageShown());
    ASSERT_TRUE(TickUntil([&] { return !app->IsRunning(); }));
    EXPECT_EQ(store->store->ConnectionAttempts(), 4u);
    EXPECT_EQ(browser.Calls(), OneCall("kv5connect_full"));
    EXPECT_FALSE(store->worker->IsStopping());  // only the out-of-date error stops the worker
    EXPECT_FALSE(app->IsLaunchConfigFetchDisabled());
}

TEST_F(WorkerErrors, SessionExpiredAtTheFirstAttempt) {
    Start({"--refuse", "48"});
    ASSERT_TRUE(TickUntil([&] { return !app->IsRunning(); }));
    EXPECT_EQ(store->store->ConnectionAttempts(), 1u);
    EXPECT_EQ(browser.Calls(), OneCall("sessionexpired"));
}

TEST_F(WorkerErrors, AnyOtherStatusAfterFourAttempts) {
    Start({"--refuse", "9:4"});
    ASSERT_TRUE(TickUntil([&] { return store->store->ConnectionAttempts() == 3; }));
    client->Update(1, 1, true);
    EXPECT_FALSE(app->ErrorPageShown());
    ASSERT_TRUE(TickUntil([&] { return !app->IsRunning(); }));
    EXPECT_EQ(store->store->ConnectionAttempts(), 4u);
    EXPECT_EQ(browser.Calls(), OneCall("kv5connect"));
}

TEST_F(WorkerErrors, WhileLoadingTheScreenShowsTheErrorAndTheTickEnds) {
    Log log;
    RecDefs defs(log);
    defs.stage = 2;  // loading not complete
    definitions = &defs;
    Start({"--refuse", "6"});
    app->ShowLoadingScreen();
    ASSERT_TRUE(TickUntil([&] { return store->store->ConnectionAttempts() == 1; }));
    EXPECT_EQ(app->GetLoadingScreen()->GetStatus(), 3);
    // Mode 2 keeps the image the loading ticks made (mode 4, argument 4).
    EXPECT_TRUE(app->GetLoadingScreen()->ShowsSplash());
    EXPECT_EQ(app->GetLoadingScreen()->SplashStage(), 4);
    // The rest of the tick is skipped: the definitions are not updated any more.
    const size_t updates = std::count(log.begin(), log.end(), "defs.Update");
    client->Update(1, 1, true);
    EXPECT_EQ(size_t(std::count(log.begin(), log.end(), "defs.Update")), updates);
    EXPECT_TRUE(app->IsRunning());
    EXPECT_FALSE(app->ErrorPageShown());
    EXPECT_TRUE(store->worker->IsStopping());
    EXPECT_TRUE(app->IsLaunchConfigFetchDisabled());
}

}  // namespace
}  // namespace mrv::test
