// HTTP fetches of the content worker against the HTTP form of the loopback content server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/content/Kv5HttpFetcher.h"
#include "client/content/tests/ContentServerProcess.h"

namespace mrv {
namespace {

using test::ByteVector;
using test::ContentServerProcess;
using test::ReadWholeFile;
using test::StandardFile;
using test::WaitFor;

namespace fs = std::filesystem;

// What the callbacks of one fetcher saw, by archive/group.
struct Results {
    std::map<std::string, ByteVector> bodies;
    std::map<std::string, ByteVector> descriptors;
    // A sum and not a flag: each success adds 1 + tag * 100, so the total shows both how often a
    // callback ran and which one it was.
    std::map<std::string, int> successes;
    std::map<std::string, int> failures;
    static std::string Name(uint32_t a, uint32_t g) { return std::to_string(a) + "/" + std::to_string(g); }
    // The returned callbacks hold the address of this object, so it must stay in place for as long
    // as a fetch can still answer.
    Kv5HttpSuccess Success(int tag = 0)
    {
        // Body and descriptor are copied out here, so the checks do not depend on how long the
        // fetcher keeps either of them.
        return [this, tag](uint32_t a, uint32_t g, const std::shared_ptr<PacketT>& body, PacketT& d, bool) {
            bodies[Name(a, g)] = ByteVector(body->Data(), body->Data() + body->Size());
            descriptors[Name(a, g)] = ByteVector(d.Data(), d.Data() + d.Size());
            successes[Name(a, g)] += 1 + tag * 100;
        };
    }
    Kv5HttpFailure Failure()
    {
        return [this](uint32_t a, uint32_t g, bool) { failures[Name(a, g)] += 1; };
    }
    int Answers() const
    {
        int n = 0;
        // Looking up a key with [] inserts a zero, so only positive entries count as answers. A
        // key with several successes counts once, while each failure call counts for itself.
        for (const auto& [k, v] : successes) n += v > 0 ? 1 : 0;
        for (const auto& [k, v] : failures) n += v;
        return n;
    }
};

class Kv5HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/mrv_kv5_http_XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "group" / "3");
        // A stored container of 1,000 bytes in all.
        ByteVector container = {0, 0, 0, 0x03, 0xE3};
        // The head is kind 0 and the length 0x3E3 = 995; together with its 5 bytes the file comes
        // to 1,000. The pattern in the payload makes shifted or missing bytes visible in a
        // comparison.
        for (int i = 5; i < 1000; ++i) container.push_back(uint8_t(i * 13 + 1));
        Put("group/3/7.bin", container);
        Put("master.bin", ReadWholeFile(StandardFile("master.bin")));
    }
    void TearDown() override { fs::remove_all(root); }
    // Creates no directories, so a name with a path needs one that SetUp has already made, as
    // group/3.
    void Put(const std::string& name, const ByteVector& bytes)
    {
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Steps until the results hold n answers.
    void StepUntil(Kv5HttpFetcher& fetcher, Results& results, int n)
    {
        // The transfers advance and answer through Step, so it has to be called again on each
        // round of the wait; sleeping alone would not bring an answer.
        WaitFor([&] {
            fetcher.Step();
            return results.Answers() >= n;
        });
    }

    fs::path root;
    Results results;
};

TEST_F(Kv5HttpTest, FormAddressesAndBodiesWithTheirSpareBytes)
{
    // The checksum is written as a signed number, so a negative one keeps its minus sign in the
    // address.
    EXPECT_EQ(Kv5HttpFetcher::MakeUrl("http://h:1", 12, 345, -1234, 7), "http://h:1/ms?m=0&a=12&k=921&g=345&c=-1234&v=7");
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, root.string()));
    Kv5HttpFetcher fetcher(server.HttpBase());
    PacketT descriptor(3);
    descriptor.Data()[0] = 4;
    descriptor.Data()[1] = 5;
    descriptor.Data()[2] = 6;
    // The fifth argument is the number of spare bytes wanted behind the body: 2 here, so 1,000
    // bytes arrive as 1,002, and 0 for the next fetch, whose body must equal the file. The
    // descriptor is moved in and handed back unchanged to the success callback.
    ASSERT_TRUE(fetcher.Queue(3, 7, -99, 12, 2, true, results.Success(), results.Failure(), std::move(descriptor)));
    ASSERT_TRUE(fetcher.Queue(255, 255, 0, 0, 0, true, results.Success(), results.Failure(), PacketT()));
    ASSERT_TRUE(fetcher.Queue(12, 345, -1234, 7, 2, false, results.Success(), results.Failure(), PacketT()));
    StepUntil(fetcher, results, 3);

    ByteVector body = ReadWholeFile((root / "group/3/7.bin").string());
    ASSERT_EQ(body.size(), 1000u);
    // The spare bytes are part of the body's size and are zero.
    body.insert(body.end(), {0, 0});
    EXPECT_EQ(results.bodies["3/7"].size(), 1002u);
    EXPECT_EQ(results.bodies["3/7"], body);
    EXPECT_EQ(results.descriptors["3/7"], (ByteVector{4, 5, 6}));
    EXPECT_EQ(results.bodies["255/255"], ReadWholeFile(StandardFile("master.bin")));
    EXPECT_EQ(results.failures["12/345"], 1);  // no such item: 404
    // Failed fetches have to give their place back as well as successful ones; a leak would eat
    // into the limit of twenty.
    EXPECT_EQ(fetcher.RunningCount() + fetcher.PendingCount(), 0u);
    for (const char* line : {"http /ms?m=0&a=3&k=921&g=7&c=-99&v=12", "http /ms?m=0&a=255&k=921&g=255&c=0&v=0",
                             "http /ms?m=0&a=12&k=921&g=345&c=-1234&v=7"}) {
        EXPECT_TRUE(server.Has(line)) << line;
    }
}

TEST_F(Kv5HttpTest, RepliesOfAnotherTypeOrStatusFailOnce)
{
    struct Case {
        std::vector<std::string> options;
        bool ok;
    };
    // The content type must match as a whole: even application/octet-stream fails once a parameter
    // follows it. Of the two statuses tried, 500 fails and 204 passes.
    const std::vector<Case> cases = {
        {{"--http-type", "application/octet-stream; charset=x"}, false},
        {{"--http-type", "text/plain"}, false},
        {{"--http-status", "500"}, false},
        {{"--http-status", "204"}, true},
        {{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0] + " " + c.options[1]);
        ContentServerProcess server;
        ASSERT_TRUE(server.Start(c.options, root.string()));
        Kv5HttpFetcher fetcher(server.HttpBase());
        Results r;
        ASSERT_TRUE(fetcher.Queue(3, 7, 0, 0, 2, true, r.Success(), r.Failure(), PacketT()));
        StepUntil(fetcher, r, 1);
        // One more step after the answer, to catch a fetch that would report a second time.
        fetcher.Step();
        EXPECT_EQ(r.successes["3/7"], c.ok ? 1 : 0);
        EXPECT_EQ(r.failures["3/7"], c.ok ? 0 : 1);
    }
}

TEST_F(Kv5HttpTest, TwentyFetchesAtMostAndATwiceQueuedFetchStartsOnceWithTheLaterData)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--http-delay-ms", "300:25"}, root.string()));
    Kv5HttpFetcher fetcher(server.HttpBase());
    ASSERT_TRUE(fetcher.Queue(3, 7, 1, 1, 2, true, results.Success(0), results.Failure(), PacketT()));
    // The same archive and group again before any step: this entry replaces the waiting one
    // instead of joining it. That leaves 1 + 19 = 20 pending after the loop below, not 21.
    ASSERT_TRUE(fetcher.Queue(3, 7, 2, 2, 2, true, results.Success(1), results.Failure(), PacketT()));
    for (uint32_t g = 100; g < 119; ++g) {
        ASSERT_TRUE(fetcher.Queue(3, g, 0, 0, 2, false, results.Success(), results.Failure(), PacketT())) << g;
    }
    EXPECT_EQ(fetcher.PendingCount(), 20u);
    // At the limit Queue returns false and takes nothing on, so the caller has to try again later.
    EXPECT_FALSE(fetcher.Queue(3, 500, 0, 0, 2, false, results.Success(), results.Failure(), PacketT()));
    fetcher.Step();
    EXPECT_EQ(fetcher.PendingCount(), 0u);
    EXPECT_EQ(fetcher.RunningCount(), 20u);
    EXPECT_EQ(fetcher.SlotCount(), 20u);
    // Running fetches count too.
    EXPECT_FALSE(fetcher.Queue(3, 500, 0, 0, 2, false, results.Success(), results.Failure(), PacketT()));
    // Twenty answers in all: group 7 succeeds, and the nineteen groups without a file fail.
    StepUntil(fetcher, results, 20);
    // The later callback has tag 1 and adds 1 + 100 = 101. A total of 1 would mean the earlier
    // callback ran, 102 that both did.
    EXPECT_EQ(results.successes["3/7"], 101);  // only the later callbacks, once
    EXPECT_EQ(server.Count("http /ms?m=0&a=3&k=921&g=7&"), 1u);
    EXPECT_TRUE(server.Has("http /ms?m=0&a=3&k=921&g=7&c=2&v=2"));
    // Once the answers are in there is room again, and the group refused twice before is now
    // accepted.
    EXPECT_TRUE(fetcher.Queue(3, 500, 0, 0, 2, false, results.Success(), results.Failure(), PacketT()));
}

TEST_F(Kv5HttpTest, AFifthFetchStartedWithFourRunningGetsAFifthSlot)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, root.string()));
    Kv5HttpFetcher fetcher(server.HttpBase());
    EXPECT_EQ(fetcher.SlotCount(), 4u);
    // The server is held stopped until the fifth fetch has started, so that none of the first
    // four can be answered (and free its slot) before, however the machine schedules them.
    ASSERT_EQ(::kill(server.Pid(), SIGSTOP), 0);
    // Wakes the server even when a failed ASSERT leaves the test early. It is declared after the
    // server and so destroyed before it, which means the server's own cleanup meets a running
    // process.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server.Pid()};
    for (uint32_t g = 0; g < 4; ++g) {
        ASSERT_TRUE(fetcher.Queue(3, g, 0, 0, 2, false, results.Success(), results.Failure(), PacketT()));
    }
    fetcher.Step();
    EXPECT_EQ(fetcher.SlotCount(), 4u);
    EXPECT_EQ(fetcher.RunningCount(), 4u);
    // All four slots are busy at this point, so starting this fetch has to add a slot.
    ASSERT_TRUE(fetcher.Queue(3, 7, 0, 0, 2, false, results.Success(), results.Failure(), PacketT()));
    fetcher.Step();
    EXPECT_EQ(fetcher.SlotCount(), 5u);
    EXPECT_EQ(fetcher.RunningCount(), 5u);
    // The server must run again before the wait below. The second SIGCONT from the guard then
    // reaches a process that is already running and changes nothing.
    ASSERT_EQ(::kill(server.Pid(), SIGCONT), 0);
    StepUntil(fetcher, results, 5);
    EXPECT_EQ(results.successes["3/7"], 1);
    EXPECT_EQ(fetcher.RunningCount(), 0u);
    // The added slot stays after its fetch has finished; the number of slots does not fall back to
    // four.
    EXPECT_EQ(fetcher.SlotCount(), 5u);
}

TEST_F(Kv5HttpTest, ReleasedRunningFetchIsCancelledAndAnsweredOnce)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--http-delay-ms", "20000"}, root.string()));
    // Held by pointer so that the release itself can be timed within the test.
    auto fetcher = std::make_unique<Kv5HttpFetcher>(server.HttpBase());
    ASSERT_TRUE(fetcher->Queue(3, 7, 0, 0, 2, true, results.Success(), results.Failure(), PacketT()));
    ASSERT_TRUE(fetcher->Queue(3, 8, 0, 0, 2, true, results.Success(), results.Failure(), PacketT()));
    fetcher->Step();
    // Waits until the request has reached the server, so that the release really meets a transfer
    // in progress.
    ASSERT_TRUE(server.WaitLog("http /ms?m=0&a=3&k=921&g=7"));
    // Queued with no step after it, so this one is still pending. Waiting and running fetches must
    // both be answered, each with one failure.
    ASSERT_TRUE(fetcher->Queue(3, 9, 0, 0, 2, true, results.Success(), results.Failure(), PacketT()));
    const auto start = std::chrono::steady_clock::now();
    fetcher->AbandonAll();
    fetcher.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Left to run, the transfers would hold the release for the server's 20 s delay.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(results.failures["3/7"], 1);
    EXPECT_EQ(results.failures["3/8"], 1);
    EXPECT_EQ(results.failures["3/9"], 1);
    // Holds only while no check above looks up successes with [], because such a lookup would
    // insert an entry.
    EXPECT_TRUE(results.successes.empty());
}

}  // namespace
}  // namespace mrv
