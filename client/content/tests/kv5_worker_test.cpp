// The content worker on its own thread against the loopback content server: configuration and
// ticks, the handshake and the connection reports, the store's tasks and their answers, reply
// checks, faults of the server and the rebuild of the connection state.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/content/tests/Kv5WorkerHarness.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

using namespace test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The status reported for an attempt that ended without an answer from the server. A refusal
// reports the server's own status instead, such as 5 or 48.
constexpr uint32_t kFailed = 0xFFFFFFFFu;

// The standard set's groups as the store would ask for them.
struct StandardGroup {
    uint8_t archive;
    uint32_t group;
    uint32_t fileCount;
    // Taken over the whole container file, header included, because that is what the worker checks
    // a reply against.
    uint32_t crc;
    uint32_t version;
    std::string path;
};

// Only the versions come from the manifest, read by a short Python script. The CRC and the number
// of files are taken from the files on disk, so they follow the set when it is repacked.
std::vector<StandardGroup> StandardGroups()
{
    const std::string program =
        "import json,sys\n"
        "m=json.load(open(sys.argv[1]+'/manifest.json'))\n"
        "for a in m['archives']:\n"
        "  for g in a.get('groups',[]):\n"
        "    print(a['id'], g['id'], g.get('version',1))\n";
    const std::string dir = MRV_CONTENT_STANDARD_DIR;
    // One script file per process: every test case runs in its own process, all at once.
    const std::string script = dir + "/../versions-" + std::to_string(::getpid()) + ".py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python opens it.
    std::ofstream(script) << program;
    std::istringstream lines(RunCommand("python3 " + script + " " + dir));
    std::remove(script.c_str());
    std::vector<StandardGroup> out;
    uint32_t a, g;
    int32_t v;
    // One line per group, for example "12 0 1" for version 1 of 12/0. If the script prints nothing
    // the list stays empty.
    while (lines >> a >> g >> v) {
        StandardGroup sg{uint8_t(a), g, 0, 0, uint32_t(v), ""};
        sg.path = dir + "/group/" + std::to_string(a) + "/" + std::to_string(g) + ".bin";
        sg.crc = ZlibCrc(ReadWholeFile(sg.path));
        const fs::path files = dir + "/files/" + std::to_string(a) + "/" + std::to_string(g);
        // The directory holds one entry per file of the group, so counting the entries gives the
        // file count that the task has to state.
        for (auto it = fs::directory_iterator(files); it != fs::directory_iterator(); ++it) ++sg.fileCount;
        out.push_back(sg);
    }
    return out;
}

// Builds the task the store would post for a group. The defaults ask for an urgent fetch over TCP.
GroupTask TaskFor(const StandardGroup& g, bool viaHttp = false, bool urgent = true)
{
    GroupTask t;
    t.archive = g.archive;
    t.group = g.group;
    t.fileCount = g.fileCount;
    t.contentKind = g.archive == 54 ? 3 : 0;
    // Archives 8 and 47 keep their container, so their results are not the plain file bytes, and
    // tests that compare contents must leave them out.
    t.flags = uint8_t((urgent ? kFetchUrgent : 0) | (viaHttp ? kFetchViaHttp : 0) |
                      (g.archive == 8 || g.archive == 47 ? kFetchKeepContainer : 0));
    t.crc = g.crc;
    t.version = g.version;
    // Class 1 and the urgent flag show up in the server's log as a first frame byte of 11, and as
    // 10 for a prefetch.
    t.requestClass = 1;
    return t;
}

const StandardGroup& Find(const std::vector<StandardGroup>& all, uint32_t a, uint32_t g)
{
    for (const StandardGroup& s : all) {
        if (s.archive == a && s.group == g) return s;
    }
    // Static, so that the returned reference stays valid. ADD_FAILURE marks the test as failed but
    // lets it run on with this empty group.
    static StandardGroup none{};
    ADD_FAILURE() << "no group " << a << "/" << g;
    return none;
}

class Kv5WorkerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so Python and the CRC pass over all groups are
    // not repeated for every test in the process. The tests only read the list.
    static void SetUpTestSuite() { s_groups = StandardGroups(); }
    static std::vector<StandardGroup> s_groups;
};
std::vector<StandardGroup> Kv5WorkerTest::s_groups;

TEST_F(Kv5WorkerTest, NoTicksBeforeConfigureThenTicksWithThePrivatePoolAndTheSecurePortFirst)
{
    struct Case {
        std::string key;
        uint8_t language;
        const char* logged;
    };
    // The byte after 0F counts what follows it: 0A for the empty key (4 + 4 + the ending zero +
    // the language) and 0D for "abc", which is three bytes longer.
    const std::vector<Case> cases = {
        {"", 3, "handshake 0F0A0000039900000001" "0003 c=1"},
        {"abc", 6, "handshake 0F0D0000039900000001" "616263" "0006 c=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ContentServerProcess server;
        ASSERT_TRUE(server.Start(c.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--key", c.key}));
        WorkerHarness h;
        ASSERT_TRUE(h.started);
        ASSERT_TRUE(WaitFor([&] { return h.worker->IsStarted(); }));
        // Gives a worker that ticks too early the time to show it. Without the pause the zero
        // counts below would prove little.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(h.worker->StepCount(), 0u);
        // A period of -1 means no ticks: the worker runs only when a task wakes it.
        EXPECT_EQ(h.worker->GetPeriod(), -1);
        EXPECT_EQ(server.Count("accept"), 0u);
        EXPECT_EQ(h.worker->PrivatePool(), nullptr);

        h.Configure(server, Handshake(c.key, c.language));
        ASSERT_GE(h.WaitStatus(0, 0), 0);
        EXPECT_EQ(h.worker->GetPeriod(), Kv5WorkerThread::kTickPeriodMs);
        EXPECT_EQ(h.worker->State(), Kv5ConnectionState::Running);
        const PoolEntry* pool = h.worker->PrivatePool();
        ASSERT_NE(pool, nullptr);
        // 16,256 is 254 times 64, so blocks laid end to end from an aligned start all keep the
        // 64-byte alignment checked below.
        EXPECT_EQ(pool->blockSize, 16256u);
        EXPECT_EQ(pool->pool.BlockCount(), 4u);
        EXPECT_EQ(pool->alignment, 64u);
        EXPECT_EQ(pool->blockAlignment % 64, 0u);
        EXPECT_TRUE(server.Has("accept secure c=1"));
        EXPECT_TRUE(server.Has(c.logged));
        EXPECT_TRUE(server.Has("status 0 c=1"));

        // Steps come no faster than the period allows.
        const uint64_t before = h.worker->StepCount();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // At least one step comes (bounded: a loaded machine may hold the worker a while).
        EXPECT_TRUE(WaitFor([&] { return h.worker->StepCount() > before; }));
        // The steps are counted before the clock is read, so the elapsed time covers them all. At
        // 100 ms the bound is 100 / 5 + 2 = 22 steps.
        const uint64_t steps = h.worker->StepCount() - before;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_LE(steps, uint64_t(elapsed / 5 + 2));
    }
}

TEST_F(Kv5WorkerTest, TheSessionTakes500RequestsPerListAndAnswersThe501stAtOnce)
{
    ContentServerProcess server;
    // With no reply coming back the urgent list never shrinks, so the 501st request is sure to
    // meet a full one.
    ASSERT_TRUE(server.Start({"--stall", "replies"}));
    WorkerHarness h;
    h.Configure(server);
    const int started = h.WaitStatus(0, 0);
    ASSERT_GE(started, 0);
    GroupTask task;
    task.archive = 12;
    // Both ends are included, which makes 501 tasks. Group 1500 is the last and the only one that
    // finds no room.
    for (uint32_t g = 1000; g <= 1500; ++g) {
        task.group = g;
        h.Post(task.Bytes());
    }
    // A prefetch still finds room in its own list.
    task.group = 2000;
    // Clearing the flags turns the task into a prefetch. Its frame starts with 10 instead of 11,
    // and 7D0 is group 2000.
    task.flags = 0;
    h.Post(task.Bytes());
    const int refused = h.WaitGroup(12, 1500, size_t(started));
    ASSERT_GE(refused, 0);
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(refused)]).code, ResultCode::NotSent);
    ASSERT_TRUE(server.WaitLog("frame 100C000007D0"));
    h.Drain(200);
    // The messages up to the status make started + 1, and the single refusal is the one more. The
    // 500 waiting requests and the prefetch must not have produced an answer.
    EXPECT_EQ(h.messages.size(), size_t(started) + 2);
    EXPECT_EQ(server.Count("frame 110C"), 500u);
}

TEST_F(Kv5WorkerTest, MasterIndexIsPostedAsReceivedAndIndexRepliesAreChecked)
{
    const std::string indexPath = StandardFile("index/12.bin");
    const ByteVector index = ReadWholeFile(indexPath);
    // The digest comes from the openssl program, so the worker's own hash is checked against an
    // independent one.
    const ByteVector digest = OpensslWhirlpool(indexPath);
    ASSERT_EQ(digest.size(), 64u);
    ByteVector wrongDigest = digest;
    // One changed bit in the last of the 64 bytes, so a comparison that stops short of the end
    // would miss it.
    wrongDigest[63] ^= 1;

    // A gzip container whose CRC and digest match but whose payload is no gzip member.
    char pattern[] = "/tmp/mrv_kv5_root_XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "index");
    // Type 2, 12 payload bytes, 40 bytes when unpacked. The payload is filled with 5A, while a
    // gzip member starts with 1F 8B, so the failure comes from unpacking and not from the header.
    ByteVector bad = {2, 0, 0, 0, 12, 0, 0, 0, 40};
    bad.resize(9 + 12, 0x5A);
    std::ofstream(root / "index/12.bin", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), long(bad.size()));

    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string root;
        uint32_t crc;
        ByteVector digest;
        int code;
    };
    // The codes also show the order of the checks. A changed byte spoils both the CRC and the
    // digest, yet the answer is 1, so the CRC is judged first, then the digest (2), and the
    // container is unpacked last (3).
    const std::vector<Case> cases = {
        {"good", {}, "", ZlibCrc(index), digest, 0},
        {"changed byte", {"--corrupt", "255/12"}, "", ZlibCrc(index), digest, 1},
        {"changed digest", {}, "", ZlibCrc(index), wrongDigest, 2},
        {"bad container", {}, root.string(), ZlibCrc(bad), OpensslWhirlpool((root / "index/12.bin").string()), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentServerProcess server;
        ASSERT_TRUE(server.Start(c.options, c.root));
        WorkerHarness h;
        h.Configure(server);
        ASSERT_GE(h.WaitStatus(0, 0), 0);
        h.Post({ContentTask::FetchMasterIndex});
        h.Post(FetchIndexTask(12, c.crc, c.digest));
        const int got = h.WaitMessage([](const Message& m) { return m.Kind() == ContentMessage::IndexResultMessage; });
        ASSERT_GE(got, 0);
        const Message& m = h.messages[size_t(got)];
        ASSERT_GE(m.bytes.size(), 3u);
        EXPECT_EQ(m.bytes[1], 12);
        EXPECT_EQ(m.bytes[2], c.code);
        if (c.code == 0) {
            // The decoded index: as long as the container's uncompressed length says.
            ASSERT_GE(m.bytes.size(), 7u);
            // A type 0 container has a single length at bytes 1 to 4. Other types store the packed
            // length there and the unpacked one at bytes 5 to 8.
            const uint32_t decoded = index[0] == 0 ? (uint32_t(index[1]) << 24 | index[2] << 16 | index[3] << 8 | index[4])
                                                   : (uint32_t(index[5]) << 24 | index[6] << 16 | index[7] << 8 | index[8]);
            EXPECT_EQ(m.U32(3), decoded);
            // Seven bytes stand before the index: kind, archive, code and a 4-byte length. A
            // failure ends after the code, which makes it 3 bytes.
            EXPECT_EQ(m.bytes.size(), 7u + decoded);
        } else {
            EXPECT_EQ(m.bytes.size(), 3u);
        }
        const int master = h.WaitMessage([](const Message& x) { return x.Kind() == ContentMessage::MasterIndexMessage; });
        ASSERT_GE(master, 0);
        if (c.root.empty()) {
            // The message is the kind, a 2-byte length and the container exactly as served,
            // without unpacking.
            ByteVector expected = {ContentMessage::MasterIndexMessage};
            const ByteVector file = ReadWholeFile(StandardFile("master.bin"));
            expected.push_back(uint8_t(file.size() >> 8));
            expected.push_back(uint8_t(file.size()));
            expected.insert(expected.end(), file.begin(), file.end());
            EXPECT_EQ(h.messages[size_t(master)].bytes, expected);
        } else {
            // No master.bin there: the empty container, as received.
            EXPECT_EQ(h.messages[size_t(master)].bytes, (ByteVector{10, 0, 5, 0, 0, 0, 0, 0}));
        }
        EXPECT_TRUE(server.Has("frame 21FF000000FF03990000"));
        EXPECT_TRUE(server.Has("frame 01FF0000000C03990000"));
    }
    fs::remove_all(root);
}

// Fetches the whole standard set in one go and checks contents, transport and number of requests.
// All groups are urgent and posted together, so a set grown past 500 TCP groups could overflow the
// urgent list and get NotSent answers.
TEST_F(Kv5WorkerTest, EveryStandardGroupArrivesOverTcpAndArchive40OverHttp)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start());
    WorkerHarness h;
    h.Configure(server);
    ASSERT_GE(h.WaitStatus(0, 0), 0);
    size_t http = 0;
    for (const StandardGroup& g : s_groups) {
        const bool viaHttp = g.archive == 40;
        http += viaHttp ? 1 : 0;
        h.Post(TaskFor(g, viaHttp, true).Bytes());
    }
    ASSERT_GT(http, 5u);
    // The extra message is the connection report already received by WaitStatus.
    ASSERT_TRUE(WaitFor([&] {
        WorkerRegistry::Instance().RunCallbacks();
        return h.messages.size() >= s_groups.size() + 1;
    }, 30000));
    std::map<std::string, GroupResultMessage> results;
    for (const Message& m : h.messages) {
        if (m.Kind() != kGroupResultMessage) continue;
        GroupResultMessage r = ReadGroupResult(m);
        // The key is built before the result is moved from, since std::move is only a cast and the
        // move happens in the assignment.
        results[std::to_string(r.archive) + "/" + std::to_string(r.groupId)] = std::move(r);
    }
    ASSERT_EQ(results.size(), s_groups.size());
    for (const StandardGroup& g : s_groups) {
        const std::string name = std::to_string(g.archive) + "/" + std::to_string(g.group);
        SCOPED_TRACE(name);
        const GroupResultMessage& r = results[name];
        EXPECT_EQ(r.code, ResultCode::Success);
        EXPECT_TRUE(r.urgent);
        // Only a group with one file can be compared directly with a file on disk. Archives 8 and
        // 47 are left out because their blob is still the container.
        if (g.fileCount == 1 && g.archive != 8 && g.archive != 47) {
            const fs::path files = fs::path(MRV_CONTENT_STANDARD_DIR) / "files" / std::to_string(g.archive) /
                                   std::to_string(g.group);
            const ByteVector expected = ReadWholeFile(fs::directory_iterator(files)->path().string());
            EXPECT_EQ(ByteVector(r.memoryBlob.Data(), r.memoryBlob.Data() + r.memoryBlob.Count()), expected);
        }
        if (g.archive == 40) {
            // CRC and version are written as signed decimals, so a CRC of 0xFFFFFFFF appears as
            // c=-1.
            const std::string line = "http /ms?m=0&a=40&k=921&g=" + std::to_string(g.group) + "&c=" +
                                     std::to_string(int32_t(g.crc)) + "&v=" + std::to_string(int32_t(g.version));
            EXPECT_TRUE(server.Has(line)) << line;
        }
    }
    // The total matches the number of groups, so no HTTP fetch was repeated and none was made for
    // another archive.
    EXPECT_EQ(server.Count("http "), http);
    EXPECT_EQ(server.Count("frame 1128"), 0u);  // archive 40 never over TCP
}

TEST_F(Kv5WorkerTest, FailedAttemptsAlternatePortsAndRefusalsKeepThePort)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<uint32_t, uint32_t>> reports;
        const char* sessionAccept;
    };
    // A connection closed without an answer moves on to the other port: with both closing, the
    // attempts go secure, plain, secure. A refusal with a status stays on the secure port, as in
    // the last two rows.
    const std::vector<Case> cases = {
        {{"--close", "secure"}, {{1, kFailed}, {0, 0}}, "accept plain c=2"},
        {{"--close", "both"}, {{1, kFailed}, {2, kFailed}, {0, 0}}, "accept secure c=3"},
        {{"--refuse", "5"}, {{1, 5}, {0, 0}}, "accept secure c=2"},
        {{"--refuse", "7:2"}, {{1, 7}, {2, 7}, {0, 0}}, "accept secure c=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        ContentServerProcess server;
        ASSERT_TRUE(server.Start(c.options));
        WorkerHarness h;
        const auto start = Clock::now();
        h.Configure(server);
        int at = 0;
        for (const auto& [attempts, status] : c.reports) {
            // Each search starts at the report found before. This works because neighbouring
            // reports in a row always differ, so one message cannot satisfy two of them.
            at = h.WaitStatus(attempts, status, size_t(at));
            ASSERT_GE(at, 0) << attempts << " " << status;
        }
        const auto elapsed = Clock::now() - start;
        // Every attempt after the first waits more than a second.
        EXPECT_GT(elapsed, std::chrono::milliseconds(1000 * (c.reports.size() - 1)));
        EXPECT_TRUE(server.Has(c.sessionAccept));
        EXPECT_TRUE(server.Has("accept secure c=1"));
        // No report beyond those listed: each failed attempt is reported once and the session's
        // start once.
        EXPECT_EQ(h.StatusMessages().size(), c.reports.size());
        EXPECT_EQ(h.worker->State(), Kv5ConnectionState::Running);
    }
}

TEST_F(Kv5WorkerTest, FetchesWithoutASessionAreAnsweredAtOnceAndBringAConnection)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start());
    WorkerHarness h;
    // Before any session: every kind answers with its failure form.
    h.Post(TaskFor(Find(s_groups, 12, 0)).Bytes());
    h.Post(FetchIndexTask(12, 0, ByteVector(64, 0)));
    h.Post({ContentTask::FetchMasterIndex});
    h.Post({ContentTask::FetchMasterIndexHttp});
    ASSERT_TRUE(WaitFor([&] {
        WorkerRegistry::Instance().RunCallbacks();
        return h.messages.size() >= 4;
    }));
    ASSERT_EQ(h.messages.size(), 4u);
    // Kind 30, archive 12, group 0 in four bytes, urgent 1, code 6 for not sent.
    EXPECT_EQ(h.messages[0].bytes, (ByteVector{30, 12, 0, 0, 0, 0, 1, 6}));
    EXPECT_EQ(h.messages[1].bytes, (ByteVector{20, 12, 3}));
    // A master index failure is the normal message with length 0 and no bytes after it. The HTTP
    // form differs only in its kind.
    EXPECT_EQ(h.messages[2].bytes, (ByteVector{10, 0, 0}));
    EXPECT_EQ(h.messages[3].bytes, (ByteVector{40, 0, 0}));
    // The worker has not been configured yet, so it knows no server and the fetches above cannot
    // have opened a connection.
    EXPECT_EQ(server.Count("accept"), 0u);

    h.Configure(server);
    int started = h.WaitStatus(0, 0);
    ASSERT_GE(started, 0);
    // The content reset closes the socket; the next fetch finds no session, fails at once and
    // wants a connection, which starts a new session.
    h.worker->CloseSocket();
    h.Post(TaskFor(Find(s_groups, 12, 1)).Bytes());
    const int failed = h.WaitGroup(12, 1, size_t(started));
    ASSERT_GE(failed, 0);
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(failed)]).code, ResultCode::NotSent);
    // The search starts at the failed answer, so the report found is the one of the new session
    // and not the first.
    ASSERT_GE(h.WaitStatus(0, 0, size_t(failed)), 0);
    EXPECT_TRUE(server.Has("accept secure c=2"));
    h.Post(TaskFor(Find(s_groups, 12, 1)).Bytes());
    // Starting one past the failed answer keeps the earlier NotSent for the same group from being
    // found again.
    const int answered = h.WaitGroup(12, 1, size_t(failed) + 1);
    ASSERT_GE(answered, 0);
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(answered)]).code, ResultCode::Success);
}

// The server accepts only NEWKEY and answers any other key with status 48. The three handshakes
// show when replaced bytes take effect: on the next connection, never on the one that is running.
TEST_F(Kv5WorkerTest, ANewHandshakeOpensTheNextConnectionAndLeavesTheRunningSession)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--key", "NEWKEY"}));
    WorkerHarness h;
    const ByteVector stale = Handshake("OLDKEY", 2);
    const ByteVector fresh = Handshake("NEWKEY", 2);
    const ByteVector other = Handshake("OTHERKEY", 2);
    h.Configure(server, stale);
    const int refused = h.WaitStatus(1, 48);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(server.Has("handshake " + UpperHex(stale) + " c=1"));

    // The refused key is replaced: the next attempt carries the new one and is accepted.
    ASSERT_TRUE(h.worker->SetHandshake(fresh.data(), fresh.size()));
    ASSERT_GE(h.WaitStatus(0, 0, size_t(refused) + 1), 0);
    EXPECT_TRUE(server.Has("handshake " + UpperHex(fresh) + " c=2"));
    EXPECT_TRUE(server.Has("status 0 c=2"));

    // A running session keeps going; the connection after it opens with the newest bytes.
    ASSERT_TRUE(h.worker->SetHandshake(other.data(), other.size()));
    h.Post(TaskFor(Find(s_groups, 12, 0)).Bytes());
    const int answered = h.WaitGroup(12, 0);
    ASSERT_GE(answered, 0);
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(answered)]).code, ResultCode::Success);
    // Still two connections and two handshakes after the answer, so replacing the bytes did not
    // disturb the session.
    EXPECT_EQ(server.Count("accept"), 2u);
    EXPECT_EQ(server.Count("handshake"), 2u);
    h.worker->CloseSocket();
    h.Post(TaskFor(Find(s_groups, 12, 1)).Bytes());  // wants a connection again
    ASSERT_TRUE(server.WaitLog("handshake " + UpperHex(other) + " c=3"));
    // The attempt count starts again at 1, because the successful session in between had reset it.
    ASSERT_GE(h.WaitStatus(1, 48, size_t(answered) + 1), 0);

    // Bytes the task's length cannot carry are refused without a task.
    const ByteVector tooLong(0x10000, 0x41);
    // 0x10000 is 65,536, one more than a 2-byte length can hold. An empty handshake, tried next,
    // is accepted.
    EXPECT_FALSE(h.worker->SetHandshake(tooLong.data(), tooLong.size()));
    EXPECT_TRUE(h.worker->SetHandshake(nullptr, 0));
}

TEST_F(Kv5WorkerTest, Message07IsSixBytesAndOnlyWhileRunning)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--stall", "handshake"}));
    WorkerHarness h;
    h.Configure(server);
    ASSERT_TRUE(server.WaitLog("handshake"));
    // The handshake has gone out but no status has come back. The message asked for now must be
    // dropped and not kept for later, and the frame count of this server at the end confirms it.
    ASSERT_TRUE(WaitFor([&] { return h.worker->State() == Kv5ConnectionState::AwaitingStatus; }));
    h.worker->SendMessage07();
    h.Drain(200);

    ContentServerProcess second;
    ASSERT_TRUE(second.Start());
    WorkerHarness running;
    running.Configure(second);
    ASSERT_GE(running.WaitStatus(0, 0), 0);
    running.worker->SendMessage07();
    // The group is asked for after the message, so its answer shows that the session was working
    // through its output by then.
    running.Post(TaskFor(Find(s_groups, 12, 0)).Bytes());
    ASSERT_GE(running.WaitGroup(12, 0), 0);
    EXPECT_TRUE(second.WaitLog("frame 070000000000 c=1"));
    EXPECT_EQ(second.Count("frame 07"), 1u);
    EXPECT_EQ(server.Count("frame"), 0u);
}

TEST_F(Kv5WorkerTest, ProtocolErrorsAndDroppedStreamsReconnectAndEveryWaitingRequestCompletes)
{
    const std::vector<std::vector<std::string>> faults = {
        {"--stray-header"},
        {"--bad-container", "12/0"},
        {"--drop-after", "300"},
        {"--hold", "12/0"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault[0]);
        // Made before the harness, so it is destroyed after the worker thread that runs on this
        // time.
        SteppedClock clock;
        ContentServerProcess server;
        ASSERT_TRUE(server.Start(fault));
        WorkerHarness h;
        h.Configure(server);
        ASSERT_GE(h.WaitStatus(0, 0), 0);
        const std::vector<uint32_t> groups = {0, 1, 2, 3, 5};
        // The five requests enter the session in passes without a network step, so a fault in
        // the answer to the first cannot end the session before the others are waiting (a task
        // that finds no session running is answered as not sent at once).
        h.worker->SetPeriod(-1);
        // Even groups are urgent and odd ones prefetches, so both lists have requests waiting when
        // the session breaks.
        for (uint32_t g : groups) h.Post(TaskFor(Find(s_groups, 12, g), false, g % 2 == 0).Bytes());
        // An empty task queue means that all five requests are now in the session, so the ticks
        // may start again.
        ASSERT_TRUE(WaitFor([&] { return h.worker->QueuedTaskCount() == 0; }));
        h.worker->SetPeriod(Kv5WorkerThread::kTickPeriodMs);
        h.worker->PostTask(std::make_shared<PacketT>());  // an empty task only wakes the worker
        const bool silent = fault[0] == "--drop-after" || fault[0] == "--hold";
        if (silent) {
            // The server stops sending; only the 30-second rule ends the session.
            ASSERT_TRUE(server.WaitLog(fault[0] == "--hold" ? "fault hold" : "close"));
            // The server has gone silent, but real time alone must not end the session. One accept
            // shows that no reconnect came before the clock was moved.
            h.Drain(100);
            EXPECT_EQ(server.Count("accept"), 1u);
            // One millisecond past the 30-second limit.
            SteppedClock::AdvanceMs(30001);
        }
        // A running session that ends reconnects to the same port.
        ASSERT_TRUE(server.WaitLog("accept secure c=2"));
        for (uint32_t g : groups) {
            const int at = h.WaitGroup(12, g);
            ASSERT_GE(at, 0) << g;
            EXPECT_EQ(ReadGroupResult(h.messages[size_t(at)]).code, ResultCode::Success) << g;
        }
        size_t answers = 0;
        for (const Message& m : h.messages) answers += m.Kind() == kGroupResultMessage ? 1 : 0;
        // One answer per request: sending them again on the second session must not produce a
        // second message for any of them.
        EXPECT_EQ(answers, groups.size());
    }
}

TEST_F(Kv5WorkerTest, HandshakeWithoutAnswerFor30SecondsIsAFailedAttempt)
{
    SteppedClock clock;
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--stall", "handshake"}));
    WorkerHarness h;
    h.Configure(server);
    ASSERT_TRUE(server.WaitLog("handshake"));
    h.Drain(100);
    EXPECT_TRUE(h.StatusMessages().empty());
    // The idle limit covers the wait for the status byte too. Here no session has begun, so the
    // result counts as a failed attempt and the next one goes to the plain port.
    SteppedClock::AdvanceMs(30001);
    ASSERT_GE(h.WaitStatus(1, kFailed), 0);
    ASSERT_GE(h.WaitStatus(0, 0), 0);
    EXPECT_TRUE(server.Has("accept plain c=2"));
}

TEST_F(Kv5WorkerTest, CorruptGroupIsCode1AndNotFetchedAgainUntilAsked)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--corrupt", "12/2"}));
    WorkerHarness h;
    h.Configure(server);
    ASSERT_GE(h.WaitStatus(0, 0), 0);
    const GroupTask task = TaskFor(Find(s_groups, 12, 2));
    h.Post(task.Bytes());
    const int first = h.WaitGroup(12, 2);
    ASSERT_GE(first, 0);
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(first)]).code, ResultCode::CrcMismatch);
    // Leaves time for a repeated fetch, should the worker start one of its own accord. A single
    // reply in the log shows that it leaves the retry to whoever asked.
    h.Drain(300);
    EXPECT_EQ(server.Count("reply 12/2 "), 1u);
    h.Post(task.Bytes());
    const int second = h.WaitGroup(12, 2, size_t(first) + 1);
    ASSERT_GE(second, 0);
    // The server spoils only the first reply, so the same task posted again succeeds.
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(second)]).code, ResultCode::Success);
    EXPECT_EQ(server.Count("reply 12/2 "), 2u);
}

TEST_F(Kv5WorkerTest, RequestsDroppedByAFailedAttemptAreAnsweredWithTheirFailureForms)
{
    auto server = std::make_unique<ContentServerProcess>();
    // Every request below is held or delayed at the server, so all six are still open when the
    // connection is lost.
    ASSERT_TRUE(server->Start({"--hold", "12/0", "--hold", "255/12", "--hold", "255/255", "--hold", "12/1",
                               "--http-delay-ms", "20000:5"}));
    WorkerHarness h;
    h.Configure(*server);
    const int started = h.WaitStatus(0, 0);
    ASSERT_GE(started, 0);
    h.Post(TaskFor(Find(s_groups, 12, 0), false, true).Bytes());
    h.Post(TaskFor(Find(s_groups, 12, 1), false, false).Bytes());
    h.Post(FetchIndexTask(12, 0, ByteVector(64, 0)));
    h.Post({ContentTask::FetchMasterIndex});
    // Track 700's first part: the standard set's archive 40 holds tracks under their ids.
    h.Post(TaskFor(Find(s_groups, 40, 700), true, true).Bytes());
    h.Post({ContentTask::FetchMasterIndexHttp});
    // The log is awaited so that the requests have really left. Otherwise the test could cover
    // tasks that were still in the worker's queue.
    ASSERT_TRUE(server->WaitLog("frame 21FF000000FF"));
    ASSERT_TRUE(server->WaitLog("http /ms?m=0&a=255"));
    ASSERT_TRUE(server->WaitLog("http /ms?m=0&a=40"));
    h.Drain(100);
    // Nothing has been answered yet, so every answer collected later comes from the failed
    // attempt.
    EXPECT_EQ(h.messages.size(), size_t(started) + 1);
    // Without its server the next attempt fails, and the connection state is rebuilt.
    server.reset();
    // The server has to be gone before the socket is closed. With it still running, the next
    // attempt would succeed and the requests would be sent again instead of dropped.
    h.worker->CloseSocket();
    ASSERT_GE(h.WaitStatus(1, kFailed, size_t(started)), 0);
    h.Drain(200);
    // Compared as hex texts, which also reads better when they differ.
    std::multiset<std::string> answers;
    // Connection reports are left out because only the answers to the six requests are compared.
    // The multiset ignores their order but still notices a duplicate.
    for (size_t i = size_t(started) + 1; i < h.messages.size(); ++i) {
        if (h.messages[i].Kind() != ContentMessage::ConnectionStatusMessage) {
            answers.insert(UpperHex(h.messages[i].bytes));
        }
    }
    std::multiset<std::string> expected;
    // The last two bytes of a group answer are the urgent flag and code 6, so the prefetch 12/1
    // ends in 0, 6. Group 700 is 0x2BC, written as 0, 0, 2, 0xBC.
    for (const ByteVector& e : std::vector<ByteVector>{{30, 12, 0, 0, 0, 0, 1, 6}, {30, 12, 0, 0, 0, 1, 0, 6},
                                                       {20, 12, 3}, {10, 0, 0}, {30, 40, 0, 0, 2, 0xBC, 1, 6}, {40, 0, 0}}) {
        expected.insert(UpperHex(e));
    }
    EXPECT_EQ(answers, expected);
}

TEST_F(Kv5WorkerTest, OversizedMasterIndexAndEmptyHttpBodyAreAnsweredAsFailures)
{
    char pattern[] = "/tmp/mrv_kv5_root_XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "group" / "40");
    // A valid type 0 container of 70,000 bytes. It arrives intact, but the message has only a
    // 2-byte length, which ends at 65,535.
    ByteVector big = {0};
    Put32(big, 70000 - 5);
    big.resize(70000, 0x11);
    std::ofstream(root / "master.bin", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), long(big.size()));
    // Opening the stream and dropping it at once leaves an empty file, which the server sends as
    // an HTTP reply without a body.
    std::ofstream(root / "group/40/3.bin", std::ios::binary);
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, root.string()));
    WorkerHarness h;
    h.Configure(server);
    ASSERT_GE(h.WaitStatus(0, 0), 0);
    h.Post({ContentTask::FetchMasterIndex});
    h.Post({ContentTask::FetchMasterIndexHttp});
    GroupTask empty;
    empty.archive = 40;
    empty.group = 3;
    // CRC and version keep their defaults, which is why the request line checked below ends in
    // c=0&v=0.
    empty.flags = kFetchUrgent | kFetchViaHttp;
    h.Post(empty.Bytes());
    ASSERT_GE(h.WaitMessage([](const Message& m) { return m.Kind() == ContentMessage::MasterIndexMessage; }), 0);
    ASSERT_GE(h.WaitMessage([](const Message& m) { return m.Kind() == ContentMessage::HttpMasterIndexMessage; }), 0);
    const int group = h.WaitGroup(40, 3);
    ASSERT_GE(group, 0);
    for (const Message& m : h.messages) {
        if (m.Kind() == ContentMessage::MasterIndexMessage || m.Kind() == ContentMessage::HttpMasterIndexMessage) {
            // Both ways of fetching the master index answer with their own kind and length 0, the
            // same form as when no session is running. The index is not cut to fit.
            EXPECT_EQ(m.bytes, (ByteVector{m.Kind(), 0, 0}));
        }
    }
    // The empty body is reported as a decoding failure and not as NotSent, since the request did
    // get an answer.
    EXPECT_EQ(ReadGroupResult(h.messages[size_t(group)]).code, ResultCode::DecodeFailed);
    EXPECT_TRUE(server.Has("http /ms?m=0&a=40&k=921&g=3&c=0&v=0"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace mrv
