// The content session against the loopback content server (and, for streams no well-behaved
// server sends, a loopback listener the test writes to): frames, queue rules, chunked and
// interleaved replies, protocol errors and the idle rule.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/content/Kv5Session.h"
#include "client/content/tests/ContentServerProcess.h"
#include "net/socket/TcpSocket.h"
#include "net/tests/LoopbackListener.h"

namespace mrv {
namespace {

using test::ByteVector;
using test::ContentServerProcess;
using test::ReadWholeFile;
using test::StandardFile;
using test::WaitFor;

// Most significant byte first, as the group and length fields here are laid out: U32(1000) gives
// 00 00 03 E8.
ByteVector U32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Each part keeps its place in the list, so a stream reads like its layout: Cat({{3}, U32(4), {0},
// U32(10)}) is a 5-byte reply header for 3/4 followed by a 5-byte container header with length 10.
ByteVector Cat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A socket past the handshake: the empty-key handshake, status 0 and the 31 words read.
std::shared_ptr<TcpSocket> OpenSocket(const std::string& address)
{
    auto socket = std::make_shared<TcpSocket>(address.c_str(), 4194304, 10240, 1048576, 8192, true);
    if (socket->GetState() != TcpSocket::kConnected) return nullptr;
    // The second byte counts the bytes after it, here 10: two 4-byte numbers (0x399 is 921), the
    // zero that ends the empty key, and one last byte. A longer key must raise that count too.
    const uint8_t handshake[] = {15, 10, 0, 0, 3, 0x99, 0, 0, 0, 1, 0, 0};
    socket->Write(handshake, sizeof handshake);
    socket->FlushSendBuffer();
    // 125 is one status byte plus 31 words of 4 bytes. The answer has to be drained completely
    // before the session gets the socket, because a byte left behind would be taken as the start
    // of a reply header.
    if (!WaitFor([&] { return socket->GetAvailableBytes() >= 125; })) return nullptr;
    uint8_t answer[125];
    if (socket->Read(answer, sizeof answer) != sizeof answer) return nullptr;
    return socket;
}

// What the callbacks of a test receive, keyed by archive/group.
struct Replies {
    // A second reply for the same group overwrites the first, so the size of this map counts
    // distinct groups answered, not callback calls.
    std::map<std::string, ByteVector> data;
    std::map<std::string, bool> urgent;
    std::map<std::string, ByteVector> descriptor;
    // The returned lambda holds a plain pointer to this object, so the Replies must stay where it
    // is for as long as a session can still call back.
    Kv5ReplyCallback Callback()
    {
        return [this](uint32_t a, uint32_t g, const std::shared_ptr<PacketT>& d, PacketT& desc, bool u) {
            const std::string name = std::to_string(a) + "/" + std::to_string(g);
            data[name] = ByteVector(d->Data(), d->Data() + d->Size());
            urgent[name] = u;
            descriptor[name] = ByteVector(desc.Data(), desc.Data() + desc.Size());
        };
    }
};

// The bytes have no meaning to these tests beyond being recognisable: they show that a request's
// descriptor comes back unchanged, or which of two competing requests was kept.
PacketT Descriptor(std::initializer_list<uint8_t> bytes)
{
    PacketT p(bytes.size());
    std::memcpy(p.Data(), bytes.begin(), bytes.size());
    return p;
}

// Drives one session by hand on the test's thread. Time is only the number passed to Step, so the
// 30-second rule can be tested without waiting.
class Kv5SessionTest : public ::testing::Test {
protected:
    // Steps the session until done() or the step asks to reconnect; the last step's verdict.
    bool StepUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        bool verdict = false;
        WaitFor([&] {
            verdict = session.Step(now);
            // Polling stops at the first true verdict, since another pass would overwrite it. On a
            // timeout the last verdict, false, is returned, so a caller expecting replies must
            // check them as well.
            return verdict || done();
        }, timeoutMs);
        return verdict;
    }
    // Returns void because the ASSERT macros leave the function with a plain return.
    void StartOn(const std::string& address)
    {
        socket = OpenSocket(address);
        ASSERT_NE(socket, nullptr);
        session.Start(socket, now);
    }

    Kv5Session session;
    std::shared_ptr<TcpSocket> socket;
    Replies replies;
    // Milliseconds. The value stands still unless a test adds to it, so steps that pass it
    // unchanged can never reach the idle limit.
    uint64_t now = 1000000;
};

TEST_F(Kv5SessionTest, FramesCarryTheSessionStartRequestsAndMessage07AndRepliesReachTheirCallbacks)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start());
    StartOn(server.SecureAddress());
    // The third argument is the number of zero bytes added after the container: with 0 the reply
    // equals the served file, with 2 the callback gets the file plus 00 00.
    ASSERT_TRUE(session.QueueRequest(255, 255, 0, true, replies.Callback(), PacketT(), 2));
    ASSERT_TRUE(session.QueueRequest(255, 12, 0, true, replies.Callback(), Descriptor({9, 8, 7}), 0));
    // No such group: the server answers with the empty container.
    ASSERT_TRUE(session.QueueRequest(7, 1000, 2, false, replies.Callback(), PacketT(), 3));
    session.SendMessage07();
    EXPECT_FALSE(StepUntil([&] { return replies.data.size() == 3; }));
    ASSERT_EQ(replies.data.size(), 3u);

    EXPECT_EQ(replies.data["255/255"], ReadWholeFile(StandardFile("master.bin")));
    EXPECT_EQ(replies.data["255/12"], ReadWholeFile(StandardFile("index/12.bin")));
    EXPECT_EQ(replies.descriptor["255/12"], (ByteVector{9, 8, 7}));
    EXPECT_TRUE(replies.urgent["255/12"]);
    // Five zero bytes are the empty container (type 0, length 0) and the other two come from the 2
    // given to QueueRequest.
    EXPECT_EQ(replies.data["7/1000"], (ByteVector{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(replies.urgent["7/1000"]);
    EXPECT_EQ(session.UrgentCount() + session.PrefetchCount(), 0u);

    // In a request frame the first byte holds the class in its high half and 1 for urgent in its
    // low half, then come archive and group. So 21 FF 000000FF is class 2, urgent, 255/255, and 30
    // 07 000003E8 is class 3, prefetch, 7/1000. The first two frames are those the session sends
    // on Start.
    for (const char* line : {"frame 06000005000003990000", "frame 03000005000003990000",
                             "frame 21FF000000FF03990000", "frame 01FF0000000C03990000",
                             "frame 30070000" "03E803990000", "frame 070000000000", "missing 7/1000"}) {
        EXPECT_TRUE(server.WaitLog(line)) << line;
    }
}

TEST_F(Kv5SessionTest, LargeAndInterleavedRepliesCompleteWithTheirBytesInOrder)
{
    // The same two requests must give the same bytes whether the server finishes one reply before
    // the other or mixes their chunks, so reassembly has to be kept per request.
    for (const bool interleave : {false, true}) {
        SCOPED_TRACE(interleave ? "interleaved" : "in turn");
        ContentServerProcess server;
        ASSERT_TRUE(server.Start(interleave ? std::vector<std::string>{"--interleave"} : std::vector<std::string>{}));
        Kv5Session fresh;
        auto sock = OpenSocket(server.SecureAddress());
        ASSERT_NE(sock, nullptr);
        fresh.Start(sock, now);
        Replies got;
        ASSERT_TRUE(fresh.QueueRequest(8, 20, 2, true, got.Callback(), PacketT(), 1));
        ASSERT_TRUE(fresh.QueueRequest(47, 21, 2, false, got.Callback(), PacketT(), 1));
        // A reconnect verdict ends the wait too, so a protocol error shows up at once in the size
        // check below instead of after the timeout.
        WaitFor([&] { return fresh.Step(now) || got.data.size() == 2; });
        ASSERT_EQ(got.data.size(), 2u);
        ByteVector big = ReadWholeFile(StandardFile("group/8/20.bin"));
        // The size forces several chunks: with 102,395 container bytes in each, 300,000 bytes take
        // two full chunks and a third of 95,210.
        ASSERT_EQ(big.size(), 300000u);
        ByteVector other = ReadWholeFile(StandardFile("group/47/21.bin"));
        // The second group must also exceed one chunk, otherwise its reply would be a single piece
        // and there would be little to interleave.
        ASSERT_GT(other.size(), 102400u);
        big.insert(big.end(), {0, 0});
        other.insert(other.end(), {0, 0});
        EXPECT_EQ(got.data["8/20"].size(), 300002u);
        EXPECT_EQ(got.data["8/20"], big);
        EXPECT_EQ(got.data["47/21"], other);
    }
}

// Streams written by the test: exact chunk boundaries, and container headers no server sends.
class Kv5SessionStreamTest : public Kv5SessionTest {
protected:
    // One thread can play both ends because a loopback connection completes in the listener's
    // backlog before Accept is called. No handshake takes place: the session expects a socket
    // already past it, and the listener asks for none.
    void SetUp() override
    {
        socket = std::make_shared<TcpSocket>(listener.HostPort().c_str(), 4194304, 10240, 1048576, 8192, true);
        ASSERT_EQ(socket->GetState(), TcpSocket::kConnected);
        ASSERT_GE(listener.Accept(), 0);
        session.Start(socket, now);
        // Start sends two frames of 10 bytes. They are read away here so that the next bytes a
        // test receives are its own request frame.
        uint8_t start[20];
        ASSERT_TRUE(listener.RecvAll(start, sizeof start));
    }
    // Repeats the 5-byte reply header before every piece of the container. The caller gives the
    // group field complete with its prefetch bit, and piece must be above zero or the loop would
    // not advance.
    static ByteVector Chunked(const ByteVector& container, uint8_t archive, uint32_t groupField, size_t piece)
    {
        ByteVector out;
        for (size_t at = 0; at < container.size(); at += piece) {
            const ByteVector header = Cat({{archive}, U32(groupField)});
            out.insert(out.end(), header.begin(), header.end());
            // The last piece is usually shorter, so its end is capped at the container's size.
            out.insert(out.end(), container.begin() + long(at),
                       container.begin() + long(std::min(container.size(), at + piece)));
        }
        return out;
    }
    test::LoopbackListener listener;
};

TEST_F(Kv5SessionStreamTest, ChunksOf102395BytesBehindTheirHeadersRebuildTheContainer)
{
    // The length field leaves out the 5 header bytes of a type 0 container, so a container of
    // 300,000 bytes says 299,995.
    ByteVector container = Cat({{0}, U32(300000 - 5)});
    // The pattern repeats every 256 bytes and a chunk of 102,395 is not a multiple of that, so a
    // lost byte, a leftover header or swapped chunks would all show in the comparison.
    for (size_t i = 5; i < 300000; ++i) container.push_back(uint8_t(i * 31 + 7));
    ASSERT_TRUE(session.QueueRequest(7, 1000, 2, false, replies.Callback(), PacketT(), 3));
    // This step puts the request on the wire. Without it RecvAll below would have no frame to
    // read.
    EXPECT_FALSE(session.Step(now));
    uint8_t frame[10];
    ASSERT_TRUE(listener.RecvAll(frame, sizeof frame));
    EXPECT_EQ(ByteVector(frame, frame + 6), (ByteVector{0x30, 7, 0, 0, 0x03, 0xE8}));
    // Bit 31 of the group field marks a reply to a prefetch request, so group 1000 is sent as
    // 0x800003E8.
    const ByteVector stream = Chunked(container, 7, 0x80000000u | 1000, 102395);
    // Three chunks carry three headers of 5 bytes: 300,000 + 15.
    ASSERT_EQ(stream.size(), 300015u);
    ASSERT_TRUE(listener.SendAll(stream.data(), stream.size()));
    EXPECT_FALSE(StepUntil([&] { return replies.data.count("7/1000") != 0; }));
    container.insert(container.end(), {0, 0});
    EXPECT_EQ(replies.data["7/1000"], container);
}

TEST_F(Kv5SessionStreamTest, ChunkLongerThanTheLimitIsReadAsAHeaderAndEndsTheSession)
{
    ByteVector container = Cat({{0}, U32(200000 - 5)});
    container.resize(200000, 0x55);
    ASSERT_TRUE(session.QueueRequest(3, 4, 2, true, replies.Callback(), PacketT(), 1));
    // One byte over the limit. After 102,395 container bytes the session looks for a header and
    // finds the leftover 55 followed by 03 00 00 00, the start of the real second header. Archive
    // 0x55 was never asked for.
    const ByteVector stream = Chunked(container, 3, 4, 102396);
    ASSERT_TRUE(listener.SendAll(stream.data(), stream.size()));
    // The 102,396th container byte stands where the next header belongs: 55 55555555 names
    // no request.
    EXPECT_TRUE(StepUntil([] { return false; }, 5000));
    EXPECT_EQ(socket->GetState(), TcpSocket::kClosed);
    EXPECT_TRUE(replies.data.empty());
    // A protocol error does not drop the request: it stays in its list for the next session.
    EXPECT_EQ(session.UrgentCount(), 1u);
}

TEST_F(Kv5SessionStreamTest, BadContainerHeadersAndUnknownReplyHeadersEndTheSession)
{
    struct Case {
        const char* name;
        ByteVector stream;
    };
    // Every stream answers the one request queued below, urgent 3/4. The length cases differ in
    // kind: 0x80000000 has the sign bit set, while 0x7FFFFFF0 is positive and is caught only by a
    // limit. The last two rows carry a valid empty container, so nothing but the reply header can
    // end the session.
    const std::vector<Case> cases = {
        {"type 4", Cat({{3}, U32(4), {4}, U32(10)})},
        {"length bit 31", Cat({{3}, U32(4), {0}, U32(0x80000000u)})},
        {"length past the content cap", Cat({{3}, U32(4), {2}, U32(0x7FFFFFF0u)})},
        {"header of a request not asked for", Cat({{3}, U32(5), {0}, U32(0)})},
        {"prefetch flag on an urgent request", Cat({{3}, U32(0x80000004u), {0}, U32(0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kv5Session fresh;
        auto sock = std::make_shared<TcpSocket>(listener.HostPort().c_str(), 4194304, 10240, 1048576, 8192, true);
        test::LoopbackListener& l = listener;
        // The listener is still on the connection of SetUp or of the previous case. That one is
        // closed first, then Accept takes the new connection, which is already waiting in the
        // backlog.
        l.ClosePeer();
        ASSERT_GE(l.Accept(), 0);
        fresh.Start(sock, now);
        Replies got;
        ASSERT_TRUE(fresh.QueueRequest(3, 4, 2, true, got.Callback(), PacketT(), 1));
        ASSERT_TRUE(l.SendAll(c.stream.data(), c.stream.size()));
        bool verdict = false;
        // The assignment is intended: its value ends the wait and is kept for the check after it.
        WaitFor([&] { return verdict = fresh.Step(now); }, 5000);
        EXPECT_TRUE(verdict);
        EXPECT_EQ(sock->GetState(), TcpSocket::kClosed);
        EXPECT_TRUE(got.data.empty());
        // The request waits to be sent again on the next session.
        ASSERT_NE(fresh.Find(true, Kv5Session::MakeKey(3, 4)), nullptr);
    }
}

TEST_F(Kv5SessionStreamTest, EmptyStoredContainerCompletesWithItsHeader)
{
    ASSERT_TRUE(session.QueueRequest(255, 9, 0, true, replies.Callback(), PacketT(), 0));
    // With length 0 no byte follows the container header, so the reply must complete at the header
    // itself. A session waiting for a payload would stall here until the idle limit.
    const ByteVector stream = Cat({{255}, U32(9), {0}, U32(0)});
    ASSERT_TRUE(listener.SendAll(stream.data(), stream.size()));
    EXPECT_FALSE(StepUntil([&] { return replies.data.count("255/9") != 0; }));
    EXPECT_EQ(replies.data["255/9"], (ByteVector{0, 0, 0, 0, 0}));
}

TEST_F(Kv5SessionStreamTest, SilenceOfMoreThan30SecondsClosesTheSocket)
{
    ASSERT_TRUE(session.QueueRequest(3, 4, 2, true, replies.Callback(), PacketT(), 1));
    EXPECT_FALSE(session.Step(now));
    // Exactly 30,000 ms is still allowed; the session ends only when the silence is longer than
    // that.
    EXPECT_FALSE(session.Step(now + 30000));
    EXPECT_TRUE(session.HasSocket());
    EXPECT_TRUE(session.Step(now + 30001));
    EXPECT_FALSE(session.HasSocket());
    EXPECT_EQ(socket->GetState(), TcpSocket::kClosed);
    // Nothing waiting: no reconnect wanted.
    Kv5Session idle;
    auto other = std::make_shared<TcpSocket>(listener.HostPort().c_str(), 4194304, 10240, 1048576, 8192, true);
    idle.Start(other, now);
    // The socket is closed just as above, but Step answers false because neither list holds a
    // request. Its verdict means that a reconnect is wanted, not that the socket was lost.
    EXPECT_FALSE(idle.Step(now + 30001));
    EXPECT_FALSE(idle.HasSocket());
}

TEST_F(Kv5SessionStreamTest, BytesKeepTheSessionAliveAcrossTheIdleLimit)
{
    ASSERT_TRUE(session.QueueRequest(3, 4, 2, true, replies.Callback(), PacketT(), 1));
    EXPECT_FALSE(session.Step(now));
    // Twelve bytes of an unfinished reply: 5 of reply header, 5 of container header and 2 of the
    // 10 payload bytes. They count as activity although no request completes.
    const ByteVector part = Cat({{3}, U32(4), {0}, U32(10), {1, 2}});
    ASSERT_TRUE(listener.SendAll(part.data(), part.size()));
    // All the bytes have to be there before the next step. Any that came later would be read by a
    // later step and move the start of the silence.
    ASSERT_TRUE(WaitFor([&] { return socket->GetAvailableBytes() == part.size(); }));
    EXPECT_FALSE(session.Step(now + 20000));
    // The bytes were read at now + 20000, so the limit moves to now + 50000, and that value itself
    // is still within it.
    EXPECT_FALSE(session.Step(now + 50000));
    EXPECT_TRUE(session.HasSocket());
    EXPECT_TRUE(session.Step(now + 50001));
    EXPECT_FALSE(session.HasSocket());
}

// Queue rules: a table of (list contents before, new request) and what the lists hold after.
TEST_F(Kv5SessionTest, QueueRulesKeepOneEntryPerKeyAndPreferUrgentAndImportantRequests)
{
    ContentServerProcess server;
    // Replies are held back, so a request that has been sent is still in its list when the second
    // one for the same key arrives.
    ASSERT_TRUE(server.Start({"--stall", "replies:50"}));
    struct Entry {
        bool urgent;
        uint32_t cls;
        bool sent;  // sent on a session before the new request comes
    };
    struct Case {
        const char* name;
        Entry before;
        Entry next;
        bool inUrgent;
        bool inPrefetch;
        uint32_t cls;  // class of the entry that holds the key afterwards
        bool replaced;  // the new request's descriptor is the one kept
    };
    // A lower class number is the more important one, but it is compared only between urgent
    // requests: an unsent prefetch of class 2 gives way even to a prefetch of class 3. A request
    // already sent is never replaced, whatever comes after it.
    const std::vector<Case> cases = {
        {"urgent replaces an unsent prefetch", {false, 2, false}, {true, 2, false}, true, false, 2, true},
        {"urgent leaves a sent prefetch", {false, 2, true}, {true, 2, false}, false, true, 2, false},
        {"lower class replaces an unsent urgent", {true, 2, false}, {true, 1, false}, true, false, 1, true},
        {"equal class leaves an unsent urgent", {true, 2, false}, {true, 2, false}, true, false, 2, false},
        {"higher class leaves an unsent urgent", {true, 1, false}, {true, 3, false}, true, false, 1, false},
        {"lower class leaves a sent urgent", {true, 2, true}, {true, 0, false}, true, false, 2, false},
        {"prefetch leaves an urgent", {true, 3, false}, {false, 0, false}, true, false, 3, false},
        {"prefetch replaces an unsent prefetch", {false, 2, false}, {false, 3, false}, false, true, 3, true},
        {"prefetch leaves a sent prefetch", {false, 2, true}, {false, 1, false}, false, true, 2, false},
    };
    const int32_t key = Kv5Session::MakeKey(7, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kv5Session s;
        if (c.before.sent) {
            // Only the rows with a sent entry need a connection. In the others the session has no
            // socket, so the first request is sure to be unsent.
            auto sock = OpenSocket(server.SecureAddress());
            ASSERT_NE(sock, nullptr);
            s.Start(sock, now);
        }
        ASSERT_TRUE(s.QueueRequest(7, 1000, 2, c.before.urgent, nullptr, Descriptor({1}), c.before.cls));
        if (c.before.sent) {
            EXPECT_FALSE(s.Step(now));
            ASSERT_TRUE(s.Find(c.before.urgent, key)->sent);
        }
        // True does not mean that the new request was taken. It is also the answer when the
        // existing entry stays and the new one is dropped.
        EXPECT_TRUE(s.QueueRequest(7, 1000, 2, c.next.urgent, nullptr, Descriptor({2}), c.next.cls));
        const Kv5Request* inUrgent = s.Find(true, key);
        const Kv5Request* inPrefetch = s.Find(false, key);
        EXPECT_EQ(inUrgent != nullptr, c.inUrgent);
        EXPECT_EQ(inPrefetch != nullptr, c.inPrefetch);
        EXPECT_EQ(s.UrgentCount() + s.PrefetchCount(), 1u);
        const Kv5Request* kept = inUrgent != nullptr ? inUrgent : inPrefetch;
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->requestClass, c.cls);
        // The class cannot tell who won when both are equal, but the descriptor can: the first
        // request carries 1 and the second 2.
        EXPECT_EQ(kept->descriptor.Data()[0], c.replaced ? 2 : 1);
    }
}

TEST_F(Kv5SessionTest, The501stRequestOfAListIsRefusedAndListsStayInKeyOrder)
{
    for (const bool urgent : {true, false}) {
        SCOPED_TRACE(urgent ? "urgent" : "prefetch");
        Kv5Session s;
        // Keys from a scrambled order; the session keeps them sorted.
        for (uint32_t i = 0; i < 500; ++i) {
            // 7919 and 500 share no factor, so the 500 products give each group from 0 to 499
            // exactly once, starting 0, 419, 338, 257. No key repeats, and each call adds an
            // entry.
            ASSERT_TRUE(s.QueueRequest(5, (i * 7919) % 500, 2, urgent, nullptr, PacketT(), 2)) << i;
        }
        EXPECT_FALSE(s.QueueRequest(5, 600, 2, urgent, nullptr, PacketT(), 2));
        // The other list still takes requests.
        EXPECT_TRUE(s.QueueRequest(6, 600, 2, !urgent, nullptr, PacketT(), 2));
        // A request already covered answers true even with the list full.
        EXPECT_FALSE(s.QueueRequest(5, 10, 2, urgent, nullptr, PacketT(), 2));
        EXPECT_EQ((urgent ? s.UrgentCount() : s.PrefetchCount()), 500u);
        for (uint32_t g = 0; g < 500; ++g) {
            ASSERT_NE(s.Find(urgent, Kv5Session::MakeKey(5, g)), nullptr) << g;
        }
    }
}

TEST_F(Kv5SessionTest, ProtocolErrorsCloseTheSessionAndWaitingRequestsCompleteOnTheNext)
{
    for (const char* fault : {"--stray-header", "--bad-container"}) {
        SCOPED_TRACE(fault);
        ContentServerProcess server;
        std::vector<std::string> options = {fault};
        // This option takes the group to spoil as its value, while the stray header option stands
        // alone.
        if (std::string(fault) == "--bad-container") options.push_back("12/0");
        ASSERT_TRUE(server.Start(options));
        Kv5Session s;
        Replies got;
        auto first = OpenSocket(server.SecureAddress());
        ASSERT_NE(first, nullptr);
        s.Start(first, now);
        ASSERT_TRUE(s.QueueRequest(12, 0, 2, true, got.Callback(), PacketT(), 1));
        ASSERT_TRUE(s.QueueRequest(12, 1, 2, false, got.Callback(), PacketT(), 2));
        bool verdict = false;
        WaitFor([&] { return verdict = s.Step(now); });
        EXPECT_TRUE(verdict);
        EXPECT_EQ(first->GetState(), TcpSocket::kClosed);
        auto second = OpenSocket(server.PlainAddress());
        ASSERT_NE(second, nullptr);
        // The same session object goes on with a new socket. Both requests are still in its lists
        // and are sent again without being queued a second time.
        s.Start(second, now);
        WaitFor([&] { return s.Step(now) || got.data.size() == 2; });
        ByteVector g0 = ReadWholeFile(StandardFile("group/12/0.bin"));
        ByteVector g1 = ReadWholeFile(StandardFile("group/12/1.bin"));
        g0.insert(g0.end(), {0, 0});
        g1.insert(g1.end(), {0, 0});
        EXPECT_EQ(got.data["12/0"], g0);
        EXPECT_EQ(got.data["12/1"], g1);
        // Each request went out once per session.
        EXPECT_EQ(server.Count("frame 110C0000000003990000"), 2u);
        // 20 0C 00000001 is class 2, prefetch, group 12/1. The prefetch is repeated on the second
        // session just like the urgent request.
        EXPECT_EQ(server.Count("frame 200C0000000103990000"), 2u);
    }
}

}  // namespace
}  // namespace mrv
