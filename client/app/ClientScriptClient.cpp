// The script runtime's view of the client application.
#include "client/app/ClientScriptClient.h"

#include "client/app/ClientApp.h"
#include "client/app/ClientRecords.h"
#include "client/app/ClientScriptState.h"
#include "client/app/ClientServices.h"
#include "client/app/GameClient.h"
#include "client/app/LaunchParameters.h"
#include "client/app/PhraseSearch.h"
#include "client/app/SearchResultCursor.h"
#include "client/state/ServerSlotTable.h"
#include "client/app/GpuTestRunner.h"
#include "client/app/ReportConnections.h"
#include "client/app/ClientSceneAccess.h"
#include "client/app/ScriptWorldList.h"
#include "client/app/ClientSocialScriptHost.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/app/WorldUrl.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/login/AccountSessions.h"
#include "client/login/LoginModule.h"
#include "client/login/LoginRecords.h"
#include "client/script/ScriptCache.h"
#include "client/state/GroupedRecordCache.h"
#include "client/ui/InterfaceManager.h"
#include "app/system/Clipboard.h"
#include "client/content/ArchiveStore.h"
#include "client/content/ArchiveLoadProgress.h"
#include "client/state/SocialLists.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"

namespace mrv {
namespace {

// The launch parameter the world addresses carry as "a=%u".
constexpr uint32_t kWorldAddressLaunchValue = 7;
// The launch parameters held for scripts: two 64-bit values as (high, low) halves, and a text.
constexpr uint32_t kHeldPairA[2] = {34, 18};
// The order of the numbers matters: HeldValues copies element 0 to element 0, so the high half is
// parameter 52 and the low half 51.
constexpr uint32_t kHeldPairB[2] = {52, 51};
constexpr uint32_t kHeldText = 30;

// Serves the script runtime by forwarding each request to the module that the application has at
// that moment, so no module pointer is cached here. Where a module may be absent, the method
// answers with a neutral value (null, false, 0 or -1) or does nothing, and scripts can run before
// everything is set up. The object itself owns just the world list, the social host, the script
// state and the scene access. It refers to the application without owning it, so the application
// must outlive it.
class ClientScriptClient final : public ScriptClient {
public:
    explicit ClientScriptClient(ClientApp& app)
        : m_app(app), m_worlds(app), m_social(app), m_state(MakeClientScriptState(app)), m_scene(app) {}

    // With no reporter the error is dropped without a trace.
    void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) override
    {
        if (ClientErrorReporter* reporter = m_app.GetClientErrorReporter()) reporter->Report(text, frames, flags);
    }
    VarDomain* ClientVariables() override { return &m_app.GetVariableStore(); }
    VarDomain* GameVariables() override
    {
        GameClient* game = m_app.GetGameClient();
        // These variables are a direct member of the game client, so they exist as soon as it
        // does.
        return game != nullptr ? &game->clientVars : nullptr;
    }
    VarDomain* LinkedVariables() override
    {
        GameClient* game = m_app.GetGameClient();
        // These are held through a pointer, so the result can be null even while a game client
        // exists; callers have to test it separately from GameVariables.
        return game != nullptr ? game->serverVars.get() : nullptr;
    }
    GroupMemberLists* GroupChannels() override { return m_app.GetGroupChannel(); }
    InterfaceList* Interfaces() override
    {
        InterfaceManager* manager = m_app.GetInterfaceManager();
        return manager != nullptr ? manager->Interfaces() : nullptr;
    }
    InterfaceManager* InterfaceRuntime() override { return m_app.GetInterfaceManager(); }
    IScriptCache* Scripts() override { return m_app.GetScriptCache(); }
    KeyedValueStore* KeyedValues() override { return m_app.GetKeyedValueStore(); }
    WorldMapModule* WorldMap() override { return m_app.GetWorldMapModule(); }
    ParamTypeSource* ParamTypes() override { return m_app.GetDefinitionManager(); }
    InventoryStore* Inventories() override { return m_app.GetInventoryStore(); }
    const CellStateArray* Stats() override
    {
        GameClient* game = m_app.GetGameClient();
        return game != nullptr ? game->statCells.get() : nullptr;
    }
    VarDomainStore* PlayerVariables() override { return &m_app.GetVariableStore(); }
    const LanguageRecord* Language() override { return m_app.CurrentLanguage(); }
    // Hands out a bare pointer without a share in the record, so it is good only while the record
    // is kept alive elsewhere. Callers should ask again rather than store it.
    const LoginReplyRecord* LoginRecord() override { return m_app.GetLoginReplyRecord().get(); }
    int32_t LocalPlayerBodyType() override { return m_app.LocalPlayerBodyType(); }
    std::shared_ptr<FontFace> FindFontFace(int32_t fontId) override
    {
        DefinitionManager* definitions = m_app.GetDefinitionManager();
        return definitions != nullptr ? definitions->GetFontMetrics(fontId) : nullptr;
    }
    SpriteGlyphMap* SpriteGlyphs() override { return m_app.GetSpriteGlyphMap(); }
    // Returned as a shared pointer, so the caller holds the connection alive for as long as it
    // writes to it.
    std::shared_ptr<ServerConnection> TextConnection() override { return WorldElseLobbyConnection(&m_app); }
    LoginModule* Login() override { return m_app.GetLoginModule(); }
    IScriptWorlds* Worlds() override { return &m_worlds; }
    AccountCreationSession* AccountCreation() override { return m_app.GetAccountCreationSession(); }
    AccountAppealRequest* AccountAppeal() override { return m_app.GetAccountAppealRequest(); }
    PacketDispatcher* Dispatcher() override { return m_app.GetPacketDispatcher(); }
    int32_t CurrentMainState() override { return int32_t(m_app.GetMainState()); }
    int32_t ClientKind() override { return LoginModule::kClientKind; }
    std::string WebSiteAddress() override { return WorldUrl::Build(m_app.GetLaunchParameters(), "www", false); }
    int64_t MonotonicMs() override { return m_app.MonotonicMs(); }
    DefinitionManager* Definitions() override { return m_app.GetDefinitionManager(); }
    GroupedRecordCache* TableIndexes() override { return m_app.GetGroupedRecordCache(); }
    // Until a flags record exists the answer is false, the same as for a world whose flag is not
    // set.
    bool MembersWorld() override
    {
        const std::shared_ptr<LoginFlagsRecord>& flags = m_app.GetLoginFlagsRecord();
        return flags != nullptr && flags->m_contentFlag;
    }
    // The phrase calls share the application's one PhraseSearch: this one runs the search,
    // NextPhraseResult takes the results in turn and RewindPhraseResults goes back over them.
    // Without a search object this gives 0 and the next call -1, so a script sees no results.
    int32_t SearchPhrases(const std::string& text, bool secondGroup) override
    {
        PhraseSearch* search = m_app.GetPhraseSearch();
        return search != nullptr ? search->SearchByText(text, secondGroup) : 0;
    }
    int32_t NextPhraseResult() override
    {
        PhraseSearch* search = m_app.GetPhraseSearch();
        return search != nullptr ? search->Next() : -1;
    }
    Preferences* PreferenceStore() override { return m_app.GetPreferences(); }
    void SendWindowStatus() override
    {
        if (ClientServices* services = m_app.GetClientServices()) services->SendWindowStatus();
    }
    void MarkPreferencesUnsent() override
    {
        // Lowers the flag and sends nothing from here, so marking several changes in a row has the
        // same effect as marking one.
        if (ClientServices* services = m_app.GetClientServices()) services->preferencesSent = false;
    }
    const MachineInfoBlock* MachineInfo() override { return &m_app.GetMachineInfo(); }
    bool WindowFocused() override { return m_app.IsWindowFocused(); }
    std::string ClipboardText() override
    {
        std::string text;
        GetClipboardText(text);
        return text;
    }
    bool StopClient() override
    {
        ArchiveStore* store = m_app.GetArchiveStore();
        // A cache move in progress blocks the stop. The false result tells the script that the
        // client carries on and that it may ask again later. Without a store there is no move to
        // wait for.
        if (store != nullptr && store->IsCacheMoveInProgress()) return false;
        m_app.SetRunning(false);
        return true;
    }
    SceneRenderer* Renderer() override { return m_app.GetSceneRenderer(); }
    int32_t GpuRunState() override
    {
        GpuTestRunner* runner = m_app.GetGpuTestRunner();
        // A missing runner reads as idle, so a script needs no separate case for it.
        return runner != nullptr ? runner->State() : GpuTestRunner::kIdle;
    }
    void GpuRunProgress(int32_t& count, float& percent) override
    {
        // Returning the call ends the method here, so the base class's version below fills the two
        // values only when there is no runner.
        if (GpuTestRunner* runner = m_app.GetGpuTestRunner()) return runner->GetProgress(count, percent);
        ScriptClient::GpuRunProgress(count, percent);
    }
    NameList* ChatChannel() override { return m_app.GetChatChannelModule(); }
    int32_t LaunchValue() override { return m_app.GetLaunchParameters().Int(kWorldAddressLaunchValue); }
    // The first pass copies parameters 34 and 52, the high halves, and the second 18 and 51, the
    // low halves. The halves are signed 32-bit numbers, so whoever joins them must take the low
    // one as unsigned: high 1 and low -1 make 0x1FFFFFFFF, or 8589934591.
    void HeldValues(int32_t (&pairA)[2], int32_t (&pairB)[2], std::string& text) override
    {
        const LaunchParameters& launch = m_app.GetLaunchParameters();
        for (size_t i = 0; i < 2; ++i) {
            pairA[i] = launch.Int(kHeldPairA[i]);
            pairB[i] = launch.Int(kHeldPairB[i]);
        }
        text = launch.String(kHeldText);
    }
    // -1 stands both for a missing record and for a record whose index is still -1.
    // LocalPlayerRecordIndex is the call that tells the two apart.
    int32_t LocalPlayerIndex() override
    {
        const LocalPlayerState* local = m_app.GetLocalPlayerState();
        return local != nullptr ? local->playerIndex : -1;
    }
    // True means that a record exists, even if its index is -1. On false the caller's index is
    // left as it was.
    bool LocalPlayerRecordIndex(int32_t& index) override
    {
        const LocalPlayerState* local = m_app.GetLocalPlayerState();
        if (local == nullptr) return false;
        index = local->playerIndex;
        return true;
    }
    std::string LocalPlayerName() override { return m_app.GetLocalPlayerName(); }
    void FrameStatistics(int32_t& fps, int32_t& averageFps, int32_t& samples) override
    {
        fps = int32_t(m_app.m_frameStats.fps);
        averageFps = m_app.m_frameStats.averageFps;
        samples = int32_t(m_app.m_frameStats.window);
    }
    OpenGLView* View() override { return m_app.GetView().get(); }
    ScriptClientState* ClientState() override { return m_state.get(); }
    // Does nothing while there is no progress object, as does SetLoadSwitch, so a switch set that
    // early is not remembered.
    void ResetLoadProgress() override
    {
        if (ArchiveLoadProgress* progress = m_app.GetArchiveLoadProgress()) progress->Reset();
    }
    void StartGpuRun() override
    {
        if (GpuTestRunner* runner = m_app.GetGpuTestRunner()) runner->Start();
    }
    void SetRequirementSearchResult(std::shared_ptr<const std::vector<int32_t>> result) override
    {
        // The list is shared and read-only, so moving the pointer hands it over without copying
        // the numbers. Without a cursor the result is discarded.
        if (SearchResultCursor* cursor = m_app.GetSearchResultCursor()) cursor->SetResult(std::move(result));
    }
    // Takes results from the cursor that SetRequirementSearchResult filled, so that call has to
    // come first; RestartRequirementSearch resets the same cursor. With no cursor this gives -1
    // and the restart 0.
    int32_t NextRequirementSearchResult() override
    {
        SearchResultCursor* cursor = m_app.GetSearchResultCursor();
        return cursor != nullptr ? cursor->NextResult() : -1;
    }
    int32_t RestartRequirementSearch() override
    {
        SearchResultCursor* cursor = m_app.GetSearchResultCursor();
        return cursor != nullptr ? cursor->Reset() : 0;
    }
    void RewindPhraseResults() override
    {
        if (PhraseSearch* search = m_app.GetPhraseSearch()) search->Rewind();
    }
    bool ServerSlot(int32_t row, int32_t slot, ScriptSlotView& out) override
    {
        const ServerSlotTable* table = m_app.GetServerSlotTable();
        // The signs are tested before the casts because a negative number would turn into a huge
        // index: -1 becomes 4294967295.
        const ServerSlotTable::Slot* found =
            table != nullptr && row >= 0 && slot >= 0 ? table->Get(uint32_t(row), uint32_t(slot)) : nullptr;
        // A slot that is not found leaves the caller's view untouched, so its fields mean
        // something only after true.
        if (found == nullptr) return false;
        // The names differ between the two sides: the slot's kind becomes the status and its
        // second value the value.
        out.status = found->kind;
        out.value = int32_t(found->secondValue);
        out.id = found->id;
        for (size_t i = 0; i < 4; ++i) out.values[i] = found->values[i];
        return true;
    }
    TextureManager* SpriteTextures() override { return m_app.ComponentTextures(); }
    // Copies the progress into plain fields, so the script works on a snapshot that does not
    // change as loading goes on. On false, out keeps what it held before.
    bool LoadStatus(ScriptLoadStatus& out) override
    {
        const ArchiveLoadProgress* progress = m_app.GetArchiveLoadProgress();
        if (progress == nullptr) return false;
        out.state = int32_t(progress->State());
        // This is the size of the list copied below, so it equals the number of entries in
        // out.archives on return.
        out.indexCount = int32_t(progress->PerArchive().size());
        out.indexPosition = progress->IndexPosition();
        // The caller may pass the same object again; without clearing, a second call with 40
        // archives would leave 80 entries.
        out.archives.clear();
        for (const ArchiveProgress& p : progress->PerArchive()) {
            ScriptArchiveLoad a;
            // Archives that are not counted are still added, marked inactive, so an entry's
            // position in the copy matches its position in the progress list.
            a.active = p.counted != 0;
            a.size = p.size;
            a.loaded = p.available;
            a.total = p.groupCount;
            a.downloaded = p.downloaded;
            a.toDownload = p.toDownload;
            a.weight = p.weight;
            out.archives.push_back(a);
        }
        // Turns true as soon as the expected byte total is no longer zero.
        out.counting = progress->ExpectedBytes() != 0;
        out.loadedCount = uint32_t(progress->AvailableGroups());
        out.totalCount = uint32_t(progress->TotalGroups());
        out.rate = progress->Rate();
        return true;
    }
    void SetLoadSwitch(bool on) override
    {
        if (ArchiveLoadProgress* progress = m_app.GetArchiveLoadProgress()) progress->SetActive(on);
    }
    bool FullScreen() override
    {
        // Holds its own share of the view, so the view stays alive through the calls below. A
        // missing view or window counts as not full screen.
        const std::shared_ptr<OpenGLView> view = m_app.GetView();
        return view != nullptr && view->GetWindow() != nullptr && view->GetWindow()->IsFullScreen();
    }
    // Points at a member, so it is never null, but it is good only as long as this object lives.
    // The same goes for Worlds and SceneAccess.
    SocialScriptHost* Social() override { return &m_social; }
    ScriptSceneAccess* SceneAccess() override { return &m_scene; }

private:
    ClientApp& m_app;
    ScriptWorldList m_worlds;
    ClientSocialScriptHost m_social;
    // Created once in the constructor and kept, so each ClientState call returns the same object
    // and what it holds lasts from one script call to the next.
    std::unique_ptr<ScriptClientState> m_state;
    ClientSceneAccess m_scene;
};

}  // namespace

// The class is local to this file, so code elsewhere creates it through this function and knows it
// only as a ScriptClient. The caller owns the result and must destroy it before the application.
std::unique_ptr<ScriptClient> MakeClientScriptClient(ClientApp& app) { return std::make_unique<ClientScriptClient>(app); }

}  // namespace mrv
