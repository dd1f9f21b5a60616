// The client application's game client object and small client modules, made when the game
// starts, the error page of a fatal game error and the language change request.
#include "client/app/ClientApp.h"
#include "client/scene/WorldLoadingModule.h"

#include "client/app/ClientNetworkBindings.h"
#include "client/dev/console/GameConsole.h"

#include <algorithm>
#include <cstdio>

#include "client/app/ClientScriptClient.h"
#include "client/app/ClientMenuHost.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/TickPlayerState.h"
#include "client/app/MemberStore.h"
#include "client/content/ArchiveRegistration.h"
#include "client/state/GroupSlots.h"
#include "core/assert/Assert.h"

#include "app/system/Clipboard.h"
#include "client/app/ClientAppTickHost.h"
#include "client/state/ClientUid.h"
#include "client/app/TickWorldView.h"
#include "client/scene/MapModules.h"
#include "client/scene/WorldObjects.h"
#include "client/app/WorldViewFrame.h"
#include "client/config/DefinitionLists.h"
#include "client/config/LoadJobs.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/app/ErrorPage.h"
#include "client/app/FrameSound.h"
#include "client/app/GameClient.h"
#include "client/prefs/Preferences.h"
#include "client/prefs/gputest/GpuTestScenes.h"
#include "client/app/GameClientLoadTracker.h"
#include "client/app/PhraseSearch.h"
#include "client/state/ServerSlotTable.h"
#include "client/app/SocialLists.h"
#include "client/scene/PlayerBlockReader.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerAppearance.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/worldmap/WorldMapView.h"
#include "client/login/LoginModule.h"
#include "client/content/ArchiveStore.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/config/DefinitionManager.h"
#include "client/script/ScriptCache.h"
#include "client/ui/InterfaceList.h"
#include "client/login/LoginRecords.h"
#include "client/scene/world/WorldScene.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/scene/WorldManager.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/WorldTextList.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/scene/EntityLists.h"
#include "client/text/Batch2D.h"
#include "client/text/FontRegistry.h"
#include "client/state/ChangeTracker.h"
#include "client/app/ClientInterfaceHost.h"
#include "client/app/TickInterfaceManager.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/LoadingScreen.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {
// The error pages' base address.
constexpr uint32_t kParamErrorPageBase = 40;
}  // namespace

// The dispatcher side handles the main state as a plain number, so the enum is cast on the way out
// and back.
int32_t ClientDispatcherHost::GetMainState() const { return int32_t(m_app.GetMainState()); }

// No range check is made here: the number must be one of MainState's values.
void ClientDispatcherHost::SetMainState(int32_t state) { m_app.SetMainState(MainState(state)); }

// Builds the modules in dependency order and joins them with plain pointers. A pointer taken with
// get() is fixed at that moment, so its object must already exist, while the lambdas read the
// members when called and may name modules made further down. The game client is made early from a
// partly filled setup and gets the completed one from AttachSubsystems near the end.
void ClientApp::CreateSubsystems() {
    // The list is only appended to: a second run would leave the first run's destroyed modules
    // in it.
    MRV_CHECK_MSG(!m_SubsystemsCreated, "The client subsystems are created once");
    // Set before anything is built, so a second call fails the check even if the first one ended
    // halfway with an exception.
    m_SubsystemsCreated = true;

    // Made first because the setup below takes this one object in several roles. Its interface
    // manager and script system are handed to it later, once they exist.
    m_TickHost = std::make_unique<ClientAppTickHost>(*this);
    m_ChangeTracker = std::make_unique<ChangeTracker>();
    m_ActivityTimerModule = std::make_unique<ActivityTimerModule>();
    m_PhraseSearch = std::make_unique<PhraseSearch>(m_TickDefinitions.get());

    // The pattern used throughout: Store puts the new object in its owning member and returns a
    // plain pointer, and RegisterModule appends that pointer to the module list. Moving such a
    // line moves the module's place in the list.
    RegisterModule(Store(m_ClientServices, std::make_unique<ClientServices>(this)));

    // Collects what the game client needs. The fields set before the GameClient is made are those
    // whose objects exist by now; more are added below, up to the AttachSubsystems call.
    GameClientSetup setup;
    setup.host = m_TickHost.get();
    setup.touchHost = m_TickHost.get();
    setup.input = &m_input;
    setup.layer = &m_inputLayer;
    setup.scaler = &m_UiScaler;
    setup.settingsFolder = SettingsFolder();
    setup.modules.changes = m_ChangeTracker.get();
    setup.modules.activity = m_ActivityTimerModule.get();
    setup.modules.phraseSearch = m_PhraseSearch.get();
    setup.modules.serverSelection = m_serverSelection.get();
    setup.modules.launcher = m_launcherConnection.get();
    setup.neighbours.services = m_ClientServices.get();
    setup.neighbours.content = m_TickContentStore.get();
    // The tick host again, this time through its IPreferences side, which supplies the frame-rate
    // options.
    setup.neighbours.preferences = m_TickHost.get();
    setup.neighbours.definitions = m_TickDefinitions.get();
    m_TickSoundManager = std::make_unique<TickSoundManager>();
    setup.neighbours.sound = m_TickSoundManager.get();
    setup.neighbours.loadTracker = m_TickLoadTracker.get();
    // This wrapper and the ones after it are kept in members because the setup takes only a plain
    // pointer; as locals they would be gone when this method returns.
    m_TickSceneRenderer = std::make_unique<TickSceneRenderer>(m_SceneRenderer);
    setup.neighbours.renderer = m_TickSceneRenderer.get();
    m_TickFontRegistry = std::make_unique<TickFontRegistry>(m_FontRegistry);
    setup.neighbours.fonts = m_TickFontRegistry.get();
    m_TickAssetWorkers = std::make_unique<TickAssetWorkers>(m_AssetWorkerPool);
    setup.neighbours.assetWorkers = m_TickAssetWorkers.get();
    m_TickDebugOverlays = std::make_unique<TickDebugOverlays>(m_DebugOverlays);
    setup.neighbours.overlays = m_TickDebugOverlays.get();
    m_TickWorldMapLoader = std::make_unique<TickWorldMapLoader>(m_WorldManager);
    setup.neighbours.worldMap = m_TickWorldMapLoader.get();
    m_TickWorldManager = std::make_unique<TickWorldManager>(m_WorldManager);
    setup.neighbours.worldManager = m_TickWorldManager.get();
    auto client = std::make_unique<GameClient>(setup);
    // Taken before the move below, which leaves client empty. The rest of this method reaches the
    // game client's own fields through this pointer.
    m_GameClientObject = client.get();
    RegisterModule(Store(m_GameClient, std::move(client)));

    // The language is passed as a function, so the renderer sees the value of m_DefinitionLanguage
    // at the time it asks and not the one at start-up.
    RegisterModule(Store(m_ScreenRenderer, std::make_unique<ScreenRenderer>(
                                             this, m_SceneRenderer, m_ArchiveStore, m_Draw2D, m_FontRegistry,
                                             [](const ClientApp* app) { return app->m_DefinitionLanguage; })));
    m_ScreenRenderer->Tooltip().SetTextRenderer(&m_TextRenderer);
    RegisterModule(Store(m_MinimapModule, std::make_unique<MinimapModule>(this)));
    // A region change resets the minimap's renderer through the world manager.
    if (m_WorldManager) m_WorldManager->minimap = m_MinimapModule.get();
    // Kept with its exact type for the many uses below. Other places get it back from the member
    // with a static_cast, which holds only while the object stored there is a WorldViewModule.
    WorldViewModule* worldView = Store(m_WorldViewModule, std::make_unique<WorldViewModule>());
    RegisterModule(worldView);
    Store(m_InterfaceTextOverlay, std::make_unique<InterfaceTextOverlay>(this));
    RegisterModule(Store(m_ScriptCache, std::make_unique<ScriptCache>(m_DefinitionManager)));
    RegisterModule(Store(m_WorldMapModule, std::make_unique<WorldMapModule>(this)));
    // No view is made yet. The maker runs when the world map asks for one and uses the renderer,
    // world manager and definitions of that moment.
    m_WorldMapModule->SetViewMaker([this] {
        return std::make_unique<WorldMapView>(m_SceneRenderer, m_WorldManager.get(), m_DefinitionManager,
                                              m_ArchiveStore, m_FontRegistry, &m_TextRenderer);
    });
    RegisterModule(Store(m_TextureCreator, std::make_unique<TextureCreator>(this)));
    // Comes before the world map's option host and the Minimenu, which both take this pointer.
    m_ClientMenuHost = std::make_unique<ClientMenuHost>(*this);
    m_WorldMapModule->SetOptionHost(m_ClientMenuHost.get());
    RegisterModule(Store(m_Minimenu, std::make_unique<Minimenu>(this, m_ClientMenuHost.get())));
    // Set after the GameClient was constructed, like the neighbours that follow; the
    // AttachSubsystems call passes them on.
    setup.neighbours.minimenu = m_ClientMenuHost.get();
    m_ClientInterfaceHost = std::make_unique<ClientInterfaceHost>(*this);
    RegisterModule(Store(m_InterfaceManager, std::make_unique<InterfaceManager>(this, m_ClientInterfaceHost.get())));
    // The tick sees the interface manager through this wrapper, which goes to the setup and also
    // to the tick host, whose Interfaces() returns null until then.
    m_TickInterfaceManager = std::make_unique<TickInterfaceManager>(m_InterfaceManager);
    setup.neighbours.interfaces = m_TickInterfaceManager.get();
    m_TickHost->SetInterfaces(m_TickInterfaceManager.get());
    m_InterfaceManager->SetCursorSources(m_DefinitionManager, this);
    m_InterfaceManager->SetWorldView(worldView);
    // Describes how the interface manager gets a world-view frame: the view, the main state, the
    // world manager, and a prepare step that fills the render parts and the size.
    WorldViewFrameSource worldViewFrame;
    worldViewFrame.view = worldView;
    worldViewFrame.mainState = [this] { return int32_t(GetMainState()); };
    worldViewFrame.prepare = [this](WorldViewRenderParts& parts, int32_t& width, int32_t& height) {
        // The NPC list is created much further down, so it is read when a frame is prepared. The
        // cast relies on the member holding an NpcEntityList.
        parts.npcs = static_cast<NpcEntityList*>(m_NpcEntityList.get());
        // Logic ticks and rendered frames are separate counters: tick takes the first and syncTick
        // below the second. With several frames per tick, only syncTick changes between them.
        parts.tick = m_tickCount;
        parts.runCameraTrigger = [this](int32_t event) {
            if (m_ScriptSystem) m_ScriptSystem->RunTrigger(GetTriggerType(kCameraEventTrigger), event, -1);
        };
        parts.syncTick = m_frameNumber;
        // Without a local player record, visibility keeps the value the parts came with.
        if (m_LocalPlayerState) parts.visibility = &m_LocalPlayerState->visibility;
        // The duration that the frameUpdates callback below stored last.
        parts.frameSeconds = m_lastFrameSeconds;
        return PrepareWorldViewFrame(*this, parts, width, height);
    };
    worldViewFrame.worldManager = [this] { return m_WorldManager.get(); };
    m_InterfaceManager->SetWorldViewFrame(std::move(worldViewFrame));
    // A reference into the screen renderer, so each assignment below takes effect there directly.
    // These callbacks can run while a module is absent, which is why they test members for null
    // and give a neutral answer.
    ScreenFrameServices& frame = m_ScreenRenderer->FrameServices();
    frame.interfaces = m_InterfaceManager.get();
    // Each drawn frame: the sound manager with its listener (made after these modules, so read
    // anew each time), the GPU test run and the post-processing look.
    frame.frameUpdates = [this](float seconds) {
        // Stored for the world-view prepare step above, which has no time argument of its own.
        m_lastFrameSeconds = seconds;
        UpdateFrameSound(GetSoundManager(), GetPlayerUpdateDecoder(), seconds);
        if (m_SceneRenderer != nullptr) {
            // The look in force at this frame's time: the top record's timed bloom values
            // (which the world scene's environment moves) evaluated and applied to the chain.
            m_SceneRenderer->EnvironmentStack().Reapply();
            // One program of the shader preload list a frame.
            m_SceneRenderer->Shaders().PreloadNext();
        }
        if (m_GpuTestRunner) m_GpuTestRunner->Update(seconds);
    };
    // The progress the status lines show.
    frame.progress = [this] {
        // Starts from a fresh record each time, so the fields of a missing module keep their
        // defaults and nothing is carried over from an earlier frame.
        FrameProgress progress;
        if (m_SceneRenderer != nullptr) {
            const ShaderManager& shaders = m_SceneRenderer->Shaders();
            // Shown while the renderer's switch is on (scripts set it) and a list is loaded.
            progress.shaderPreloadOn = m_SceneRenderer->shaderPreloadShown != 0 && shaders.IsListLoaded();
            // A negative index is raised to 0 before it becomes unsigned; -1 would otherwise show
            // as 18446744073709551615.
            progress.shaderPreloadIndex = uint64_t(std::max(shaders.PreloadIndex(), 0));
            progress.shaderPreloadCount = shaders.StoredRecords().size();
        }
        // The world preload: the view module's scene focus while it is on and complete.
        if (const auto* view = static_cast<const WorldViewModule*>(m_WorldViewModule.get())) {
            // Both are needed: a focus that is switched on but not valid does not count as a
            // running preload.
            progress.worldPreloadActive = view->m_focusActive && view->m_sceneFocus.Valid();
            // The same percentage decides readiness below. With the entry report still pending, 94
            // is not ready and 95 is; once the report is no longer pending, any percentage is.
            progress.worldLoadedPercent = view->m_lastReadiness;
            // The area counts as ready above 94 percent, or once the world view has drawn the
            // region that came last (the entry report goes out with that frame).
            progress.worldAreaReady = view->m_lastReadiness > 94 || !view->m_entryReportPending;
            progress.worldAreaLoading = view->m_loading;
        }
        // A missing script system counts as idle, so it cannot hold up whatever waits for the
        // scripts.
        progress.scriptsIdle = !m_ScriptSystem || m_ScriptSystem->IsIdle();
        // The graphics auto-configuration: its tests and those still queued behind the drawn one.
        if (m_GpuTestRunner) {
            // Only the running state counts here. Without a runner, the three fields keep their
            // defaults.
            progress.autoSetupRunning = m_GpuTestRunner->State() == GpuTestRunner::kRunning;
            progress.autoSetupTests = uint32_t(m_GpuTestRunner->TestCount());
            progress.autoSetupQueued = uint32_t(m_GpuTestRunner->QueuedCount());
        }
        return progress;
    };
    // The first frame's window-mode check against the display modes.
    frame.windowMode = [this]() -> WindowModeOption* { return m_Preferences ? &m_Preferences->WindowMode : nullptr; };
    frame.view = [this] { return GetView().get(); };
    // The warm-up of the world being prepared: the current scene, its environment at the local
    // player under the active camera's far distance over the scene's ground.
    frame.currentScene = [this]() -> WorldScene* { return m_WorldManager ? m_WorldManager->CurrentScene() : nullptr; };
    frame.frameCounter = [this] { return int32_t(m_frameNumber); };
    // Brings the scene's environment up to date for the place where the local player stands. It
    // needs the player decoder, the world view, the player's entity and its node, and leaves the
    // scene unchanged if one is missing.
    frame.warmUpEnvironment = [this](WorldScene& scene) {
        const PlayerUpdateDecoder* players = GetPlayerUpdateDecoder();
        auto* view = static_cast<WorldViewModule*>(m_WorldViewModule.get());
        if (players == nullptr || view == nullptr) return;
        const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
        // An entity can exist before it has a node, and without a node there is no world position
        // to work from.
        SceneNode* node = local ? local->Node() : nullptr;
        if (node == nullptr) return;
        const float far = float(view->ViewCamera().GetEffectiveViewDistance(&scene.CameraGroundSource()));
        // The player's level and position stand where a camera record is expected, so the warm-up
        // prepares the surroundings of the player.
        scene.UpdateEnvironment(WorldScene::CameraRecord{local->level, node->GetWorldPosition()}, far);
    };
    // The loading message ends after the server's world-ready message (the world-loading
    // module's flag, cleared with the signal by the state change that enters the world).
    frame.worldReady = [this] { return m_WorldLoadingModule && m_WorldLoadingModule->ReadyReceived(); };
    // The frame loop renders only with a drawable; windowless test clients draw offscreen.
    // The interface pass of every frame first gives the sprite-set cache's slots their ids from
    // the object defaults: the overlays' font (slot 1) and the world texts' font (slot 2) are
    // looked up by them.
    frame.drawWorld = [this] {
        // Has to run before the interfaces are drawn, because the font lookups made later in the
        // frame read the ids this call puts in the slots.
        if (SpriteSetCache* sprites = GetSpriteSetCache()) sprites->EnsureDefaults();
        m_InterfaceManager->RenderInterfaces();
    };
    frame.drawWorldTexts = [this] {
        SpriteSetCache* sprites = GetSpriteSetCache();
        if (!m_TimedTextList || sprites == nullptr || m_FontRegistry == nullptr) return;
        // An id of -1 means that slot 2 has no font, so the texts are left out of this frame
        // instead of asking the registry for a font that does not exist.
        const int32_t fontId = sprites->Slot(2).id;
        if (fontId == -1) return;
        const std::shared_ptr<Font>& font = m_FontRegistry->GetFont(fontId, nullptr);
        m_TimedTextList->Draw(m_TextRenderer, font.get(), m_WorldManager ? m_WorldManager->CurrentScene() : nullptr);
    };
    // The frame's cursor choice and its vertical sync.
    frame.menuCursor = [this] { return m_Minimenu ? m_Minimenu->GetCursor() : -1; };
    frame.consoleOpen = [this] { return m_GameConsole && m_GameConsole->IsOpen(); };
    // Without preferences custom cursors count as on, and the vertical sync value below falls back
    // to 1.
    frame.customCursors = [this] { return !m_Preferences || m_Preferences->CustomCursors.GetValue() != 0; };
    frame.vsyncPreference = [this] { return m_Preferences ? int32_t(m_Preferences->VSync.GetValue()) : 1; };
    frame.setVSync = [this](int32_t value) { SetSwapInterval(value); };
    // The one shader rebuild after the world preload.
    frame.reloadShaders = [this] {
        if (m_SceneRenderer != nullptr) m_SceneRenderer->Shaders().LoadReloadList();
    };
    // What stands above the characters, over the world drawn over the whole target when the
    // root interface has no world-view component.
    frame.drawWorldOverlays = [this] {
        // The drawn flag keeps the texts from appearing over a target that shows no world. When it
        // is set, the rectangle starts at 0, 0 and covers the whole batch target.
        if (!m_OverheadOverlay || m_Batch2D == nullptr || !m_InterfaceManager || !m_InterfaceManager->worldViewDrawn) {
            return;
        }
        m_OverheadOverlay->Draw(0, 0, m_Batch2D->TargetWidth(), m_Batch2D->TargetHeight());
    };
    // With a world-view component the same overlay goes over its rectangle, after the world.
    m_InterfaceManager->SetEntityTextDraw([this](int32_t x, int32_t y, int32_t width, int32_t height) {
        if (m_OverheadOverlay && m_Batch2D != nullptr) m_OverheadOverlay->Draw(x, y, width, height);
    });
    // Either source may be missing. The list is then made with null in its place, and the later
    // uses of Interfaces() still find a list.
    m_InterfaceManager->CreateInterfaceList(m_DefinitionManager ? &m_DefinitionManager->CopiedGroups(0) : nullptr,
                                            m_SceneRenderer ? &m_SceneRenderer->Textures() : nullptr);
    // The script system is built over the script cache, so it has to come after the cache's own
    // registration above.
    RegisterModule(
        Store(m_ScriptSystem, std::make_unique<ScriptSystem>(m_ScriptCache.get(), MakeClientScriptClient(*this))));
    // The tick serves the script system once per tick: waiting runs, hooks, events and triggers.
    m_TickHost->SetScriptSystem(m_ScriptSystem.get());
    // The tick's script service is the tick host, whose Update() forwards to the script system set
    // just above; the ScriptSystem itself is not put in the neighbours.
    setup.neighbours.scripts = m_TickHost.get();
    m_DispatcherHost =
        std::make_unique<ClientDispatcherHost>(*this, m_LoginModule, m_AccountCreationSession, m_ScriptSystem);
    // The dispatcher stores the handlers over this context as it is made.
    m_HandlerContext = std::make_unique<HandlerContext>();
    // Made here, and handed to the handler context and the login code further down.
    m_GroupChannel = std::make_unique<GroupMemberLists>();
    m_GroupSlots = std::make_unique<GroupSlots>();
    // Runs before the dispatcher is constructed, since the dispatcher takes up the handlers at
    // that moment. The context is still unfilled; its address is what counts now, and its fields
    // are set near the end of this method.
    InstallServerHandlers(m_HandlerContext.get());
    RegisterModule(Store(m_PacketDispatcher, std::make_unique<PacketDispatcher>(*m_DispatcherHost)));
    // The world-list request goes out on the application's connections.
    if (m_serverSelection) m_serverSelection->SetPacketDispatcher(m_PacketDispatcher.get());
    // The history gets the address of the tick counter, so it reads the current count and not the
    // count at creation.
    ChatHistory* chat = Store(m_ChatHistory, std::make_unique<ChatHistory>(&m_ticksRun, m_ChangeTracker.get()));
    RegisterModule(chat);
    // The application plays two roles for this session, login host and account session host, and
    // the casts name the base that each argument stands for.
    RegisterModule(Store(m_AccountCreationSession, std::make_unique<AccountCreationSession>(static_cast<LoginHost&>(*this), static_cast<AccountSessionHost&>(*this))));
    RegisterModule(Store(m_AccountAppealRequest, std::make_unique<AccountAppealRequest>(static_cast<LoginHost&>(*this), static_cast<AccountSessionHost&>(*this))));
    RegisterModule(Store(m_LoginModule, std::make_unique<LoginModule>(static_cast<LoginHost&>(*this))));
    RegisterModule(Store(m_KeyedValueStore, std::make_unique<KeyedValueStore>(this)));
    Store(m_TypedListHolder, std::make_unique<TypedListHolder>(this));
    Store(m_ChatChannelModule, std::make_unique<ChatChannelModule>(this));
    Store(m_SharedRefHolder, std::make_unique<SharedRefHolder>());
    RegisterModule(Store(m_LocRequestQueue, std::make_unique<LocRequestQueue>(worldView)));
    SocialLists::Owner socialOwner;
    socialOwner.localName = [this]() -> std::optional<std::string> {
        // No name is given before a local player record exists, which differs from an empty name.
        if (!m_LocalPlayerState) return std::nullopt;
        return std::string(GetLocalPlayerName());
    };
    socialOwner.currentWorld = [this] {
        // There are two ways to have no world, no server selection at all or a selection without a
        // current address. Both give -1.
        const ServerAddressPtr* world = m_serverSelection ? &m_serverSelection->CurrentWorld() : nullptr;
        return world && *world ? (*world)->nodeId : -1;
    };
    RegisterModule(Store(m_SocialLists, std::make_unique<SocialLists>(m_launchParameters.Game(), std::move(socialOwner))));
    RegisterModule(Store(m_ServerSlotTable, std::make_unique<ServerSlotTable>(m_ChangeTracker.get())));
    // The definition manager's pointer is copied into the closure here, unlike in the callbacks
    // that capture this and read the member again on each call.
    Store(m_SpriteSetCache, std::make_unique<SpriteSetCache>(
        m_ArchiveStore, [definitions = m_DefinitionManager](SpriteSetCache::DefaultIds& ids) {
            return DefaultSpriteIds(definitions, ids);
        }, m_Draw2D, m_SceneRenderer));
    RegisterModule(Store(m_BitSetModule, std::make_unique<BitSetModule>(this)));
    // Kept with its exact type, because the projectiles, markers, overlay and tick parts below all
    // take the decoder itself.
    PlayerUpdateDecoder* playerDecoder =
        Store(m_PlayerEntityList, std::make_unique<PlayerUpdateDecoder>());
    RegisterModule(playerDecoder);
    // Must run after the social lists are made, whose pointer it stores, and before the NPC list,
    // which uses the character creation and character client made in it.
    WirePlayerAppearance(*playerDecoder);
    // Gives the projectiles access to other modules. The NPC list does not exist yet and is added
    // to the stored context once it has been made.
    ProjectileContext projectileContext;
    projectileContext.renderContext = m_SceneRenderer;
    projectileContext.frameSource = m_AssetWorkerPool.get();
    projectileContext.definitions = m_DefinitionManager;
    projectileContext.players = playerDecoder;
    // Logic ticks and rendered frames are passed as two separate counters, each cut to 32 bits.
    projectileContext.logicTick = [this] { return uint32_t(m_tickCount); };
    projectileContext.frameCounter = [this] { return uint32_t(m_frameNumber); };
    // Asked anew on each call, so projectiles follow a change of scene. Without a world manager
    // the result is an empty pointer.
    projectileContext.currentScene = [this]() -> std::shared_ptr<EntityWorld> {
        return m_WorldManager ? std::shared_ptr<EntityWorld>(m_WorldManager->GetCurrentScene()) : nullptr;
    };
    // The context is moved into the list, so later changes go through projectiles->Context() and
    // not through this local.
    ProjectileList* projectiles =
        Store(m_ProjectileList, std::make_unique<ProjectileList>(this, std::move(projectileContext)));
    RegisterModule(projectiles);
    EffectListContext effectContext;
    effectContext.renderContext = m_SceneRenderer;
    effectContext.frameSource = m_AssetWorkerPool.get();
    effectContext.definitions = m_DefinitionManager;
    effectContext.currentScene = [this]() -> std::shared_ptr<EntityWorld> {
        return m_WorldManager ? std::shared_ptr<EntityWorld>(m_WorldManager->GetCurrentScene()) : nullptr;
    };
    // The rendered-frame counter the sequence tickets are compared with.
    effectContext.frameCounter = [this] { return uint32_t(m_frameNumber); };
    EffectEntityList* effects =
        Store(m_EffectEntityList, std::make_unique<EffectEntityList>(this, std::move(effectContext)));
    RegisterModule(effects);
    ItemStackList* itemStacks = Store(m_ItemStackList, std::make_unique<ItemStackList>(worldView));
    // Piles join the world manager's current scene and read their objects from the definitions.
    itemStacks->SetSources(
        [this]() -> std::shared_ptr<EntityWorld> {
            return m_WorldManager ? std::shared_ptr<EntityWorld>(m_WorldManager->GetCurrentScene()) : nullptr;
        },
        m_DefinitionManager);
    RegisterModule(itemStacks);
    // Comes after the player decoder's wiring, which has made the creation record and client that
    // are handed over just below.
    NpcEntityList* npcs = Store(m_NpcEntityList, std::make_unique<NpcEntityList>());
    RegisterModule(npcs);
    // NPCs and players are built from the same creation record and character client, so a change
    // to either record reaches both.
    if (m_CharacterCreation) npcs->SetCreation(*m_CharacterCreation, m_CharacterClient.get());
    // Fills the gap left above: the projectiles were created before there was an NPC list to point
    // to.
    projectiles->Context().npcs = npcs;
    // Target markers and path lines, their models built from the model archive.
    Store(m_WorldModelLoader, std::make_unique<WorldModelLoader>(m_ArchiveSource.get(), m_SceneRenderer,
                                                                 m_AssetWorkerPool.get(), [this] {
                                                                     return m_TickHost != nullptr &&
                                                                            m_TickHost->IsDeviceUsable();
                                                                 }));
    // Holds plain pointers to the world manager, the player decoder and the model loader, so the
    // loader has to be made first.
    Store(m_MarkerPathWorld,
          std::make_unique<MarkerPathWorld>(m_WorldManager.get(), playerDecoder, m_WorldModelLoader.get()));
    // The target icons draw from the minimap's marker-icon sprite set.
    m_MarkerPathWorld->iconSprites = [this]() -> std::shared_ptr<SpriteSet> {
        // The slot is resolved on each call, so a set that is not available at first can still
        // appear later. Without a cache the result is null.
        return m_SpriteSetCache
                   ? m_SpriteSetCache->Resolve(m_SpriteSetCache->Slot(MinimapSpriteSlot(MinimapSpriteSet::MarkerIcons)))
                   : nullptr;
    };
    m_MarkerPathWorld->tick = [this] { return m_tickCount; };
    TargetMarkerModule* targetMarkers = Store(
        m_TargetMarkerModule, std::make_unique<TargetMarkerModule>(m_MarkerPathWorld.get(), npcs, playerDecoder));
    RegisterModule(targetMarkers);
    PathLineModule* pathLines = Store(m_PathLineModule, std::make_unique<PathLineModule>(m_MarkerPathWorld.get()));
    RegisterModule(pathLines);
    RegisterModule(Store(m_HintIconSlots, std::make_unique<HintIconSlots>(this)));
    // Textures are looked up by id when a marker needs one; without a renderer the marker gets a
    // default handle.
    MarkerEntityList* markerList = Store(
        m_MarkerEntityList, std::make_unique<MarkerEntityList>(this, m_MarkerPathWorld.get(), [this](int32_t id) {
            return m_SceneRenderer != nullptr ? m_SceneRenderer->Textures().GetTexture(id) : TextureHandle();
        }));
    RegisterModule(markerList);
    RegisterModule(Store(m_SlotEntitySet, std::make_unique<SlotEntitySet>(this)));
    // Without a renderer this stays empty, and the recent-icon list and the overhead overlay below
    // are given a null texture source.
    if (m_SceneRenderer != nullptr) {
        m_DefinitionTextures = std::make_unique<ManagedTextureSource>(m_SceneRenderer->Textures());
    }
    // The recent-icon list keeps its icons' textures through the definitions' texture face; the
    // screen frame preloads the stored list's icons at start-up.
    ObjectCacheStores* recentIcons = Store(
        m_objectCacheStores, std::make_unique<ObjectCacheStores>(SettingsFolder(), m_DefinitionTextures.get()));
    RegisterModule(recentIcons);
    m_ItemIconPreload = std::make_unique<ItemIconPreload>(
        *recentIcons, m_InterfaceManager ? static_cast<void*>(m_InterfaceManager->Interfaces()) : nullptr);
    // The screen frame gets the preload object and, below, a function that describes one step of
    // it. Both have to be set for the same object.
    frame.iconPreload = m_ItemIconPreload.get();
    frame.iconPreloadFrame = [this] {
        // Filled anew for each step, so the preload works with the batch and textures of the
        // current frame.
        ItemIconPreload::Frame step;
        step.definitions = m_DefinitionManager;
        step.textures = ComponentTextures();
        step.batch = m_Batch2D;
        ComponentIconServices(step.icons);
        return step;
    };
    RegisterModule(Store(m_SearchResultCursor, std::make_unique<SearchResultCursor>()));
    // Created at the top because the setup needed its pointer, but registered here, which fixes
    // its place in the module order.
    RegisterModule(m_ActivityTimerModule.get());
    TickEntityRefs::Create();
    RegisterModule(Store(m_TimedTextList, std::make_unique<WorldTextList>(this)));
    Store(m_GroupedRecordCache, std::make_unique<GroupedRecordCache>(m_DefinitionManager));
    const ArchiveList* archives = GetArchiveList();
    // Without an archive list the codec is made with a null archive.
    HuffmanCodec* codec = Store(m_HuffmanCodec, std::make_unique<HuffmanCodec>(
                                                    m_ArchiveStore, archives ? archives->Get(10) : nullptr,
                                                    HuffmanCodec::kFileName));
    // Loaded right after creation, ahead of the handler context below that takes the codec for
    // chat.
    codec->Load();
    Store(m_CameraPathSet, std::make_unique<CameraPathSet>());
    Store(m_SpriteGlyphMap, std::make_unique<SpriteGlyphMap>());
    // Gathers the overlay's sources. The sprite cache, glyph map, texture source and menu host are
    // passed as plain pointers, so all of them must have been made above.
    OverheadOverlayServices overlay;
    overlay.batch = m_Batch2D;
    overlay.text = &m_TextRenderer;
    overlay.fonts = m_FontRegistry;
    overlay.sprites = m_SpriteSetCache.get();
    overlay.renderer = m_SceneRenderer;
    overlay.textures = m_DefinitionTextures.get();
    overlay.definitions = m_DefinitionManager;
    overlay.variables = &m_VariableStore;
    overlay.variableDefinitions = m_DefinitionManager;
    // Points into the game client object, which therefore has to outlive the overlay.
    overlay.mouse = m_GameClientObject != nullptr ? &m_GameClientObject->mouse : nullptr;
    overlay.glyphs = m_SpriteGlyphMap.get();
    overlay.npcs = dynamic_cast<NpcEntityList*>(m_NpcEntityList.get());
    overlay.menu = m_ClientMenuHost.get();
    overlay.players = playerDecoder;
    overlay.tick = [this] { return int32_t(m_tickCount); };
    overlay.chatEffects = [this] { return m_GameClientObject != nullptr && m_GameClientObject->chatEffectsFlag; };
    // The services are moved away here: a field set on the local after this line would not reach
    // the overlay.
    m_OverheadOverlay = std::make_unique<OverheadOverlay>(std::move(overlay));

    // Gives the test runner its access to the client as functions, so it can change frame caps,
    // sync and the world view for a test without knowing the application class.
    GpuTestRunnerServices gpu;
    // The main context is fetched once, now; contextParameter below asks the device again on each
    // call.
    if (RenderDevice_OGL* device = GetRenderDevice()) gpu.context = device->GetMainContext();
    gpu.makeTests = [this] { return MakeGpuTestScenes(this); };
    // Writes the fields that ClientAppTickHost::SetFrameCaps also writes, so a test's caps replace
    // the tick's, and the other way round.
    gpu.setFrameCaps = [this](uint32_t foreground, uint32_t background) {
        m_foregroundFpsCap = foreground;
        m_backgroundFpsCap = background;
    };
    // The order is foreground, then background, the same as the arguments of setFrameCaps. The
    // values are already converted to caps.
    gpu.preferenceCaps = [this] {
        return std::pair<uint32_t, uint32_t>(FpsCapFromPreference(ForegroundFpsPreference()),
                                             FpsCapFromPreference(BackgroundFpsPreference()));
    };
    gpu.resetFrameStatistics = [this] { ResetFrameStatistics(); };
    gpu.contextParameter = [this] {
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
        // With no device or no main context the parameter reads as 0.
        return context != nullptr ? context->ContextParameter() : 0;
    };
    gpu.setContextParameter = [this](int32_t interval) { SetSwapInterval(interval); };
    gpu.setRendererFlag = [this](bool on) {
        // Sets the switch that the progress callback reads, so a test run can show or hide the
        // shader preload status.
        if (m_SceneRenderer != nullptr) m_SceneRenderer->shaderPreloadShown = on ? 1 : 0;
    };
    // This is the same flag that the progress callback reports as an active world preload,
    // provided the focus is also valid.
    gpu.setWorldViewUpdate = [worldView](bool on) { worldView->m_focusActive = on; };
    gpu.clearPreferencesSent = [this] {
        if (m_ClientServices) m_ClientServices->preferencesSent = false;
    };
    gpu.applyAutoSetup = [this](const GpuTestResults& results) {
        // The results are applied only with both preferences and a renderer present; otherwise
        // they are dropped.
        if (m_Preferences && m_SceneRenderer != nullptr) {
            m_Preferences->ApplyAutoSetup(results, *m_SceneRenderer, m_SceneRenderer->EffectBlocks());
        }
    };
    // Its main-state step does nothing: it stays out of the module list, whose order the
    // start-up fixes.
    Store(m_GpuTestRunner, std::make_unique<GpuTestRunner>(std::move(gpu)));
    setup.neighbours.gpuTests = m_GpuTestRunner.get();

    // Fills the context that the handlers were installed over earlier. This has to be finished
    // before packets are dispatched, since the handlers find their modules through these fields.
    HandlerContext& handlers = *m_HandlerContext;
    handlers.dispatcher = m_PacketDispatcher.get();
    handlers.login = m_LoginModule.get();
    handlers.worldView = worldView;
    handlers.locRequests = m_LocRequestQueue.get();
    handlers.itemStacks = itemStacks;
    handlers.tileTexts = m_TimedTextList.get();
    handlers.effects = effects;
    handlers.targetMarkers = targetMarkers;
    // The marker requests wait for the target icons' sprite set (0 frames while it loads).
    handlers.markerFrameCount = [this]() -> int32_t {
        // A missing marker world and a set that is still loading look the same to the caller: both
        // give 0 frames.
        const std::shared_ptr<SpriteSet> set = m_MarkerPathWorld ? m_MarkerPathWorld->TargetIconSprites() : nullptr;
        return set ? set->FrameCount() : 0;
    };
    WorldObjects::Modules worldObjects;
    worldObjects.projectiles = projectiles;
    worldObjects.paths = pathLines;
    worldObjects.effects = effects;
    worldObjects.currentScene = [this]() -> std::shared_ptr<EntityWorld> {
        return m_WorldManager ? std::shared_ptr<EntityWorld>(m_WorldManager->GetCurrentScene()) : nullptr;
    };
    // The modules are moved into the new object, and the handlers get the plain pointer that Store
    // returns.
    handlers.worldObjects = Store(m_WorldObjects, std::make_unique<WorldObjects>(std::move(worldObjects)));
    // The player update blocks, read through the slots of the player decoder.
    m_PlayerBlockReader = std::make_unique<PlayerBlockReader>(
        [](PlayerUpdateDecoder& players, int32_t index) {
            // An index without a slot gives an empty block slot, so the reader gets a result for
            // every index.
            PlayerSlot* slot = players.Slot(index);
            if (slot == nullptr) return PlayerBlockSlot();
            // Hands over the addresses of the slot's cached appearance and head icons, not copies,
            // so the reader works with what the slot itself holds.
            return PlayerBlockSlot{slot->entity.get(), &slot->cachedAppearance, &slot->cachedHeadIcons};
        },
        [effects](int32_t slot, CharacterEntity& character, const EffectPlacement& placement, const EffectSpawn& spawn) {
            effects->SetCharacterEffect(slot, character, placement, spawn);
        },
        m_ChatHistory.get());
    handlers.entityBlocks = m_PlayerBlockReader.get();
    // The counter's address, so handlers see the tick that is current when a packet is handled.
    handlers.logicTicks = &m_tickCount;
    setup.modules.worldTexts = m_TimedTextList.get();
    handlers.definitions = m_DefinitionManager;
    handlers.changes = m_ChangeTracker.get();
    handlers.keyedValues = m_KeyedValueStore.get();
    handlers.inventories = m_InventoryStore.get();
    handlers.groupChannel = m_GroupChannel.get();
    handlers.groupSlots = m_GroupSlots.get();
    handlers.groupRecords = m_GroupRecordList.get();
    handlers.interfaces = m_InterfaceManager.get();
    handlers.scripts = m_ScriptSystem.get();
    handlers.optionMenu = m_Minimenu.get();
    // Reads the id of the selected language, 0 while none is set. The tick parts below use
    // m_DefinitionLanguage instead, a separate value.
    handlers.languageIndex = [this] { return m_Language ? m_Language->id : 0; };
    // The address of the owning member, not of the reply, so handlers also see a reply that is
    // stored or replaced later.
    handlers.loginReply = &m_LoginReply;
    handlers.loginFlags = &m_LoginFlags;
    // The console is looked up through this relay at the time of use, so the handlers do not
    // depend on it existing now. The same relay serves both console fields below.
    m_ConsoleCompletionRelay = std::make_unique<ConsoleCompletionRelay>([this]() -> Console* { return m_GameConsole.get(); });
    handlers.console = m_ConsoleCompletionRelay.get();
    handlers.chatConsole = m_ConsoleCompletionRelay.get();
    handlers.social = m_SocialLists.get();
    handlers.channel = m_ChatChannelModule.get();
    handlers.chat = m_ChatHistory.get();
    handlers.chatCodec = m_HuffmanCodec.get();
    // The same idea for the console's packets: the relay fetches the present console each time it
    // is used.
    m_ConsolePacketsRelay = std::make_unique<ConsolePacketsRelay>([this] { return m_GameConsole.get(); });
    handlers.consolePackets = m_ConsolePacketsRelay.get();
    handlers.account = m_AccountCreationSession.get();
    handlers.serverSlots = m_ServerSlotTable.get();
    handlers.minimap = m_MinimapModule.get();
    handlers.framesPerSecond = [this] { return m_frameStats.averageFps; };
    handlers.restartSession = [this] { RestartSession(); };
    SetLoginGroupSlots(m_GroupSlots.get());
    // Points into the game client object, as do the two lines below, so these are valid only as
    // long as that object lives.
    handlers.serverVars = &m_GameClientObject->serverVars;
    handlers.stats = &m_GameClientObject->statCells;
    handlers.clientVars = &m_GameClientObject->clientVars;
    // The store was made above without these links. They are joined here, when the definitions,
    // client variables, change tracker and interface manager can all be passed.
    m_KeyedValueStore->Attach(m_DefinitionManager, &m_GameClientObject->clientVars, m_ChangeTracker.get(),
                              m_InterfaceManager.get());
    m_TickKeyedValues = std::make_unique<TickKeyedValues>(*m_KeyedValueStore);
    setup.neighbours.keyedValues = m_TickKeyedValues.get();
    m_TickPlayerState = std::make_unique<TickPlayerState>(m_VariableStore, m_InventoryStore.get());
    setup.neighbours.playerState = m_TickPlayerState.get();

    setup.modules.social = m_SocialLists.get();
    setup.neighbours.groupedRecords = m_GroupedRecordCache.get();
    setup.neighbours.chat = m_ChatHistory.get();
    // Static because the neighbours keep only its address: an ordinary local would be gone when
    // this method returns.
    static ProcessTickSync tickSync;
    setup.neighbours.tickSync = &tickSync;
    // The world tick and the scene focus over the application's world objects.
    worldView->SetFocusSources(
        m_WorldManager.get(),
        [this]() -> EnvironmentPlacementTypeList* {
            // The number of the list asked for. The cast below checks its type, so a list of
            // another kind gives null and not a wrong pointer.
            constexpr int32_t kPlacementList = 83;
            return m_DefinitionManager != nullptr
                       ? dynamic_cast<EnvironmentPlacementTypeList*>(m_DefinitionManager->GetList(kPlacementList))
                       : nullptr;
        },
        &m_tickCount);
    worldView->SetRebuildSources(
        m_DefinitionManager, [this] { return int32_t(m_mainState); },
        [this] {
            // Without a dispatcher there is no link to give up, and the rebuild step ends here.
            if (!m_PacketDispatcher) return;
            // The live link's socket goes to the spare slot unclosed, so the step that follows
            // reports the link lost and the world is logged in again while the old session
            // stays up.
            if (const std::shared_ptr<ServerConnection> live = m_PacketDispatcher->GetConnectedConnection()) {
                live->RetireSocket();
            }
            // Called whether or not a live link was found, so the dispatcher always takes its step
            // after the socket has been retired.
            m_PacketDispatcher->Process(false);
        });
    worldView->SetFreeCameraSwitch([this] {
        const ClientDefaults* defaults =
            m_DefinitionManager != nullptr ? m_DefinitionManager->Defaults().objDefaults.get() : nullptr;
        // Missing defaults count as the switch being off.
        return defaults != nullptr && defaults->cameraFlag;
    });
    // Bundles the modules that the world tick works on. The pointers are taken now, while the
    // state, language and player values are functions read during the tick.
    WorldTickParts tickParts;
    tickParts.view = worldView;
    tickParts.players = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get());
    tickParts.npcs = static_cast<NpcEntityList*>(m_NpcEntityList.get());
    tickParts.projectiles = projectiles;
    tickParts.effects = effects;
    // The piles sort, place themselves and build their drawn models on the asset workers.
    tickParts.itemStacks = static_cast<ItemStackList*>(m_ItemStackList.get());
    tickParts.renderer = m_SceneRenderer;
    tickParts.workers = m_AssetWorkerPool.get();
    tickParts.locRequests = m_LocRequestQueue.get();
    tickParts.markers = targetMarkers;
    tickParts.paths = pathLines;
    tickParts.markerList = markerList;
    tickParts.worldManager = m_WorldManager.get();
    // The same test the model loader uses, so both stop their device work under the same
    // condition.
    tickParts.deviceUsable = [this] { return m_TickHost != nullptr && m_TickHost->IsDeviceUsable(); };
    tickParts.mainState = [this] { return int32_t(m_mainState); };
    // Without a login reply the special no-target tag is given, so no entity is matched by a stale
    // reference.
    tickParts.localTargetTag = [this] { return m_LoginReply ? uint32_t(m_LoginReply->entityReference) : kNoTargetTag; };
    tickParts.languageIndex = [this] { return m_DefinitionLanguage; };
    // Returns false without touching either output while there is no local player record.
    tickParts.localPlayerValues = [this](int32_t& handedOver, int32_t& appearance) {
        if (!m_LocalPlayerState) return false;
        handedOver = m_LocalPlayerState->handedOverValue;
        // The record's own entity first, else the player slot of its index.
        auto* player = dynamic_cast<PlayerEntity*>(m_LocalPlayerState->entity.get());
        if (player == nullptr && m_PlayerEntityList) {
            player = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get())->Get(m_LocalPlayerState->playerIndex).get();
        }
        // With a record but no player entity the call still succeeds, and -1 marks the appearance
        // as unknown.
        appearance = player != nullptr ? player->appearanceValue : -1;
        return true;
    };
    // The parts are moved in, so they must be complete by this line.
    m_TickWorldView = std::make_unique<TickWorldView>(*worldView, std::move(tickParts));
    // Refreshes the shared character record ahead of the world tick, so players and NPCs see this
    // tick's group, level and hint targets.
    m_TickWorldView->SetBeforeTick([this] { RefreshCharacterClient(); });
    setup.neighbours.worldView = m_TickWorldView.get();
    // Works on the neighbours before they are handed over in the next line; swapping the two would
    // attach the game client without these bindings.
    AttachNetworkBindings(setup.neighbours);
    // The second and final hand-over to the game client. Neighbours and modules set after its
    // construction arrive through this call, so a new field must be filled above it.
    m_GameClientObject->AttachSubsystems(setup.neighbours, setup.modules);
    FillWorldEntryContext();
    ConnectMinimapOverlay();
}

// Looks in three places in turn: the record's entity, the player list, then the login reply. A
// result of -1 means that there is no reply, or that the entity found gives no body type.
int32_t ClientApp::LocalPlayerBodyType() const {
    if (!m_LoginReply) return -1;
    // The record's own entity, else the player list's entry at the local index.
    const int32_t index = m_LocalPlayerState ? m_LocalPlayerState->playerIndex : m_LoginReply->m_playerIndex;
    // With no entity here, the list is tried at the index chosen above, which comes from the local
    // player record if there is one and from the login reply if not.
    const SceneEntity* entity = m_LocalPlayerState ? m_LocalPlayerState->entity.get() : nullptr;
    if (entity == nullptr && m_PlayerEntityList) {
        entity = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get())->Get(index).get();
    }
    // Without an entity the login reply's body-type byte answers.
    if (entity == nullptr) return m_LoginReply->signedByte;
    const auto* player = dynamic_cast<const PlayerEntity*>(entity);
    // An entity that is not a player, or has no appearance yet, gives -1; the login reply's byte
    // is not used in that case.
    return player != nullptr && player->appearance ? player->appearance->bodyType : -1;
}

// Copies the local player's present values into the record that characters read. It runs before
// each world tick, so values written to these fields elsewhere last until the next tick at most.
void ClientApp::RefreshCharacterClient() {
    if (!m_CharacterClient) return;
    CharacterClient& client = *m_CharacterClient;
    auto* players = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get());
    // The local player's group and first level value: the record's own entity, else its slot.
    const PlayerEntity* local =
        m_LocalPlayerState ? dynamic_cast<const PlayerEntity*>(m_LocalPlayerState->entity.get()) : nullptr;
    // The fallback uses the client's own local index, and local stays null if that slot has no
    // entity.
    if (local == nullptr && players != nullptr) local = players->Get(client.localIndex).get();
    // Group and level fall back to 0 without a local player, so nothing remains from an earlier
    // one.
    client.localGroupId = local != nullptr ? local->groupId : 0;
    client.localLevel = local != nullptr ? local->levels[0] : 0;
    // The eight hint targets are the target-marker slots that show a marker.
    for (int32_t slot = 0; slot < TargetMarkerModule::kSlots; ++slot) {
        // Every slot is written on each pass, so a marker that has gone turns its entry back to
        // false.
        client.hintTargets[size_t(slot)] = m_TargetMarkerModule && m_TargetMarkerModule->Marker(slot) != nullptr;
    }
    client.listedPlayers = players != nullptr ? int32_t(players->InViewIndexes().Size()) : 0;
    client.chatFilterMode = ChatFilterMode();
}

// Makes the records that the player decoder builds characters from and links them to the
// application. The host, client and creation records are kept in members because the decoder and
// the NPC list hold on to them through pointers or references.
void ClientApp::WirePlayerAppearance(PlayerUpdateDecoder& players) {
    m_PlayerAppearanceHost = std::make_unique<PlayerAppearanceHost>();
    PlayerAppearanceHost& host = *m_PlayerAppearanceHost;
    DefinitionManager* definitions = m_DefinitionManager;
    // The records are collected on each call from the manager pointer copied here.
    host.records = [definitions] { return AppearanceRecords::Of(definitions); };
    // Decided once, when the decoder is wired; zero and negative environment values both count as
    // the default.
    host.defaultEnvironment = m_launchParameters.EnvironmentValue() <= 0;
    host.social = m_SocialLists.get();
    // The local player's decoded name: its world record and the saved login name.
    host.localName = [this](const std::string& name) {
        // The decoded name can arrive before there is a local player record, so the record is made
        // on demand.
        if (!m_LocalPlayerState) m_LocalPlayerState = std::make_unique<LocalPlayerState>();
        m_LocalPlayerState->ownName = name;
        // Takes the index from the character client, so the new record can find its slot in the
        // player list even without an entity.
        if (m_CharacterClient) m_LocalPlayerState->playerIndex = m_CharacterClient->localIndex;
        if (m_LoginModule) m_LoginModule->UpdateSavedName(name);
    };
    // The world-entry block's local player is the record's entity until the slots are cleared.
    players.SetLocalPlayerListener([this](const std::shared_ptr<PlayerEntity>& player) {
        // Unlike the name callback above, this one does not create a record: without one the
        // entity is ignored.
        if (!m_LocalPlayerState) return;
        m_LocalPlayerState->entity = player;
        // A null player clears the entity but keeps the last index, so lookups through the player
        // list remain possible.
        if (player) m_LocalPlayerState->playerIndex = int32_t(player->GetIndex());
    });
    m_CharacterClient = std::make_unique<CharacterClient>();
    m_CharacterClient->appearanceHost = &host;
    // NPC variants are chosen by the player's variables.
    m_CharacterClient->variables = &m_VariableStore;
    // The local player's first attachment to a scene resets the world view's camera, to the free
    // camera when the defaults' switch asks for it.
    m_CharacterClient->resetCamera = [this](bool freeCamera) {
        // Either side can ask for the free camera: the caller's argument or the defaults' switch.
        // With false and true the camera still resets to the free one.
        if (WorldViewModule* view = GetWorldView()) view->ResetCamera(freeCamera || view->FreeCameraSwitch());
    };
    // The index is -1 until a login reply gives one.
    m_CharacterClient->localIndex = m_LoginReply ? m_LoginReply->m_playerIndex : -1;
    m_CharacterCreation = std::make_unique<CharacterCreation>();
    m_CharacterCreation->frameSource = m_AssetWorkerPool.get();
    m_CharacterCreation->definitions = definitions;
    m_CharacterCreation->renderContext = m_SceneRenderer;
    // Characters attach under the world manager's current scene.
    if (m_WorldManager) m_CharacterCreation->worldView = &m_WorldManager->characterView;
    // The decoder gets the creation record once its fields are set. CreateSubsystems later gives
    // the same two objects to the NPC list.
    players.SetCreation(*m_CharacterCreation, m_CharacterClient.get());
}

// After this, the tick host's LoadingScreen() returns null, and a wrapper obtained earlier must
// not be used.
void ClientApp::DestroyLoadingScreen() { m_LoadingScreen.reset(); }

// Ends the present session and asks for a new world login without closing the client. The logout
// and the return to the start state come before the cached data is dropped, and the login request
// comes last, so it starts from emptied caches. A missing subsystem is skipped.
void ClientApp::RestartSession() {
    // The content worker closes its socket on its own thread and connects again from there.
    if (std::shared_ptr<Kv5WorkerThread> worker = m_contentWorker.lock()) worker->CloseSocket();
    if (m_LoginModule) m_LoginModule->Logout(false);
    // The state is set only when it differs, so a restart from the start state does not enter it a
    // second time.
    if (m_mainState != MainState::Start) SetMainState(MainState::Start);
    // From here on, what was loaded for the old session is dropped: the master index, the
    // interfaces, the scripts and the definitions.
    if (m_ArchiveStore) m_ArchiveStore->DropMasterIndex();
    if (m_InterfaceManager && m_InterfaceManager->Interfaces()) m_InterfaceManager->Interfaces()->UnloadAll();
    if (m_ScriptCache) m_ScriptCache->Clear();
    if (m_DefinitionManager) m_DefinitionManager->Reset();
    // A world login with the stored credentials, on the world address used before.
    if (m_LoginModule) m_LoginModule->RequestWorldLogin(true, "", 0);
}

// Null is ignored, so a language once chosen can be replaced but not cleared through this call.
void ClientApp::SetCurrentLanguage(const LanguageRecord* language) {
    if (language == nullptr) {
        return;
    }
    // Only the pointer is kept here, so the record has to stay alive while it is the current
    // language.
    m_Language = language;
    // Keeps the launch parameters in step with m_Language; setting one without the other would
    // leave two different languages in force.
    m_launchParameters.SetLanguage(language);
}

// Passes the request to the game client and changes no language here; it is ignored while there is
// no game client.
void ClientApp::RequestLanguageChange(int32_t languageIndex) {
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->RequestLanguageChange(languageIndex);
    }
}

// Reports the reason, opens the error page and ends the run, at most once. Calls made while a stop
// is already under way, or after a page has been shown, return without effect.
void ClientApp::ShowErrorPage(const std::string& code, bool onlyWhenRunning, const std::string& reason) {
    if (m_DeferredStop || m_StopRequested || m_ErrorPageShown) {
        return;
    }
    // With onlyWhenRunning set, a client that is not running shows no page and keeps its exit
    // code. Without it, the page is shown in either case.
    if (onlyWhenRunning && !IsRunning()) {
        return;
    }
    // Set before the page is opened, so a further error during the steps below cannot open a
    // second page.
    m_ErrorPageShown = true;
    const std::string url = ErrorPageUrl(m_launchParameters.String(kParamErrorPageBase), m_WebHost, code);
    // Said on standard error whatever the log setting: without a browser this line is all the
    // user gets.
    const std::string why = reason.empty() ? "error " + code : reason;
    std::fprintf(stderr, "The client stops: %s; error page %s\n", why.c_str(), url.c_str());
    Logger::Instance().Printf("The client stops: %s; error page %s", why.c_str(), url.c_str());
    // A failed opening is only reported; the exit code and the stop below follow all the same.
    if (!OpenUrl(url)) {
        std::fprintf(stderr, "The error page %s could not be opened\n", url.c_str());
        Logger::Instance().Printf("The error page %s could not be opened", url.c_str());
    }
    // An exit code set earlier is kept: 3 stays 3, and only 0 is replaced by kErrorPageExitCode.
    if (ExitCode() == 0) {
        SetExitCode(kErrorPageExitCode);
    }
    // Comes last, so the messages are written and the exit code is settled before the client is
    // told to stop.
    SetRunning(false);
}

}  // namespace mrv
