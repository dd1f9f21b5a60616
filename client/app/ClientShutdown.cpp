// Stopping the client: the running flag with its deferred and early stops, the close request,
// and Shutdown, which releases the subsystems in its fixed order and tells the launcher each
// stage before it closes the connection.
#include "client/app/ClientApp.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "client/app/ClientSubsystems.h"
#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/dev/ClientErrorReporter.h"
#include "client/dev/GameConsole.h"
#include "core/thread/ThreadPool.h"
#include "core/thread/WorkerRegistry.h"
#include "heap/SmallBlockHeap.h"
#include "platform/MainQueue.h"
#include "ui/LoadingScreen.h"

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
    {
        std::lock_guard<std::recursive_mutex> lock(m_launcherLock);
        if (m_launcherConnection && m_launcherConnection->BothPipesOpen()) {
            // The launcher lets the player confirm, then stops the client itself.
            m_launcherConnection->RequestQuit();
            return true;
        }
    }
    // At once on the game thread; the window's request (OS main thread) waits for it there.
    RunOnMainThread([](BaseApp* app) { app->SetRunning(false); });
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

    SetTexturesIdle(false);
    if (m_LoginModule) {
        m_LoginModule->Logout(false);
    }
    ReleaseMember("m_ObjectCacheStores", m_objectCacheStores);
    SmallBlockHeap::AttachThread();
    ShutdownStage(0);

    WorkerRegistry::Instance().StopWorkers();

    if (m_ArchiveStore != nullptr) {
        if (ArchiveCache* cache = m_ArchiveStore->GetArchiveCache()) {
            cache->Stop();
        }
    }
    ShutdownStage(1);
    ShutdownStage(2);

    // The preferences go here: the input thread's gate stops reading them first.
    SetConsoleKeyPreferenceSource({});
    ReleaseMember("m_LocalPlayerState", m_LocalPlayerState);
    ShutdownStage(3);

    ReleaseMember("m_HuffmanCodec", m_HuffmanCodec);
    ReleaseMember("m_EffectEntityList", m_EffectEntityList);
    ReleaseMember("m_SpriteGlyphMap", m_SpriteGlyphMap);
    ShutdownStage(4);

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

    ReleaseMember("m_ScriptSystem", m_ScriptSystem);
    ShutdownStage(8);

    ReleaseMember("m_ChatHistory", m_ChatHistory);
    ReleaseMember("m_BitSetModule", m_BitSetModule);
    ShutdownStage(8);

    ReleaseMember("m_ServerSlotRecords", m_ServerSlotTable);
    ReleaseMember("m_SocialNameLists", m_SocialLists);
    ReleaseMember("m_PhraseSearch", m_PhraseSearch);
    ShutdownStage(9);

    ReleaseMember("m_SharedRefHolder", m_SharedRefHolder);
    ReleaseMember("m_InterfaceTextOverlay", m_InterfaceTextOverlay);
    ReleaseMember("m_Minimenu", m_Minimenu);
    ShutdownStage(10);

    m_GameClientObject = nullptr;
    ReleaseMember("m_GameClient", m_GameClient);
    ReleaseMember("m_TooltipBox", m_TooltipBox);
    ReleaseMember("m_LoginModule", m_LoginModule);
    ShutdownStage(11);

    ReleaseMember("m_InterfaceManager", m_InterfaceManager);
    ReleaseMember("m_WorldMapModule", m_WorldMapModule);
    ReleaseMember("m_SpriteSetCache", m_SpriteSetCache);
    ShutdownStage(12);

    ReleaseMember("m_KeyedValueStore", m_KeyedValueStore);
    ReleaseMember("m_GameConsole", m_GameConsole);
    ShutdownStage(13);

    ReleaseMember("m_PacketDispatcher", m_PacketDispatcher);
    ReleaseMember("m_ClientServices", m_ClientServices);
    ReleaseMember("m_TimedTextList", m_TimedTextList);
    ShutdownStage(14);

    ReleaseMember("m_ScriptCache", m_ScriptCache);
    ReleaseMember("m_WorldViewModule", m_WorldViewModule);
    ReleaseMember("m_MinimapModule", m_MinimapModule);
    ShutdownStage(15);

    ReleaseMember("m_LoginProgress", m_AccountCreationSession);
    ReleaseMember("m_AccountAppealRequest", m_AccountAppealRequest);
    ShutdownStage(16);

    ReleaseMember("m_FontRegistry", m_FontRegistry);
    ShutdownStage(17);

    ReleaseMember("m_DefinitionManager", m_DefinitionManager);
    ShutdownStage(18);

    ReleaseMember("m_SceneRenderer", m_SceneRenderer);
    ShutdownStage(19);

    ShutdownStage(20);

    ReleaseMember("m_ArchiveStore", m_ArchiveStore);
    ShutdownStage(21);

    ReleaseMember("m_CameraPathSet", m_CameraPathSet);
    m_inputLayer.ClearListeners();
    ShutdownStage(22);

    if (TickEntityRefs::Get() != nullptr) {
        TickEntityRefs::Destroy();
        TraceShutdown("TickEntityRefs");
    }

    m_machineInfo.Clear();
    ShutdownStage(23);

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
