// What the client tick and the game client call on the subsystems that other parts of the tree
// build: one small interface per neighbour, holding only the calls made here. The application
// binds each to its subsystem (the Tick... classes); the tick's tests put recorders in their
// place to see the order of the steps. A neighbour that is absent (null) skips its step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/app/FriendNotice.h"
#include "client/state/GroupedRecordCache.h"
#include "client/text/IFontRegistry.h"
#include "core/config/ProductTables.h"

namespace mrv {

class ChatHistory;
struct TwoTouchRecord;
class PhraseTypeList;
struct LevelTableDefaults;

// The content store and its worker.
class IContentStore {
public:
    virtual void Update() = 0;
    // The worker's last connection report: attempts (0 = none) and handshake status.
    virtual uint32_t ConnectionAttempts() const = 0;
    virtual uint32_t ConnectionStatus() const = 0;
    // Sets the worker's stop and finished flags without waiting for it.
    virtual void StopWorker() = 0;
    virtual void SetCacheLoadingDone(bool done) = 0;
    virtual void DropMasterIndex() = 0;
    virtual void ResetCaches() = 0;
    virtual void CloseWorkerSocket() = 0;
    // The disk cache exists and belongs to the primary instance.
    virtual bool HasPrimaryDiskCache() const = 0;
    virtual void SetMaintenanceAllowed(bool allowed) = 0;

protected:
    ~IContentStore() = default;
};

// The load tracker of the counted archives.
class ILoadTracker {
public:
    virtual void Update() = 0;
    virtual void Reset() = 0;
    virtual void SetMaxOutstanding(uint32_t limit) = 0;
    virtual void SetCounted(uint32_t archive, bool counted) = 0;

protected:
    ~ILoadTracker() = default;
};

// The definition manager, with the lists the tick and the phrase texts read.
class IDefinitionManager {
public:
    static constexpr int32_t kReadyStage = 4;
    static constexpr uint32_t kListSlots = 86;

    virtual void Update() = 0;
    virtual void Reset() = 0;
    virtual int32_t Stage() const = 0;
    virtual bool HasPendingLists() const = 0;
    // The manager's loading figure (1 to 75).
    virtual float LoadingProgress() const = 0;
    virtual void SetLanguage(const LanguageRecord* language) = 0;
    // The id of the language the definitions are read in.
    virtual int32_t LanguageIndex() const = 0;
    // Client code of a player variable's type (0 none, also for an unknown id).
    virtual int32_t VarClientCode(int32_t varId) const = 0;
    // The skill list of the defaults (one stat cell each); null while there is none.
    virtual const LevelTableDefaults* GetSkillTypeList() const = 0;
    // First field of the defaults record: the login music track.
    virtual int32_t LoginMusicTrack() const = 0;
    // Enum and object texts; false when the list is absent.
    virtual bool HasEnumList() const = 0;
    // The entry's text for key, else the enum's default text (empty for an unknown enum).
    virtual std::string EnumText(int32_t enumId, int32_t key) const = 0;
    virtual bool HasObjList() const = 0;
    virtual std::string ObjName(int32_t objId) const = 0;
    // The phrase list: its value-text callable and its pending-search callable.
    using ValueTextFn = std::function<std::string(int32_t kindId, const std::string& markerData, int32_t value)>;
    virtual bool HasPhraseList() const = 0;
    virtual void SetPhraseValueText(ValueTextFn fn) = 0;
    // Whether the phrase list there now holds a value-text callable (a reload builds a list
    // without one).
    virtual bool HasPhraseValueText() const = 0;
    virtual void ClearPhrasePendingSearch() = 0;
    // The phrase list the text search reads (null without one).
    virtual PhraseTypeList* PhraseList() const { return nullptr; }

protected:
    ~IDefinitionManager() = default;
};

// The world-map area loader: Ready once the area data are loaded.
class IWorldMapLoader {
public:
    virtual const ArchiveStatus* Run() = 0;

protected:
    ~IWorldMapLoader() = default;
};

// The player's variable domain and the inventory store.
class IPlayerState {
public:
    // Next changed variable id, -1 when none is left.
    virtual int32_t CollectChange() = 0;
    virtual int32_t IntValue(int32_t varId) const = 0;
    virtual void ClearVariables() = 0;
    virtual void ClearInventories() = 0;

protected:
    ~IPlayerState() = default;
};

// The keyed values with the interface's applier: active entries, then the released ones due
// by nowMs; the applied keys are erased.
class IKeyedValues {
public:
    virtual void ApplyDue(uint64_t nowMs) = 0;

protected:
    ~IKeyedValues() = default;
};

// The reports to the game server and the client variable domain.
class IClientServices {
public:
    virtual void SendWindowStatus() = 0;
    virtual void SendKeyedValueAck() = 0;
    virtual void SendClientVarBatch() = 0;
    virtual void SendInWorldReports() = 0;
    virtual void SendPingReport() = 0;
    virtual void ResetClientVarSentCount() = 0;

protected:
    ~IClientServices() = default;
};

// The login module and its social login, step by step.
class ILoginSteps {
public:
    virtual void Update() = 0;
    // A lobby or world login request is running.
    virtual bool RequestRunning() const = 0;
    virtual void SetConfigReloaded() = 0;
    // Decrements a running session countdown; true when one ran.
    virtual bool TickSessionCountdown() = 0;
    // The social login's per-tick step.
    virtual void StepSocialLogin() = 0;

protected:
    ~ILoginSteps() = default;
};

// The world view.
class IWorldView {
public:
    virtual bool HasValidFocus() const = 0;
    virtual int32_t Readiness() const = 0;
    virtual void WorldTick(int32_t tickCount, int32_t frameCount) = 0;
    virtual void UpdateSceneFocus() = 0;
    // Releases the focus scene; coordinates -1, 0, 0.
    virtual void ClearFocus() = 0;
    // The active camera: has targets; tell it a view distance was set; its distance for the
    // current scene.
    virtual bool CameraHasTargets() const = 0;
    virtual void NotifyViewDistanceSet() = 0;
    virtual float CameraViewDistance() const = 0;

protected:
    ~IWorldView() = default;
};

// The interface manager with its timed messages.
class IInterfaceManager {
public:
    virtual void Update(bool lastTick) = 0;
    virtual bool HasRootInterface() const = 0;
    virtual void RestartRootModelAnimations() = 0;
    virtual void DropLoadedInterfaces() = 0;
    virtual void ApplyTwoTouch(const TwoTouchRecord& record) = 0;
    virtual void ClearTwoTouchState() = 0;
    virtual void RemoveExpiredTimedMessages(uint32_t tickCount) = 0;

protected:
    ~IInterfaceManager() = default;
};

class IScriptSystem {
public:
    virtual void Update() = 0;

protected:
    ~IScriptSystem() = default;
};

class IPacketDispatcher {
public:
    virtual void Process(bool read) = 0;
    virtual bool IsWorldConnected() const = 0;

protected:
    ~IPacketDispatcher() = default;
};

class IMinimenu {
public:
    virtual bool IsOpen() const = 0;
    virtual bool IsScriptDriven() const = 0;
    virtual void Clear(bool lastTick) = 0;
    virtual void Build() = 0;

protected:
    ~IMinimenu() = default;
};

// The GPU test run: while it runs, the session steps shrink.
class IGpuTestRun {
public:
    virtual bool GraphicsTestRunning() const = 0;

protected:
    ~IGpuTestRun() = default;
};

// The account creation session and the account appeal request.
class IAccountSessions {
public:
    virtual void PollAppeal() = 0;
    virtual void UpdateCreationConnection() = 0;

protected:
    ~IAccountSessions() = default;
};

class ISceneRenderer {
public:
    virtual void ApplyPendingChanges() = 0;
    virtual void SetDrawDistanceCode(int32_t code) = 0;
    virtual void SetFarDistance(float distance) = 0;

protected:
    ~ISceneRenderer() = default;
};

// The world manager's current scene, for the draw distance and the language reset.
class IWorldManager {
public:
    virtual bool HasCurrentScene() const = 0;
    virtual int32_t SceneMinimumCode() const = 0;
    virtual void SetSceneDrawDistance(int32_t code) = 0;
    virtual void MarkSceneForRebuild() = 0;
    // Fog of the current scene: false without fog settings.
    virtual bool SceneFog(float& maxDistance, float& start) const = 0;
    virtual void SetFogDistances(float nearDistance, float farDistance) = 0;
    // Resets and releases every scene; no current scene afterwards.
    virtual void ResetScenes() = 0;

protected:
    ~IWorldManager() = default;
};

class IAssetWorkers {
public:
    virtual void PumpJobs() = 0;

protected:
    ~IAssetWorkers() = default;
};

class ISoundManager {
public:
    virtual void PlayMusic(int32_t track, int32_t volume, bool loop) = 0;
    virtual void AgeCache() = 0;
    virtual void OnFocusRegained() = 0;

protected:
    ~ISoundManager() = default;
};

class IDebugOverlays {
public:
    // Every panel's tick, at the end of each logic tick.
    virtual void TickAll(uint64_t nowMs) = 0;

protected:
    ~IDebugOverlays() = default;
};

class ITickSyncTable {
public:
    virtual void SetCurrentTick(int32_t value) = 0;

protected:
    ~ITickSyncTable() = default;
};

class IPreferences {
public:
    virtual int32_t MaxForegroundFps() const = 0;
    virtual int32_t MaxBackgroundFps() const = 0;

protected:
    ~IPreferences() = default;
};

// Every neighbour the tick and the game client reach; any may be null.
struct ClientNeighbours {
    IContentStore* content = nullptr;
    ILoadTracker* loadTracker = nullptr;
    IDefinitionManager* definitions = nullptr;
    IWorldMapLoader* worldMap = nullptr;
    IPlayerState* playerState = nullptr;
    IKeyedValues* keyedValues = nullptr;
    IClientServices* services = nullptr;
    ILoginSteps* login = nullptr;
    IWorldView* worldView = nullptr;
    IInterfaceManager* interfaces = nullptr;
    IScriptSystem* scripts = nullptr;
    IPacketDispatcher* dispatcher = nullptr;
    IMinimenu* minimenu = nullptr;
    IGroupedRecords* groupedRecords = nullptr;
    IGpuTestRun* gpuTests = nullptr;
    IAccountSessions* accounts = nullptr;
    ISceneRenderer* renderer = nullptr;
    IWorldManager* worldManager = nullptr;
    IFontRegistry* fonts = nullptr;
    IAssetWorkers* assetWorkers = nullptr;
    ISoundManager* sound = nullptr;
    IDebugOverlays* overlays = nullptr;
    ITickSyncTable* tickSync = nullptr;
    IPreferences* preferences = nullptr;
    ChatHistory* chat = nullptr;
};

}  // namespace mrv
