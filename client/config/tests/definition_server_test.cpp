// The definition lists over the archive store and the real content worker, fetching packed
// archives from the loopback content server; the server's log is the request log, and it
// holds a group back on request.
#include <gtest/gtest.h>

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

class DefinitionServerTest : public test::PackedManifestTest<test::DefinitionManifest> {
protected:
    void Start(const std::vector<std::string>& options = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(server.Start(options, s_root));
        store = std::make_unique<test::StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*store->store);
        ASSERT_TRUE(store->TickUntil([&] { return store->store->GetMasterIndex() != nullptr; }));
    }
    const ArchiveInfo& Info(uint32_t archive) { return *store->archives->Get(archive); }
    std::unique_ptr<TestRecordList> List(uint32_t archive, int32_t ordinal, CachingMode mode)
    {
        EXPECT_TRUE(store->TickUntil([&] { return source->RequestIndex(Info(archive)) == ArchiveStatus::Ready; }));
        const TypeListContext context{nullptr, &language, source.get(), &Info(archive)};
        return std::make_unique<TestRecordList>(context, GetTypeLocation(ordinal), mode);
    }
    bool Load(TypeList& list, int timeoutMs = 20000)
    {
        return store->TickUntil([&] { return list.Poll() == ArchiveStatus::Ready; }, timeoutMs);
    }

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
    EXPECT_EQ(shifted->RequestFile(out, Info(16), 0x1234, RequestClass::Get(1), true), ArchiveStatus::Missing);
    ASSERT_TRUE(store->TickUntil(
        [&] { return shifted->RequestFile(out, Info(16), 300, RequestClass::Get(1), true) == ArchiveStatus::Ready; }));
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
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    ASSERT_TRUE(store->TickUntil([&] {
        (void)list->Poll();
        return server.Has("fault hold 21/2") && server.Has("reply 21/291 ");
    }));
    EXPECT_FALSE(store->TickUntil([&] { return list->Poll() == ArchiveStatus::Ready; }, 400)) << "held back";
    EXPECT_EQ(uint32_t(list->Progress()), loader->Goal() - (1 + 3));
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list->Get(0, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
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
    EXPECT_EQ((*groups->Get(2 * 256 + 1, &status))->value, 201);
    EXPECT_EQ((*groups->Get(65536 + 35 * 256 + 69, &status))->value, 69);
    EXPECT_EQ(groups->Get(4, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);

    auto preload = List(2, 1, CachingMode::Preload);
    ASSERT_TRUE(Load(*preload));
    EXPECT_EQ(preload->Progress(), 14);
    EXPECT_EQ((*preload->Get(13, &status))->value, 13);
    EXPECT_FALSE(*preload->Get(7, &status));
    EXPECT_EQ(status, ArchiveStatus::Ready);

    auto cached = List(2, 3, CachingMode::Cache);
    const TestRecord* record = nullptr;
    ASSERT_TRUE(store->TickUntil([&] {
        record = cached->Get(3, &status)->get();
        return status == ArchiveStatus::Ready;
    }));
    EXPECT_EQ(record->value, 13);
    EXPECT_EQ(cached->Get(1, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a cut record";
}

}  // namespace
}  // namespace mrv
