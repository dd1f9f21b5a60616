// The subsystems on their own: what a main-state change does to each, the release of the
// records that are not modules (nothing in place is ever handed to the allocator), and the
// tooltip box's place among the render device's listeners.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/AllocationCountSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// The scene the effect lists put their world effects on.
struct EffectScene {
    // One world with one root node serves every effect list in these tests. The world's entityRoot
    // is a raw pointer, so this struct owns the node and the destructor has to delete it.
    EffectScene()
    {
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        world->entityRoot = new SceneNode(0);
    }
    ~EffectScene()
    {
        // The world is handed out as a shared_ptr and may outlive this struct, so the pointer is
        // cleared after the delete instead of being left dangling.
        delete world->entityRoot;
        world->entityRoot = nullptr;
    }
    std::shared_ptr<EntityWorld> world;
};

// Built on the first call and kept until the program ends, so a run that makes no effect list
// never builds it. Because tests share the root, a test has to compare its child count with a
// value taken beforehand, not with zero.
EffectScene& SharedEffectScene()
{
    static EffectScene scene;
    return scene;
}

// With persistent set, the list keeps a record beside the effect itself; the EffectEntityList
// cases below need that record to tell a dropped effect from a dropped record.
EffectSpawn PersistentSpawn()
{
    EffectSpawn spawn;
    spawn.effectId = 7;
    spawn.persistent = 1;
    return spawn;
}

// Records its removal.
struct RemovedEntity final : SceneEntity {
    // Only a reference is kept, so the counter has to outlive the entity and whichever module
    // still holds it.
    explicit RemovedEntity(int& removed) : count(removed) {}
    void OnRemove() override { ++count; }
    int& count;
};

// One row of the state-change table. The module and effect strings only label a failure; the two
// states are passed to OnMainStateChange, and run carries the typed part behind a type-free
// signature so that rows for different modules fit in one array.
struct StateCase {
    const char* module;
    int32_t oldState;
    int32_t newState;
    const char* effect;
    // Makes the module, arranges it, and returns the check of the effect after the change.
    std::function<std::function<void()>(std::function<void(IClientModule&)> change)> run;
};

// Picks the constructor call by module type, with null for the hosts wherever the module is built
// without one. A module type with another constructor signature needs its own branch, since the
// last one passes a single null.
template <typename M>
std::shared_ptr<M> MakeModule()
{
    if constexpr (std::is_same_v<M, ScreenRenderer>) {
        return std::make_shared<M>(nullptr, nullptr, nullptr, nullptr, nullptr);
    } else if constexpr (std::is_same_v<M, ChatHistory>) {
        return std::make_shared<M>(nullptr, nullptr);
    } else if constexpr (std::is_same_v<M, EffectEntityList>) {
        // The list asks for its scene through this callback, so effects added in a test land under
        // the shared scene's root node.
        EffectListContext context;
        context.currentScene = [] { return SharedEffectScene().world; };
        return std::make_shared<M>(nullptr, std::move(context));
    } else if constexpr (std::is_same_v<M, AccountCreationSession> || std::is_same_v<M, AccountAppealRequest>) {
        // The application is both hosts; it holds the module it made.
        struct Owned {
            // Declared before the module because the module is built from references to it;
            // members are destroyed in reverse order, so the module also goes first.
            ClientApp app{std::make_unique<test::NullDevice>()};
            M module{static_cast<LoginHost&>(app), static_cast<AccountSessionHost&>(app)};
        };
        // The returned pointer aliases the module but shares ownership of the whole Owned object.
        // The application therefore lives as long as anyone holds the module, including the check
        // that runs later.
        auto owned = std::make_shared<Owned>();
        return std::shared_ptr<M>(owned, &owned->module);
    } else {
        return std::make_shared<M>(nullptr);
    }
}

// Turns a typed arrange and check into the type-free function of a StateCase. Nothing is built
// here: the module is made when the row is run, so each run starts from a new one.
template <typename M>
std::function<std::function<void()>(std::function<void(IClientModule&)>)> With(std::function<void(M&)> arrange,
                                                                                std::function<void(M&)> check)
{
    // Arranges, then applies the change, then hands back the check without running it. An ASSERT
    // that fails inside arrange leaves just that lambda, so the change and the check still follow.
    return [arrange, check](std::function<void(IClientModule&)> change) -> std::function<void()> {
        auto module = MakeModule<M>();
        arrange(*module);
        change(*module);
        // Capturing the shared pointer keeps the module alive after this function returns, until
        // the caller drops the check.
        return [module, check] { check(*module); };
    };
}

// Two component values and one change mark. Left alone, they read back as 2 entries, 2 queued
// items, a receive count of 1 and a pending acknowledgement, which is what ExpectKeyedKept looks
// for.
void FillKeyed(KeyedValueStore& s)
{
    s.SetComponentColour(true, 1, 2);
    s.SetComponentText(false, 3, "six");
    s.MarkChanged();
}
void ExpectKeyedCleared(KeyedValueStore& s)
{
    EXPECT_TRUE(s.EntryCount() == 0 && s.ApplyQueue().empty() && s.ReleaseQueue().empty());
    EXPECT_EQ(s.ReceiveCount(), 0);
    EXPECT_FALSE(s.AckPending());
}
void ExpectKeyedKept(KeyedValueStore& s)
{
    EXPECT_EQ(s.EntryCount(), 2u);
    // The queue sizes are added, so the check holds however the two entries are split between
    // applying and releasing.
    EXPECT_EQ(s.ApplyQueue().size() + s.ReleaseQueue().size(), 2u);
    EXPECT_EQ(s.ReceiveCount(), 1);
    EXPECT_TRUE(s.AckPending());
}

// Runs every row on a module of its own: arrange, one OnMainStateChange, check. Rows that expect
// nothing to happen matter as much as the others, since they pin which state pairs a module must
// ignore.
TEST(SubsystemStates, EachModuleTakesTheStateChangeItsFaceStates)
{
    // Static, so the entity lambdas in the table can use it without capturing it.
    static int removed = 0;
    using ACS = AccountCreationSession;
    // Ticks, attempts, step, connect result, create, check A, check B and text results.
    const std::vector<int32_t> lobbySession{0, 0, 10, -3, -2, -2, -2, -2};
    // The order here has to match lobbySession above, as the two vectors are compared element by
    // element. The session rows start from progress 30, so the three outcomes stay apart: 10 for a
    // started session, 0 for idle, 30 for untouched.
    const auto fields = [](const ACS& s) {
        return std::vector<int32_t>{s.ConnectTicks(),  s.ConnectAttempts(), s.ProgressState(), s.ConnectResult(),
                                    s.CreateResult(),  s.CheckResultA(),    s.CheckResultB(),  s.TextResult()};
    };
    const StateCase cases[] = {
        {"AccountCreationSession", 20, 23, "lobby session starts",
         With<ACS>([](ACS& s) { s.SetProgressState(30); },
                   [=](ACS& s) { EXPECT_EQ(fields(s), lobbySession); })},
        {"AccountCreationSession", 23, 10, "progress idle",
         With<ACS>([](ACS& s) { s.SetProgressState(30); }, [](ACS& s) { EXPECT_EQ(s.ProgressState(), 0); })},
        {"AccountCreationSession", 10, 20, "nothing",
         With<ACS>([](ACS& s) { s.SetProgressState(30); }, [](ACS& s) { EXPECT_EQ(s.ProgressState(), 30); })},
        {"KeyedValueStore", 30, 20, "cleared", With<KeyedValueStore>(FillKeyed, ExpectKeyedCleared)},
        {"KeyedValueStore", 30, 35, "kept", With<KeyedValueStore>(FillKeyed, ExpectKeyedKept)},
        {"KeyedValueStore", 35, 30, "kept", With<KeyedValueStore>(FillKeyed, ExpectKeyedKept)},
        {"KeyedValueStore", 10, 20, "cleared", With<KeyedValueStore>(FillKeyed, ExpectKeyedCleared)},
        {"EffectEntityList", 20, 30, "state 0: effects and records dropped",
         With<EffectEntityList>(
             [](EffectEntityList& l) {
                 ASSERT_NE(l.AddWorldEffect({256, 0, 256, 0.0f, 0}, PersistentSpawn()), nullptr);
                 // Shows that there was a record to lose; without it the empty list after the
                 // change would prove nothing.
                 ASSERT_EQ(l.Records().size(), 1u);
             },
             [](EffectEntityList& l) {
                 EXPECT_TRUE(l.WorldEffects().empty());
                 EXPECT_TRUE(l.Records().empty());
                 EXPECT_EQ(l.replayState, 0);
             })},
        {"EffectEntityList", 20, 30, "state 1 moves to 2, records kept",
         With<EffectEntityList>(
             [](EffectEntityList& l) {
                 // Puts the list in replay state 1 before the effect is added. The same change
                 // from 20 to 30 that drops the records in state 0 then keeps them and moves the
                 // state on to 2.
                 l.SetDeviceLost(true);
                 ASSERT_NE(l.AddWorldEffect({256, 0, 256, 0.0f, 0}, PersistentSpawn()), nullptr);
             },
             [](EffectEntityList& l) {
                 EXPECT_TRUE(l.WorldEffects().empty());
                 // An ASSERT, because front() on an empty list in the next line would be
                 // undefined.
                 ASSERT_EQ(l.Records().size(), 1u);
                 // The record outlives its effect, so its pointer has to be null; otherwise it
                 // would refer to an effect that has been destroyed.
                 EXPECT_EQ(l.Records().front().effect, nullptr) << "its effect is gone";
                 EXPECT_EQ(l.replayState, 2);
             })},
        {"EffectEntityList", 10, 20, "state 1 stays off the world",
         With<EffectEntityList>([](EffectEntityList& l) { l.SetDeviceLost(true); },
                                [](EffectEntityList& l) { EXPECT_EQ(l.replayState, 1); })},
        {"ChatHistory", 30, 10, "reset",
         With<ChatHistory>([](ChatHistory& h) { h.AddMessage(5, 0, "a", "A", "", "hi", -1, "", -1); },
                           [](ChatHistory& h) { EXPECT_EQ(h.NewestId(), -1); })},
        {"ChatHistory", 30, 20, "kept",
         With<ChatHistory>([](ChatHistory& h) { h.AddMessage(5, 0, "a", "A", "", "hi", -1, "", -1); },
                           [](ChatHistory& h) { EXPECT_EQ(h.ChannelCount(5), 1); })},
        {"ScreenRenderer", 20, 37, "kind 5",
         With<ScreenRenderer>([](ScreenRenderer&) {},
                              [](ScreenRenderer& r) {
                                  // Nothing was arranged, so the kind, the text and the flag all
                                  // come from the change from 20 to 37.
                                  EXPECT_EQ(r.StatusKind(), 5);
                                  EXPECT_EQ(r.StatusText(), "Loading - please wait.");
                                  EXPECT_TRUE(r.m_loadingMessageShown);
                              })},
        {"ScreenRenderer", 10, 30, "kind 5",
         With<ScreenRenderer>([](ScreenRenderer&) {}, [](ScreenRenderer& r) { EXPECT_EQ(r.StatusKind(), 5); })},
        {"ScreenRenderer", 20, 30, "kind 3 stays",
         With<ScreenRenderer>([](ScreenRenderer& r) { r.SetStatus("three", 3); },
                              [](ScreenRenderer& r) {
                                  // A status of kind 3 set beforehand survives the change from 20
                                  // to 30, whereas the change from 10 to 30 above gives kind 5
                                  // when no status was set.
                                  EXPECT_EQ(r.StatusKind(), 3);
                                  EXPECT_EQ(r.StatusText(), "three");
                              })},
        {"ScreenRenderer", 35, 30, "not from 35",
         With<ScreenRenderer>([](ScreenRenderer&) {}, [](ScreenRenderer& r) { EXPECT_EQ(r.StatusKind(), -1); })},
        {"ScreenRenderer", 37, 20, "loading flag cleared in the lobby",
         With<ScreenRenderer>([](ScreenRenderer& r) { r.OnMainStateChange(20, 37); },
                              [](ScreenRenderer& r) { EXPECT_FALSE(r.m_loadingMessageShown); })},
        {"HintIconSlots", 30, 35, "entities removed and released",
         With<HintIconSlots>(
             [](HintIconSlots& h) {
                 // Two slots far apart, so a release that stops after the first one is noticed.
                 h.Entities()[0] = std::make_shared<RemovedEntity>(removed);
                 h.Entities()[15] = std::make_shared<RemovedEntity>(removed);
             },
             [](HintIconSlots& h) {
                 for (const auto& e : h.Entities()) EXPECT_EQ(e, nullptr);
             })},
        {"SlotEntitySet", 30, 10, "entities removed and released",
         With<SlotEntitySet>([](SlotEntitySet& s) { s.Entities()[7] = std::make_shared<RemovedEntity>(removed); },
                             [](SlotEntitySet& s) {
                                 for (const auto& e : s.Entities()) EXPECT_EQ(e, nullptr);
                             })},
        {"BitSetModule", 30, 20, "construction state",
         With<BitSetModule>(
             [](BitSetModule& b) {
                 // Both values differ from what a new module holds, namely mode 1 and no bits, so
                 // the check can see each of them being put back.
                 b.SetMode(4);
                 b.Bits().set(2047);
             },
             [](BitSetModule& b) {
                 EXPECT_EQ(b.Mode(), 1);
                 EXPECT_TRUE(b.Bits().none());
             })},
        {"BitSetModule", 20, 30, "kept",
         With<BitSetModule>([](BitSetModule& b) { b.Bits().set(3); },
                            [](BitSetModule& b) { EXPECT_TRUE(b.Bits().test(3)); })},
        {"AccountAppealRequest", 20, 30, "dropped",
         With<AccountAppealRequest>(
             [](AccountAppealRequest& r) {
                 // A first request to an address nothing answers on.
                 r.Start("appeal");
             },
             [](AccountAppealRequest& r) {
                 // Every trace of the request has to go together: the text, the result and both
                 // request objects.
                 EXPECT_TRUE(r.Text().empty());
                 EXPECT_EQ(r.GetResult(), 0);
                 EXPECT_FALSE(r.HasFirstRequest());
                 EXPECT_FALSE(r.HasSecondRequest());
             })},
        {"ClientServices", 20, 30, "window status",
         With<ClientServices>([](ClientServices&) {},
                              [](ClientServices& s) { EXPECT_EQ(s.WindowStatusSends(), 1u); })},
        {"ClientServices", 30, 20, "no window status",
         With<ClientServices>([](ClientServices&) {},
                              [](ClientServices& s) { EXPECT_EQ(s.WindowStatusSends(), 0u); })},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.oldState) + " -> " + std::to_string(c.newState) +
                     ": " + c.effect);
        // The counter is shared by all rows, so it starts again from zero for each.
        removed = 0;
        // Arrange and change happen inside this call; just the check is left over. The lambda
        // borrows the row by reference, which is fine because it is used only during the call.
        auto check = c.run([&](IClientModule& m) { m.OnMainStateChange(c.oldState, c.newState); });
        check();
    }
}

// Two changes are sent to each holder. The first has to call OnRemove and empty the slot; if the
// entity stayed in its slot, the second would call it again and the total would be 4 instead of 2.
TEST(SubsystemStates, HeldEntitiesGetTheirRemovalCallOnce)
{
    // Declared before the two holders, so it is destroyed after them and the entities' references
    // stay valid to the end.
    int removed = 0;
    HintIconSlots hints(nullptr);
    SlotEntitySet slots(nullptr);
    hints.Entities()[3] = std::make_shared<RemovedEntity>(removed);
    slots.Entities()[0] = std::make_shared<RemovedEntity>(removed);
    // The list type is spelled out because the two pointers have different types and could not be
    // deduced as one.
    for (IClientModule* m : std::initializer_list<IClientModule*>{&hints, &slots}) {
        m->OnMainStateChange(30, 10);
        m->OnMainStateChange(10, 20);
    }
    EXPECT_EQ(removed, 2);
}

// Follows two effects through the three places that know them: the list, its pool and the scene
// root. All three have to agree after the changes.
TEST(SubsystemStates, AStateChangeDetachesAndDestroysEveryWorldEffectOnce)
{
    auto effects = MakeModule<EffectEntityList>();
    SceneNode* root = SharedEffectScene().world->entityRoot;
    // Other tests use the same root, so the counts below are relative to this one.
    const size_t before = root->ChildCount();
    ASSERT_NE(effects->AddWorldEffect({256, 0, 256, 0.0f, 0}, EffectSpawn{}), nullptr);
    ASSERT_NE(effects->AddWorldEffect({768, 0, 256, 0.0f, 1}, EffectSpawn{}), nullptr);
    EXPECT_EQ(root->ChildCount(), before + 2);
    EXPECT_EQ(effects->WorldEffectPool().InUse(), 2u);
    effects->OnMainStateChange(30, 10);
    // By now the list is empty; a second change must not return the nodes to the pool or detach
    // them again.
    effects->OnMainStateChange(10, 20);
    EXPECT_TRUE(effects->WorldEffects().empty());
    EXPECT_EQ(effects->WorldEffectPool().InUse(), 0u) << "both nodes back in the list's pool";
    EXPECT_EQ(root->ChildCount(), before) << "both scene nodes detached";
}

// The release of the records without a virtual destructor: each built in its own storage,
// filled, then destroyed while the allocator counts.
struct ReleaseCase {
    const char* record;
    // Used twice: to check that the record fits the test's storage, and as the length of the range
    // in which no address may be freed.
    size_t size;
    // Placement new into the caller's storage, so an allocation counted around this call comes
    // from the record's constructor and not from making room for the record.
    std::function<void*(void* storage)> make;
    // Puts content in: inPlace only uses the record's own room, else some must go beyond it.
    std::function<void(void* record, bool inPlace)> fill;
    // Calls the destructor alone. The storage belongs to the test and is reused, so it must never
    // be deleted.
    std::function<void(void* record)> destroy;
};

// For records built from one host pointer, passed as null. The type is known only inside the three
// lambdas, which cast the void pointer back to the type that make built.
template <typename R>
ReleaseCase Release(const char* name, std::function<void(R&, bool)> fill)
{
    return {name, sizeof(R), [](void* storage) -> void* { return new (storage) R(nullptr); },
            [fill](void* r, bool inPlace) { fill(*static_cast<R*>(r), inPlace); },
            [](void* r) { static_cast<R*>(r)->~R(); }};
}
// The same for records with a default constructor.
template <typename R>
ReleaseCase ReleaseNoArgs(const char* name, std::function<void(R&, bool)> fill)
{
    return {name, sizeof(R), [](void* storage) -> void* { return new (storage) R(); },
            [fill](void* r, bool inPlace) { fill(*static_cast<R*>(r), inPlace); },
            [](void* r) { static_cast<R*>(r)->~R(); }};
}

// Each record is released three times: fresh, filled within its own room, and filled beyond it.
// The frees during the destructor have to match what the fill still holds, and none may have an
// address inside the record.
TEST(RecordRelease, NothingInPlaceIsEverHandedToTheAllocator)
{
    // Short enough for the string's own buffer, so copying it takes no memory; the 100 characters
    // of heapText do not fit there.
    const std::string inlineText = "short";
    const std::string heapText(100, 'x');
    const ReleaseCase cases[] = {
        Release<InterfaceTextOverlay>("InterfaceTextOverlay",
                                      [&](InterfaceTextOverlay& o, bool inPlace) {
                                          // 64 placements fill the overlay's node pool exactly;
                                          // with 80, the last 16 nodes have to come from the
                                          // allocator. The bytes (32 or 40) and the texts (4 or 6)
                                          // are chosen in the same way.
                                          const int32_t nodes = inPlace ? 64 : 80;
                                          for (int32_t i = 0; i < nodes; ++i) o.GetPlacements().emplace(i, i);
                                          const size_t bytes = inPlace ? 32 : 40;
                                          for (size_t i = 0; i < bytes; ++i) o.Buffer().PushBack(uint8_t(i));
                                          const int refs = inPlace ? 4 : 6;
                                          for (int i = 0; i < refs; ++i) o.Texts().PushBack(std::make_shared<int>(i));
                                      }),
        ReleaseNoArgs<TypedListHolder>("TypedListHolder",
                                       [](TypedListHolder& h, bool inPlace) {
                                           h.OnChange() = [] {};
                                           if (!inPlace) {
                                               h.FirstList() = std::make_shared<TypedEntryList>(TypedEntryList{std::vector<TypedEntryList::Entry>(8)});
                                               auto big = std::make_shared<std::string>(200, 'y');
                                               // Once the local pointer goes out of scope, this
                                               // closure is the string's last owner, so destroying
                                               // the record's callback also has to free the string.
                                               h.OnClear() = [big] {};
                                           }
                                       }),
        Release<ChatChannelModule>("ChatChannelModule",
                                   [&](ChatChannelModule& m, bool inPlace) {
                                       m.ChannelName() = inPlace ? inlineText : heapText;
                                       m.OwnerName() = inlineText;
                                       if (!inPlace) {
                                           m.InsertOrUpdate(NameListEntry(heapText, 1, 0, heapText));
                                           m.Maps()[5].emplace(1, heapText);
                                           m.Notifications()[2] = [](int32_t, const std::string&) {};
                                       }
                                   }),
        Release<GroupedRecordCache>("GroupedRecordCache",
                                    [](GroupedRecordCache& g, bool inPlace) {
                                        // Keys 0 to 63 and 0 to 31 with null indexes take no
                                        // memory, as the in-place pass checks below.
                                        for (int i = 0; i < 64; ++i) g.First().Insert(uint64_t(i), nullptr, 1);
                                        for (int i = 0; i < 32; ++i) g.Second().Insert(uint64_t(i), nullptr, 1);
                                        if (!inPlace) {
                                            // Shared indexes: their counts are only released here.
                                            g.First().Insert(99, std::shared_ptr<const DbColumnIndex>(
                                                                     static_cast<const DbColumnIndex*>(nullptr),
                                                                     [](const DbColumnIndex*) {}),
                                                             1);
                                        }
                                    }),
        ReleaseNoArgs<CameraPathSet>("CameraPathSet",
                                     [](CameraPathSet& s, bool inPlace) {
                                         // The in-place pass leaves this record as constructed,
                                         // since its keyframes are the content that needs memory.
                                         if (inPlace) return;
                                         s.Reset(0, 3);
                                         for (int32_t key = 0; key < 3; ++key) {
                                             s.SetKeyframe(0, key, {float(key), 2, 3}, {1, 1, 1}, 0.5f);
                                         }
                                         s.Reset(1, 2);
                                         // Just key 0 is set after a reset with 2, so a partly
                                         // filled path is released too.
                                         s.SetKeyframe(1, 0, {1, 2, 3}, {0, 0, 0}, 1.0f);
                                     }),
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.record);
        // One mebibyte shared by all records, static to keep it off the stack and aligned for any
        // ordinary type. Each record has to be destroyed before the next is built over it.
        alignas(std::max_align_t) static unsigned char storage[1 << 20];
        // An ASSERT, because building a larger record would write past the end of the storage.
        ASSERT_LE(c.size, sizeof(storage));

        void* fresh = nullptr;
        const auto made = test::CountAllocations([&] { fresh = c.make(storage); });
        // Without the program's operators (a sanitizer build) only ASan and LSan judge.
        const bool counting = made.valid;
#if MRV_RUNTIME_FLOOR
        ASSERT_TRUE(counting);
#endif
        // Destroyed whether or not counting works, since the next record is built in the same
        // place.
        const auto freshRelease = test::CountAllocations([&] { c.destroy(fresh); });
        if (counting) {
            EXPECT_EQ(made.allocations, 0) << "a fresh record holds nothing";
            EXPECT_EQ(freshRelease.frees, 0);
        }

        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(inPlace ? "in place" : "beyond its room");
            // Not counted here: the fresh build above has already shown that construction takes no
            // memory.
            void* record = c.make(storage);
            const auto filled = test::CountAllocations([&] { c.fill(record, inPlace); });
            // The destructor is measured apart from the fill, because growing may already free
            // blocks. A fill that takes 5 and gives back 2 leaves 3, so exactly 3 frees are
            // expected here.
            const auto released = test::CountAllocations([&] { c.destroy(record); });
            // Skipped only after the destructor has run, so a sanitizer build still exercises the
            // whole release.
            if (!counting) continue;
            EXPECT_EQ(released.FreedInside(storage, c.size), 0) << "in-place storage went to the allocator";
            // Everything taken is given back (LSan reports what is not).
            EXPECT_EQ(released.frees, filled.allocations - filled.frees);
            // The overlay is left out because its texts are made with make_shared, which allocates
            // even when the pointers themselves fit in place.
            if (inPlace && std::string(c.record) != "InterfaceTextOverlay") {
                EXPECT_EQ(filled.allocations, 0);
            }
            if (!inPlace) {
                // Guards the test itself: if the larger fill stayed within the record's room, the
                // comparisons above would pass without showing anything.
                EXPECT_GT(released.frees, 0) << "storage beyond the record's room is freed";
            }
        }
    }
}

// Looks at single nodes, where the test above compares totals: 64 placements come from the pool,
// the 65th from the allocator, and erasing one of each must free just the latter.
TEST(RecordRelease, ThePlacementTableKeepsPooledNodesAndFreesOnlyTheOthers)
{
    alignas(InterfaceTextOverlay) static unsigned char storage[sizeof(InterfaceTextOverlay)];
    auto* overlay = new (storage) InterfaceTextOverlay(nullptr);
    // An empty count tells whether the counting operators are linked. The skip returns from the
    // test at once, so the overlay is destroyed first.
    if (!test::CountAllocations([] {}).valid) {
        overlay->~InterfaceTextOverlay();
        GTEST_SKIP() << "the program's operators are not linked: nothing to count";
    }
    // Room for every bucket first, so only nodes are counted below.
    overlay->GetPlacements().reserve(200);
    const auto pooled = test::CountAllocations([&] {
        for (int32_t i = 0; i < 64; ++i) overlay->GetPlacements().emplace(i, i);
    });
    EXPECT_EQ(pooled.allocations, 0);
    EXPECT_EQ(overlay->Pool().InUse(), 64u);
    const auto outside = test::CountAllocations([&] { overlay->GetPlacements().emplace(64, 64); });
    EXPECT_EQ(outside.allocations, 1);
    const auto erased = test::CountAllocations([&] {
        // Key 3 is a pooled node and goes back to the pool, which leaves 64 - 1 = 63 in use. Key
        // 64 is the one from outside, the single free expected below.
        overlay->GetPlacements().erase(3);
        overlay->GetPlacements().erase(64);
    });
    EXPECT_EQ(erased.frees, 1) << "only the node from outside the pool is freed";
    EXPECT_EQ(erased.FreedInside(storage, sizeof(storage)), 0);
    EXPECT_EQ(overlay->Pool().InUse(), 63u);
    // The static storage is plain bytes, so no destructor would run without this call.
    overlay->~InterfaceTextOverlay();
}

TEST(TooltipBox, RegistersWithTheRenderDeviceInGroupOne)
{
    // The boxes are given four nulls and no device, yet end up registered with this one. It has to
    // exist before they do, and it outlives them both.
    RenderDevice_OGL device;
    {
        TooltipBox box(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(device.IsDeviceListenerRegistered(&box));
        EXPECT_TRUE(box.IsRegistered());
        EXPECT_EQ(box.GetGroup(), kDeviceGroupDefault);
        // Pins the number behind the name, so renumbering the groups fails here.
        EXPECT_EQ(int32_t(kDeviceGroupDefault), 1);
    }
    // Held by pointer so that the test chooses the moment of destruction and can still ask the
    // device afterwards.
    auto box = std::make_unique<TooltipBox>(nullptr, nullptr, nullptr, nullptr);
    // Taken while the box is alive, since get() returns null after the reset. From then on it
    // serves only as an address to look up.
    const IDeviceListener* listener = box.get();
    box.reset();
    EXPECT_FALSE(device.IsDeviceListenerRegistered(listener)) << "a destroyed box leaves its group";
}

}  // namespace
}  // namespace mrv
