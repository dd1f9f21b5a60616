// Echo packet encoding, reply matching, the sequence counter and the ping service's threads,
// measured against a responder behind the socket seam and, where the system lets an
// unprivileged ICMP datagram socket open, against the real loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "net/ping/EchoPacket.h"
#include "net/ping/PingService.h"
#include "net/socket/TcpSocket.h"

namespace mrv {
namespace {

using Clock = std::chrono::steady_clock;

// Checks the echo packet functions byte by byte, then runs the ping service against a scripted
// socket, and last against the system's own ICMP socket. In the scripted tests one Responder is
// shared by the test and the fake sockets: the test sets its mode and delay, and the sockets leave
// counts of opens, requests and replies in it. Query drives the work: the first call for an
// address queues it, a service thread opens a socket, sends and waits, and the test polls Query
// until it returns true. The polling loops carry deadlines, so a service that never finishes fails
// an expectation instead of hanging the run.
IpAddress Addr(const char* text) {
    IpAddress a;
    IpAddress::Parse(text, a);
    return a;
}

// Checksum of the bytes computed by python3, an implementation independent of ours.
int PythonChecksum(const uint8_t* data, size_t size) {
    std::string hex;
    // Two hex digits and the terminating zero.
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        hex += two;
    }
    // The script pads an odd length with a zero byte, adds big-endian 16-bit words, folds the
    // carries twice and prints the complement. For 01 02 03 F4 F5 the words 0102, 03F4 and F500
    // add up to F9F6, so it prints 0x0609, which is 1545. The four backslashes shrink to two in
    // the C++ literal and to one in the shell, leaving Python a zero byte.
    const std::string command =
        "python3 -c \"import sys;b=bytes.fromhex('" + hex +
        "');b+=b'\\\\0'*(len(b)%2);s=sum((b[i]<<8)|b[i+1] for i in range(0,len(b),2));"
        "s=(s&0xffff)+(s>>16);s=(s&0xffff)+(s>>16);print(~s&0xffff)\"";
    FILE* pipe = popen(command.c_str(), "r");
    // A checksum lies in 0 to 65535, so -1 can't be mistaken for one.
    if (pipe == nullptr) return -1;
    int value = -1;
    // popen succeeds once the shell starts, so a missing python3 shows up here, as output without
    // a number.
    if (std::fscanf(pipe, "%d", &value) != 1) value = -1;
    pclose(pipe);
    return value;
}

TEST(EchoPacketTest, RequestLayoutAndChecksum) {
    uint8_t packet[kEchoRequestSize];
    BuildEchoRequest(packet, 0x1234, 0xBEEF);
    // ICMP type 8 with code 0 is an echo request.
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    // Both fields are read back without a byte swap, so the builder must store them in host order;
    // only the checksum below is read high byte first.
    uint16_t id, seq;
    std::memcpy(&id, packet + 4, 2);
    std::memcpy(&seq, packet + 6, 2);
    EXPECT_EQ(id, 0x1234);
    EXPECT_EQ(seq, 0xBEEF);
    for (size_t i = 8; i < sizeof packet; ++i) ASSERT_EQ(packet[i], 0) << i;
    // A correct checksum makes the sum over the whole message fold to zero.
    EXPECT_EQ(InternetChecksum(packet, sizeof packet), 0);
    uint8_t zeroed[kEchoRequestSize];
    std::memcpy(zeroed, packet, sizeof zeroed);
    // The checksum is computed with its own field at zero, so the reference must not see the
    // stored value.
    zeroed[2] = zeroed[3] = 0;
    const int reference = PythonChecksum(zeroed, sizeof zeroed);
    ASSERT_GE(reference, 0) << "python3 did not answer";
    EXPECT_EQ(reference, packet[2] << 8 | packet[3]);
    // Five bytes exercise the padding of the last, half-filled word, which the even-sized request
    // never reaches.
    const uint8_t odd[] = {0x01, 0x02, 0x03, 0xF4, 0xF5};
    EXPECT_EQ(PythonChecksum(odd, sizeof odd), InternetChecksum(odd, sizeof odd));
}

// Builds a 64-byte ICMP message, by default of type 0, an echo reply. Its checksum stays zero, so
// the rows that expect a match also require the matcher to accept a reply without checking that
// field.
std::vector<uint8_t> Reply(uint16_t id, uint16_t seq, bool withIpHeader, uint8_t type = 0) {
    std::vector<uint8_t> icmp(64, 0);
    icmp[0] = type;
    std::memcpy(icmp.data() + 4, &id, 2);
    std::memcpy(icmp.data() + 6, &seq, 2);
    if (!withIpHeader) return icmp;
    std::vector<uint8_t> datagram(20, 0);
    // Version 4 and a header length of 5 words of 4 bytes, which gives the 20 bytes allocated
    // above.
    datagram[0] = 0x45;
    datagram.insert(datagram.end(), icmp.begin(), icmp.end());
    return datagram;
}

TEST(EchoPacketTest, MatchesRepliesTable) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool match;
        const char* what;
    };
    std::vector<uint8_t> shortHeader = Reply(7, 9, true);
    // 20 bytes of IPv4 header leave 7 for ICMP, one short of its 8-byte header, so the sequence
    // number is cut in half.
    shortHeader.resize(27);
    const Case cases[] = {
        {Reply(7, 9, true), true, "with IPv4 header"},
        {Reply(7, 9, false), true, "bare ICMP"},
        {Reply(7, 10, true), false, "other sequence"},
        {Reply(8, 9, true), false, "other identifier"},
        {Reply(7, 9, true, 8), false, "echo request, not reply"},
        {shortHeader, false, "27 bytes"},
        {{}, false, "empty"},
    };
    for (const Case& c : cases) {
        // For the empty row data() may be null, so the matcher has to decide on the size before it
        // reads a byte.
        EXPECT_EQ(MatchEchoReply(c.bytes.data(), c.bytes.size(), 7, 9), c.match) << c.what;
    }
}

TEST(EchoPacketTest, SequenceWrapsAfter65535) {
    // The counter hands out its present value and then steps, so the seed itself comes out first
    // and the wrap is two calls away.
    SetNextEchoSequence(65534);
    EXPECT_EQ(NextEchoSequence(), 65534);
    EXPECT_EQ(NextEchoSequence(), 65535);
    EXPECT_EQ(NextEchoSequence(), 0);
    EXPECT_EQ(NextEchoSequence(), 1);
}

// The responder behind the seam: answers each request as its mode says, after a delay.
struct Responder {
    // kSilent accepts and records the request but queues no reply, so the failure comes from the
    // time-out; kOpenFails fails before anything is sent.
    enum Mode { kReply, kWrongSequenceFirst, kSilent, kOpenFails };
    std::mutex mutex;
    std::condition_variable released;
    Mode mode = kReply;
    // Read when a request is sent, so a change affects later requests and not replies already
    // queued.
    int delayMs = 20;
    bool holdOpen = false;  // Open waits (bounded) until this is cleared
    // Counts failed opens too.
    int opened = 0;
    std::vector<std::vector<uint8_t>> requests;
    // Datagrams handed to the service, including those with a wrong sequence, so it can exceed the
    // number of requests.
    int received = 0;
};

// The Responder is shared and locked, but m_pending belongs to one socket and is used without a
// lock, so a socket must stay with one thread at a time.
class FakeEchoSocket final : public IEchoSocket {
public:
    explicit FakeEchoSocket(std::shared_ptr<Responder> r) : m_r(std::move(r)) {}
    bool Open() override {
        std::unique_lock<std::mutex> lock(m_r->mutex);
        // The wait gives up the mutex while it sleeps, so the test can clear holdOpen and several
        // threads can be held here together. After 10 seconds the open goes ahead anyway.
        m_r->released.wait_for(lock, std::chrono::seconds(10), [this] { return !m_r->holdOpen; });
        ++m_r->opened;
        return m_r->mode != Responder::kOpenFails;
    }
    bool SendTo(const uint8_t* data, size_t size, const IpAddress&) override {
        std::lock_guard<std::mutex> lock(m_r->mutex);
        m_r->requests.emplace_back(data, data + size);
        uint16_t id, seq;
        std::memcpy(&id, data + 4, 2);
        std::memcpy(&seq, data + 6, 2);
        const auto at = Clock::now() + std::chrono::milliseconds(m_r->delayMs);
        if (m_r->mode == Responder::kWrongSequenceFirst) {
            // The cast keeps the wrong number within 16 bits: after 65535 comes 0.
            m_pending.push_back({at, Reply(id, uint16_t(seq + 1), true)});
            // The true reply is due after twice the delay. With 50 ms the wrong one arrives at 50
            // and this one at 100.
            m_pending.push_back({at + std::chrono::milliseconds(m_r->delayMs), Reply(id, seq, true)});
        } else if (m_r->mode == Responder::kReply) {
            m_pending.push_back({at, Reply(id, seq, true)});
        }
        return true;
    }
    int WaitReadable(int timeoutMs) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Replies are queued in the order they fall due, so looking at the front is enough. One
        // due after the deadline stays queued, and the call uses up its whole time-out, as poll
        // would.
        if (m_pending.empty() || m_pending.front().first > deadline) {
            std::this_thread::sleep_until(deadline);
            return 0;
        }
        std::this_thread::sleep_until(m_pending.front().first);
        return 1;
    }
    ssize_t Receive(uint8_t* buffer, size_t size) override {
        // Needs a queued datagram, so call this only after WaitReadable has returned 1; front() on
        // an empty deque is undefined.
        std::vector<uint8_t> bytes = std::move(m_pending.front().second);
        m_pending.pop_front();
        {
            std::lock_guard<std::mutex> lock(m_r->mutex);
            ++m_r->received;
        }
        // A datagram longer than the buffer is cut and its rest is lost, since the entry has
        // already left the queue.
        const size_t n = std::min(size, bytes.size());
        std::memcpy(buffer, bytes.data(), n);
        return ssize_t(n);
    }
    // SendTo copies the request's identifier into the reply, so there is nothing to translate.
    uint16_t ReplyIdentifier(uint16_t requestIdentifier) override { return requestIdentifier; }

private:
    std::shared_ptr<Responder> m_r;
    std::deque<std::pair<Clock::time_point, std::vector<uint8_t>>> m_pending;
};

class PingServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<PingService> Make(int timeoutMs = 300) {
        // The factory captures this copy rather than the fixture, so the Responder stays alive for
        // as long as the service can still create sockets.
        auto r = responder_;
        return PingService::Create(timeoutMs, [r] { return std::make_unique<FakeEchoSocket>(r); });
    }
    // Polls Query until a result is done (bounded).
    static bool WaitDone(PingService& service, const IpAddress& a, PingAnswer& answer, int ms = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            // True means finished, not successful: a failed measurement also ends the wait, and
            // callers look at answer.failed.
            if (service.Query(answer, a)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    int Requests() {
        std::lock_guard<std::mutex> lock(responder_->mutex);
        return int(responder_->requests.size());
    }
    std::shared_ptr<Responder> responder_ = std::make_shared<Responder>();
};

TEST_F(PingServiceTest, FirstQueryQueuesAndMeasures) {
    responder_->delayMs = 150;
    auto service = Make(1000);
    const IpAddress a = Addr("10.0.0.1");
    PingAnswer answer;
    const auto start = Clock::now();
    EXPECT_FALSE(service->Query(answer, a));
    EXPECT_FALSE(service->Query(answer, a));  // queued or running: not queued again
    ASSERT_TRUE(WaitDone(*service, a, answer));
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(service->StartedSlots(), std::vector<int>{0});
    EXPECT_EQ(Requests(), 1);
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(answer.address, a);
    // One millisecond below the 150 ms delay leaves room for rounding.
    EXPECT_GE(answer.roundTrip, 149);
    // The measurement lies wholly between start and the end of the wait, so it can't be longer
    // than that span.
    EXPECT_LE(std::chrono::milliseconds(answer.roundTrip), elapsed);
    // The request carried the low 16 bits of the process id.
    uint16_t id;
    std::memcpy(&id, responder_->requests[0].data() + 4, 2);
    EXPECT_EQ(id, uint16_t(getpid() & 0xFFFF));
    EXPECT_TRUE(service->AllDone());
    service->Stop();
}

TEST_F(PingServiceTest, ReplyWithOtherSequenceIsIgnored) {
    responder_->mode = Responder::kWrongSequenceFirst;
    responder_->delayMs = 50;
    auto service = Make(1000);
    PingAnswer answer;
    ASSERT_TRUE(WaitDone(*service, Addr("10.0.0.2"), answer));
    EXPECT_FALSE(answer.failed);
    EXPECT_GE(answer.roundTrip, 99);  // the second, matching datagram decided
    // Both datagrams were taken: the mismatch was dropped and the same request went on waiting.
    EXPECT_EQ(responder_->received, 2);
    service->Stop();
}

TEST_F(PingServiceTest, SilencePastTheTimeOutFails) {
    responder_->mode = Responder::kSilent;
    auto service = Make(300);
    PingAnswer answer;
    const auto start = Clock::now();
    ASSERT_TRUE(WaitDone(*service, Addr("10.0.0.3"), answer));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.roundTrip, -1);
    // A failed address is not measured again in the same cycle.
    EXPECT_TRUE(service->Query(answer, Addr("10.0.0.3")));
    EXPECT_EQ(Requests(), 1);
    service->Stop();
}

TEST_F(PingServiceTest, NoSocketAndIPv6FailWithoutSending) {
    responder_->mode = Responder::kOpenFails;
    auto service = Make();
    PingAnswer answer;
    ASSERT_TRUE(WaitDone(*service, Addr("10.0.0.4"), answer));
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.roundTrip, -1);
    // The failed open above has already been counted, so the IPv6 check compares against this
    // value rather than zero.
    const int openedBefore = responder_->opened;
    ASSERT_TRUE(WaitDone(*service, Addr("::1"), answer));
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(responder_->opened, openedBefore);  // IPv6 is never measured
    EXPECT_EQ(Requests(), 0);
    service->Stop();
}

TEST_F(PingServiceTest, RestartAllMeasuresAgainAndAnswersZeroMeanwhile) {
    auto service = Make(1000);
    // One address more than there can be threads: while every thread that took one waits in
    // the held socket, some result stays untaken whatever the number of threads.
    std::vector<IpAddress> all;
    for (int i = 0; i <= PingService::kMaxThreads; ++i) {
        all.push_back(Addr(("10.0.1." + std::to_string(i)).c_str()));
    }
    const int n = int(all.size());
    PingAnswer answer;
    for (const IpAddress& address : all) service->Query(answer, address);
    for (const IpAddress& address : all) ASSERT_TRUE(WaitDone(*service, address, answer));
    ASSERT_TRUE(service->AllDone());
    ASSERT_EQ(Requests(), n);

    {
        std::lock_guard<std::mutex> lock(responder_->mutex);
        // The first round used 20 ms. The longer delay lets the check for at least 59 below tell a
        // new round trip from an old one.
        responder_->delayMs = 60;
        responder_->holdOpen = true;
    }
    service->RestartAll();
    EXPECT_FALSE(service->AllDone());
    // While a result is measured again it still answers, with a round trip of 0.
    bool sawZero = false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!sawZero && Clock::now() < deadline) {
        for (const IpAddress& address : all) {
            EXPECT_TRUE(service->Query(answer, address));
            // Round trips of the first round are about 20 ms or more, so a 0 can only come from a
            // result being measured again.
            sawZero = sawZero || answer.roundTrip == 0;
        }
        if (!sawZero) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sawZero);
    EXPECT_FALSE(service->AllDone());
    {
        std::lock_guard<std::mutex> lock(responder_->mutex);
        // Cleared under the mutex, so a thread can't test the old value and then fall asleep after
        // the notification has passed.
        responder_->holdOpen = false;
    }
    // Several threads may be held in Open; waking one would leave the others there until their 10
    // seconds ran out.
    responder_->released.notify_all();

    // Every address measured again: each answered its new reply and stored the new round trip.
    auto remeasured = [&] {
        {
            std::lock_guard<std::mutex> lock(responder_->mutex);
            // The count runs over both rounds, n replies each. The lock ends with this block,
            // before the service is called.
            if (responder_->received < 2 * n) return false;
        }
        for (const IpAddress& address : all) {
            if (!service->Query(answer, address) || answer.roundTrip < 59) return false;
        }
        return true;
    };
    bool finished = false;
    const auto end = Clock::now() + std::chrono::seconds(20);
    // The assignment keeps the last outcome for the expectation after the loop.
    while (!(finished = remeasured()) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(service->AllDone());
    EXPECT_EQ(Requests(), 2 * n);
    service->Stop();
}

TEST_F(PingServiceTest, StopEndsThreadsAndQueriesAnswerNothing) {
    auto service = Make();
    PingAnswer answer;
    ASSERT_TRUE(WaitDone(*service, Addr("10.0.0.7"), answer));
    EXPECT_GE(service->LiveThreads(), 1);  // idle, waiting for work
    service->Stop();
    // After Stop even an address with a finished result answers false, and a new one is not
    // queued; the request count at the end confirms it.
    EXPECT_FALSE(service->Query(answer, Addr("10.0.0.7")));
    EXPECT_FALSE(service->Query(answer, Addr("10.0.0.8")));
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    // The count may still be above zero when Stop returns, so it is polled down.
    while (service->LiveThreads() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(service->LiveThreads(), 0);
    EXPECT_EQ(Requests(), 1);
}

// A socket whose reply never comes: the wait lasts its whole time-out, and the socket's end
// is written to standard error.
class SilentEchoSocket final : public IEchoSocket {
public:
    // Keeps a reference, so the flag must outlive the socket; the test below passes a static.
    explicit SilentEchoSocket(std::atomic<bool>& sent) : m_sent(sent) {}
    // The exit test matches this line, as proof that the measuring thread got as far as releasing
    // its socket.
    ~SilentEchoSocket() override { std::fputs("echo socket closed\n", stderr); }
    bool Open() override { return true; }
    bool SendTo(const uint8_t*, size_t, const IpAddress&) override {
        m_sent.store(true);
        return true;
    }
    int WaitReadable(int timeoutMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }
    ssize_t Receive(uint8_t*, size_t) override { return -1; }
    uint16_t ReplyIdentifier(uint16_t requestIdentifier) override { return requestIdentifier; }

private:
    std::atomic<bool>& m_sent;
};

// The threads are never joined: a process that exits while one measures waits for it to end,
// rather than tearing its heap down under it.
TEST(PingServiceExitTest, ExitWaitsForAThreadStillMeasuring) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters when earlier tests may have left threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits once the request is sent, while the thread is still in its 300 ms wait. The
    // pattern needs both lines in this order, so an exit that didn't wait for the thread would
    // lack the second.
    EXPECT_EXIT(
        {
            static std::atomic<bool> sent{false};
            static std::shared_ptr<PingService> service =
                PingService::Create(300, [] { return std::make_unique<SilentEchoSocket>(sent); });
            PingAnswer answer;
            service->Query(answer, Addr("10.0.0.9"));
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!sent.load() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::fputs(sent.load() ? "measuring\n" : "never sent\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "measuring\necho socket closed\n");
}

// The real ICMP datagram socket; the test command widens net.ipv4.ping_group_range when root.
bool IcmpSocketOpens(std::string& why) {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) {
        why = std::string("ICMP datagram socket refused (") + std::strerror(errno) +
              "); net.ipv4.ping_group_range does not include this process's group";
        return false;
    }
    // The descriptor was only a probe; the service opens its own.
    close(fd);
    return true;
}

TEST(PingRealSocketTest, LoopbackAnswersThroughTheIcmpSocket) {
    std::string why;
    if (!IcmpSocketOpens(why)) GTEST_SKIP() << why;
    auto service = PingService::Create(1000);
    // Zero is a valid result, as loopback can answer within a millisecond.
    EXPECT_GE(service->Measure(Addr("127.0.0.1")), 0);
    PingAnswer answer;
    // Measure returned its result directly and stored none, so the first Query for the same
    // address still has to queue.
    EXPECT_FALSE(service->Query(answer, Addr("127.0.0.1")));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    bool done = false;
    while (!done && Clock::now() < deadline) {
        done = service->Query(answer, Addr("127.0.0.1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(answer.failed);
    EXPECT_GE(answer.roundTrip, 0);
    service->Stop();
}

TEST(PingRealSocketTest, TcpSocketLearnsItsPeersPing) {
    std::string why;
    if (!IcmpSocketOpens(why)) GTEST_SKIP() << why;
    test::LoopbackListener server;
    TcpSocket socket(server.HostPort().c_str(), 1048576, 10240, 131072, 8192, true);
    ASSERT_EQ(socket.GetState(), TcpSocket::kConnected);
    // Negative stands for no result yet, so the loop ends at 0 or more.
    int ping = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (ping < 0 && Clock::now() < deadline) {
        ping = socket.GetPing();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(ping, 0);
    socket.FlushSendBuffer();  // refreshes from the finished result
    EXPECT_GE(socket.GetPing(), 0);
}

}  // namespace
}  // namespace mrv
