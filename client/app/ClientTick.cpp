/*
 * Runs one logic tick over borrowed modules, nearly all of which may be null and are tested before
 * use. Run first serves worker callbacks and content, and a content error on an unfinished loading
 * screen ends the tick there. Otherwise it updates loading, handles a requested language change
 * and branches on the main state: Start and Loading wait for data, while the other states run the
 * session, input and per-state steps. The state is read from the host again at several points
 * because earlier steps can change it. Free functions hold the error, progress, URL and fog
 * calculations; the draw-distance and archive setters work outside Run.
 */
#include "client/scene/ActivityTimerModule.h"
#include "client/app/ClientTick.h"

#include <algorithm>
#include <cstdio>

#include "client/state/ChangeTracker.h"
#include "client/app/GameClient.h"
#include "client/app/LaunchParameters.h"
#include "client/app/LauncherConnection.h"
#include "client/app/PhraseValueText.h"
#include "client/app/ServerSelection.h"
#include "client/app/SocialLists.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "client/ui/WorldTextList.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/FileSystemSQL.h"

namespace mrv {

namespace {

constexpr uint32_t kLanguageTableSize = 7;
constexpr float kNearFogFactor = 0.017246025f;

// Gives 0 for preferences of 0 or less and of 300 or more, and passes 1 to 299 through: 60 stays
// 60, 300 becomes 0. The limit is cast to signed so that a negative preference is compared as
// negative.
uint32_t CapFromPreference(int32_t preference) {
    return preference <= 0 || preference >= int32_t(ClientTick::kNoCapPreference) ? 0u : uint32_t(preference);
}

}  // namespace

// The order of the tests decides when an error surfaces. Statuses 48 and 6 are reported from the
// first attempt, the rest from the fourth. Status 7 after 3 attempts gives no name, and after 4 it
// gives kv5connect_full with value 4. With 0 attempts the status is ignored, even 48.
ContentError ContentErrorFor(uint32_t attempts, uint32_t status) {
    if (attempts == 0) {
        return {};
    }
    if (status == 48) {
        return {"sessionexpired", 4};
    }
    if (status == 6) {
        return {"kv5connect_outofdate", 3};
    }
    if (attempts < 4) {
        return {};  // the worker keeps retrying
    }
    if (status == 26 || status == 7) {
        return {"kv5connect_full", 4};
    }
    return {"kv5connect", 2};
}

std::string ContentErrorReason(const ContentError& error, uint32_t attempts, uint32_t status) {
    // A null name becomes an empty string, since building a std::string from null is undefined. It
    // then falls through to the general text below. Comparing strings also avoids comparing
    // literal addresses.
    const std::string name = error.name != nullptr ? error.name : "";
    std::string what;
    if (name == "sessionexpired") {
        what = "the content server ended the session";
    } else if (name == "kv5connect_outofdate") {
        what = "the content server refused this client as out of date";
    } else if (name == "kv5connect_full") {
        what = "the content server is full after " + std::to_string(attempts) + " attempts";
    } else {
        what = "the content server could not be reached after " + std::to_string(attempts) + " attempts";
    }
    return what + " (error code " + std::to_string(status) + ")";
}

// The manager's own figure is shifted up by 25, so the bar starts at 25 when the manager reports 0
// and reaches 100 when it reports 75.
float LoadingProgress(const IDefinitionManager* defs) {
    return defs == nullptr ? 100.0f : defs->LoadingProgress() + 25.0f;
}

// The smaller of m and d sets the range, and an m of 0 or less counts as no limit. For m = 20, d =
// 28 and k = 0, e is 20: far is 5120 and near is 5120 - 353.2, about 4766.8. Near falls as k grows
// and is held at 0 from a k of about 3455, whatever e is.
void FogDistances(float m, float d, float k, float& nearDistance, float& farDistance) {
    const float e = (m > 0 && m < d) ? m : d;
    farDistance = 256.0f * e;
    nearDistance = std::max(0.0f, 256.0f * e - kNearFogFactor * e * (4.0f * k + 1024.0f));
}

std::string LanguageConfigUrl(const std::string& webHost, int32_t languageId) {
    char path[64];
    // The fixed text and the longest 32-bit number come to 41 characters, so 64 bytes hold the
    // path. The host is joined outside the buffer and may have any length; it should not end in a
    // slash, because the path starts with one.
    std::snprintf(path, sizeof path, "/l=%i/jav_config.ws?binaryType=%s", static_cast<int>(languageId), "3");
    return webHost + path;
}

// Reaching the ready stage is not sufficient while lists are still pending. With no definition
// manager there is nothing to wait for, so the answer is true and the loading states can move on.
bool ClientTick::LoadingComplete() const {
    const IDefinitionManager* defs = m_n.definitions;
    return defs == nullptr || (defs->Stage() >= IDefinitionManager::kReadyStage && !defs->HasPendingLists());
}

void ClientTick::Run(int32_t tickCount, int32_t frameCount, bool lastTick) {
    WorkerRegistry::Instance().RunCallbacks();
    if (DeviceUsable()) {
        FileSystemSQL::ProcessAllStores();
        if (m_n.content) m_n.content->Update();
    }
    BackgroundContent();
    // Set by ContentErrors, so the reset below does not wipe an error reported in this same tick.
    bool errorShown = false;
    if (!ContentErrors(errorShown)) {
        return;
    }
    ITickLoadingScreen* screen = m_host.LoadingScreen();
    if (!errorShown && screen != nullptr && !LoadingComplete()) {
        // Runs on each tick of unfinished loading without an error, which takes down an error
        // display left by an earlier tick once the connection recovers.
        screen->SetErrorValue(0);
        screen->SetMode(4, 4);
    }

    uint32_t widthBefore = 0, heightBefore = 0, width = 0, height = 0;
    // The size is read on both sides of ApplyPendingChanges, since that is where a resize can take
    // effect. A difference in world sends the window status below; in other states the change is
    // not reported from here.
    m_host.RenderSize(widthBefore, heightBefore);
    if (m_n.renderer) m_n.renderer->ApplyPendingChanges();
    m_host.RenderSize(width, height);

    // The preferences are read again every time, so a changed frame limit applies on the next tick
    // without a notification.
    if (m_n.preferences) {
        m_host.SetFrameCaps(CapFromPreference(m_n.preferences->MaxForegroundFps()),
                            CapFromPreference(m_n.preferences->MaxBackgroundFps()));
    }
    if (m_host.GetMainState() == MainState::InWorld && (width != widthBefore || height != heightBefore) &&
        m_n.services) {
        m_n.services->SendWindowStatus();
    }
    if (m_n.definitions) m_n.definitions->Update();

    if (DeviceUsable() && m_n.definitions) {
        const float progress = LoadingProgress(m_n.definitions);
        if (m_m.launcher) m_m.launcher->SetProgress(progress);  // sent only when it changed
        if (ITickLoadingScreen* s = m_host.LoadingScreen()) s->SetProgress(progress);
    }

    if (ITickLoadingScreen* s = m_host.LoadingScreen(); s != nullptr && s->IsVisible()) {
        // Both conditions are needed: data that is ready early still waits for the splash to
        // finish. Destroying the screen here lets the Loading case below move to the login screen
        // in the same tick.
        if (LoadingComplete() && s->IsSplashFinished()) {
            s->Close();
            m_host.DestroyLoadingScreen();
        } else {
            s->Draw();
        }
    }

    LanguageChange();

    // Read after LanguageChange, which may just have set Start; StartCheck then runs in this tick
    // already. In Start and Loading the session steps are left out, so the dispatcher and scripts
    // do not run from here.
    switch (m_host.GetMainState()) {
    case MainState::Loading: {
        ITickLoadingScreen* s = m_host.LoadingScreen();
        if (s == nullptr || !s->IsVisible()) {
            m_host.SetMainState(MainState::LoginScreen);
        }
        break;
    }
    case MainState::Start:
        StartCheck();
        break;
    default:
        SessionSteps(tickCount, frameCount, lastTick);
        EndOfTickInput();
        PerStateSteps();
        break;
    }
    Tail();
}

// Each test postpones both calls at the end to a later tick. A missing module does not block, and
// neither does a world view without a valid focus; with one, a readiness of 90 still waits and 91
// passes.
void ClientTick::BackgroundContent() {
    if (!m_host.IsPrimaryInstance()) {
        return;
    }
    if (m_n.login && m_n.login->RequestRunning()) {
        return;
    }
    if (m_n.worldView && m_n.worldView->HasValidFocus() && m_n.worldView->Readiness() <= kReadinessThreshold) {
        return;
    }
    if (m_n.definitions && m_n.definitions->Stage() != IDefinitionManager::kReadyStage) {
        return;
    }
    if (m_n.content) m_n.content->SetCacheLoadingDone(true);
    if (m_n.loadTracker) m_n.loadTracker->Update();
}

// Returns false in one case: an error while a loading screen exists and loading is unfinished.
// With a screen but loading complete, the tick goes on without showing the error. Without a screen
// the error page is requested, except in client modes 7 and 8; the request repeats each tick,
// which the host's contract allows.
bool ClientTick::ContentErrors(bool& errorShown) {
    if (m_n.content == nullptr) {
        return true;
    }
    const uint32_t status = m_n.content->ConnectionStatus();
    const ContentError error = ContentErrorFor(m_n.content->ConnectionAttempts(), status);
    if (error.name == nullptr) {
        return true;
    }
    errorShown = true;
    ITickLoadingScreen* screen = m_host.LoadingScreen();
    const bool complete = LoadingComplete();
    if (screen != nullptr) {
        if (!complete) {
            screen->SetErrorValue(error.loadingScreenValue);
        }
    } else if (m_host.ClientMode() != 7 && m_host.ClientMode() != 8) {
        m_host.ShowErrorPageAndQuit(error.name, ContentErrorReason(error, m_n.content->ConnectionAttempts(), status));
    }
    // Comes before the early return below, so the worker is stopped and launch-configuration
    // fetches are disabled while the loading screen shows the error too.
    if (status == 6) {
        m_n.content->StopWorker();
        m_host.SetLaunchConfigFetchDisabled();
    }
    if (screen != nullptr && !complete) {
        screen->SetMode(2, 4);
        screen->Draw();
        return false;
    }
    return true;
}

// A request outside the login screen is dropped. On the login screen it stays set while the
// configuration is being fetched, so this method runs again each tick until the fetch succeeds,
// and the teardown below happens once.
void ClientTick::LanguageChange() {
    if (!m_client.languageChangeRequested) {
        return;
    }
    if (m_host.GetMainState() != MainState::LoginScreen) {
        m_client.languageChangeRequested = false;
        return;
    }
    if (m_host.LoadingScreen() == nullptr) {
        m_host.CreateLoadingScreen();
    }
    const int32_t index = m_client.newLanguage;
    // An index outside 0 to 6, such as -1 or 7, selects record 0. The sign is tested before the
    // cast, which would turn -1 into a huge number.
    const LanguageRecord* requested =
        LanguageTable::Get(index >= 0 && uint32_t(index) < kLanguageTableSize ? uint32_t(index) : 0);
    // With a non-zero environment value no configuration is fetched, and the change goes ahead at
    // once with the launch parameters already held.
    if (m_host.GetLaunchParameters().EnvironmentValue() == 0) {
        const std::string url = LanguageConfigUrl(m_host.WebHost(), requested->id);
        if (m_host.FetchLaunchConfig(url) != LaunchConfigFetch::Fetched) {
            return;  // the request stays: polled, or tried again once the pause is over
        }
        if (m_n.login) m_n.login->SetConfigReloaded();
    }
    // The definitions' language is the one loaded: the option callback has already given the
    // application its new record before this step runs.
    const LanguageRecord* current = m_host.CurrentLanguage();
    // Without a definition manager the current record's id stands in. With neither, -1 differs
    // from every valid index, so the requested language is set.
    const int32_t loaded = m_n.definitions ? m_n.definitions->LanguageIndex() : current ? current->id : -1;
    if (index != loaded) {
        m_host.SetCurrentLanguage(requested);
        if (m_n.definitions) m_n.definitions->SetLanguage(requested);
    }
    if (ITickLoadingScreen* s = m_host.LoadingScreen()) s->SetMode(5, 4);
    // From here on, state built from the old language is discarded: scenes, focus, load tracking,
    // content caches, definitions and interfaces. Start then makes the client wait until the
    // definitions are complete again.
    m_host.SetMainState(MainState::Start);
    if (m_n.worldManager) m_n.worldManager->ResetScenes();
    if (m_n.worldView && m_n.worldView->HasValidFocus()) m_n.worldView->ClearFocus();
    if (m_n.loadTracker) m_n.loadTracker->Reset();
    if (m_n.content) {
        m_n.content->DropMasterIndex();
        m_n.content->ResetCaches();
    }
    if (m_n.definitions) m_n.definitions->Reset();
    m_host.RebuildContentSession();
    if (m_n.content) m_n.content->CloseWorkerSocket();
    if (m_n.interfaces) {
        m_n.interfaces->RestartRootModelAnimations();
        m_n.interfaces->DropLoadedInterfaces();
    }
    m_host.ClearCachedObjects();
    m_host.SetReloaded();
    // Cleared last, after the whole teardown; clearing it before the fetch would end the polling
    // after one tick.
    m_client.languageChangeRequested = false;
}

// Called on each tick in Start; both early returns leave the state as it is, so the check repeats
// until the definitions and the world map are ready.
void ClientTick::StartCheck() {
    if (!LoadingComplete()) {
        return;
    }
    if (m_n.worldMap && m_n.worldMap->Run() != ArchiveStatus::Ready) {
        return;
    }
    // Each pass through Start replaces the array, which also drops the values from before a
    // language change. If there is no skill list, the new array stays without Init.
    m_client.statCells = std::make_unique<CellStateArray>(0);
    const LevelTableDefaults* skills = m_n.definitions ? m_n.definitions->GetSkillTypeList() : nullptr;
    if (skills != nullptr) m_client.statCells->Init(*skills);
    m_host.SetMainState(MainState::Loading);
}

void ClientTick::SessionSteps(int32_t tickCount, int32_t frameCount, bool lastTick) {
    // During a graphics test a reduced set of steps runs, and the dispatcher gets false instead of
    // true. Variable changes, login, menu and reports wait until the test ends.
    if (m_n.gpuTests && m_n.gpuTests->GraphicsTestRunning()) {
        if (DeviceUsable()) {
            if (m_n.worldView) m_n.worldView->WorldTick(tickCount, frameCount);
            if (m_n.interfaces) m_n.interfaces->Update(lastTick);
        }
        if (m_n.scripts) m_n.scripts->Update();
        if (m_m.worldTexts) m_m.worldTexts->ExpireTexts(m_host.TickCount());
        if (m_n.dispatcher) m_n.dispatcher->Process(false);
        return;
    }
    // The menu is cleared unless it is open and not driven by a script, so an open menu keeps its
    // entries while the user chooses. Build follows after the world and interface updates.
    if (m_n.minimenu && !(m_n.minimenu->IsOpen() && !m_n.minimenu->IsScriptDriven())) {
        m_n.minimenu->Clear(lastTick);
    }
    // Packets come first, so variables they change are collected by VariableChanges and posted
    // before the scripts update in this same tick.
    if (m_n.dispatcher) m_n.dispatcher->Process(true);
    VariableChanges();
    if (m_n.keyedValues) m_n.keyedValues->ApplyDue(m_host.NowMs());
    if (m_n.services) m_n.services->SendKeyedValueAck();
    // The state is asked for again because handling packets may have moved the client into or out
    // of the world.
    if (m_host.GetMainState() == MainState::InWorld && m_n.services) m_n.services->SendClientVarBatch();
    if (m_m.changes) m_m.changes->UpdateTick(m_host.TickCount());
    if (m_m.activity) m_m.activity->currentStamp = int32_t(m_host.TickCount());
    if (m_n.login) m_n.login->Update();
    if (DeviceUsable()) {
        if (m_n.worldView) m_n.worldView->WorldTick(tickCount, frameCount);
        if (m_n.interfaces) m_n.interfaces->Update(lastTick);
    }
    if (m_n.minimenu) m_n.minimenu->Build();
    if (m_n.accounts) {
        m_n.accounts->PollAppeal();
        m_n.accounts->UpdateCreationConnection();
    }
    if (m_m.phraseSearch) InstallPhraseValueText(*m_m.phraseSearch);
    if (m_n.scripts) m_n.scripts->Update();
    if (m_m.worldTexts) m_m.worldTexts->ExpireTexts(m_host.TickCount());
    // Being in world is not enough for the reports: the main state can still say so when the world
    // connection is gone, hence the separate test.
    if (m_host.GetMainState() == MainState::InWorld && m_n.dispatcher && m_n.dispatcher->IsWorldConnected() &&
        m_n.services) {
        m_n.services->SendInWorldReports();
    }
    if (m_n.interfaces) m_n.interfaces->RemoveExpiredTimedMessages(m_host.TickCount());
    if (m_n.groupedRecords) m_n.groupedRecords->Age();
}

void ClientTick::VariableChanges() {
    if (m_n.playerState == nullptr) {
        return;
    }
    // Takes changed ids one by one until -1 marks the end. Code 5 sets its flag for a non-zero
    // value, while code 6 is inverted: value 0 sets the flag and 1 clears it. Without definitions
    // the code is 0, and the id is still posted.
    for (int32_t id = m_n.playerState->CollectChange(); id != -1; id = m_n.playerState->CollectChange()) {
        const int32_t code = m_n.definitions ? m_n.definitions->VarClientCode(id) : 0;
        if (code == 5) {
            m_client.menuOptionFlag = m_n.playerState->IntValue(id) != 0;
        } else if (code == 6) {
            m_client.chatEffectsFlag = m_n.playerState->IntValue(id) == 0;
        }
        if (m_m.changes) m_m.changes->Post(0, id);
    }
}

void ClientTick::EndOfTickInput() {
    // Runs after the session steps so that the world, interfaces and scripts have had this tick's
    // press and keys before they are retired.
    m_client.mouse.PopPress();
    m_client.keyboard.EndTick();
    if (m_m.social && m_n.chat) {
        const LanguageRecord* language = m_host.CurrentLanguage();
        FriendNotice::Context context{m_n.chat, language ? language->id : 0, m_m.secondsClock};
        PostDueFriendNotices(context, m_m.social->friendNotices);
    }
    // The countdown call stands before the tracker test on purpose of evaluation order: && stops
    // at the first false operand, so testing the tracker first would halt the countdown whenever
    // there is none.
    if (m_n.login && m_n.login->TickSessionCountdown() && m_m.changes) {
        m_m.changes->Mark(2);
    }
}

void ClientTick::PerStateSteps() {
    const MainState state = m_host.GetMainState();
    if (state == MainState::LoginScreen || state == MainState::Lobby || state == MainState::AccountCreation) {
        if (m_n.sound && m_n.definitions) {
            // Requested on every tick in these three states, not just on entering them, so the
            // track also starts if the definitions or sound arrive late.
            m_n.sound->PlayMusic(m_n.definitions->LoginMusicTrack(), kLoginMusicVolume, true);
        }
        if (m_m.serverSelection) m_m.serverSelection->StartPings();
    } else if (state == MainState::InWorld) {
        if (m_n.services) m_n.services->SendPingReport();
    }
}

void ClientTick::Tail() {
    if (ILoginSteps* login = m_n.login) {
        login->StepSocialLogin();
    }
    if (m_n.sound) m_n.sound->AgeCache();
    const bool focused = m_host.WindowHasFocus();
    // The flag still holds the previous tick's focus here, so the sound module is told once, on
    // the change from unfocused to focused. Updating the flag before this test would hide that
    // change.
    if (focused && !m_client.windowFlag && m_n.sound) {
        m_n.sound->OnFocusRegained();
    }
    m_client.windowFlag = focused;
    if (m_n.overlays) m_n.overlays->TickAll(m_host.NowMs());
    if (m_n.fonts) m_n.fonts->EvictUnused();
    if (DeviceUsable()) {
        if (m_n.assetWorkers) m_n.assetWorkers->PumpJobs();
        if (m_n.worldView) m_n.worldView->UpdateSceneFocus();
    }
}

void ClientTick::ApplyDrawDistance(int32_t level) {
    // Levels 0, 1, 2 and 3 map to codes 0, 1, 2 and 4; there is no code 3, so a level must not be
    // passed on as a code.
    static constexpr int32_t kCodes[4] = {0, 1, 2, 4};
    if (level < 0 || level > 3) {
        return;
    }
    const int32_t code = kCodes[level];
    SetCurrentDrawDistanceBand(uint8_t(code));
    if (IWorldManager* world = m_n.worldManager; world != nullptr && world->HasCurrentScene()) {
        // A scene whose minimum is above the chosen code keeps its own distance: with minimum 4,
        // level 2 gives code 2 and the scene is left alone. The rebuild and fog steps below still
        // run.
        if (world->SceneMinimumCode() <= code) {
            world->SetSceneDrawDistance(code);
        }
        if (m_n.worldView && m_n.worldView->CameraHasTargets()) {
            world->MarkSceneForRebuild();
            m_n.worldView->NotifyViewDistanceSet();
            const float d = m_n.worldView->CameraViewDistance();
            float m = 0, k = 0;
            // Scenes that report no fog values skip this block, and their distances stay
            // untouched.
            if (world->SceneFog(m, k)) {
                float nearDistance = 0, farDistance = 0;
                FogDistances(m, d, k, nearDistance, farDistance);
                world->SetFogDistances(nearDistance, farDistance);
            }
        }
    }
    if (m_n.renderer) {
        m_n.renderer->SetDrawDistanceCode(code);
        // Chosen by level, not by code: levels 0 to 2 share 9800 and level 3 gets 15400. This
        // applies without a current scene as well.
        m_n.renderer->SetFarDistance(level <= 2 ? 9800.0f : 15400.0f);
    }
}

void ClientTick::SelectLoadArchives(int32_t mode) {
    if (m_n.loadTracker == nullptr) {
        return;
    }
    // Mode 2 counts archive 54, mode 1 counts 52 and 55, and any other mode, such as 0, counts
    // none of the three. Each flag is written every time, so a switch of mode undoes the previous
    // choice. The reset comes last, once the new selection is in place.
    m_n.loadTracker->SetCounted(54, mode == 2);
    m_n.loadTracker->SetCounted(52, mode == 1);
    m_n.loadTracker->SetCounted(55, mode == 1);
    m_n.loadTracker->Reset();
}

}  // namespace mrv
