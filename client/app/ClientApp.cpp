// The client application object: construction, the main state, the launcher's requests and
// frames. Start-up is in ClientStartup.cpp, the per-user settings it reads in
// ClientSettings.cpp, stopping and shutdown in ClientShutdown.cpp, error reports, window
// placement and the console key in ClientCallbacks.cpp.
#include "client/app/ClientApp.h"

#include "client/app/ClientSubsystems.h"
#include "client/assets/AssetWorkerService.h"
#include "client/app/TickPlayerState.h"

#include <cstdio>
#include <string>

#include "client/app/ClientAppTickHost.h"
#include "client/app/TickWorldView.h"
#include "client/scene/WorldObjects.h"
#include "client/app/ClientLoginArchives.h"
#include "client/app/ClientNetworkBindings.h"
#include "client/state/ClientUid.h"
#include "client/app/GameClient.h"
#include "client/app/GameClientLoadTracker.h"
#include "client/app/GpuTestRunner.h"
#include "client/app/PhraseSearch.h"
#include "client/app/ServerSelection.h"
#include "client/state/ServerSlotTable.h"
#include "client/app/SocialLists.h"
#include "client/audio/AudioMixer.h"
#include "client/audio/SoundManager.h"
#include "client/audio/VorbisWorker.h"
#include "client/content/ArchiveLoadProgress.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/app/ClientConsoleHost.h"
#include "client/dev/console/GameConsole.h"
#include "client/renderer/SceneRenderer.h"
#include "client/state/GroupSlots.h"
#include "client/state/InventoryStore.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/scene/PlayerBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/text/FontRegistry.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/state/ChangeTracker.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/LoadingScreen.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/components/ComponentStyles.h"
#include "core/container/Packet.h"
#include "core/crash/CrashException.h"
#include "core/file/UserPaths.h"
#include "core/log/Logger.h"
#include "core/system/SystemInfo.h"
#include "core/time/SteadyClock.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "net/http/HttpRequest.h"
#include "storage/FileMoveObserver.h"
#include "storage/FileSystemSQL.h"
#include "storage/ObjectCacheStores.h"

namespace mrv {

namespace {
// The named worker types the client starts later, in their order; the asset worker goes before
// the content worker, the mixer and Vorbis workers after it, each with its own subsystem.
void RegisterClientWorkerTypes()
{
    RegisterAssetWorkerThread();
    RegisterKv5WorkerType();
    RegisterMixerWorker();
    RegisterVorbisWorker();
}

// The interface components reach the client's services through this conversion.
IComponentServices* ServicesOfClient(ClientApp* client) { return client; }
const PropertyTableList* StylesOfClient(ClientApp* client)
{
    const DefinitionManager* definitions = client->GetDefinitionManager();
    return definitions != nullptr ? &definitions->PropertyTables() : nullptr;
}
}  // namespace

ClientApp::ClientApp(const GraphicsDeviceOptions& options) : GraphicsApp(MakeGraphicsDevice_OGL(this, options)) {
    // Once the object is whole, and before any thread of the pool exists.
    SetErrorReporter(this);
    m_windowParams.title = kWindowTitle;
    RegisterClientWorkerTypes();
    RegisterComponentServices(&ServicesOfClient);
    RegisterComponentStyles(&StylesOfClient);
    GetSharedThreadPool();  // made by the first user only
}

ClientApp::ClientApp(std::unique_ptr<IGraphicsDevice> device) : GraphicsApp(std::move(device)) {
    SetErrorReporter(this);
    m_windowParams.title = kWindowTitle;
    RegisterClientWorkerTypes();
    RegisterComponentServices(&ServicesOfClient);
    RegisterComponentStyles(&StylesOfClient);
    GetSharedThreadPool();
}

IKeyboardFocusHolder* ClientApp::ComponentFocusHolder() { return m_InterfaceManager.get(); }

std::string ClientApp::ComponentWebBaseUrl()
{
    // The default world's address, whichever world the client is in now.
    const ServerSelection* selection = GetServerSelection();
    return selection != nullptr && selection->DefaultWorld() != nullptr ? selection->DefaultWorld()->BuildUrl()
                                                                        : std::string();
}

TextureManager* ClientApp::ComponentTextures() { return m_SceneRenderer != nullptr ? &m_SceneRenderer->Textures() : nullptr; }

bool ClientApp::ComponentIconServices(ObjectIconServices& out)
{
    if (m_SceneRenderer == nullptr || m_DefinitionManager == nullptr) return false;
    out.renderer = m_SceneRenderer;
    out.workers = m_AssetWorkerPool.get();
    out.definitions = m_DefinitionManager;
    out.tick = m_tickCount;
    // The local player's looks dress the icons of worn items: the record's own entity, else the
    // player slot of its index; none without a local player whose appearance is known.
    out.appearance = nullptr;
    if (PlayerEntity* local = MinimapLocalPlayer(); local != nullptr && local->appearance != nullptr) {
        out.appearance = local->appearance->objectModelCache.get();
    }
    return true;
}

std::shared_ptr<Font> ClientApp::ComponentStackCountFont()
{
    SpriteSetCache* sprites = GetSpriteSetCache();
    const int32_t fontId = sprites != nullptr ? sprites->Slot(0).id : -1;
    if (fontId == -1 || m_FontRegistry == nullptr) return nullptr;
    return m_FontRegistry->GetFont(fontId, nullptr);
}

bool ClientApp::ComponentHasOverrideRecord(int32_t id)
{
    // Keys are id x 2 in 32 bits: an id beyond that range has no record.
    if (!m_InventoryStore || id < -(1 << 30) || id >= (1 << 30)) return false;
    return m_InventoryStore->Find(id, 0) != nullptr;
}

const ComponentInput* ClientApp::ComponentFrameInput()
{
    return m_InterfaceManager ? &m_InterfaceManager->FrameInput() : nullptr;
}

int32_t ClientApp::ComponentWindowHeight()
{
    int32_t width = 0;
    int32_t height = 0;
    if (m_InterfaceManager) m_InterfaceManager->RootSize(width, height);
    return height;
}

ClientApp::~ClientApp() {
    EndDirectLogin();
    EndLaunchConfigFetch();
    SetConsoleKeyPreference(std::nullopt);
    // Without Shutdown, the process-wide sound manager and sprite resolver game start gave
    // callables into this object forget them.
    if (SoundManager* sound = SoundManager::Instance();
        sound != nullptr && sound == m_SoundManager && m_SoundCallbacksInstalled) {
        sound->jingleFinished = nullptr;
        sound->isLocalPlayer = nullptr;
        sound->isTrackedEntity = nullptr;
    }
    if (m_FreeTypeContext != nullptr) {
        MarkupSpriteResolver() = nullptr;  // installed with the FreeType context
    }
    // First, so no pipe thread reaches the application while it is taken apart.
    WithdrawSignalLauncher();
    std::unique_ptr<LauncherConnection> launcher;
    {
        std::lock_guard<std::recursive_mutex> lock(m_launcherLock);
        launcher = std::move(m_launcherConnection);
    }
    launcher.reset();
    m_objectCacheStores.reset();
    m_inputLayer.extra19.Remove(&m_AudioRestartListener);
    m_inputLayer.touchDown.Remove(&m_InputFlagListener);
    if (m_input.BaseLayer() == &m_inputLayer) {
        m_input.SetBaseLayer(nullptr);
    }
    // The handlers registered over this application's context go with it.
    if (m_HandlerContext) {
        InstallServerHandlers(nullptr);
    }
    ClientAuxData::Release(m_aux);
    m_aux = nullptr;
    // The player slots outlive the local player's record among the members: they stop telling it.
    if (auto* players = dynamic_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get())) {
        players->SetLocalPlayerListener(nullptr);
    }
    // A report arriving after this object is gone must not call into it.
    if (GetErrorReporter() == static_cast<IErrorReporter*>(this)) {
        SetErrorReporter(nullptr);
    }
}

void ClientApp::ResendMainState() {
    const int32_t state = int32_t(m_mainState);
    if (m_EffectEntityList) m_EffectEntityList->OnMainStateChange(state, state);
    if (m_ProjectileList) m_ProjectileList->OnMainStateChange(state, state);
    if (m_PlayerEntityList) m_PlayerEntityList->ResendMainState(state);
    if (m_ItemStackList) m_ItemStackList->OnMainStateChange(state, state);
    if (m_NpcEntityList) m_NpcEntityList->ResendMainState(state);
    if (m_SlotEntitySet) m_SlotEntitySet->OnMainStateChange(state, state);
    if (m_HintIconSlots) m_HintIconSlots->OnMainStateChange(state, state);
    if (m_MarkerEntityList) m_MarkerEntityList->OnMainStateChange(state, state);
}

const char* ClientApp::GetLocalPlayerName() const {
    if (!m_LocalPlayerState) {
        return "";
    }
    if (!m_LocalPlayerState->ownName.empty()) {
        return m_LocalPlayerState->ownName.c_str();
    }
    if (m_LocalPlayerState->playerIndex != -1 && m_PlayerEntityList) {
        const char* name = m_PlayerEntityList->PlayerName(m_LocalPlayerState->playerIndex);
        if (name != nullptr && name[0] != '\0') {
            return name;
        }
    }
    return "";
}

void ClientApp::OnRenderDeviceLost() {
    RequestRedraw();
    if (m_EffectEntityList) {
        m_EffectEntityList->SetDeviceLost(true);
    }
    ResendMainState();
    if (m_WorldViewModule) {
        m_WorldViewModule->RebuildScene();
    }
}

void ClientApp::OnRenderDeviceReset(int32_t phase) {
    if (phase == 0) {
        OnRenderDeviceLost();
    }
}

void ClientApp::ResetInput() {
    m_inputLayer.touches.Reset();
    if (m_GameClient) {
        m_GameClient->ResetHeldInput();
    }
}

void ClientApp::SetMainState(MainState state) {
    const MainState old = m_mainState;
    if (state == old) {
        return;
    }
    Logger::Instance().Printf("Main state %d -> %d", int32_t(old), int32_t(state));
    const uint64_t change = ++m_mainStateChanges;
    // The logout (to the login screen, back to the lobby, or a restart) ends the world's local
    // player record; the shutdown releases it in its own place.
    if (!m_ShutDown && (state == MainState::Start || state == MainState::LoginScreen || state == MainState::ReturningToLobby)) {
        m_LocalPlayerState.reset();
    }
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
        (*it)->OnMainStateChange(int32_t(old), int32_t(state));
    }
    // A module that changed the state again while being told (a world switch that returns to
    // the previous world) decided the state: it is not overwritten.
    if (m_mainStateChanges == change) {
        m_mainState = state;
    }
    // The crash road's copy of the report's values (address, player name, status) follows.
    if (m_ErrorReporter) m_ErrorReporter->RefreshCrashValues();
    if (m_mainState == MainState::InWorld && !m_loggedWorldMemory) {
        m_loggedWorldMemory = true;
        LogMemoryByOwner("world entry");
    }
}

ServerSelection* ClientApp::CreateServerSelection() {
    // A previous selection goes; the new one is the first module, told of every change last.
    if (m_serverSelection) {
        std::erase(m_modules, static_cast<IClientModule*>(m_serverSelection.get()));
        m_serverSelection.reset();
    }
    m_serverSelection = std::make_unique<ServerSelection>(this, LaunchAddresses::FromParameters(m_launchParameters));
    m_modules.insert(m_modules.begin(), m_serverSelection.get());
    if (m_HandlerContext) {
        m_HandlerContext->worldSelection = m_serverSelection.get();
    }
    const auto text = [](const ServerAddressPtr& a) {
        return std::to_string(a->nodeId) + " " + a->host + ":" + std::to_string(a->port) + "/" +
               std::to_string(a->securePort);
    };
    Logger::Instance().Printf("Server selection: world %s, lobby %s, content %s, content http %s",
                              text(m_serverSelection->DefaultWorld()).c_str(),
                              text(m_serverSelection->DefaultLobby()).c_str(),
                              text(m_serverSelection->DefaultContent()).c_str(),
                              text(m_serverSelection->ContentHttp()).c_str());
    return m_serverSelection.get();
}

bool ClientApp::ConnectLauncher(const LauncherConnection::WaitClock& clock) {
    const uint64_t id = m_launchParameters.LauncherId();
    if (id == 0) {
        return true;
    }
    WithdrawSignalLauncher();
    m_launcherConnection = std::make_unique<LauncherConnection>(this, id);
    m_signalLauncher.store(m_launcherConnection.get());
    m_launcherConnection->Start();
    if (!m_launcherConnection->WaitForConnection(clock)) {
        return false;
    }
    // The hello's extra byte reaches the preferences when start-up makes them.
    SetLauncherFlag(m_launcherConnection->PreferenceFlag());
    return true;
}

void ClientApp::StopFromLauncher() {
    // The stop may be postponed behind the archive cache, which the game thread decides.
    RunOnMainThread([](BaseApp* app) { app->SetRunning(false); });
}

void ClientApp::RunOnGameThread(std::function<void()> task) {
    RunOnMainThread([task = std::move(task)](BaseApp*) { task(); });
}

void ClientApp::InstallLauncherMenu(MenuItem root) {
    if (Window* window = GetWindow()) {
        window->RootMenu() = std::move(root);  // the previous menu and its items go
        window->BuildMenu();
    }
}

void ClientApp::SetMenuBarVisible(bool visible) {
    if (Window* window = GetWindow()) {
        window->SetMenuWanted(visible);
    }
}

void ClientApp::BringWindowToFront() {
    if (Window* window = GetWindow()) {
        window->BringToFront();
    }
}

void ClientApp::SetLauncherFolders(const std::string& cacheFolder, const std::string& userFolder) {
    SetCacheFolder(cacheFolder.c_str());
    SetUserFolder(userFolder.c_str());
}

void ClientApp::GetDiskUsage(uint64_t& cacheFolderBytes, uint64_t& userFolderBytes) {
    // The settings and object stores of the cache folder, and the downloaded content.
    cacheFolderBytes = FileSystemSQL::TotalCacheFolderBytes.load() + ArchiveCache::ProcessTotalSize();
    userFolderBytes = FileSystemSQL::TotalUserFolderBytes.load();
}

void ClientApp::Render(float frameSeconds, float) {
    ++m_rendersRun;
    // Until the interface renderer takes it, the players' waiting appearances apply here, once
    // per rendered frame and before the interfaces draw.
    if (PlayerUpdateDecoder* players = GetPlayerUpdateDecoder()) players->ApplyPendingAppearances(uint32_t(m_frameNumber));
    // The interface frame starts here also while the loading screen shows.
    if (m_SceneRenderer != nullptr) m_SceneRenderer->BeginInterfaceFrame();
    // The GPU test runner has no test waiting to run.
    SetTexturesIdle(m_GpuTestRunner && m_GpuTestRunner->QueuedCount() == 0);
    // While the loading screen shows, the tick draws and presents each of its frames: a clear
    // here, and this frame's present, would cover it.
    const bool loadingScreenUp = m_LoadingScreen != nullptr && m_LoadingScreen->IsVisible();
    SetPresentEnabled(!loadingScreenUp);
    if (loadingScreenUp) {
        // What the loading screen presents is not the picture the frames below compare with.
        RequestRedraw();
        return;
    }
    if (m_ScreenRenderer) {
        m_ScreenRenderer->FrameServices().renderer = m_SceneRenderer;
        m_ScreenRenderer->RenderFrame(frameSeconds);
        KeepOrPresent();
    }
}

void ClientApp::KeepOrPresent() {
    const uint64_t now = SteadyNowNs();
    const FramePicture& picture = m_ScreenRenderer->LastPicture();
    const bool redraw = m_redrawWanted.exchange(false, std::memory_order_acq_rel);
    const bool same = !redraw && picture.complete && m_presentedPictureValid && picture.key == m_presentedPicture &&
                      now - m_lastPresentNs < kKeptPictureRefreshNs;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (same && context != nullptr && context->DropFrameDraws()) {
        SetPresentEnabled(false);
        ++m_framesKept;
    } else {
        m_presentedPicture = picture.key;
        m_presentedPictureValid = picture.complete;
        m_lastPresentNs = now;
        ++m_framesPresented;
    }
    if (m_frameLogStartNs == 0) m_frameLogStartNs = now;
    if (now - m_frameLogStartNs >= kFrameCountLogNs) {
        Logger::Instance().Printf("Frames presented %llu, kept %llu in %.1f s",
                                  static_cast<unsigned long long>(m_framesPresented - m_frameLogPresented),
                                  static_cast<unsigned long long>(m_framesKept - m_frameLogKept),
                                  double(now - m_frameLogStartNs) / 1e9);
        m_frameLogStartNs = now;
        m_frameLogPresented = m_framesPresented;
        m_frameLogKept = m_framesKept;
    }
}

void ClientApp::CreateObjectCacheStores(const char* subFolder, ITextureManager* textures) {
    m_objectCacheStores = std::make_unique<ObjectCacheStores>(subFolder, textures);
}

FileMoveObserver* ClientApp::GetFileMoveObserver() { return FileMoveObserver::Get(); }

}  // namespace mrv
