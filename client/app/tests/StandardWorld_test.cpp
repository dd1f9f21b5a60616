// Into the standard world with the real client frame loop, in this process, on the real render
// device in a 1280 x 720 window: the launch configuration from the loopback web service, the
// standard content set from the loopback content server, and a direct world login against the
// loopback game server running the world-entry script (tools/gameserver/world_entry.py). The
// nine squares around the start tile load and the loading ends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/LoginModule.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/InterfaceManager.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct AccessTag {};
}  // namespace

template <>
class ClientAppTestAccessT<AccessTag> {
public:
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static InterfaceManager* Interfaces(ClientApp& a) { return a.m_InterfaceManager.get(); }
};

namespace {

using Access = ClientAppTestAccessT<AccessTag>;
using test::GameServerProcess;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

constexpr int32_t kLoginScreen = 10;
constexpr int32_t kInWorld = 30;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int32_t kFirstSquare = 49;
constexpr int32_t kLastSquare = 51;

const std::string kSource = MRV_SOURCE_DIR;

class StandardWorldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
        s_dir = test::MakeTempDirRemovedAtExit("mrv_standardworld");
        ASSERT_TRUE(test::WriteLoginServerFiles(s_dir, ""));
        // The world-entry script as the run command's game server runs it, waits shortened.
        int status = -1;
        test::RunCommand("python3 " + kSource + "/tools/gameserver/world_entry.py " + s_dir + " 60000", &status);
        ASSERT_EQ(status, 0);
        std::ifstream script(s_dir + "/world-entry.txt");
        std::stringstream text;
        text << script.rdbuf();
        s_script = text.str();
        ASSERT_NE(s_script.find("login-read"), std::string::npos) << s_script;
    }

    void SetUp() override
    {
        SetMainThread(true);
        InitUserPaths();
        folder = testing::MakeTempDir();
        ::setenv("MRV_KEY_FILE", (std::string(MRV_CONTENT_KEYS_DIR) + "/keys").c_str(), 1);
    }
    void TearDown() override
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

    // The servers, the client in its window started from a launch link until the login screen.
    void StartClient()
    {
        ASSERT_TRUE(content.Start({}, MRV_CONTENT_STANDARD_DIR));
        ASSERT_TRUE(game.Start(s_script, "", false, {"--login-key", s_dir + "/login.txt"}));
        ASSERT_TRUE(web.Start(folder, test::LaunchParams(game.WorldPort(), game.LobbyPort(), content.HttpBase(),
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
    void EnterWorld()
    {
        ASSERT_NO_FATAL_FAILURE(StartClient());
        ASSERT_TRUE(app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0));
        ASSERT_TRUE(FramesUntil([&] { return State() == kInWorld; })) << Dump();
        WorldViewModule& view = Access::WorldView(*app);
        ASSERT_TRUE(FramesUntil([&] { return NineSquaresReady() && !view.m_loading && view.m_lastReadiness >= 90; },
                                6000))
            << Dump() << "ready squares " << ReadySquares() << ", readiness " << view.m_lastReadiness
            << ", loading " << view.m_loading;
    }

    int32_t State() const { return int32_t(app->GetMainState()); }

    // A square of the 3 x 3 window whose ground is built: its current tile data complete.
    int32_t ReadySquares() const
    {
        WorldManager* worlds = app->GetWorldManager();
        WorldScene* scene = worlds ? worlds->CurrentScene() : nullptr;
        if (!scene) return 0;
        int32_t ready = 0;
        for (int32_t sz = kFirstSquare; sz <= kLastSquare; ++sz) {
            for (int32_t sx = kFirstSquare; sx <= kLastSquare; ++sx) {
                const MapSquare* square = scene->SquareAt(sx, sz);
                if (square && square->HasTileData(SquareGround::kCurrent) &&
                    square->IsTileDataComplete(SquareGround::kCurrent))
                    ++ready;
            }
        }
        return ready;
    }
    bool NineSquaresReady() const { return ReadySquares() == 9; }

    // One frame of the frame loop; the loopback gets a moment.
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

    static std::string s_dir, s_script;
    std::string folder;
    SystemInitParams params;
    test::ContentServerProcess content;
    GameServerProcess game;
    test::WebService web;
    std::unique_ptr<ClientApp> app;
};

std::string StandardWorldTest::s_dir, StandardWorldTest::s_script;

TEST_F(StandardWorldTest, ADirectLoginEntersTheWorldAndTheNineSquaresLoad)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    EXPECT_EQ(State(), kInWorld);
    WorldViewModule& view = Access::WorldView(*app);
    // Centre chunk 400 less half the 256-tile zone, in tiles.
    EXPECT_EQ(view.BaseX(), (400 - 16) * 8);
    EXPECT_EQ(view.BaseZ(), (400 - 16) * 8);
    EXPECT_TRUE(app->GetWorldLoadingModule()->ReadyReceived());

    // The ground queries answer over the loaded squares: tile centres of the plain and of the
    // raised block's top, heights from tools/contentpack/world/project.py's ground_height
    // (0, 2048, 2048).
    WorldScene* scene = app->GetWorldManager()->CurrentScene();
    ASSERT_NE(scene, nullptr);
    const struct {
        int32_t tileX, tileZ, height;
    } grounds[] = {{3200, 3200, 0}, {3195, 3211, 2048}, {3193, 3209, 2048}};
    for (const auto& g : grounds) {
        const GroundHeightResult at = GetGroundHeightAt(scene, 0, g.tileX * 512 + 256, g.tileZ * 512 + 256, 0, 0);
        EXPECT_EQ(at.status, ArchiveStatus::Ready) << g.tileX << ", " << g.tileZ;
        EXPECT_EQ(at.height, g.height) << g.tileX << ", " << g.tileZ;
    }
}

}  // namespace
}  // namespace mrv
