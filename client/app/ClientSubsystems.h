// Every subsystem class the application holds, the packet dispatcher's view of the application,
// and the keyed values and the tick-synchronisation table as the client tick reaches them.
#pragma once

#include "app/IClientModule.h"
#include "client/app/BitSetModule.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/ClientRecords.h"
#include "client/app/ClientServices.h"
#include "client/app/GameClient.h"
#include "client/app/ClientInterfaceHost.h"
#include "client/app/ClientMenuHost.h"
#include "client/app/TickInterfaceManager.h"
#include "client/state/GroupedRecordCache.h"
#include "client/app/PhraseSearch.h"
#include "client/script/ScriptCache.h"
#include "client/app/SearchResultCursor.h"
#include "client/app/ServerSelection.h"
#include "client/state/ServerSlotTable.h"
#include "client/app/SocialLists.h"
#include "client/assets/HuffmanCodec.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/login/AccountSessions.h"
#include "client/login/LoginModule.h"
#include "client/protocol/DispatcherHost.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/TextureCreator.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/MapModules.h"
#include "client/camera/CameraPath.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldViewModule.h"
#include "client/script/ScriptSystem.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ChatHistory.h"
#include "client/state/GroupChannel.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/InterfaceTextOverlay.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/WorldTextList.h"
#include "client/text/SpriteGlyphMap.h"
#include "client/ui/OverheadOverlay.h"
#include "client/app/GpuTestRunner.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "storage/ObjectCacheStores.h"

namespace mrv {

// A forward declaration is enough here: the dispatcher host below keeps a reference, and its two
// main-state methods are declared without bodies, so this header needs no definition of the
// application.
class ClientApp;

// The application as the packet dispatcher reads it.
class ClientDispatcherHost final : public IDispatcherHost {
public:
    // The module arguments are references to the owners' unique_ptr objects, not to the modules.
    // The host may therefore be built while they are still empty, and it sees a module that is
    // created, replaced or reset later. The unique_ptr objects and the application must outlive
    // this host.
    ClientDispatcherHost(ClientApp& app, const std::unique_ptr<LoginModule>& login,
                         const std::unique_ptr<AccountCreationSession>& session,
                         const std::unique_ptr<ScriptSystem>& scripts)
        : m_app(app), m_login(login), m_session(session), m_scripts(scripts)
    {
    }
    int32_t GetMainState() const override;
    void SetMainState(int32_t state) override;
    // Without a login module the answer is 0, so a caller cannot tell a missing module from one
    // whose step is 0.
    int32_t GetLoginStep() const override { return m_login ? m_login->GetLoginStep() : 0; }
    int32_t GetLoginProgressState() const override { return m_session ? m_session->ProgressState() : 0; }
    // A missing script system counts as having nothing queued, the same answer as an idle one.
    bool HasQueuedScriptRequests() const override { return m_scripts && !m_scripts->IsIdle(); }

private:
    ClientApp& m_app;
    const std::unique_ptr<LoginModule>& m_login;
    const std::unique_ptr<AccountCreationSession>& m_session;
    const std::unique_ptr<ScriptSystem>& m_scripts;
};

// The keyed value store as the client tick runs it.
class TickKeyedValues final : public IKeyedValues {
public:
    explicit TickKeyedValues(KeyedValueStore& store) : m_store(store) {}
    // The tick clock is unsigned and the store takes signed milliseconds; the cast keeps the value
    // as long as it is below 2^63.
    void ApplyDue(uint64_t nowMs) override { m_store.ApplyDue(int64_t(nowMs)); }

private:
    KeyedValueStore& m_store;
};

// The process-wide tick-synchronisation table as the game client resets it.
class ProcessTickSync final : public ITickSyncTable {
public:
    void SetCurrentTick(int32_t value) override
    {
        // The instance is looked up at each call instead of being kept, so the table may be
        // created or removed between calls. While there is none, the value is dropped and not
        // applied later.
        if (TickSyncTable* table = TickSyncTable::Instance()) table->SetCurrentTick(value);
    }
};

// Objects without a place in the module list never follow the main state.
static_assert(!std::is_base_of_v<IClientModule, InterfaceTextOverlay>);
// These checks run at compile time: giving one of the listed classes IClientModule as a base,
// directly or through another class, stops the build. is_base_of_v needs the complete class to
// answer, so the headers that define these types have to stay included; a forward declaration
// would not do.
static_assert(!std::is_base_of_v<IClientModule, TypedListHolder>);
static_assert(!std::is_base_of_v<IClientModule, ChatChannelModule>);
static_assert(!std::is_base_of_v<IClientModule, SharedRefHolder>);
static_assert(!std::is_base_of_v<IClientModule, SpriteSetCache>);
static_assert(!std::is_base_of_v<IClientModule, TickEntityRefs>);
static_assert(!std::is_base_of_v<IClientModule, GroupedRecordCache>);
static_assert(!std::is_base_of_v<IClientModule, HuffmanCodec>);
static_assert(!std::is_base_of_v<IClientModule, CameraPathSet>);
static_assert(!std::is_base_of_v<IClientModule, SpriteGlyphMap>);

}  // namespace mrv
