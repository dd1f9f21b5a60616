// Helpers of the disk-cache tests: a temporary HOME, the loopback content server started on
// port 0, a content worker that fetches over the server's HTTP form and runs the group decode
// path, a store harness that pumps the Main thread's steps, and sqlite3 / python3 runs.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
#include "client/content/Container.h"
#include "client/content/ContentWorker.h"
#include "client/content/GroupResponse.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/container/SharedPacket.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/hash/Crc32.h"
#include "core/file/UserPaths.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/FrameClock.h"
#include "net/http/HttpRequest.h"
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
    std::string out = RunCommand("sqlite3 -batch '" + file + "' < '" + script + "' 2>&1", status);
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
        int secure = 0, plain = 0;
        return std::sscanf(line.c_str(), "tcp=%d plain=%d http=%d", &secure, &plain, &m_http) == 3 && m_http > 0;
    }
    void Stop() { m_process.Stop(); }
    int HttpPort() const { return m_http; }
    std::vector<std::string> LogLines() const
    {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // HTTP requests of the form ".../ms?m=0&a=A&...&g=G&..."; a = 255 asks for an index.
    size_t CountRequests(int archive, int group) const
    {
        size_t n = 0;
        for (const std::string& l : LogLines()) {
            if (l.rfind("http ", 0) != 0) continue;
            int a = -1;
            unsigned g = 0;
            const char* q = std::strstr(l.c_str(), "a=");
            const char* gq = std::strstr(l.c_str(), "&g=");
            if (q == nullptr || gq == nullptr) continue;
            a = std::atoi(q + 2);
            g = unsigned(std::strtoul(gq + 3, nullptr, 10));
            if ((archive < 0 || a == archive) && (group < 0 || g == unsigned(group))) ++n;
        }
        return n;
    }
    // Requests other than the master index.
    size_t CountIndexAndGroupRequests() const { return CountRequests(-1, -1) - CountRequests(255, 255); }

private:
    ChildProcess m_process;
    std::string m_log;
    int m_http = 0;
};

// A content worker over the server's HTTP form: each fetch task becomes one GET, and group
// answers run the client's decode path, as the real worker does after its transfer.
class HttpTestWorker final : public ContentWorker {
public:
    explicit HttpTestWorker(int port) : ContentWorker(0), m_base("http://127.0.0.1:" + std::to_string(port)) {}

    void ProcessTask(const std::shared_ptr<PacketT>& packet) override
    {
        PacketT& task = *packet;
        task.position = 0;
        const uint8_t kind = task.ReadU8();
        if (kind == ContentTask::FetchMasterIndex) {
            Array<uint8_t> body;
            std::shared_ptr<PacketT> message = CreateSharedPacket(0);
            if (Get(255, 255, 0, 0, body) && body.Count() <= 0xFFFF) {
                message = CreateSharedPacket(3 + body.Count());
                message->WriteU8(ContentMessage::MasterIndexMessage);
                message->WriteU16(uint16_t(body.Count()));
                message->WriteBytes(body.Data(), body.Count());
            } else {
                message = CreateSharedPacket(3);
                message->WriteU8(ContentMessage::MasterIndexMessage);
                message->WriteU16(0);
            }
            PostToMainThread(message);
        } else if (kind == ContentTask::FetchIndex) {
            const uint8_t archive = task.ReadU8();
            const uint32_t crc = task.ReadU32();
            Array<uint8_t> body;
            // The index goes to the store decoded, once its CRC matched.
            PacketT decoded;
            int32_t failed = 1;
            if (Get(255, archive, int32_t(crc), 0, body) &&
                Crc32Update(body.Data(), body.Count(), 0xFFFFFFFFu) == crc) {
                DecodeContainer(decoded, body.Data(), body.Count(), failed);
            }
            const bool ok = failed == 0;
            std::shared_ptr<PacketT> message = CreateSharedPacket(7 + (ok ? decoded.Size() : 0));
            message->WriteU8(ContentMessage::IndexResultMessage);
            message->WriteU8(archive);
            message->WriteU8(ok ? 0 : 1);
            if (ok) {
                message->WriteU32(uint32_t(decoded.Size()));
                message->WriteBytes(decoded.Data(), decoded.Size());
            }
            PostToMainThread(message);
        } else if (kind == ContentTask::FetchGroup) {
            const uint8_t archive = task.ReadU8();
            const uint32_t group = task.ReadU32();
            GroupExpectation expect;
            expect.fileCount = task.ReadU32();
            expect.contentKind = task.ReadU8();
            const uint8_t flags = task.ReadU8();
            expect.crc = task.ReadU32();
            const uint32_t version = task.ReadU32();
            (void)task.ReadU8();
            expect.viaHttp = (flags & kFetchViaHttp) != 0 ? 1 : 0;
            expect.checkFlags = uint8_t(((flags & kFetchDigest) != 0 ? GroupExpectation::kCheckDigest : 0) |
                                        ((flags & kFetchKeepContainer) != 0 ? GroupExpectation::kKeepContainer : 0));
            if ((flags & kFetchDigest) != 0) {
                task.ReadBytes(expect.digest, 64);
            }
            const bool urgent = (flags & kFetchUrgent) != 0;
            Array<uint8_t> body;
            std::shared_ptr<PacketT> message;
            if (Get(archive, group, int32_t(expect.crc), int32_t(version), body)) {
                // The two trailing bytes a reply carries behind its container.
                Array<uint8_t> response;
                (void)response.Resize(body.Count() + 2, kArrayReallocate);
                std::memcpy(response.Data(), body.Data(), body.Count());
                response[body.Count()] = uint8_t(version >> 8);
                response[body.Count() + 1] = uint8_t(version);
                PacketT record(GroupExpectation::kSizeWithDigest);
                expect.Write(record);
                record.position = 0;
                message = BuildGroupResult(archive, group, response, record, urgent, nullptr);
            }
            if (message == nullptr) {
                message = MakeGroupFailure(archive, group, urgent, ResultCode::DecodeFailed);
            }
            PostToMainThread(message);
        }
    }

private:
    bool Get(uint32_t archive, uint32_t group, int32_t crc, int32_t version, Array<uint8_t>& out)
    {
        char url[256];
        std::snprintf(url, sizeof url, "%s/ms?m=0&a=%u&k=921&g=%u&c=%d&v=%d", m_base.c_str(), unsigned(archive),
                      unsigned(group), int(crc), int(version));
        HttpRequest request;
        request.Perform(url);
        if (request.GetState() != HttpRequestState::Succeeded || request.m_responseCode != 200) {
            return false;
        }
        out = std::move(request.m_body);
        return true;
    }

    std::string m_base;
};

inline Array<uint8_t> MaskOf(std::initializer_list<uint32_t> archives)
{
    Array<uint8_t> mask;
    (void)mask.Resize(kArchiveNumberLimit, kArrayReallocate);
    for (uint32_t a : archives) mask[a] = 1;
    return mask;
}

// One store with its worker over the server, driven like the Main thread drives it.
class StoreHarness;
using StoreHarnessPtr = std::unique_ptr<StoreHarness>;

class StoreHarness {
public:
    StoreHarness(int httpPort, ArchiveList& archives, const RsaPublicKey& key, const LanguageRecord* language)
    {
        m_worker = std::make_shared<HttpTestWorker>(httpPort);
        const uint8_t handshake[1] = {0};
        m_store = std::make_unique<ArchiveStore>(m_worker, MakeConfigureTask("127.0.0.1", "", "", handshake, 1, 31),
                                                 "Thornvale", archives, key, language);
        ArchiveStore* store = m_store.get();
        m_worker->SetMessageHandler([store](PacketT& message) { store->HandleMessage(message); });
        WorkerRegistry::Instance().StartWorker("Kv5WorkerThread", m_worker);
    }
    ~StoreHarness()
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
        return PumpUntil([this] { return Cache().QueueLength() == 0; }, timeoutMs) &&
               PumpUntil([this] { return Cache().QueueLength() == 0; }, 200) == false;
    }

private:
    std::shared_ptr<HttpTestWorker> m_worker;
    std::unique_ptr<ArchiveStore> m_store;
};

}  // namespace mrv::test
