// One logic tick of the client: worker callbacks and the content store, loading progress and
// the loading screen while the game starts, content errors, the language change, the start
// and loading states, then the session steps in their fixed order, the end-of-tick input
// bookkeeping, the per-state steps and the tail that runs in every state.
#pragma once

#include <cstdint>
#include <string>

#include "client/app/ClientNeighbours.h"
#include "client/app/ClientTickHost.h"

namespace mrv {

class ChangeTracker;
class GameClient;
class LauncherConnection;
class PhraseSearch;
class ServerSelection;
class SocialLists;
class ActivityTimerModule;
class WorldTextList;

// The client modules the application owns that the tick uses; any may be null.
struct ClientModules {
    ChangeTracker* changes = nullptr;
    // Its current stamp follows the tick counter.
    ActivityTimerModule* activity = nullptr;
    SocialLists* social = nullptr;
    PhraseSearch* phraseSearch = nullptr;
    ServerSelection* serverSelection = nullptr;
    LauncherConnection* launcher = nullptr;
    // Its texts expire once per tick, after the scripts' update.
    WorldTextList* worldTexts = nullptr;
    // Steady seconds of the friend notices (null: the steady clock).
    FriendNotice::SecondsClock secondsClock;
};

// The error a content connection report selects.
struct ContentError {
    const char* name = nullptr;  // null: nothing to show
    int32_t loadingScreenValue = 0;
};
ContentError ContentErrorFor(uint32_t attempts, uint32_t status);
// What a stop for the error is said to the user as: the cause, the attempts and the status.
std::string ContentErrorReason(const ContentError& error, uint32_t attempts, uint32_t status);

// Loading progress in percent over the definition manager's state (no manager: 100).
float LoadingProgress(const IDefinitionManager* definitions);
// Fog distances of the draw-distance step for maximum distance m, view distance d and start k.
void FogDistances(float m, float d, float k, float& nearDistance, float& farDistance);
// The launch-configuration URL of a language change.
std::string LanguageConfigUrl(const std::string& webHost, int32_t languageId);

class ClientTick {
public:
    static constexpr int32_t kLoginMusicVolume = 255;
    static constexpr int32_t kReadinessThreshold = 90;
    static constexpr uint32_t kNoCapPreference = 300;

    ClientTick(GameClient& client, IClientTickHost& host, const ClientNeighbours& neighbours,
               const ClientModules& modules)
        : m_client(client), m_host(host), m_n(neighbours), m_m(modules) {}

    void Run(int32_t tickCount, int32_t frameCount, bool lastTick);

    // Draw-distance level 0 to 3 (others ignored).
    void ApplyDrawDistance(int32_t level);
    // Texture format 0, 1 or 2: which texture archives the load tracker counts.
    void SelectLoadArchives(int32_t mode);

    bool LoadingComplete() const;
    LauncherConnection* Launcher() const { return m_m.launcher; }
    void SetLoadTracker(ILoadTracker* tracker) { m_n.loadTracker = tracker; }
    ChangeTracker* Changes() const { return m_m.changes; }
    // Neighbours and modules made after the client object.
    void Attach(const ClientNeighbours& neighbours, const ClientModules& modules)
    {
        m_n = neighbours;
        m_m = modules;
    }

private:
    bool DeviceUsable() const { return m_host.IsDeviceUsable(); }
    void BackgroundContent();
    // False when the rest of the tick is to be skipped.
    bool ContentErrors(bool& errorShown);
    void LanguageChange();
    void StartCheck();
    void SessionSteps(int32_t tickCount, int32_t frameCount, bool lastTick);
    void VariableChanges();
    void EndOfTickInput();
    void PerStateSteps();
    void Tail();

    GameClient& m_client;
    IClientTickHost& m_host;
    ClientNeighbours m_n;
    ClientModules m_m;
};

}  // namespace mrv
