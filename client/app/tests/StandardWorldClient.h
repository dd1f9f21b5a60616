// The standard world entered with the real client frame loop in this process, on the real render
// device in a 1280 x 720 window, against the loopback web, content and game servers (the
// world-entry script of tools/gameserver/world_entry.py): the servers, the direct world login, the
// nine squares around the start tile and the frame helpers the world tests share.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/StoredAutoSetup.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/LoginModule.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/post/EyeAdaptation.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/WorldScene.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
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
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace test {

// The check points and the world's colours as tools/contentpack/world/project.py writes them.
struct WorldColour {
    std::string name;
    std::array<double, 3> rgb;
};
struct CheckPoint {
    std::string name;
    int32_t x = 0;  // pixel column
    int32_t y = 0;  // pixel row from the top
    std::string colour;
};
struct WorldPoints {
    std::vector<WorldColour> colours;
    std::vector<CheckPoint> points;
};

inline WorldPoints ReadWorldPoints(const std::string& path)
{
    WorldPoints out;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "colour") {
            WorldColour c;
            in >> c.name >> c.rgb[0] >> c.rgb[1] >> c.rgb[2];
            if (in) out.colours.push_back(c);
        } else if (kind == "point") {
            CheckPoint p;
            in >> p.name >> p.x >> p.y >> p.colour;
            if (in) out.points.push_back(p);
        }
    }
    return out;
}

// The name of the world colour nearest (RGB distance) to the 5 x 5 mean around the point of a
// width-wide RGBA frame read back bottom row first; the mean goes to `mean`.
inline std::string NearestColour(const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
                                 const CheckPoint& point, const std::vector<WorldColour>& colours,
                                 std::array<double, 3>& mean)
{
    mean = {};
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const size_t at = (size_t(height - 1 - (point.y + dy)) * size_t(width) + size_t(point.x + dx)) * 4;
            for (int ch = 0; ch < 3; ++ch) mean[size_t(ch)] += rgba[at + size_t(ch)] / 25.0;
        }
    }
    std::string nearest;
    double best = std::numeric_limits<double>::max();
    for (const WorldColour& c : colours) {
        const double d = std::hypot(mean[0] - c.rgb[0], mean[1] - c.rgb[1], mean[2] - c.rgb[2]);
        if (d < best) {
            best = d;
            nearest = c.name;
        }
    }
    return nearest;
}

class StandardWorldClient {
public:
    using Access = ClientAppTestAccessT<StandardWorldAccessTag>;

    static constexpr int32_t kLoginScreen = 10;
    static constexpr int32_t kInWorld = 30;
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;
    static constexpr int32_t kFirstSquare = 49;
    static constexpr int32_t kLastSquare = 51;

    // A captured frame's colour at (x, y) from the top (RGBA read back bottom row first), the
    // comparison within a tolerance per channel, and the colour as text for a failure's message.
    using Rgb = std::vector<int32_t>;
    static Rgb Pixel(const std::vector<uint8_t>& rgba, int32_t x, int32_t y)
    {
        const size_t at = (size_t(kHeight - 1 - y) * size_t(kWidth) + size_t(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2]};
    }
    static bool Near(const Rgb& a, const Rgb& b, int32_t tolerance = 3)
    {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > tolerance) return false;
        return true;
    }
    static std::string Text(const Rgb& c)
    {
        return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
    }

    // The video layer, and the world-entry script as the run command's game server runs it
    // (waits shortened) with its login files, in a folder named after the suite.
    static void PrepareScript(const std::string& name, std::string& dir, std::string& script)
    {
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
        dir = MakeTempDirRemovedAtExit(name);
        ASSERT_TRUE(WriteLoginServerFiles(dir, ""));
        ASSERT_NO_FATAL_FAILURE(WriteScript(dir, "", script));
    }
    // The world-entry script into dir/sub, with world_entry.py's options (a named camera, added
    // scenery) when given (its login files are dir's); without the main interface, so that the
    // frames show the world alone.
    static void WriteScript(const std::string& dir, const std::string& sub, std::string& script,
                            const std::string& options = "")
    {
        const std::string out = sub.empty() ? dir : dir + "/" + sub;
        int status = -1;
        RunCommand("python3 " + std::string(MRV_SOURCE_DIR) + "/tools/gameserver/world_entry.py --interface none " +
                       (options.empty() ? "" : options + " ") + out + " 60000",
                   &status);
        ASSERT_EQ(status, 0);
        std::ifstream file(out + "/world-entry.txt");
        std::stringstream text;
        text << file.rdbuf();
        script = text.str();
        ASSERT_NE(script.find("login-read"), std::string::npos) << script;
    }

    // The check points of a case of tools/contentpack/world/project.py ("": the standard world),
    // written into dir; with an adapted luminance above 0 the colours are those the standard
    // environment's tone mapping shows at it.
    static void CasePoints(const std::string& dir, const std::string& name, WorldPoints& points, float adapted = 0.0f)
    {
        std::string options;
        if (adapted > 0.0f) {
            char value[32];
            std::snprintf(value, sizeof value, "%.6g", double(adapted));
            options = std::string(" --adapted ") + value;
        }
        if (!name.empty()) options += " --case " + name;
        const std::string out = dir + "/" + (name.empty() ? "standard" : name) + (adapted > 0.0f ? "-adapted" : "") +
                                "-points.txt";
        int status = -1;
        RunCommand("python3 " + std::string(MRV_SOURCE_DIR) + "/tools/contentpack/world/project.py" + options + " " + out,
                   &status);
        ASSERT_EQ(status, 0) << name;
        points = ReadWorldPoints(out);
        ASSERT_GE(points.points.size(), 8u) << name;
    }

    // A set of a tools/contentpack/world script (SCRIPT STANDARD_DIR OUT writes OUT/NAME.json
    // over the standard set) packed into dir/NAME, signed with the standard set's key.
    static void PackWorldSet(const std::string& dir, const std::string& script, const std::string& name)
    {
        int status = -1;
        RunCommand("python3 " + std::string(MRV_SOURCE_DIR) + "/tools/contentpack/world/" + script + " " +
                       std::string(MRV_CONTENT_STANDARD_DIR) + " " + dir + "/" + name + "-manifest",
                   &status);
        ASSERT_EQ(status, 0) << script;
        status = -1;
        RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/" + name + "-manifest/" + name +
                       ".json --key " + std::string(MRV_CONTENT_KEYS_DIR) + "/master_index.pem --out " + dir + "/" +
                       name,
                   &status);
        ASSERT_EQ(status, 0) << name;
    }

    // Every check point of a frame (RGBA, bottom row first): the 5 x 5 mean around it nearest to
    // its colour.
    static void ExpectPointColours(const std::vector<uint8_t>& rgba, const WorldPoints& expected)
    {
        ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
        for (const CheckPoint& point : expected.points) {
            SCOPED_TRACE(point.name);
            std::array<double, 3> mean;
            EXPECT_EQ(NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean), point.colour)
                << "at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " " << mean[1] << " "
                << mean[2];
        }
    }
    // The frame against the points of a case of project.py (written into dir), their colours
    // through the frame's tone mapping at the luminance it adapted to; the points go to expected.
    void ExpectCasePoints(const std::vector<uint8_t>& rgba, const std::string& dir, const std::string& name,
                          WorldPoints& expected)
    {
        const float adapted = AdaptedLuminance();
        ASSERT_GT(adapted, 0.0f);
        ASSERT_NO_FATAL_FAILURE(CasePoints(dir, name, expected, adapted));
        ExpectPointColours(rgba, expected);
    }

    // The private HOME's store holds the first start's auto-setup, so the login screen does not
    // run the GPU tests first (the world shows at the default levels); without it the client
    // starts as on a first start.
    void SetUpClient(bool autoSetupDone = true)
    {
        SetMainThread(true);
        InitUserPaths();
        const char* home = ::getenv("HOME");
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(autoSetupDone ? StoreAutoSetupDone(home) : ForgetAutoSetupDone(home));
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
    std::function<void()> afterWindow;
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
        // The render device is probed now; the game start-up, which reads it, comes later.
        if (afterWindow) afterWindow();
        ASSERT_TRUE(app->StartUpStep(params));
        ASSERT_TRUE(FramesUntil([&] { return app->IsGameStarted(); })) << Dump();
        ASSERT_TRUE(FramesUntil([&] { return State() == kLoginScreen; })) << Dump();
    }

    // The direct world login; the nine squares built and the loading over.
    void EnterWorld(const std::string& contentDir, const std::string& script, const std::string& dir)
    {
        ASSERT_NO_FATAL_FAILURE(StartClient(contentDir, script, dir));
        // The world frames are checked point by point without depth of field (on by default on
        // this device): its blur has tests of its own, and a player can switch it off.
        if (Preferences* prefs = app->GetPreferences()) {
            SceneRenderer& renderer = *app->GetSceneRenderer();
            prefs->DOF.SetValue(OnOffLevel(0), renderer, renderer.EffectBlocks());
        }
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
    std::string LightingState() const
    {
        WorldScene* scene = app->GetWorldManager()->CurrentScene();
        if (!scene || !scene->irradianceCapture) return "no capture";
        const SceneJobSet& capture = *scene->irradianceCapture;
        std::ostringstream out;
        out << "faces " << capture.FaceQueue().size() << ", read-backs " << capture.PendingReadbacks().size()
            << ", projections " << capture.RunningProjections() << ", now " << FrameClock::NowMs() << ", blends end";
        for (int32_t sz = kFirstSquare; sz <= kLastSquare; ++sz) {
            for (int32_t sx = kFirstSquare; sx <= kLastSquare; ++sx) {
                const MapSquare* square = scene->SquareAt(sx, sz);
                out << " " << (square ? int64_t(square->irradiance.EndTime()) : -1);
            }
        }
        return out.str();
    }

    // No square lighting queued, read back or projected, and every square's blend at its end.
    bool LightingSettled() const
    {
        WorldManager* worlds = app->GetWorldManager();
        WorldScene* scene = worlds ? worlds->CurrentScene() : nullptr;
        if (!scene || !scene->irradianceCapture) return false;
        const SceneJobSet& capture = *scene->irradianceCapture;
        if (!capture.FaceQueue().empty() || !capture.PendingReadbacks().empty() || capture.RunningProjections() != 0) {
            return false;
        }
        const uint64_t now = uint64_t(FrameClock::NowMs());
        for (int32_t sz = kFirstSquare; sz <= kLastSquare; ++sz) {
            for (int32_t sx = kFirstSquare; sx <= kLastSquare; ++sx) {
                const MapSquare* square = scene->SquareAt(sx, sz);
                if (!square || square->irradiance.EndTime() > now) return false;
            }
        }
        return true;
    }

    // Frames until two in a row have the same eye and look-at; false when they never settle.
    bool CameraSettled(Vector3& eye, Vector3& look)
    {
        Camera& camera = Access::WorldView(*app).GetOrbitCamera();
        Vector3 lastEye, lastLook;
        for (int i = 0; i < 2000; ++i) {
            Frame();
            const bool known = camera.GetEyePositionF(eye) && camera.GetLookAtPointF(look);
            if (known && i > 0 && eye.x == lastEye.x && eye.y == lastEye.y && eye.z == lastEye.z &&
                look.x == lastLook.x && look.y == lastLook.y && look.z == lastLook.z) {
                return true;
            }
            lastEye = eye;
            lastLook = look;
        }
        return false;
    }

    // Frames until the adapted luminance moves by at most 0.2 % over ten frames (600 at most):
    // a capture then shows the exposure read back after it. Returns the last value read.
    float SettleAdaptedLuminance()
    {
        float adapted = AdaptedLuminance();
        for (int i = 0; i < 60; ++i) {
            for (int k = 0; k < 10; ++k) Frame();
            const float now = AdaptedLuminance();
            const bool still = std::fabs(now - adapted) <= 0.002f * adapted;
            adapted = now;
            if (still) break;
        }
        return adapted;
    }

    // The adapted luminance the last frame's bloom composite read: the eye adaptation's 1 x 1
    // target written last, unpacked as its packing mode stores it; -1 without one.
    float AdaptedLuminance()
    {
        SceneRenderer* renderer = app ? app->GetSceneRenderer() : nullptr;
        EyeAdaptation* eye = renderer != nullptr ? renderer->PostChain().GetEyeAdaptation() : nullptr;
        Texture_OGL* texture = eye != nullptr ? eye->GetAdaptedLuminanceTexture() : nullptr;
        DeferredRenderContext_OGL* context = GetRenderDevice() ? GetRenderDevice()->GetMainContext() : nullptr;
        if (texture == nullptr || context == nullptr) return -1.0f;
        const bool packed = eye->GetPackingMode() == kLuminancePackingRGBA8;
        float value = -1.0f;
        context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
            GLint previous = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            glBindTexture(GL_TEXTURE_2D, texture->GetGLName());
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            if (packed) {
                // The pack text's layout: x least significant, w most.
                uint8_t b[4] = {};
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, b);
                value = b[0] / 255.0f / 16777216.0f + b[1] / 255.0f / 65536.0f + b[2] / 255.0f / 256.0f + b[3] / 255.0f;
            } else {
                float texel[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texel);
                value = texel[0];
            }
            glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        });
        return value;
    }

    // The frame after the next one, read back on the render thread after its commands and
    // before its swap (RGBA, bottom row first, width x height from the bottom left); empty when
    // no frame was taken.
    std::vector<uint8_t> CaptureFrame(int32_t width = kWidth, int32_t height = kHeight)
    {
        struct Capture {
            std::mutex mutex;
            bool armed = false;
            bool taken = false;
            std::vector<uint8_t> rgba;
        };
        DeferredRenderContext_OGL* context = GetRenderDevice() ? GetRenderDevice()->GetMainContext() : nullptr;
        if (!context) return {};
        auto capture = std::make_shared<Capture>();
        context->SetBeforeSwapHook([capture, width, height](DeferredRenderContext_OGL& c) {
            std::lock_guard<std::mutex> lock(capture->mutex);
            if (!capture->armed || capture->taken) return;
            capture->rgba.resize(size_t(width) * size_t(height) * 4);
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, capture->rgba.data());
            gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
            capture->taken = true;
        });
        // A frame recorded after arming: the one in flight may have been recorded before. Each
        // frame waited on is drawn, also where it would keep an unchanged picture.
        Frame();
        {
            std::lock_guard<std::mutex> lock(capture->mutex);
            capture->armed = true;
        }
        const bool taken = FramesUntil(
            [&] {
                std::lock_guard<std::mutex> lock(capture->mutex);
                if (!capture->taken) app->RequestRedraw();
                return capture->taken;
            },
            20);
        context->SetBeforeSwapHook(RenderCallable());
        Frame();
        std::lock_guard<std::mutex> lock(capture->mutex);
        return taken ? capture->rgba : std::vector<uint8_t>();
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
