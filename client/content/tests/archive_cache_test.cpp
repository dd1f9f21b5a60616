// The disk cache on its own: row decoding, request order and batching on the cache thread,
// the thread's life, file closing, its private pools, its fault guard, start-up scans, sweeps,
// compaction and the size total, caches made while the cache folder changes, and compaction
// during folder moves, over real files under a temporary HOME.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <random>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "client/content/ArchiveIndex.h"
#include "client/content/tests/DiskCacheTestSupport.h"
#include "core/crash/CrashException.h"
#include "core/crash/ErrorReporter.h"
#include "core/thread/Thread.h"
#include "heap/AllocatorStack.h"
#include "systemheap/IAllocator.h"

namespace mrv {
namespace {

using test::Bytes;

// Drives ArchiveCache through its requests, scans and folder moves, and checks the results it
// returns, the group states it keeps and, through sqlite3 and python3, the rows it leaves on disk.
// Make builds a cache on a clock that the tests set, publishes an index per archive and leaves
// maintenance off; a test then queues work, starts the thread and polls with WaitFor or Results.
// Where the order of work matters, requests, scan states and hooks are set before Start. Timeouts
// of the helpers run on real time, cache deadlines on g_nowMs.
std::atomic<int64_t> g_nowMs{1000000};
// The cache's notion of time: it moves just when a test changes g_nowMs, so deadlines pass on
// demand. The value is atomic because the cache thread reads it while tests write it.
int64_t TestClock() { return g_nowMs.load(); }

// A full index of `groups` groups 0..groups-1 with the given CRCs and versions, one file each.
ArchiveIndex MakeIndex(uint32_t groups, uint32_t crcBase = 0x1000, int32_t version = 7)
{
    ArchiveIndex index;
    (void)index.groupIds.Resize(groups, kArrayReallocate);
    (void)index.groupCrcs.Resize(groups, kArrayReallocate);
    (void)index.groupVersions.Resize(groups, kArrayReallocate);
    (void)index.fileCounts.Resize(groups, kArrayReallocate);
    for (uint32_t g = 0; g < groups; ++g) {
        index.groupIds[g] = g;
        // Group 3 of a default index has CRC 0x1003, the value tests pass to Read and Write for
        // that group.
        index.groupCrcs[g] = int32_t(crcBase + g);
        index.groupVersions[g] = version;
        index.fileCounts[g] = 1;
    }
    index.groupCount = groups;
    // The ids run from 0 without gaps, so 20 groups give 19, and an index of no groups gives -1.
    index.maxGroupId = int32_t(groups) - 1;
    return index;
}

// Form 1, the default, accepts ZLB rows but no containers; form 2 accepts both, as the row
// decoding test below shows.
std::unique_ptr<ArchiveInfo> Info(uint32_t number, uint32_t slots, uint8_t form = 1)
{
    auto info = std::make_unique<ArchiveInfo>();
    info->number = number;
    info->groupSlots = slots;
    info->storageForm = form;
    return info;
}

// Uses the cache's own encoder. ZlbRowIsReadByPythonZlib checks that encoder against Python's
// zlib, so other tests can build on its output.
Bytes ZlbOf(const Bytes& body)
{
    std::vector<uint8_t> row;
    EXPECT_TRUE(EncodeZlbRow(body.data(), body.size(), row));
    return row;
}

std::string Hex(const Bytes& b) { return test::Hex(b.data(), b.size()); }

class ArchiveCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = test::UseScratchHome();
        m_dir = test::CacheSetDir(m_home);
        // Tests move the clock, so each one starts again from the same time.
        g_nowMs.store(1000000);
    }
    void TearDown() override
    {
        // The cache goes before its folder does, so it is not left working on files that are being
        // removed.
        m_cache.reset();
        test::RunCommand("rm -rf '" + m_home + "'");
    }

    // The cache over archives, with a master index and the given index for each.
    ArchiveCache& Make(std::initializer_list<std::pair<uint32_t, uint32_t>> archives, bool start = false)
    {
        for (auto [number, groups] : archives) {
            // The list is filled first, because the cache is constructed over it.
            m_list.Set(Info(number, groups));
        }
        m_cache = std::make_unique<ArchiveCache>("Thornvale", m_list, LanguageTable::Get(0));
        m_cache->SetClock(&TestClock);
        for (auto [number, groups] : archives) {
            // One state more than there are groups: Make({{5, 4}}) gives archive 5 five states.
            m_cache->ResizeGroupStates(number, groups + 1);
            m_cache->PublishIndexes(number, MakeIndex(groups), ArchiveIndex());
        }
        m_cache->SetMasterIndexPresent(true);
        // Keeps sweeps and compaction from starting by themselves; tests that want them allow
        // maintenance later. Load scans run without it.
        m_cache->SetMaintenanceAllowed(false);
        // Start comes last, so the thread does not meet a cache without its clock, indexes or
        // settings.
        if (start) m_cache->Start();
        return *m_cache;
    }
    // Must match the name the cache gives its files, since tests both prepare files at this path
    // and inspect them there.
    std::string File(uint32_t archive) const { return m_dir + "/kv5-" + std::to_string(archive) + ".kcache"; }

    // Takes the CRC as the index has it. The CRC column of a row holds one more, so a read with
    // 0x1005 matches a row that stores 0x1006. Group -1 asks for the archive's index, kept in the
    // cache_index table.
    CacheRequest Read(uint32_t archive, int32_t group, uint32_t cls, uint32_t crc, int32_t version = 7)
    {
        CacheRequest r;
        r.kind = CacheRequestKind::Read;
        r.archive = archive;
        r.group = group;
        r.requestClass = cls;
        r.urgent = true;
        r.crc = crc;
        r.version = uint32_t(version);
        return r;
    }
    CacheRequest Write(uint32_t archive, int32_t group, const Bytes& body, uint32_t crc, int32_t version = 7)
    {
        CacheRequest r;
        r.kind = CacheRequestKind::Write;
        r.archive = archive;
        r.group = group;
        r.requestClass = 2;
        r.urgent = true;
        r.crc = crc;
        r.version = uint32_t(version);
        // The request owns a packet made from body, so the caller's bytes may go away while the
        // write waits in the queue. A write brings no result; tests watch its group state instead.
        r.data = std::make_shared<PacketT>(test::ToPacket(body));
        return r;
    }
    // Collects results until count arrived (bounded).
    std::vector<CacheResult> Results(size_t count, int timeoutMs = 10000)
    {
        std::vector<CacheResult> all;
        // Measured on the real clock, since g_nowMs may stand still for a whole test.
        const auto deadline = test::SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (all.size() < count && test::SteadyClock::now() < deadline) {
            std::vector<CacheResult> some;
            m_cache->TakeResults(some);
            // Results are appended in the order they were handed over, which the ordering tests
            // compare. After a timeout the list is shorter than count, so callers check its size
            // before they index into it.
            for (auto& r : some) all.push_back(std::move(r));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return all;
    }
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = test::SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition runs on the test's thread between sleeps and may have effects: WaitForLine
        // uses it to advance the cache's clock.
        while (test::SteadyClock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Rows written with sqlite3 and python3's zlib, independently of the cache code.
    void WriteRowsWithPython(const std::string& file, const std::string& rows)
    {
        test::RunCommand("mkdir -p '" + m_dir + "'");
        int status = -1;
        // Prepares both tables and two helpers for the rows text: zlb builds a row from the magic
        // bytes, a big-endian length and a zlib stream, and s32 turns an unsigned CRC into the
        // signed 32-bit value stored in the column, so 0xFFFFFFFF becomes -1.
        const std::string program =
            "import sqlite3, struct, sys, zlib\n"
            "db = sqlite3.connect(sys.argv[1])\n"
            "db.execute('CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER)')\n"
            "db.execute('CREATE TABLE IF NOT EXISTS cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER)')\n"
            "def zlb(b): return b'ZLB\\x01' + struct.pack('>I', len(b)) + zlib.compress(b)\n"
            "def s32(v): v &= 0xFFFFFFFF; return v - (1 << 32) if v >= 1 << 31 else v\n" +
            rows + "db.commit()\n";
        test::RunPython(m_home, program, "'" + file + "'", &status);
        ASSERT_EQ(status, 0);
    }

    std::string m_home;
    std::string m_dir;
    ArchiveList m_list;
    // Declared after m_list, so it is destroyed before the list it was built over.
    std::unique_ptr<ArchiveCache> m_cache;
};

// ---- Rows ------------------------------------------------------------------------------------

TEST(CacheRowTest, DecodesOnlyRowsThatPassTheirChecks)
{
    const Bytes body = {'g', 'r', 'o', 'u', 'p', ' ', 'b', 'y', 't', 'e', 's', '!'};
    const Bytes zlb = ZlbOf(body);
    Bytes shortLength = zlb;
    // Byte 7 is the low byte of the big-endian length: it goes from 12 to 15 while the stream
    // still inflates to 12 bytes.
    shortLength[7] = uint8_t(shortLength[7] + 3);  // the stream inflates to fewer bytes
    Bytes damaged = zlb;
    // Eight header bytes and the two of zlib's own header come first, so byte 10 is the first byte
    // of compressed data.
    damaged[10] ^= 0x40;
    const Bytes empty = {0x5A, 0x4C, 0x42, 0x01, 0, 0, 0, 0};
    // Claims nine bytes but carries no stream. The row above claims none, so it is complete
    // without one and decodes to an empty body.
    const Bytes headerOnly = {0x5A, 0x4C, 0x42, 0x01, 0, 0, 0, 9};
    // A form-2 row is a container (kind 0, length, payload) checked by its CRC-32.
    Bytes container = {0, 0, 0, 0, uint8_t(body.size())};
    // Five header bytes and the 12 of the body make 17. The kind and length bytes are covered by
    // the CRC too, since it is taken over the whole container.
    container.insert(container.end(), body.begin(), body.end());
    int status = -1;
    // Python computes the CRC, so the expected value does not come from the code under test.
    const std::string crcText = test::RunCommand(
        "python3 -c \"import zlib,sys; print(zlib.crc32(bytes.fromhex('" + Hex(container) + "')))\"", &status);
    ASSERT_EQ(status, 0);
    const uint32_t crc = uint32_t(std::stoul(crcText));

    struct Case {
        const char* name;
        Bytes blob;
        uint8_t form;
        uint32_t crc;
        bool ok;
        Bytes expected;
    };
    // Good ZLB rows pass with crc 0 in either form. A container must match its CRC exactly: crc ^
    // 1 differs in a single bit and is refused, as is a container cut by one byte.
    const Case cases[] = {
        {"zlb", zlb, 1, 0, true, body},
        {"zlb in form 2", zlb, 2, 0, true, body},
        {"length 0", empty, 1, 0, true, {}},
        {"length without stream", headerOnly, 1, 0, false, {}},
        {"stream shorter than its length", shortLength, 1, 0, false, {}},
        {"damaged stream", damaged, 1, 0, false, {}},
        {"container in form 1", container, 1, crc, false, {}},
        {"container in form 2", container, 2, crc, true, body},
        {"container with another CRC", container, 2, crc ^ 1, false, {}},
        {"cut container", Bytes(container.begin(), container.end() - 1), 2, crc, false, {}},
    };
    for (const Case& c : cases) {
        RowForm form;
        form.storageForm = c.form;
        form.crc = c.crc;
        form.indexUsable = true;
        form.fileCount = 1;
        PacketT out;
        EXPECT_EQ(DecodeRow(c.blob.data(), c.blob.size(), form, out), c.ok) << c.name;
        // Checked for refused rows as well: they must leave the output empty, not half filled.
        EXPECT_EQ(test::ToBytes(out), c.expected) << c.name;
    }
    PacketT out;
    // A null row of size 0 has to be refused before its magic bytes are looked at.
    EXPECT_FALSE(DecodeRow(nullptr, 0, RowForm{}, out));
}

TEST(CacheRowTest, ZlbRowIsReadByPythonZlib)
{
    Bytes body(3000);
    // A pattern that repeats every 251 bytes, so the stream has something to compress; i = 36
    // gives 252 % 251 = 1.
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 % 251);
    const Bytes row = ZlbOf(body);
    const std::string dir = test::MakeScratchDir();
    test::WriteFileBytes(dir + "/row", row);
    test::WriteFileBytes(dir + "/body", body);
    int status = -1;
    const std::string out = test::RunPython(
        dir,
        "import struct, sys, zlib\n"
        "row = open(sys.argv[1], 'rb').read(); body = open(sys.argv[2], 'rb').read()\n"
        "assert row[:4] == bytes([0x5A, 0x4C, 0x42, 0x01])\n"
        "assert struct.unpack('>I', row[4:8])[0] == len(body)\n"
        "print(zlib.decompress(row[8:]) == body)\n",
        dir + "/row " + dir + "/body", &status);
    // Wrong magic bytes or a wrong length trip a Python assert and show in the exit status; a
    // wrong body shows in the printed text.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "True\n");
    test::RunCommand("rm -rf '" + dir + "'");
}

// ---- Requests --------------------------------------------------------------------------------

TEST_F(ArchiveCacheTest, WritesOfOneArchiveShareOneTransaction)
{
    ArchiveCache& cache = Make({{5, 20}, {7, 20}});
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> trace;
    // The hook runs on the cache thread while it works, so the trace needs a lock. It is read
    // without one below because the thread has been stopped by then.
    cache.SetTraceHookForTesting([&](int32_t archive, const char* sql) {
        std::lock_guard<std::mutex> lock(mutex);
        trace.emplace_back(archive, sql);
    });
    // Queued together before the thread runs.
    for (int32_t g = 0; g < 10; ++g) cache.AppendRequest(Write(5, g, Bytes(100, uint8_t(g)), 0x1000 + g));
    cache.AppendRequest(Write(7, 3, Bytes(50, 9), 0x1003));
    cache.Start();
    ASSERT_TRUE(WaitFor([&] { return cache.GetGroupState(7, 3) == GroupCacheState::Cached && cache.QueueLength() == 0; }));
    cache.Stop();
    std::map<int32_t, std::vector<std::string>> byArchive;
    for (auto& [archive, sql] : trace) {
        // Settings, and the scan that marks a new file.
        if (sql.rfind("PRAGMA", 0) == 0 || sql.rfind("CREATE", 0) == 0 || sql.rfind("SELECT", 0) == 0) continue;
        // Six characters reduce an insert to its keyword and leave the shorter BEGIN and END
        // whole.
        byArchive[archive].push_back(sql.substr(0, 6));
    }
    std::vector<std::string> five = {"BEGIN"};
    five.insert(five.end(), 10, "INSERT");
    five.push_back("END");
    // Ten inserts between one BEGIN and one END. A split batch would show as a second BEGIN in the
    // list.
    EXPECT_EQ(byArchive[5], five);
    EXPECT_EQ(byArchive[7], (std::vector<std::string>{"BEGIN", "INSERT", "END"}));
    // sum(VERSION = 7) counts the rows with that version, so 10|10 means ten rows, each with
    // version 7.
    EXPECT_EQ(test::Sqlite(File(5), "SELECT count(*), sum(VERSION = 7) FROM cache;"), "10|10");
}

TEST_F(ArchiveCacheTest, ReadsAreServedByClassWithIndexReadsLast)
{
    ArchiveCache& cache = Make({{5, 20}});
    WriteRowsWithPython(File(5),
                        "for g in range(12): db.execute('INSERT INTO cache VALUES(?,?,?,?)', (g, zlb(bytes([g]) * 9), 7, "
                        "s32(0x1000 + g + 1)))\n"
                        "db.execute('INSERT INTO cache_index VALUES(1,?,?,?)', (zlb(b'index'), 3, s32(0x77 + 1)))\n");
    // An index read first, then ten group reads of the same class; a class-3 read is waiting in
    // the work list when a class-0 read comes in.
    cache.AppendRequest(Read(5, 11, 3, 0x1000 + 11));
    // Moves the class-3 read from the incoming list to the work list; what is appended next stays
    // incoming until the thread runs.
    cache.MergeIncoming();
    // Index reads carry their own CRC and version: 0x77 and 3 match the cache_index row, which
    // stores 0x77 + 1.
    cache.AppendRequest(Read(5, -1, 0, 0x77, 3));
    for (int32_t g = 0; g < 10; ++g) cache.AppendRequest(Read(5, g, 0, 0x1000 + g));
    cache.Start();
    std::vector<CacheResult> results = Results(12);
    ASSERT_EQ(results.size(), 12u);
    std::vector<int32_t> order;
    for (const CacheResult& r : results) {
        EXPECT_EQ(r.code, CacheResult::kFound) << r.group;
        order.push_back(r.group);
    }
    // Groups 0 to 9 keep their queue order within class 0, and group 11 follows with class 3. The
    // index read comes last although it was queued before the ten groups and also has class 0.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, -1}));
    EXPECT_EQ(test::ToBytes(*results[0].data), Bytes(9, 0));
    EXPECT_EQ(test::ToBytes(*results[11].data), (Bytes{'i', 'n', 'd', 'e', 'x'}));
}

TEST_F(ArchiveCacheTest, ClassThreeReadWaitsBehindIncomingClassZeroRead)
{
    ArchiveCache& cache = Make({{5, 20}});
    WriteRowsWithPython(File(5), "for g in range(3): db.execute('INSERT INTO cache VALUES(?,?,?,?)', (g, zlb(b'x'), 7, "
                                 "s32(0x1000 + g + 1)))\n");
    // The class-3 read is in the work list, the class-0 read still incoming.
    cache.AppendRequest(Read(5, 2, 3, 0x1002));
    cache.MergeIncoming();
    cache.AppendRequest(Read(5, 1, 0, 0x1001));
    cache.Start();
    std::vector<CacheResult> results = Results(2);
    ASSERT_EQ(results.size(), 2u);
    // Group 1 was queued second, yet its class 0 puts it before the class-3 read that was already
    // in the work list.
    EXPECT_EQ(results[0].group, 1);
    EXPECT_EQ(results[1].group, 2);
}

TEST_F(ArchiveCacheTest, DamagedAndStaleRowsAreDeletedOnRead)
{
    ArchiveCache& cache = Make({{5, 20}});
    // 0 valid; 1 another version; 2 another CRC; 3 damaged stream; 4 a shortened length.
    WriteRowsWithPython(File(5),
                        "good = zlb(b'valid group bytes' * 4)\n"
                        "bad = bytearray(good); bad[12] ^= 0x10\n"
                        "short = bytearray(good); short[7] = (short[7] + 1) & 255\n"
                        "db.execute('INSERT INTO cache VALUES(0,?,7,?)', (good, s32(0x1001)))\n"
                        "db.execute('INSERT INTO cache VALUES(1,?,8,?)', (good, s32(0x1002)))\n"
                        "db.execute('INSERT INTO cache VALUES(2,?,7,?)', (good, s32(0x2003)))\n"
                        "db.execute('INSERT INTO cache VALUES(3,?,7,?)', (bytes(bad), s32(0x1004)))\n"
                        "db.execute('INSERT INTO cache VALUES(4,?,7,?)', (bytes(short), s32(0x1005)))\n");
    // These reads expect version 7 and a stored CRC of 0x1000 + g + 1. Group 2 expects 0x1003 and
    // finds 0x2003; groups 3 and 4 pass both columns and fail in decoding.
    for (int32_t g = 0; g < 5; ++g) cache.AppendRequest(Read(5, g, 1, 0x1000 + g));
    cache.Start();
    std::vector<CacheResult> results = Results(5);
    ASSERT_EQ(results.size(), 5u);
    for (const CacheResult& r : results) {
        // A damaged or stale row is reported as not cached and not as a failure, so to the caller
        // it is the same as a missing row.
        EXPECT_EQ(r.code, r.group == 0 ? CacheResult::kFound : CacheResult::kNotCached) << r.group;
        EXPECT_EQ(cache.GetGroupState(5, r.group), r.group == 0 ? GroupCacheState::Cached : GroupCacheState::NotCached);
    }
    // Stopped first, so that the file is inspected after the cache thread is done with it.
    cache.Stop();
    EXPECT_EQ(test::Sqlite(File(5), "SELECT group_concat(KEY) FROM cache;"), "0");
}

TEST_F(ArchiveCacheTest, GroupsBeyondTheStateArrayAreNotCached)
{
    ArchiveCache& cache = Make({{5, 4}});
    EXPECT_EQ(cache.GetGroupState(5, 3), GroupCacheState::Unknown);
    // Id 4 is the last of the five states and already reads as NotCached; just ids 0 to 3, the
    // groups of the index, start as Unknown.
    EXPECT_EQ(cache.GetGroupState(5, 4), GroupCacheState::NotCached);
    EXPECT_EQ(cache.GetGroupState(5, 100000), GroupCacheState::NotCached);
    // Setting a state far past the end must be ignored: the array keeps its five entries and does
    // not grow to fit the id.
    cache.SetGroupState(5, 100000, GroupCacheState::Cached);
    EXPECT_EQ(cache.GroupStateCount(5), 5u);
}

TEST_F(ArchiveCacheTest, UnpreparableStatementAnswersTheReadAsFailed)
{
    ArchiveCache& cache = Make({{5, 4}});
    // A cache table without the DATA column: the select cannot be prepared.
    test::RunCommand("mkdir -p '" + m_dir + "'");
    ASSERT_EQ(test::Sqlite(File(5), "CREATE TABLE cache(KEY INTEGER PRIMARY KEY, OTHER BLOB);"), "");
    cache.AppendRequest(Read(5, 1, 1, 0x1001));
    cache.Start();
    std::vector<CacheResult> results = Results(1);
    ASSERT_EQ(results.size(), 1u);
    // A statement that cannot be prepared gives kFailed, unlike a missing row, though the group's
    // state ends as NotCached in both cases.
    EXPECT_EQ(results[0].code, CacheResult::kFailed);
    EXPECT_EQ(cache.GetGroupState(5, 1), GroupCacheState::NotCached);
}

TEST_F(ArchiveCacheTest, FileThatCannotBeOpenedIsGivenUpAfterThreeTries)
{
    ArchiveCache& cache = Make({{5, 4}});
    // The cache-set folder has to exist before the directory that blocks the file can be made in
    // it.
    ASSERT_EQ(::mkdir(m_dir.c_str(), 0775), 0);
    // A directory where the file should be: opening fails every time and is not damage.
    ASSERT_EQ(::mkdir(File(5).c_str(), 0775), 0);
    cache.AppendRequest(Read(5, 1, 1, 0x1001));
    cache.AppendRequest(Write(5, 2, Bytes(8, 1), 0x1002));
    cache.AppendRequest(Read(5, 3, 1, 0x1003));
    cache.Start();
    // Three requests but two results, because a write returns none. Its outcome is the state of
    // group 2, checked below.
    std::vector<CacheResult> results = Results(2);
    ASSERT_EQ(results.size(), 2u);
    for (const CacheResult& r : results) EXPECT_EQ(r.code, CacheResult::kNotCached);
    ASSERT_TRUE(WaitFor([&] { return cache.GetGroupState(5, 2) == GroupCacheState::NotCached; }));
    // The trailing dot resolves just while the path is a directory, so this shows that the cache
    // did not delete or replace what it could not open.
    EXPECT_TRUE(test::FileExists(File(5) + "/."));
}

// ---- The thread ------------------------------------------------------------------------------

TEST_F(ArchiveCacheTest, StartWhileRunningDoesNothingAndARestartRunsANewCacheThread)
{
    ArchiveCache& cache = Make({{5, 20}});
    std::mutex mutex;
    std::vector<std::pair<std::string, uint64_t>> threads;
    // Notes the thread of each insert. Every phase of the test makes one write, so two entries are
    // expected.
    cache.SetTraceHookForTesting([&](int32_t, const char* sql) {
        if (std::string(sql).rfind("INSERT", 0) != 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        threads.emplace_back(GetCurrentThreadName(), GetCurrentThreadId());
    });
    cache.Start();
    // The second call must leave the running thread alone, which the count of 1 shows.
    cache.Start();
    EXPECT_EQ(cache.StartCount(), 1u);
    cache.AppendRequest(Write(5, 1, Bytes(4, 1), 0x1001));
    ASSERT_TRUE(WaitFor([&] { return cache.GetGroupState(5, 1) == GroupCacheState::Cached; }));
    cache.Stop();
    EXPECT_FALSE(cache.IsStarted());
    cache.Start();
    EXPECT_TRUE(cache.IsStarted());
    EXPECT_EQ(cache.StartCount(), 2u);
    cache.AppendRequest(Write(5, 2, Bytes(4, 2), 0x1002));
    ASSERT_TRUE(WaitFor([&] { return cache.GetGroupState(5, 2) == GroupCacheState::Cached; }));
    // The cache is still running and the hook may be called, so the list is read under the lock.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].first, "SQLCache-1");
    EXPECT_EQ(threads[1].first, "SQLCache-1");
    // The names are the same but the ids differ, so the restart made a new thread.
    EXPECT_NE(threads[0].second, threads[1].second);
}

TEST_F(ArchiveCacheTest, FilesCloseOnceCloseAfterHasPassed)
{
    ArchiveCache& cache = Make({{5, 20}}, true);
    cache.AppendRequest(Write(5, 1, Bytes(4, 1), 0x1001));
    ASSERT_TRUE(WaitFor([&] { return cache.GetGroupState(5, 1) == GroupCacheState::Cached; }));
    const int64_t now = g_nowMs.load();
    // Both deadlines lie ahead of a clock that stands still, so neither can pass until the test
    // moves g_nowMs.
    cache.SetDeadlines(now + ArchiveCache::kQuietMs, now + ArchiveCache::kCloseAfterMs);
    cache.AppendRequest(Read(5, 1, 0, 0x1001));
    ASSERT_EQ(Results(1).size(), 1u);
    // Still before closeAfter: the file stays open across idle waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(test::OpenCacheFiles(), 1u);
    // Set to the deadline itself and not beyond it: files have to close when closeAfter is
    // reached.
    g_nowMs.store(now + ArchiveCache::kCloseAfterMs);
    // The injected clock does not move again, so the files close only on this deadline.
    EXPECT_TRUE(WaitFor([] { return test::OpenCacheFiles() == 0; }));
}

// Counts the allocator-stack blocks that the cache thread takes.
class CacheThreadCounter final : public IAllocator {
public:
    void* Alloc(size_t size) override { return Note(m_below->Alloc(size)); }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        return Note(m_below->AllocAligned(size, tag, alignment, flags));
    }
    // Blocks are handed out just as m_below made them, so they can also be freed once the counter
    // is off the stack.
    void Free(void* pointer) override { m_below->Free(pointer); }
    void Free(void* pointer, uint32_t flags) override { m_below->Free(pointer, flags); }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_below->CaptureCallStack(frames, skip); }
    bool Start()
    {
        if (GetAllocatorStack() == nullptr) CreateAllocatorStack();
        AllocatorStack* stack = GetAllocatorStack();
        if (stack == nullptr) return false;
        // The old top is stored before the push, because an allocation can arrive as soon as this
        // allocator is on top.
        m_below = stack->TopAllocator();
        stack->PushAllocator(this);
        return true;
    }
    // Removes whatever is on top, so anything pushed after Start must have been popped by now.
    void Stop() { GetAllocatorStack()->PopAllocator(); }
    std::atomic<uint64_t> cacheThreadBlocks{0};

private:
    void* Note(void* pointer)
    {
        // The stack serves all threads, so the name picks out the cache thread's blocks from those
        // of the test.
        if (std::strcmp(GetCurrentThreadName(), "SQLCache-1") == 0) cacheThreadBlocks.fetch_add(1);
        return pointer;
    }
    IAllocator* m_below = nullptr;
};

TEST_F(ArchiveCacheTest, SqliteBlocksOfTheCacheThreadComeFromItsPrivatePools)
{
    // The same work with and without the pools; without them every SQLite block of the thread
    // is an allocator-stack block.
    uint64_t counts[2] = {};
    for (int pools = 0; pools < 2; ++pools) {
        // The second round must start like the first: the cache goes before its list is emptied
        // and its files are removed.
        m_cache.reset();
        m_list = ArchiveList();
        test::RunCommand("rm -rf '" + m_dir + "'");
        CacheThreadCounter counter;
        if (!counter.Start()) GTEST_SKIP() << "needs the allocator stack";
        ArchiveCache& cache = Make({{5, 300}});
        // Chosen before Start, so the thread has its setting from its first SQLite call on.
        cache.SetPrivatePoolsForTesting(pools == 1);
        cache.Start();
        for (int32_t g = 0; g < 200; ++g) cache.AppendRequest(Write(5, g, Bytes(600, uint8_t(g)), 0x1000 + g));
        for (int32_t g = 0; g < 200; ++g) cache.AppendRequest(Read(5, g, 1, 0x1000 + g));
        // Kept in a variable and asserted after counter.Stop(). A failed ASSERT returns at once
        // and would leave the allocator stack pointing at a counter that no longer exists.
        const size_t found = Results(200).size();
        // The cache thread ends before the counter is popped, so the counter outlives the
        // allocations it is there to count.
        cache.Stop();
        counter.Stop();
        ASSERT_EQ(found, 200u);
        counts[pools] = counter.cacheThreadBlocks.load();
    }
    // What stays on the stack with the pools is the thread's own work (results, lists).
    EXPECT_GT(counts[0], 1000u);
    // The pools must save more than two thirds: with 1200 blocks in the first round, at most 399
    // are allowed in the second.
    EXPECT_LT(counts[1] * 3, counts[0]) << counts[1] << " of " << counts[0];
}

// Writes the report, as the process crash reporter would.
class PrintingReporter final : public IErrorReporter {
public:
    void ReportError(const CrashException& exception) override
    {
        // Goes to standard error, where EXPECT_EXIT looks for its pattern. Plain write calls need
        // no buffer or heap, which suits a process that is crashing.
        const char* text = exception.what();
        (void)!::write(STDERR_FILENO, text, std::strlen(text));
        (void)!::write(STDERR_FILENO, "\n", 1);
    }
    void ReportErrorObject(const std::exception&) override {}
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MRV_SANITIZE_UNDEFINED)
// A sanitizer takes the fault before the crash handler does and ends the process with its own
// report, whose stack names the cache's work.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A plain build must die of SIGSEGV itself; under a sanitizer another signal or a nonzero exit
// also counts. Exit code 0 is refused in both, so a child that outlives its ten seconds and exits
// normally fails the test.
bool EndedByTheFault(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) return true;
    return kSanitized && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
}

TEST_F(ArchiveCacheTest, CrashInsideCacheWorkEndsTheProcessWithAReportNamingTheThread)
{
    // This style runs the child as a fresh process instead of continuing from a fork, which
    // matters because the test starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static PrintingReporter reporter;
            SetErrorReporter(&reporter);
            ArchiveCache& cache = Make({{5, 20}});
            cache.SetFaultForTesting(true);
            cache.AppendRequest(Write(5, 1, Bytes(4, 1), 0x1001));
            cache.Start();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::exit(0);
        },
        EndedByTheFault, kSanitized ? "ArchiveCache::Process" : "callstack \\(Thread: [0-9]+ SQLCache-1\\)");
}

// ---- Storage failures ------------------------------------------------------------------------

// The cache-set folder on a small tmpfs of its own, in a mount namespace private to this test
// process (gone with it); skipped where the process may not mount.
class StorageFailureTest : public ArchiveCacheTest {
protected:
    void MountCacheFolder(unsigned long flags, const char* options)
    {
        // The order matters: first a namespace of its own, then private propagation from the root
        // down. Without the second step the tmpfs could spread to the mounts outside the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "needs a mount namespace of its own: " << std::strerror(errno);
        }
        test::RunCommand("mkdir -p '" + m_dir + "'");
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", flags, options) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        }
        // GTEST_SKIP returns from this helper and not from the test that called it, so tests look
        // at this flag and return when it is still false.
        m_mounted = true;
    }
    void TearDown() override
    {
        m_cache.reset();
        // Unmounted before the base class removes the home folder, which would otherwise meet a
        // mount point in its way. The cache is dropped first, so it no longer uses the files
        // there.
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
        ArchiveCacheTest::TearDown();
    }
    // Standard error into a file the test reads while the cache runs.
    struct StderrFile {
        // The process id keeps test processes that run side by side out of each other's file.
        std::string path = "/tmp/mrv-stderr-" + std::to_string(::getpid());
        // Member initialisers run before the constructor body, so this duplicates the real
        // standard error before it is redirected.
        int saved = ::dup(STDERR_FILENO);
        StderrFile()
        {
            const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        ~StderrFile()
        {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
            ::unlink(path.c_str());
        }
        std::string Text() const
        {
            // Opened anew on each call, so the text includes what was written since the last look.
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    };
    // Runs the cache's clock on until said holds what (bounded), then a little longer, so a
    // second line would show too.
    bool WaitForLine(const StderrFile& said, const std::string& what)
    {
        const bool seen = WaitFor([&] {
            // Each poll adds 100 ms to the cache's clock, so work that waits for a deadline comes
            // due although little real time passes.
            g_nowMs.fetch_add(100);
            return said.Text().find(what) != std::string::npos;
        }, 20000);
        // Adds 5000 ms of cache time in about half a second of real time.
        for (int i = 0; i < 50; ++i) {
            g_nowMs.fetch_add(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen;
    }
    // Moves on by one character after each match, so overlapping matches would count too.
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    bool m_mounted = false;
};

TEST_F(StorageFailureTest, AFullDiskIsSaidOnceWithItsCause)
{
    MountCacheFolder(0, "size=256k");
    if (!m_mounted) return;
    ArchiveCache& cache = Make({{5, 200}, {6, 200}});
    // A fixed seed gives the same bytes on each run, and random bytes do not shrink when they are
    // compressed.
    std::mt19937 random(5);
    // Redirected before Start, so that the thread's first message is caught as well.
    StderrFile said;
    cache.Start();
    // Incompressible rows, far more than the folder holds, into both archives.
    for (int32_t g = 0; g < 200; ++g) {
        // Two archives of 200 rows of 4096 bytes make 1600 KiB for a folder of 256 KiB.
        for (uint32_t a : {5u, 6u}) {
            Bytes body(4096);
            for (uint8_t& b : body) b = uint8_t(random());
            cache.AppendRequest(Write(a, g, body, 0x1000 + uint32_t(g)));
        }
    }
    EXPECT_TRUE(WaitForLine(said, "Disk cache: "));
    cache.Stop();
    const std::string text = said.Text();
    // Both archives run out of room, but the message must come once for the cache and not once per
    // archive.
    EXPECT_EQ(Count(text, "No space left on device"), 1u) << text;
    EXPECT_EQ(Count(text, "Disk cache: "), 1u) << text;
    // The path stops before the archive number, because either file may be the first to hit the
    // limit.
    EXPECT_NE(text.find(m_dir + "/kv5-"), std::string::npos) << text;
}

TEST_F(StorageFailureTest, AReadOnlyFolderIsSaidOnceWithItsCause)
{
    MountCacheFolder(MS_RDONLY, "size=64k");
    if (!m_mounted) return;
    ArchiveCache& cache = Make({{5, 20}, {6, 20}, {7, 20}});
    StderrFile said;
    cache.Start();
    // Three archives, each with a write and then a read, give the cache six occasions to repeat
    // its message.
    for (uint32_t a : {5u, 6u, 7u}) cache.AppendRequest(Write(a, 1, Bytes(64, 1), 0x1001));
    for (uint32_t a : {5u, 6u, 7u}) cache.AppendRequest(Read(a, 1, 1, 0x1001));
    EXPECT_TRUE(WaitForLine(said, "Disk cache: "));
    cache.Stop();
    const std::string text = said.Text();
    EXPECT_EQ(Count(text, "Read-only file system"), 1u) << text;
    EXPECT_EQ(Count(text, "Disk cache: "), 1u) << text;
    // Pins the single line to the failed open. The archive number is left open here too.
    EXPECT_EQ(Count(text, "Disk cache: cannot open " + m_dir + "/kv5-"), 1u) << text;
}

// ---- Maintenance ----------------------------------------------------------------------------

TEST_F(ArchiveCacheTest, LoadScanPreloadsValidRowsAndMarksStaleOnes)
{
    // Rows 0 to 99 store the index CRC plus one and are valid. Row 100 stores 0x1064 + 77 = 0x10B1
    // where 0x1065 is expected, so it and the two after it are stale.
    ArchiveCache& cache = Make({{5, 103}});
    WriteRowsWithPython(File(5),
                        "for g in range(103):\n"
                        "    crc = 0x1000 + g + (1 if g < 100 else 77)\n"
                        "    db.execute('INSERT INTO cache VALUES(?,?,?,?)', (g, zlb(b'row %d' % g), 7, s32(crc)))\n");
    cache.SetScanState(5, CacheScanState::ScanLoad);
    // The test plays the store's part: it requests the scan and counts it as outstanding, both
    // before the thread starts.
    cache.ScansOutstanding().fetch_add(1);
    cache.Start();
    ASSERT_TRUE(WaitFor([&] { return cache.GetScanState(5) == CacheScanState::ScanLoaded; }));
    std::vector<CacheResult> results = Results(100);
    ASSERT_EQ(results.size(), 100u);
    for (const CacheResult& r : results) {
        // No read was queued: the scan itself hands over valid rows, marked as preloaded.
        EXPECT_TRUE(r.preloaded && r.urgent && r.requestClass == 0 && r.code == CacheResult::kFound) << r.group;
        const std::string text = "row " + std::to_string(r.group);
        EXPECT_EQ(test::ToBytes(*r.data), Bytes(text.begin(), text.end()));
    }
    size_t notCached = 0;
    for (int32_t g = 0; g < 103; ++g) notCached += cache.GetGroupState(5, g) == GroupCacheState::NotCached;
    // Stale rows are marked NotCached but bring no result, which is why 100 results came from 103
    // rows.
    EXPECT_EQ(notCached, 3u);
    // Every group has a row in the file, and this scan does not count a stale row as a missing
    // group.
    EXPECT_EQ(cache.MissingGroups(5), 0u);
    EXPECT_EQ(cache.ScansOutstanding().load(), 1);  // the store takes it off when it applies them
}

TEST_F(ArchiveCacheTest, RowThatPassesItsColumnsButCannotBeDecodedIsDeletedByTheLoadScan)
{
    ArchiveCache& cache = Make({{5, 3}});
    // The damaged byte, third from the end, lies in the four-byte checksum that closes a zlib
    // stream, so version and CRC columns fit and the decode is what fails.
    WriteRowsWithPython(File(5),
                        "good = zlb(b'fine')\n"
                        "bad = bytearray(zlb(b'broken group bytes')); bad[-3] ^= 0xFF\n"
                        "db.execute('INSERT INTO cache VALUES(0,?,7,?)', (good, s32(0x1001)))\n"
                        "db.execute('INSERT INTO cache VALUES(1,?,7,?)', (bytes(bad), s32(0x1002)))\n");
    cache.SetScanState(5, CacheScanState::ScanLoad);
    cache.ScansOutstanding().fetch_add(1);
    cache.Start();
    ASSERT_TRUE(WaitFor([&] {
        // A loaded scan is not enough to wait for: the bad row is removed by a delete that the
        // scan queues, so the queue must be empty as well.
        return cache.GetScanState(5) == CacheScanState::ScanLoaded && cache.QueueLength() == 0 &&
               cache.GetGroupState(5, 1) == GroupCacheState::NotCached;
    }));
    std::vector<CacheResult> results;
    cache.TakeResults(results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].group, 0);
    EXPECT_EQ(cache.GetGroupState(5, 0), GroupCacheState::Cached);
    cache.Stop();
    EXPECT_EQ(test::Sqlite(File(5), "SELECT group_concat(KEY) FROM cache;"), "0");
}

TEST_F(ArchiveCacheTest, ScanDeletesRowsOfAbsentGroupsAndKeepsRowsAboveTheLargestId)
{
    // Built without Make, which would give the archive as many slots as its index has groups. Here
    // twelve slots go with ten groups, leaving room for a row above the largest id.
    m_list.Set(Info(5, 12));
    m_cache = std::make_unique<ArchiveCache>("Thornvale", m_list, LanguageTable::Get(0));
    m_cache->SetClock(&TestClock);
    m_cache->SetMaintenanceAllowed(false);
    ArchiveIndex index = MakeIndex(10);
    index.groupVersions[4] = -1;  // group 4 is absent
    index.groupCrcs[4] = -1;
    m_cache->PublishIndexes(5, index, ArchiveIndex());
    m_cache->SetMasterIndexPresent(true);
    WriteRowsWithPython(File(5), "for g in (3, 4, 11): db.execute('INSERT INTO cache VALUES(?,?,?,?)', (g, zlb(b'x'), "
                                 "6, s32(0x1000 + g + 1)))\n");
    m_cache->SetScanState(5, CacheScanState::ScanLoad);
    m_cache->ScansOutstanding().fetch_add(1);
    m_cache->Start();
    ASSERT_TRUE(WaitFor([&] {
        return m_cache->GetScanState(5) == CacheScanState::ScanLoaded && m_cache->QueueLength() == 0 &&
               m_cache->GetGroupState(5, 4) == GroupCacheState::NotCached;
    }));
    m_cache->Stop();
    // The largest id is 9. Row 11 lies above it and stays; row 3 is stale, with version 6 against
    // 7, but its group exists, so it stays too. Just row 4, whose group is absent, is deleted.
    EXPECT_EQ(test::Sqlite(File(5), "SELECT group_concat(KEY) FROM cache;"), "3,11");
}

TEST_F(ArchiveCacheTest, DeleteQueuedByAScanWhileTheIncomingListIsFullMakesRoomWithoutDeadlock)
{
    // Make lists just the archives it is given, so archive 6 is entered first to be in the list
    // when the cache is constructed.
    m_list.Set(Info(6, 20));
    ArchiveCache& cache = Make({{5, 12}});
    cache.ResizeGroupStates(6, 21);
    cache.PublishIndexes(6, MakeIndex(20), ArchiveIndex());
    ArchiveIndex index = MakeIndex(10);
    index.groupVersions[4] = -1;
    index.groupCrcs[4] = -1;
    // Replaces the index from Make with one in which group 4 is absent, so the scan finds a row it
    // has to delete.
    cache.PublishIndexes(5, index, ArchiveIndex());
    WriteRowsWithPython(File(5), "db.execute('INSERT INTO cache VALUES(4,?,7,?)', (zlb(b'x'), s32(0x1005)))\n");
    // While the scan holds the work mutex, another thread fills the incoming list to its limit.
    std::atomic<bool> filled{false};
    cache.SetTraceHookForTesting([&](int32_t archive, const char* sql) {
        // Matches the load scan's statement on archive 5, so the list is filled in the middle of
        // that scan.
        if (archive != 5 || std::string(sql) != "SELECT DATA,VERSION,CRC,KEY FROM cache") return;
        // Joining inside the hook holds the scan until the list is full. It can return because
        // AppendRequest gets by without the work mutex that the scan is holding.
        std::thread([&] {
            for (uint32_t i = 0; i < ArchiveCache::kIncomingMergeLimit; ++i) {
                // Groups cycle through 0 to 19 with matching CRCs: i = 25 reads group 5 with CRC
                // 0x1005.
                cache.AppendRequest(Read(6, int32_t(i % 20), 2, 0x1000 + i % 20));
            }
            filled.store(true);
        }).join();
    });
    cache.SetScanState(5, CacheScanState::ScanLoad);
    cache.ScansOutstanding().fetch_add(1);
    cache.Start();
    ASSERT_TRUE(WaitFor([&] { return cache.GetScanState(5) == CacheScanState::ScanLoaded; }));
    EXPECT_TRUE(filled.load());
    // Every read must still be answered, so making room for the delete may not drop a request.
    EXPECT_EQ(Results(ArchiveCache::kIncomingMergeLimit, 20000).size(), size_t(ArchiveCache::kIncomingMergeLimit));
    ASSERT_TRUE(WaitFor([&] { return cache.QueueLength() == 0 && cache.GetGroupState(5, 4) == GroupCacheState::NotCached; }));
    cache.Stop();
    EXPECT_EQ(test::Sqlite(File(5), "SELECT count(*) FROM cache;"), "0");
}

TEST_F(ArchiveCacheTest, NewFileIsMarkedWithEveryGroupMissing)
{
    ArchiveCache& cache = Make({{5, 40}});
    cache.SetScanState(5, CacheScanState::ScanLoad);
    cache.ScansOutstanding().fetch_add(1);
    cache.Start();
    // Without an earlier file there are no rows to load, so the state ends as ScanReady instead of
    // ScanLoaded.
    ASSERT_TRUE(WaitFor([&] { return cache.GetScanState(5) == CacheScanState::ScanReady; }));
    EXPECT_EQ(cache.MissingGroups(5), 40u);
    // The turned scan is taken off the outstanding count, so the thread can sleep again.
    EXPECT_EQ(cache.ScansOutstanding().load(), 0);
    std::vector<CacheResult> results;
    cache.TakeResults(results);
    EXPECT_TRUE(results.empty());
}

TEST_F(ArchiveCacheTest, UrgentReadStopsASweepWhichStartsOverLater)
{
    // Odd groups store the CRC a valid row has, even groups one that is too high by 8, so half of
    // the 20000 rows are stale. The number is large to make the sweep long enough to interrupt.
    ArchiveCache& cache = Make({{5, 20000}});
    WriteRowsWithPython(File(5), "for g in range(20000): db.execute('INSERT INTO cache VALUES(?,?,?,?)', (g, "
                                 "zlb(b'%d' % g), 7, s32(0x1000 + g + (1 if g % 2 else 9))))\n");
    std::atomic<int> sweepSelects{0};
    std::atomic<bool> readDuringSweep{false};
    cache.SetTraceHookForTesting([&](int32_t, const char* sql) {
        // The sweep reads keys, CRCs and versions but no data, which tells its statement apart
        // from that of a load scan.
        if (std::string(sql) == "SELECT KEY, CRC, VERSION FROM cache") {
            // fetch_add returns the count before the addition, so just the first sweep is
            // disturbed and the second can finish.
            if (sweepSelects.fetch_add(1) == 0) {
                // An urgent read arrives while the first sweep steps through its rows.
                const int64_t now = g_nowMs.load();
                // No request is queued here: pushing the quiet deadline ahead is what makes the
                // sweep give up.
                cache.SetDeadlines(now + ArchiveCache::kQuietMs, now + ArchiveCache::kCloseAfterMs);
                readDuringSweep.store(true);
            }
        }
    });
    // A fresh index makes the archive due for a sweep. The mark stays until a sweep has finished,
    // so it also tells whether one was given up.
    cache.MarkFreshIndex(5);
    cache.SetMaintenanceAllowed(true);
    cache.Start();
    ASSERT_TRUE(WaitFor([&] { return readDuringSweep.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Given up: states untouched, still due.
    EXPECT_TRUE(cache.HasFreshIndex(5));
    EXPECT_EQ(cache.GetGroupState(5, 1), GroupCacheState::Unknown);
    // The clock has not moved, so the quiet time cannot have passed and no second sweep may have
    // begun.
    EXPECT_EQ(sweepSelects.load(), 1);
    // Brings the clock to the quiet deadline set in the hook, which lets the sweep begin again.
    g_nowMs.fetch_add(ArchiveCache::kQuietMs);
    ASSERT_TRUE(WaitFor([&] { return !cache.HasFreshIndex(5); }));
    EXPECT_EQ(sweepSelects.load(), 2);
    EXPECT_EQ(cache.GetGroupState(5, 1), GroupCacheState::Cached);
    EXPECT_EQ(cache.GetGroupState(5, 2), GroupCacheState::NotCached);
    // The 10000 even groups. Unlike the load scan, a finished sweep counts groups with stale rows
    // as missing.
    EXPECT_EQ(cache.MissingGroups(5), 10000u);
}

TEST_F(ArchiveCacheTest, FileWithSixPercentFreePagesIsVacuumedOnceAfterFifteenQuietSeconds)
{
    // Files of 5 and 6 with about 6 % and 3 % free pages.
    struct Case {
        uint32_t archive;
        int deleted;  // of 100 rows of one page each
        bool vacuumed;
    };
    // The two files lie on either side of the 5 % limit. Rows of 3000 bytes take a page each, so
    // every deleted row leaves a free page.
    const Case cases[] = {{5, 6, true}, {6, 3, false}};
    for (const Case& c : cases) {
        WriteRowsWithPython(File(c.archive), "for g in range(100): db.execute('INSERT INTO cache VALUES(?,?,?,?)', "
                                             "(g, b'\\x01' * 3000, 7, 0))\n"
                                             "db.commit()\n"
                                             "db.execute('DELETE FROM cache WHERE KEY < " +
                                                 std::to_string(c.deleted) + "')\n");
    }
    const std::string free5 = test::Sqlite(File(5), "PRAGMA freelist_count;");
    const std::string pages5 = test::Sqlite(File(5), "PRAGMA page_count;");
    // Confirms the prepared files before the cache sees them. In whole numbers, 6 free pages of
    // 103 give 600 / 103 = 5, and 3 free pages give 300 / 103 = 2.
    ASSERT_GE(std::stoi(free5) * 100 / std::stoi(pages5), 5);
    ASSERT_LT(std::stoi(test::Sqlite(File(6), "PRAGMA freelist_count;")) * 100 /
                  std::stoi(test::Sqlite(File(6), "PRAGMA page_count;")),
              5);
    ArchiveCache& cache = Make({{5, 200}, {6, 200}});
    std::atomic<int> vacuums{0};
    cache.SetTraceHookForTesting([&](int32_t, const char* sql) {
        if (std::string(sql).rfind("VACUUM", 0) == 0) vacuums.fetch_add(1);
    });
    cache.Start();
    // One read each opens the files (their free counts come from the open).
    const int64_t start = g_nowMs.load();
    // Group 150 has no row. The read is there to open the file, not to find anything.
    cache.AppendRequest(Read(5, 150, 1, 1));
    cache.AppendRequest(Read(6, 150, 1, 1));
    ASSERT_EQ(Results(2).size(), 2u);
    cache.SetMaintenanceAllowed(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // More than half a second of real time has passed but none on the cache's clock, so the
    // compaction delay is still running.
    EXPECT_EQ(vacuums.load(), 0);
    g_nowMs.store(start + ArchiveCache::kCompactionDelayMs + 10);
    ASSERT_TRUE(WaitFor([&] { return vacuums.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Two further delays pass with nothing left to do: file 5 has no free pages now and file 6
    // stays below the limit.
    g_nowMs.fetch_add(2 * ArchiveCache::kCompactionDelayMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    cache.Stop();
    EXPECT_EQ(vacuums.load(), 1);
    EXPECT_EQ(cache.compactionDisabled.load(), 1);
    EXPECT_EQ(test::Sqlite(File(5), "PRAGMA freelist_count;"), "0");
    // File 6 keeps its three free pages, which shows that the single VACUUM ran on file 5.
    EXPECT_EQ(test::Sqlite(File(6), "PRAGMA freelist_count;"), "3");
}

TEST_F(ArchiveCacheTest, TotalSizeIsTheSumOfPageSizeTimesPageCount)
{
    ArchiveCache& cache = Make({{5, 50}, {6, 50}}, true);
    for (int32_t g = 0; g < 40; ++g) {
        cache.AppendRequest(Write(5, g, Bytes(2000, uint8_t(g)), 0x1000 + g));
        cache.AppendRequest(Write(6, g, Bytes(700, uint8_t(g)), 0x1000 + g));
    }
    // Group 39 is the last write of each archive, so both files have their full content before
    // their pages are counted.
    ASSERT_TRUE(WaitFor([&] {
        return cache.GetGroupState(5, 39) == GroupCacheState::Cached && cache.GetGroupState(6, 39) == GroupCacheState::Cached;
    }));
    uint64_t expected = 0;
    for (uint32_t a : {5u, 6u}) {
        expected += std::stoull(test::Sqlite(File(a), "PRAGMA page_size;")) *
                    std::stoull(test::Sqlite(File(a), "PRAGMA page_count;"));
    }
    // Polled and not compared once, because the cache may bring its total up to date a little
    // after the last write.
    EXPECT_TRUE(WaitFor([&] { return cache.TotalSize() == expected; })) << cache.TotalSize() << " " << expected;
}

// Caches made while the launcher changes the cache folder back and forth, a few at a time:
// once the changes pause, each is in the folder then in use. A change that came between
// reading the folder and listening for changes would leave a cache in the old folder for good;
// one whose move ran before the move of the change before it would find nothing to move.
TEST_F(ArchiveCacheTest, CacheMadeWhileTheFolderChangesEndsInTheCurrentFolder)
{
    const std::string roots[2] = {m_home + "/first", m_home + "/second"};
    // The folder setting belongs to the whole process, so the test puts it back at the end for the
    // tests that follow.
    const std::string home = GetCacheFolder().c_str();
    std::mutex mutex;
    std::condition_variable changed;
    // Under mutex: the launcher changes the folder; one change is under way; changes made.
    bool changing = false;
    bool underWay = false;
    bool stop = false;
    int changes = 0;
    std::thread launcher([&] {
        for (int i = 0;; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return changing || stop; });
                if (stop) return;
                // Set under the same lock that saw changing, so the main thread cannot find
                // underWay false while a change is about to begin.
                underWay = true;
            }
            // Called without the lock, so folder changes really do overlap the construction of
            // caches below.
            EXPECT_TRUE(SetCacheFolder(roots[i % 2].c_str()));
            std::lock_guard<std::mutex> lock(mutex);
            underWay = false;
            ++changes;
            changed.notify_all();
        }
    });
    for (int batch = 0; batch < 400; ++batch) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            changing = true;
            changes = 0;
        }
        changed.notify_all();
        std::vector<std::unique_ptr<ArchiveCache>> caches;
        for (int i = 0; i < 4; ++i) {
            caches.push_back(std::make_unique<ArchiveCache>("Thornvale", m_list, LanguageTable::Get(0)));
        }
        {
            // At least one change after the last cache, then none under way.
            std::unique_lock<std::mutex> lock(mutex);
            const int made = changes;
            // Two more changes have to finish. The first may have begun before the last cache was
            // made, but the second surely began after it: with made = 3, the wait ends at 5.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return changes > made + 1; }));
            changing = false;
            // With changing false the launcher starts no further change, so once this one is done
            // the folder stays put for the comparison.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !underWay; }));
        }
        const std::string current = std::string(GetCacheFolder().c_str()) + "/Thornvale";
        for (const auto& cache : caches) {
            // A change can leave the move to a thread of its own, so the path is compared after
            // that thread has ended.
            cache->JoinMoveThreads();
            EXPECT_EQ(cache->CachePath(), current) << batch;
        }
        // Leaves the loop instead of the test, so the launcher is still stopped and joined.
        // Destroying a running std::thread would end the process.
        if (HasFailure()) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        changed.notify_all();
    }
    launcher.join();
    EXPECT_TRUE(SetCacheFolder(home.c_str()));
}

// A stress case, meant for the thread-sanitizer build: files with free pages are compacted
// while moves carry them back and forth between two folders. Compaction and the move thread
// claim an archive only under the work mutex and only when it is free, so they never work on
// one file at once; every file ends in the last folder, intact, with its rows.
TEST_F(ArchiveCacheTest, CompactionAndFolderMovesNeverShareAFile)
{
    constexpr uint32_t kFirst = 1, kLast = 12;
    for (uint32_t a = kFirst; a <= kLast; ++a) {
        // The file gets over the 5 % limit as in the compaction test above: six of about a hundred
        // pages are free.
        WriteRowsWithPython(File(a), "for g in range(100): db.execute('INSERT INTO cache VALUES(?,?,?,?)', "
                                     "(g, b'\\x01' * 3000, 7, 0))\n"
                                     "db.commit()\n"
                                     "db.execute('DELETE FROM cache WHERE KEY < 6')\n");
    }
    ASSERT_GE(std::stoi(test::Sqlite(File(kFirst), "PRAGMA freelist_count;")) * 100 /
                  std::stoi(test::Sqlite(File(kFirst), "PRAGMA page_count;")),
              5);
    std::initializer_list<std::pair<uint32_t, uint32_t>> archives = {{1, 200}, {2, 200},  {3, 200},  {4, 200},
                                                                     {5, 200}, {6, 200},  {7, 200},  {8, 200},
                                                                     {9, 200}, {10, 200}, {11, 200}, {12, 200}};
    ArchiveCache& cache = Make(archives);
    std::atomic<int> vacuums{0};
    cache.SetTraceHookForTesting([&](int32_t, const char* sql) {
        if (std::string(sql).rfind("VACUUM", 0) == 0) vacuums.fetch_add(1);
    });
    cache.Start();
    // One read each opens the files, whose free counts come from the open.
    for (uint32_t a = kFirst; a <= kLast; ++a) cache.AppendRequest(Read(a, 150, 1, 1));
    ASSERT_EQ(Results(kLast - kFirst + 1).size(), size_t(kLast - kFirst + 1));
    cache.SetMaintenanceAllowed(true);
    const std::string folders[2] = {std::string(GetCacheFolder().c_str()), m_home + "/moved"};
    std::atomic<bool> moving{true};
    // Every compaction deadline passes at once.
    std::thread clock([&] {
        while (moving.load()) {
            // Each step jumps past a whole compaction delay, so a file with free pages is due
            // nearly all the time while the moves go on.
            g_nowMs.fetch_add(ArchiveCache::kCompactionDelayMs + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::mt19937 random(7);
    constexpr int kMoves = 40;
    for (int i = 0; i < kMoves; ++i) {
        // Goes back and forth: i = 0 moves from the first folder to the second, i = 1 back again.
        cache.MoveCacheFiles(folders[i % 2], folders[(i + 1) % 2]);
        // One move is finished before the next begins, so what overlaps here is a move and a
        // compaction, not two moves.
        cache.JoinMoveThreads();
        // Pauses of 0 to 2999 microseconds vary the point at which a move meets the cache thread;
        // the fixed seed keeps their sequence the same.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    moving.store(false);
    clock.join();
    cache.Stop();
    // Without a single compaction the moves would have had nothing to collide with and the test
    // would prove nothing.
    EXPECT_GE(vacuums.load(), 1);
    // The last move has i = 39 and goes from folders[1] to folders[0], which is folders[40 % 2].
    const std::string last = folders[kMoves % 2] + "/Thornvale";
    EXPECT_EQ(cache.CachePath(), last);
    for (uint32_t a = kFirst; a <= kLast; ++a) {
        const std::string file = last + "/kv5-" + std::to_string(a) + ".kcache";
        // Looks for damage to the structure of the file; the comparison below then checks that the
        // 94 rows with keys 6 to 99 kept their exact content.
        EXPECT_EQ(test::Sqlite(file, "PRAGMA integrity_check;"), "ok") << a;
        int status = -1;
        const std::string rows = test::RunPython(m_home,
                                                 "import sqlite3, sys\n"
                                                 "rows = sqlite3.connect(sys.argv[1]).execute('SELECT KEY, DATA, "
                                                 "VERSION, CRC FROM cache ORDER BY KEY').fetchall()\n"
                                                 "print(rows == [(g, b'\\x01' * 3000, 7, 0) for g in range(6, 100)])\n",
                                                 "'" + file + "'", &status);
        EXPECT_EQ(rows, "True\n") << a;
    }
}

}  // namespace
}  // namespace mrv
