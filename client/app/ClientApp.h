// The client application: the process's application object. It owns the client's subsystems,
// the launch parameters, the main state with the modules that follow it, the server selection
// and the launcher connection; reports errors for the whole process, turns its preferences into
// frame-rate caps every tick and handles the console key. It starts the client: the key file,
// the launch parameters (from the command line or the launch configuration fetched from the web
// host), the start-up stages shown on the loading screen, then the game.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/GraphicsApp.h"
#include "app/IClientModule.h"
#include "app/input/Input.h"
#include "app/input/UiScaler.h"
#include "client/app/TickAssetWorkers.h"
#include "client/app/ClientAuxData.h"
#include "client/app/ClientReportInfo.h"
#include "client/app/ClientTickHost.h"
#include "client/app/TickContentStore.h"
#include "client/app/TickDebugOverlays.h"
#include "client/app/TickDefinitions.h"
#include "client/app/TickSoundManager.h"
#include "client/app/TickFontRegistry.h"
#include "client/app/TickSceneRenderer.h"
#include "client/app/TickWorldMapLoader.h"
#include "client/app/TickWorldManager.h"
#include "client/ui/components/ComponentServices.h"
#include "client/app/GraphicsDevice_OGL.h"
#include "client/app/LaunchParameters.h"
#include "client/app/LauncherConnection.h"
#include "client/app/MainState.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/content/ArchiveLoadProgress.h"
#include "client/content/ArchiveStore.h"
#include "client/dev/console/Console.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/dev/overlays/FpsCounterDisplay.h"
#include "client/dev/overlays/ResourceDisplays.h"
#include "client/login/LoginModule.h"
#include "client/login/AccountSessions.h"
#include "client/prefs/Preferences.h"
#include "client/scene/ActivityTimerModule.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/WorldManager.h"
#include "client/state/GroupRecordList.h"
#include "client/state/InventoryStore.h"
#include "client/state/VarDomainStore.h"
#include "client/text/FontRegistry.h"
#include "client/text/MarkupSprite.h"
#include "client/text/TextRenderer.h"
#include "core/config/ProductTables.h"
#include "core/crash/ErrorReporter.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/system/MachineInfoBlock.h"

namespace mrv {

class ITextureManager;
class ObjectCacheStores;
class ItemIconPreload;
class FileMoveObserver;
class ServerSelection;
class ClientApp;
template <typename Tag>
class ClientAppTestAccessT;
class ClientErrorReporter;
class GameConsole;
class ClientConsoleHost;
class GameConsoleHost;
class Kv5WorkerThread;
class LoadingScreen;
class ChangeTracker;
class ClientAppTickHost;
class TickWorldView;
class WorldModelLoader;
class MarkerPathWorld;
class WorldObjects;
class TargetMarkerModule;
class PathLineModule;
class GameClient;
class PhraseSearch;
class PlayerTable;
class ServerSlotTable;
class SocialLists;
class PacketT;
class ClientServices;
class ScreenRenderer;
class ClientInterfaceHost;
class HttpRequest;
class ClientMenuHost;
class TickInterfaceManager;
class MinimapModule;
class PlayerEntity;
class WorldMapModule;
class InterfaceTextOverlay;
class ScriptCache;
class TextureCreator;
class Minimenu;
class InterfaceManager;
class ScriptSystem;
class PacketDispatcher;
class ChatHistory;
class AccountCreationSession;
class AccountAppealRequest;
class KeyedValueStore;
class TypedListHolder;
class ChatChannelModule;
class SharedRefHolder;
class LocRequestQueue;
class SpriteSetCache;
class BitSetModule;
class SearchResultCursor;
class WorldTextList;
class GroupedRecordCache;
class HuffmanCodec;
class CameraPathSet;
class WorldViewModule;
class SpriteGlyphMap;
class ManagedTextureSource;
class OverheadOverlay;
class GpuTestRunner;
class ClientDispatcherHost;
class PlayerBlockReader;
class TickKeyedValues;
class TickPlayerState;
class GroupMemberLists;
class ArchiveStore;
class ArchiveList;
class ArchiveLoadProgress;
class TickLoadTracker;
class SceneRenderer;
class FontRegistry;
class DefinitionManager;
struct Draw2DRecord;
struct HandlerContext;
class WorldLoadingModule;
class TickLogin;
class TickDispatcher;
class ConsoleCompletionRelay;
class ConsolePacketsRelay;
class TickAccounts;
struct ClientNeighbours;
class SettingsTable;
class GroupSlots;
class ClientLoginArchives;
class PlayerUpdateDecoder;
struct CharacterClient;
struct CharacterCreation;
struct PlayerAppearanceHost;
class ClientEnvironment;
class ArchiveStoreSource;
class TickContentStore;
class TickDefinitions;
class TickSceneRenderer;
class AssetWorkerPool;
class FreeTypeLibrary;
class Batch2D;
class WorldManager;
class InventoryStore;
class Preferences;
class SoundManager;
class DebugOverlays;
class ConnectionStatusDisplay;

// The Input the view delivers to: the console key 7331 is the client's own. When the
// application's gate lets it through it posts the console-key action to the game thread and
// keeps the characters of that key press away from every receiver until its key-up.
class ClientInput final : public Input {
public:
    static constexpr int kConsoleKey = 7331;

    explicit ClientInput(ClientApp* app) : m_app(app) {}
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void OnChar(int codeUnit) override;
    bool IsConsoleKeyHeld() const { return m_consoleKeyHeld.load(); }

private:
    ClientApp* m_app;
    std::atomic<bool> m_consoleKeyHeld{false};
};
// The application's input stack: the dispatcher whose key, key-up and character handling the
// client overrides.
using ClientInputStack = ClientInput;

class ClientApp : public GraphicsApp,
                  public IErrorReporter,
                  public ILauncherConnectionOwner,
                  public LoginHost,
                  public AccountSessionHost,
                  public IComponentServices {
public:
    static constexpr uint32_t kNoCapPreference = 300;
    static constexpr const char* kWindowTitle = "Morvath";
    // The client build the launch configuration's "server_version" is compared with.
    static constexpr int32_t kClientBuild = 921;
    static constexpr int32_t kClientSubBuild = 1;
    static constexpr uint64_t kConfigRetryMs = 1000;
    // The content handshake's length byte holds the key length + 10.
    static constexpr size_t kMaxAccessKeyBytes = 245;
    // Start-up stages (m_StartupStage).
    static constexpr int32_t kStageNone = 0;
    static constexpr int32_t kStageWaitingForConfig = 2;
    static constexpr int32_t kStageConfigReady = 3;
    static constexpr int32_t kStageDownloadsAccepted = 4;
    // The direct-login password's place in the credential store.
    static constexpr const char* kDirectLoginSchema = "org.morvath.client.DirectLogin";
    static constexpr const char* kDirectLoginEntry = "password";

    explicit ClientApp(const GraphicsDeviceOptions& options = {});
    // With a given device (tests).
    explicit ClientApp(std::unique_ptr<IGraphicsDevice> device);
    ~ClientApp() override;

    // A preference of 300 or more is no cap (0).
    static uint32_t FpsCapFromPreference(uint32_t preference) { return preference >= kNoCapPreference ? 0 : preference; }

    // BaseApp / GraphicsApp
    void SetRunning(bool running) override;
    bool Initialise(const SystemInitParams& params) override { return Init(params); }
    void Shutdown() override;
    bool OnSystemInitParams(const SystemInitParams& params) override { return StartUpStep(params); }
    Input* GetInput() override { return &m_input; }
    ClientInputStack* GetInputStack() { return &m_input; }
    // The audio output of the process-wide sound manager, when there is one, pauses with the
    // application and resumes with it.
    void OnSuspend() override;
    void OnResume() override;
    // The window's close request: RequestQuit.
    bool OnCloseRequest() override { return RequestQuit(); }
    // The window moved or was resized (OS main thread): its placement goes to the launcher
    // from the game thread.
    void OnWindowGeometryChanged(Window& window) override;
    void Tick(bool isLast) override { Update(isLast); }
    void Render(float frameSeconds, float clockSeconds) override;
    // The render device's listener part: a loss, and a reset whose phase 0 re-creates.
    void OnDeviceLost() override { OnRenderDeviceLost(); }
    void OnDeviceReset(int32_t phase) override { OnRenderDeviceReset(phase); }

    // Start-up. Init reads the key file, the launch parameters and the launcher connection,
    // then initialises the window and the render device; false stops the start-up.
    bool Init(const SystemInitParams& params);
    // Runs once the window and the render device exist: the loading screen (or, under the
    // launcher, none).
    bool StartUpStep(const SystemInitParams& params);
    bool RegisterStartupListeners();
    void ShowLoadingScreen();
    // One logic tick: the start-up stages until the game has started, then the client object.
    void Update(bool lastTick);
    // The launch configuration from url, fetched on a pool thread and applied on the calling
    // one. The first call starts the fetch and later ones poll it: Pending until it ends, then
    // Fetched or Failed once. A new fetch starts only more than kConfigRetryMs after the last
    // one ended; one still running for another address is cancelled and its answer dropped.
    LaunchConfigFetch FetchLaunchConfig(const std::string& url);
    // Builds the game once the downloads were accepted; false stops the application.
    bool StartGame();

    // The content handshake block: opcode 15, length, build 921 and sub-build 1 big-endian,
    // the access key, 0, the language id's low byte. False (block untouched) for a key longer
    // than 245 bytes, whose length would not fit the length byte.
    static bool BuildContentHandshake(const std::string& accessKey, int32_t languageId, PacketT& block);
    bool BuildContentHandshake(PacketT& block) const;
    // Rebuilds the handshake from the launch parameters and hands it to the content worker,
    // whose next connection opens with it; false without a worker or when the key is refused.
    bool SendContentHandshake();
    // The content worker, set when the content store starts it.
    void SetContentWorker(std::weak_ptr<Kv5WorkerThread> worker) { m_contentWorker = std::move(worker); }

    // Direct login with the remembered credentials of the client object's "directlogin" table:
    // the account name is read once the table has loaded (a later tick when it has not yet),
    // the password is asked of the credential store on a worker (bounded by its time limit),
    // and the login starts on the tick that finds the answer. One at a time.
    void DirectLogin();
    // Called each tick by Update: starts a direct login that waited for the table, finishes one
    // whose password lookup has ended.
    void StepDirectLogin();
    bool IsDirectLoginPending() const { return m_directLoginWanted || m_directLogin != nullptr; }
    // The client object's "directlogin" table; before it exists, one of the application's own.
    SettingsTable* DirectLoginTable();
    // The language the client runs in.
    const LanguageRecord* LoadLanguageSetting();

    // Re-announces the current state (as old and new) to every present world list, in order.
    void ResendMainState();
    // Never null.
    const char* GetLocalPlayerName() const;
    void OnRenderDeviceLost();
    void OnRenderDeviceReset(int32_t phase);
    void ResetInput();
    // To the launcher and the loading screen; true while no stop was requested.
    bool SetLoadingProgress(float percent);
    void SetLaunchConfigFetchDisabled() { m_LaunchConfigFetchDisabled = true; }

    // The web host every page of the maker's site is reached on for this run: the build's
    // configuration host, or the scheme, host and port of a "tn-launch" argument.
    const std::string& WebHost() const { return m_WebHost; }
    // The build's configuration host.
    static const char* ConfiguredWebHost();
    // The launcher wait's clock (tests make it run without waiting).
    void SetLauncherWaitClock(LauncherConnection::WaitClock clock) { m_launcherWaitClock = std::move(clock); }

    // LoginHost
    int32_t LoginMainState() const override { return int32_t(m_mainState); }
    void SetLoginMainState(int32_t state) override { SetMainState(MainState(state)); }
    // The one set for the logins, else the client's own once the subsystems exist.
    PacketDispatcher* LoginDispatcher() override
    {
        return m_packetDispatcher ? m_packetDispatcher : m_PacketDispatcher.get();
    }
    // The dispatcher CreateSubsystems made, with the world and lobby connections; null before.
    PacketDispatcher* GetPacketDispatcher() const { return m_PacketDispatcher.get(); }
    // The definition manager the game start made; null before.
    DefinitionManager* GetDefinitionManager() const { return m_DefinitionManager; }
    KeyedValueStore* GetKeyedValueStore() const { return m_KeyedValueStore.get(); }
    ScriptCache* GetScriptCache() const { return m_ScriptCache.get(); }
    const char* GetSettingsFolder() const override { return SettingsFolder(); }
    int32_t GetEnvironment() const override;
    std::string GetLaunchText(int32_t index) const override;
    bool GetLoginAddress(int32_t kind, std::string& host, uint16_t& port) const override;
    void ToggleLoginPort(int32_t kind) override;
    bool HasWorldFallback() const override;
    bool ReturnToPreviousWorld() override;
    // The account creation session is connecting or connected (its connect step is not 0).
    bool IsAccountCreationBusy() const override;
    // Stops the sound manager's track (fading it), its jingle and every voice under the master
    // bus; nothing without a sound manager.
    void StopMusic() override;
    void ShowLauncherMenuBar() override;
    void ConsoleLine(int32_t type, const std::string& text) override;
    // The dispatcher whose connections the logins use (not owned).
    void SetPacketDispatcher(PacketDispatcher* dispatcher) { m_packetDispatcher = dispatcher; }
    int32_t GetLaunchInt(int32_t index) const override;
    bool GetLaunchFlag(int32_t index) const override;
    const RsaPublicKey* GetLoginKey() const override { return &m_PublicKeys.login; }
    LoginArchives* GetLoginArchives() override;
    void GetLoginClientInfo(LoginClientInfo& info) override;
    // The reports' flag: the login block carried the preferences.
    void SetPreferencesSent() override;
    bool OpenLoginUrl(const std::string& url) override;
    std::string GetAccountClientSecret() const override { return m_PublicKeys.clientSecret; }
    std::string GetSocialAuthPrefix() const override { return m_PublicKeys.socialAuthPrefix; }
    SocialPlatform GetSocialPlatform() const override;
    // The launch language: the login-code and social-login pages open in it.
    int32_t GetLanguageIndex() const override { return m_DefinitionLanguage; }
    int64_t MonotonicMs() const override;
    uint64_t LoginTickCount() const override { return m_ticksRun; }
    void ClearLoginVariables() override;
    bool GetContentFlag() const override;
    void SetContentFlag(bool flag) override;
    bool ReadLoginVariable(int32_t id, PacketT& block) override;
    void SetLaunchText(int32_t index, const std::string& text) override;
    void ReadLocalPlayerStart(PacketT& block) override;
    void ApplyLoginRecords(int32_t kind, std::shared_ptr<LoginReplyRecord> reply,
                           std::shared_ptr<LoginFlagsRecord> flags) override;
    void ResetOptionMenuTable() override;
    void HideLauncherMenuBar() override;
    void SetDefaultWorld(const LoginDefaultWorld& world) override;
    void RestoreDefaultWorld() override;
    void UseLaunchWorldAsDefault() override;
    bool CurrentWorldIsLaunchWorld() const override;
    int32_t DefaultWorldNodeId() const override;
    // AccountSessionHost
    bool IsLoginRequestPending() const override;
    std::shared_ptr<void> PrepareLocalPlayer() override;
    void InstallLocalPlayer(std::shared_ptr<void> player) override;
    std::string GetAppealBaseUrl() const override;
    const RsaPublicKey* GetAppealKey() const override { return &m_PublicKeys.appeal; }
    // The group slots a completed login empties (held by the handler context's owner).
    void SetLoginGroupSlots(GroupSlots* slots) { m_LoginGroupSlots = slots; }
    const std::shared_ptr<LoginReplyRecord>& GetLoginReplyRecord() const { return m_LoginReply; }
    const std::shared_ptr<LoginFlagsRecord>& GetLoginFlagsRecord() const { return m_LoginFlags; }
    // The world view with its cameras (null before the game modules exist) and the camera paths
    // scripts build (ClientScriptState.cpp).
    WorldViewModule* GetWorldView() const;
    CameraPathSet* GetCameraPaths() const { return m_CameraPathSet.get(); }
    // The client services' preferences-sent flag; false without them.
    bool ArePreferencesSent() const;
    // The decoder that places the local player from a world-entry block; made on first use.
    PlayerUpdateDecoder* GetPlayerUpdateDecoder();

    // IErrorReporter. A record in signal form comes from the crash-signal handler: it is
    // spooled and told to the launcher with async-signal-safe calls only.
    void ReportError(const CrashException& exception) override;
    void ReportErrorObject(const std::exception& exception) override;

    // The values the caps are written from every tick while there are no preferences yet; once
    // start-up has made them, their MaxForegroundFps and MaxBackgroundFps options decide (their
    // defaults until the stored values are applied).
    void SetFpsPreferences(uint32_t foreground, uint32_t background) {
        m_foregroundFpsPreference = foreground;
        m_backgroundFpsPreference = background;
    }
    uint32_t ForegroundFpsPreference() const;
    uint32_t BackgroundFpsPreference() const;
    // The console key's gate (input thread): in environment 0, without preferences or with the
    // console-key preference at 1 it needs Option (58) or right Option (61) held.
    bool ConsoleKeyGatePasses() const;
    // The console-key action (game thread): Shift outside environment 0 logs in directly; then
    // Control with a world-logged player toggles the free camera of camera mode 6, otherwise
    // the console is toggled.
    void ConsoleKeyAction();
    // What the game console is given: the input stack, the view's size and scale, the language
    // and the settings folder.
    ConsoleSetup ConsoleSetupForClient();
    // The console-key preference ("ConsoleKeyPress") the gate reads, none while there are no
    // preferences. Set on the game thread: every tick from the preferences, as they are made
    // and before they go.
    void SetConsoleKeyPreference(std::optional<int32_t> value);
    void PublishConsoleKeyPreference();

    // While this answers true a stop is deferred to a later tick, as while the content store's
    // cache folder moves.
    void SetArchiveCacheBusyPredicate(std::function<bool()> busy) { m_archiveCacheBusy = std::move(busy); }
    // The content store must not be interrupted: its cache folder is moving, or the predicate
    // above says so.
    bool IsContentStoreBusy() const;
    bool IsStopPostponed() const { return m_DeferredStop; }

    // The textures-idle flag the frame sets.
    void SetTexturesIdle(bool idle) { SetClientFlag(idle); }
    bool AreTexturesIdle() { return GetClientFlag(); }

    // Told, in order, of every member Shutdown releases (its name) and every stage it reaches
    // ("stage N"), also without a launcher.
    void SetShutdownTraceForTesting(std::function<void(const std::string&)> trace) { m_shutdownTrace = std::move(trace); }

    // The main state: the only setter notifies every module, last registered first, while the
    // field still holds the old state; setting the current state notifies nobody.
    MainState GetMainState() const { return m_mainState; }
    void SetMainState(MainState state);
    // Appends a module to the notification list (the list does not own it).
    void RegisterModule(IClientModule* module) { m_modules.push_back(module); }
    const std::vector<IClientModule*>& Modules() const { return m_modules; }

    LaunchParameters& GetLaunchParameters() { return m_launchParameters; }
    const LaunchParameters& GetLaunchParameters() const { return m_launchParameters; }
    // Builds the four launch addresses and the server selection from the launch parameters
    // and appends it to the module list.
    ServerSelection* CreateServerSelection();
    // The server's session restart: the content worker's socket closed and reconnected, a
    // logout, every module told of main state 0, the master index, the interface list, the
    // script cache and the definitions dropped, and a world login started.
    void RestartSession();
    ServerSelection* GetServerSelection() const { return m_serverSelection.get(); }

    // With a launcher id: opens the launcher connection, starts both pipes and waits for the
    // hello reply. True when connected or when there is no launcher id.
    bool ConnectLauncher(const LauncherConnection::WaitClock& clock = LauncherConnection::WaitClock::Steady());
    LauncherConnection* GetLauncherConnection() const { return m_launcherConnection.get(); }
    // The launcher's leave to quit when both pipes are open (true), else a stop (false; queued
    // for the game thread when asked elsewhere).
    bool RequestQuit();
    // The window's content rectangle and centre to the launcher.
    void ReportWindowPlacement();
    // The render-stall test hook (MRV_TEST_STALL_RENDER), installed when the game started.
    void InstallRenderStallTestHook();

    // ILauncherConnectionOwner
    void StopFromLauncher() override;
    // The launcher's window settings from its hello reply, into the window parameters.
    void SetWindowTitle(const std::string& title) override;
    void SetWindowGeometry(int32_t a, int32_t b, int32_t c, int32_t d, int32_t width, int32_t height) override;
    void SetWindowPacket(const PacketT& packet) override;
    void RunOnGameThread(std::function<void()> task) override;
    bool HasLauncherWindow() override { return GetWindow() != nullptr; }
    void InstallLauncherMenu(MenuItem root) override;
    void SetMenuBarVisible(bool visible) override;
    void BringWindowToFront() override;
    void SetLauncherFolders(const std::string& cacheFolder, const std::string& userFolder) override;
    void GetDiskUsage(uint64_t& cacheFolderBytes, uint64_t& userFolderBytes) override;

    // Made by the client's subsystem build step after the other interface modules.
    void CreateObjectCacheStores(const char* subFolder, ITextureManager* textures);
    ObjectCacheStores* GetObjectCacheStores() const { return m_objectCacheStores.get(); }
    // The launcher connection publishes itself as the process's file-move observer.
    static FileMoveObserver* GetFileMoveObserver();

    ClientAuxData* AuxData() const { return m_aux; }
    const MachineInfoBlock& GetMachineInfo() const { return m_machineInfo; }
    uint64_t TickCount() const { return m_ticksRun; }
    uint64_t RenderCount() const { return m_rendersRun; }
    // Rendered frames sent to the screen, and those that drew the picture already there and
    // were kept instead (no draws replayed, no buffer swap).
    uint64_t FramesPresented() const { return m_framesPresented; }
    uint64_t FramesKept() const { return m_framesKept; }
    // The next rendered frame is presented whatever it draws (any thread).
    void RequestRedraw() { m_redrawWanted.store(true, std::memory_order_release); }
    // A kept picture is presented again after this long, so a window the platform uncovered
    // without telling is right again soon.
    static constexpr uint64_t kKeptPictureRefreshNs = 1000000000ull;
    // With MRV_LOG=1, a line with the frames presented and kept over each such period.
    static constexpr uint64_t kFrameCountLogNs = 5000000000ull;

    const PublicKeys& GetPublicKeys() const { return m_PublicKeys; }
    int32_t GetStartupStage() const { return m_StartupStage; }
    bool IsLaunchConfigReady() const;
    bool IsGameStarted() const;
    bool IsLaunchConfigFetchDisabled() const { return m_LaunchConfigFetchDisabled; }
    bool IsLaunchConfigFetchRunning() const { return m_LaunchConfigRequest != nullptr; }
    bool IsStopRequested() const { return m_StopRequested; }
    LoadingScreen* GetLoadingScreen() const { return m_LoadingScreen.get(); }
    // Forgets and deletes the loading screen.
    void DestroyLoadingScreen();
    // Opens the error page of the code in the browser and stops the client with a non-zero
    // exit status, the reason and the page address on standard error. Nothing while a stop is
    // deferred, after a page was shown, or (onlyWhenRunning) once the client stopped.
    void ShowErrorPage(const std::string& code, bool onlyWhenRunning, const std::string& reason = {});
    bool ErrorPageShown() const { return m_ErrorPageShown; }
    // 5 at start; in 7 and 8 no browser page is shown.
    int32_t ClientMode() const { return m_ClientMode; }
    void SetClientMode(int32_t mode) { m_ClientMode = mode; }
    // The language the client runs in, and the one a language change made current.
    const LanguageRecord* CurrentLanguage() { return LoadLanguageSetting(); }
    void SetCurrentLanguage(const LanguageRecord* language);
    // Asks the next tick at the login screen to reload everything in another language.
    void RequestLanguageChange(int32_t languageIndex);
    void SetReloaded() { m_Reloaded = true; }
    bool IsReloaded() const { return m_Reloaded; }
    // The game client object and the small modules, made at game start.
    GameClient* GetGameClient() const { return m_GameClientObject; }
    ClientServices* GetClientServices() const { return m_ClientServices.get(); }
    ChangeTracker* GetChangeTracker() const { return m_ChangeTracker.get(); }
    SocialLists* GetSocialLists() const { return m_SocialLists.get(); }
    ServerSlotTable* GetServerSlotTable() const { return m_ServerSlotTable.get(); }
    PhraseSearch* GetPhraseSearch() const { return m_PhraseSearch.get(); }
    SearchResultCursor* GetSearchResultCursor() const { return m_SearchResultCursor.get(); }
    GroupedRecordCache* GetGroupedRecordCache() const { return m_GroupedRecordCache.get(); }
    PlayerTable* GetPlayerTable() const { return m_PlayerTable.get(); }
    SpriteGlyphMap* GetSpriteGlyphMap() const { return m_SpriteGlyphMap.get(); }
    // The local player entity's body type (the record's own entity, else its player slot; -1
    // without an appearance); without an entity the login reply's body-type byte; -1 without a
    // login record.
    int32_t LocalPlayerBodyType() const;
    // The chat history's filter mode (packet 73 and the chat-settings instruction set it).
    int32_t ChatFilterMode() const;
    // The characters' view of the client brought up to date: the local player's group and
    // level, the target markers, the listed players and the chat filter.
    void RefreshCharacterClient();
    ClientAppTickHost* GetTickHost() const { return m_TickHost.get(); }
    // Game start: the load tracker of the store's archives (GetArchiveLoadProgress), replacing
    // any previous one; the game client drives it from then on.
    ArchiveLoadProgress* CreateLoadTracker(ArchiveStore& store, ArchiveList& archives);
    // Shutdown frees it first; the game client lets go of it.
    void DestroyLoadTracker();
    // Builds the client's subsystems once, in their fixed order, and appends the state-following
    // ones to the module list after the server selection. A second run is a fatal assertion.
    void CreateSubsystems();
    // The world-loading overlay's module, made with the subsystems and appended to the module
    // list once start-up has made them; null before.
    WorldLoadingModule* GetWorldLoadingModule() const { return m_WorldLoadingModule.get(); }
    // What the subsystems are handed; null until the renderer and the font registry exist.
    void SetSubsystemInputs(ArchiveStore* store, SceneRenderer* renderer, FontRegistry* fonts)
    {
        m_ArchiveStore = store;
        m_SceneRenderer = renderer;
        m_FontRegistry = fonts;
    }
    // What game start-up built (null before it, or when it gave up first).
    ArchiveStore* GetArchiveStore() const { return m_ArchiveStore; }
    ArchiveLoadProgress* GetArchiveLoadProgress() const { return m_ArchiveLoadProgress.get(); }
    SceneRenderer* GetSceneRenderer() const { return m_SceneRenderer; }
    MinimapModule* GetMinimapModule() const { return m_MinimapModule.get(); }
    WorldMapModule* GetWorldMapModule() const { return m_WorldMapModule.get(); }
    Minimenu* GetMinimenu() const { return m_Minimenu.get(); }
    // The services interface components are made with.
    SceneRenderer* ComponentRenderer() const override { return m_SceneRenderer; }
    MinimapModule* ComponentMinimap() const override { return m_MinimapModule.get(); }
    WorldMapModule* ComponentWorldMap() const override { return m_WorldMapModule.get(); }
    IInterfaceMenu* ComponentMinimenu() const override;
    Input* ComponentInput() override { return GetInput(); }
    std::shared_ptr<ServerConnection> ComponentGameConnection() override;
    bool ComponentMinimapFrame(MinimapFrameSource& out) override;
    bool ComponentMinimapPlayer(MinimapClickPlayer& out) override;
    // The rotation of the world view's active camera, for the compass and the minimap clicks.
    bool CameraAngle(float& angle) override;
    PlayerUpdateDecoder* ComponentPlayers() override { return GetPlayerUpdateDecoder(); }
    // The inventory store is the client's table keyed by id x 2: an id's record is its
    // flag-0 inventory.
    bool ComponentHasOverrideRecord(int32_t id) override;
    FontRegistry* ComponentFonts() const override { return m_FontRegistry; }
    TextRenderer* ComponentTextRenderer() override { return &m_TextRenderer; }
    DefinitionManager* ComponentDefinitions() const override { return m_DefinitionManager; }
    // The interface manager's focus and tick input, the renderer's textures, the root height.
    IKeyboardFocusHolder* ComponentFocusHolder() override;
    TextureManager* ComponentTextures() override;
    const struct ComponentInput* ComponentFrameInput() override;
    int32_t ComponentWindowHeight() override;
    WorldMapAreaList* ComponentWorldMapAreas() override { return m_WorldManager ? &m_WorldManager->worldMapAreas : nullptr; }
    int32_t ComponentLanguage() override { return m_DefinitionLanguage; }
    // Item icons render with the scene renderer, the asset workers and the definitions, and the
    // recent-icon list is the object cache's.
    bool ComponentIconServices(ObjectIconServices& out) override;
    // Item counts are drawn in the first default font (slot 0 of the sprite-set cache).
    std::shared_ptr<Font> ComponentStackCountFont() override;
    // The player's variables (domain 0), which the world map's element conditions read.
    VarDomain* ComponentVariables() override { return &m_VariableStore; }
    // As the option menu reads them; the tele line goes to the console.
    int32_t ComponentModifierKeys() override;
    int32_t ComponentRightsLevel() override;
    void ComponentPrintTeleCommand(int32_t level, int32_t x, int32_t z) override;
    ObjectCacheStores* ComponentObjectCache() override { return m_objectCacheStores.get(); }
    // The current world server's web address.
    std::string ComponentWebBaseUrl() override;
    void SetDebugOverlayAnchor(int32_t x, int32_t y) override
    {
        if (m_DebugOverlays) {
            m_DebugOverlays->m_anchorX = x;
            m_DebugOverlays->m_anchorY = y;
        }
    }
    FontRegistry* GetFontRegistry() const { return m_FontRegistry; }
    AssetWorkerPool* GetAssetWorkerPool() const { return m_AssetWorkerPool.get(); }
    WorldManager* GetWorldManager() const { return m_WorldManager.get(); }
    InventoryStore* GetInventoryStore() const { return m_InventoryStore.get(); }
    Preferences* GetPreferences() const { return m_Preferences.get(); }
    ActivityTimerModule* GetActivityTimers() const { return m_ActivityTimerModule.get(); }
    PathLineModule* GetPathLines() const { return m_PathLineModule.get(); }
    SoundManager* GetSoundManager() const { return m_SoundManager; }
    const std::shared_ptr<DebugOverlays>& GetDebugOverlays() const { return m_DebugOverlays; }
    const ClientEnvironment* GetClientEnvironment() const { return m_ClientEnvironment.get(); }
    uint64_t GetClientKind() const { return m_ClientKind; }
    const std::string& GetStoreName() const { return m_StoreName; }
    SpriteSetCache* GetSpriteSetCache() const { return m_SpriteSetCache.get(); }
    GpuTestRunner* GetGpuTestRunner() const { return m_GpuTestRunner.get(); }
    const LocalPlayerState* GetLocalPlayerState() const { return m_LocalPlayerState.get(); }
    ChatChannelModule* GetChatChannelModule() const { return m_ChatChannelModule.get(); }
    // The launcher's hello asked for the preferences to be reset.
    void SetLauncherFlag(bool flag) { m_LauncherFlag = flag; }
    bool GetLauncherFlag() const { return m_LauncherFlag; }

    // The archive store with its content worker (started, its message sink bound to the store
    // and its connect message prepared): from the launch parameters, the server selection's
    // content addresses and the handshake block. Null (with a log line) when the parameters
    // cannot make one.
    std::unique_ptr<ArchiveStore> AssembleArchiveStore(const std::string& storeName, const PacketT& handshake);
    // The connect message the store hands its worker first: kind 2, the content address with
    // the secure port, the content HTTP base URL, the address with the plain port, the game id,
    // the handshake block with its length, then 31.
    static std::shared_ptr<PacketT> BuildConnectMessage(const std::string& secureAddress,
                                                        const std::string& httpBaseUrl,
                                                        const std::string& plainAddress, uint8_t gameId,
                                                        const PacketT& handshake);
    // The cache-set name: the game's display name, "-" and the suffix when there is one. False
    // (with a log line naming the parameter) for a suffix with other characters than letters,
    // digits, '_' and '-'.
    static bool MakeStoreName(const std::string& displayName, const std::string& suffix, std::string& name);

    // The callables start-up installs (each captures one pointer).
    static void OnKv5Message(ArchiveStore* store, PacketT& message);
    bool ResolveMarkupSprite(int32_t setId, int32_t frameIndex, MarkupSpriteFrame& out);
    // Gives the console its fonts; false while the default font has not loaded (the console is
    // not drawn that frame).
    bool SetUpConsoleFont();
    static void OnJingleFinished(PacketDispatcher* dispatcher, int32_t id);
    bool IsLocalPlayerSound(int32_t id);
    bool IsTrackedEntitySound(int32_t id);
    void OnDrawDistanceChanged(int32_t value, int32_t previous);
    void OnTexturingChanged(int32_t value, int32_t previous);
    void OnCustomCursorsChanged(int32_t value, int32_t previous);
    void OnVSyncChanged(int32_t value, int32_t previous);
    void OnMainMusicVolumeChanged(int32_t value, int32_t previous);
    void OnBrightnessChanged(int32_t value, int32_t previous);
    void OnEntityHighlightsChanged(int32_t value, int32_t previous);
    void OnRichPresenceChanged(int32_t value, int32_t previous);
    void OnLanguageChanged(int32_t value, int32_t previous);
    void OnShadowQualityChanged(int32_t value, int32_t previous);
    bool CanChangeGroundBlending();
    // Installs the preference callbacks and replays, once, a change made before.
    void InstallPreferenceCallbacks();
    // Empties the slots whose callables capture what shutdown frees first: the sound manager's
    // jingle-finished callback and the markup sprite resolver.
    void ReleaseStartupCallbacks();

    ClientErrorReporter* GetClientErrorReporter() const { return m_ErrorReporter.get(); }
    VarDomainStore& GetVariableStore() { return m_VariableStore; }
    GroupMemberLists* GetGroupChannel() const { return m_GroupChannel.get(); }
    GroupSlots* GetGroupSlots() const { return m_GroupSlots.get(); }
    InterfaceManager* GetInterfaceManager() const { return m_InterfaceManager.get(); }
    GameConsole* GetGameConsole() const { return m_GameConsole.get(); }
    // What the game console reads of the client, made on first use.
    GameConsoleHost* GetGameConsoleHost();
    LoginModule* GetLoginModule() const { return m_LoginModule.get(); }
    AccountCreationSession* GetAccountCreationSession() const { return m_AccountCreationSession.get(); }
    AccountAppealRequest* GetAccountAppealRequest() const { return m_AccountAppealRequest.get(); }
    const ClientReportInfo& GetInfoSource() const { return m_InfoSource; }
    InputLayer& GetInputLayer() { return m_inputLayer; }
    UiScaleState& GetUiScaler() { return m_UiScaler; }
    const std::string& GetServerBranch() const { return m_ServerBranch; }
    const std::string& GetStreamName() const { return m_StreamName; }
    // The process-wide input flag byte the start-up's input listener makes; null before.
    static uint8_t* InputFlagByte();

private:
    // Tests open the application through specialisations of their own.
    template <typename Tag>
    friend class ClientAppTestAccessT;
    friend class ClientInterfaceHost;
    friend class ClientMenuHost;
    friend class ClientSceneAccess;
    friend class ClientConsoleHost;
    friend class ClientSocialScriptHost;

    // Stores the stage, with a log line when it changes.
    void EnterStartupStage(int32_t stage);
    // With the log shown: one line of the resident memory by owner.
    void LogMemoryByOwner(const char* when);
    // The region, world-ready and world-switch handlers' part of the handler context, filled
    // once the subsystems exist.
    void FillWorldEntryContext();
    // Gives the minimap module the client's lists, markers and sprite sets for its overlay.
    void ConnectMinimapOverlay();
    PlayerEntity* MinimapLocalPlayer() const;
    // The login module's and the dispatcher's steps of the client tick.
    void AttachNetworkBindings(ClientNeighbours& neighbours);
    // Game start-up's steps: the render context's swap interval (recorded for the render
    // thread), the machine information with the renderer's texts, the Diagnostics option's
    // apply step on the overlays.
    void SetSwapInterval(int32_t interval);
    void FillMachineInfo();
    void CreateDebugOverlays();
    // The frame's overlay pass over the interfaces: the debug overlays with the font of default
    // font slot 1, then the console.
    void DrawFrameOverlays();
    void ApplyDiagnostics();
    // The loading screen's progress and the launcher's, without the stop test.
    void ReportProgress(float percent);
    // Steps of Init that need accepted launch parameters: the server addresses and selection.
    void AcceptLaunchParameters();
    // Window parameters from the launch parameters: the game's display name is the title.
    void ApplyLaunchTitle();
    // The folder of the per-user settings tables: the current game's display name.
    const char* SettingsFolder() const;
    void ConsolePrint(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A direct login waiting for the credential store (ClientSettings.cpp).
    struct DirectLoginJob;
    std::shared_ptr<DirectLoginJob> m_directLogin;
    // A direct login asked for before the table had loaded.
    bool m_directLoginWanted = false;
    std::unique_ptr<SettingsTable> m_startupDirectLoginTable;
    // Cancels a pending direct login and waits (bounded) for its worker.
    void EndDirectLogin();
    // The steps after a fetched launch configuration: parse, arguments, version, parameters.
    bool ApplyLaunchConfig(const HttpRequest& request);
    // Cancels a running launch-configuration fetch and waits for its transfer to stop (within
    // its time-out).
    void EndLaunchConfigFetch();
    // Shutdown's steps: a stage told to the launcher, a member released (an owned one deleted,
    // a borrowed one forgotten; an empty one skipped).
    void ShutdownStage(int32_t stage);
    template <typename T>
    void ReleaseMember(const char* name, std::unique_ptr<T>& member);
    template <typename T>
    void ReleaseMember(const char* name, T*& member);
    template <typename T>
    void ReleaseMember(const char* name, std::shared_ptr<T>& member);
    // A member game start may own through a second member: deleted there, else forgotten.
    template <typename T>
    void ReleaseOwned(const char* name, T*& pointer, std::unique_ptr<T>& owner);
    // Empties the sound manager's jingle slot when it is this application's.
    void ReleaseJingleCallback();
    // Frees the process-wide FreeType context when game start made it.
    static void ReleaseFreeTypeContext();
    void TraceShutdown(const char* event);
    // Gives the players their creation record, the client record and the appearance host.
    void WirePlayerAppearance(PlayerUpdateDecoder& players);

    ClientInput m_input{this};
    // The login's view of the content store, the records of the last completed login and the
    // local player's start.
    std::unique_ptr<ClientLoginArchives> m_LoginArchives;
    // What the players are made with and read of the client; they outlive every player.
    std::unique_ptr<CharacterCreation> m_CharacterCreation;
    std::unique_ptr<CharacterClient> m_CharacterClient;
    std::unique_ptr<PlayerAppearanceHost> m_PlayerAppearanceHost;
    std::shared_ptr<LoginReplyRecord> m_LoginReply;
    std::shared_ptr<LoginFlagsRecord> m_LoginFlags;
    GroupSlots* m_LoginGroupSlots = nullptr;
    ClientAuxData* m_aux = nullptr;
    MachineInfoBlock m_machineInfo;
    uint32_t m_foregroundFpsPreference = 60;
    uint32_t m_backgroundFpsPreference = 30;
    std::function<bool()> m_archiveCacheBusy;
    // The gate's copy of the console-key preference; kNoConsoleKeyPreference without one.
    static constexpr int32_t kNoConsoleKeyPreference = INT32_MIN;
    std::atomic<int32_t> m_consoleKeyPreference{kNoConsoleKeyPreference};
    std::function<void(const std::string&)> m_shutdownTrace;
    bool m_ShutDown = false;
    // Held while another thread uses the launcher connection and while Shutdown takes it.
    mutable std::recursive_mutex m_launcherLock;
    MainState m_mainState = MainState::Start;
    uint64_t m_mainStateChanges = 0;
    bool m_loggedWorldMemory = false;
    std::vector<IClientModule*> m_modules;
    LaunchParameters m_launchParameters;
    std::unique_ptr<ServerSelection> m_serverSelection;
    std::unique_ptr<LauncherConnection> m_launcherConnection;
    // m_launcherConnection for the crash-signal road, which takes no lock: withdrawn before the
    // connection goes, once no handler is using it.
    std::atomic<LauncherConnection*> m_signalLauncher{nullptr};
    // A close request went to the launcher (RequestQuit): the next one stops the client itself.
    std::atomic<bool> m_quitAskedOfLauncher{false};
    std::atomic<int32_t> m_signalLauncherUsers{0};
    void WithdrawSignalLauncher();
    void ReportSignalError(const CrashException& exception);
    std::unique_ptr<ObjectCacheStores> m_objectCacheStores;
    // The recent-icon preload the screen frame steps; over m_objectCacheStores.
    std::unique_ptr<ItemIconPreload> m_ItemIconPreload;
    uint64_t m_ticksRun = 0;
    uint64_t m_rendersRun = 0;
    // Keeping a picture that did not change.
    void KeepOrPresent();
    uint64_t m_framesPresented = 0;
    uint64_t m_framesKept = 0;
    uint64_t m_presentedPicture = 0;
    bool m_presentedPictureValid = false;
    uint64_t m_lastPresentNs = 0;
    std::atomic<bool> m_redrawWanted{true};
    uint64_t m_frameLogStartNs = 0;
    uint64_t m_frameLogPresented = 0;
    uint64_t m_frameLogKept = 0;

    // The listener sets the start-up registers on (numbers 19 and 11 of the layer).
    InputLayer m_inputLayer;
    // The interface scaling the game's mouse capture reads.
    UiScaleState m_UiScaler;
    PublicKeys m_PublicKeys;

    // What game start-up builds, in its order: each later one may use the earlier ones, so
    // they go in reverse.
    std::unique_ptr<ClientEnvironment> m_ClientEnvironment;
    uint64_t m_ClientKind = 0;
    std::string m_StoreName;
    std::unique_ptr<ArchiveStore> m_ArchiveStoreObject;
    std::unique_ptr<ArchiveStoreSource> m_ArchiveSource;
    std::unique_ptr<TickContentStore> m_TickContentStore;
    std::unique_ptr<ArchiveLoadProgress> m_ArchiveLoadProgress;
    VarDomainStore m_VariableStore;
    int32_t m_DefinitionLanguage = 0;
    std::unique_ptr<DefinitionManager> m_DefinitionManagerObject;
    std::unique_ptr<TickDefinitions> m_TickDefinitions;
    std::unique_ptr<TickSoundManager> m_TickSoundManager;
    std::unique_ptr<TickSceneRenderer> m_TickSceneRenderer;
    std::unique_ptr<TickFontRegistry> m_TickFontRegistry;
    std::unique_ptr<TickWorldMapLoader> m_TickWorldMapLoader;
    std::unique_ptr<TickWorldManager> m_TickWorldManager;
    std::unique_ptr<AssetWorkerPool> m_AssetWorkerPool;
    std::unique_ptr<TickAssetWorkers> m_TickAssetWorkers;
    std::unique_ptr<SceneRenderer> m_SceneRendererObject;
    std::unique_ptr<FontRegistry> m_FontRegistryObject;
    FreeTypeLibrary* m_FreeTypeContext = nullptr;
    Batch2D* m_Batch2D = nullptr;
    TextRenderer m_TextRenderer;
    std::unique_ptr<WorldManager> m_WorldManager;
    std::unique_ptr<InventoryStore> m_InventoryStore;
    std::unique_ptr<GroupRecordList> m_GroupRecordList;
    std::unique_ptr<Preferences> m_Preferences;
    SoundManager* m_SoundManager = nullptr;
    // Game start made the sound manager: its callbacks capture this object.
    bool m_SoundCallbacksInstalled = false;
    std::shared_ptr<DebugOverlays> m_DebugOverlays;
    std::unique_ptr<TickDebugOverlays> m_TickDebugOverlays;
    std::shared_ptr<ConnectionStatusDisplay> m_ConnectionStatusDisplay;
    bool m_LauncherFlag = false;

    // World modules, filled when the subsystems are created; absent ones are skipped.
    std::unique_ptr<IEffectEntityList> m_EffectEntityList;
    std::unique_ptr<IClientModule> m_ProjectileList;
    std::unique_ptr<IPlayerEntityList> m_PlayerEntityList;
    std::unique_ptr<IClientModule> m_ItemStackList;
    std::unique_ptr<INpcEntityList> m_NpcEntityList;
    std::unique_ptr<IClientModule> m_SlotEntitySet;
    std::unique_ptr<IClientModule> m_HintIconSlots;
    std::unique_ptr<IClientModule> m_MarkerEntityList;
    // The target markers and path lines with the world face and model loader they use.
    std::unique_ptr<WorldModelLoader> m_WorldModelLoader;
    std::unique_ptr<MarkerPathWorld> m_MarkerPathWorld;
    std::unique_ptr<TargetMarkerModule> m_TargetMarkerModule;
    std::unique_ptr<PathLineModule> m_PathLineModule;
    // The world object handlers' face: projectiles, path overlays and the scene's ground.
    std::unique_ptr<WorldObjects> m_WorldObjects;
    std::unique_ptr<IWorldViewModule> m_WorldViewModule;
    std::unique_ptr<IGameClient> m_GameClient;
    GameClient* m_GameClientObject = nullptr;  // m_GameClient's object
    std::unique_ptr<ClientAppTickHost> m_TickHost;
    // The client object's face of the world view and the world tick.
    std::unique_ptr<TickWorldView> m_TickWorldView;
    std::unique_ptr<SocialLists> m_SocialLists;
    std::unique_ptr<ServerSlotTable> m_ServerSlotTable;
    std::unique_ptr<PhraseSearch> m_PhraseSearch;
    std::unique_ptr<ChangeTracker> m_ChangeTracker;
    std::unique_ptr<PlayerTable> m_PlayerTable;
    int32_t m_ClientMode = 5;
    bool m_ErrorPageShown = false;
    bool m_Reloaded = false;
    std::unique_ptr<LoginModule> m_LoginModule;
    PacketDispatcher* m_packetDispatcher = nullptr;
    std::unique_ptr<LoadingScreen> m_LoadingScreen;
    std::unique_ptr<ClientConsoleHost> m_ClientConsoleHost;
    std::unique_ptr<GameConsole> m_GameConsole;
    std::unique_ptr<ClientErrorReporter> m_ErrorReporter;

    // The subsystems CreateSubsystems makes, each held by its own member.
    ArchiveStore* m_ArchiveStore = nullptr;
    SceneRenderer* m_SceneRenderer = nullptr;
    FontRegistry* m_FontRegistry = nullptr;
    DefinitionManager* m_DefinitionManager = nullptr;
    Draw2DRecord* m_Draw2D = nullptr;
    bool m_SubsystemsCreated = false;
    std::unique_ptr<ClientServices> m_ClientServices;
    std::unique_ptr<ScreenRenderer> m_ScreenRenderer;
    std::unique_ptr<MinimapModule> m_MinimapModule;
    std::unique_ptr<InterfaceTextOverlay> m_InterfaceTextOverlay;
    std::unique_ptr<ScriptCache> m_ScriptCache;
    std::unique_ptr<WorldMapModule> m_WorldMapModule;
    std::unique_ptr<TextureCreator> m_TextureCreator;
    std::unique_ptr<Minimenu> m_Minimenu;
    std::unique_ptr<ClientInterfaceHost> m_ClientInterfaceHost;
    std::unique_ptr<ClientMenuHost> m_ClientMenuHost;
    std::unique_ptr<TickInterfaceManager> m_TickInterfaceManager;
    std::unique_ptr<InterfaceManager> m_InterfaceManager;
    std::unique_ptr<ScriptSystem> m_ScriptSystem;
    std::unique_ptr<ClientDispatcherHost> m_DispatcherHost;
    std::unique_ptr<PacketDispatcher> m_PacketDispatcher;
    std::unique_ptr<ChatHistory> m_ChatHistory;
    std::unique_ptr<PlayerBlockReader> m_PlayerBlockReader;
    std::unique_ptr<AccountCreationSession> m_AccountCreationSession;
    std::unique_ptr<AccountAppealRequest> m_AccountAppealRequest;
    std::unique_ptr<KeyedValueStore> m_KeyedValueStore;
    std::unique_ptr<TickKeyedValues> m_TickKeyedValues;
    // The player's variables and inventories as the client object's tick and state change see them.
    std::unique_ptr<TickPlayerState> m_TickPlayerState;
    // What the server packet handlers touch, and the group channel they keep.
    std::unique_ptr<HandlerContext> m_HandlerContext;
    std::unique_ptr<GroupMemberLists> m_GroupChannel;
    std::unique_ptr<GroupSlots> m_GroupSlots;
    std::unique_ptr<TypedListHolder> m_TypedListHolder;
    std::unique_ptr<ChatChannelModule> m_ChatChannelModule;
    std::unique_ptr<SharedRefHolder> m_SharedRefHolder;
    std::unique_ptr<LocRequestQueue> m_LocRequestQueue;
    std::unique_ptr<SpriteSetCache> m_SpriteSetCache;
    std::unique_ptr<BitSetModule> m_BitSetModule;
    std::unique_ptr<SearchResultCursor> m_SearchResultCursor;
    std::unique_ptr<ActivityTimerModule> m_ActivityTimerModule;
    std::unique_ptr<WorldTextList> m_TimedTextList;
    std::unique_ptr<GroupedRecordCache> m_GroupedRecordCache;
    std::unique_ptr<HuffmanCodec> m_HuffmanCodec;
    std::unique_ptr<CameraPathSet> m_CameraPathSet;
    std::unique_ptr<SpriteGlyphMap> m_SpriteGlyphMap;
    std::unique_ptr<TickLogin> m_TickLogin;
    std::unique_ptr<TickDispatcher> m_TickDispatcher;
    std::unique_ptr<ConsoleCompletionRelay> m_ConsoleCompletionRelay;
    std::unique_ptr<ConsolePacketsRelay> m_ConsolePacketsRelay;
    std::unique_ptr<TickAccounts> m_TickAccounts;
    std::unique_ptr<WorldLoadingModule> m_WorldLoadingModule;
    // After everything it reaches, so it goes first.
    std::unique_ptr<ManagedTextureSource> m_DefinitionTextures;
    std::unique_ptr<OverheadOverlay> m_OverheadOverlay;
    std::unique_ptr<GpuTestRunner> m_GpuTestRunner;

    const char* m_ApplicationName = "client";
    ClientReportInfo m_InfoSource{this};
    std::string m_StreamName;
    std::string m_ServerBranch;
    std::unique_ptr<LocalPlayerState> m_LocalPlayerState;
    // The last drawn frame's seconds, which the world view's next frame eases with.
    float m_lastFrameSeconds = 0.0f;
    std::atomic<bool> m_RunStarted{false};
    std::atomic<bool> m_StopRequested{false};
    // A stop not honoured at once; every tick repeats it.
    std::atomic<bool> m_DeferredStop{false};

    // Start-up state.
    bool m_LaunchConfigFetchDisabled = false;
    // When the last launch-configuration fetch ended.
    uint64_t m_LastConfigFetchMs = 0;
    std::unique_ptr<HttpRequest> m_LaunchConfigRequest;
    bool m_HasFetched = false;
    uint64_t m_StartTimeMs = 0;
    PayloadListeners::Callback m_AudioRestartListener;
    TouchPressListeners::Callback m_InputFlagListener;
    mutable std::mutex m_StateMutex;
    bool m_LaunchConfigReady = false;
    SystemInitParams m_SystemInitParams;
    int32_t m_StartupStage = kStageNone;
    bool m_AutoAcceptDownloads = true;
    bool m_GameStarted = false;
    const LanguageRecord* m_Language = nullptr;
    std::string m_WebHost = ConfiguredWebHost();
    std::weak_ptr<Kv5WorkerThread> m_contentWorker;
    // The game client's view of the load tracker.
    std::unique_ptr<TickLoadTracker> m_TickLoadTracker;
    LauncherConnection::WaitClock m_launcherWaitClock = LauncherConnection::WaitClock::Steady();
};

}  // namespace mrv
