// The archive store with the real content worker against the loopback content server: the
// standard set arrives over TCP and archive 40 over HTTP, a lost connection leaves the store
// waiting for nothing, and a failed HTTP copy of the master index is asked for again later.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/content/tests/Kv5WorkerHarness.h"
#include "client/content/tests/StoreWithWorker.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct StandardFileRef {
    uint32_t archive;
    uint32_t group;
    uint32_t file;
    ByteVector bytes;
};

std::vector<StandardFileRef> StandardFiles()
{
    std::vector<StandardFileRef> out;
    for (const auto& a : fs::directory_iterator(fs::path(MRV_CONTENT_STANDARD_DIR) / "files")) {
        for (const auto& g : fs::directory_iterator(a.path())) {
            for (const auto& f : fs::directory_iterator(g.path())) {
                out.push_back({uint32_t(std::stoul(a.path().filename())), uint32_t(std::stoul(g.path().filename())),
                               uint32_t(std::stoul(f.path().filename())), ReadWholeFile(f.path().string())});
            }
        }
    }
    return out;
}

TEST(Kv5Store, EveryStandardGroupIsReadyWithThePackersBytesArchive40OverHttp)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start());
    StoreWithWorker h(server);
    ASSERT_TRUE(h.TickUntil([&] { return h.store->GetMasterIndex() != nullptr && h.store->GetHttpMasterIndex() != nullptr; }));
    ASSERT_EQ(h.archives->Get(40)->viaHttp, 1);
    EXPECT_EQ(h.archives->Get(40)->httpConfirmed, 1);

    const std::vector<StandardFileRef> files = StandardFiles();
    ASSERT_GT(files.size(), 300u);
    std::vector<bool> ready(files.size(), false);
    size_t readyCount = 0;
    std::map<size_t, ByteVector> wrong;
    h.TickUntil([&] {
        for (size_t i = 0; i < files.size(); ++i) {
            if (ready[i]) continue;
            const StandardFileRef& f = files[i];
            std::shared_ptr<PacketT> out;
            const ArchiveStatus* status = h.store->GetFile(out, *h.archives->Get(f.archive), f.group, f.file,
                                                           RequestClass::Get(1), true, false, false);
            if (status == ArchiveStatus::Ready) {
                ready[i] = true;
                ++readyCount;
                const ByteVector got(out->Data(), out->Data() + out->Size());
                if (got != f.bytes) wrong[i] = got;
            }
        }
        return readyCount == files.size();
    }, 40000);
    EXPECT_EQ(readyCount, files.size());
    EXPECT_TRUE(wrong.empty());
    for (const auto& [i, bytes] : wrong) {
        ADD_FAILURE() << files[i].archive << "/" << files[i].group << "/" << files[i].file << " differs";
    }
    // Archive 40's groups came over the HTTP form with the index's CRC and version.
    std::set<uint32_t> httpGroups;
    for (const std::string& line : server.LogLines()) {
        unsigned g = 0;
        int c = 0, v = 0;
        if (std::sscanf(line.c_str(), "http /ms?m=0&a=40&k=921&g=%u&c=%d&v=%d", &g, &c, &v) == 3) {
            httpGroups.insert(g);
            const ByteVector container = ReadWholeFile(StandardFile("group/40/" + std::to_string(g) + ".bin"));
            EXPECT_EQ(uint32_t(c), ZlibCrc(container)) << g;
            uint32_t version = 0;
            EXPECT_TRUE(h.store->GetIndex(40).GetGroupVersion(g, version));
            EXPECT_EQ(uint32_t(v), version) << g;
        }
    }
    std::set<uint32_t> expected;
    for (const StandardFileRef& f : files) {
        if (f.archive == 40) expected.insert(f.group);
    }
    EXPECT_EQ(httpGroups, expected);
    EXPECT_TRUE(server.Has("http /ms?m=0&a=255&k=921&g=255&c=0&v=0"));
    EXPECT_EQ(server.Count("frame 1128"), 0u);
    EXPECT_EQ(h.store->UrgentInFlight(), 0u);
}

TEST(Kv5Store, AfterAFailedAttemptNothingStaysInFlightOrRequested)
{
    auto server = std::make_unique<ContentServerProcess>();
    ASSERT_TRUE(server->Start({"--hold", "255/12", "--hold", "5/0", "--hold", "5/1", "--hold", "5/2"}));
    StoreWithWorker h(*server);
    ASSERT_TRUE(h.TickUntil([&] { return h.store->GetMasterIndex() != nullptr; }));
    const ArchiveInfo& five = *h.archives->Get(5);
    const ArchiveInfo& twelve = *h.archives->Get(12);
    std::shared_ptr<PacketT> out;
    ASSERT_TRUE(h.TickUntil([&] {
        (void)h.store->GetFile(out, five, 0, 0, RequestClass::Get(1), true, false, false);
        (void)h.store->GetFile(out, five, 1, 0, RequestClass::Get(2), true, false, false);
        (void)h.store->GetFile(out, five, 2, 0, RequestClass::Get(3), false, false, false);
        (void)h.store->GetFile(out, twelve, 0, 0, RequestClass::Get(1), true, false, false);
        return h.store->UrgentInFlight() == 2 && h.store->PrefetchInFlight() == 1 &&
               h.store->GetIndexRequestState(12) == IndexRequested;
    }));
    ASSERT_TRUE(server->WaitLog("fault hold 5/2"));
    // The server goes away; the content reset closes the socket and the next attempt fails.
    server.reset();
    h.worker->CloseSocket();
    ASSERT_TRUE(WaitFor([&] {
        WorkerRegistry::Instance().RunCallbacks();
        return h.store->ConnectionAttempts() == 1 && h.store->ConnectionStatus() == 0xFFFFFFFFu;
    }));
    WorkerRegistry::Instance().RunCallbacks();
    EXPECT_EQ(h.store->UrgentInFlight(), 0u);
    EXPECT_EQ(h.store->PrefetchInFlight(), 0u);
    for (uint32_t a = 0; a < ArchiveStore::kArchiveSlots; ++a) {
        EXPECT_NE(h.store->GetIndexRequestState(a), IndexRequested) << a;
    }
    // The requests answered with code 6 wait to be sent again.
    auto request = h.store->FindRequest(5, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->sent, 0);
}

// An HTTP server that fails the HTTP copy of the master index is asked again a second of the
// frame clock after each failure, not on every tick, until the copy comes.
TEST(Kv5Store, AFailedHttpCopyOfTheMasterIndexIsAskedForAgainAfterASecond)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--http-status", "500:2"}));
    const std::string asked = "http /ms?m=0&a=255&";
    int64_t nowMs = 50'000;
    FrameClock::Reset();
    FrameClock::UpdateAt(uint64_t(nowMs) * 1'000'000);
    {
        StoreWithWorker h(server);
        for (size_t failures = 1; failures <= 2; ++failures) {
            ASSERT_TRUE(h.TickUntil([&] { return server.Count(asked) >= failures; })) << failures;
            // The failure comes back meanwhile; nothing more is asked while the clock stands.
            h.TickUntil([] { return false; }, 1000);
            EXPECT_EQ(server.Count(asked), failures);
            EXPECT_EQ(h.store->GetHttpMasterIndex(), nullptr);
            nowMs += ArchiveStore::kMasterIndexRetryMs;
            FrameClock::UpdateAt(uint64_t(nowMs) * 1'000'000);
        }
        ASSERT_TRUE(h.TickUntil([&] { return h.store->GetHttpMasterIndex() != nullptr; }));
        EXPECT_EQ(server.Count(asked), 3u);
        EXPECT_EQ(server.Count("fault http-status"), 2u);
    }
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
