// Recording stand-ins for the client tick's neighbours and its host: every action call is
// appended to one shared log, so a test sees the order in which the tick ran its steps.
#pragma once

#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/input/Input.h"
#include "app/input/InputLayer.h"
#include "app/input/UiScaler.h"
#include "client/app/ClientNeighbours.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/state/ChatHistory.h"
#include "client/app/ClientTickHost.h"
#include "client/app/GameClient.h"
#include "client/app/LaunchParameters.h"
#include "client/app/TouchShortcuts.h"

namespace mrv::test {

using Log = std::vector<std::string>;

// Most calls go to the shared log, but SetProgress only stores its figure, so a progress step does
// not show in an exact log comparison and has to be checked through the field. The log is held by
// reference and must outlive the screen.
class RecordingLoadingScreen final : public ITickLoadingScreen {
public:
    explicit RecordingLoadingScreen(Log& log) : m_log(log) {}
    void SetErrorValue(int32_t value) override {
        errorValue = value;
        m_log.push_back("screen.SetErrorValue " + std::to_string(value));
    }
    int32_t ErrorValue() const override { return errorValue; }
    void SetMode(int32_t mode, int32_t sub) override {
        m_log.push_back("screen.SetMode " + std::to_string(mode) + " " + std::to_string(sub));
    }
    void SetProgress(float percent) override { progress = percent; }
    void Draw() override { m_log.push_back("screen.Draw"); }
    // Hides the screen without destroying it; the object lives until the host's
    // DestroyLoadingScreen or a new CreateLoadingScreen replaces it.
    void Close() override {
        visible = false;
        m_log.push_back("screen.Close");
    }
    bool IsVisible() const override { return visible; }
    bool IsSplashFinished() const override { return splashFinished; }

    // Both figures start at -1 so that a test can tell "not set" from a real 0: after an
    // error-free tick errorValue is expected to be 0, and after a tick without a device progress
    // is expected to be still -1.
    int32_t errorValue = -1;
    float progress = -1;
    bool visible = true;
    // With true, a tick that finds loading complete may close the screen. Tests that read the
    // screen after such a tick set this to false to keep it up.
    bool splashFinished = true;

private:
    Log& m_log;
};

// One object plays both host roles; ClientRig passes it as host and as touchHost. Queries answer
// from the public fields, which a test sets before the tick, and actions append to the log.
class RecordingHost final : public IClientTickHost, public ITouchShortcutHost {
public:
    explicit RecordingHost(Log& log) : m_log(log) {}

    // IClientTickHost
    MainState GetMainState() const override { return state; }
    // The modules hear of the change in reverse order of registration and before the field is
    // written, so a module that asks GetMainState in its callback still gets the old state. Moving
    // the assignment up would change what the modules see.
    void SetMainState(MainState s) override {
        m_log.push_back("host.SetMainState " + std::to_string(int(s)));
        const int32_t old = int32_t(state);
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) (*it)->OnMainStateChange(old, int32_t(s));
        state = s;
    }
    ITickLoadingScreen* LoadingScreen() override { return screen.get(); }
    // Leaves two lines in the log, its own and "screen.SetMode 2 2", because the mode is set
    // through the recorded call. Tests that compare the whole log clear it after creating a
    // screen. A screen that already exists is replaced.
    void CreateLoadingScreen() override {
        m_log.push_back("host.CreateLoadingScreen");
        screen = std::make_unique<RecordingLoadingScreen>(m_log);
        screen->SetMode(2, 2);
    }
    // After this LoadingScreen() returns null, and a pointer taken from it earlier dangles.
    void DestroyLoadingScreen() override {
        m_log.push_back("host.DestroyLoadingScreen");
        screen.reset();
    }
    std::string WebHost() const override { return webHost; }
    // With no fetchResult set, the fetch succeeds at once. A test that needs a pending or failed
    // fetch installs a function, which gets the URL and decides for each call.
    LaunchConfigFetch FetchLaunchConfig(const std::string& url) override {
        m_log.push_back("host.FetchLaunchConfig " + url);
        return fetchResult ? fetchResult(url) : LaunchConfigFetch::Fetched;
    }
    void RebuildContentSession() override { m_log.push_back("host.RebuildContentSession"); }
    void SetLaunchConfigFetchDisabled() override {
        fetchDisabled = true;
        m_log.push_back("host.SetLaunchConfigFetchDisabled");
    }
    // The log line carries the page name alone; the reason is kept in lastErrorReason, so tests
    // check the two separately.
    void ShowErrorPageAndQuit(const std::string& name, const std::string& reason) override {
        m_log.push_back("host.ShowErrorPageAndQuit " + name);
        lastErrorReason = reason;
    }
    std::string lastErrorReason;
    int32_t ClientMode() const override { return clientMode; }
    const LaunchParameters& GetLaunchParameters() const override { return parameters; }
    const LanguageRecord* CurrentLanguage() const override { return language; }
    // Reads the id for the log line, so the record must not be null.
    void SetCurrentLanguage(const LanguageRecord* l) override {
        language = l;
        m_log.push_back("host.SetCurrentLanguage " + std::to_string(l->id));
    }
    void SetReloaded() override { m_log.push_back("host.SetReloaded"); }
    void ClearCachedObjects() override { m_log.push_back("host.ClearCachedObjects"); }
    // Stored without a log line, so the exact logs expected by the tick tests do not have to list
    // it.
    void SetFrameCaps(uint32_t fg, uint32_t bg) override {
        foregroundCap = fg;
        backgroundCap = bg;
    }
    void ClearLoadingFlag() override { m_log.push_back("host.ClearLoadingFlag"); }
    uint32_t TickLengthMs() const override { return tickLength; }
    // Also changes what TickLengthMs reports from here on, as a launcher test relies on when it
    // starts at 40 and expects 20.
    void RestartTickClock(uint32_t ms) override {
        tickLength = ms;
        m_log.push_back("host.RestartTickClock " + std::to_string(ms));
    }
    uint32_t TickCount() const override { return ticks; }
    uint64_t NowMs() const override { return nowMs; }
    bool IsDeviceUsable() const override { return deviceUsable; }
    void RenderSize(uint32_t& w, uint32_t& h) const override {
        w = width;
        h = height;
    }
    bool WindowHasFocus() const override { return focused; }
    bool IsPrimaryInstance() override { return primary; }

    // ITouchShortcutHost
    void RunOnMainThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void ToggleConsole() override { m_log.push_back("host.ToggleConsole"); }
    void DirectLogin() override { m_log.push_back("host.DirectLogin"); }
    // Follows the parsed launch parameters, so a test picks the environment through SetParameters.
    bool IsDefaultEnvironment() const override { return parameters.EnvironmentValue() == 0; }
    IInterfaceManager* Interfaces() override { return interfaces; }

    // Each task is moved out and popped before it runs, so a task may queue further work. The loop
    // goes on until the queue is empty, including tasks added on the way; a task that always
    // queues itself again would keep it from ending.
    void RunTasks() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    // Parses "key value" pairs into the launch parameters.
    void SetParameters(const std::vector<std::string>& pairs) {
        // Each string becomes an argument of its own behind one leading entry, so a key and its
        // value are two elements: {"25", "4"} is parsed as morvath, 25, 4.
        Args args;
        args.Append("morvath");
        for (const std::string& p : pairs) args.Append(p.c_str());
        parameters.Parse(args);
    }

    MainState state = MainState::Start;
    std::vector<IClientModule*> modules;
    std::unique_ptr<RecordingLoadingScreen> screen;
    // Used as the start of the launch config URL; the language tests expect their fetch lines to
    // begin with exactly this text.
    std::string webHost = "http://127.0.0.1:1";
    std::function<LaunchConfigFetch(const std::string&)> fetchResult;
    bool fetchDisabled = false;
    // Neither 7 nor 8, the modes in which a content error shows no page.
    int32_t clientMode = 5;
    LaunchParameters parameters;
    const LanguageRecord* language = LanguageTable::English;
    // A start value that no frame cap test expects, so an expected cap, 0 included, can only be
    // there because the tick set it.
    uint32_t foregroundCap = 12345, backgroundCap = 12345;
    uint32_t tickLength = 20;
    // Time stands still unless a test moves it. These two defaults are written into expected lines
    // such as "ui.RemoveExpiredTimedMessages 100" and "keyed.ApplyDue 1000", so changing them
    // means changing those tests.
    uint32_t ticks = 100;
    uint64_t nowMs = 1000;
    bool deviceUsable = true;
    uint32_t width = 800, height = 600;
    // Off by default, which keeps "sound.OnFocusRegained" out of the exact logs.
    bool focused = false;
    bool primary = true;
    IInterfaceManager* interfaces = nullptr;
    std::deque<std::function<void()>> tasks;

private:
    Log& m_log;
};

// A recording stand-in base: each logs under its own name into the shared log.
struct Recording {
    // The neighbours below inherit this constructor and, as there is no default one, cannot be
    // built without a log. The pointer is not owned; the log must outlive them.
    explicit Recording(Log& l) : log(&l) {}
    void Add(const std::string& line) { log->push_back(line); }
    Log* log;
};

struct RecContent final : Recording, IContentStore {
    using Recording::Recording;
    void Update() override { Add("content.Update"); }
    uint32_t ConnectionAttempts() const override { return attempts; }
    uint32_t ConnectionStatus() const override { return status; }
    void StopWorker() override { Add("content.StopWorker"); }
    void SetCacheLoadingDone(bool done) override { Add("content.SetCacheLoadingDone " + std::to_string(done)); }
    void DropMasterIndex() override { Add("content.DropMasterIndex"); }
    void ResetCaches() override { Add("content.ResetCaches"); }
    void CloseWorkerSocket() override { Add("content.CloseWorkerSocket"); }
    bool HasPrimaryDiskCache() const override { return diskCache; }
    void SetMaintenanceAllowed(bool a) override { Add("content.SetMaintenanceAllowed " + std::to_string(a)); }
    // Zero attempts count as no error whatever the status is, so a default rig ticks without a
    // content error.
    uint32_t attempts = 0, status = 0;
    bool diskCache = true;
};

struct RecLoad final : Recording, ILoadTracker {
    using Recording::Recording;
    void Update() override { Add("load.Update"); }
    void Reset() override { Add("load.Reset"); }
    void SetMaxOutstanding(uint32_t limit) override { Add("load.SetMaxOutstanding " + std::to_string(limit)); }
    void SetCounted(uint32_t archive, bool counted) override {
        Add("load.SetCounted " + std::to_string(archive) + " " + std::to_string(counted));
    }
};

// SetLanguage and Reset change the fields as well as the log, so later steps and ticks see the new
// language and the lost stage, as they would with a manager that really reloads.
struct RecDefs final : Recording, IDefinitionManager {
    using Recording::Recording;
    void Update() override { Add("defs.Update"); }
    // Loading starts over.
    void Reset() override {
        // Back at stage 0 the definitions no longer count as loaded, so after a language change
        // the main state stays at Start instead of moving on to Loading.
        stage = 0;
        Add("defs.Reset");
    }
    int32_t Stage() const override { return stage; }
    bool HasPendingLists() const override { return pending; }
    float LoadingProgress() const override { return progress; }
    // Takes the id from the record, which must not be null. LanguageIndex reports that id
    // afterwards, and the language change is decided on it.
    void SetLanguage(const LanguageRecord* l) override {
        language = l->id;
        Add("defs.SetLanguage " + std::to_string(l->id));
    }
    int32_t LanguageIndex() const override { return language; }
    // An id without an entry has code 0.
    int32_t VarClientCode(int32_t id) const override {
        auto it = clientCodes.find(id);
        return it == clientCodes.end() ? 0 : it->second;
    }
    const LevelTableDefaults* GetSkillTypeList() const override { return &skills; }
    int32_t LoginMusicTrack() const override { return musicTrack; }
    bool HasEnumList() const override { return enumList; }
    // Two different fallbacks: an unknown enum gives an empty string, while a known enum without
    // the key gives that enum's defaultText.
    std::string EnumText(int32_t enumId, int32_t key) const override {
        auto e = enums.find(enumId);
        if (e == enums.end()) return {};
        auto k = e->second.entries.find(key);
        return k == e->second.entries.end() ? e->second.defaultText : k->second;
    }
    bool HasObjList() const override { return objList; }
    std::string ObjName(int32_t id) const override {
        auto it = objNames.find(id);
        return it == objNames.end() ? std::string() : it->second;
    }
    bool HasPhraseList() const override { return phraseList; }
    void SetPhraseValueText(ValueTextFn fn) override {
        valueText = std::move(fn);
        Add("defs.SetPhraseValueText");
    }
    // Needs both the list and a function. A function set while phraseList is false is kept, but
    // does not count until the flag is turned on.
    bool HasPhraseValueText() const override { return phraseList && bool(valueText); }
    // Drops the function as well, so HasPhraseValueText is false until one is set again.
    void ClearPhrasePendingSearch() override {
        valueText = nullptr;
        Add("defs.ClearPhrasePendingSearch");
    }
    PhraseTypeList* PhraseList() const override { return phrases; }
    PhraseTypeList* phrases = nullptr;

    struct Enum {
        std::map<int32_t, std::string> entries;
        std::string defaultText;
    };
    // Stage 4 with nothing pending counts as loaded, so a default rig leaves Start on its first
    // tick. Tests set 3 to keep loading unfinished.
    int32_t stage = 4;
    bool pending = false;
    int32_t language = 0;  // the id its texts are read in
    // The manager's figure: 45 once loaded, before the start-up jobs' share.
    float progress = 45.0f;
    std::map<int32_t, int32_t> clientCodes;
    LevelTableDefaults skills;
    // Shows up in the expected line "sound.PlayMusic 77 255 1".
    int32_t musicTrack = 77;
    bool enumList = false, objList = false, phraseList = false;
    std::map<int32_t, Enum> enums;
    std::map<int32_t, std::string> objNames;
    ValueTextFn valueText;
};

// Run leaves no log line, so the exact logs say nothing about it; its effect is seen in whether
// the Start state moves on, which takes Ready.
struct RecWorldMap final : Recording, IWorldMapLoader {
    using Recording::Recording;
    const ArchiveStatus* Run() override { return status; }
    const ArchiveStatus* status = ArchiveStatus::Ready;
};

struct RecPlayer final : Recording, IPlayerState {
    using Recording::Recording;
    // Hands out one changed id per call, in the order given, and -1 once none is left: {3, 4, 9}
    // yields 3, 4, 9, -1. A caller can therefore loop until -1.
    int32_t CollectChange() override {
        if (changedIds.empty()) return -1;
        const int32_t id = changedIds.front();
        changedIds.erase(changedIds.begin());
        return id;
    }
    // A variable without an entry reads as 0, so a test need not list every id it marks as
    // changed.
    int32_t IntValue(int32_t id) const override {
        auto it = values.find(id);
        return it == values.end() ? 0 : it->second;
    }
    void ClearVariables() override { Add("player.ClearVariables"); }
    void ClearInventories() override { Add("player.ClearInventories"); }
    std::vector<int32_t> changedIds;
    std::map<int32_t, int32_t> values;
};

struct RecKeyed final : Recording, IKeyedValues {
    using Recording::Recording;
    void ApplyDue(uint64_t now) override { Add("keyed.ApplyDue " + std::to_string(now)); }
};

struct RecServices final : Recording, IClientServices {
    using Recording::Recording;
    void SendWindowStatus() override { Add("services.SendWindowStatus"); }
    void SendKeyedValueAck() override { Add("services.SendKeyedValueAck"); }
    void SendClientVarBatch() override { Add("services.SendClientVarBatch"); }
    void SendInWorldReports() override { Add("services.SendInWorldReports"); }
    void SendPingReport() override { Add("services.SendPingReport"); }
    void ResetClientVarSentCount() override { Add("services.ResetClientVarSentCount"); }
};

struct RecLogin final : Recording, ILoginSteps {
    using Recording::Recording;
    void Update() override { Add("login.Update"); }
    bool RequestRunning() const override { return running; }
    void SetConfigReloaded() override { Add("login.SetConfigReloaded"); }
    // Logs and returns true for as many calls as countdown says, then returns false in silence.
    // With the default 0 the exact logs have no line for it.
    bool TickSessionCountdown() override {
        if (countdown <= 0) return false;
        --countdown;
        Add("login.TickSessionCountdown");
        return true;
    }
    void StepSocialLogin() override { Add("social.Step"); }
    bool running = false;
    int32_t countdown = 0;
};

struct RecWorldView final : Recording, IWorldView {
    using Recording::Recording;
    bool HasValidFocus() const override { return focus; }
    int32_t Readiness() const override { return readiness; }
    void WorldTick(int32_t t, int32_t f) override { Add("world.Tick " + std::to_string(t) + " " + std::to_string(f)); }
    void UpdateSceneFocus() override { Add("world.UpdateSceneFocus"); }
    void ClearFocus() override { Add("world.ClearFocus"); }
    bool CameraHasTargets() const override { return cameraTargets; }
    void NotifyViewDistanceSet() override { Add("camera.ViewDistanceSet"); }
    float CameraViewDistance() const override { return viewDistance; }
    bool focus = false;
    // Matters together with focus: with a valid focus the background content is expected to wait
    // at 90 and run at 91, while without a focus it runs even at 0.
    int32_t readiness = 0;
    bool cameraTargets = false;
    float viewDistance = 0;
};

struct RecUi final : Recording, IInterfaceManager {
    using Recording::Recording;
    void Update(bool last) override { Add("ui.Update " + std::to_string(last)); }
    bool HasRootInterface() const override { return root; }
    void RestartRootModelAnimations() override { Add("ui.RestartRootModelAnimations"); }
    void DropLoadedInterfaces() override { Add("ui.DropLoadedInterfaces"); }
    // Logs the ids of the two touches and nothing else of the record.
    void ApplyTwoTouch(const TwoTouchRecord& r) override {
        Add("ui.ApplyTwoTouch " + std::to_string(r.touchA.id) + " " + std::to_string(r.touchB.id));
    }
    void ClearTwoTouchState() override { Add("ui.ClearTwoTouchState"); }
    void RemoveExpiredTimedMessages(uint32_t tick) override { Add("ui.RemoveExpiredTimedMessages " + std::to_string(tick)); }
    bool root = false;
};

struct RecScripts final : Recording, IScriptSystem {
    using Recording::Recording;
    void Update() override { Add("scripts.Update"); }
};

struct RecDispatcher final : Recording, IPacketDispatcher {
    using Recording::Recording;
    // The flag appears as 1 or 0. An ordinary session tick passes 1, and the graphics-test tick
    // passes 0.
    void Process(bool read) override { Add("dispatcher.Process " + std::to_string(read)); }
    bool IsWorldConnected() const override { return worldConnected; }
    bool worldConnected = false;
};

struct RecMenu final : Recording, IMinimenu {
    using Recording::Recording;
    bool IsOpen() const override { return open; }
    bool IsScriptDriven() const override { return scriptDriven; }
    void Clear(bool last) override { Add("menu.Clear " + std::to_string(last)); }
    void Build() override { Add("menu.Build"); }
    bool open = false, scriptDriven = false;
};

struct RecGrouped final : Recording, IGroupedRecords {
    using Recording::Recording;
    void Age() override { Add("grouped.Age"); }
};

struct RecTexture final : Recording, IGpuTestRun {
    using Recording::Recording;
    bool GraphicsTestRunning() const override { return running; }
    // Setting this switches the tick to its shorter list of session steps.
    bool running = false;
};

struct RecAccounts final : Recording, IAccountSessions {
    using Recording::Recording;
    void PollAppeal() override { Add("accounts.PollAppeal"); }
    void UpdateCreationConnection() override { Add("accounts.UpdateCreationConnection"); }
};

struct RecRenderer final : Recording, ISceneRenderer {
    using Recording::Recording;
    void ApplyPendingChanges() override {
        Add("renderer.ApplyPendingChanges");
        // Runs in the middle of a tick, after the log line and before the later steps, so a test
        // can change the host at this very point, for example its render size.
        if (onApply) onApply();
    }
    void SetDrawDistanceCode(int32_t code) override { Add("renderer.SetDrawDistanceCode " + std::to_string(code)); }
    // The figure goes into the field and the log gets the bare name, so tests compare the float as
    // a number instead of as text.
    void SetFarDistance(float d) override {
        farDistance = d;
        Add("renderer.SetFarDistance");
    }
    std::function<void()> onApply;
    float farDistance = 0;
};

struct RecWorldManager final : Recording, IWorldManager {
    using Recording::Recording;
    bool HasCurrentScene() const override { return scene; }
    int32_t SceneMinimumCode() const override { return minimumCode; }
    void SetSceneDrawDistance(int32_t code) override { Add("scene.SetDrawDistance " + std::to_string(code)); }
    void MarkSceneForRebuild() override { Add("scene.MarkForRebuild"); }
    // Fills both outputs even when it returns false; the return value alone says whether the scene
    // has fog.
    bool SceneFog(float& m, float& k) const override {
        m = fogMax;
        k = fogStart;
        return fog;
    }
    void SetFogDistances(float n, float f) override {
        fogNear = n;
        fogFar = f;
        Add("scene.SetFogDistances");
    }
    void ResetScenes() override { Add("scene.ResetScenes"); }
    bool scene = false, fog = false;
    int32_t minimumCode = 0;
    // The -1 in fogNear and fogFar means SetFogDistances has not run, which sets it apart from a
    // near distance of 0, a valid result.
    float fogMax = 0, fogStart = 0, fogNear = -1, fogFar = -1;
};

struct RecFonts final : Recording, IFontRegistry {
    using Recording::Recording;
    void EvictUnused() override { Add("fonts.EvictUnused"); }
};

struct RecAssets final : Recording, IAssetWorkers {
    using Recording::Recording;
    void PumpJobs() override { Add("assets.PumpJobs"); }
};

struct RecSound final : Recording, ISoundManager {
    using Recording::Recording;
    void PlayMusic(int32_t track, int32_t volume, bool loop) override {
        Add("sound.PlayMusic " + std::to_string(track) + " " + std::to_string(volume) + " " + std::to_string(loop));
    }
    void AgeCache() override { Add("sound.AgeCache"); }
    void OnFocusRegained() override { Add("sound.OnFocusRegained"); }
};

struct RecOverlays final : Recording, IDebugOverlays {
    using Recording::Recording;
    void TickAll(uint64_t now) override { Add("overlays.TickAll " + std::to_string(now)); }
};

struct RecTickSync final : Recording, ITickSyncTable {
    using Recording::Recording;
    void SetCurrentTick(int32_t v) override { Add("tickSync.SetCurrentTick " + std::to_string(v)); }
};

struct RecPrefs final : Recording, IPreferences {
    using Recording::Recording;
    int32_t MaxForegroundFps() const override { return foreground; }
    int32_t MaxBackgroundFps() const override { return background; }
    int32_t foreground = 60, background = 30;
};

// The history's messages, oldest first, as "chat.AddMessage type value [name1][name2][name3] text".
inline Log ChatLines(const ChatHistory& chat) {
    Log lines;
    // The walk goes from the newest message back until the id is -1. Inserting each line at the
    // front turns that into oldest first. Each id on the way must still have its message, since
    // the result of FindMessage is dereferenced unchecked.
    for (int32_t id = chat.NewestId(); id != -1; id = chat.PreviousId(id)) {
        const ChatMessage& m = *chat.FindMessage(id);
        lines.insert(lines.begin(), "chat.AddMessage " + std::to_string(m.type) + " " + std::to_string(m.value) +
                                        " [" + m.name1 + "][" + m.name2 + "][" + m.name3 + "] " + m.text);
    }
    return lines;
}

// Everything shares one log, which is what makes the order between different neighbours visible.
// The chat is the exception: it is a real ChatHistory that logs nothing and is read through
// ChatLines.
struct RecordingNeighbours {
    explicit RecordingNeighbours(Log& log)
        : content(log), load(log), defs(log), worldMap(log), player(log), keyed(log), services(log), login(log),
          world(log), ui(log), scripts(log), dispatcher(log), menu(log), grouped(log), texture(log),
          accounts(log), renderer(log), worldManager(log), fonts(log), assets(log), sound(log), overlays(log),
          tickSync(log), prefs(log), chat(nullptr, nullptr) {}

    // Hands out addresses of this object's own members, so it has to stay in place for as long as
    // a client uses them.
    ClientNeighbours All() {
        ClientNeighbours n;
        n.content = &content;
        n.loadTracker = &load;
        n.definitions = &defs;
        n.worldMap = &worldMap;
        n.playerState = &player;
        n.keyedValues = &keyed;
        n.services = &services;
        n.login = &login;
        n.worldView = &world;
        n.interfaces = &ui;
        n.scripts = &scripts;
        n.dispatcher = &dispatcher;
        n.minimenu = &menu;
        n.groupedRecords = &grouped;
        n.gpuTests = &texture;
        n.accounts = &accounts;
        n.renderer = &renderer;
        n.worldManager = &worldManager;
        n.fonts = &fonts;
        n.assetWorkers = &assets;
        n.sound = &sound;
        n.overlays = &overlays;
        n.tickSync = &tickSync;
        n.preferences = &prefs;
        n.chat = &chat;
        return n;
    }

    RecContent content;
    RecLoad load;
    RecDefs defs;
    RecWorldMap worldMap;
    RecPlayer player;
    RecKeyed keyed;
    RecServices services;
    RecLogin login;
    RecWorldView world;
    RecUi ui;
    RecScripts scripts;
    RecDispatcher dispatcher;
    RecMenu menu;
    RecGrouped grouped;
    RecTexture texture;
    RecAccounts accounts;
    RecRenderer renderer;
    RecWorldManager worldManager;
    RecFonts fonts;
    RecAssets assets;
    RecSound sound;
    RecOverlays overlays;
    RecTickSync tickSync;
    RecPrefs prefs;
    ChatHistory chat;
};

// A game client over its own input layer, with the recording host and neighbours.
struct ClientRig {
    // With allNeighbours false the client gets the default, empty ClientNeighbours, while the
    // recorders still exist in n. The host's interface manager is set in both cases.
    explicit ClientRig(bool allNeighbours = true, ClientModules modules = {}) : host(log), n(log) {
        host.interfaces = &n.ui;
        GameClientSetup setup;
        setup.host = &host;
        setup.touchHost = &host;
        setup.input = &input;
        setup.layer = &layer;
        setup.scaler = &scaler;
        if (allNeighbours) setup.neighbours = n.All();
        setup.modules = modules;
        client = std::make_unique<GameClient>(setup);
        // SetMainState reaches only the modules registered here, so without this line the client
        // would not hear of state changes, including those it asks for itself.
        host.modules.push_back(client.get());
    }
    // The defaults account for "world.Tick 7 3", "menu.Clear 1" and "ui.Update 1" in the expected
    // logs.
    void Tick(int32_t tick = 7, int32_t frame = 3, bool last = true) { client->Update(tick, frame, last); }

    // The member order matters. The log comes first because host and n are built on it, and the
    // client comes last so that it is destroyed before everything it points to.
    Log log;
    RecordingHost host;
    RecordingNeighbours n;
    Input input;
    InputLayer layer;
    UiScaleState scaler;
    std::unique_ptr<GameClient> client;
};

}  // namespace mrv::test
