// A language change at the login screen against the loopback web service: the launch
// configuration fetched for the new language, the content store dropped and reset, the content
// handshake rebuilt, the worker's socket closed and loading started over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/app/ClientApp.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/GameClient.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/ClientTickTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/SteadyClockSupport.h"
#include "client/ui/LoadingScreen.h"
#include "core/container/Packet.h"
#include "core/time/SteadyClock.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct LanguageReloadTag {};
}  // namespace

template <>
class ClientAppTestAccessT<LanguageReloadTag> {
public:
    static void SetWebHost(ClientApp& app, const std::string& host) { app.m_WebHost = host; }
};
namespace {
using LanguageReloadAccess = ClientAppTestAccessT<LanguageReloadTag>;
}  // namespace

namespace {

class LanguageReload : public ::testing::Test {
protected:
    void SetUp() override { folder = testing::MakeTempDir(); }
    void TearDown() override {
        client.reset();
        host.reset();
        app.reset();
        SetSteadyClockSource(nullptr);
        testing::RemoveTree(folder);
    }
    // The web service with a configuration for environment `environment`, and a client at
    // the login screen in that environment.
    void Start(int environment, const std::vector<std::string>& serviceArgs = {}) {
        ASSERT_TRUE(web.Start(folder, {"param=35=http://127.0.0.1:${port}/", "param=27=1", "param=5=0", "param=6=0",
                                       "param=25=" + std::to_string(environment), "param=29=key"},
                              serviceArgs));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        app->SetRunning(true);
        LanguageReloadAccess::SetWebHost(*app, "http://127.0.0.1:" + std::to_string(web.port));
        Args args;
        args.Append("morvath");
        for (const char* a : {"5", "0", "6", "0", "29", "key"}) args.Append(a);
        args.Append("25");
        args.Append(std::to_string(environment).c_str());
        app->GetLaunchParameters().Parse(args);
        host = std::make_unique<ClientAppTickHost>(*app);
        GameClientSetup setup;
        setup.host = host.get();
        setup.touchHost = host.get();
        setup.input = app->GetInput();
        setup.layer = &app->GetInputLayer();
        setup.scaler = &app->GetUiScaler();
        setup.neighbours.content = &content;
        setup.neighbours.definitions = &definitions;
        client = std::make_unique<GameClient>(setup);
        app->RegisterModule(client.get());
        app->SetMainState(MainState::LoginScreen);
        log.clear();
    }
    // A tick, and more a moment apart while a fetch it started runs (bounded).
    void Tick() {
        client->Update(1, 1, true);
        for (int i = 0; i < 10000 && app->IsLaunchConfigFetchRunning(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            client->Update(1, 1, true);
        }
        EXPECT_FALSE(app->IsLaunchConfigFetchRunning());
    }
    bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    std::string folder;
    test::WebService web;
    test::Log log;
    test::RecContent content{log};
    test::RecDefs definitions{log};  // a reset starts their loading over
    PacketT handshake;
    std::unique_ptr<ClientApp> app;
    std::unique_ptr<ClientAppTickHost> host;
    std::unique_ptr<GameClient> client;
};

TEST_F(LanguageReload, FetchesTheNewLanguageResetsContentAndStartsOver) {
    Start(0);
    client->RequestLanguageChange(2);
    Tick();
    EXPECT_EQ(web.Requests(), (std::vector<std::string>{"GET /l=2/jav_config.ws binaryType=3"}));
    const test::Log expected = {"content.DropMasterIndex", "content.ResetCaches", "defs.Reset",
                                "content.CloseWorkerSocket"};
    test::Log resets;
    for (const std::string& line : log) {
        if (std::find(expected.begin(), expected.end(), line) != expected.end()) resets.push_back(line);
    }
    EXPECT_EQ(resets, expected);
    EXPECT_EQ(app->GetMainState(), MainState::Start);
    EXPECT_EQ(app->CurrentLanguage()->id, 2);
    ASSERT_NE(app->GetLaunchParameters().Language(), nullptr);
    EXPECT_EQ(app->GetLaunchParameters().Language()->id, 2);
    // The rebuilt handshake names the new language in its last byte (the worker's side of the
    // hand-over is the worker's own test).
    ASSERT_TRUE(app->BuildContentHandshake(handshake));
    ASSERT_EQ(handshake.Size(), 3u + 12u);
    EXPECT_EQ(handshake.Data()[0], 15);
    EXPECT_EQ(handshake.Data()[handshake.Size() - 1], 2);
    EXPECT_TRUE(app->IsReloaded());
    EXPECT_FALSE(client->languageChangeRequested);
    ASSERT_NE(app->GetLoadingScreen(), nullptr);
    ASSERT_NE(app->GetLoadingScreen()->Image(), nullptr);
    EXPECT_TRUE(app->GetLoadingScreen()->Image()->WithNotice()) << "mode 5: the notice in the new language";
    EXPECT_EQ(app->GetLoadingScreen()->SplashStage(), 4);
}

// The steady clock stands still while the service answers: the failed fetch ends at t.
TEST_F(LanguageReload, AFailedFetchIsTriedAgainOnlyMoreThanASecondAfterItEnded) {
    constexpr uint64_t kMs = 1000000;
    const uint64_t t = 7000000 * kMs;
    test::g_nowNs = t;
    SetSteadyClockSource(&test::Now);
    Start(0, {"--status-first", "1", "503"});
    client->RequestLanguageChange(1);
    Tick();
    EXPECT_EQ(web.Requests().size(), 1u);
    EXPECT_EQ(app->GetMainState(), MainState::LoginScreen);
    EXPECT_TRUE(client->languageChangeRequested);
    EXPECT_FALSE(Has("content.DropMasterIndex"));
    for (uint64_t later : {0u, 500u, 1000u}) {
        test::g_nowNs = t + later * kMs;
        Tick();
    }
    EXPECT_EQ(web.Requests().size(), 1u) << "not more than a second after it ended";
    EXPECT_TRUE(client->languageChangeRequested);
    test::g_nowNs = t + 1001 * kMs;
    Tick();
    EXPECT_EQ(web.Requests(), (std::vector<std::string>(2, "GET /l=1/jav_config.ws binaryType=3")));
    EXPECT_EQ(app->GetMainState(), MainState::Start);
    EXPECT_TRUE(Has("content.DropMasterIndex"));
}

TEST_F(LanguageReload, OutsideTheLoginScreenTheRequestIsDropped) {
    Start(0);
    app->SetMainState(MainState::Lobby);
    client->RequestLanguageChange(2);
    Tick();
    Tick();
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_EQ(app->GetMainState(), MainState::Lobby);
    EXPECT_FALSE(client->languageChangeRequested);
    EXPECT_FALSE(Has("content.DropMasterIndex"));
}

TEST_F(LanguageReload, AnotherEnvironmentFetchesNothing) {
    Start(4);
    client->RequestLanguageChange(3);
    Tick();
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_EQ(app->GetMainState(), MainState::Start);
    EXPECT_EQ(app->CurrentLanguage()->id, 3);
    EXPECT_TRUE(Has("content.CloseWorkerSocket"));
}

}  // namespace
}  // namespace mrv
