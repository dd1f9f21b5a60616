// The standard world entered with the real client frame loop in this process, on the real render
// device in a 1280 x 720 window, against the loopback web, content and game servers (the
// world-entry script of tools/gameserver/world_entry.py): the servers, the direct world login, the
// nine squares around the start tile and the frame helpers the world tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/LoginModule.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace test {
struct StandardWorldAccessTag {};
}  // namespace test

template <>
class ClientAppTestAccessT<test::StandardWorldAccessTag> {
public:
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static InterfaceManager* Interfaces(ClientApp& a) { return a.m_InterfaceManager.get(); }
};

namespace test {

class StandardWorldClient {
public:
    using Access = ClientAppTestAccessT<StandardWorldAccessTag>;

    static constexpr int32_t kLoginScreen = 10;
    static constexpr int32_t kInWorld = 30;
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;
    static constexpr int32_t kFirstSquare = 49;
    static constexpr int32_t kLastSquare = 51;

    // The video layer, and the world-entry script as the run command's game server runs it
    // (waits shortened) with its login files, in a folder named after the suite.
    static void PrepareScript(const std::string& name, std::string& dir, std::string& script)
    {
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
        dir = MakeTempDirRemovedAtExit(name);
        ASSERT_TRUE(WriteLoginServerFiles(dir, ""));
        int status = -1;
        RunCommand("python3 " + std::string(MRV_SOURCE_DIR) + "/tools/gameserver/world_entry.py " + dir + " 60000",
                   &status);
        ASSERT_EQ(status, 0);
        std::ifstream file(dir + "/world-entry.txt");
        std::stringstream text;
        text << file.rdbuf();
        script = text.str();
        ASSERT_NE(script.find("login-read"), std::string::npos) << script;
    }

    void SetUpClient()
    {
        SetMainThread(true);
        InitUserPaths();
        folder = testing::MakeTempDir();
        ::setenv("MRV_KEY_FILE", (std::string(MRV_CONTENT_KEYS_DIR) + "/keys").c_str(), 1);
    }
    void TearDownClient()
    {
        if (app) {
            app->ReleaseStartupCallbacks();
            app->Shutdown();
            app->DestroyWindow();
        }
        app.reset();
        SoundManager::DestroyInstance();
        WorkerRegistry::Instance().RunCallbacks();
        testing::RemoveTree(folder);
    }

    // The servers over a content set, the client in its window started from a launch link until
    // the login screen.
    void StartClient(const std::string& contentDir, const std::string& script, const std::string& dir)
    {
        ASSERT_TRUE(content.Start({}, contentDir));
        ASSERT_TRUE(game.Start(script, "", false, {"--login-key", dir + "/login.txt"}));
        ASSERT_TRUE(web.Start(folder, LaunchParams(game.WorldPort(), game.LobbyPort(), content.HttpBase(),
                                                   content.PlainAddress(), content.SecureAddress())));
        app = std::make_unique<ClientApp>();
        app->SetRunning(true);
        params.width = kWidth;
        params.height = kHeight;
        params.args.Append("morvath");
        const std::string link = "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws";
        params.args.Append(link.c_str());
        ASSERT_TRUE(app->Initialise(params));
        ASSERT_NE(app->GetWindow(), nullptr);
        ASSERT_TRUE(app->StartUpStep(params));
        ASSERT_TRUE(FramesUntil([&] { return app->IsGameStarted(); })) << Dump();
        ASSERT_TRUE(FramesUntil([&] { return State() == kLoginScreen; })) << Dump();
    }

    // The direct world login; the nine squares built and the loading over.
    void EnterWorld(const std::string& contentDir, const std::string& script, const std::string& dir)
    {
        ASSERT_NO_FATAL_FAILURE(StartClient(contentDir, script, dir));
        ASSERT_TRUE(app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0));
        ASSERT_TRUE(FramesUntil([&] { return State() == kInWorld; })) << Dump();
        WorldViewModule& view = Access::WorldView(*app);
        ASSERT_TRUE(FramesUntil([&] { return ReadySquares() == 9 && !view.m_loading && view.m_lastReadiness >= 90; },
                                6000))
            << Dump() << "ready squares " << ReadySquares() << ", readiness " << view.m_lastReadiness
            << ", loading " << view.m_loading;
    }

    int32_t State() const { return int32_t(app->GetMainState()); }
    WorldScene* Scene() const
    {
        WorldManager* worlds = app->GetWorldManager();
        return worlds ? worlds->CurrentScene() : nullptr;
    }
    // The squares of the 3 x 3 window whose current ground is built.
    int32_t ReadySquares() const
    {
        WorldScene* scene = Scene();
        if (!scene) return 0;
        int32_t ready = 0;
        for (int32_t sz = kFirstSquare; sz <= kLastSquare; ++sz) {
            for (int32_t sx = kFirstSquare; sx <= kLastSquare; ++sx) {
                const MapSquare* square = scene->SquareAt(sx, sz);
                if (square && square->HasTileData(SquareGround::kCurrent) &&
                    square->IsTileDataComplete(SquareGround::kCurrent)) {
                    ++ready;
                }
            }
        }
        return ready;
    }

    void Frame()
    {
        app->RunFrame(1.0f / 60);
        usleep(1000);
    }
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 20000)
    {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    std::string Dump() const
    {
        std::string out = "state " + std::to_string(app ? State() : -1) + "\n";
        for (const std::string& line : game.LogLines()) out += line + "\n";
        return out;
    }

    std::string folder;
    SystemInitParams params;
    ContentServerProcess content;
    GameServerProcess game;
    WebService web;
    std::unique_ptr<ClientApp> app;
};

}  // namespace test
}  // namespace mrv
