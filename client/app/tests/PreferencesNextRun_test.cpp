// A preference change reaches the next run's game server: a first client run in this process
// (the loopback web, content and game servers, the real frame loop in its window) loads its
// preferences, sets the main effects volume and the foreground frame cap by script index and
// ends cleanly; sqlite3 then finds both in "Config". A second run, against game servers of its
// own, answers both values and enters the standard world; its login block carried the
// preferences, so packet 4 goes out once they are marked unsent (as the preference script
// instructions and the auto-setup mark them), and its game server logs it with byte 52 (the main
// effects volume) 0xC8. In that run the game render scale also reaches the application's view
// and the renderer's resize, and flickering effects off hold the point lights steady.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/OpenGLView.h"
#include "client/app/ClientApp.h"
#include "client/app/ClientServices.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/text/UiRenderParts.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kVolumeMainEffectsIndex = 22;
constexpr int32_t kMaxForegroundFpsIndex = 13;

class PreferencesNextRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(test::StandardWorldClient::PrepareScript("mrv_prefsnextrun", s_dir, s_script)); }

    void TearDown() override {
        if (first.app) first.TearDownClient();
        if (next.app) next.TearDownClient();
    }

    static std::string ConfigFile() { return testing::PrivateHome::Root() + "/Thornvale/Settings.kcache"; }
    static std::string StoredRows() {
        return testing::Sqlite(ConfigFile(), "SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config WHERE KEY IN "
                                             "(CAST('VolumeMainEffects' AS BLOB), CAST('MaxForegroundFps' AS BLOB)) ORDER BY 1");
    }
    // The payload of the first client packet 4 the game server logged ("recv 4 LEN HEX").
    static std::string PreferencesPayload(const test::StandardWorldClient& run) {
        for (const std::string& line : run.game.LogLines()) {
            const size_t at = line.find("recv 4 ");
            if (at == std::string::npos) continue;
            const size_t hex = line.find(' ', at + 7);
            return hex == std::string::npos ? std::string() : line.substr(hex + 1);
        }
        return {};
    }

    static std::string s_dir, s_script;
    test::StandardWorldClient first, next;
};

std::string PreferencesNextRun::s_dir, PreferencesNextRun::s_script;

TEST_F(PreferencesNextRun, AChangeByIndexReachesTheNextRunsGameServer) {
    // The first run: the preferences loaded from a fresh HOME, two changes, a clean exit.
    first.SetUpClient();
    ASSERT_NO_FATAL_FAILURE(first.StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Preferences* preferences = first.app->GetPreferences();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(first.FramesUntil([&] { return preferences->IsLoaded(); }, 3000)) << first.Dump();
    EXPECT_EQ(preferences->GetValueByIndex(kVolumeMainEffectsIndex), 127);
    SceneRenderer& renderer = *first.app->GetSceneRenderer();
    preferences->SetByIndex(kVolumeMainEffectsIndex, 200, renderer, renderer.EffectBlocks());
    preferences->SetByIndex(kMaxForegroundFpsIndex, 120, renderer, renderer.EffectBlocks());
    first.Frame();
    first.TearDownClient();
    EXPECT_EQ(StoredRows(), "MaxForegroundFps=120\nVolumeMainEffects=200\n");

    // The next run, with servers of its own: the values answered, the world entered, packet 4.
    next.SetUpClient();
    ASSERT_NO_FATAL_FAILURE(next.EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Preferences* loaded = next.app->GetPreferences();
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->IsLoaded());
    EXPECT_EQ(loaded->GetValueByIndex(kVolumeMainEffectsIndex), 200);
    EXPECT_EQ(loaded->GetValueByIndex(kMaxForegroundFpsIndex), 120);
    ClientServices* services = next.app->GetClientServices();
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(services->preferencesSent) << "the login block carries the preferences";
    EXPECT_TRUE(PreferencesPayload(next).empty());
    services->preferencesSent = false;
    ASSERT_TRUE(next.FramesUntil([&] { return !PreferencesPayload(next).empty(); }, 3000)) << next.Dump();
    EXPECT_TRUE(services->preferencesSent);
    const std::string payload = PreferencesPayload(next);
    ASSERT_EQ(payload.size(), 2 * Preferences::kServerBlockBytes) << payload;
    EXPECT_EQ(payload.substr(2 * 52, 2), "C8") << payload;
    // The frame cap's two bytes (36, 37): 120.
    EXPECT_EQ(payload.substr(2 * 36, 4), "0078") << payload;
    bool decoded = false;
    for (const std::string& line : next.game.LogLines()) {
        if (line.find("client 4 preferences ") != std::string::npos) {
            decoded = true;
            EXPECT_NE(line.find(" VolumeMainEffects=200 "), std::string::npos) << line;
            EXPECT_NE(line.find(" MaxForegroundFps=120 "), std::string::npos) << line;
            EXPECT_EQ(line.find("fixed-differs"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(decoded) << next.Dump();

    // The game render scale: the renderer's and the view's scale, then the forced resize of
    // the next interface frame clears the renderer's size-changed flag.
    SceneRenderer& world = *next.app->GetSceneRenderer();
    loaded->GameRenderScale.SetValue(150u, world, world.EffectBlocks());
    EXPECT_EQ(world.gameRenderScale, 1.5f);
    ASSERT_NE(next.app->GetView(), nullptr);
    EXPECT_EQ(next.app->GetView()->RenderScale(), 1.5f);
    UiScaler* scaler = GetUiScaler(world);
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(scaler->ViewScale(), 1.5f);
    EXPECT_TRUE(world.renderSizeChanged);
    ASSERT_TRUE(next.FramesUntil([&] { return !world.renderSizeChanged; }, 20));
    EXPECT_FALSE(scaler->Changed());
    loaded->GameRenderScale.SetValue(100u, world, world.EffectBlocks());
    EXPECT_EQ(next.app->GetView()->RenderScale(), 1.0f);

    // Flickering effects off: the world tick holds the point lights at their base intensity.
    ASSERT_FALSE(SteadyLightIntensities());
    loaded->FlickeringEffects.SetValue(0, world, world.EffectBlocks());
    EXPECT_TRUE(next.FramesUntil([] { return SteadyLightIntensities(); }, 300));
    loaded->FlickeringEffects.SetValue(1, world, world.EffectBlocks());
    EXPECT_TRUE(next.FramesUntil([] { return !SteadyLightIntensities(); }, 300));
    next.TearDownClient();
    EXPECT_EQ(testing::Sqlite(ConfigFile(), "SELECT CAST(DATA AS TEXT) FROM Config WHERE KEY = CAST('GameRenderScale' AS BLOB)"),
              "100\n");
}

}  // namespace
}  // namespace mrv
