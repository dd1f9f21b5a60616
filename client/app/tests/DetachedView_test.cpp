// The detached view of the running client, in this process: the client logged in to the world
// of the loopback game server with the real tick loop, then run frame by frame in a window of
// the test display, keys typed by xdotool. Control with the console key turns the view on in
// camera mode 6 (the defaults record's camera flag), held W flies it; in camera mode 1 the key
// leaves it off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/input/Input.h"
#include "app/tests/GuiTestSupport.h"
#include "client/app/ClientApp.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/app/tests/LoginArchivesManifest.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/dev/console/GameConsole.h"
#include "client/login/LoginModule.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldViewModule.h"
#include "client/camera/PointControllers.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/FrameClock.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct DetachedViewTag {};
}  // namespace

template <>
class ClientAppTestAccessT<DetachedViewTag> {
public:
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static bool ReadKeys(ClientApp& a, std::string& error)
    {
        return ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey | kNeedLoginKey,
                                 a.m_PublicKeys, error);
    }
};
namespace {
using DetachedViewAccess = ClientAppTestAccessT<DetachedViewTag>;
using test::GameServerProcess;

constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kInWorld = 30;
constexpr int kKeyW = 13;
constexpr const char* kTitle = "mrv detached view";

using test::LobbyRecord;
using test::Sized;
using test::WorldRecord;

std::string LobbyScript() { return test::LobbyScript(60000); }

// World login with reply 2, the region and the world-ready packet, then quiet.
std::string WorldScript()
{
    return test::kLoginHandshake + "login-read\naccount-reply world\nsend 02\nsend 000101" +
           "\nwait-raw 1A\nsend 02\nsend " + Sized("00" + WorldRecord()) + "\nlogin-done\n" +
           "region 50 50 5 0 -1 -1 start=0,3200,3200,local=291\npacket 130\nwait 60000\n";
}

// Puts the camera's eye at a point, looking along +z.
void PlaceEye(Camera& camera, const Vector3d& eye)
{
    auto position = std::make_shared<PointPositionController>();
    position->m_active = true;
    position->m_current = eye;
    position->m_target = eye;
    auto look = std::make_shared<PointLookAtController>();
    look->m_active = true;
    look->m_current = {eye.x, eye.y, eye.z + 1000.0};
    look->m_target = look->m_current;
    camera.GetPositionControllerHandle() = position;
    camera.GetLookAtControllerHandle() = look;
}

class DetachedViewTest : public ::testing::Test {
protected:
    // The definition set with the defaults record (archive 28, group 3) given the camera flag
    // (opcode 16) or left empty.
    static std::string PackContent(bool cameraFlag)
    {
        std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        if (cameraFlag) {
            const std::string empty = test::GroupJson(3, {{0, "00"}});
            const size_t at = manifest.find(empty, manifest.find("{\"id\": 28, "));
            if (at == std::string::npos) return {};
            manifest.replace(at, empty.size(), test::GroupJson(3, {{0, "1000"}}));
        }
        manifest = test::WithLoginArchives(manifest);
        std::string log;
        return test::PackDefinitionSet(manifest, &log);
    }

    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
        s_dir = test::MakeTempDirRemovedAtExit("mrv_detachedview");
        ASSERT_TRUE(test::WriteLoginServerFiles(s_dir, "ada secret ok\n"));
    }

    void SetUp() override
    {
        SetMainThread(true);
        InitUserPaths();
        folder = testing::MakeTempDir();
        ResetInputStateForTests();
    }
    void TearDown() override
    {
        test::RunOk({"xdotool", "keyup", "w", "ctrl", "alt"});
        if (app) {
            app->ReleaseStartupCallbacks();
            app->DestroyWindow();
        }
        app.reset();
        SoundManager::DestroyInstance();
        WorkerRegistry::Instance().RunCallbacks();
        testing::RemoveTree(folder);
        ResetInputStateForTests();
    }

    // The servers, the client in a window started from a launch link, logged in to the world
    // with the region in.
    void EnterWorld(bool cameraFlag)
    {
        const std::string content = PackContent(cameraFlag);
        ASSERT_FALSE(content.empty());
        ASSERT_TRUE(contentServer.Start({}, content));
        ASSERT_TRUE(game.Start(WorldScript(), LobbyScript(), false,
                               {"--login-key", s_dir + "/login.txt", "--accounts", s_dir + "/accounts"}));
        ASSERT_TRUE(web.Start(folder, test::LaunchParams(game.WorldPort(), game.LobbyPort(), contentServer.HttpBase(),
                                                            contentServer.PlainAddress(), contentServer.SecureAddress())));
        // Frames begin (so each one renders) on a device that draws nothing.
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(true, true));
        std::string error;
        ASSERT_TRUE(DetachedViewAccess::ReadKeys(*app, error)) << error;
        app->SetRunning(true);
        SystemInitParams params;
        params.width = 320;
        params.height = 200;
        params.args.Append("morvath");
        const std::string link = "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws";
        params.args.Append(link.c_str());
        app->CreateWindow(params);
        ASSERT_NE(app->GetWindow(), nullptr);
        app->GetWindow()->SetTitle(kTitle);
        ASSERT_TRUE(app->StartUpStep(params));
        ASSERT_TRUE(TickUntil([&] { return app->IsGameStarted(); })) << Dump();
        ASSERT_TRUE(TickUntil([&] { return State() == kLoginScreen; })) << Dump();
        LoginModule& login = *app->GetLoginModule();
        ASSERT_TRUE(login.LobbyLoginWithPassword("ada", "secret", "", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kLobby; })) << Dump();
        ASSERT_TRUE(login.WorldLogin("", 0));
        ASSERT_TRUE(TickUntil([&] { return State() == kInWorld; })) << Dump();
        WorldViewModule& view = DetachedViewAccess::WorldView(*app);
        WorldLoadingModule* loading = app->GetWorldLoadingModule();
        ASSERT_NE(loading, nullptr);
        ASSERT_TRUE(TickUntil([&] { return view.ZoneSet() && loading->ReadyReceived(); })) << Dump();
        // The world login made the local player's record, which lets Control take the key.
        ASSERT_NE(app->GetLocalPlayerState(), nullptr);
        ASSERT_EQ(app->GetLocalPlayerState()->status, LocalPlayerState::kInWorld);
        // The window has the keyboard.
        const std::string xid = test::FindXWindow(kTitle);
        ASSERT_FALSE(xid.empty());
        ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
        ASSERT_TRUE(test::PumpUntil([&] { return app->IsWindowFocused(); }, 10000));
    }

    int32_t State() const { return int32_t(app->GetMainState()); }

    // One client tick, as the world-entry tests run them; the loopback gets a moment.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 40000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            app->Tick(true);
            usleep(300);
        }
        return done();
    }

    // One frame of the frame loop after the window's events; returns the frame's time.
    double Frame()
    {
        test::PumpFor(2);
        app->RunFrame(1.0f / 60);
        return FrameClock::DeltaSeconds();
    }
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 600)
    {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }

    // Control and Option with the console key (Option opens the key in the default environment).
    void TypeControlConsoleKey()
    {
        ASSERT_TRUE(test::RunOk({"xdotool", "keydown", "ctrl", "alt"}));
        ASSERT_TRUE(test::RunOk({"xdotool", "key", "grave"}));
    }

    std::string Dump() const
    {
        std::string out = "state " + std::to_string(app ? State() : -1) + "\n";
        for (const std::string& line : game.LogLines()) out += line + "\n";
        return out;
    }

    static std::string s_dir;
    std::string folder;
    test::ContentServerProcess contentServer;
    GameServerProcess game;
    test::WebService web;
    std::unique_ptr<ClientApp> app;
};

std::string DetachedViewTest::s_dir;

TEST_F(DetachedViewTest, ControlWithTheConsoleKeyDetachesTheViewAndHeldWFliesItForward)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(true));
    WorldViewModule& view = DetachedViewAccess::WorldView(*app);
    ASSERT_TRUE(FramesUntil([&] { return view.CameraMode() == 6; })) << "camera mode " << view.CameraMode();
    // The game camera (the plain one in mode 6) stands at a known place.
    PlaceEye(view.GetCamera(), {1638656.0, 1200.0, 1640704.0});
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(view.IsDetached());

    ASSERT_NO_FATAL_FAILURE(TypeControlConsoleKey());
    ASSERT_TRUE(FramesUntil([&] { return view.IsDetached(); })) << Dump();
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "ctrl", "alt"}));
    const FreeCamera& detached = view.DetachedView();
    EXPECT_FLOAT_EQ(detached.m_position.x, 1638656.0f);
    EXPECT_FLOAT_EQ(detached.m_position.y, 1200.0f);
    EXPECT_FLOAT_EQ(detached.m_position.z, 1640704.0f);
    EXPECT_EQ(detached.m_rotation, Quaternion(0, 0, 0, 1));
    float seen[3] = {};
    ASSERT_TRUE(view.GetViewCameraPosition(seen));
    EXPECT_FLOAT_EQ(seen[2], 1640704.0f);

    // W held: 2048 units a second along +z over the frames that ran with it held.
    ASSERT_TRUE(test::RunOk({"xdotool", "keydown", "w"}));
    ASSERT_TRUE(FramesUntil([&] { return IsKeyDown(kKeyW); }));
    const Vector3 start = detached.m_position;
    double seconds = 0.0;
    for (int i = 0; i < 60; ++i) seconds += Frame();
    const Vector3 end = detached.m_position;
    ASSERT_TRUE(IsKeyDown(kKeyW)) << "released early";
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "w"}));
    ASSERT_GT(seconds, 0.1);
    const double expected = 2048.0 * seconds;
    EXPECT_NEAR(end.z - start.z, expected, 0.02 * expected) << seconds << " s";
    EXPECT_FLOAT_EQ(end.x, start.x);
    EXPECT_FLOAT_EQ(end.y, start.y);
    EXPECT_EQ(detached.m_rotation, Quaternion(0, 0, 0, 1));

    // Released, it stays where it is.
    ASSERT_TRUE(FramesUntil([&] { return !IsKeyDown(kKeyW); }));
    const float stopped = detached.m_position.z;
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(detached.m_position.z, stopped);
}

TEST_F(DetachedViewTest, WhileTheConsoleIsOpenHeldWLeavesTheDetachedViewWhereItIs)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(true));
    WorldViewModule& view = DetachedViewAccess::WorldView(*app);
    ASSERT_TRUE(FramesUntil([&] { return view.CameraMode() == 6; })) << "camera mode " << view.CameraMode();
    ASSERT_NO_FATAL_FAILURE(TypeControlConsoleKey());
    ASSERT_TRUE(FramesUntil([&] { return view.IsDetached(); })) << Dump();
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "ctrl", "alt"}));
    // Option with the console key opens the console.
    GameConsole* console = app->GetGameConsole();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(test::RunOk({"xdotool", "keydown", "alt"}));
    ASSERT_TRUE(test::RunOk({"xdotool", "key", "grave"}));
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "alt"}));
    ASSERT_TRUE(FramesUntil([&] { return console->IsOpen(); })) << Dump();
    const FreeCamera& detached = view.DetachedView();
    ASSERT_TRUE(test::RunOk({"xdotool", "keydown", "w"}));
    ASSERT_TRUE(FramesUntil([&] { return IsKeyDown(kKeyW); }));
    const Vector3 start = detached.m_position;
    double seconds = 0.0;
    for (int i = 0; i < 30; ++i) seconds += Frame();
    ASSERT_TRUE(IsKeyDown(kKeyW)) << "released early";
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "w"}));
    ASSERT_GT(seconds, 0.1);
    EXPECT_EQ(detached.m_position.z, start.z) << "the console had the keys for " << seconds << " s";
    EXPECT_EQ(detached.m_position.x, start.x);
    EXPECT_TRUE(view.IsDetached());
}

TEST_F(DetachedViewTest, InCameraModeOneTheKeyLeavesTheViewOff)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(false));
    WorldViewModule& view = DetachedViewAccess::WorldView(*app);
    ASSERT_TRUE(FramesUntil([&] { return view.CameraMode() == 1; })) << "camera mode " << view.CameraMode();
    ASSERT_NO_FATAL_FAILURE(TypeControlConsoleKey());
    for (int i = 0; i < 60; ++i) Frame();
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "ctrl", "alt"}));
    EXPECT_FALSE(view.IsDetached());
    EXPECT_EQ(view.DetachedController(), nullptr);

    // The same keys in mode 6 do turn it on: they did reach the client.
    view.ResetCamera(true);
    ASSERT_NO_FATAL_FAILURE(TypeControlConsoleKey());
    EXPECT_TRUE(FramesUntil([&] { return view.IsDetached(); }));
    ASSERT_TRUE(test::RunOk({"xdotool", "keyup", "ctrl", "alt"}));
}

}  // namespace
}  // namespace mrv
