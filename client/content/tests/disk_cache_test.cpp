// The disk cache with the store: a first run over the loopback content server fills the cache
// files, which sqlite3 and python3's zlib check; later runs answer from disk, drop and refetch
// damaged rows and index rows that do not fit their master entry (or a master index that
// replaced theirs), read core files (and pass over one whose index row is no index) and follow
// their markers, give the files' total size, and the resets restart the thread.
#include <gtest/gtest.h>

#include "client/content/tests/DiskCacheTestSupport.h"

namespace mrv {
namespace {

using test::Bytes;

class DiskCacheTest : public ::testing::Test {
protected:
    static constexpr const char* kContent = MRV_CONTENT_STANDARD_DIR;

    void SetUp() override
    {
        m_home = test::UseScratchHome();
        m_dir = test::CacheSetDir(m_home);
        // The server's folder is a copy, so a test may pack into it.
        m_root = m_home + "/content";
        test::RunCommand("cp -r '" + std::string(kContent) + "' '" + m_root + "'");
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, m_keys,
                                      error))
            << error;
        ASSERT_TRUE(m_server.Start(m_root));
    }
    void TearDown() override
    {
        m_store.reset();
        m_server.Stop();
        UnregisterArchives();
        test::RunCommand("rm -rf '" + m_home + "'");
    }

    test::DiskStoreHarnessPtr NewStore(std::initializer_list<uint32_t> archives, const LanguageRecord* language = nullptr)
    {
        m_mask = test::MaskOf(archives);
        ArchiveList& list = RegisterArchives(&m_mask);
        auto store = std::make_unique<test::DiskStoreHarness>(m_server, list, m_keys.masterIndex,
                                                          language != nullptr ? language : LanguageTable::Get(0));
        EXPECT_TRUE(store->WaitForMasterIndex());
        return store;
    }
    // Loads every group of the archives; false when one does not become Ready.
    bool LoadAll(test::DiskStoreHarness& h, std::initializer_list<uint32_t> archives)
    {
        for (uint32_t a : archives) {
            const ArchiveInfo* info = GetArchiveInfo(a);
            if (info == nullptr) return false;
            std::shared_ptr<PacketT> out;
            // The first query loads the index.
            if (!h.PumpUntil([&] { return h.Store().IsIndexReady(*info) && h.Store().GetIndex(a).IsLoaded(); })) {
                ADD_FAILURE() << "index of " << a << " not ready: request state " << h.Store().GetIndexRequestState(a)
                              << ", scan state " << int(h.Cache().GetScanState(a)) << ", loaded "
                              << h.Store().GetIndex(a).IsLoaded() << ", server requests "
                              << m_server.CountRequests(-1, -1);
                return false;
            }
            const ArchiveIndex& index = h.Store().GetIndex(a);
            for (size_t i = 0; i < index.groupIds.Count(); ++i) {
                if (!h.LoadGroup(*info, index.groupIds[i], out)) {
                    ADD_FAILURE() << "group " << a << "/" << index.groupIds[i] << " not Ready";
                    return false;
                }
            }
        }
        return true;
    }
    // Waits until the cache thread has written what it was given, then ends the store.
    void Finish(test::DiskStoreHarnessPtr& h)
    {
        EXPECT_TRUE(h->PumpUntil([&] { return h->Cache().QueueLength() == 0; }));
        h->PumpUntil([] { return false; }, 300);
        h.reset();
        UnregisterArchives();
    }
    std::string File(uint32_t a) const { return m_dir + "/kv5-" + std::to_string(a) + ".kcache"; }
    std::string Python(const std::string& program, const std::string& args)
    {
        int status = -1;
        std::string out = test::RunPython(m_home, program, args + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    std::string m_home, m_dir, m_root;
    PublicKeys m_keys;
    test::ContentServer m_server;
    Array<uint8_t> m_mask;
    test::DiskStoreHarnessPtr m_store;
};

TEST_F(DiskCacheTest, FirstRunWritesTheSchemaTheSettingsAndTheRowForms)
{
    m_store = NewStore({5, 8, 12, 47});
    ASSERT_TRUE(LoadAll(*m_store, {5, 8, 12, 47}));
    Finish(m_store);
    EXPECT_EQ(test::Sqlite(File(12), "SELECT sql FROM sqlite_master;"),
              "CREATE TABLE cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER)\n"
              "CREATE TABLE cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER)");
    EXPECT_EQ(test::Sqlite(File(12), "PRAGMA application_id; PRAGMA user_version;"), "1919903828\n2");
    // Core files are only ever read, never made.
    EXPECT_EQ(test::RunCommand("ls '" + m_dir + "' | grep -c core-"), "0\n");
    for (auto [archive, form] : {std::pair{5, 1}, {12, 1}, {8, 2}, {47, 2}}) {
        EXPECT_EQ(Python(test::kCheckCacheRows, File(archive) + " " + m_root + " " + std::to_string(archive) + " " +
                                         std::to_string(form)),
                  "ok\n")
            << archive;
    }
}

TEST_F(DiskCacheTest, LocalisedArchivesLieInTheLanguageFolder)
{
    m_store = NewStore({5, 12}, LanguageTable::Get(1));
    ASSERT_TRUE(LoadAll(*m_store, {5, 12}));
    Finish(m_store);
    const ArchiveInfo* twelve = nullptr;
    (void)twelve;
    EXPECT_TRUE(test::FileExists(m_dir + "/translate/de/kv5-12.kcache"));
    EXPECT_FALSE(test::FileExists(File(12)));
    EXPECT_TRUE(test::FileExists(File(5)));
    EXPECT_EQ(test::Sqlite(m_dir + "/translate/de/kv5-12.kcache", "SELECT count(*) FROM cache;"), "23");
}

TEST_F(DiskCacheTest, SecondStoreAnswersEveryGroupFromDisk)
{
    m_store = NewStore({5, 8, 12});
    ASSERT_TRUE(LoadAll(*m_store, {5, 8, 12}));
    Finish(m_store);
    const size_t before = m_server.CountIndexAndGroupRequests();
    // Three indexes; archive 5 holds nine filler groups, ten ground squares and the standard
    // world's nine, archive 8 ten filler groups, the ten described sprites (the minimap
    // overlay's four among them), the option menu's six (the cross and the framed style's five)
    // and the interfaces' six, archive 12 nine scripts and the interfaces' fourteen.
    ASSERT_EQ(before, 3u + (9u + 10u + 9u) + (10u + 10u + 6u + 6u) + (9u + 14u));
    m_store = NewStore({5, 8, 12});
    ASSERT_TRUE(LoadAll(*m_store, {5, 8, 12}));
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), before);
    // GetFile with wait answers Ready once the disk read lands.
    test::DiskStoreHarness& h = *m_store;
    h.Store().GetGroupCache()->Clear();
    std::shared_ptr<PacketT> out;
    const ArchiveInfo& five = *GetArchiveInfo(5);
    EXPECT_EQ(h.Store().GetFile(out, five, 1, 0, RequestClass::Get(1), true, false, true), ArchiveStatus::Ready);
    // A class-3 read is not waited for.
    EXPECT_EQ(h.Store().GetFile(out, five, 2, 0, RequestClass::Get(3), true, false, true), ArchiveStatus::Pending);
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), before);
}

TEST_F(DiskCacheTest, DamagedRowsAreDeletedFetchedAgainAndStoredValid)
{
    m_store = NewStore({8, 12});
    ASSERT_TRUE(LoadAll(*m_store, {8, 12}));
    Finish(m_store);
    // Group 0 of 12: a byte of its zlib stream; 1: VERSION; 2: CRC; 3: a shortened length;
    // group 1 of 8: a byte of its container.
    Python(R"PY(
import subprocess, sys
def q(db, sql): return subprocess.run(['sqlite3', db, sql], capture_output=True, text=True, check=True).stdout.strip()
def blob(db, key): return bytearray(bytes.fromhex(q(db, 'SELECT hex(DATA) FROM cache WHERE KEY=%d' % key)))
def put(db, key, b): q(db, "UPDATE cache SET DATA=x'%s' WHERE KEY=%d" % (bytes(b).hex(), key))
twelve, eight = sys.argv[1], sys.argv[2]
b = blob(twelve, 0); b[len(b) // 2] ^= 0x24; put(twelve, 0, b)
q(twelve, 'UPDATE cache SET VERSION = VERSION + 1 WHERE KEY = 1')
q(twelve, 'UPDATE cache SET CRC = CRC + 5 WHERE KEY = 2')
b = blob(twelve, 3); b[7] = (b[7] + 1) & 255; put(twelve, 3, b)
b = blob(eight, 1); b[len(b) - 4] ^= 0x01; put(eight, 1, b)
)PY",
           File(12) + " " + File(8));
    const std::string damaged[] = {"12/0", "12/1", "12/2", "12/3", "8/1"};
    std::map<std::string, size_t> before;
    for (const std::string& g : damaged) {
        before[g] = m_server.CountRequests(std::stoi(g), std::stoi(g.substr(g.find('/') + 1)));
    }
    m_store = NewStore({8, 12});
    std::mutex mutex;
    std::set<std::string> deletes;
    m_store->Cache().SetTraceHookForTesting([&](int32_t archive, const char* sql) {
        if (std::string(sql).rfind("DELETE FROM cache WHERE", 0) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            deletes.insert(std::to_string(archive));
        }
    });
    ASSERT_TRUE(LoadAll(*m_store, {8, 12}));
    Finish(m_store);
    for (const std::string& g : damaged) {
        EXPECT_EQ(m_server.CountRequests(std::stoi(g), std::stoi(g.substr(g.find('/') + 1))), before[g] + 1) << g;
    }
    EXPECT_EQ(deletes, (std::set<std::string>{"8", "12"}));
    EXPECT_EQ(Python(test::kCheckCacheRows, File(12) + " " + m_root + " 12 1"), "ok\n");
    EXPECT_EQ(Python(test::kCheckCacheRows, File(8) + " " + m_root + " 8 2"), "ok\n");
    // Undamaged groups were not asked for again.
    EXPECT_EQ(m_server.CountRequests(12, 5), 1u);
}

TEST_F(DiskCacheTest, FileOverwrittenWithRandomBytesIsRecreatedAndRefilled)
{
    m_store = NewStore({5});
    ASSERT_TRUE(LoadAll(*m_store, {5}));
    Finish(m_store);
    test::RunCommand("head -c 65536 /dev/urandom > '" + File(5) + "'");
    m_store = NewStore({5});
    ASSERT_TRUE(LoadAll(*m_store, {5}));
    Finish(m_store);
    EXPECT_EQ(m_server.CountRequests(5, 1), 2u);
    EXPECT_EQ(test::Sqlite(File(5), "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Python(test::kCheckCacheRows, File(5) + " " + m_root + " 5 1"), "ok\n");
}

TEST_F(DiskCacheTest, CoreFileServesWithoutNetworkAndIsNeverWritten)
{
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 12 --core 8",
                     &status);
    ASSERT_EQ(status, 0);
    test::RunCommand("mkdir -p '" + m_dir + "' && cp " + m_home + "/packed/core-kv5-*.kcache '" + m_dir + "/'");
    const std::string sum = test::RunCommand("sha256sum " + m_dir + "/core-kv5-12.kcache " + m_dir + "/core-kv5-8.kcache");
    m_store = NewStore({8, 12});
    ASSERT_TRUE(LoadAll(*m_store, {8, 12}));
    Finish(m_store);
    // The indexes come over the network (the primary files hold none), no group does.
    const size_t indexRequests = m_server.CountRequests(255, -1) - m_server.CountRequests(255, 255);
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), indexRequests);
    EXPECT_LE(indexRequests, 2u);
    EXPECT_EQ(test::RunCommand("sha256sum " + m_dir + "/core-kv5-12.kcache " + m_dir + "/core-kv5-8.kcache"), sum);
}

TEST_F(DiskCacheTest, CoreFileWithoutItsIndexRowCountsAsNoCoreFile)
{
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 12",
                     &status);
    ASSERT_EQ(status, 0);
    test::RunCommand("mkdir -p '" + m_dir + "' && cp " + m_home + "/packed/core-kv5-12.kcache '" + m_dir + "/'");
    ASSERT_EQ(test::Sqlite(m_dir + "/core-kv5-12.kcache", "DELETE FROM cache_index; SELECT count(*) FROM cache;"), "23");
    m_store = NewStore({12});
    // Without the mend the index gate would wait for the core index for ever.
    ASSERT_TRUE(LoadAll(*m_store, {12}));
    EXPECT_FALSE(m_store->Cache().HasCoreFile(12));
    Finish(m_store);
    EXPECT_EQ(Python(test::kCheckCacheRows, File(12) + " " + m_root + " 12 1"), "ok\n");
}

// A core file whose index row inflates to something that is not an index (another format byte;
// the index container as the server sends it, not decoded) is no core file: the archive loads
// from the network and its primary file, and the core file is left as it is.
TEST_F(DiskCacheTest, CoreFileWhoseIndexRowIsNoIndexCountsAsNoCoreFile)
{
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 12",
                     &status);
    ASSERT_EQ(status, 0);
    const char* const kRewriteIndexRow = R"PY(
import sqlite3, struct, sys, zlib
db, container, case = sys.argv[1], sys.argv[2], sys.argv[3]
con = sqlite3.connect(db)
data = con.execute('SELECT DATA FROM cache_index').fetchone()[0]
raw = zlib.decompress(data[8:])
body = b'\x06' + raw[1:] if case == 'format' else open(container, 'rb').read()
con.execute('UPDATE cache_index SET DATA=?', (b'ZLB\x01' + struct.pack('>I', len(body)) + zlib.compress(body),))
con.commit()
)PY";
    for (const char* c : {"format", "container"}) {
        SCOPED_TRACE(c);
        test::RunCommand("rm -rf '" + m_dir + "' && mkdir -p '" + m_dir + "' && cp " + m_home +
                         "/packed/core-kv5-12.kcache '" + m_dir + "/'");
        const std::string core = m_dir + "/core-kv5-12.kcache";
        Python(kRewriteIndexRow, core + " " + m_root + "/index/12.bin " + c);
        const std::string sum = test::RunCommand("sha256sum '" + core + "'");
        const size_t indexes = m_server.CountRequests(255, 12);
        const size_t groups = m_server.CountRequests(12, -1);
        m_store = NewStore({12});
        ASSERT_TRUE(LoadAll(*m_store, {12}));
        EXPECT_FALSE(m_store->Cache().HasCoreFile(12));
        Finish(m_store);
        EXPECT_EQ(m_server.CountRequests(255, 12), indexes + 1);
        EXPECT_EQ(m_server.CountRequests(12, -1), groups + 23);
        EXPECT_EQ(Python(test::kCheckCacheRows, File(12) + " " + m_root + " 12 1"), "ok\n");
        EXPECT_EQ(test::RunCommand("sha256sum '" + core + "'"), sum);
    }
}

// An index row whose VERSION and CRC match the master entry but whose data is of another
// version: the index comes over the network once and replaces the row.
TEST_F(DiskCacheTest, IndexRowOfAnotherVersionThanItsEntryIsFetchedAgain)
{
    m_store = NewStore({12});
    ASSERT_TRUE(LoadAll(*m_store, {12}));
    Finish(m_store);
    Python(R"PY(
import sqlite3, struct, sys, zlib
con = sqlite3.connect(sys.argv[1])
data = con.execute('SELECT DATA FROM cache_index').fetchone()[0]
raw = bytearray(zlib.decompress(data[8:]))
raw[1:5] = struct.pack('>I', struct.unpack('>I', bytes(raw[1:5]))[0] + 1)
con.execute('UPDATE cache_index SET DATA=?', (b'ZLB\x01' + struct.pack('>I', len(raw)) + zlib.compress(bytes(raw)),))
con.commit()
)PY",
           File(12));
    const size_t indexes = m_server.CountRequests(255, 12);
    const size_t groups = m_server.CountRequests(12, -1);
    m_store = NewStore({12});
    ASSERT_TRUE(LoadAll(*m_store, {12}));
    Finish(m_store);
    EXPECT_EQ(m_server.CountRequests(255, 12), indexes + 1);
    EXPECT_EQ(m_server.CountRequests(12, -1), groups);
    EXPECT_EQ(Python(test::kCheckCacheRows, File(12) + " " + m_root + " 12 1"), "ok\n");
}

// An index read from disk that lands after the master index was dropped and replaced by one
// whose entry for the archive differs (a session restart after a content update): the index
// of the new entry is fetched, and every group of the new content loads and is stored. The new
// content has another archive version (another seed), or the same version with one group
// changed.
TEST_F(DiskCacheTest, IndexReadMadeForAReplacedMasterIndexIsFetchedAgain)
{
    m_store = NewStore({12});
    ASSERT_TRUE(LoadAll(*m_store, {12}));
    Finish(m_store);
    const std::string first = m_home + "/first";
    test::RunCommand("cp -r '" + m_root + "' '" + first + "'");
    const std::string key = std::string(" --key ") + MRV_CONTENT_KEYS_DIR + "/master_index.pem";
    const std::string kSameVersion = R"PY(
import json, sys
m = json.load(open(sys.argv[1] + '/manifest.json'))
[a for a in m['archives'] if a['id'] == 12][0]['groups'][0]['version'] += 1
json.dump(m, open(sys.argv[1] + '/manifest-next.json', 'w'))
)PY";
    struct Case {
        const char* name;
        std::string pack;  // writes the next content into the folder given last
    };
    Python(kSameVersion, first);
    const Case cases[] = {
        {"another version", std::string(MRV_CONTENTPACK) + " --standard 2" + key + " --out"},
        {"same version", std::string(MRV_CONTENTPACK) + " --manifest '" + first + "/manifest-next.json'" + key +
                             " --out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string next = m_home + "/next-" + std::to_string(&c - cases);
        int status = -1;
        test::RunCommand(c.pack + " '" + next + "'", &status);
        ASSERT_EQ(status, 0);
        if (!test::FileExists(next + "/manifest.json")) {
            test::RunCommand("cp '" + first + "/manifest-next.json' '" + next + "/manifest.json'");
        }
        ASSERT_NE(test::RunCommand("cmp -s '" + first + "/index/12.bin' '" + next + "/index/12.bin'; echo $?"), "0\n");
        // The disk holds the first content's archive 12; so does the server.
        test::RunCommand("cp -r '" + first + "/master.bin' '" + first + "/index' '" + first + "/group' '" + m_root + "/'");
        m_store = NewStore({12});
        ASSERT_TRUE(LoadAll(*m_store, {12}));
        Finish(m_store);

        m_store = NewStore({12});
        test::DiskStoreHarness& h = *m_store;
        const ArchiveInfo& info = *GetArchiveInfo(12);
        ASSERT_TRUE(h.PumpUntil([&] { return h.Store().GetHttpMasterIndex() != nullptr; }));
        // The read of the index row starts, then the master index goes before its result is
        // applied.
        ASSERT_FALSE(h.Store().IsIndexReady(info));
        ASSERT_EQ(h.Store().GetIndexRequestState(12), IndexCacheRead);
        h.Store().DropMasterIndex();
        const auto deadline = test::SteadyClock::now() + std::chrono::seconds(10);
        while (h.Cache().GetGroupState(12, -1) == GroupCacheState::Busy && test::SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(h.Cache().GetGroupState(12, -1), GroupCacheState::Cached);
        // The server now holds the next content; the next master index names it.
        test::RunCommand("cp -r '" + next + "/master.bin' '" + next + "/index' '" + next + "/group' '" + m_root + "/'");
        const size_t indexes = m_server.CountRequests(255, 12);
        ASSERT_TRUE(h.WaitForMasterIndex());
        ASSERT_TRUE(LoadAll(h, {12}));
        EXPECT_EQ(h.Store().GetIndex(12).crc, test::ZlibCrc(test::ReadFileBytes(next + "/index/12.bin")));
        Finish(m_store);
        EXPECT_EQ(m_server.CountRequests(255, 12), indexes + 1);
        EXPECT_EQ(Python(test::kCheckCacheRows, File(12) + " " + next + " 12 1"), "ok\n");
    }
}

// The primary file's index row is found and applied while the cache thread, held up inside the
// core file's read of its (deleted) index row, has yet to drop the core file. Meant for the
// thread-sanitizer build: the Main thread and the cache thread share no field without an order
// between them. Elsewhere it checks that the archive loads from its primary file alone.
TEST_F(DiskCacheTest, IndexAppliedWhileTheCoreFileIsDroppedSharesNoFieldUnordered)
{
    m_store = NewStore({12});
    ASSERT_TRUE(LoadAll(*m_store, {12}));
    Finish(m_store);
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 12",
                     &status);
    ASSERT_EQ(status, 0);
    const std::string core = m_dir + "/core-kv5-12.kcache";
    test::RunCommand("cp " + m_home + "/packed/core-kv5-12.kcache '" + core + "'");
    ASSERT_EQ(test::Sqlite(core, "DELETE FROM cache_index; SELECT count(*) FROM cache_index;"), "0");
    const size_t requests = m_server.CountIndexAndGroupRequests();
    m_store = NewStore({12});
    // The primary file's read of the index row comes first, the core file's second: the second
    // waits (a plain sleep, no signal) long enough for the first to be applied.
    std::atomic<int> indexReads{0};
    std::atomic<bool> applied{false};
    m_store->Cache().SetTraceHookForTesting([&](int32_t, const char* sql) {
        if (std::string(sql).rfind("SELECT DATA,VERSION,CRC FROM cache_index", 0) == 0 && indexReads.fetch_add(1) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    test::DiskStoreHarness& h = *m_store;
    const ArchiveInfo& info = *GetArchiveInfo(12);
    ASSERT_TRUE(h.PumpUntil([&] {
        h.Store().IsIndexReady(info);
        if (h.Store().GetIndex(12).IsLoaded()) applied.store(true);
        return applied.load() && !h.Cache().HasCoreFile(12);
    }));
    EXPECT_EQ(indexReads.load(), 2);
    ASSERT_TRUE(LoadAll(h, {12}));
    Finish(m_store);
    // Everything came from the primary file.
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), requests);
}

// The total the launcher's disk-usage answer adds: the bytes of every cache file, primary and
// core, of the cache in use, and 0 once it is gone.
TEST_F(DiskCacheTest, ProcessTotalSizeIsTheSizeOfEveryCacheFile)
{
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 8",
                     &status);
    ASSERT_EQ(status, 0);
    test::RunCommand("mkdir -p '" + m_dir + "' && cp " + m_home + "/packed/core-kv5-8.kcache '" + m_dir + "/'");
    m_store = NewStore({5, 8, 12});
    ASSERT_TRUE(LoadAll(*m_store, {5, 8, 12}));
    ASSERT_TRUE(m_store->WaitForCacheIdle());
    uint64_t files = 0;
    for (const char* name : {"kv5-5.kcache", "kv5-8.kcache", "kv5-12.kcache", "core-kv5-8.kcache"}) {
        struct stat info{};
        ASSERT_EQ(::stat((m_dir + "/" + name).c_str(), &info), 0) << name;
        files += uint64_t(info.st_size);
    }
    EXPECT_TRUE(m_store->PumpUntil([&] { return ArchiveCache::ProcessTotalSize() == files; }))
        << ArchiveCache::ProcessTotalSize() << " " << files;
    m_store.reset();
    EXPECT_EQ(ArchiveCache::ProcessTotalSize(), 0u);
}

TEST_F(DiskCacheTest, MarkerEmptiesThePrimaryFileAtItsFirstOpenAndIsGone)
{
    m_store = NewStore({5});
    ASSERT_TRUE(LoadAll(*m_store, {5}));
    Finish(m_store);
    ASSERT_EQ(test::Sqlite(File(5), "SELECT count(*) FROM cache;"), "28");
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 5 --marker 5",
                     &status);
    ASSERT_EQ(status, 0);
    test::RunCommand("cp " + m_home + "/packed/core-kv5-5.kcache* '" + m_dir + "/'");
    ASSERT_TRUE(test::FileExists(m_dir + "/core-kv5-5.kcache_dummy"));
    m_store = NewStore({5});
    EXPECT_FALSE(test::FileExists(m_dir + "/core-kv5-5.kcache_dummy"));
    ASSERT_TRUE(LoadAll(*m_store, {5}));
    Finish(m_store);
    // Served from the core file; the primary file was emptied and no group written to it (its
    // index came over the network once more).
    EXPECT_EQ(test::Sqlite(File(5), "SELECT count(*) FROM cache;"), "0");
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), 1u + 28u + 1u);
}

TEST_F(DiskCacheTest, MarkerThatIsALinkIsRemovedWithoutFollowingIt)
{
    test::RunCommand("mkdir -p '" + m_dir + "' '" + m_home + "/kept' && echo x > '" + m_home + "/kept/file'");
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --standard 1 --key " + MRV_CONTENT_KEYS_DIR +
                         "/master_index.pem --out " + m_home + "/packed --core 5",
                     &status);
    ASSERT_EQ(status, 0);
    test::RunCommand("cp " + m_home + "/packed/core-kv5-5.kcache '" + m_dir + "/' && ln -s '" + m_home + "/kept' '" +
                     m_dir + "/core-kv5-5.kcache_dummy'");
    m_store = NewStore({5});
    EXPECT_FALSE(test::FileExists(m_dir + "/core-kv5-5.kcache_dummy"));
    EXPECT_TRUE(test::FileExists(m_home + "/kept/file"));
}

TEST_F(DiskCacheTest, PrimaryFilesOfUnregisteredArchivesUpToTheLargestAreDeleted)
{
    test::RunCommand("mkdir -p '" + m_dir + "'");
    for (int a = 0; a <= 6; ++a) test::Sqlite(File(a), "CREATE TABLE t(x);");
    m_store = NewStore({1, 2, 5});
    for (int a = 0; a <= 6; ++a) {
        EXPECT_EQ(test::FileExists(File(a)), a == 1 || a == 2 || a == 5 || a == 6) << a;
    }
}

TEST_F(DiskCacheTest, ResetAndDeleteRestartTheCacheThread)
{
    m_store = NewStore({5, 12});
    ASSERT_TRUE(LoadAll(*m_store, {5, 12}));
    EXPECT_TRUE(m_store->PumpUntil([&] { return m_store->Cache().QueueLength() == 0; }));
    m_store->PumpUntil([] { return false; }, 300);
    ArchiveCache& cache = m_store->Cache();
    EXPECT_EQ(cache.StartCount(), 1u);
    m_store->Store().ResetCaches();
    EXPECT_EQ(cache.StartCount(), 2u);
    EXPECT_TRUE(cache.IsStarted());
    EXPECT_EQ(cache.GetScanState(5), CacheScanState::ScanNone);
    EXPECT_TRUE(test::FileExists(File(5)));
    m_store->Store().DeleteCaches();
    EXPECT_EQ(cache.StartCount(), 3u);
    EXPECT_TRUE(cache.IsStarted());
    EXPECT_FALSE(test::FileExists(File(5)));
    EXPECT_FALSE(test::FileExists(File(12)));
}

// The console's "deletekv5caches": every one of the 62 primary files goes, registered or not;
// what the restarted cache thread makes again for its own archives starts empty, and a file
// that is not a primary cache file stays.
TEST_F(DiskCacheTest, DeleteCachesDeletesAllSixtyTwoPrimaryFiles)
{
    m_store = NewStore({5, 12});
    ASSERT_TRUE(LoadAll(*m_store, {5, 12}));
    EXPECT_TRUE(m_store->PumpUntil([&] { return m_store->Cache().QueueLength() == 0; }));
    ASSERT_NE(test::Sqlite(File(5), "SELECT count(*) FROM cache;"), "0");
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        if (a != 5 && a != 12) test::Sqlite(File(a), "CREATE TABLE marker(x);");
    }
    test::Sqlite(m_dir + "/kv5-62.kcache", "CREATE TABLE marker(x);");
    m_store->Store().DeleteCaches();
    m_store->PumpUntil([] { return false; }, 300);
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        if (!test::FileExists(File(a))) continue;
        EXPECT_TRUE(a == 5 || a == 12) << a << " was not deleted";
        EXPECT_EQ(test::Sqlite(File(a), "SELECT count(*) FROM sqlite_master WHERE name='marker';"), "0") << a;
        EXPECT_EQ(test::Sqlite(File(a), "SELECT count(*) FROM cache;"), "0") << a;
    }
    // Archive number 62 is past the primary files.
    EXPECT_TRUE(test::FileExists(m_dir + "/kv5-62.kcache"));
}

}  // namespace
}  // namespace mrv
