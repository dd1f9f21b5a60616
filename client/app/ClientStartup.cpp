// Start-up of the client application: Init and the start-up step, the start-up listeners and
// the loading screen, the per-tick stages with the launch-configuration fetch, the content
// handshake and the start of the game.
#include "client/app/ClientApp.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>

#include "app/window/Window.h"
#include "client/state/ClientUid.h"
#include "client/app/MemberStore.h"
#include "client/app/ServerSelection.h"
#include "client/audio/SoundManager.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TypeLocation.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/app/ClientConsoleHost.h"
#include "client/ui/menu/Minimenu.h"
#include "client/text/Batch2D.h"
#include "client/dev/console/GameConsole.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/script/ScriptCache.h"
#include "client/ui/LoadingScreen.h"
#include "client/ui/ScreenRenderer.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/UiRenderParts.h"
#include "client/ui/InterfaceManager.h"
#include "core/config/LaunchConfig.h"
#include "core/container/Packet.h"
#include "core/file/FileSystem.h"
#include "core/file/UserPaths.h"
#include "core/log/Logger.h"
#include "core/random/RandomSource.h"
#include "core/system/MemoryReport.h"
#include "core/system/SystemInfo.h"
#include "core/time/SteadyClock.h"
#include "platform/MainQueue.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "heap/SmallBlockHeap.h"
#include "net/http/HttpRequest.h"
#include "storage/SettingsTable.h"

#ifndef MRV_CONFIG_HOST
#define MRV_CONFIG_HOST "http://127.0.0.1:8088"
#endif

namespace mrv {

namespace {

constexpr const char* kConfigHost = MRV_CONFIG_HOST;
constexpr const char* kLaunchScheme = "tn-launch";
constexpr size_t kLaunchSchemeLength = 9;
// Launch parameter numbers read here.
constexpr uint32_t kParamWorldNode = 27;
constexpr uint32_t kParamAccessKey = 29;
constexpr uint32_t kParamCacheSuffix = 33;
constexpr uint32_t kParamDescriptorText = 9;
constexpr uint32_t kParamWebBase = 40;
// Milliseconds; the loading screen keeps them as seconds.
constexpr uint32_t kParamStartupTime = 57;
constexpr uint64_t kLocalClientKind = 235777;
constexpr int32_t kAssetWorkerThreads = 6;
constexpr int32_t kAssetJobRoom = 256;

// The process-wide FreeType context when game start-up made it.
std::unique_ptr<FreeTypeLibrary>& ProcessFreeTypeContext() {
    static std::unique_ptr<FreeTypeLibrary> context;
    return context;
}

constexpr const char* kIconFile = "Thornvale.png";

std::mutex g_inputFlagLock;
std::unique_ptr<uint8_t> g_inputFlag;

void StartupError(const std::string& text) {
    std::fprintf(stderr, "Start-up error: %s\n", text.c_str());
    Logger::Instance().Printf("Start-up error: %s", text.c_str());
}

// A "tn-launch://…" only argument (more than the scheme's nine characters).
bool IsLaunchLink(const Args& args) {
    return args.Count() == 2 && args[1].size() >= kLaunchSchemeLength + 1 &&
           args[1].compare(0, kLaunchSchemeLength, kLaunchScheme) == 0;
}

// "http" in place of the link's scheme.
std::string LaunchLinkUrl(const std::string& link) { return "http" + link.substr(kLaunchSchemeLength); }

// Scheme, host and port of a URL, without its path.
std::string UrlOrigin(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", from);
    return url.substr(0, end);
}

// The installed icon: beside the executable, else in the per-user data folder; empty when
// neither has one.
Path InstalledIconPath() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        const std::string program(exe);
        const Path beside = Path::Join(Path(program.substr(0, program.rfind('/') + 1)), kIconFile);
        if (IsRegularFile(beside)) {
            return beside;
        }
    }
    const Path data = GetBaseFolder();
    if (!data.empty()) {
        const Path inData = Path::Join(data, kIconFile);
        if (IsRegularFile(inData)) {
            return inData;
        }
    }
    return Path();
}

// The icon the desktop shows for the window; left as it is without an installed one.
void SetInstalledIcon(Window* window) {
    const Path icon = InstalledIconPath();
    if (window == nullptr || icon.empty()) {
        return;
    }
    if (window->SetIconFromPng(icon)) {
        Logger::Instance().Printf("Window icon from %s", icon.c_str());
    } else {
        Logger::Instance().Printf("Window icon %s is not a usable PNG image", icon.c_str());
    }
}

}  // namespace

const char* ClientApp::ConfiguredWebHost() { return kConfigHost; }

void ClientApp::ReleaseFreeTypeContext() { ProcessFreeTypeContext().reset(); }

uint8_t* ClientApp::InputFlagByte() {
    std::lock_guard<std::mutex> guard(g_inputFlagLock);
    return g_inputFlag.get();
}

bool ClientApp::IsLaunchConfigReady() const {
    std::lock_guard<std::mutex> guard(m_StateMutex);
    return m_LaunchConfigReady;
}

bool ClientApp::IsGameStarted() const {
    std::lock_guard<std::mutex> guard(m_StateMutex);
    return m_GameStarted;
}

void ClientApp::ApplyLaunchTitle() {
    const GameInfo* game = m_launchParameters.Game();
    if (game != nullptr && game->displayName != nullptr && game->displayName[0] != '\0') {
        m_windowParams.title = game->displayName;
    }
}

void ClientApp::AcceptLaunchParameters() { CreateServerSelection(); }

void ClientApp::ReportProgress(float percent) {
    if (m_launcherConnection) {
        m_launcherConnection->SetProgress(percent);
    }
    if (m_LoadingScreen) {
        m_LoadingScreen->SetProgress(percent);
    }
}

bool ClientApp::SetLoadingProgress(float percent) {
    ReportProgress(percent);
    return !m_StopRequested;
}

bool ClientApp::Init(const SystemInitParams& params) {
    // Every file the client keeps lives below the home folder: without one nothing could be
    // kept, or it would land below the current folder.
    if (GetBaseFolder().empty()) {
        StartupError("no home folder: HOME is not set and the password database names none for this user");
        return false;
    }
    // The keys come first: without them nothing the client downloads can be checked.
    std::string keyError;
    if (!ReadPublicKeys(kNeedMasterIndexKey, m_PublicKeys, keyError)) {
        StartupError(keyError);
        return false;
    }
    m_StartTimeMs = SteadyNowMs();
    SetSystemInitParams(params);
    static std::once_flag heapPools;
    std::call_once(heapPools, [] { ConfigureHeapPools(); });

    const bool complete = m_launchParameters.Parse(params.args);
    ApplyLaunchTitle();
    // A launch link names the web host of the whole run: the configuration, later fetches and
    // the error pages all reach the same service.
    m_WebHost = IsLaunchLink(params.args) ? UrlOrigin(LaunchLinkUrl(params.args[1])) : kConfigHost;
    // Incomplete parameters are no error: the launch configuration is fetched in the ticks.
    if (complete) {
        AcceptLaunchParameters();
    }
    m_ErrorReporter = std::make_unique<ClientErrorReporter>(&m_InfoSource);
    // Crashes of earlier runs go out now, once each.
    if (const Path users = GetUserFolder(); users.size() != 0) {
        m_ErrorReporter->SetSpoolFolder(std::string(users.c_str()) + "/ErrorReports");
    }
    ClientAuxData::Release(m_aux);
    m_aux = ClientAuxData::Create();
    if (m_launchParameters.SeveralInstances()) {
        SetInstanceLockExempt(true);
    }
    if (m_launchParameters.LauncherId() != 0 && !ConnectLauncher(m_launcherWaitClock)) {
        StartupError("the launcher did not connect");
        WithdrawSignalLauncher();
        m_launcherConnection.reset();
        return false;
    }
    ReportProgress(3.0f);
    if (m_StopRequested) {
        return false;
    }
    if (Window* window = GetWindow()) {
        window->SetTitle(m_windowParams.title);
        window->SetSize(static_cast<float>(m_windowParams.width), static_cast<float>(m_windowParams.height));
    }
    return GraphicsApp::Initialise(params);
}

bool ClientApp::StartUpStep(const SystemInitParams& params) {
    if (&params != &m_SystemInitParams) {
        m_SystemInitParams = params;
    }
    if (RenderDevice_OGL* device = GetRenderDevice(); device && g_systemInfo) {
        std::string renderer, version;
        device->GetDescription(renderer, 3);
        device->GetDescription(version, 4);
        m_machineInfo.FillFromSystemInfo(*g_systemInfo, renderer, version);
    }
    if (m_StopRequested) {
        return false;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    RandomFile::EnsureCreated();  // every thread's random source seeds from it
    if (!RegisterStartupListeners()) {
        return false;
    }
    if (m_launchParameters.LauncherId() != 0 && m_launcherConnection) {
        SetInstalledIcon(GetWindow());
        return true;  // the launcher shows the progress: no loading screen
    }
    ShowLoadingScreen();
    return true;
}

GameConsoleHost* ClientApp::GetGameConsoleHost() {
    if (!m_ClientConsoleHost) m_ClientConsoleHost = std::make_unique<ClientConsoleHost>(*this);
    return m_ClientConsoleHost.get();
}

ConsoleSetup ClientApp::ConsoleSetupForClient() {
    ConsoleSetup setup;
    setup.inputStack = &m_input;
    // The input stack is the OS main thread's; once its queue is closed no events arrive.
    setup.postToInputThread = [](std::function<void()> task) {
        auto shared = std::make_shared<std::function<void()>>(std::move(task));
        if (!platform::PostToMainQueue([shared] { (*shared)(); })) {
            (*shared)();
        }
    };
    setup.backBufferSize = [this](int32_t& width, int32_t& height) {
        SceneRenderer* renderer = GetSceneRenderer();
        width = renderer ? renderer->BackBufferWidth() : 0;
        height = renderer ? renderer->BackBufferHeight() : 0;
    };
    setup.interfaceScale = [this] {
        SceneRenderer* renderer = GetSceneRenderer();
        return renderer && renderer->UiScale() > 0.0f ? renderer->UiScale() : 1.0f;
    };
    // Window-point pointer positions times the published render-to-interface factor give the
    // interface pixels the console draws in; read on the input thread, hence the atomic.
    setup.pointerScale = [this] {
        const float factor = m_UiScaler.renderToUiFactor.load(std::memory_order_relaxed);
        return factor > 0.0f ? factor : 1.0f;
    };
    setup.languageIndex = [this] { return m_DefinitionLanguage; };
    setup.defaultEnvironment = [this] { return m_launchParameters.EnvironmentValue() <= 0; };
    setup.batch = m_Batch2D;
    setup.textRenderer = &m_TextRenderer;
    setup.app = this;
    if (const char* folder = SettingsFolder()) {
        setup.settingsFolder = folder;
    }
    return setup;
}

bool ClientApp::RegisterStartupListeners() {
    if (m_input.BaseLayer() == nullptr) {
        m_input.SetBaseLayer(&m_inputLayer);
    }
    // Assigned once: input events may be firing these on the OS main thread.
    if (!m_AudioRestartListener) {
        m_AudioRestartListener = [this](const void*) {
            // An output that never opened or was stopped opens again.
            if (SoundManager* sound = m_SoundManager) {
                const std::shared_ptr<AudioQueueMixer>& mixer = sound->Audio().Mixer();
                if (!mixer || mixer->GetState() == AudioMixer::kStopped) sound->StartAudio();
            }
            return true;
        };
    }
    m_inputLayer.extra19.Add(&m_AudioRestartListener);
    if (!m_InputFlagListener) {
        m_InputFlagListener = [](uint64_t, float, float) {
            std::lock_guard<std::mutex> guard(g_inputFlagLock);
            if (!g_inputFlag) {
                g_inputFlag = std::make_unique<uint8_t>(0);
            }
            return false;  // the event goes on to the other listeners
        };
    }
    m_inputLayer.touchDown.Add(&m_InputFlagListener);
    ReportProgress(6.0f);
    return !m_StopRequested;
}

void ClientApp::EnterStartupStage(int32_t stage) {
    if (stage != m_StartupStage) {
        Logger::Instance().Printf("Start-up stage %d (tick %llu)", stage, static_cast<unsigned long long>(m_ticksRun));
    }
    m_StartupStage = stage;
}

void ClientApp::ShowLoadingScreen() {
    m_LoadingScreen = std::make_unique<LoadingScreen>(this);
    // The notice's language, read when a splash image is made.
    m_LoadingScreen->SetLanguageSource([this] {
        const LanguageRecord* language = LoadLanguageSetting();
        return language != nullptr ? int32_t(language->id) : 0;
    });
    m_AutoAcceptDownloads = true;
    EnterStartupStage(kStageWaitingForConfig);
    m_LoadingScreen->SetMode(2, 2);
}

LaunchConfigFetch ClientApp::FetchLaunchConfig(const std::string& url) {
    const uint64_t now = SteadyNowMs();
    if (!m_LaunchConfigRequest) {
        if (now <= m_LastConfigFetchMs + kConfigRetryMs) {
            return LaunchConfigFetch::Pending;
        }
        m_LaunchConfigRequest = std::make_unique<HttpRequest>();
        m_LaunchConfigRequest->m_timeoutSeconds = 5;
        m_LaunchConfigRequest->m_followRedirects = true;
        m_LaunchConfigRequest->PerformAsync(url.c_str());
    }
    HttpRequest& request = *m_LaunchConfigRequest;
    if (request.m_url != url) {
        request.m_cancel = true;  // asked for another address since: its answer is not wanted
    }
    // Ready once the transfer has returned, or when a stopping pool dropped it unrun.
    if (request.m_asyncRun.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return LaunchConfigFetch::Pending;
    }
    const std::unique_ptr<HttpRequest> ended = std::move(m_LaunchConfigRequest);
    m_LastConfigFetchMs = now;
    if (ended->m_url != url) {
        return LaunchConfigFetch::Pending;
    }
    return ApplyLaunchConfig(*ended) ? LaunchConfigFetch::Fetched : LaunchConfigFetch::Failed;
}

void ClientApp::EndLaunchConfigFetch() {
    if (m_LaunchConfigRequest) {
        m_LaunchConfigRequest->m_cancel = true;
        m_LaunchConfigRequest.reset();
    }
}

bool ClientApp::ApplyLaunchConfig(const HttpRequest& request) {
    const std::string& url = request.m_url;
    const bool fetched = request.GetState() == HttpRequestState::Succeeded && request.m_responseCode >= 200 &&
                         request.m_responseCode < 300;
    if (!fetched) {
        Logger::Instance().Printf("Launch configuration not fetched from %s (status %lld)", url.c_str(),
                                  static_cast<long long>(request.m_responseCode));
        if (m_LoadingScreen) {
            m_LoadingScreen->SetStatus(LoadingScreen::kStatusConfigNotFetched);
        }
        return false;
    }
    LaunchConfig config;
    config.Parse(request.m_body.Data(), request.m_body.Count());
    Args args;
    args.Append("dummy_exe");
    for (const auto& [key, value] : config.Params()) {
        args.Append(key.c_str());
        args.Append(value.c_str());
    }
    const int serverVersion = config.GetInt("server_version", 0);
    if (serverVersion != 0 && serverVersion > kClientBuild) {
        Logger::Instance().Printf("The server (version %d) is newer than this client (%d)", serverVersion,
                                  kClientBuild);
        if (m_LoadingScreen) {
            m_LoadingScreen->SetStatus(LoadingScreen::kStatusClientOutOfDate);
        }
        m_LaunchConfigFetchDisabled = true;
        return false;
    }
    m_launchParameters.Parse(args);
    m_ServerBranch = config.GetString("server_branch", "Live");
    m_StreamName = config.GetString("stream", "Live");
    Logger::Instance().Printf("Launch configuration fetched from %s", url.c_str());
    return true;
}

namespace {
// An option's value once the stored ones are applied, its default before.
template <typename Option>
uint32_t FrameRateOption(const Preferences& preferences, const Option& option) {
    return uint32_t(std::max(0, preferences.IsLoaded() ? option.m_value : option.GetDefault()));
}
}  // namespace

uint32_t ClientApp::ForegroundFpsPreference() const {
    return m_Preferences ? FrameRateOption(*m_Preferences, m_Preferences->MaxForegroundFps) : m_foregroundFpsPreference;
}

uint32_t ClientApp::BackgroundFpsPreference() const {
    return m_Preferences ? FrameRateOption(*m_Preferences, m_Preferences->MaxBackgroundFps) : m_backgroundFpsPreference;
}

void ClientApp::Update(bool lastTick) {
    ++m_ticksRun;
    PublishConsoleKeyPreference();
    StepDirectLogin();
    m_foregroundFpsCap = FpsCapFromPreference(ForegroundFpsPreference());
    m_backgroundFpsCap = FpsCapFromPreference(BackgroundFpsPreference());
    if (m_DeferredStop) {
        SetRunning(false);  // waits again while the content store is busy
    }
    if (IsGameStarted()) {
        if (m_GameClient) {
            m_GameClient->Update(m_tickCount, m_frameNumber, lastTick);
        }
        return;
    }
    // Nothing starts before the device can render.
    if (!Device()->HasMainContext()) {
        return;
    }
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        DeferredRenderContext_OGL* main = device->GetMainContext();
        if (main == nullptr || main->Immediate().IsLost()) {
            return;
        }
    }
    if (m_LoadingScreen) {
        if (m_LoadingScreen->ShowsSplash()) {
            EnterStartupStage(m_LoadingScreen->SplashStage());
        }
        if (m_StartupStage == kStageWaitingForConfig) {
            const uint64_t now = SteadyNowMs();
            // A running fetch is polled every tick; the next one waits a second after it ended.
            const bool running = IsLaunchConfigFetchRunning();
            if (!m_LaunchConfigFetchDisabled && (running || now > m_LastConfigFetchMs + kConfigRetryMs)) {
                bool ready = false;
                if (!running) {
                    m_launchParameters.Parse(m_SystemInitParams.args);
                    ApplyLaunchTitle();
                    ready = m_launchParameters.IsValid();
                }
                bool fetched = false;
                if (!ready) {
                    std::string url;
                    if (IsLaunchLink(m_SystemInitParams.args)) {
                        url = LaunchLinkUrl(m_SystemInitParams.args[1]) + "?binaryType=3";
                    } else {
                        char path[64];
                        std::snprintf(path, sizeof path, "/l=%i/jav_config.ws?binaryType=%s",
                                      static_cast<int>(LoadLanguageSetting()->id), "3");
                        url = m_WebHost + path;
                    }
                    ready = fetched = FetchLaunchConfig(url) == LaunchConfigFetch::Fetched;
                }
                if (ready) {
                    std::lock_guard<std::mutex> guard(m_StateMutex);
                    m_LaunchConfigReady = true;
                }
                // The addresses follow the parameters once they are accepted.
                if (ready && (fetched || !m_serverSelection)) {
                    AcceptLaunchParameters();
                }
            }
            if (IsLaunchConfigReady()) {
                m_LoadingScreen->SetTimeValue(float(m_launchParameters.Int(kParamStartupTime)) * 0.001f);
                EnterStartupStage(kStageConfigReady);
            }
        }
        if (m_StartupStage == kStageConfigReady && m_AutoAcceptDownloads) {
            SettingsTable init(GameTable::Get(0)->displayName, SettingsTable::kUserScope, "init");
            init.SetInt("acceptedDownloads", 1);
            EnterStartupStage(kStageDownloadsAccepted);
        }
        if (m_StartupStage >= 1 && m_StartupStage <= 4) {
            m_LoadingScreen->SetMode(m_StartupStage, m_StartupStage);
        }
        m_LoadingScreen->Draw();
        if (m_StartupStage != kStageDownloadsAccepted) {
            return;
        }
    }
    if (!StartGame()) {
        SetRunning(false);
    }
}

bool ClientApp::StartGame() {
    // 1. The start-up work, then the launch parameters the game needs. A stop asked for
    // already ends the start at its first progress point.
    if (!RegisterStartupListeners() && !m_StopRequested) {
        return false;
    }
    const LaunchParameters& p = m_launchParameters;
    const std::string worldHost = m_serverSelection ? m_serverSelection->DefaultWorld()->host : UrlHost(p.String(35));
    if (p.Int(kParamWorldNode) == 0 || worldHost.empty() || p.Environment() == nullptr || p.Game() == nullptr ||
        p.Language() == nullptr) {
        Logger::Instance().Printf("Game start-up: the launch parameters lack a world, an environment, a game or a "
                                  "language");
        std::fprintf(stderr, "Game start-up: the launch parameters are incomplete\n");
        return false;
    }
    const GameInfo* game = p.Game();
    // 2, 3. The environment record; the local environment marks the client kind.
    const std::string webBase = p.String(kParamWebBase);
    const std::string descriptorText = p.String(kParamDescriptorText);
    Store(m_ClientEnvironment,
          std::make_unique<ClientEnvironment>(m_ApplicationName, p.Environment(), game, p.Language(), webBase.c_str(),
                                              webBase.c_str(), descriptorText.c_str()));
    if (p.Environment() == ServerEnvironment::Local) {
        m_ClientKind = kLocalClientKind;
    }
    // 4.
    if (!SetLoadingProgress(7.0f) || !SetLoadingProgress(10.0f)) {
        return false;
    }
    // 5, 6. Archives, the handshake block, the cache-set name.
    RegisterArchives(nullptr);
    PacketT handshake;
    if (!BuildContentHandshake(handshake)) {
        Logger::Instance().Printf("Game start-up: the content access key (launch parameter 29) is too long");
        return false;
    }
    std::string storeName;
    if (!MakeStoreName(game->displayName, p.String(kParamCacheSuffix), storeName)) {
        return false;
    }
    m_StoreName = storeName;
    // 7, 8. The archive store with its running content worker, and the load tracker.
    std::unique_ptr<ArchiveStore> store = AssembleArchiveStore(storeName, handshake);
    if (!store) {
        return false;
    }
    ArchiveStore* storePtr = store.get();
    Store(m_ArchiveStoreObject, std::move(store));
    m_ArchiveStore = storePtr;
    Store(m_ArchiveSource, std::make_unique<ArchiveStoreSource>(*storePtr));
    const std::shared_ptr<Kv5WorkerThread> worker = m_contentWorker.lock();
    Store(m_TickContentStore, std::make_unique<TickContentStore>(storePtr, worker, [w = worker.get()] {
              if (w != nullptr) w->CloseSocket();
          }));
    CreateLoadTracker(*storePtr, *GetArchiveList());
    if (!SetLoadingProgress(11.0f)) {
        return false;
    }
    // 9 to 13. Definitions over the store, the tick table, the asset workers.
    {
        const CachingModeTable modes = MakeStartupCachingModes();
        m_DefinitionLanguage = p.Language()->id;
        Store(m_DefinitionManagerObject,
              std::make_unique<DefinitionManager>(*m_ArchiveSource, &m_DefinitionLanguage, game, true,
                                                  &m_VariableStore, modes, true));
    }
    m_DefinitionManager = m_DefinitionManagerObject.get();
    if (m_InterfaceManager) m_InterfaceManager->SetCursorSources(m_DefinitionManager, this);
    if (m_ScriptCache) m_ScriptCache->SetDefinitions(m_DefinitionManager);
    Store(m_TickDefinitions, std::make_unique<TickDefinitions>(*m_DefinitionManager, m_DefinitionLanguage));
    m_DefinitionManager->AttachTickSyncTable();
    if (m_AssetWorkerPool) {
        m_AssetWorkerPool->Shutdown();
    }
    Store(m_AssetWorkerPool,
          std::make_unique<AssetWorkerPool>(storePtr, m_DefinitionManager, kAssetWorkerThreads, 0, kAssetJobRoom));
    m_VariableStore.AttachDefinitions(m_DefinitionManager);
    if (!SetLoadingProgress(12.0f)) {
        return false;
    }
    // 14 to 16. The scene renderer.
    {
        std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords> records{};
        const uint32_t numbers[SceneRenderer::kArchiveRecords] = {52, 55, 54, 8, 26, 29, 27};
        for (size_t i = 0; i < records.size(); ++i) {
            records[i] = GetArchiveInfo(numbers[i]);
        }
        Store(m_SceneRendererObject, std::make_unique<SceneRenderer>(storePtr, records, 0, 1, 1));
    }
    m_SceneRenderer = m_SceneRendererObject.get();
    m_SceneRenderer->SetFrameNumberSource(&m_frameNumber);
    if (!m_SceneRenderer->Initialise(m_ClientEnvironment.get())) {
        Logger::Instance().Printf("Game start-up: the scene renderer did not initialise");
        return false;
    }
    if (!SetLoadingProgress(15.0f)) {
        return false;
    }
    SetSwapInterval(1);
    // 17 to 21. Fonts, FreeType, the markup sprites.
    if (m_FontRegistryObject) {
        m_FontRegistryObject->Clear();
    }
    InstallUiRenderParts(*m_SceneRenderer, &m_UiScaler, GetView());
    DefinitionManager* definitions = m_DefinitionManager;
    Store(m_FontRegistryObject, std::make_unique<FontRegistry>(&m_SceneRenderer->Textures(), storePtr, [definitions](int32_t id) {
              return definitions != nullptr ? definitions->GetFontMetrics(id) : nullptr;
          }));
    m_FontRegistry = m_FontRegistryObject.get();
    if (FreeTypeLibrary::Instance() == nullptr) {
        ProcessFreeTypeContext() = std::make_unique<FreeTypeLibrary>();
    }
    FreeTypeLibrary* freeType = FreeTypeLibrary::Instance() ? FreeTypeLibrary::Instance() : ProcessFreeTypeContext().get();
    if (!CreateFreeTypeLibrary(*freeType)) {
        Logger::Instance().Printf("Game start-up: the FreeType library could not be made");
        return false;
    }
    m_FreeTypeContext = FreeTypeLibrary::Instance();
    m_Batch2D = m_SceneRenderer->GetBatch2D();
    m_TextRenderer.m_batch = m_Batch2D;
    MarkupSpriteResolver() = [this](int32_t setId, int32_t frameIndex, MarkupSpriteFrame& out) {
        return ResolveMarkupSprite(setId, frameIndex, out);
    };
    SetSwapInterval(1);
    if (!SetLoadingProgress(16.0f)) {
        return false;
    }
    // 22 to 26. Effects, the world, inventories, group records, the machine.
    m_SceneRenderer->EnableEffectBlocks();
    Store(m_WorldManager, std::make_unique<WorldManager>(storePtr, m_SceneRenderer, m_DefinitionManager,
                                                         &m_VariableStore, m_AssetWorkerPool.get(), nullptr));
    Store(m_InventoryStore, std::make_unique<InventoryStore>(m_DefinitionManager));
    if (m_HandlerContext) m_HandlerContext->inventories = m_InventoryStore.get();
    Store(m_GroupRecordList, std::make_unique<GroupRecordList>());
    if (m_HandlerContext) m_HandlerContext->groupRecords = m_GroupRecordList.get();
    FillMachineInfo();
    if (!SetLoadingProgress(17.0f)) {
        return false;
    }
    // 27. Preferences. The input thread's console-key gate reads a copy of one of them.
    SetConsoleKeyPreference(std::nullopt);
    // The saved values are applied by a frame task once the "Config" table has loaded.
    const RenderDevice_OGL* device = GetRenderDevice();
    Store(m_Preferences,
          std::make_unique<Preferences>(SettingsFolder(), *m_SceneRenderer,
                                        m_SceneRenderer->EffectBlocks(), m_LauncherFlag,
                                        device != nullptr ? DeviceLimits::Of(*device) : DeviceLimits{},
                                        [this](std::function<void()> task) {
                                            PostFrameTask([task = std::move(task)](GraphicsApp*) { task(); });
                                        }));
    m_WorldManager->preferences = m_Preferences.get();
    PublishConsoleKeyPreference();
    if (!SetLoadingProgress(18.0f)) {
        return false;
    }
    // 28. The subsystems.
    SetSubsystemInputs(storePtr, m_SceneRenderer, m_FontRegistry);
    CreateSubsystems();
    // The server's variable packets write the local player's domain-0 variables.
    if (m_HandlerContext) {
        m_HandlerContext->playerVars = &m_VariableStore;
    }
    // The world-loading overlay follows the main state from here on.
    RegisterModule(m_WorldLoadingModule.get());
    // 29, 30. The sound manager: one per process; an existing one keeps its callbacks.
    if (SoundManager::Instance() == nullptr) {
        PacketDispatcher* dispatcher = m_PacketDispatcher.get();
        SoundManager* sound = SoundManager::CreateInstance(
            storePtr, m_Preferences.get(), [dispatcher](int32_t id) { OnJingleFinished(dispatcher, id); },
            [this](int32_t id) { return IsLocalPlayerSound(id); },
            [this](int32_t id) { return IsTrackedEntitySound(id); });
        m_SoundCallbacksInstalled = sound != nullptr;
        if (sound != nullptr) {
            sound->StartAudio();
        }
    }
    m_SoundManager = SoundManager::Instance();
    if (m_HandlerContext) {
        m_HandlerContext->sound = m_SoundManager;
        m_HandlerContext->world = m_WorldManager.get();
    }
    // 31.
    InstallPreferenceCallbacks();
    // 32 to 34. The debug overlays with their frame-rate and connection displays.
    CreateDebugOverlays();
    if (!SetLoadingProgress(21.0f)) {
        return false;
    }
    // 35, 36. The console, last in the module list. The phrase search was made with the
    // subsystems, over the definitions.
    Store(m_GameConsole, std::make_unique<GameConsole>(GetGameConsoleHost(), ConsoleSetupForClient()));
    RegisterModule(m_GameConsole.get());
    if (m_ScreenRenderer) {
        m_ScreenRenderer->FrameServices().drawOverlays = [this] { DrawFrameOverlays(); };
    }
    if (!SetLoadingProgress(24.0f)) {
        return false;
    }
    // 37. The Diagnostics option decides whether the overlays show.
    ApplyDiagnostics();
    // 38. The player settings table.
    if (m_PlayerTable) {
        (void)m_PlayerTable->Table().GetSize(PlayerTable::kUidKey);
    }
    Store(m_PlayerTable, std::make_unique<PlayerTable>(game->displayName));
    // The server's uid message writes this table; the handlers made with the subsystems
    // reach it only from here on.
    if (m_HandlerContext) {
        m_HandlerContext->player = m_PlayerTable.get();
    }
    if (!SetLoadingProgress(25.0f)) {
        return false;
    }
    // 39.
    {
        std::lock_guard<std::mutex> guard(m_StateMutex);
        m_GameStarted = true;
    }
    // The report's values from here on, before the first main-state change refreshes them.
    if (m_ErrorReporter) m_ErrorReporter->RefreshCrashValues();
    Logger::Instance().Printf("Game started");
    LogMemoryByOwner("start-up");
    InstallRenderStallTestHook();
    return true;
}

void ClientApp::LogMemoryByOwner(const char* when) {
    // Reading the process's region list takes a few milliseconds: only when the log is shown.
    if (!Logger::Instance().OutputEnabled()) {
        return;
    }
    Logger::Instance().Printf("Memory at %s: %s", when, MemoryReport::Collect().Format().c_str());
}

// A test hook: with MRV_TEST_STALL_RENDER=N the render thread stops for good before the swap
// of the N-th frame it replays after the game started, as a render thread stuck in a driver or
// a lock would, so that the shutdown's limits can be shown from outside.
void ClientApp::InstallRenderStallTestHook() {
    const char* value = std::getenv("MRV_TEST_STALL_RENDER");
    const long frames = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (frames <= 0 || context == nullptr || !context->Defers()) {
        return;
    }
    auto replayed = std::make_shared<long>(0);
    context->SetBeforeSwapHook([replayed, frames](DeferredRenderContext_OGL&) {
        if (++*replayed < frames) {
            return;
        }
        Logger::Instance().Printf("Test hook: the render thread stalls before frame %ld's swap", frames);
        for (;;) {
            ::pause();
        }
    });
}

void ClientApp::SetSwapInterval(int32_t interval) {
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        if (DeferredRenderContext_OGL* context = device->GetMainContext()) {
            context->SetContextParameter(interval);
        }
    }
}

void ClientApp::FillMachineInfo() {
    if (RenderDevice_OGL* device = GetRenderDevice(); device && g_systemInfo) {
        std::string renderer, version;
        device->GetDescription(renderer, 3);
        device->GetDescription(version, 4);
        m_machineInfo.FillFromSystemInfo(*g_systemInfo, renderer, version);
    }
}

void ClientApp::CreateDebugOverlays() {
    // Hidden in the live environment and in environment 10; the Diagnostics option decides later.
    const int32_t environment = m_launchParameters.EnvironmentValue();
    if (m_SceneRenderer == nullptr) return;
    m_DebugOverlays = std::make_shared<DebugOverlays>(m_input, *m_SceneRenderer, m_TextRenderer,
                                                      environment != 0 && environment != 10);
    // The frame-rate panels first, main before render.
    m_DebugOverlays->AddDisplay(
        std::make_shared<FpsCounterDisplay>(m_DebugOverlays.get(), "Main", [this] { return &m_frameStats; }));
    m_DebugOverlays->AddDisplay(
        std::make_shared<FpsCounterDisplay>(m_DebugOverlays.get(), "Render", [] { return RenderThreadFrameStats(); }));
    // Then memory usage, the disk cache and the connection status.
    m_DebugOverlays->AddDisplay(std::make_shared<MemoryUsageDisplay>(m_DebugOverlays.get()));
    ContentSources content;
    content.store = [this] { return GetArchiveStore(); };
    content.worker = [this] { return m_contentWorker.lock(); };
    m_DebugOverlays->AddDisplay(std::make_shared<DiskCacheDisplay>(m_DebugOverlays.get(), content));
    m_ConnectionStatusDisplay = std::make_shared<ConnectionStatusDisplay>(
        m_DebugOverlays.get(), m_PacketDispatcher.get(), content, [this] { return GetLoginModule(); });
    m_DebugOverlays->AddDisplay(m_ConnectionStatusDisplay);
}

void ClientApp::DrawFrameOverlays() {
    if (m_DebugOverlays) {
        SpriteSetCache* sprites = GetSpriteSetCache();
        const int32_t fontId = sprites != nullptr ? sprites->Slot(1).id : -1;
        if (fontId != -1 && m_FontRegistry != nullptr) m_DebugOverlays->DrawAll(m_FontRegistry->GetFont(fontId, nullptr));
    }
    // The option menu's click cross and open box, over the interfaces.
    if (m_Minimenu) {
        m_Minimenu->Draw();
        if (m_Batch2D != nullptr) m_Batch2D->Flush();
    }
    if (m_GameConsole) {
        if (!m_GameConsole->HasFont() && !SetUpConsoleFont()) return;
        m_GameConsole->Draw(0);
    }
}

bool ClientApp::SetUpConsoleFont() {
    const ClientDefaults* defaults =
        m_DefinitionManager != nullptr ? m_DefinitionManager->Defaults().objDefaults.get() : nullptr;
    SpriteSetCache* sprites = GetSpriteSetCache();
    if (defaults == nullptr || m_FontRegistry == nullptr || sprites == nullptr) return true;
    // The default font (slot 1) for the input line, and for the lines when the defaults' console
    // font (opcode 24) is not there; without the default font the console waits a frame.
    const int32_t defaultId = sprites->Slot(1).id;
    if (defaultId == -1) return false;
    const std::shared_ptr<Font> defaultFont = m_FontRegistry->GetFont(defaultId, nullptr);
    if (defaultFont == nullptr) return false;
    std::shared_ptr<Font> font;
    if (defaults->op24Value != -1) font = m_FontRegistry->GetFont(defaults->op24Value, nullptr);
    m_GameConsole->SetFont(font != nullptr ? font : defaultFont, defaultFont);
    return true;
}

void ClientApp::ApplyDiagnostics() {
    if (m_Preferences) {
        m_Preferences->Diagnostics.SetOverlays(m_DebugOverlays);
    }
}

bool ClientApp::BuildContentHandshake(const std::string& accessKey, int32_t languageId, PacketT& block) {
    if (accessKey.size() > kMaxAccessKeyBytes) {
        Logger::Instance().Printf("Content handshake refused: an access key of %zu bytes (at most %zu)",
                                  accessKey.size(), kMaxAccessKeyBytes);
        return false;
    }
    PacketT built(accessKey.size() + 12);
    built.WriteU8(15);
    built.WriteU8(static_cast<uint8_t>(accessKey.size() + 10));
    built.WriteU32(static_cast<uint32_t>(kClientBuild));
    built.WriteU32(static_cast<uint32_t>(kClientSubBuild));
    built.WriteBytes(accessKey.data(), accessKey.size());
    built.WriteU8(0);
    built.WriteU8(static_cast<uint8_t>(languageId & 0xFF));
    block = std::move(built);
    return true;
}

bool ClientApp::BuildContentHandshake(PacketT& block) const {
    const LanguageInfo* language = m_launchParameters.Language();
    return BuildContentHandshake(m_launchParameters.String(kParamAccessKey), language ? language->id : 0, block);
}

bool ClientApp::SendContentHandshake() {
    const std::shared_ptr<Kv5WorkerThread> worker = m_contentWorker.lock();
    if (!worker) {
        return false;
    }
    PacketT block;
    // The worker replaces its bytes on its own thread, before its next connection.
    return BuildContentHandshake(block) && worker->SetHandshake(block.Data(), block.Size());
}

}  // namespace mrv
