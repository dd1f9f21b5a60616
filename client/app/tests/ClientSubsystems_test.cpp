// The client's subsystems as CreateSubsystems makes them: the module list after the server
// selection in its fixed order, the state change through it, the objects outside it, the
// process-wide entity references, the social-list game mode and the in-place capacities.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/ui/menu/Minimenu.h"
#include "client/app/tests/AllocationCountSupport.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/TickWorldView.h"
#include "client/assets/AssetWorkerService.h"
#include "core/thread/WorkerRegistry.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldObjects.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/scene/WorldViewModule.h"
#include "client/values/PrimeTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
// An empty tag whose one use is to pick a specialisation of the access template. Because it sits
// in an unnamed namespace it is a distinct type in each source file, so specialisations from
// several test files can be linked into one program without clashing.
struct ClientSubsystemsTag {};
}  // namespace

// The accessors return references or pointers into the live application, not copies, so a write
// through Modules or FrameNumber changes what the application itself sees. Those that dereference
// a member need Create to have run first.
template <>
class ClientAppTestAccessT<ClientSubsystemsTag> {
public:
    static std::vector<IClientModule*>& Modules(ClientApp& a) { return a.m_modules; }
    // Goes through the pointer the game client holds among its neighbours rather than through
    // m_Minimenu. A test can therefore tell whether the tick was wired to the same menu that the
    // application owns.
    static IMinimenu* TickMenu(ClientApp& a) { return a.m_GameClientObject->Neighbours().minimenu; }
    static IInterfaceHost& InterfaceHost(ClientApp& a) { return *a.m_ClientInterfaceHost; }
    // The members the list must hold, in their list order.
    static std::vector<std::pair<const char*, IClientModule*>> ListedMembers(ClientApp& a)
    {
        // Written out by hand so that the expected order does not depend on the list under test.
        // The pointers are read at the moment of the call, so call this after Create. The names
        // are string literals, which lets Forwarder keep them as bare pointers.
        return {{"ServerSelection", a.m_serverSelection.get()},
                {"ClientServices", a.m_ClientServices.get()},
                {"GameClient", a.m_GameClient.get()},
                {"ScreenRenderer", a.m_ScreenRenderer.get()},
                {"MinimapModule", a.m_MinimapModule.get()},
                {"WorldViewModule", a.m_WorldViewModule.get()},
                {"ScriptCache", a.m_ScriptCache.get()},
                {"WorldMapModule", a.m_WorldMapModule.get()},
                {"TextureCreator", a.m_TextureCreator.get()},
                {"Minimenu", a.m_Minimenu.get()},
                {"InterfaceManager", a.m_InterfaceManager.get()},
                {"ScriptSystem", a.m_ScriptSystem.get()},
                {"PacketDispatcher", a.m_PacketDispatcher.get()},
                {"ChatHistory", a.m_ChatHistory.get()},
                {"AccountCreationSession", a.m_AccountCreationSession.get()},
                {"AccountAppealRequest", a.m_AccountAppealRequest.get()},
                {"LoginModule", a.m_LoginModule.get()},
                {"KeyedValueStore", a.m_KeyedValueStore.get()},
                {"LocRequestQueue", a.m_LocRequestQueue.get()},
                {"SocialLists", a.m_SocialLists.get()},
                {"ServerSlotTable", a.m_ServerSlotTable.get()},
                {"BitSetModule", a.m_BitSetModule.get()},
                {"PlayerEntityList", a.m_PlayerEntityList.get()},
                {"ProjectileList", a.m_ProjectileList.get()},
                {"EffectEntityList", a.m_EffectEntityList.get()},
                {"ItemStackList", a.m_ItemStackList.get()},
                {"NpcEntityList", a.m_NpcEntityList.get()},
                {"TargetMarkerModule", a.m_TargetMarkerModule.get()},
                {"PathLineModule", a.m_PathLineModule.get()},
                {"HintIconSlots", a.m_HintIconSlots.get()},
                {"MarkerEntityList", a.m_MarkerEntityList.get()},
                {"SlotEntitySet", a.m_SlotEntitySet.get()},
                {"ObjectCacheStores", a.m_objectCacheStores.get()},
                {"SearchResultCursor", a.m_SearchResultCursor.get()},
                {"ActivityTimerModule", a.m_ActivityTimerModule.get()},
                {"TimedTextList", a.m_TimedTextList.get()}};
    }
    static ClientServices& Services(ClientApp& a) { return *a.m_ClientServices; }
    static ScreenRenderer& Screen(ClientApp& a) { return *a.m_ScreenRenderer; }
    static ScriptCache& Scripts(ClientApp& a) { return *a.m_ScriptCache; }
    static GroupedRecordCache& Groups(ClientApp& a) { return *a.m_GroupedRecordCache; }
    // The cast down to the concrete list is unchecked. It relies on CreateSubsystems having made
    // exactly this type, and the same holds for Effects below.
    static NpcEntityList& Npcs(ClientApp& a) { return static_cast<NpcEntityList&>(*a.m_NpcEntityList); }
    static EffectEntityList& Effects(ClientApp& a) { return static_cast<EffectEntityList&>(*a.m_EffectEntityList); }
    static AccountCreationSession& Creation(ClientApp& a) { return *a.m_AccountCreationSession; }
    static int32_t& FrameNumber(ClientApp& a) { return a.m_frameNumber; }
    static LocRequestQueue& LocRequests(ClientApp& a) { return *a.m_LocRequestQueue; }
    static TargetMarkerModule* Markers(ClientApp& a) { return a.m_TargetMarkerModule.get(); }
    static PathLineModule* Paths(ClientApp& a) { return a.m_PathLineModule.get(); }
    static IClientModule* Projectiles(ClientApp& a) { return a.m_ProjectileList.get(); }
    static IClientModule* ClickMarkers(ClientApp& a) { return a.m_MarkerEntityList.get(); }
    // Hands out the owning pointer itself, so a test can install a record, swap it or reset it
    // while the application runs.
    static std::unique_ptr<LocalPlayerState>& LocalPlayer(ClientApp& a) { return a.m_LocalPlayerState; }
    static auto& World(ClientApp& a) { return a.m_WorldManager; }
    static const WorldTickParts& TickParts(ClientApp& a) { return a.m_TickWorldView->Parts(); }
    static HandlerContext& Handlers(ClientApp& a) { return *a.m_HandlerContext; }
    static KeyedValueStore& KeyedValues(ClientApp& a) { return *a.m_KeyedValueStore; }
    // Covers the nine objects that are members of the application. The tenth unlisted object,
    // TickEntityRefs, is process-wide and is checked through its own Get.
    static bool HasUnlistedObjects(ClientApp& a)
    {
        return a.m_InterfaceTextOverlay && a.m_TypedListHolder && a.m_ChatChannelModule && a.m_SharedRefHolder &&
               a.m_SpriteSetCache && a.m_GroupedRecordCache && a.m_HuffmanCodec && a.m_CameraPathSet &&
               a.m_SpriteGlyphMap;
    }
    static bool UnlistedObjectsAreOutsideTheList(ClientApp& a)
    {
        // Their addresses never appear in the list (a cast would not even compile).
        const void* unlisted[] = {a.m_InterfaceTextOverlay.get(), a.m_TypedListHolder.get(),
                                  a.m_ChatChannelModule.get(),    a.m_SharedRefHolder.get(),
                                  a.m_SpriteSetCache.get(),       a.m_GroupedRecordCache.get(),
                                  a.m_HuffmanCodec.get(),         a.m_CameraPathSet.get(),
                                  a.m_SpriteGlyphMap.get(),       TickEntityRefs::Get()};
        // The types are unrelated, so the comparison is by plain address. With the full list this
        // makes 36 x 10 comparisons, and one match is enough to fail.
        for (IClientModule* m : a.m_modules)
            for (const void* u : unlisted)
                if (static_cast<const void*>(m) == u) return false;
        return true;
    }
};
namespace {
using ClientSubsystemsAccess = ClientAppTestAccessT<ClientSubsystemsTag>;
}  // namespace

namespace {

// Builds a three-argument command line in which the game number comes last, in decimal:
// GameArgs(3) yields the path, "5" and "3". The tests vary the game alone.
Args GameArgs(int game)
{
    Args args;
    args.Append("/opt/morvath/morvath");
    args.Append("5");
    args.Append(std::to_string(game).c_str());
    return args;
}

// Gives each test a fresh application, built but without subsystems. Creation is left to Create,
// so a test can first put something in place, such as a world manager or an existing entity list.
class ClientSubsystemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives any one application, and CreateSubsystems keeps a list that already
        // exists. Without this call, entries from an earlier test would carry over into this one.
        TickEntityRefs::Destroy();
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>());
    }
    void TearDown() override
    {
        // The application goes first and the process-wide list second, so whatever the
        // application's destruction still does with the list finds it alive.
        app.reset();
        TickEntityRefs::Destroy();
    }
    void Create(int game = 0)
    {
        // Parsing comes before creation because CreateSubsystems depends on the chosen game, for
        // example for the name normalisation mode.
        app->GetLaunchParameters().Parse(GameArgs(game));
        // Made ahead of the subsystems, the server selection takes position 0 of the module list
        // and the other 35 modules follow it. A null result leaves this helper before
        // CreateSubsystems runs.
        ASSERT_NE(app->CreateServerSelection(), nullptr);
        app->CreateSubsystems();
    }
    std::unique_ptr<ClientApp> app;
};

// Passes each change on to the real module and records who saw which pair.
struct Forwarder final : IClientModule {
    // Owns nothing: the name, the real module and the log must all outlive the forwarder.
    Forwarder(const char* n, IClientModule* m, std::vector<std::string>& log) : name(n), module(m), calls(log) {}
    void OnMainStateChange(int32_t oldState, int32_t newState) override
    {
        // The entry is written before the call is passed on, so the log shows the order in which
        // modules were reached, even if a module triggers something itself. A move from Lobby to
        // InWorld reads "TimedTextList 20>30".
        calls.push_back(std::string(name) + " " + std::to_string(oldState) + ">" + std::to_string(newState));
        module->OnMainStateChange(oldState, newState);
    }
    const char* name;
    IClientModule* module;
    // One log shared by all forwarders; the order of its entries is what the test examines.
    std::vector<std::string>& calls;
};

TEST_F(ClientSubsystemsTest, TheListHoldsTheMembersInTheirOrderAndAChangeRunsFromTheLast)
{
    Create();
    std::vector<IClientModule*>& modules = ClientSubsystemsAccess::Modules(*app);
    const auto members = ClientSubsystemsAccess::ListedMembers(*app);
    // Both sizes are asserted before the loop because it indexes the two lists with the same i.
    ASSERT_EQ(modules.size(), 36u);
    ASSERT_EQ(members.size(), 36u);
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_NE(members[i].second, nullptr) << members[i].first;
        EXPECT_EQ(modules[i], members[i].second) << "position " << i << " should be " << members[i].first;
    }

    // Happens before the forwarders are installed, so this change is not logged and the next one
    // starts from a known old state, the 20 in "20>30".
    app->SetMainState(MainState::Lobby);
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Forwarder>> forwarders;
    // A copy of the real pointers, needed both to build the forwarders and to put the list back at
    // the end.
    std::vector<IClientModule*> real = modules;
    for (size_t i = 0; i < real.size(); ++i) {
        forwarders.push_back(std::make_unique<Forwarder>(members[i].first, real[i], calls));
        // Writes into the application's own list through the reference, so SetMainState now calls
        // the forwarder in this position. The position is unchanged, which keeps the order under
        // test intact.
        modules[i] = forwarders.back().get();
    }
    app->SetMainState(MainState::InWorld);
    ASSERT_EQ(calls.size(), 36u);
    for (size_t i = 0; i < calls.size(); ++i) {
        // Changes run from the last module to the first, hence the mirrored index: call 0 is
        // member 35, TimedTextList, and call 35 is member 0, ServerSelection.
        EXPECT_EQ(calls[i], std::string(members[35 - i].first) + " 20>30");
    }
    EXPECT_EQ(calls.front(), "TimedTextList 20>30");
    EXPECT_EQ(calls.back(), "ServerSelection 20>30");
    // The real modules took it: the services sent the window status, the screen shows the
    // loading text with kind 5.
    EXPECT_EQ(ClientSubsystemsAccess::Services(*app).WindowStatusSends(), 1u);
    EXPECT_EQ(ClientSubsystemsAccess::Screen(*app).StatusKind(), ScreenRenderer::kLoadingKind);
    EXPECT_EQ(ClientSubsystemsAccess::Screen(*app).StatusText(), "Loading - please wait.");

    // Setting the state that is already current must notify nobody. The log is emptied first so
    // that any entry would have to come from this second call.
    calls.clear();
    app->SetMainState(MainState::InWorld);
    EXPECT_TRUE(calls.empty());
    // The forwarders die with this function while the application lives on until TearDown.
    // Restoring the real pointers keeps the list from pointing at destroyed objects.
    modules = real;
}

// Create is not called here: constructing the application in SetUp is enough to register the
// workers.
TEST_F(ClientSubsystemsTest, TheApplicationRegistersTheAssetWorkerFirstOfItsFourWorkerTypes)
{
    // Registered before any other test of the program could: the first application's order.
    const std::vector<std::string>& names = WorkerRegistry::Instance().RegisteredNames();
    const std::vector<std::string> types = {"AssetWorkerThread", "Kv5WorkerThread", "MixerWorker", "VorbisWorker"};
    std::vector<size_t> at;
    for (const std::string& type : types) {
        const auto it = std::find(names.begin(), names.end(), type);
        ASSERT_NE(it, names.end()) << type;
        at.push_back(size_t(it - names.begin()));
    }
    // Compares positions in the registry, not adjacency. Other worker types may stand between
    // these four as long as their relative order holds.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    WorkerThread* made = WorkerRegistry::Instance().CreateWorker("AssetWorkerThread");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<AssetWorkerService*>(made), nullptr);
    // CreateWorker returns a raw pointer, and this test disposes of the object itself.
    delete made;
}

// The interface host and ComponentMinimenu are compared with the menu by address. The tick's
// pointer has the interface type IMinimenu, so it is checked by effect instead: what it clears
// must disappear from the application's menu.
TEST_F(ClientSubsystemsTest, TheOptionMenuIsTheTicksTheInterfacesAndTheHoverTextsMenu)
{
    Create();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    app->SetMainState(MainState::Lobby);
    ASSERT_EQ(menu->Entries().size(), 1u);
    EXPECT_EQ(menu->Entries()[0]->m_verb, "Cancel");
    EXPECT_EQ(ClientSubsystemsAccess::InterfaceHost(*app).Menu(), menu);
    EXPECT_EQ(app->ComponentMinimenu(), menu);
    IMinimenu* tick = ClientSubsystemsAccess::TickMenu(*app);
    ASSERT_NE(tick, nullptr);
    // Adds a second entry beside "Cancel" so that the Clear below has something to remove.
    menu->AddEntry("Walk here", "", -1, GetMinimenuAction(23), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                   nullptr, false, 3);
    EXPECT_EQ(menu->Entries().size(), 2u);
    EXPECT_FALSE(tick->IsOpen());
    // Called through the tick's pointer but observed on the application's menu. The count falls
    // from 2 to 1, leaving "Cancel", which shows that both are the same object.
    tick->Clear(false);
    EXPECT_EQ(menu->Entries().size(), 1u);
    tick->Build();
    EXPECT_EQ(menu->DefaultEntry(), nullptr) << "Cancel alone";
}

TEST_F(ClientSubsystemsTest, AccountCreationIsBusyWhileItsConnectStepIsNotZero)
{
    Create();
    AccountCreationSession& session = ClientSubsystemsAccess::Creation(*app);
    // Zero is the one idle value. The other steps are samples from 1 to 30, so a check for a
    // particular step, or for a threshold above 1, would fail.
    for (const int32_t step : {0, 1, 10, 29, 30}) {
        session.SetProgressState(step);
        EXPECT_EQ(app->IsAccountCreationBusy(), step != 0) << step;
    }
    session.SetProgressState(0);
}

TEST_F(ClientSubsystemsTest, ObjectsWithoutAListPositionAreMadeButNotListed)
{
    // Checked at compile time: a type that does not derive from IClientModule cannot be put into
    // the module list, whatever CreateSubsystems does. The is_same checks below pin pairs of names
    // that must stay one type.
    static_assert(!std::is_base_of_v<IClientModule, InterfaceTextOverlay>);
    static_assert(!std::is_base_of_v<IClientModule, GroupedRecordCache>);
    static_assert(std::is_same_v<ScriptSenderRefs, TypedListHolder>);
    static_assert(std::is_same_v<ScriptSenderTexts, ChatChannelModule>);
    static_assert(std::is_same_v<LoginProgress, AccountCreationSession>);
    Create();
    EXPECT_TRUE(ClientSubsystemsAccess::HasUnlistedObjects(*app));
    EXPECT_NE(TickEntityRefs::Get(), nullptr);
    EXPECT_TRUE(ClientSubsystemsAccess::UnlistedObjectsAreOutsideTheList(*app));
}

TEST_F(ClientSubsystemsTest, TheEffectListReadsTheApplicationsFrameCounter)
{
    Create();
    const EffectListContext& context = ClientSubsystemsAccess::Effects(*app).Context();
    // Asserted before use because an empty callable must not be invoked.
    ASSERT_TRUE(context.frameCounter);
    for (int32_t frame : {1, 77, 4096}) {
        // The member changes after the effect list was wired up, so the callback has to read it on
        // every call. A value captured at creation would fail here.
        ClientSubsystemsAccess::FrameNumber(*app) = frame;
        EXPECT_EQ(context.frameCounter(), uint32_t(frame));
    }
    ASSERT_TRUE(context.currentScene);
    EXPECT_EQ(context.currentScene(), nullptr) << "no world scene before the world is entered";
}

// The tick parts and the handler context must hold the very modules that the application owns.
// Otherwise a request set by a packet handler would land in a module that the tick never moves.
TEST_F(ClientSubsystemsTest, TheWorldTickMovesTheTargetMarkersAndPathLines)
{
    Create();
    TargetMarkerModule* markers = ClientSubsystemsAccess::Markers(*app);
    PathLineModule* paths = ClientSubsystemsAccess::Paths(*app);
    ASSERT_NE(markers, nullptr);
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(ClientSubsystemsAccess::TickParts(*app).markers, markers);
    EXPECT_EQ(ClientSubsystemsAccess::TickParts(*app).paths, paths);
    EXPECT_EQ(ClientSubsystemsAccess::Handlers(*app).targetMarkers, markers);
    // A tile request waits while there is no local player and no scene; a main-state change
    // reaches the module through the list and keeps it pending.
    TargetMarkerRequest tile;
    tile.targetType = kTargetTile;
    // SetRequest answers with the slot it used, here the 4 that was asked for.
    ASSERT_EQ(markers->SetRequest(4, tile), 4);
    // One tick without a player or scene must neither drop the request nor build its marker: slot
    // 4 stays filled while Marker(4) stays null.
    WorldTick(ClientSubsystemsAccess::TickParts(*app), 1, 0);
    EXPECT_EQ(markers->Request(4).slot, 4);
    EXPECT_EQ(markers->Marker(4), nullptr);
}

TEST_F(ClientSubsystemsTest, TheWorldObjectPacketsAndTheTickReachTheProjectilesPathsAndClickMarkers)
{
    // The start-up makes the world manager before the subsystems.
    ClientSubsystemsAccess::World(*app) = std::make_unique<WorldManager>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Create();
    // The handler context knows the object by an interface, so the cast also proves which
    // implementation was connected. A wrong type gives null and stops the test before Parts is
    // read.
    auto* objects = dynamic_cast<WorldObjects*>(ClientSubsystemsAccess::Handlers(*app).worldObjects);
    ASSERT_NE(objects, nullptr) << "the world object handlers reach the world modules";
    EXPECT_EQ(objects->Parts().projectiles, ClientSubsystemsAccess::Projectiles(*app));
    EXPECT_EQ(objects->Parts().paths, ClientSubsystemsAccess::Paths(*app));
    EXPECT_EQ(objects->Parts().effects, &ClientSubsystemsAccess::Effects(*app));
    EXPECT_EQ(ClientSubsystemsAccess::TickParts(*app).markerList, ClientSubsystemsAccess::ClickMarkers(*app));
    // No world scene yet: a projectile has nowhere to go and the list stays empty.
    EXPECT_FALSE(objects->HasCurrentScene());
    ProjectileSpawn spawn;
    spawn.graphicId = 5;
    objects->Spawn(spawn);
    auto* projectiles = static_cast<ProjectileList*>(ClientSubsystemsAccess::Projectiles(*app));
    EXPECT_TRUE(projectiles->Projectiles().Entries().empty());
    // Without a scene both lookups answer -1 rather than 0, so callers can tell "no world" from a
    // real height or an empty set of flags.
    EXPECT_EQ(objects->GetGroundHeightAt(0, 3200, 3200), -1);
    EXPECT_EQ(objects->GetTileFlags(0, 50, 50), -1);

    // The local-player record's values reach the world manager with every tick.
    WorldManager* manager = ClientSubsystemsAccess::World(*app).get();
    ASSERT_NE(manager, nullptr);
    // The first tick runs before the test installs a record and shows the fallback values: 1 for
    // the player value and -1 for the appearance.
    WorldTick(ClientSubsystemsAccess::TickParts(*app), 1, 0);
    EXPECT_EQ(manager->localPlayerValue, 1);
    EXPECT_EQ(manager->localAppearance, -1);
    auto& record = ClientSubsystemsAccess::LocalPlayer(*app);
    // Installed after the tick was wired up, so the next tick sees it only if the record is looked
    // up afresh each time. Values 9 and 4 differ from the fallbacks, which makes the change
    // visible.
    record = std::make_unique<LocalPlayerState>();
    record->handedOverValue = 9;
    auto player = std::make_shared<PlayerEntity>();
    player->appearanceValue = 4;
    record->entity = player;
    WorldTick(ClientSubsystemsAccess::TickParts(*app), 2, 0);
    EXPECT_EQ(manager->localPlayerValue, 9);
    EXPECT_EQ(manager->localAppearance, 4);
    // Removes the entity but keeps the record, so the appearance must go back to -1 on the next
    // tick instead of keeping the old 4.
    record->entity.reset();
    WorldTick(ClientSubsystemsAccess::TickParts(*app), 3, 0);
    EXPECT_EQ(manager->localAppearance, -1) << "a record without a local player entity";
    record.reset();
}

TEST_F(ClientSubsystemsTest, AnExistingTickEntityListIsKeptWithItsEntries)
{
    // Runs between SetUp, which cleared the list, and Create, which must find this one and leave
    // it alone. Checking both the address and the entry rules out a replaced list as well as an
    // emptied one.
    TickEntityRefs* existing = TickEntityRefs::Create();
    auto entity = std::make_shared<SceneEntity>();
    existing->Entries().push_back(entity);
    Create();
    EXPECT_EQ(TickEntityRefs::Get(), existing);
    ASSERT_EQ(existing->Entries().size(), 1u);
    EXPECT_EQ(existing->Entries()[0], entity);
}

// Does not use the fixture, because every case needs an application of its own: CreateSubsystems
// may run once per application. Game 0 gives mode 1, game 3 gives mode 2, and the others listed
// give 0.
TEST(ClientSubsystems, TheSocialListModeFollowsTheGameRow)
{
    const struct {
        int game;
        int32_t mode;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 2}, {4, 0}};
    for (const auto& c : cases) {
        // No case expects -1, so a match proves that CreateSubsystems set the mode and that it was
        // not left over from the previous game.
        SetNameNormalisationMode(-1);
        TickEntityRefs::Destroy();
        ClientApp app{std::make_unique<test::NullDevice>()};
        app.GetLaunchParameters().Parse(GameArgs(c.game));
        ASSERT_NE(app.GetLaunchParameters().Game(), nullptr) << c.game;
        app.CreateSubsystems();
        EXPECT_EQ(NameNormalisationMode(), c.mode) << "game " << c.game;
    }
    // By now the last application has been destroyed at the end of its loop pass, so the list is
    // again released after its user.
    TickEntityRefs::Destroy();
}

TEST_F(ClientSubsystemsTest, ASecondRunIsAFatalAssertion)
{
    // In this style the child process starts the test program anew and runs this test from the
    // beginning, instead of continuing from a fork of a process that may have threads. Create is
    // therefore repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Create();
    ASSERT_EQ(ClientSubsystemsAccess::Modules(*app).size(), 36u);
    // The second call takes place in the child process, and its error output must contain "created
    // once". The application in this process is not touched by it.
    EXPECT_DEATH(app->CreateSubsystems(), "created once");
}

TEST_F(ClientSubsystemsTest, TheInPlaceTablesTakeTheirFullCapacityWithoutAHeapAllocation)
{
    Create();
    ScriptCache::Scripts& scripts = ClientSubsystemsAccess::Scripts(*app).Entries();
    GroupedRecordCache& groups = ClientSubsystemsAccess::Groups(*app);
    NpcEntityList& npcs = ClientSubsystemsAccess::Npcs(*app);
    KeyedValueStore& keyed = ClientSubsystemsAccess::KeyedValues(*app);
    EXPECT_EQ(scripts.Capacity(), 1024u);
    EXPECT_EQ(scripts.BudgetLimit(), 1024u);
    EXPECT_EQ(groups.First().Capacity(), 64u);
    // The bucket count is derived from the capacity plus one: 65 for the 64 entries here, 33 for
    // the 32 entries of the second table.
    EXPECT_EQ(groups.First().BucketCount(), LargestBucketPrimeAtMost(65));
    EXPECT_EQ(groups.First().BudgetLimit(), 64u);
    EXPECT_EQ(groups.Second().Capacity(), 32u);
    EXPECT_EQ(groups.Second().BucketCount(), LargestBucketPrimeAtMost(33));
    EXPECT_EQ(groups.Second().BudgetLimit(), 32u);

    // All scripts and NPC objects are made before counting starts. Their own allocations would
    // otherwise hide whether the tables allocate.
    std::vector<std::shared_ptr<Script>> made;
    for (int i = 0; i < 1024; ++i) made.push_back(std::make_shared<Script>(i));
    std::vector<std::shared_ptr<NpcEntity>> npcObjects;
    for (int i = 0; i < 1024; ++i) npcObjects.push_back(std::make_shared<NpcEntity>());
    const auto counted = test::CountAllocations([&] {
        // Keys are spread out but distinct, so each insert needs an entry of its own and the count
        // can reach the full 1024. The product is taken in 64 bits.
        for (int i = 0; i < 1024; ++i) scripts.Insert(uint64_t(i) * 7919, made[size_t(i)], 1);
        for (int i = 0; i < 64; ++i) groups.First().Insert(uint64_t(i) * 61, nullptr, 1);
        for (int i = 0; i < 32; ++i) groups.Second().Insert(uint64_t(i) * 31, nullptr, 1);
        for (int i = 0; i < 1024; ++i) EXPECT_TRUE(npcs.Add(i * 3, npcObjects[size_t(i)]));
        // 1,536 queued for the next tick, 512 released: every entry node and apply-queue node.
        for (int32_t i = 0; i < 1536; ++i) keyed.SetComponentColour(true, i, i);
        // These ids continue where the loop above stopped, so no entry is reused: 1536 + 512 =
        // 2048 entries. Passing false sends them to the release queue, while true above chose the
        // apply queue.
        for (int32_t i = 1536; i < 2048; ++i) keyed.SetComponentHidden(false, i, 1);
    });
#if MRV_RUNTIME_FLOOR
    // In builds with this macro set, the counter has to work. Elsewhere an invalid count is
    // tolerated and the allocation checks below compare a constant with itself.
    ASSERT_TRUE(counted.valid);
#endif
    // Without the program's operators (a sanitizer build) nothing is counted.
    const bool counting = counted.valid;
    EXPECT_EQ(counting ? counted.allocations : 0, 0);
    // The counts are checked as well as the allocations, since a table that refused or evicted
    // entries could also have stayed off the heap.
    EXPECT_EQ(scripts.Count(), 1024u);
    EXPECT_EQ(groups.First().Count(), 64u);
    EXPECT_EQ(groups.Second().Count(), 32u);
    EXPECT_EQ(npcs.Count(), 1024u);
    EXPECT_EQ(keyed.EntryCount(), 2048u);
    EXPECT_EQ(keyed.ApplyQueue().size(), 1536u);
    EXPECT_EQ(keyed.ReleaseQueue().size(), 512u);

    // One more entry goes to the allocator, and so does its apply-queue node: the pools are full.
    const auto beyond = test::CountAllocations([&] { keyed.SetComponentColour(true, 5000, 1); });
    // Id 5000 is new, so it needs two nodes, one for the entry and one for the queue. Exactly 2
    // shows that the pools were sized for 2048 and not more.
    EXPECT_EQ(counting ? beyond.allocations : 2, 2);

    LocRequestQueue& requests = ClientSubsystemsAccess::LocRequests(*app);
    // The queue must have its room reserved by the time the subsystems exist. Filling it with 256
    // null entries then stays within that reserve, and no tick runs here that would process them.
    EXPECT_GE(requests.Queue().capacity(), 256u);
    const auto queued = test::CountAllocations([&] {
        for (int i = 0; i < 256; ++i) requests.Queue().push_back(nullptr);
    });
    EXPECT_EQ(counting ? queued.allocations : 0, 0);
}

}  // namespace
}  // namespace mrv
