// Helpers of the disk-cache tests: a temporary HOME, the cache files held open, the loopback
// content server started on port 0 with its request log, a store with the real content worker
// that pumps the Main thread's steps, and sqlite3 runs.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/content/ContentWorker.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/container/SharedPacket.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/file/UserPaths.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/FrameClock.h"
#include "net/tests/ChildProcess.h"

namespace mrv::test {

using SteadyClock = std::chrono::steady_clock;

// A fresh HOME for the process (each test case runs in a process of its own).
inline std::string UseScratchHome()
{
    const std::string home = MakeScratchDir();
    ::setenv("HOME", home.c_str(), 1);
    SetInstanceLockExempt(true);
    InitUserPaths();
    return home;
}

// The cache-set folder of the tests.
inline std::string CacheSetDir(const std::string& home) { return home + "/Morvath/Thornvale"; }

inline std::string Sqlite(const std::string& file, const std::string& sql, int* status = nullptr)
{
    const std::string script = WriteTempFile(sql + "\n");
    // The cache thread may be committing meanwhile: wait out its lock rather than fail at once.
    std::string out = RunCommand("sqlite3 -batch -cmd '.timeout 10000' '" + file + "' < '" + script + "' 2>&1", status);
    ::unlink(script.c_str());
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

inline bool FileExists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// The .kcache files this process holds open.
inline size_t OpenCacheFiles()
{
    size_t n = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* e = dir != nullptr ? ::readdir(dir) : nullptr) {
        char target[512] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target).find(".kcache") != std::string::npos) ++n;
    }
    if (dir != nullptr) ::closedir(dir);
    return n;
}

// Requests a content server's log lines show answered: "reply A/G ..." and "missing A/G ..." over
// TCP, "http /ms?m=0&a=A&...&g=G" over HTTP; A = 255 asks for an index (G = 255: the master
// index). -1 matches any.
inline size_t CountContentRequests(const std::vector<std::string>& lines, int archive, int group)
{
    size_t n = 0;
    for (const std::string& l : lines) {
        int a = -1;
        unsigned g = 0;
        if (l.rfind("reply ", 0) == 0 || l.rfind("missing ", 0) == 0) {
            if (std::sscanf(l.c_str() + l.find(' ') + 1, "%d/%u", &a, &g) != 2) continue;
        } else if (l.rfind("http ", 0) == 0) {
            const char* q = std::strstr(l.c_str(), "a=");
            const char* gq = std::strstr(l.c_str(), "&g=");
            if (q == nullptr || gq == nullptr) continue;
            a = std::atoi(q + 2);
            g = unsigned(std::strtoul(gq + 3, nullptr, 10));
        } else {
            continue;
        }
        if ((archive < 0 || a == archive) && (group < 0 || g == unsigned(group))) ++n;
    }
    return n;
}

// The content server over a packer folder, on port 0, logging to a file.
class ContentServer {
public:
    bool Start(const std::string& root, const std::vector<std::string>& extra = {})
    {
        m_log = root + "/../server-" + std::to_string(::getpid()) + ".log";
        std::vector<std::string> argv = {MRV_CONTENTSERVER_PATH, "--root", root, "--log", m_log};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!m_process.Start(argv)) {
            return false;
        }
        const std::string line = m_process.ReadLine();
        return std::sscanf(line.c_str(), "tcp=%d plain=%d http=%d", &m_secure, &m_plain, &m_http) == 3 && m_http > 0;
    }
    void Stop() { m_process.Stop(); }
    std::string SecureAddress() const { return "127.0.0.1:" + std::to_string(m_secure); }
    std::string PlainAddress() const { return "127.0.0.1:" + std::to_string(m_plain); }
    std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(m_http); }
    std::vector<std::string> LogLines() const
    {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Requests answered (see CountContentRequests).
    size_t CountRequests(int archive, int group) const { return CountContentRequests(LogLines(), archive, group); }
    // Requests other than the master index (and its HTTP copy).
    size_t CountIndexAndGroupRequests() const { return CountRequests(-1, -1) - CountRequests(255, 255); }

private:
    ChildProcess m_process;
    std::string m_log;
    int m_secure = 0;
    int m_plain = 0;
    int m_http = 0;
};

// A python3 program (database, packer folder, archive, storage form) that checks every row of
// an archive's file against the packer's output with python3's zlib, and prints "ok" or what
// differs.
inline constexpr char kCheckCacheRows[] = R"PY(
import bz2, gzip, json, lzma, os, struct, subprocess, sys, zlib
db, content, archive, form = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def q(sql):
    out = subprocess.run(['sqlite3', '-batch', db, sql], capture_output=True, text=True, check=True).stdout
    return [l.split('|') for l in out.splitlines() if l]
def decode(c):
    kind, length = c[0], struct.unpack('>I', c[1:5])[0]
    if kind == 0: return c[5:5 + length]
    size, payload = struct.unpack('>I', c[5:9])[0], c[9:9 + length]
    if kind == 1: return bz2.decompress(payload)
    if kind == 2: return gzip.decompress(payload)
    props = payload[0]
    filters = [{'id': lzma.FILTER_LZMA1, 'lc': props % 9, 'lp': (props // 9) % 5, 'pb': props // 45,
                'dict_size': struct.unpack('<I', payload[1:5])[0]}]
    return lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(payload[5:], max_length=size)
def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v
manifest = json.load(open(content + '/manifest.json'))
groups = {g['id']: g for a in manifest['archives'] if a['id'] == archive for g in a['groups']}
version = [a for a in manifest['archives'] if a['id'] == archive][0].get('version', 1)
errors = []
rows = q('SELECT KEY, VERSION, CRC, hex(DATA) FROM cache ORDER BY KEY')
if sorted(int(r[0]) for r in rows) != sorted(groups):
    errors.append('keys %s' % [r[0] for r in rows])
for key, ver, crc, data in rows:
    g = groups[int(key)]
    container = open('%s/group/%d/%s.bin' % (content, archive, key), 'rb').read()
    data = bytes.fromhex(data)
    if int(ver) != g.get('version', 1): errors.append('version %s' % key)
    if int(crc) != s32(zlib.crc32(container) + form): errors.append('crc %s' % key)
    if form == 2:
        if data[:len(container)] != container: errors.append('container %s' % key)
        continue
    if data[:4] != bytes([0x5A, 0x4C, 0x42, 0x01]): errors.append('magic %s' % key)
    body = zlib.decompress(data[8:])
    if struct.unpack('>I', data[4:8])[0] != len(body): errors.append('length %s' % key)
    folder = '%s/files/%d/%s' % (content, archive, key)
    files = [open('%s/%d' % (folder, f), 'rb').read() for f in sorted(int(n) for n in os.listdir(folder))]
    if len(files) == 1:
        expected = files[0]
    else:
        n = len(files); offsets = [5 + 4 * n]
        for f in files: offsets.append(offsets[-1] + len(f))
        expected = b'\x01' + b''.join(struct.pack('>I', o) for o in offsets) + b''.join(files)
    if body != expected: errors.append('bytes %s' % key)
index = q('SELECT KEY, VERSION, CRC, hex(DATA) FROM cache_index')
container = open('%s/index/%d.bin' % (content, archive), 'rb').read()
if len(index) != 1: errors.append('index rows %d' % len(index))
else:
    key, ver, crc, data = index[0]
    data = bytes.fromhex(data)
    if key != '1' or int(ver) != version or int(crc) != s32(zlib.crc32(container) + 1): errors.append('index row')
    if data[:4] != bytes([0x5A, 0x4C, 0x42, 0x01]) or zlib.decompress(data[8:]) != decode(container): errors.append('index data')
print('ok' if not errors else ' '.join(errors))
)PY";

inline Array<uint8_t> MaskOf(std::initializer_list<uint32_t> archives)
{
    Array<uint8_t> mask;
    (void)mask.Resize(kArchiveNumberLimit, kArrayReallocate);
    for (uint32_t a : archives) mask[a] = 1;
    return mask;
}

// One store with its worker over the server, driven like the Main thread drives it.
class DiskStoreHarness;
using DiskStoreHarnessPtr = std::unique_ptr<DiskStoreHarness>;

class DiskStoreHarness {
public:
    DiskStoreHarness(const ContentServer& server, ArchiveList& archives, const RsaPublicKey& key,
                 const LanguageRecord* language)
    {
        RegisterKv5WorkerType();
        m_worker.reset(static_cast<Kv5WorkerThread*>(WorkerRegistry::Instance().CreateWorker("Kv5WorkerThread")));
        // The session's handshake: 15, length, 921, 1, an empty key, the language.
        const uint8_t handshake[] = {15, 10, 0, 0, 3, 0x99, 0, 0, 0, 1, 0, uint8_t(language != nullptr ? language->id : 0)};
        m_store = std::make_unique<ArchiveStore>(
            m_worker,
            MakeConfigureTask(server.SecureAddress(), server.HttpBase(), server.PlainAddress(), handshake,
                              sizeof handshake, 31),
            "Thornvale", archives, key, language);
        ArchiveStore* store = m_store.get();
        m_worker->SetMessageHandler([store](PacketT& message) { store->HandleMessage(message); });
        WorkerRegistry::Instance().StartWorker("Kv5WorkerThread", m_worker);
    }
    ~DiskStoreHarness()
    {
        m_store.reset();
        WorkerRegistry::Instance().RunCallbacks();
    }

    ArchiveStore& Store() { return *m_store; }
    ArchiveCache& Cache() { return *m_store->GetArchiveCache(); }

    // One Main-thread tick.
    void Tick()
    {
        FrameClock::Update();
        WorkerRegistry::Instance().RunCallbacks();
        m_store->Update();
    }
    // Ticks until done() holds or the time runs out; true when it held.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (SteadyClock::now() < deadline) {
            Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool WaitForMasterIndex()
    {
        return PumpUntil([this] { return m_store->GetMasterIndex() != nullptr && m_store->GetArchiveCache() != nullptr; });
    }
    // Asks for a group until it is Ready; the bytes land in out.
    bool LoadGroup(const ArchiveInfo& info, uint32_t group, std::shared_ptr<PacketT>& out, int timeoutMs = 10000)
    {
        return PumpUntil(
            [&] { return m_store->GetGroup(out, info, group, RequestClass::Get(1), true, false) == ArchiveStatus::Ready; },
            timeoutMs);
    }
    // Waits until the disk cache has nothing queued and the states of the group are settled.
    bool WaitForCacheIdle(int timeoutMs = 10000)
    {
        if (!PumpUntil([this] { return Cache().QueueLength() == 0; }, timeoutMs)) return false;
        PumpUntil([] { return false; }, 200);
        return Cache().QueueLength() == 0;
    }

private:
    std::shared_ptr<Kv5WorkerThread> m_worker;
    std::unique_ptr<ArchiveStore> m_store;
};

}  // namespace mrv::test
