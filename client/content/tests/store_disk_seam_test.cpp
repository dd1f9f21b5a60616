// The store's disk-cache face with the cache thread played by the test (no real thread starts): reads taken from the
// incoming list and answered from the packer's files, results applied on the Main thread, misses
// sent to the network, writes of what the worker brought, and GetFile waiting on the result
// signal within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "client/content/tests/StoreTestSupport.h"

namespace mrv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kArchive = 1;

// Waits (up to 10 s) until done holds: the test's cache thread may be held up on a loaded machine.
bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Serves the cache's incoming reads from a packer folder: indexes and single-file groups.
class TestCacheThread {
public:
    TestCacheThread(ArchiveCache& cache, std::string folder) : m_cache(cache), m_folder(std::move(folder))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TestCacheThread()
    {
        m_stop = true;
        m_thread.join();
    }

    std::atomic<bool> paused{false};
    std::atomic<bool> found{true};
    std::atomic<int> delayMs{0};
    std::atomic<int> served{0};

    std::vector<CacheRequest> Writes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_writes;
    }

private:
    void Run()
    {
        while (!m_stop) {
            std::vector<CacheRequest> requests;
            if (!paused) {
                m_cache.TakeIncoming(requests);
            }
            for (CacheRequest& r : requests) {
                if (r.kind == CacheRequestKind::Write) {
                    // Kept aside, not stored: the group's write ends as a failed one would.
                    m_cache.SetGroupState(r.archive, r.group, GroupCacheState::NotCached);
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_writes.push_back(std::move(r));
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
                Serve(r);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void Serve(const CacheRequest& r)
    {
        CacheResult result;
        result.kind = r.kind;
        result.archive = r.archive;
        result.group = r.group;
        result.version = r.version;
        result.crc = r.crc;
        result.requestClass = r.requestClass;
        result.urgent = r.urgent;
        result.fromCore = r.fromCore;
        const std::string path = r.group == -1 ? m_folder + "/index/" + std::to_string(r.archive) + ".bin"
                                               : m_folder + "/group/" + std::to_string(r.archive) + "/" +
                                                     std::to_string(r.group) + ".bin";
        const Bytes container = found && !r.fromCore ? ReadFileBytes(path) : Bytes();
        if (!container.empty()) {
            auto decoded = std::make_shared<PacketT>();
            int32_t failed = 1;
            DecodeContainer(*decoded, container.data(), container.size(), failed);
            if (failed == 0) {
                result.code = CacheResult::kFound;
                result.data = std::move(decoded);
            }
        }
        m_cache.SetGroupState(r.archive, r.group,
                              result.code == CacheResult::kFound ? GroupCacheState::Cached : GroupCacheState::NotCached);
        if (r.group == -1 && m_cache.GetScanState(r.archive) == CacheScanState::ScanLoad) {
            m_cache.SetScanState(r.archive, CacheScanState::ScanLoaded);
        }
        m_cache.PostResult(std::move(result));
        served.fetch_add(1);
    }

    ArchiveCache& m_cache;
    std::string m_folder;
    std::mutex m_lock;
    std::vector<CacheRequest> m_writes;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class StoreWithDiskCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test plays the cache thread.
        ArchiveCache::RunWithoutThreadForTesting(true);
        StoreHarness::Options options;
        options.diskCache = true;
        h = std::make_unique<StoreHarness>(options);
        h->Start();
        ASSERT_NE(h->store->GetArchiveCache(), nullptr);
        cache = h->store->GetArchiveCache();
        thread = std::make_unique<TestCacheThread>(*cache, StandardDir());
    }
    void TearDown() override
    {
        thread.reset();
        h.reset();
    }
    // Ticks until the archive's index is ready through the disk cache's scan.
    bool IndexReady(uint32_t a)
    {
        for (int i = 0; i < 200; ++i) {
            // Plays the thread's scan of a loaded archive.
            if (cache->GetScanState(a) == CacheScanState::ScanLoad && h->store->GetIndex(a).IsLoaded()) {
                cache->SetScanState(a, CacheScanState::ScanLoaded);
            }
            if (h->store->IsIndexReady(h->Info(a))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            h->Tick();
        }
        return false;
    }
    const ArchiveStatus* Wait(std::shared_ptr<PacketT>& out, uint32_t group, uint32_t cls, int64_t& elapsedMs)
    {
        const auto start = Clock::now();
        const ArchiveStatus* status =
            h->store->GetFile(out, h->Info(kArchive), group, 0, Class(cls), true, false, true);
        elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return status;
    }

    std::unique_ptr<StoreHarness> h;
    ArchiveCache* cache = nullptr;
    std::unique_ptr<TestCacheThread> thread;
};

TEST_F(StoreWithDiskCache, IndexesAndGroupsComeFromTheDiskCacheWithoutNetworkRequests)
{
    EXPECT_EQ(cache->GroupStateCount(kArchive), h->Info(kArchive).groupSlots + 1);
    ASSERT_TRUE(IndexReady(kArchive));
    EXPECT_EQ(h->store->GetIndexRequestState(kArchive), IndexArrived);
    EXPECT_TRUE(cache->HasFreshIndex(kArchive));
    EXPECT_EQ(cache->ScansOutstanding().load(), 0);
    std::shared_ptr<PacketT> out;
    FrameClock::UpdateAt(uint64_t(7000) * 1000000);
    for (uint32_t g : {0u, 1u, 3u}) {
        ASSERT_EQ(h->Await([&] { return h->store->GetFile(out, h->Info(kArchive), g, 0, Class(1), true, false, false); },
                           5000),
                  ArchiveStatus::Ready);
        EXPECT_EQ(ToBytes(*out), StandardFile(kArchive, g, 0));
    }
    EXPECT_EQ(cache->QuietUntilMs(), 7000 + 2000);
    EXPECT_EQ(cache->CloseAfterMs(), 7000 + 750);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(h->store->CacheReadCount(c), 0u) << c;
    }
    for (const Bytes& t : h->worker->Tasks()) {
        EXPECT_TRUE(t[0] == ContentTask::Configure || t[0] == ContentTask::FetchMasterIndex) << int(t[0]);
    }
    FrameClock::Reset();
}

TEST_F(StoreWithDiskCache, MissesGoToTheNetworkAndWhatArrivesIsWrittenUnderTheRequestsPair)
{
    thread->found = false;
    ASSERT_TRUE(IndexReady(kArchive));
    ASSERT_EQ(h->worker->TasksOfKind(ContentTask::FetchIndex).size(), 1u);
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h->Await([&] { return h->store->GetFile(out, h->Info(kArchive), 2, 0, Class(1), true, false, false); },
                       5000),
              ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*out), StandardFile(kArchive, 2, 0));
    // Busy while its write is queued, then as the cache thread left it.
    Eventually([&] { return cache->GetGroupState(kArchive, 2) != GroupCacheState::Busy; });
    EXPECT_EQ(cache->GetGroupState(kArchive, 2), GroupCacheState::NotCached);
    ASSERT_EQ(h->worker->TasksOfKind(ContentTask::FetchGroup).size(), 1u);
    // A group the cache does not hold goes straight to the network next time.
    h->store->GetGroupCache()->Clear();
    const uint64_t received = cache->RequestsReceived();
    ASSERT_EQ(h->File(out, kArchive, 2, 0), ArchiveStatus::Ready);
    EXPECT_EQ(h->worker->TasksOfKind(ContentTask::FetchGroup).size(), 2u);
    Eventually([&] { return thread->Writes().size() >= 3; });
    EXPECT_EQ(cache->RequestsReceived(), received + 1);  // the write only

    const auto writes = thread->Writes();
    ASSERT_EQ(writes.size(), 3u);
    const MasterIndexEntry* entry = h->store->GetMasterIndex()->GetEntry(kArchive);
    EXPECT_EQ(writes[0].group, -1);
    EXPECT_EQ(writes[0].crc, entry->crc);
    EXPECT_EQ(writes[0].version, entry->version);
    EXPECT_EQ(writes[0].storageForm, 1);
    const Bytes served = ReadFileBytes(StandardDir() + "/group/1/2.bin");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(writes[i].group, 2);
        EXPECT_EQ(writes[i].crc, ZlibCrc(served));
        EXPECT_EQ(writes[i].requestClass, 2u);
        EXPECT_TRUE(writes[i].urgent);
        ASSERT_NE(writes[i].data, nullptr);
        EXPECT_EQ(ToBytes(*writes[i].data), StandardFile(kArchive, 2, 0));
    }
}

TEST_F(StoreWithDiskCache, ReadBookkeepingByClassCoreFilesAndPrefetchResults)
{
    ASSERT_TRUE(IndexReady(kArchive));
    thread->paused = true;
    const ArchiveInfo& info = h->Info(kArchive);
    // Class 3: counted and Busy, not recorded.
    EXPECT_TRUE(h->store->TryCacheRead(info, 3, 3, true));
    EXPECT_EQ(h->store->CacheReadCount(3), 1u);
    EXPECT_EQ(cache->GetGroupState(kArchive, 3), GroupCacheState::Busy);
    EXPECT_TRUE(h->store->TryCacheRead(info, 3, 1, true));  // Busy: handled, nothing new
    EXPECT_EQ(h->store->CacheReadCount(1), 0u);
    // Prefetch read (no delivery) that is found: nothing lands in memory.
    EXPECT_TRUE(h->store->TryCacheRead(info, 1, 2, false));
    EXPECT_EQ(h->store->CacheReadCount(2), 1u);
    // An archive with a core file: two index reads, both counted.
    const uint32_t other = 5;
    cache->SetHasCoreFile(other, true);
    EXPECT_EQ(h->store->RequestIndex(other, h->Info(other)), ArchiveStatus::Pending);
    EXPECT_EQ(h->store->GetIndexRequestState(other), IndexCacheRead);
    EXPECT_EQ(h->store->CacheReadCount(0), 2u);
    EXPECT_EQ(cache->IncomingCount(), 4u);
    const int servedBefore = thread->served.load();
    thread->paused = false;
    Eventually([&] { return thread->served.load() >= servedBefore + 4; });
    h->store->Update();
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(h->store->CacheReadCount(c), 0u) << c;
    }
    EXPECT_EQ(h->store->GetGroupCache()->Peek(GroupCache::MakeKey(kArchive, 1)), nullptr);
    EXPECT_NE(h->store->GetGroupCache()->Peek(GroupCache::MakeKey(kArchive, 3)), nullptr);
    EXPECT_TRUE(h->store->GetIndex(other).IsLoaded());
}

TEST_F(StoreWithDiskCache, GetFileWithWaitWaitsForTheReadItStartedAndNoLonger)
{
    ASSERT_TRUE(IndexReady(kArchive));
    std::shared_ptr<PacketT> out;
    int64_t elapsed = 0;
    // The read lands while the call waits.
    thread->delayMs = 150;
    EXPECT_EQ(Wait(out, 0, 1, elapsed), ArchiveStatus::Ready);
    EXPECT_GE(elapsed, 100);
    EXPECT_EQ(ToBytes(*out), StandardFile(kArchive, 0, 0));
    // A class-3 read is not recorded, so nothing would end a wait: Pending at once.
    thread->delayMs = 400;
    EXPECT_EQ(Wait(out, 1, 3, elapsed), ArchiveStatus::Pending);
    // "At once": far below the wait limit a wait would reach (room for a loaded machine).
    EXPECT_LT(elapsed, ArchiveStore::kWaitLimitMs / 2);
    // A read started without delivery: Pending at once.
    thread->paused = true;
    EXPECT_TRUE(h->store->TryCacheRead(h->Info(kArchive), 2, 2, false));
    EXPECT_EQ(Wait(out, 2, 1, elapsed), ArchiveStatus::Pending);
    EXPECT_LT(elapsed, ArchiveStore::kWaitLimitMs / 2);
    // A read that never lands: Pending after the bound.
    EXPECT_EQ(Wait(out, 3, 1, elapsed), ArchiveStatus::Pending);
    EXPECT_GE(elapsed, ArchiveStore::kWaitLimitMs - 50);
    EXPECT_LT(elapsed, ArchiveStore::kWaitLimitMs + 2000);
    thread->paused = false;
}

}  // namespace
}  // namespace mrv::test
