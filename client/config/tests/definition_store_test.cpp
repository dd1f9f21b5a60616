// The definition lists over the real archive store, its content worker standing in for the
// network: archives packed for the lists, the worker's group fetches as the request log.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/TypeListImpl.h"
#include "client/config/tests/DefinitionArchives.h"
#include "client/config/tests/PackedArchives.h"
#include "client/config/tests/TestRecords.h"
#include "client/content/tests/StoreTestSupport.h"

namespace mrv {
namespace {

using test::TestRecord;
using test::TestRecordList;
using Ref = std::shared_ptr<TestRecord>;

// Fixture that runs the store in process, with no server and no clock: tests advance it by counted
// ticks, and can hold the worker's tasks or read them back as the list of requests made.
class DefinitionStoreTest : public test::PackedManifestTest<test::DefinitionManifest> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        test::StoreHarness::Options options;
        options.folder = s_root;
        // The harness must exist and be started before the source is built on its store. As
        // members, the source is declared last and so destroyed first.
        harness = std::make_unique<test::StoreHarness>(options);
        harness->Start();
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
    }

    // Lists are made once their archive's index is ready.
    bool IndexReady(uint32_t archive)
    {
        const ArchiveInfo& info = harness->Info(archive);
        // Asks before ticking, so an index already loaded costs no tick. After 20 ticks without
        // Ready it gives up and returns false, which List reports.
        for (int tick = 0; tick < 20; ++tick) {
            if (source->RequestIndex(info) == ArchiveStatus::Ready) return true;
            harness->Tick();
        }
        return false;
    }
    std::unique_ptr<TestRecordList> List(uint32_t archive, int32_t ordinal, CachingMode mode)
    {
        EXPECT_TRUE(IndexReady(archive));
        const TypeListContext context{nullptr, &language, source.get(), &harness->Info(archive)};
        return std::make_unique<TestRecordList>(context, GetTypeLocation(ordinal), mode);
    }
    // Polls with a tick between until the list is loaded.
    const ArchiveStatus* Load(TypeList& list, int ticks = 20)
    {
        // Returns the last status seen instead of a bool, so a failed comparison shows what the
        // list was stuck on. With the default limit that is at most 21 polls and 20 ticks.
        const ArchiveStatus* status = list.Poll();
        for (int i = 0; i < ticks && status != ArchiveStatus::Ready; ++i) {
            harness->Tick();
            status = list.Poll();
        }
        return status;
    }
    // The groups of one archive the worker was asked for, in order.
    std::vector<uint32_t> FetchedGroups(uint32_t archive)
    {
        std::vector<uint32_t> groups;
        for (const test::Bytes& task : harness->worker->TasksOfKind(ContentTask::FetchGroup)) {
            // Reads the archive from byte 1 and the group from bytes 2 to 5, big-endian, hence the
            // minimum of 6 bytes. Group 291 is stored as 00 00 01 23.
            if (task.size() >= 6 && task[1] == archive) groups.push_back(test::BigEndian32(task, 2));
        }
        return groups;
    }

    int32_t language = 0;
    std::unique_ptr<test::StoreHarness> harness;
    std::unique_ptr<ArchiveStoreSource> source;
};

TEST_F(DefinitionStoreTest, IdRangesAndFileRequestsThroughTheStore)
{
    auto shifted = List(16, 6, CachingMode::Cache);
    // 778 = 3 * 256 + 10, so the last id, 777, is file 9 of group 3, which fits the four groups
    // counted below.
    EXPECT_EQ(shifted->FileTotal(), 778);
    EXPECT_EQ(shifted->IdEnd(), 778);
    EXPECT_EQ(shifted->GroupCount(), 4);
    auto flat = List(2, 1, CachingMode::Cache);
    EXPECT_EQ(flat->FileTotal(), 14);
    EXPECT_EQ(flat->IdEnd(), 14);

    std::shared_ptr<PacketT> out;
    EXPECT_EQ(shifted->RequestFile(out, harness->Info(16), 0x1234, RequestClass::Get(1), true), ArchiveStatus::Missing)
        << "group 0x12 is not in the index";
    // Await ticks the harness and repeats the request, because the first call can do no more than
    // queue the group.
    const ArchiveStatus* status = harness->Await(
        [&] { return shifted->RequestFile(out, harness->Info(16), 300, RequestClass::Get(1), true); });
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(test::ToBytes(*out), test::ReadFileBytes(s_root + "/files/16/1/44")) << "id 300 is file 44 of group 1";
    status = harness->Await([&] { return flat->RequestFile(out, harness->Info(2), 5, RequestClass::Get(1), true); });
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(test::ToBytes(*out), test::ReadFileBytes(s_root + "/files/2/1/5")) << "group = ordinal, file = id";
    // The exact list also proves that the Missing answer for group 0x12 sent nothing to the
    // worker.
    EXPECT_EQ(FetchedGroups(16), (std::vector<uint32_t>{1}));
    EXPECT_EQ(FetchedGroups(2), (std::vector<uint32_t>{1}));
}

TEST_F(DefinitionStoreTest, CacheProviderDecodesOnceTheFileArrives)
{
    auto list = List(2, 1, CachingMode::Cache);
    auto* provider = static_cast<TypeCacheProvider<TestRecord>*>(list->Provider());
    const ArchiveStatus* status = nullptr;
    // This first Get starts the fetch and has to return at once with the placeholder. Were the
    // placeholder cached, later calls would never see the real record.
    EXPECT_EQ(list->Get(5, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_FALSE(provider->Holds(5)) << "a pending file caches nothing";
    const Ref* record = nullptr;
    // The status is Pending on entry, so the body runs at least once and sets record before it is
    // dereferenced below.
    for (int tick = 0; tick < 12 && status != ArchiveStatus::Ready; ++tick) {
        harness->Tick();
        record = list->Get(5, &status);
    }
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ((*record)->value, 5);
    // Id 3 shares group 1 with id 5, so its absence is known without another tick.
    const Ref* missing = list->Get(3, &status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ((*missing)->value, 7) << "a missing file gives a cached default record";
    EXPECT_TRUE(provider->Holds(3));
}

TEST_F(DefinitionStoreTest, GroupLoaderFetchesOnlyListedGroupsAndWaitsForHeldOnes)
{
    auto list = List(21, 13, CachingMode::GroupLoad);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    // Set after List, which needed the worker to deliver the index, and before the first Poll, so
    // that no group gets through.
    harness->worker->HoldKind(ContentTask::FetchGroup, true);
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(list->Poll(), ArchiveStatus::Pending);
        harness->Tick();
    }
    // The goal spans groups 0 to 291. Three of them (0, 2 and 291) are listed and held, which
    // leaves 289 counted as absent.
    EXPECT_EQ(uint32_t(list->Progress()), 292u - 3u) << "only the absent groups are counted";
    EXPECT_FALSE(list->IsReady());
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list->Get(0, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    harness->worker->ReleaseHeld();
    EXPECT_EQ(Load(*list), ArchiveStatus::Ready);
    EXPECT_EQ(uint32_t(list->Progress()), loader->Goal());
    const std::vector<uint32_t> fetched = FetchedGroups(21);
    // The set ignores the order of the fetches but would hide duplicates; the size check after it
    // catches those.
    EXPECT_EQ(std::set<uint32_t>(fetched.begin(), fetched.end()), (std::set<uint32_t>{0, 2, 291}))
        << "group 1 is absent from the index and never requested";
    EXPECT_EQ(fetched.size(), 3u) << "the store queues one request per group";
    EXPECT_EQ((*list->Get(2 * 256 + 2, &status))->value, 202);
    EXPECT_EQ((*list->Get(65536 + 35 * 256 + 69, &status))->value, 69);
    EXPECT_EQ(list->Get(4, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    // Baseline for the check after Clear: the record must come back at once, and the extra tick
    // lets any queued request reach the worker before the totals are compared.
    const size_t requests = harness->worker->Tasks().size();
    list->Clear();
    EXPECT_EQ((*list->Get(1, &status))->value, 101);
    harness->Tick();
    EXPECT_EQ(harness->worker->Tasks().size(), requests) << "decoded again from the kept bytes";
}

TEST_F(DefinitionStoreTest, PreloadProviderLoadsEveryIdThroughTheStore)
{
    auto list = List(2, 1, CachingMode::Preload);
    EXPECT_EQ(Load(*list), ArchiveStatus::Ready);
    EXPECT_EQ(list->Progress(), 14);
    EXPECT_EQ(list->allLoaded, 1);
    const ArchiveStatus* status = nullptr;
    // Id 7 has a null record but is Ready, not Missing: once the whole range has been passed, the
    // preload has nothing left to wait for.
    EXPECT_FALSE(*list->Get(7, &status));
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ((*list->Get(13, &status))->value, 13);
}

}  // namespace
}  // namespace mrv
