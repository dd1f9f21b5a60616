// The five record lists in group-loading mode over the real archive store, its content worker
// and the loopback content server serving packer archives of the record packer's files; and
// the loc model check against a model group the server holds back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/records/InventoryType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/StandardTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using namespace test;

// Runs record lists against a content server started for each test, with the store, the source and
// the lists stacked on top of it. A test calls Start with the faults it wants, gets a context for
// an archive, and hands a new list to Loaded, which polls it to Ready while ticking the store.
// After that, records are read by id and the server's log shows which groups were sent. The lists
// keep contexts that point into the fixture, so they have to go before the source and the store.
class RecordsStoreTest : public PackedManifestTest<RecordManifest> {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one in the base class, so the base setup has to be called
        // by name.
        PackedManifestTest::SetUpTestSuite();
        CreateValueKinds();
        RegisterValueTypes();
    }
    static void TearDownTestSuite()
    {
        UnregisterValueTypes();
        DestroyValueKinds();
    }

    // Called by each test and not from SetUp, because the faults differ. The server comes first as
    // the harness connects to it, and the source is built on the harness's store.
    void Start(const std::vector<std::string>& faults)
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(server.Start(faults, s_root));
        harness = std::make_unique<StoreWithWorker>(server);
        archives = harness->archives;
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        // Waiting for the master index here lets a test look up archives by number as soon as
        // Start is done.
        ASSERT_TRUE(TickUntil([&] { return harness->store->GetMasterIndex() != nullptr; }));
    }
    void TearDown() override
    {
        // Reverse order of building: the lists point to the source, and the source refers to the
        // store inside the harness. The archives pointer comes from the harness too and is not to
        // be used after this.
        lists.clear();
        source.reset();
        harness.reset();
    }

    void Tick() { harness->Tick(); }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return harness->TickUntil(done, timeoutMs);
    }

    // A context over the archive once its index is in.
    TypeListContext Context(uint32_t number)
    {
        const ArchiveInfo& info = *archives->Get(number);
        // The request is repeated after each tick until the index is in; a single call would not
        // wait for it.
        EXPECT_TRUE(TickUntil([&] { return source->RequestIndex(info) == ArchiveStatus::Ready; })) << number;
        // The context holds addresses of the language member, the source and the archive's info,
        // not copies.
        return TypeListContext{nullptr, &language, source.get(), &info};
    }
    // Polls the list to Ready, ticking the store between polls.
    template <typename L>
    L* Loaded(std::unique_ptr<L> list)
    {
        // The raw pointer is taken before the move empties list. The fixture owns the list from
        // then on, and the pointer stays good until TearDown, even when the vector grows.
        L* raw = list.get();
        lists.push_back(std::move(list));
        EXPECT_TRUE(TickUntil([&] { return raw->Poll() == ArchiveStatus::Ready; })) << raw->TypeName();
        return raw;
    }
    // Every packed id answers Ready with a record, but the ones named in refused (Missing).
    template <typename T>
    void EveryIdReady(TypeListImpl<T>& list, const std::vector<std::string>& names,
                      const std::vector<std::string>& refused = {})
    {
        // A name's position in the list is its packed id, so the order of the fixtures matters.
        for (size_t id = 0; id < names.size(); ++id) {
            SCOPED_TRACE(names[id]);
            const ArchiveStatus* status = nullptr;
            // The status comes back as a pointer and is compared by address with the named
            // statuses.
            const auto* record = list.Get(int32_t(id), &status);
            if (std::find(refused.begin(), refused.end(), names[id]) != refused.end()) {
                EXPECT_EQ(status, ArchiveStatus::Missing);
                // Even for a refused id, Get returns a pointer that can be dereferenced; the
                // record pointer behind it is the empty one.
                EXPECT_FALSE(*record);
                continue;
            }
            EXPECT_EQ(status, ArchiveStatus::Ready);
            ASSERT_TRUE(*record);
            EXPECT_EQ((*record)->Id(), int32_t(id));
        }
    }

    int32_t language = 0;
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
    ArchiveList* archives = nullptr;
    std::unique_ptr<ArchiveStoreSource> source;
    std::vector<std::unique_ptr<TypeList>> lists;
};

TEST_F(RecordsStoreTest, FiveListsLoadInGroupModeAndAnswerThePackedIds)
{
    Start({});
    // Locs come from archive 16, while the other four lists share archive 2 and differ in the
    // group they load.
    auto* locs = Loaded(std::make_unique<LocTypeList>(CachingMode::GroupLoad, Context(16), true));
    auto* params = Loaded(std::make_unique<StandardTypeList<ParamType>>(CachingMode::GroupLoad, Context(2)));
    auto* inventories = Loaded(std::make_unique<StandardTypeList<InventoryType>>(CachingMode::GroupLoad, Context(2)));
    auto* lights = Loaded(std::make_unique<StandardTypeList<LightAnimType>>(CachingMode::GroupLoad, Context(2)));
    auto* quests = Loaded(std::make_unique<StandardTypeList<QuestType>>(CachingMode::GroupLoad, Context(2)));

    EveryIdReady(*locs, LocFixtures());
    EveryIdReady(*params, ParamFixtures());
    EveryIdReady(*inventories, InventoryFixtures());
    // light_op8 is the one fixture expected to be refused; its neighbours must still answer Ready.
    EveryIdReady(*lights, LightAnimFixtures(), {"light_op8"});
    EveryIdReady(*quests, QuestFixtures());

    const ArchiveStatus* status = nullptr;
    // One field per type is checked, because EveryIdReady looks only at the status and the id.
    EXPECT_EQ((*locs->Get(FixtureId(LocFixtures(), "loc_full"), &status))->sizeX, 3);
    EXPECT_TRUE((*params->Get(FixtureId(ParamFixtures(), "param_op1_s"), &status))->IsStringType());
    EXPECT_EQ((*inventories->Get(FixtureId(InventoryFixtures(), "inv_stock_repeat"), &status))->stock.Find(995)->value,
              20);
    EXPECT_EQ((*lights->Get(FixtureId(LightAnimFixtures(), "light_wave"), &status))->speed, 50);
    EXPECT_EQ((*quests->Get(FixtureId(QuestFixtures(), "quest_second_copy"), &status))->secondName, "Alpha");
    // Each group came once over the content protocol.
    EXPECT_EQ(server.Count("reply 16/0 "), 1u);
    // The space after the group number keeps 2/5 from matching a longer number such as 2/50.
    for (const char* group : {"reply 2/5 ", "reply 2/11 ", "reply 2/31 ", "reply 2/35 "}) {
        EXPECT_EQ(server.Count(group), 1u) << group;
    }
}

TEST_F(RecordsStoreTest, ModelsAreLoadedOnceEveryListedGroupIsIn)
{
    // The server withholds group 301 of archive 47, so one of shape 2's two models stays out until
    // the connection is renewed.
    Start({"--hold", "47/301"});
    auto* locs = Loaded(std::make_unique<LocTypeList>(CachingMode::GroupLoad, Context(16), true));
    const ArchiveStatus* status = nullptr;
    const auto& plain = *locs->Get(FixtureId(LocFixtures(), "loc_00"), &status);
    ASSERT_TRUE(plain);
    const auto& models = *locs->Get(FixtureId(LocFixtures(), "loc_models"), &status);
    ASSERT_TRUE(models);

    EXPECT_TRUE(plain->AreModelsLoaded(10)) << "no model lists";
    EXPECT_TRUE(plain->AreModelsLoaded(0));
    // Polled as the game does: the index of 47 comes first, then both groups of shape 2 are
    // asked for; 300 arrives, 301 is held back.
    bool loaded = false;
    ASSERT_TRUE(TickUntil([&] {
        // Once true, loaded stays true, so a single early yes during the polling is still caught
        // after the loop.
        loaded = loaded || models->AreModelsLoaded(23);
        std::shared_ptr<PacketT> out;
        // The log is tested first, so GetFile isn't called until the hold has been logged. By then
        // the model check has done the asking for the held group.
        return server.Has("fault hold 47/301") &&
               source->GetFile(out, *archives->Get(47), 300, 0, ArchiveSource::ClassOf(*archives->Get(47)), true) ==
                   ArchiveStatus::Ready;
    }));
    EXPECT_FALSE(loaded) << "shape 23 checks shape 2's models";
    EXPECT_TRUE(server.Has("reply 47/300 urgent"));
    // Twenty more ticks give a late or wrong answer time to show.
    for (int i = 0; i < 20; ++i) {
        Tick();
        EXPECT_FALSE(models->AreModelsLoaded(2)) << "301 is still held";
    }
    EXPECT_EQ(server.Count("reply 47/302"), 0u) << "shape 10's model was not asked for";
    EXPECT_TRUE(models->AreModelsLoaded(4)) << "shape 4 lists no models";
    EXPECT_TRUE(models->AreModelsLoaded(9)) << "no set of shape 9";
    EXPECT_TRUE(models->AreModelsLoaded(3)) << "-1 names no model";

    // A new connection sends the held request again; now it is answered.
    harness->worker->CloseSocket();
    // Polling goes on after the reconnect because the reply needs further ticks to arrive.
    EXPECT_TRUE(TickUntil([&] { return models->AreModelsLoaded(2); }));
    // No waiting is needed here, since shape 23 checks the same two groups that have just come in.
    EXPECT_TRUE(models->AreModelsLoaded(23));
    EXPECT_TRUE(server.Has("reply 47/301 urgent"));

    // This first call has to return false and also sets off the request for 303, which the polling
    // on the next line then waits for.
    EXPECT_FALSE(models->AreModelsLoaded(24)) << "shape 24 checks shape 8's model, 303";
    EXPECT_TRUE(TickUntil([&] { return models->AreModelsLoaded(24); }));
    EXPECT_TRUE(server.Has("reply 47/303 urgent"));
    // Checked again at the end: neither the reconnect nor shape 24 may have brought in shape 10's
    // model.
    EXPECT_EQ(server.Count("reply 47/302"), 0u);
}

}  // namespace
}  // namespace mrv
