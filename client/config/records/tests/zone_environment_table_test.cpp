// Zone environment tables of the placement list over the archive store, its content worker and
// the loopback content server: the run decoding, the 32-square LRU cache with ageing and without
// heap nodes, the key index (the lower id wins) and the lookup, with the records or the tables
// held back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "client/config/DefinitionLists.h"
#include "heap/tests/AllocationCounter.h"
#include "core/file/UserPaths.h"
#include "client/config/records/tests/ServedSequenceRequirementSets.h"

namespace mrv {
namespace {

using namespace test;

constexpr uint32_t kFileOf(int32_t sx, int32_t sz) { return uint32_t(sx | sz << 7); }

// Archive 23 group 3: a file per square (x, 0); squares (0..32, 1) each all key 1.
std::vector<FileSpec> ZoneTableFiles()
{
    std::vector<FileSpec> files = {
        {kFileOf(0, 0), "000001"},                  // the last key fills every zone
        {kFileOf(1, 0), "0000012000000220"},        // 32 of key 1, 32 of key 2
        {kFileOf(2, 0), ""},                        // nothing: zeros, single key 0
        {kFileOf(3, 0), "00000210000001ff"},        // 16 of key 2, then key 1 up to zone 63
        {kFileOf(4, 0), "00000540"},                // a key no record holds
        {kFileOf(5, 0), "0000010000000208000003"},  // count 0 fills nothing; key 3 fills the rest
    };
    for (int32_t sx = 0; sx <= 32; ++sx) files.push_back({kFileOf(sx, 1), "000001"});
    return files;
}

std::string ZoneManifest()
{
    std::string manifest = DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string group83 = GroupJson(83, EmptyRecords(3));
    const size_t at = manifest.find(group83);
    if (at == std::string::npos) return std::string();
    manifest.replace(at, group83.size(),
                     FixtureGroup(83, {"placement_key2", "placement_key1", "placement_key1_again"}));
    const std::string archives = "\"archives\": [";
    const size_t list = manifest.find(archives);
    if (list == std::string::npos) return std::string();
    manifest.insert(list + archives.size(), ArchiveJson(23, {GroupJson(3, ZoneTableFiles())}) + ", ");
    return manifest;
}

// The served-set fixture over this file's set (its s_root is set per suite).
class ZoneEnvironmentTableTest : public ServedSetTest {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = ZoneManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds the groups replaced";
        std::string log;
        s_root = PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    EnvironmentPlacementTypeList* List() const
    {
        return ListAt<EnvironmentPlacementTypeList>(EnvironmentPlacementType::kOrdinal);
    }
    // The square's table, ticking the store while it is on its way.
    std::shared_ptr<const ZoneEnvironmentTable> Table(int32_t sx, int32_t sz, const ArchiveStatus** last = nullptr)
    {
        std::shared_ptr<const ZoneEnvironmentTable> out;
        const ArchiveStatus* status = ArchiveStatus::Pending;
        LoadUntil([&] {
            status = List()->GetZoneTable(out, sx, sz);
            return status != ArchiveStatus::Pending;
        });
        if (last != nullptr) *last = status;
        return out;
    }
    const ArchiveStatus* LookupAt(int32_t x, int32_t z, std::shared_ptr<EnvironmentPlacementType>& out)
    {
        const ArchiveStatus* status = ArchiveStatus::Pending;
        LoadUntil([&] {
            status = ZoneEnvironmentTable::Lookup(*List(), out, x, z);
            return status != ArchiveStatus::Pending;
        });
        return status;
    }
};

TEST_F(ZoneEnvironmentTableTest, RunsDecodeIntoZoneKeys)
{
    Start();
    ASSERT_TRUE(LoadAll());
    ASSERT_NE(List(), nullptr);
    struct Case {
        int32_t sx;
        std::vector<int32_t> keys;  // 64
        int32_t single;
    };
    auto runs = [](std::vector<std::pair<int32_t, int>> parts) {
        std::vector<int32_t> out;
        for (auto [key, n] : parts) out.insert(out.end(), size_t(n), key);
        return out;
    };
    const Case cases[] = {
        {0, runs({{1, 64}}), 1},
        {1, runs({{1, 32}, {2, 32}}), -1},
        {2, runs({{0, 64}}), 0},
        {3, runs({{2, 16}, {1, 48}}), -1},
        {4, runs({{5, 64}}), 5},
        {5, runs({{2, 8}, {3, 56}}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sx);
        const ArchiveStatus* status = nullptr;
        auto table = Table(c.sx, 0, &status);
        ASSERT_EQ(status, ArchiveStatus::Ready);
        ASSERT_TRUE(table);
        EXPECT_EQ(std::vector<int32_t>(table->keys.begin(), table->keys.end()), c.keys);
        EXPECT_EQ(table->singleKey, c.single);
    }
    const ArchiveStatus* status = nullptr;
    EXPECT_FALSE(Table(6, 0, &status));
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a square without a file";
}

TEST_F(ZoneEnvironmentTableTest, LookupThroughTheKeyIndex)
{
    Start();
    ASSERT_TRUE(LoadAll());
    EnvironmentPlacementTypeList* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FindKey(2), 0);
    EXPECT_EQ(list->FindKey(1), 1) << "of two records with one key the lower id";
    EXPECT_EQ(list->FindKey(7), -1);

    std::shared_ptr<EnvironmentPlacementType> record;
    // Square (1, 0): tile x 64..127; zones with zx < 4 (tile x & 0x38 < 32) key 1, the rest key 2.
    ASSERT_EQ(LookupAt(64 + 8, 5, record), ArchiveStatus::Ready);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Id(), 1);
    EXPECT_EQ(record->zoneKey, 1u);
    ASSERT_EQ(LookupAt(64 + 40, 63, record), ArchiveStatus::Ready);
    EXPECT_EQ(record->Id(), 0);
    // Square (3, 0): zones 0-15 (zx 0 and 1) key 2.
    ASSERT_EQ(LookupAt(3 * 64 + 15, 60, record), ArchiveStatus::Ready);
    EXPECT_EQ(record->zoneKey, 2u);
    ASSERT_EQ(LookupAt(3 * 64 + 16, 0, record), ArchiveStatus::Ready);
    EXPECT_EQ(record->zoneKey, 1u);

    record.reset();
    EXPECT_EQ(LookupAt(2 * 64 + 5, 5, record), ArchiveStatus::Missing) << "key 0";
    EXPECT_EQ(LookupAt(4 * 64, 0, record), ArchiveStatus::Missing) << "a key no record holds";
    EXPECT_EQ(LookupAt(6 * 64, 0, record), ArchiveStatus::Missing) << "no table file";
    EXPECT_FALSE(record);
}

TEST_F(ZoneEnvironmentTableTest, ThirtyTwoSquaresLeastRecentlyUsedFirstAndAgeing)
{
    Start();
    ASSERT_TRUE(LoadAll());
    EnvironmentPlacementTypeList* list = List();
    ASSERT_NE(list, nullptr);
    auto held = Table(0, 1);
    ASSERT_TRUE(held);
    for (int32_t sx = 1; sx < 32; ++sx) ASSERT_TRUE(Table(sx, 1)) << sx;
    EXPECT_EQ(list->CachedTables(), 32u);
    EXPECT_EQ(list->RemainingBudget(), 0);
    // A hit makes square 1 the newest; square 2 is now the oldest but for square 0.
    auto again = Table(1, 1);
    held.reset();
    held = Table(0, 1);  // a hit: square 0 moves to the tail as well
    ASSERT_TRUE(Table(32, 1));
    EXPECT_EQ(list->CachedTables(), 32u);
    EXPECT_EQ(list->RemainingBudget(), 0);
    // Square 2 went: asking again fetches it anew, which evicts square 3.
    std::shared_ptr<const ZoneEnvironmentTable> third = Table(3, 1);
    auto second = Table(2, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(Table(3, 1), third) << "square 3 was still cached";

    // A table the cache let go stays alive with its caller.
    std::shared_ptr<const ZoneEnvironmentTable> evicted = Table(4, 1);
    for (int32_t sx = 5; sx <= 32; ++sx) Table(sx, 1);
    for (int32_t sx = 0; sx <= 4; ++sx) Table(sx, 1);
    EXPECT_EQ(evicted->keys[0], 1);

    // Age 0 drops every entry held by the cache alone; the held ones stay.
    again = Table(1, 1);
    second = Table(2, 1);
    third = Table(3, 1);
    ASSERT_EQ(held, Table(0, 1)) << "square 0 stayed cached throughout";
    list->Age(0);
    EXPECT_EQ(list->CachedTables(), 4u) << "squares 0, 1, 2 and 3 are held here";
    EXPECT_EQ(list->RemainingBudget(), 28);
    // Younger entries stop the walk.
    list->Age(5);
    EXPECT_EQ(list->CachedTables(), 4u);
    list->Clear();
    EXPECT_EQ(list->CachedTables(), 0u);
    EXPECT_EQ(list->RemainingBudget(), 32);
}

// The cache keeps its nodes in place: caching a square costs what making its table costs and
// what the store's copy of the file costs, a hit costs nothing. Square (sx, 1) for each step;
// the order (oldest first) and budget worked out by hand.
TEST_F(ZoneEnvironmentTableTest, CachingASquareAllocatesNoNode)
{
    // The counts need the runtime floor's allocator stack (not in the sanitizer builds); the
    // order and budget are checked either way.
    const bool counting = test::AllocationCounter::Available();
    Start();
    ASSERT_TRUE(LoadAll());
    EnvironmentPlacementTypeList* list = List();
    ASSERT_NE(list, nullptr);
    const ArchiveInfo* archive = list->Store().FindArchive(EnvironmentPlacementTypeList::kZoneTableArchive);
    ASSERT_NE(archive, nullptr);
    const auto fetch = [&](int32_t sx) {
        std::shared_ptr<PacketT> file;
        return list->Store().GetFile(file, *archive, EnvironmentPlacementTypeList::kZoneTableGroup, kFileOf(sx, 1),
                                     ArchiveSource::ClassOf(*archive), true);
    };
    ASSERT_TRUE(LoadUntil([&] { return fetch(0) != ArchiveStatus::Pending; }));
    ASSERT_EQ(fetch(0), ArchiveStatus::Ready) << "the squares' group is in memory from here";
    const int fileCopy = test::CountAllocations([&] { (void)fetch(0); });
    const int oneTable = test::CountAllocations([] { (void)std::make_shared<const ZoneEnvironmentTable>(); });
    if (counting) {
        ASSERT_GE(fileCopy, 0);
        ASSERT_GT(oneTable, 0);
    }
    EXPECT_EQ(list->CachedTables(), 0u);

    struct Step {
        int32_t sx;
        bool hit;
        int32_t remaining;
        size_t cached;
    };
    std::vector<Step> steps;
    for (int32_t sx = 0; sx < 32; ++sx) steps.push_back({sx, false, 31 - sx, size_t(sx + 1)});
    const Step more[] = {
        {32, false, 0, 32},  // evicts 0: 1..32
        {1, true, 0, 32},    // 2..32, 1
        {0, false, 0, 32},   // evicts 2: 3..32, 1, 0
        {2, false, 0, 32},   // evicts 3: 4..32, 1, 0, 2
        {4, true, 0, 32},    // 5..32, 1, 0, 2, 4
        {3, false, 0, 32},   // evicts 5: 6..32, 1, 0, 2, 4, 3
        {32, true, 0, 32},
        {5, false, 0, 32},   // evicts 6
        {6, false, 0, 32},   // evicts 7
        {1, true, 0, 32},
    };
    steps.insert(steps.end(), std::begin(more), std::end(more));
    // Every table handed out stays held here, so a new table cannot take an old one's address.
    std::vector<std::shared_ptr<const ZoneEnvironmentTable>> latest(33);
    std::vector<std::shared_ptr<const ZoneEnvironmentTable>> kept;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": square " << step.sx);
        std::shared_ptr<const ZoneEnvironmentTable> table;
        const ArchiveStatus* status = nullptr;
        const auto get = [&] { status = list->GetZoneTable(table, step.sx, 1); };
        // Without the counter CountAllocations runs nothing.
        const int allocations = counting ? test::CountAllocations(get) : (get(), -1);
        ASSERT_EQ(status, ArchiveStatus::Ready);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->keys[0], 1);
        if (counting) {
            EXPECT_EQ(allocations, step.hit ? 0 : fileCopy + oneTable);
        }
        EXPECT_EQ(table == latest[size_t(step.sx)], step.hit);
        EXPECT_EQ(list->RemainingBudget(), step.remaining);
        EXPECT_EQ(list->CachedTables(), step.cached);
        latest[size_t(step.sx)] = table;
        kept.push_back(std::move(table));
    }
}

TEST_F(ZoneEnvironmentTableTest, PendingWhileRecordsOrTablesAreHeldBack)
{
    Start({"--hold", "2/83", "--hold", "23/3"});
    ASSERT_TRUE(LoadUntil([&] { return List() != nullptr && served.content.Has("fault hold 2/83"); }));
    EnvironmentPlacementTypeList* list = List();
    std::shared_ptr<EnvironmentPlacementType> record;
    std::shared_ptr<const ZoneEnvironmentTable> table;
    int rounds = 0;
    ASSERT_TRUE(LoadUntil([&] {
        EXPECT_EQ(ZoneEnvironmentTable::Lookup(*list, record, 8, 8), ArchiveStatus::Pending);
        EXPECT_EQ(list->GetZoneTable(table, 0, 0), ArchiveStatus::Pending);
        return ++rounds >= 20 && served.content.Has("fault hold 23/3");
    }));
    EXPECT_FALSE(table);
    ReleaseHeld();
    ASSERT_TRUE(LoadAll());
    EXPECT_TRUE(Table(0, 0));
    EXPECT_EQ(LookupAt(8, 8, record), ArchiveStatus::Ready);
    EXPECT_EQ(record->Id(), 1);
    EXPECT_TRUE(served.content.Has("release 23/3"));
}

TEST_F(ZoneEnvironmentTableTest, LookupBeforeTheListIsReadyEvenWithTheTableCached)
{
    Start({"--hold", "2/83"});
    ASSERT_TRUE(LoadUntil([&] { return List() != nullptr && served.content.Has("fault hold 2/83"); }));
    ASSERT_TRUE(Table(0, 0)) << "the zone tables come in while the records wait";
    std::shared_ptr<EnvironmentPlacementType> record;
    EXPECT_EQ(ZoneEnvironmentTable::Lookup(*List(), record, 8, 8), ArchiveStatus::Pending);
    ReleaseHeld();
    ASSERT_TRUE(LoadAll());
    EXPECT_EQ(LookupAt(8, 8, record), ArchiveStatus::Ready);
}

// The tables reach the archive's disk cache: the group's row in "kv5-23.kcache", read by sqlite3.
TEST_F(ZoneEnvironmentTableTest, TablesReachTheDiskCache)
{
    const std::string saved = GetCacheFolder().c_str();
    const std::string folder = test::MakeTempDirRemovedAtExit("mrv_zone_cache");
    ASSERT_FALSE(folder.empty());
    ::chmod(folder.c_str(), 0700);
    ASSERT_TRUE(SetCacheFolder(folder.c_str()));
    struct Restore {
        std::string folder;
        ~Restore()
        {
            if (!folder.empty()) SetCacheFolder(folder.c_str());
        }
    } restore{saved};
    ContentServerProcess content;
    ASSERT_TRUE(content.Start({}, s_root));
    StoreWithWorker store(content, true);
    ArchiveStoreSource source(*store.store);
    int32_t language = 0;
    DefinitionManager manager(source, &language, nullptr, true, nullptr, MakeStartupCachingModes(), true);
    ASSERT_TRUE(store.TickUntil([&] {
        manager.Update();
        return manager.IsLoadingComplete();
    }, 30000));
    auto* list = dynamic_cast<EnvironmentPlacementTypeList*>(manager.GetList(EnvironmentPlacementType::kOrdinal));
    ASSERT_NE(list, nullptr);
    std::shared_ptr<const ZoneEnvironmentTable> table;
    ASSERT_TRUE(store.TickUntil([&] { return list->GetZoneTable(table, 1, 0) != ArchiveStatus::Pending; }));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->keys[0], 1);
    EXPECT_EQ(table->keys[63], 2);
    // The cache thread writes and commits on its own time, and a write still queued when the
    // store goes is dropped: the store lives (and ticks) until the row is there, at most 60 s.
    std::string cache, row;
    auto nextLook = std::chrono::steady_clock::now();
    EXPECT_TRUE(store.TickUntil([&] {
        if (std::chrono::steady_clock::now() < nextLook) return false;
        nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().filename() == "kv5-23.kcache") cache = entry.path().string();
        }
        if (cache.empty()) return false;
        row = RunCommand("sqlite3 -cmd '.timeout 2000' '" + cache +
                         "' 'SELECT KEY, length(DATA) > 0 FROM cache WHERE KEY = 3' 2>&1");
        return row == "3|1\n";
    }, 60000)) << cache << ": " << row;
}

}  // namespace
}  // namespace mrv
