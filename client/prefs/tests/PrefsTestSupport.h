// Shared helpers of the preference tests: a device-less scene renderer as the setters'
// context, effect blocks whose availability a test chooses, preferences over a "Config" table
// of their own in a private HOME, and the drive that waits for its load.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "storage/FileSystemSQL.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv::prefs_test {

// Every preference test program runs under a HOME of its own.
inline const ::testing::Environment* const g_privateHome =
    ::testing::AddGlobalTestEnvironment(new mrv::testing::PrivateHome);

// A block that answers IsAvailable as told.
class AvailabilityBlock final : public EffectBlock {
public:
    explicit AvailabilityBlock(bool available) : m_available(available) {}
    bool IsAvailable() override { return m_available; }

private:
    bool m_available;
};

// The four blocks the ranges ask: sun shadows, caustics, volumetric scattering, SSAO.
inline constexpr uint8_t kSunShadowsBlock = 29, kCausticsBlock = 42, kVolumetricBlock = 48, kSsaoBlock = 97;

inline void SetAvailability(EffectBlockSet& set, uint8_t index, bool available) {
    set.ReplaceBlockForTest(index, std::make_unique<AvailabilityBlock>(available), true);
}

// Every block the ranges ask available.
inline void MakeRangeBlocksAvailable(EffectBlockSet& set) {
    for (uint8_t index : {kSunShadowsBlock, kCausticsBlock, kVolumetricBlock, kSsaoBlock}) {
        SetAvailability(set, index, true);
    }
}

inline std::unique_ptr<SceneRenderer> MakeRenderer() {
    return std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1,
                                           1);
}

// The store folder of the current test, below the private HOME's "Morvath".
inline std::string TestFolder() { return mrv::testing::CurrentTestName(); }
inline std::string ConfigFile(const std::string& folder) {
    return mrv::testing::PrivateHome::Root() + "/" + folder + "/Settings.kcache";
}

// Pumps the stores until the preferences have applied their load (at most 10 s).
inline bool WaitForLoad(Preferences& preferences) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!preferences.IsLoaded() && std::chrono::steady_clock::now() < end) {
        FileSystemSQL::ProcessAllStores();
    }
    return preferences.IsLoaded();
}

// A renderer, effect blocks with the range blocks available, and preferences built over them.
class PreferencesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = MakeRenderer();
        MakeRangeBlocksAvailable(renderer->EffectBlocks());
        RestoreDeclaredPresetTables();
    }
    void TearDown() override {
        preferences.reset();
        // Lets the store write what the destructor saved.
        FileSystemSQL::ProcessAllStores();
    }
    // Preferences on the given device over the test's own table, not yet loaded.
    Preferences& Build(const DeviceLimits& limits = {}, bool reset = false, const std::string& folder = TestFolder()) {
        preferences.reset();
        preferences = std::make_unique<Preferences>(folder.c_str(), *renderer, renderer->EffectBlocks(), reset, limits);
        return *preferences;
    }
    // Built and loaded from an empty table: every option at its default.
    Preferences& Loaded(const DeviceLimits& limits = {}) {
        Build(limits);
        preferences->ApplyLoad({}, false);
        return *preferences;
    }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }
    template <typename Option, typename Value>
    void Set(Option& option, Value value) {
        option.SetValue(value, *renderer, renderer->EffectBlocks());
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
};

}  // namespace mrv::prefs_test
