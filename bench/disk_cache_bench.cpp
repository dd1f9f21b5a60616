// Group reads per second: through the cache thread (primary file, ZLB rows: requests queued,
// served on "SQLCache-1", results taken back), and through a plain sqlite3 loop of one prepared
// SELECT on one connection with the same PRAGMAs over the same rows. Both check VERSION and CRC
// and decode every row into a new shared buffer with the same row decoder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveIndex.h"
#include "client/content/CacheRow.h"
#include "core/container/SharedPacket.h"
#include "core/file/UserPaths.h"
#include "storage/SQLiteSetup.h"

namespace mrv {
namespace {

constexpr uint32_t kArchive = 5;
constexpr uint32_t kGroups = 1000;
constexpr uint32_t kGroupBytes = 4096;
constexpr uint32_t kCrcBase = 0x40000;
constexpr int32_t kVersion = 3;

int64_t FixedClock() { return 1000000; }

// An urgent request for group g of the bench archive.
CacheRequest Request(CacheRequestKind kind, uint32_t g, uint32_t requestClass)
{
    CacheRequest request;
    request.kind = kind;
    request.archive = kArchive;
    request.group = int32_t(g);
    request.crc = kCrcBase + g;
    request.version = kVersion;
    request.requestClass = requestClass;
    request.urgent = true;
    return request;
}

// The rows and the cache over them, made once: a HOME of its own, kGroups groups written
// through the cache itself.
struct Fixture {
    std::string home;
    ArchiveList list;
    std::unique_ptr<ArchiveCache> cache;
    std::string file;

    Fixture()
    {
        char pattern[] = "/tmp/mrv_cache_bench_XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("HOME", home.c_str(), 1);
        SetInstanceLockExempt(true);
        InitUserPaths();
        auto info = std::make_unique<ArchiveInfo>();
        info->number = kArchive;
        info->groupSlots = kGroups;
        info->storageForm = 1;
        list.Set(std::move(info));
        cache = std::make_unique<ArchiveCache>("Bench", list, LanguageTable::Get(0));
        cache->SetClock(&FixedClock);
        cache->SetMaintenanceAllowed(false);
        ArchiveIndex index;
        (void)index.groupIds.Resize(kGroups, kArrayReallocate);
        (void)index.groupCrcs.Resize(kGroups, kArrayReallocate);
        (void)index.groupVersions.Resize(kGroups, kArrayReallocate);
        (void)index.fileCounts.Resize(kGroups, kArrayReallocate);
        for (uint32_t g = 0; g < kGroups; ++g) {
            index.groupIds[g] = g;
            index.groupCrcs[g] = int32_t(kCrcBase + g);
            index.groupVersions[g] = kVersion;
            index.fileCounts[g] = 1;
        }
        index.maxGroupId = int32_t(kGroups) - 1;
        cache->ResizeGroupStates(kArchive, kGroups + 1);
        cache->PublishIndexes(kArchive, index, ArchiveIndex());
        cache->SetMasterIndexPresent(true);
        cache->Start();
        uint64_t state = 1;
        for (uint32_t g = 0; g < kGroups; ++g) {
            auto data = std::make_shared<PacketT>(kGroupBytes);
            for (uint32_t i = 0; i < kGroupBytes; ++i) {
                // Text-like bytes: about 3:1 under zlib.
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                data->Data()[i] = uint8_t('a' + (state >> 59));
            }
            CacheRequest write = Request(CacheRequestKind::Write, g, 2);
            write.data = std::move(data);
            cache->AppendRequest(std::move(write));
        }
        while (cache->GetGroupState(kArchive, int32_t(kGroups) - 1) != GroupCacheState::Cached) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        file = home + "/Morvath/Bench/kv5-5.kcache";
    }
    ~Fixture()
    {
        cache.reset();
        std::string command = "rm -rf '" + home + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not remove %s\n", home.c_str());
        }
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_CacheThreadGroupReads(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<CacheResult> results;
    results.reserve(kGroups);
    uint64_t found = 0;
    for (auto _ : state) {
        const int64_t now = f.cache->NowMs();
        f.cache->SetDeadlines(now + 2000, now + 750);
        for (uint32_t g = 0; g < kGroups; ++g) {
            CacheRequest read = Request(CacheRequestKind::Read, g, 1);
            read.storageForm = 1;
            f.cache->SetGroupState(kArchive, int32_t(g), GroupCacheState::Busy);
            f.cache->AppendRequest(std::move(read));
        }
        size_t taken = 0;
        while (taken < kGroups) {
            // Taken once a millisecond, as a frame loop would, without waking on each result.
            results.clear();
            f.cache->TakeResults(results);
            if (results.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (const CacheResult& r : results) found += r.code == CacheResult::kFound && r.data != nullptr;
            taken += results.size();
        }
    }
    if (found != uint64_t(state.iterations()) * kGroups) {
        state.SkipWithError("a read did not find its group");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups);
}
BENCHMARK(BM_CacheThreadGroupReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSelectGroupReads(benchmark::State& state)
{
    Fixture& f = Shared();
    f.cache->Stop();  // the file is the loop's alone
    InitSQLiteOnce();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db,
                 "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT DATA,VERSION,CRC FROM cache WHERE KEY = ?", -1, &select, nullptr);
    uint64_t found = 0;
    RowForm form;
    for (auto _ : state) {
        for (uint32_t g = 0; g < kGroups; ++g) {
            sqlite3_bind_int64(select, 1, g);
            if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 1) == kVersion &&
                sqlite3_column_int(select, 2) == int32_t(kCrcBase + g + 1)) {
                std::shared_ptr<PacketT> out = CreateSharedPacket(0);
                const void* blob = sqlite3_column_blob(select, 0);
                const int bytes = sqlite3_column_bytes(select, 0);
                found += DecodeRow(static_cast<const uint8_t*>(blob), size_t(bytes), form, *out) ? 1 : 0;
                benchmark::DoNotOptimize(out->Data());
            }
            sqlite3_reset(select);
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    f.cache->Start();
    if (found != uint64_t(state.iterations()) * kGroups) {
        state.SkipWithError("a row did not decode");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups);
}
BENCHMARK(BM_PlainSelectGroupReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mrv

BENCHMARK_MAIN();
