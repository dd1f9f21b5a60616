// The console's cache command and the disk-cache panel over a real archive store with its
// worker on the loopback content server: deletekv5caches deletes the cache files, and the panel
// shows the store's cache size, its queue and a tenth of the cache requests of the last 10 ticks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/content/tests/DiskCacheTestSupport.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/overlays/ResourceDisplays.h"
#include "client/dev/tests/GameConsoleTestHost.h"

namespace mrv {
namespace {

// Records the lines the panel draws with their colours.
struct RecordingDiskCache final : DiskCacheDisplay {
    using DiskCacheDisplay::DiskCacheDisplay;
    void DrawTextLine(const std::string& text, int32_t, int32_t, uint32_t, uint32_t) override { drawn.push_back(text); }
    std::vector<std::string> drawn;
};

class StorePanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = test::UseScratchHome();
        m_dir = test::CacheSetDir(m_home);
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, m_keys,
                                      error))
            << error;
        ASSERT_TRUE(m_server.Start(MRV_CONTENT_STANDARD_DIR));
        m_mask = test::MaskOf({5, 12});
        ArchiveList& list = RegisterArchives(&m_mask);
        m_store = std::make_unique<test::DiskStoreHarness>(m_server, list, m_keys.masterIndex, LanguageTable::Get(0));
        ASSERT_TRUE(m_store->WaitForMasterIndex());
    }
    void TearDown() override {
        m_store.reset();
        m_server.Stop();
        UnregisterArchives();
        test::RunCommand("rm -rf '" + m_home + "'");
    }
    std::string File(uint32_t a) const { return m_dir + "/kv5-" + std::to_string(a) + ".kcache"; }
    bool LoadIndex(uint32_t archive) {
        const ArchiveInfo* info = GetArchiveInfo(archive);
        return info != nullptr && m_store->PumpUntil([&] {
                   return m_store->Store().IsIndexReady(*info) && m_store->Store().GetIndex(archive).IsLoaded();
               });
    }

    std::string m_home, m_dir;
    PublicKeys m_keys;
    test::ContentServer m_server;
    Array<uint8_t> m_mask;
    test::DiskStoreHarnessPtr m_store;
};

TEST_F(StorePanelsTest, DeleteKv5CachesDeletesTheCacheFiles) {
    ASSERT_TRUE(LoadIndex(5));
    ASSERT_TRUE(m_store->WaitForCacheIdle());
    ASSERT_TRUE(test::FileExists(File(5)));
    TestHost host;
    host.archives = &m_store->Store();
    GameConsole console(&host);
    console.OnMainStateChange(10, 20);
    {
        auto lock = console.Lock();
        console.InputLine().SetText("deletekv5caches");
        console.SubmitLine(nullptr, -1);
    }
    EXPECT_FALSE(test::FileExists(File(5)));
    EXPECT_EQ(console.CopyOutput().size(), 1u);  // the echo only
}

TEST_F(StorePanelsTest, DiskCachePanelShowsSizeQueueAndActivity) {
    ContentSources sources;
    sources.store = [this] { return &m_store->Store(); };
    RecordingDiskCache panel(nullptr, sources);
    ArchiveCache& cache = m_store->Cache();
    // Ten ticks while the test asks the disk cache for an index it holds: the panel's sample is
    // the cache's requests, as the cache's own total counts them.
    ASSERT_TRUE(LoadIndex(5));
    ASSERT_TRUE(m_store->WaitForCacheIdle());
    const ArchiveInfo* info = GetArchiveInfo(5);
    ASSERT_NE(info, nullptr);
    (void)cache.TakeActivity();
    const uint64_t before = cache.RequestsReceived();
    for (int i = 0; i < 10; ++i) {
        m_store->Store().TryCacheRead(*info, -1, 1, false);
        m_store->Tick();
        if (i < 9) panel.Tick(uint64_t(1000 + i));
    }
    const uint64_t requests = cache.RequestsReceived() - before;
    EXPECT_GT(requests, 0u) << "the index load reached the cache";
    panel.Tick(1009);
    EXPECT_FLOAT_EQ(panel.m_activityPerTick, float(requests) * 0.1f);
    ASSERT_TRUE(panel.HasData(1010));
    const int32_t queue = int32_t(m_store->Store().UrgentInFlight() + m_store->Store().PrefetchInFlight()) +
                          int32_t(cache.QueueLength());
    EXPECT_EQ(panel.m_queue, queue);
    panel.DrawContents(100, 100);
    char activity[32];
    std::snprintf(activity, sizeof activity, "%.3f", double(float(requests) * 0.1f));
    EXPECT_EQ(panel.drawn, (std::vector<std::string>{"Disk Cache : " + DebugSizeText(cache.TotalSize()),
                                                     "Queue : " + std::to_string(queue),
                                                     std::string("Activity/Tick : ") + activity}));
}

}  // namespace
}  // namespace mrv
