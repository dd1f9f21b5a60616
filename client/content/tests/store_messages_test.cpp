// The store across master indexes: two packer outputs that differ only in archive 7 (and in the
// HTTP archive 40), a later master index that resets only what changed, the HTTP copy that
// confirms or clears HTTP archives, and group answers stored under the pair they were checked
// against.
#include <gtest/gtest.h>

#include <fstream>

#include "client/content/tests/StoreTestSupport.h"

namespace mrv::test {
namespace {

const char* kManifest = R"({"archives": [
  {"id": 3, "version": 10, "compression": "gzip", "flags": {"digests": true},
   "groups": [{"id": 0, "files": [{"text": "three zero"}]}, {"id": 1, "files": [{"text": "three one"}]}]},
  {"id": 7, "version": @V7@, "compression": "none",
   "groups": [{"id": 0, "version": @G7@, "compression": "bzip2", "files": [{"text": "@T7@"}]},
              {"id": 1, "version": 1, "compression": "none", "files": [{"text": "seven one"}]}]},
  {"id": 40, "version": @V40@, "groups": [{"id": 0, "files": [{"text": "forty"}]}]}]})";

std::string Fill(std::string text, const std::string& key, const std::string& value)
{
    text.replace(text.find(key), key.size(), value);
    return text;
}

// Packs the manifest with archive 7 (and 40) in one of two states.
std::string Pack(const std::string& root, const std::string& name, bool changed)
{
    std::string manifest = Fill(kManifest, "@V7@", changed ? "21" : "20");
    manifest = Fill(manifest, "@G7@", changed ? "2" : "1");
    manifest = Fill(manifest, "@T7@", changed ? "seven zero, second edition" : "seven zero");
    manifest = Fill(manifest, "@V40@", changed ? "31" : "30");
    const std::string dir = root + "/" + name;
    std::ofstream(root + "/" + name + ".json") << manifest;
    int status = 0;
    const std::string output = RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + root + "/" + name +
                                              ".json --key " + MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir +
                                              " 2>&1",
                                          &status);
    EXPECT_EQ(status, 0) << output;
    return dir;
}

class StoreAcrossMasterIndexes : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeScratchDir();
        first = Pack(root, "first", false);
        second = Pack(root, "second", true);
        for (uint32_t a : {3u, 7u, 40u}) {
            auto info = std::make_unique<ArchiveInfo>();
            info->number = a;
            info->requestClass = RequestClass::Get(1);
            info->contentKind = ContentKind::Get(0);
            info->viaHttp = a == 40;
            archives.Set(std::move(info));
        }
    }
    void TearDown() override { RunCommand("rm -rf " + root); }

    StoreHarness::Options Options(const std::string& httpBase = "")
    {
        StoreHarness::Options options;
        options.folder = first;
        options.archives = &archives;
        options.httpBase = httpBase;
        return options;
    }
    Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

    std::string root, first, second;
    ArchiveList archives;
};

TEST_F(StoreAcrossMasterIndexes, OnlyTheChangedArchiveIsResetAndItsCachedGroupsGoOnTheirNextLookup)
{
    StoreHarness h(Options());
    h.Start();
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, 3, 0, 0), ArchiveStatus::Ready);
    ASSERT_EQ(h.File(out, 7, 0, 0), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*out), Text("seven zero"));
    ASSERT_EQ(h.File(out, 7, 1, 0), ArchiveStatus::Ready);
    const MasterIndex* old = h.store->GetMasterIndex();
    const uint32_t oldCrc7 = old->GetEntry(7)->crc;

    h.worker->SetFolder(second);
    h.store->DropMasterIndex();
    h.worker->ClearTasks();
    h.Tick();
    const MasterIndex* now = h.store->GetMasterIndex();
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now->GetEntry(7)->crc, oldCrc7);
    EXPECT_EQ(now->GetEntry(3)->crc, h.store->GetIndex(3).crc);
    EXPECT_TRUE(h.store->GetIndex(3).IsLoaded());
    EXPECT_FALSE(h.store->GetIndex(7).IsLoaded());
    EXPECT_EQ(h.store->GetIndexRequestState(7), IndexIdle);
    EXPECT_EQ(h.store->GetIndexRequestState(3), IndexArrived);
    // Cached groups of archive 7 are still held until they are looked up.
    GroupCache& cache = *h.store->GetGroupCache();
    EXPECT_NE(cache.Peek(GroupCache::MakeKey(7, 0)), nullptr);
    EXPECT_NE(cache.Peek(GroupCache::MakeKey(3, 0)), nullptr);

    // Archive 3 answers from memory with nothing sent.
    EXPECT_EQ(h.store->GetFileStatus(h.Info(3), 0, 0, Class(1), true), ArchiveStatus::Ready);
    h.Tick();
    EXPECT_EQ(h.worker->Tasks().size(), 1u);  // the master-index request only

    // Archive 7: its index again, then the changed group; the unchanged group stays cached.
    ASSERT_EQ(h.File(out, 7, 0, 0), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*out), Text("seven zero, second edition"));
    ASSERT_EQ(h.File(out, 7, 1, 0), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*out), Text("seven one"));
    std::vector<std::pair<uint8_t, uint32_t>> fetched;
    for (const Bytes& t : h.worker->Tasks()) {
        if (t[0] == ContentTask::FetchIndex || t[0] == ContentTask::FetchGroup) {
            fetched.emplace_back(t[0], t[0] == ContentTask::FetchGroup ? BigEndian32(t, 2) : uint32_t(t[1]));
        }
    }
    EXPECT_EQ(fetched, (std::vector<std::pair<uint8_t, uint32_t>>{{20, 7}, {30, 0}}));
}

TEST_F(StoreAcrossMasterIndexes, AGroupAnswerIsStoredUnderThePairItWasCheckedAgainst)
{
    StoreHarness h(Options());
    h.Start();
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, 7, 1, 0), ArchiveStatus::Ready);
    h.worker->HoldKind(ContentTask::FetchGroup, true);
    EXPECT_EQ(h.store->GetFile(out, h.Info(7), 0, 0, Class(1), true, false, false), ArchiveStatus::Pending);
    h.Tick();
    ASSERT_EQ(h.worker->HeldCount(), 1u);

    // The index changes while the request is out.
    h.worker->SetFolder(second);
    h.store->DropMasterIndex();
    h.Tick();
    ASSERT_EQ(h.File(out, 7, 1, 0), ArchiveStatus::Ready);
    ASSERT_TRUE(h.store->GetIndex(7).IsLoaded());
    // The old answer lands now, checked against the old index's CRC.
    h.worker->ReleaseHeld();
    h.Pump();
    const GroupCache::Entry* entry = h.store->GetGroupCache()->Peek(GroupCache::MakeKey(7, 0));
    ASSERT_NE(entry, nullptr);
    uint32_t currentVersion = 0;
    ASSERT_TRUE(h.store->GetIndex(7).GetGroupVersion(0, currentVersion));
    EXPECT_EQ(entry->group->version, 1u);
    EXPECT_EQ(currentVersion, 2u);
    // It is never served as current: the next lookup drops it and the new group is fetched.
    EXPECT_EQ(h.store->GetFile(out, h.Info(7), 0, 0, Class(1), true, false, false), ArchiveStatus::Pending);
    ASSERT_EQ(h.File(out, 7, 0, 0), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*out), Text("seven zero, second edition"));
}

TEST_F(StoreAcrossMasterIndexes, AnHttpArchiveIsConfirmedOnlyWhileBothMasterEntriesAgree)
{
    StoreHarness h(Options("http://127.0.0.1:9"));
    archives.Get(40)->httpConfirmed = 1;
    h.worker->QueueHttpMasterAnswer(ReadFileBytes(second + "/master.bin"));
    h.Tick(2);
    ASSERT_NE(h.store->GetHttpMasterIndex(), nullptr);
    EXPECT_EQ(archives.Get(40)->httpConfirmed, 0);
    // Archive 3 is not an HTTP archive: it loads; archive 40 queues nothing.
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, 3, 0, 0), ArchiveStatus::Ready);
    EXPECT_EQ(h.Await([&] { return h.store->GetFileStatus(h.Info(40), 0, 0, Class(1), true); }, 4),
              ArchiveStatus::Pending);
    EXPECT_EQ(h.store->FindRequest(40, 0), nullptr);
    EXPECT_TRUE(h.worker->TasksOfKind(ContentTask::FetchGroup).size() == 1u);

    // A new master index brings a new HTTP copy, which agrees this time.
    h.store->DropMasterIndex();
    h.Tick(2);
    EXPECT_EQ(h.worker->TasksOfKind(ContentTask::FetchMasterIndexHttp).size(), 2u);
    EXPECT_EQ(archives.Get(40)->httpConfirmed, 1);
    ASSERT_EQ(h.File(out, 40, 0, 0), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*out), Text("forty"));
    const auto groups = h.worker->TasksOfKind(ContentTask::FetchGroup);
    EXPECT_EQ(groups.back()[11] & kFetchViaHttp, kFetchViaHttp);
}

}  // namespace
}  // namespace mrv::test
