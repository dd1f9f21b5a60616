// What the script runtime reaches of the client that owns it: the first argument of every
// instruction handler. The application implements it (the rooms above hand their services in
// through it); a test implements only what it checks. Every getter may answer null.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/crash/CallStack.h"
#include "core/file/UserPaths.h"

namespace mrv {

class FontFace;
struct LanguageRecord;
struct LoginReplyRecord;
class LoginModule;
class NameList;
class PacketDispatcher;
class ServerConnection;
class SpriteGlyphMap;
class GroupMemberLists;
class InterfaceList;
class InterfaceManager;
class IScriptCache;
class KeyedValueStore;
class ParamTypeSource;
class MachineInfoBlock;
class OpenGLView;
class Preferences;
class SceneRenderer;
class TextureManager;
class VarDomain;
class DefinitionManager;
class GroupedRecordCache;
struct DefinitionSearchResults;
class InventoryStore;
class CellStateArray;
class VarDomainStore;
class IScriptWorlds;
class ScriptSceneAccess;
class ScriptSystem;
class AccountCreationSession;
class AccountAppealRequest;
class ScriptState;
class SocialScriptHost;
class ScriptClientState;
class WorldMapModule;

// One slot of the server's slot table as the scripts read it.
struct ScriptSlotView {
    int32_t status = 0;
    int32_t value = 0;
    int32_t id = -1;
    uint32_t values[4] = {0, 0, 0, 0};
};

// The load tracker as the loading instructions read it.
struct ScriptArchiveLoad {
    bool active = true;
    uint64_t size = 0;  // bytes
    uint32_t loaded = 0, total = 0, downloaded = 0, toDownload = 0;  // groups
    float weight = 0;
};
struct ScriptLoadStatus {
    int32_t state = 0;  // below 2 while the archive indexes are fetched
    int32_t indexCount = 0;
    int32_t indexPosition = -1;
    std::vector<ScriptArchiveLoad> archives;
    bool counting = false;  // the loaded and total counts are set
    uint32_t loadedCount = 0, totalCount = 0;
    float rate = 0;  // MiB per second
};

class ScriptClient {
public:
    virtual ~ScriptClient() = default;

    // Sends a script error report: text, the native frames (null for none) and the reporter's
    // flags (1 frames, 4 each distinct text once).
    virtual void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) = 0;

    // Domain 0: the client's own variable store.
    virtual VarDomain* ClientVariables() { return nullptr; }
    // Domain 2: the store kept inside the game client.
    virtual VarDomain* GameVariables() { return nullptr; }
    // Domain 6: the store the game client points to, null while it points nowhere.
    virtual VarDomain* LinkedVariables() { return nullptr; }
    // The holder of the current group channel (domain 9).
    virtual GroupMemberLists* GroupChannels() { return nullptr; }
    // The interface manager's list of interfaces (load hooks, component references).
    virtual InterfaceList* Interfaces() { return nullptr; }
    // The interface runtime: layout, layout parents and the queued hook events.
    virtual InterfaceManager* InterfaceRuntime() { return nullptr; }
    // The scripts the call instruction finds its callee in.
    virtual IScriptCache* Scripts() { return nullptr; }
    // The keyed values a script's write of a domain-2 variable touches.
    virtual KeyedValueStore* KeyedValues() { return nullptr; }
    // The parameter definitions (the definition manager); pending until it is ready.
    virtual ParamTypeSource* ParamTypes() { return nullptr; }
    // The inventories the server sent.
    virtual InventoryStore* Inventories() { return nullptr; }
    // The player's stat table the server fills.
    virtual const CellStateArray* Stats() { return nullptr; }
    // Domain 0 as the store that also keeps the cached quest-point total.
    virtual VarDomainStore* PlayerVariables() { return nullptr; }

    // The client's current language.
    virtual const LanguageRecord* Language() { return nullptr; }
    // The record the last completed login left, null before one.
    virtual const LoginReplyRecord* LoginRecord() { return nullptr; }
    // The local player's body type, -1 when the client knows none.
    virtual int32_t LocalPlayerBodyType() { return -1; }
    // The loaded font face of the id, null for none.
    virtual std::shared_ptr<FontFace> FindFontFace(int32_t) { return nullptr; }
    // The client's sprite glyph table.
    virtual SpriteGlyphMap* SpriteGlyphs() { return nullptr; }
    // The connection text packets go out on: the world's while connected, else the lobby's.
    virtual std::shared_ptr<ServerConnection> TextConnection() { return nullptr; }
    // The login module the login instructions drive, null when the client has none.
    virtual LoginModule* Login() { return nullptr; }
    // The packet dispatcher: the world and lobby connections and the connection-loss reason.
    virtual PacketDispatcher* Dispatcher() { return nullptr; }
    // The client application's main state (-1 when unknown) and its client kind (the login
    // code treats 7 and 8 apart).
    virtual int32_t CurrentMainState() { return -1; }
    virtual int32_t ClientKind() { return 5; }
    // The base address of the game's web site ("www" host, plain http, ending in "/"), empty when
    // the client has none.
    virtual std::string WebSiteAddress() { return std::string(); }
    // The wall clock and the monotonic clock the login record's times are kept against, in
    // milliseconds, and the C library's random numbers.
    virtual int64_t UnixTimeMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    virtual int64_t MonotonicMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    virtual int32_t RandomValue() { return std::rand(); }
    // The definition lists the definition, inventory, quest and requirement instructions read.
    virtual DefinitionManager* Definitions() { return nullptr; }
    // The column and table indexes of the database tables.
    virtual GroupedRecordCache* TableIndexes() { return nullptr; }
    // Whether the world the player is logged in to is a members' world (the stats' caps then
    // do not apply).
    virtual bool MembersWorld() { return false; }
    // The phrase text search: the number of results (-1 above its limit, 0 without phrases)
    // with the cursor at the first; then the next result's id, -1 past the last.
    virtual int32_t SearchPhrases(const std::string&, bool) { return 0; }
    virtual int32_t NextPhraseResult() { return -1; }


    // The player's preferences, null before the client made them.
    virtual Preferences* PreferenceStore() { return nullptr; }
    // After a script set a preference: the window-status message at once.
    virtual void SendWindowStatus() {}
    // Has the next client tick send the preference block to the server again.
    virtual void MarkPreferencesUnsent() {}
    // The machine-information record, null before it was filled.
    virtual const MachineInfoBlock* MachineInfo() { return nullptr; }
    // Whether the client's window has the input focus, and the system clipboard's text.
    virtual bool WindowFocused() { return false; }
    virtual std::string ClipboardText() { return {}; }
    // Ends the frame loop unless the content cache is being written; false when it was.
    virtual bool StopClient() { return false; }
    // The scene renderer (its interface scaler and back-buffer size), null without one.
    virtual SceneRenderer* Renderer() { return nullptr; }
    // The GPU test run: its state (1 before any run, 0 while one runs, 2 after), the tests it
    // holds with the share of them finished in percent, and the start of a run.
    virtual int32_t GpuRunState() { return 1; }
    virtual void GpuRunProgress(int32_t& count, float& percent)
    {
        count = 0;
        percent = 100.0f;
    }
    virtual void StartGpuRun() {}
    // The chat channel the player is in (its name empty outside one), null without one.
    virtual NameList* ChatChannel() { return nullptr; }
    // The launch value the world addresses carry as "a=%u".
    virtual int32_t LaunchValue() { return 0; }
    // The local player's index in the player slots, -1 without one.
    virtual int32_t LocalPlayerIndex() { return -1; }
    // The local-player record's index (-1 while it names no player) into index; false, index
    // left alone, when the client keeps no record.
    virtual bool LocalPlayerRecordIndex(int32_t& index)
    {
        (void)index;
        return false;
    }
    // The local player's name: the session's display name, else the name of the player at its
    // index; empty without either.
    virtual std::string LocalPlayerName() { return {}; }
    // The application's frame statistics: frames per second over the last window (truncated),
    // the average since start and the window's sample count.
    virtual void FrameStatistics(int32_t& fps, int32_t& averageFps, int32_t& samples)
    {
        fps = 0;
        averageFps = 0;
        samples = 0;
    }
    // The application's view (its display modes), null without a window.
    virtual OpenGLView* View() { return nullptr; }
    // Starts the content download's counts again (nothing before the game started).
    virtual void ResetLoadProgress() {}
    // The world list of the lobby's world selection.
    virtual IScriptWorlds* Worlds() { return nullptr; }
    // The lobby's account-creation session and the account appeal.
    virtual AccountCreationSession* AccountCreation() { return nullptr; }
    virtual AccountAppealRequest* AccountAppeal() { return nullptr; }
    // The two value pairs and the text the application holds for the scripts (all zero and
    // empty until something fills them).
    virtual void HeldValues(int32_t (&pairA)[2], int32_t (&pairB)[2], std::string& text)
    {
        pairA[0] = pairA[1] = pairB[0] = pairB[1] = 0;
        text.clear();
    }
    // The requirement-list search result the search instructions walk: a new one is read from
    // its first id; the next id (-1 past the end or without one); back to the first id, giving
    // the number of ids (0 without a result).
    virtual void SetRequirementSearchResult(std::shared_ptr<const std::vector<int32_t>>) {}
    virtual int32_t NextRequirementSearchResult() { return -1; }
    virtual int32_t RestartRequirementSearch() { return 0; }
    // Slot `slot` of row `row` of the server's slot table; false outside the table.
    virtual bool ServerSlot(int32_t, int32_t, ScriptSlotView&) { return false; }
    // Reading the phrase search's results starts again at the first.
    virtual void RewindPhraseResults() {}
    // The texture manager the interface components' sprites come from; none without a renderer.
    virtual TextureManager* SpriteTextures() { return nullptr; }
    // The chat, social and group state the social instructions read and change.
    virtual SocialScriptHost* Social() { return nullptr; }

    // The load tracker's figures; false before the game made the tracker. Its fetch switch.
    virtual bool LoadStatus(ScriptLoadStatus&) { return false; }
    virtual void SetLoadSwitch(bool) {}
    // This process's single-instance slot, 0..15 (-1 when every slot is taken).
    virtual int32_t InstanceSlot() { return GetInstanceIndex(); }
    // Whether the window is in full screen.
    virtual bool FullScreen() { return false; }
    // The state the camera, world-point and client-state instructions reach; none by default.
    virtual ScriptClientState* ClientState() { return nullptr; }

    // The number of instructions the running execution has executed, the current one included;
    // 0 without a running script system.
    uint32_t ExecutedInstructions() const;
    // The world-map module that keeps the world map's view (null without one).
    virtual WorldMapModule* WorldMap() { return nullptr; }

    // The scene, the option menu and the local player as the subject instructions reach them.
    virtual ScriptSceneAccess* SceneAccess() { return nullptr; }

    // The script system that runs on this client (set while it lives).
    ScriptSystem* RunningSystem() const { return m_system; }
    void SetRunningSystem(ScriptSystem* system) { m_system = system; }

    // The search results of the script system that runs on this client (set while it lives).
    DefinitionSearchResults* SearchResults() const { return m_searchResults; }
    void SetSearchResults(DefinitionSearchResults* results) { m_searchResults = results; }

private:
    DefinitionSearchResults* m_searchResults = nullptr;
    ScriptSystem* m_system = nullptr;
};

}  // namespace mrv
