// The definition lists over the archive store and the real content worker, fetching packed
// archives from the loopback content server; the server's log is the request log, and it
// holds a group back on request.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/TypeListImpl.h"
#include "client/config/tests/DefinitionArchives.h"
#include "client/config/tests/PackedArchives.h"
#include "client/config/tests/TestRecords.h"
#include "client/content/tests/StoreWithWorker.h"

namespace mrv {
namespace {

using test::TestRecord;
using test::TestRecordList;

// Fixture for tests that talk to a separate server process. A test calls Start with the server's
// fault options, makes lists with List, then drives them from inside TickUntil predicates: ticking
// moves the store, while Poll or Get on the list is what moves the list.
class DefinitionServerTest : public test::PackedManifestTest<test::DefinitionManifest> {
protected:
    // Order matters: the worker needs a running server, the source needs the store, and the last
    // wait brings in the master index that Info relies on. It returns void because ASSERT_ macros
    // cannot be used in a function that returns a value.
    void Start(const std::vector<std::string>& options = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(server.Start(options, s_root));
        store = std::make_unique<test::StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*store->store);
        ASSERT_TRUE(store->TickUntil([&] { return store->store->GetMasterIndex() != nullptr; }));
    }
    // Dereferences the lookup directly, so it is for use after Start has seen the master index
    // arrive.
    const ArchiveInfo& Info(uint32_t archive) { return *store->archives->Get(archive); }
    std::unique_ptr<TestRecordList> List(uint32_t archive, int32_t ordinal, CachingMode mode)
    {
        // Keeps asking until the index is Ready, because the lists answer from it which groups
        // exist. The check is an EXPECT, as this function returns a value.
        EXPECT_TRUE(store->TickUntil([&] { return source->RequestIndex(Info(archive)) == ArchiveStatus::Ready; }));
        const TypeListContext context{nullptr, &language, source.get(), &Info(archive)};
        return std::make_unique<TestRecordList>(context, GetTypeLocation(ordinal), mode);
    }
    bool Load(TypeList& list, int timeoutMs = 20000)
    {
        // Polling belongs inside the predicate: a list that is not polled would make no progress,
        // however long the store ticks.
        return store->TickUntil([&] { return list.Poll() == ArchiveStatus::Ready; }, timeoutMs);
    }

    // Declaration order gives the teardown order: source goes first, then the store it refers to,
    // then the server. The language sits here because each list's context keeps its address.
    int32_t language = 0;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> store;
    std::unique_ptr<ArchiveStoreSource> source;
};

TEST_F(DefinitionServerTest, FileRequestsAskTheGroupsTheIdsMapTo)
{
    Start();
    auto shifted = List(16, 6, CachingMode::Cache);
    auto flat = List(2, 1, CachingMode::Cache);
    std::shared_ptr<PacketT> out;
    // 0x1234 at shift 8 is group 0x12 (18), file 0x34. The answer is Missing on the first call,
    // with no tick, since List has already waited for the index.
    EXPECT_EQ(shifted->RequestFile(out, Info(16), 0x1234, RequestClass::Get(1), true), ArchiveStatus::Missing);
    ASSERT_TRUE(store->TickUntil(
        [&] { return shifted->RequestFile(out, Info(16), 300, RequestClass::Get(1), true) == ArchiveStatus::Ready; }));
    // 300 = 1 * 256 + 44, so the bytes must equal the packed source file at archive 16, group 1,
    // file 44.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->Data()), out->Size()),
              test::ReadFileString(s_root + "/files/16/1/44"));
    ASSERT_TRUE(store->TickUntil(
        [&] { return flat->RequestFile(out, Info(2), 5, RequestClass::Get(1), true) == ArchiveStatus::Ready; }));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->Data()), out->Size()),
              test::ReadFileString(s_root + "/files/2/1/5"));
    EXPECT_EQ(server.Count("reply 16/1 urgent"), 1u) << "id 300 at shift 8: group 1";
    EXPECT_EQ(server.Count("reply 2/1 urgent"), 1u) << "shift 0: the group is the ordinal";
    EXPECT_EQ(server.Count("reply 16/18 "), 0u);
    EXPECT_EQ(server.Count("missing 16/18"), 0u) << "a group the index lacks is never asked for";
}

TEST_F(DefinitionServerTest, GroupLoaderWaitsForAHeldGroupAndNeverAsksForAnAbsentOne)
{
    Start({"--hold", "21/2"});
    auto list = List(21, 13, CachingMode::GroupLoad);
    // The cast holds because the list was made with CachingMode::GroupLoad; another mode has
    // another provider type.
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    // Waits for both log lines, so that group 2 is known to be held and the last group, 291, to be
    // answered before progress is measured.
    ASSERT_TRUE(store->TickUntil([&] {
        (void)list->Poll();
        return server.Has("fault hold 21/2") && server.Has("reply 21/291 ");
    }));
    // Besides showing that the list stays pending, these 400 ms let the client take in the replies
    // already logged; the exact progress below depends on that.
    EXPECT_FALSE(store->TickUntil([&] { return list->Poll() == ArchiveStatus::Ready; }, 400)) << "held back";
    EXPECT_EQ(uint32_t(list->Progress()), loader->Goal() - (1 + 3));
    const ArchiveStatus* status = nullptr;
    // The address is compared, not the value: Empty() is one shared placeholder, and the status
    // tells a pending record from a missing one.
    EXPECT_EQ(list->Get(0, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    // One reply per group, although the list was polled many times while waiting.
    EXPECT_EQ(server.Count("reply 21/0 urgent"), 1u);
    EXPECT_EQ(server.Count("reply 21/291 urgent"), 1u);
    EXPECT_EQ(server.Count("reply 21/1 "), 0u);
    EXPECT_EQ(server.Count("missing 21/1"), 0u) << "absent from the index: never requested";
}

TEST_F(DefinitionServerTest, ProvidersLoadAndDecodeFromTheServer)
{
    Start();
    auto groups = List(21, 13, CachingMode::GroupLoad);
    ASSERT_TRUE(Load(*groups));
    const ArchiveStatus* status = nullptr;
    // Ids split at 256: 2 * 256 + 1 is group 2, file 1, and 65536 + 35 * 256 + 69 is group 256 +
    // 35 = 291, file 69. Id 4 falls in group 0, which is listed, but has no record there, so it is
    // Missing.
    EXPECT_EQ((*groups->Get(2 * 256 + 1, &status))->value, 201);
    EXPECT_EQ((*groups->Get(65536 + 35 * 256 + 69, &status))->value, 69);
    EXPECT_EQ(groups->Get(4, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);

    auto preload = List(2, 1, CachingMode::Preload);
    ASSERT_TRUE(Load(*preload));
    // Progress counts ids passed, 0 to 13, not records kept: id 7 is included though its record is
    // null. Unlike the group loader, the preload reports such an id as Ready.
    EXPECT_EQ(preload->Progress(), 14);
    EXPECT_EQ((*preload->Get(13, &status))->value, 13);
    EXPECT_FALSE(*preload->Get(7, &status));
    EXPECT_EQ(status, ArchiveStatus::Ready);

    auto cached = List(2, 3, CachingMode::Cache);
    const TestRecord* record = nullptr;
    ASSERT_TRUE(store->TickUntil([&] {
        // Get returns a pointer to the list's own shared_ptr, so this raw pointer owns nothing and
        // depends on the list keeping the record.
        record = cached->Get(3, &status)->get();
        return status == ArchiveStatus::Ready;
    }));
    EXPECT_EQ(record->value, 13);
    // No ticking is needed here: at shift 0, id 1 lies in the same group 3 that the wait for id 3
    // brought in.
    EXPECT_EQ(cached->Get(1, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a cut record";
}

// A group held back by the server keeps each mode's list pending, without a half-loaded answer;
// once the server lets it go, each list completes with the group's records.
TEST_F(DefinitionServerTest, AGroupArrivingLateCompletesEveryMode)
{
    // One held group for each list: 21/2 for the group loader, 2/1 for the preload, 2/3 for the
    // cache.
    Start({"--hold", "21/2", "--hold", "2/1", "--hold", "2/3"});
    auto groups = List(21, 13, CachingMode::GroupLoad);
    auto preload = List(2, 1, CachingMode::Preload);
    auto cached = List(2, 3, CachingMode::Cache);
    const ArchiveStatus* status = nullptr;
    // All three lists are driven on every tick, and the wait ends once the server has logged three
    // holds. Signalling earlier could release before a request had arrived.
    ASSERT_TRUE(store->TickUntil([&] {
        (void)groups->Poll();
        (void)preload->Poll();
        (void)cached->Get(3, &status);
        return server.Count("fault hold ") == 3;
    }));
    EXPECT_FALSE(store->TickUntil(
        [&] {
            return groups->Poll() == ArchiveStatus::Ready || preload->Poll() == ArchiveStatus::Ready ||
                   cached->Get(3, &status) != &TypeProvider<TestRecord>::Empty();
        },
        400))
        << "held back";
    EXPECT_EQ(groups->Get(2 * 256 + 1, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_EQ(cached->Get(3, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_FALSE(preload->IsReady());

    // The signal is handled asynchronously in the other process, so the log is awaited for three
    // releases before the lists are expected to finish.
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(server.WaitLog("release ", 3));
    ASSERT_TRUE(Load(*groups));
    EXPECT_EQ((*groups->Get(2 * 256 + 1, &status))->value, 201);
    ASSERT_TRUE(Load(*preload));
    EXPECT_EQ(preload->Progress(), 14);
    EXPECT_EQ((*preload->Get(13, &status))->value, 13);
    const TestRecord* record = nullptr;
    ASSERT_TRUE(store->TickUntil([&] {
        record = cached->Get(3, &status)->get();
        return status == ArchiveStatus::Ready;
    }));
    EXPECT_EQ(record->value, 13);
}

// Groups the archive's index does not list are answered without asking the server: missing
// for the group loader, a record of the defaults from the cache provider, nothing to wait for
// in the preload; a group whose transfer failed (a container the client cannot read) is fetched
// again and then serves.
TEST_F(DefinitionServerTest, GroupsTheIndexLacksNeedNoServerAndAFailedTransferIsFetchedAgain)
{
    Start({"--bad-container", "21/2"});
    const ArchiveStatus* status = nullptr;
    auto groups = List(21, 13, CachingMode::GroupLoad);
    ASSERT_TRUE(Load(*groups));
    EXPECT_EQ(groups->Get(256 + 5, &status), &TypeProvider<TestRecord>::Empty()) << "group 1 is not in the index";
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_TRUE(server.Has("fault bad-container 21/2"));
    // The trailing space is needed: "reply 21/2" alone would also match the reply for group 291.
    EXPECT_EQ(server.Count("reply 21/2 "), 2u) << "the failed transfer and the one after it";
    EXPECT_EQ((*groups->Get(2 * 256 + 1, &status))->value, 201);

    // Archive 2 has no group 5 (shift 0: the group is the ordinal).
    auto cached = List(2, 5, CachingMode::Cache);
    const std::shared_ptr<TestRecord>* got = nullptr;
    // The result of the wait is not used; the status check that follows fails if the answer is
    // still Pending.
    store->TickUntil([&] {
        got = cached->Get(0, &status);
        return status != ArchiveStatus::Pending;
    });
    // The cache provider answers an id without a file with a record of the defaults.
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->value, 7);
    auto preload = List(2, 5, CachingMode::Preload);
    ASSERT_TRUE(Load(*preload)) << "nothing to wait for";
    // An absent group gives an empty id range, so the preload is Ready with a progress of 0 and id
    // 0 yields a null record, where the cache provider gave defaults.
    EXPECT_EQ(preload->Progress(), 0);
    EXPECT_FALSE(*preload->Get(0, &status));
    // The predicate is always false, so this ticks for the full 200 ms and gives a stray request
    // time to show up in the log before the counts are read.
    store->TickUntil([] { return false; }, 200);
    EXPECT_EQ(server.Count("reply 2/5 "), 0u);
    EXPECT_EQ(server.Count("reply 21/1 "), 0u);
}

// Records that do not decode, over the server: the group loader answers missing for the cut
// record and keeps the good one; the preload pass stops at the record that never completes.
TEST_F(DefinitionServerTest, MalformedRecordsAreMissingInTheGroupLoaderAndStopThePreload)
{
    Start();
    auto mixed = List(2, 3, CachingMode::GroupLoad);
    ASSERT_TRUE(Load(*mixed));
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ((*mixed->Get(0, &status))->value, 10);
    // Taken after Load and just before Get(1), so the rise by one belongs to that Get. The counter
    // is not tied to a list, hence the comparison with a baseline instead of a fixed number.
    const uint64_t errors = DefinitionDecodeErrorCount();
    EXPECT_EQ(mixed->Get(1, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
    EXPECT_EQ(LastDefinitionDecodeError().id, 1);

    auto preload = List(2, 3, CachingMode::Preload);
    // Progress of 2 means ids 0 and 1 are behind it: a cut record is passed over, while record 2
    // holds the pass at Pending.
    EXPECT_TRUE(store->TickUntil([&] { return preload->Poll() == ArchiveStatus::Pending && preload->Progress() >= 2; }));
    EXPECT_FALSE(store->TickUntil([&] { return preload->Poll() == ArchiveStatus::Ready; }, 400))
        << "record 2 never decodes";
    EXPECT_LT(preload->Progress(), 4) << "0 kept, 1 cut and counted, 2 never";
    EXPECT_EQ((*preload->Get(0, &status))->value, 10);
    EXPECT_FALSE(*preload->Get(1, &status));
    EXPECT_FALSE(*preload->Get(2, &status));
}

}  // namespace
}  // namespace mrv
