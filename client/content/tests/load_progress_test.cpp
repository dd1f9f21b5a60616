// The load tracker with the store, the content worker and the disk cache against the loopback
// content server: which archives it watches, weights from counted sizes, the outstanding limit,
// measuring only, the first archive's file not open yet, archives whose file cannot be opened,
// and the query formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "client/content/ArchiveLoadProgress.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/DiskCacheTestSupport.h"
#include "net/socket/TcpSocket.h"

namespace mrv {
namespace {

class LoadProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = test::UseScratchHome();
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, m_keys,
                                      error))
            << error;
    }
    void TearDown() override
    {
        m_tracker.reset();
        m_store.reset();
        m_server.Stop();
        UnregisterArchives();
        test::RunCommand("rm -rf '" + m_home + "'");
    }

    // Packs a manifest into a folder of its own and returns the folder.
    std::string Pack(const std::string& manifest)
    {
        const std::string dir = m_home + "/packed-" + std::to_string(++m_packs);
        std::ofstream(m_home + "/manifest.json") << manifest;
        int status = -1;
        const std::string out = test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest '" + m_home +
                                                     "/manifest.json' --key " + MRV_CONTENT_KEYS_DIR +
                                                     "/master_index.pem --out '" + dir + "' 2>&1",
                                                 &status);
        EXPECT_EQ(status, 0) << out;
        return dir;
    }
    void Serve(const std::string& root = MRV_CONTENT_STANDARD_DIR) { ASSERT_TRUE(m_server.Start(root)); }
    void NewStore(std::initializer_list<uint32_t> archives, TextureCompressionSupport support = {},
                  const LanguageRecord* language = LanguageTable::Get(0))
    {
        m_mask = test::MaskOf(archives);
        ArchiveList& list = RegisterArchives(&m_mask, support);
        m_store = std::make_unique<test::DiskStoreHarness>(m_server, list, m_keys.masterIndex, language);
        ASSERT_TRUE(m_store->WaitForMasterIndex());
    }
    void NewTracker(int32_t limit = ArchiveLoadProgress::kProbeLimit, bool active = true)
    {
        m_tracker = std::make_unique<ArchiveLoadProgress>(m_store->Store(), *GetArchiveList());
        m_tracker->SetMaxOutstanding(limit);
        m_tracker->SetActive(active);
    }
    // One tick: the store's steps, then the tracker's.
    void Tick()
    {
        m_store->Tick();
        m_tracker->Update();
        m_seen.insert(m_tracker->State());
        m_maxOutstanding = std::max(m_maxOutstanding, m_tracker->OutstandingCount());
    }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto deadline = test::SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (test::SteadyClock::now() < deadline) {
            Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool UntilState(LoadProgressState state, int timeoutMs = 20000)
    {
        return TickUntil([&] { return m_tracker->State() == state; }, timeoutMs);
    }
    size_t GroupRequests() const { return m_server.CountRequests(-1, -1) - m_server.CountRequests(255, -1); }
    size_t IndexRequests() const { return m_server.CountRequests(255, -1) - m_server.CountRequests(255, 255); }
    int32_t PositionOf(uint32_t archive) const
    {
        const auto& watched = m_tracker->Watched();
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i]->number == archive) return int32_t(i);
        }
        return -1;
    }
    const ArchiveProgress& Entry(uint32_t archive) const { return m_tracker->PerArchive()[size_t(PositionOf(archive))]; }

    std::string m_home;
    int m_packs = 0;
    PublicKeys m_keys;
    test::ContentServer m_server;
    Array<uint8_t> m_mask;
    std::unique_ptr<test::DiskStoreHarness> m_store;
    std::unique_ptr<ArchiveLoadProgress> m_tracker;
    std::set<LoadProgressState> m_seen;
    size_t m_maxOutstanding = 0;
};

TEST_F(LoadProgressTest, WatchesEveryArchiveButClassThreeLowestClassFirst)
{
    Serve();
    struct Case {
        TextureCompressionSupport support;
        std::set<uint32_t> unwatched;
    };
    const Case cases[] = {
        {{false, false}, {14, 40, 52, 55}},
        {{true, false}, {14, 40, 55}},
        {{false, true}, {14, 40, 52}},
        {{true, true}, {14, 40, 55}},
    };
    for (const Case& c : cases) {
        NewStore({1, 5, 8, 14, 40, 41, 47, 52, 54, 55, 60}, c.support);
        // An archive that does not use its request class counts as class 3.
        GetArchiveInfo(60)->useRequestClass = 0;
        NewTracker();
        std::set<uint32_t> watched;
        int32_t previousClass = -1;
        for (const ArchiveInfo* info : m_tracker->Watched()) {
            watched.insert(info->number);
            EXPECT_GE(info->requestClass->value, previousClass) << info->number;
            previousClass = info->requestClass->value;
        }
        std::set<uint32_t> expected;
        for (uint32_t a : {1, 5, 8, 14, 40, 41, 47, 52, 54, 55}) {
            if (c.unwatched.count(a) == 0) expected.insert(a);
        }
        EXPECT_EQ(watched, expected) << c.support.s3tc << c.support.etc2;
        EXPECT_EQ(m_tracker->PerArchive().size(), watched.size());
        m_tracker.reset();
        m_store.reset();
        UnregisterArchives();
    }
}

// Two counted archives of 10 and 30 MB (an uncounted one beside them): measuring only, the
// tracker computes sizes, weights and the cache scan, then waits in Walk until made active.
TEST_F(LoadProgressTest, CountedSizesGiveWeightsAndMeasuringOnlyStopsInWalk)
{
    Serve(Pack(R"({"archives": [
        {"id": 1, "groups": [{"id": 0, "files": [{"text": "small"}]}]},
        {"id": 5, "groups": [{"id": 0, "compression": "none", "files": [{"random": {"size": 10485760, "seed": 3}}]}]},
        {"id": 10, "groups": [{"id": 0, "compression": "none", "files": [{"random": {"size": 31457280, "seed": 4}}]}]}]})"));
    const std::string root = m_home + "/packed-1";
    const uint64_t size5 = test::ReadWholeFile(root + "/group/5/0.bin").size();
    const uint64_t size10 = test::ReadWholeFile(root + "/group/10/0.bin").size();
    ASSERT_EQ(size5, 10485760u + 5u);
    NewStore({1, 5, 10});
    GetArchiveInfo(1)->counted = 0;
    test::SteppedClock clock;
    NewTracker(ArchiveLoadProgress::kProbeLimit, false);
    // The first rate sample after the start only takes the byte total, though bytes came.
    ASSERT_TRUE(TickUntil([&] { return m_tracker->State() != LoadProgressState::Start; }));
    ASSERT_TRUE(m_store->Store().GetWorker()->holdsTcpSocket.load());
    ASSERT_GT(TcpSocket::s_bytesReceived.load(), 0u);
    test::SteppedClock::AdvanceMs(ArchiveLoadProgress::kRateSampleMs);
    m_tracker->Update();
    EXPECT_EQ(m_tracker->Rate(), 0.0f);

    ASSERT_TRUE(UntilState(LoadProgressState::Walk));
    EXPECT_FLOAT_EQ(Entry(5).weight, 0.25f);
    EXPECT_FLOAT_EQ(Entry(10).weight, 0.75f);
    EXPECT_EQ(Entry(1).weight, 0.0f);
    EXPECT_EQ(Entry(5).toDownload, 1u);
    EXPECT_EQ(m_tracker->GetPercent(), 10.0f);
    EXPECT_DOUBLE_EQ(m_tracker->GetMegabytesTotal(), double(size5 + size10) / 1048576.0);
    EXPECT_DOUBLE_EQ(m_tracker->GetMegabytesRemaining(), double(size5 + size10) / 1048576.0);
    EXPECT_EQ(m_tracker->GetBytesAvailable(), 0u);
    for (int i = 0; i < 100; ++i) Tick();
    EXPECT_EQ(m_tracker->State(), LoadProgressState::Walk);
    EXPECT_EQ(m_tracker->Current(), -1);
    EXPECT_EQ(m_tracker->OutstandingCount(), 0u);
    EXPECT_EQ(GroupRequests(), 0u);

    // Active again: the walk resumes; a sample taken during the download gives its rate.
    test::SteppedClock::AdvanceMs(ArchiveLoadProgress::kRateSampleMs);
    const uint64_t before = TcpSocket::s_bytesReceived.load();
    m_tracker->SetActive(true);
    m_tracker->Update();
    ASSERT_EQ(m_tracker->OutstandingCount(), 2u);
    // Eight megabytes through the worker: a minute allowed for sanitizer builds on a loaded machine.
    ASSERT_TRUE(m_store->PumpUntil([&] { return TcpSocket::s_bytesReceived.load() > before + (8u << 20); }, 60000));
    test::SteppedClock::AdvanceMs(ArchiveLoadProgress::kRateSampleMs);
    m_tracker->Update();
    const double upper = double(TcpSocket::s_bytesReceived.load() - before) / 1048576.0 / 2.5;
    EXPECT_GT(m_tracker->Rate(), 0.0f);
    EXPECT_LE(m_tracker->Rate(), upper);
    EXPECT_EQ(m_tracker->RateKilobytes(), uint32_t(m_tracker->Rate() * 1024.0f));

    ASSERT_TRUE(UntilState(LoadProgressState::Done, 30000));
    EXPECT_EQ(m_tracker->GetPercent(), 100.0f);
    EXPECT_EQ(m_tracker->GetBytesAvailable(), size5 + size10);
    EXPECT_EQ(m_tracker->GetMegabytesRemaining(), 0.0);
    EXPECT_EQ(m_server.CountRequests(5, 0), 1u);
    EXPECT_EQ(m_server.CountRequests(10, 0), 1u);
    // Uncounted archives are skipped when the next archive is selected.
    EXPECT_EQ(m_server.CountRequests(1, 0), 0u);
}

TEST_F(LoadProgressTest, LimitZeroDoesNothingNotEvenPolling)
{
    Serve();
    NewStore({5, 12, 13});
    NewTracker(0);
    for (int i = 0; i < 200; ++i) Tick();
    EXPECT_EQ(m_tracker->State(), LoadProgressState::Start);
    EXPECT_EQ(IndexRequests(), 0u);

    m_tracker->SetMaxOutstanding(ArchiveLoadProgress::kProbeLimit);
    ASSERT_TRUE(TickUntil([&] { return m_tracker->OutstandingCount() > 0; }));
    m_tracker->SetMaxOutstanding(0);
    const size_t outstanding = m_tracker->OutstandingCount();
    const int32_t available = m_tracker->AvailableGroups();
    const LoadProgressState state = m_tracker->State();
    const size_t requested = GroupRequests();
    // The prefetches are answered and written meanwhile; the tracker does not look.
    ASSERT_TRUE(m_store->PumpUntil([&] { return GroupRequests() >= requested + outstanding; }));
    ASSERT_TRUE(m_store->WaitForCacheIdle());
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(m_tracker->OutstandingCount(), outstanding);
    EXPECT_EQ(m_tracker->AvailableGroups(), available);
    EXPECT_EQ(m_tracker->State(), state);

    m_tracker->SetMaxOutstanding(ArchiveLoadProgress::kProbeLimit);
    ASSERT_TRUE(UntilState(LoadProgressState::Done));
    EXPECT_EQ(m_tracker->GetPercent(), 100.0f);
    EXPECT_EQ(m_tracker->AvailableGroups(), m_tracker->TotalGroups());
}

TEST_F(LoadProgressTest, WithNoWatchedArchiveItEndsInDoneThroughDraining)
{
    Serve();
    NewStore({14, 40});
    NewTracker();
    ASSERT_TRUE(m_tracker->Watched().empty());
    ASSERT_TRUE(UntilState(LoadProgressState::Done));
    EXPECT_EQ(m_seen.count(LoadProgressState::Draining), 1u);
    EXPECT_EQ(m_tracker->Current(), -1);
    EXPECT_EQ(GroupRequests(), 0u);
}

TEST_F(LoadProgressTest, FirstArchiveWithItsFileNotOpenKeepsTheWalkWaiting)
{
    Serve();
    NewStore({5, 12});
    NewTracker(ArchiveLoadProgress::kProbeLimit, false);
    ASSERT_TRUE(UntilState(LoadProgressState::Walk));
    ASSERT_EQ(m_tracker->Watched().front()->number, 5u);
    ArchiveCache& cache = m_store->Cache();
    cache.ClearPrimaryOpenForTesting(5);
    m_tracker->SetActive(true);
    for (int i = 0; i < 100; ++i) {
        Tick();
        ASSERT_EQ(m_tracker->State(), LoadProgressState::Walk) << i;
        ASSERT_EQ(m_tracker->Current(), -1) << i;
        ASSERT_EQ(m_tracker->OutstandingCount(), 0u) << i;
    }
    EXPECT_EQ(GroupRequests(), 0u);
    // A loader's group is written to the file, which the cache thread opens (again, once it
    // has closed it when idle); the next ticks find it open and the walk goes on.
    std::shared_ptr<PacketT> out;
    const Array<uint32_t>& groups = m_store->Store().GetIndex(5).groupIds;
    for (size_t g = 0; g < groups.Count() && !cache.PrimaryFileOpen(5); ++g) {
        ASSERT_TRUE(m_store->LoadGroup(*GetArchiveInfo(5), groups[g], out));
        m_store->PumpUntil([&] { return cache.PrimaryFileOpen(5); });
    }
    ASSERT_TRUE(cache.PrimaryFileOpen(5));
    ASSERT_TRUE(UntilState(LoadProgressState::Done));
    EXPECT_EQ(m_tracker->GetPercent(), 100.0f);
}

// Archives whose cache file cannot be opened run without disk cache: the tracker counts them
// as complete and never prefetches them (the groups would have nowhere to go), finishes the
// others, and the cache thread goes idle and closes its files. Cases in turn: a folder in the
// way of archive 5's file; a file in the way of the language folder of archive 12 (a localised
// archive), first with nothing cached, then with archive 5 cached, when there is nothing to do.
TEST_F(LoadProgressTest, ArchiveWhoseCacheFileCannotBeOpenedCountsAsCompleteAndIsNotFetched)
{
    Serve();
    const std::string folder = test::CacheSetDir(m_home);
    struct Case {
        const char* name;
        uint32_t blocked;
        std::string prepare;
        uint32_t language;
        bool nothingLeft;  // every other archive is on disk already
    };
    const Case cases[] = {
        {"folder in the way", 5, "rm -rf '" + folder + "' && mkdir -p '" + folder + "/kv5-5.kcache'", 0, false},
        {"no language folder", 12, "rm -rf '" + folder + "' && mkdir -p '" + folder + "' && touch '" + folder +
                                       "/translate'", 1, false},
        {"no language folder, the rest on disk", 12, "true", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RunCommand(c.prepare);
        const uint32_t other = c.blocked == 5 ? 12 : 5;
        const size_t blockedBefore = m_server.CountRequests(int(c.blocked), -1);
        const size_t otherBefore = m_server.CountRequests(int(other), -1);
        NewStore({5, 12}, {}, LanguageTable::Get(c.language));
        const ArchiveInfo& blocked = *GetArchiveInfo(c.blocked);
        if (c.nothingLeft) {
            // The cache has given the file up and counted every group of it missing.
            ASSERT_TRUE(m_store->PumpUntil([&] {
                m_store->Store().RequestIndex(c.blocked, blocked);
                return m_store->Store().GetIndex(c.blocked).IsLoaded() &&
                       m_store->Cache().GetScanState(c.blocked) == CacheScanState::ScanReady;
            }));
        }
        NewTracker();
        // The figures the interfaces show from the walk on.
        float lowestPercent = 100.0f;
        double mostRemaining = 0;
        ASSERT_TRUE(TickUntil(
            [&] {
                if (!m_tracker->IsStarting()) {
                    lowestPercent = std::min(lowestPercent, m_tracker->GetPercent());
                    mostRemaining = std::max(mostRemaining, m_tracker->GetMegabytesRemaining());
                }
                return m_tracker->State() == LoadProgressState::Done;
            },
            30000))
            << int(m_tracker->State());
        if (c.nothingLeft) {
            EXPECT_EQ(lowestPercent, 100.0f);
            EXPECT_EQ(mostRemaining, 0.0);
        }
        EXPECT_EQ(m_tracker->GetPercent(), 100.0f);
        EXPECT_TRUE(m_store->Cache().PrimaryFileDisabled(c.blocked));
        EXPECT_EQ(m_server.CountRequests(int(c.blocked), -1), blockedBefore);
        // Each group of the other archive once, as the packer wrote them, unless on disk.
        const std::string groups = test::RunCommand("ls '" MRV_CONTENT_STANDARD_DIR "/group/" + std::to_string(other) +
                                                    "' | wc -l");
        EXPECT_EQ(m_server.CountRequests(int(other), -1), otherBefore + (c.nothingLeft ? 0 : std::stoul(groups)));
        EXPECT_TRUE(m_store->PumpUntil([] { return test::OpenCacheFiles() == 0; })) << test::OpenCacheFiles();
        EXPECT_EQ(m_store->Cache().QueueLength(), 0u);
        m_tracker.reset();
        m_store.reset();
        UnregisterArchives();
    }
}

TEST_F(LoadProgressTest, NeverMoreThanTheLimitOfProbesOutstanding)
{
    std::ostringstream manifest;
    manifest << R"({"archives": [{"id": 5, "groups": [)";
    for (int g = 0; g < 1200; ++g) {
        manifest << (g ? "," : "") << R"({"id": )" << g << R"(, "compression": "none", "files": [{"text": "g)" << g
                 << R"("}]})";
    }
    manifest << "]}]}";
    Serve(Pack(manifest.str()));
    NewStore({5});
    NewTracker();
    ASSERT_TRUE(UntilState(LoadProgressState::Done, 40000));
    EXPECT_EQ(m_maxOutstanding, size_t(ArchiveLoadProgress::kProbeLimit));
    EXPECT_EQ(m_server.CountRequests(5, -1), 1200u);
    EXPECT_EQ(Entry(5).downloaded, 1200u);
    EXPECT_EQ(m_tracker->GetPercent(), 100.0f);
}

// ---- Formulas -------------------------------------------------------------------------------

ArchiveProgress Progress(uint8_t counted, uint64_t size, uint32_t groups, uint32_t available, uint32_t toDownload,
                         uint32_t downloaded, float weight)
{
    ArchiveProgress p;
    p.counted = counted;
    p.size = size;
    p.groupCount = groups;
    p.available = available;
    p.toDownload = toDownload;
    p.downloaded = downloaded;
    p.weight = weight;
    return p;
}

TEST(LoadProgressFigures, QueriesOverATableOfStates)
{
    using S = LoadProgressState;
    const std::vector<ArchiveProgress> none;
    const std::vector<ArchiveProgress> two = {Progress(1, 4000, 10, 5, 8, 2, 0.25f),
                                              Progress(1, 12000, 4, 4, 0, 0, 0.75f)};
    const std::vector<ArchiveProgress> mixed = {Progress(0, 9999, 3, 0, 3, 0, 0.0f),
                                                Progress(1, 2048, 0, 0, 0, 0, 0.5f),
                                                Progress(1, 2048, 8, 12, 2, 5, 0.5f)};
    const std::vector<ArchiveProgress> weightless = {Progress(1, 500, 2, 1, 1, 0, 0.0f),
                                                     Progress(1, 4096, 4, 4, 0, 0, 1.0f)};
    struct Case {
        const char* name;
        S state;
        int32_t current;
        const std::vector<ArchiveProgress>* entries;
        uint64_t expectedBytes;
        int32_t total, available;
        bool primary;
        float percent, availablePercent;
        uint64_t bytes;
        double remainingMb;
    };
    // percent: 10 (current + 1) / n before Walk; 10 + 90 sum(weight f) after.
    // two: f = 0.5 and 1 -> 10 + 90 (0.125 + 0.75); need 0.8 and 0, done 0.25 and 1
    //   -> bytes 4000 (0.2 + 0.2) + 12000 = 13600; remaining 4000 0.8 0.75 = 2400 bytes.
    // mixed: f = 1 (uncounted), 0 (no groups), min(12 / 8, 1) -> 10 + 90 0.5; need 0, 0.25;
    //   done 1, min(5 / 2, 1) -> bytes 2048 + 2048.
    const Case cases[] = {
        {"start, none watched", S::Start, -1, &none, 0, 0, 0, true, 10.0f, 0.0f, 0, 0.0},
        {"start", S::Start, -1, &two, 16000, 14, 0, true, 0.0f, 0.0f, 0, 2400 / 1048576.0},
        {"scan at 0", S::CacheScan, 0, &two, 16000, 14, 9, true, 5.0f, 100.0f * 9 / 14, 0, 2400 / 1048576.0},
        {"walk", S::Walk, 1, &two, 16000, 14, 9, true, 10.0f + 90.0f * 0.875f, 100.0f * 9 / 14, 13600,
         2400 / 1048576.0},
        {"second instance", S::Walk, 1, &two, 16000, 14, 9, false, 10.0f + 90.0f * 0.875f, 100.0f, 13600,
         2400 / 1048576.0},
        {"no expected bytes", S::Draining, 1, &two, 0, 14, 14, true, 10.0f + 90.0f * 0.875f, 0.0f, 13600,
         2400 / 1048576.0},
        {"mixed", S::Walk, 2, &mixed, 20000, 11, 11, true, 55.0f, 100.0f, 4096, 0.0},
        // An archive under a kilobyte weighs 0: with one of its groups missing the sum is 1,
        // yet the percentage stays below 100 (floored, the launcher shows 99).
        {"weightless missing", S::Walk, 1, &weightless, 5096, 6, 5, true, std::nextafter(100.0f, 0.0f),
         100.0f * 5 / 6, 4096 + 250, 250 / 1048576.0},
    };
    for (const Case& c : cases) {
        LoadFigures f;
        f.state = c.state;
        f.current = c.current;
        f.perArchive = c.entries;
        f.expectedBytes = c.expectedBytes;
        f.totalGroups = c.total;
        f.availableGroups = c.available;
        f.primaryInstance = c.primary;
        EXPECT_FLOAT_EQ(ArchiveLoadProgress::Percent(f), c.percent) << c.name;
        // Only complete reaches 100 (FLOAT_EQ alone would let 100 pass for 99.99999).
        EXPECT_EQ(ArchiveLoadProgress::Percent(f) < 100.0f, c.percent < 100.0f) << c.name;
        EXPECT_FLOAT_EQ(ArchiveLoadProgress::AvailablePercent(f), c.availablePercent) << c.name;
        EXPECT_EQ(ArchiveLoadProgress::BytesAvailable(f), c.bytes) << c.name;
        EXPECT_DOUBLE_EQ(ArchiveLoadProgress::MegabytesRemaining(f), c.remainingMb) << c.name;
    }
    LoadFigures f;
    f.perArchive = &mixed;
    EXPECT_DOUBLE_EQ(ArchiveLoadProgress::MegabytesTotal(f), 4096 / 1048576.0);
}

TEST(LoadProgressFigures, WeightsOfCountedSizes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint64_t>> entries;  // counted, size
        std::vector<float> weights;
    };
    const Case cases[] = {
        {"10 and 30 MB", {{1, 10u << 20}, {1, 30u << 20}}, {0.25f, 0.75f}},
        {"an uncounted one beside", {{0, 5000}, {1, 2048}, {1, 2048}}, {0.0f, 0.5f, 0.5f}},
        // Whole kilobytes: 1 of 2, then the last takes what is left.
        {"kilobytes floored", {{1, 1500}, {1, 600}}, {0.5f, 0.5f}},
        {"under a kilobyte in all", {{1, 100}, {1, 300}}, {0.25f, 0.75f}},
        {"nothing counted has a size", {{1, 0}, {1, 0}, {0, 7}}, {0.5f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveProgress> entries;
        for (auto [counted, size] : c.entries) entries.push_back(Progress(counted, size, 1, 0, 0, 0, -1.0f));
        ArchiveLoadProgress::ComputeWeights(entries);
        float sum = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_FLOAT_EQ(entries[i].weight, c.weights[i]) << c.name << " " << i;
            sum += entries[i].weight;
        }
        EXPECT_FLOAT_EQ(sum, 1.0f) << c.name;
    }
}

}  // namespace
}  // namespace mrv
