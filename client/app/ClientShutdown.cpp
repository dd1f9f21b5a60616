// Stopping the client: the running flag with its deferred and early stops, the close request,
// and Shutdown, which releases the subsystems in its fixed order and tells the launcher each
// stage before it closes the connection.
#include "client/app/ClientApp.h"
#include "client/app/ClientAppTickHost.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "app/ProcessEntry.h"
#include "client/app/ClientLoginArchives.h"
#include "client/app/TickPlayerState.h"
#include "client/app/ClientNetworkBindings.h"
#include "client/app/ClientSubsystems.h"
#include "client/state/ClientUid.h"
#include "client/app/TickWorldView.h"
#include "client/scene/WorldObjects.h"
#include "client/audio/SoundManager.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveLoadProgress.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/app/ClientConsoleHost.h"
#include "client/dev/console/GameConsole.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/prefs/Preferences.h"
#include "client/state/GroupRecordList.h"
#include "client/ui/LoadingScreen.h"
#include "client/text/MarkupSprite.h"
#include "core/thread/ThreadPool.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "heap/SmallBlockHeap.h"
#include "platform/MainQueue.h"

namespace mrv {

bool ClientApp::IsContentStoreBusy() const {
    if (m_ArchiveStore != nullptr) {
        if (ArchiveCache* cache = m_ArchiveStore->GetArchiveCache(); cache != nullptr && cache->IsMoveInProgress()) {
            return true;
        }
    }
    return m_archiveCacheBusy && m_archiveCacheBusy();
}

void ClientApp::SetRunning(bool running) {
    if (running) {
        m_RunStarted = true;
        GraphicsApp::SetRunning(true);
        return;
    }
    if (m_RunStarted && !IsMainThread()) {
        // A stop from the OS side (a close, SIGTERM): the content store it asks is the game
        // thread's, so the game thread decides. A start-up step in progress gives up at once.
        if (!IsGameStarted()) {
            m_StopRequested = true;
        }
        RunOnMainThread([](BaseApp* app) { app->SetRunning(false); });
        return;
    }
    if (IsContentStoreBusy()) {
        m_DeferredStop = true;  // the next tick asks again
        return;
    }
    if (m_RunStarted) {
        if (!IsGameStarted()) {
            m_StopRequested = true;  // every start-up step gives up at its next check
        }
        GraphicsApp::SetRunning(false);  // the display-link thread then shuts down
        return;
    }
    // Before the run loop started: recorded, and repeated once it runs.
    m_StopRequested = true;
    m_DeferredStop = true;
}

bool ClientApp::RequestQuit() {
    Logger::Instance().Printf("Close request");
    {
        std::lock_guard<std::recursive_mutex> lock(m_launcherLock);
        // The launcher lets the player confirm, then stops the client itself. A launcher that
        // never answers must not keep the client open: a second request stops it here.
        if (m_launcherConnection && m_launcherConnection->BothPipesOpen() && !m_quitAskedOfLauncher.exchange(true)) {
            m_launcherConnection->RequestQuit();
            return true;
        }
    }
    // At once on the game thread; the window's request (OS main thread) waits for it there.
    RunOnMainThread([](BaseApp* app) { app->SetRunning(false); });
    // And the OS side's road, as for SIGTERM: it ends the process within its limits even when
    // the game thread is stuck in a frame and never runs the task above.
    RequestApplicationTermination();
    return false;
}

void ClientApp::TraceShutdown(const char* event) {
    if (m_shutdownTrace) {
        m_shutdownTrace(event);
    }
}

void ClientApp::ShutdownStage(int32_t stage) {
    if (m_shutdownTrace) {
        m_shutdownTrace("stage " + std::to_string(stage));
    }
    if (m_launcherConnection) {
        m_launcherConnection->SendShutdownStep(stage);  // sent when it differs from the last
    }
}

template <typename T>
void ClientApp::ReleaseMember(const char* name, std::unique_ptr<T>& member) {
    if (!member) {
        return;
    }
    std::unique_ptr<T> taken = std::move(member);
    if constexpr (std::is_base_of_v<IClientModule, T>) {
        // The module list never holds a freed module.
        std::erase(m_modules, static_cast<IClientModule*>(taken.get()));
    }
    TraceShutdown(name);
    taken.reset();
}

template <typename T>
void ClientApp::ReleaseMember(const char* name, std::shared_ptr<T>& member) {
    if (!member) {
        return;
    }
    std::shared_ptr<T> taken = std::move(member);
    TraceShutdown(name);
    taken.reset();  // the object goes with its last holder
}

template <typename T>
void ClientApp::ReleaseOwned(const char* name, T*& pointer, std::unique_ptr<T>& owner) {
    if (owner) {
        pointer = nullptr;
        ReleaseMember(name, owner);
    } else {
        ReleaseMember(name, pointer);
    }
}

template <typename T>
void ClientApp::ReleaseMember(const char* name, T*& member) {
    if (member == nullptr) {
        return;
    }
    member = nullptr;  // borrowed: forgotten, its owner frees it
    TraceShutdown(name);
}

void ClientApp::Shutdown() {
    if (m_ShutDown) {
        return;
    }
    m_ShutDown = true;

    EndDirectLogin();
    EndLaunchConfigFetch();
    SetTexturesIdle(false);
    if (m_LoginModule) {
        m_LoginModule->Logout(false);
    }
    // The preload steps over the object cache: it goes first, and the frame forgets it.
    if (m_ScreenRenderer) {
        m_ScreenRenderer->FrameServices().iconPreload = nullptr;
        m_ScreenRenderer->FrameServices().iconPreloadFrame = nullptr;
    }
    m_ItemIconPreload.reset();
    ReleaseMember("m_ObjectCacheStores", m_objectCacheStores);
    SmallBlockHeap::AttachThread();
    ShutdownStage(0);

    WorkerRegistry::Instance().StopWorkers();
    // The overhead overlay only reaches the others: it goes before any of them.
    m_OverheadOverlay.reset();
    m_DefinitionTextures.reset();
    m_GpuTestRunner.reset();
    ReleaseMember("m_ClientEnvironment", m_ClientEnvironment);
    if (m_ArchiveLoadProgress) {
        DestroyLoadTracker();
        TraceShutdown("m_ArchiveLoadProgress");
    }

    if (m_ArchiveStore != nullptr) {
        if (ArchiveCache* cache = m_ArchiveStore->GetArchiveCache()) {
            cache->Stop();
        }
    }
    ShutdownStage(1);
    ShutdownStage(2);

    // The preferences go here: the input thread's gate goes without them.
    SetConsoleKeyPreference(std::nullopt);
    if (m_PlayerTable) {
        (void)m_PlayerTable->Table().GetSize(PlayerTable::kUidKey);  // waits for its load
    }
    if (m_HandlerContext) m_HandlerContext->player = nullptr;
    ReleaseMember("m_PlayerSettings", m_PlayerTable);
    if (m_WorldManager) {
        m_WorldManager->preferences = nullptr;
    }
    ReleaseMember("m_Preferences", m_Preferences);
    ReleaseMember("m_LocalPlayerState", m_LocalPlayerState);
    ReleaseMember("m_LoginReply", m_LoginReply);
    ReleaseMember("m_LoginFlags", m_LoginFlags);
    ShutdownStage(3);

    if (m_HandlerContext) m_HandlerContext->chatCodec = nullptr;
    ReleaseMember("m_HuffmanCodec", m_HuffmanCodec);
    if (m_AssetWorkerPool) {
        m_AssetWorkerPool->Shutdown();
    }
    ReleaseMember("m_AssetWorkerPool", m_AssetWorkerPool);
    if (m_HandlerContext) {
        m_HandlerContext->effects = nullptr;
        m_HandlerContext->entityBlocks = nullptr;
    }
    ReleaseMember("m_EffectEntityList", m_EffectEntityList);
    ReleaseMember("m_SpriteGlyphMap", m_SpriteGlyphMap);
    ShutdownStage(4);

    if (m_HandlerContext) {
        m_HandlerContext->targetMarkers = nullptr;
        m_HandlerContext->worldObjects = nullptr;
    }
    // The face holds nothing of its own; the modules it reaches go next.
    m_WorldObjects.reset();
    ReleaseMember("m_TargetMarkerModule", m_TargetMarkerModule);
    ReleaseMember("m_PathLineModule", m_PathLineModule);
    ReleaseMember("m_MarkerPathWorld", m_MarkerPathWorld);
    ReleaseMember("m_WorldModelLoader", m_WorldModelLoader);
    ReleaseMember("m_ProjectileList", m_ProjectileList);
    ReleaseMember("m_PlayerEntityList", m_PlayerEntityList);
    ReleaseMember("m_ItemStackList", m_ItemStackList);
    ShutdownStage(5);

    ReleaseMember("m_NpcEntityList", m_NpcEntityList);
    ReleaseMember("m_LocRequestQueue", m_LocRequestQueue);
    ShutdownStage(6);

    ReleaseMember("m_SlotEntitySet", m_SlotEntitySet);
    ReleaseMember("m_HintIconSlots", m_HintIconSlots);
    ReleaseMember("m_MarkerEntityList", m_MarkerEntityList);
    ReleaseMember("m_TextureCreator", m_TextureCreator);
    ShutdownStage(7);

    if (m_TickHost) {
        m_TickHost->SetScriptSystem(nullptr);
    }
    if (m_HandlerContext) {
        m_HandlerContext->scripts = nullptr;
        m_HandlerContext->interfaces = nullptr;
        m_HandlerContext->optionMenu = nullptr;
        m_HandlerContext->console = nullptr;
    }
    ReleaseMember("m_ScriptSystem", m_ScriptSystem);
    if (m_WorldManager) {
        m_WorldManager->ClearScenes();
        m_WorldManager->minimap = nullptr;
    }
    if (m_HandlerContext) {
        m_HandlerContext->world = nullptr;
        m_HandlerContext->regionWorld = nullptr;
    }
    ReleaseMember("m_WorldManager", m_WorldManager);
    ShutdownStage(8);

    if (m_HandlerContext) m_HandlerContext->inventories = nullptr;
    if (m_TickPlayerState) m_TickPlayerState->SetInventories(nullptr);
    ReleaseMember("m_InventoryStore", m_InventoryStore);
    if (m_HandlerContext) m_HandlerContext->chat = nullptr;
    ReleaseMember("m_ChatHistory", m_ChatHistory);
    ReleaseMember("m_BitSetModule", m_BitSetModule);
    ShutdownStage(8);

    ReleaseMember("m_ServerSlotRecords", m_ServerSlotTable);
    if (m_HandlerContext) m_HandlerContext->social = nullptr;
    ReleaseMember("m_SocialNameLists", m_SocialLists);
    ReleaseMember("m_PhraseSearch", m_PhraseSearch);
    ShutdownStage(9);

    ReleaseMember("m_SharedRefHolder", m_SharedRefHolder);
    ReleaseMember("m_InterfaceTextOverlay", m_InterfaceTextOverlay);
    ReleaseMember("m_Minimenu", m_Minimenu);
    ShutdownStage(10);

    m_GameClientObject = nullptr;
    ReleaseMember("m_GameClient", m_GameClient);
    ReleaseMember("m_ScreenRenderer", m_ScreenRenderer);
    m_TickLogin.reset();
    ReleaseMember("m_LoginModule", m_LoginModule);
    ShutdownStage(11);

    ReleaseMember("m_InterfaceManager", m_InterfaceManager);
    ReleaseMember("m_WorldMapModule", m_WorldMapModule);
    ReleaseMember("m_SpriteSetCache", m_SpriteSetCache);
    if (m_HandlerContext) m_HandlerContext->channel = nullptr;
    ReleaseMember("m_ScriptSenderTexts", m_ChatChannelModule);
    ShutdownStage(12);

    ReleaseMember("m_KeyedValueStore", m_KeyedValueStore);
    // The connection display reads the dispatcher: it goes with the overlays that hold it.
    m_ConnectionStatusDisplay.reset();
    ReleaseMember("m_DebugOverlays", m_DebugOverlays);
    ReleaseMember("m_GameConsole", m_GameConsole);
    ShutdownStage(13);

    // The sound manager outlives the dispatcher its jingle callback sends through.
    ReleaseJingleCallback();
    m_TickDispatcher.reset();
    if (m_serverSelection) m_serverSelection->SetPacketDispatcher(nullptr);
    ReleaseMember("m_PacketDispatcher", m_PacketDispatcher);
    ReleaseMember("m_ClientServices", m_ClientServices);
    if (m_HandlerContext) {
        m_HandlerContext->tileTexts = nullptr;
    }
    ReleaseMember("m_TimedTextList", m_TimedTextList);
    ShutdownStage(14);

    ReleaseMember("m_ScriptCache", m_ScriptCache);
    ReleaseMember("m_WorldViewModule", m_WorldViewModule);
    ReleaseMember("m_MinimapModule", m_MinimapModule);
    ShutdownStage(15);

    ReleaseMember("m_ScriptSenderRefs", m_TypedListHolder);
    ReleaseMember("m_LoginProgress", m_AccountCreationSession);
    ReleaseMember("m_AccountAppealRequest", m_AccountAppealRequest);
    ShutdownStage(16);

    if (m_FontRegistryObject) {
        m_FontRegistryObject->Clear();
    }
    ReleaseOwned("m_FontRegistry", m_FontRegistry, m_FontRegistryObject);
    // The sprite resolver reaches this application: no text resolves a sprite from here on.
    MarkupSpriteResolver() = nullptr;
    ShutdownStage(17);

    m_TickDefinitions.reset();
    m_TickSoundManager.reset();
    if (m_HandlerContext) {
        m_HandlerContext->definitions = nullptr;
    }
    ReleaseOwned("m_DefinitionManager", m_DefinitionManager, m_DefinitionManagerObject);
    ShutdownStage(18);

    m_Batch2D = nullptr;
    ReleaseOwned("m_SceneRenderer", m_SceneRenderer, m_SceneRendererObject);
    ShutdownStage(19);

    ShutdownStage(20);

    // What reads the store goes before it.
    m_LoginArchives.reset();
    m_TickContentStore.reset();
    m_ArchiveSource.reset();
    ReleaseOwned("m_ArchiveStore", m_ArchiveStore, m_ArchiveStoreObject);
    ShutdownStage(21);

    ReleaseMember("m_CameraPathSet", m_CameraPathSet);
    m_inputLayer.ClearListeners();
    ShutdownStage(22);

    if (m_HandlerContext) {
        m_HandlerContext->sound = nullptr;
    }
    if (m_SoundManager != nullptr) {
        if (SoundManager::Instance() == m_SoundManager) {
            SoundManager::DestroyInstance();
        }
        m_SoundManager = nullptr;
        m_SoundCallbacksInstalled = false;
        TraceShutdown("m_SoundManager");
    }
    if (m_FreeTypeContext != nullptr) {
        ReleaseFreeTypeContext();
        m_FreeTypeContext = nullptr;
        TraceShutdown("m_FreeTypeContext");
    }
    if (TickEntityRefs::Get() != nullptr) {
        TickEntityRefs::Destroy();
        TraceShutdown("TickEntityRefs");
    }

    m_VariableStore.Clear();
    m_machineInfo.Clear();
    ShutdownStage(23);

    if (m_HandlerContext) m_HandlerContext->groupRecords = nullptr;
    ReleaseMember("m_GroupRecordList", m_GroupRecordList);
    ReleaseMember("m_GroupedRecordCache", m_GroupedRecordCache);
    ShutdownStage(25);

    UnregisterArchives();
    ShutdownStage(26);

    // The view delivers input on the OS main thread: the receiver goes there.
    const auto dropReceiver = [this] {
        if (m_input.BaseLayer() == &m_inputLayer) {
            m_input.SetBaseLayer(nullptr);
            m_input.PopLayer(nullptr);
        }
    };
    if (!platform::IsMainQueueOpen() || !platform::RunOnMainQueueAndWait(dropReceiver)) {
        dropReceiver();
    }
    ReleaseMember("m_LoadingScreen", m_LoadingScreen);
    ShutdownStage(27);

    GraphicsApp::Shutdown();
    ShutdownStage(28);

    ReleaseMember("m_ErrorReporter", m_ErrorReporter);
    ReleaseMember("m_ServerSelection", m_serverSelection);
    ShutdownStage(29);
    WithdrawSignalLauncher();
    std::unique_ptr<LauncherConnection> launcher;
    {
        std::lock_guard<std::recursive_mutex> lock(m_launcherLock);
        launcher = std::move(m_launcherConnection);
    }
    if (launcher) {
        launcher->Close();
        TraceShutdown("m_LauncherConnection");
        launcher.reset();
    }

    if (FindSharedThreadPool() != nullptr) {
        DestroySharedThreadPool();
        TraceShutdown("TPSingleton");
    }
}

}  // namespace mrv
