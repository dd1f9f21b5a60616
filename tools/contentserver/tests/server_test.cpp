// The content server from the outside: a small client of its own over loopback sockets and
// HTTP, checking the bytes on the wire, the chunking, the log lines and every fault switch.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "net/tests/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A chunk of 102,400 bytes less its 5-byte header.
constexpr size_t kChunkData = 102395;

// Most significant byte first: 921 becomes 00 00 03 99.
Bytes U32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Joins the parts in order, so a message can be written as a list of literal bytes and encoded
// words.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Hex(const Bytes& b) {
    std::string s;
    // Two digits and the terminator that snprintf writes.
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02X", c);
        s += two;
    }
    return s;
}

// A stored container of kind 0 holding `size - 5` bytes of a pattern seeded by `seed`.
Bytes StoredContainer(size_t size, uint8_t seed) {
    Bytes c = Cat({{0}, U32(uint32_t(size - 5))});
    // The pattern repeats every 256 bytes, and a chunk's 102,395 bytes are not a multiple of that.
    // The same place in two neighbouring chunks differs, so swapped or repeated chunks show up in
    // a comparison; the seed tells the files apart.
    for (size_t i = 5; i < size; ++i) c.push_back(uint8_t(i * 7 + seed));
    return c;
}

// A container as the chunk rule cuts it: each piece of at most 102,395 bytes behind the header.
Bytes Chunked(const Bytes& container, uint8_t archive, uint32_t group, bool prefetch) {
    Bytes out;
    const Bytes header = Cat({{archive}, U32(prefetch ? group | 0x80000000u : group)});
    // A container of 300,000 bytes becomes pieces of 102,395, 102,395 and 95,210 bytes, or 300,015
    // bytes with the three headers. Each piece repeats the same header; neither an offset nor a
    // length is in it.
    for (size_t at = 0; at < container.size(); at += kChunkData) {
        out.insert(out.end(), header.begin(), header.end());
        const size_t n = std::min(kChunkData, container.size() - at);
        out.insert(out.end(), container.begin() + long(at), container.begin() + long(at + n));
    }
    return out;
}

Bytes HandshakeBytes(const std::string& key, uint8_t language, uint32_t major = 921,
                     uint32_t minor = 1) {
    // The length byte counts the two version words, the key, the zero and the language: 10 for an
    // empty key, 13 for "abc". Callers pass other version words to provoke a refusal.
    Bytes h = Cat({{15, uint8_t(key.size() + 10)}, U32(major), U32(minor)});
    h.insert(h.end(), key.begin(), key.end());
    h.push_back(0);
    h.push_back(language);
    return h;
}

// The client side of one TCP connection, with the 10-byte message buffer the client keeps.
class TestClient {
public:
    ~TestClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Connect(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Send(const Bytes& b) {
        // A connection closed by the server makes this return false rather than raise SIGPIPE in
        // the test process; a partial write counts as a failure too.
        return send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size());
    }
    // Writes a message over the start of the message buffer and sends the whole buffer.
    bool SendFrame(const Bytes& message) {
        // Bytes behind a short message keep what the previous one left there. After the session
        // start, the one-byte message 03 goes out as 03 00 00 05 00 00 03 99 00 00, and the log
        // checks rely on these remains. A message must not exceed ten bytes.
        std::copy(message.begin(), message.end(), m_frame.begin());
        return Send(m_frame);
    }
    bool SendRequest(bool urgent, uint8_t cls, uint8_t archive, uint32_t group) {
        // Urgency sits in the lowest bit and the class in the upper half, so an urgent request of
        // class 2 starts with 0x21. The six bytes written leave the last four of the buffer as
        // they were.
        return SendFrame(Cat({{uint8_t((urgent ? 1 : 0) | cls << 4), archive}, U32(group)}));
    }
    bool StartSession() {
        return SendFrame({6, 0, 0, 5, 0, 0, 3, 0x99}) && SendFrame({3});
    }
    // Handshake, status byte 0 and the 31 zero words.
    bool Open(int port, const std::string& key = "", uint8_t language = 0) {
        if (!Connect(port) || !Send(HandshakeBytes(key, language))) return false;
        // One status byte and 31 words of four bytes make 125.
        Bytes answer = Read(125, 5000);
        return answer == Bytes(125, 0);
    }
    // Up to n bytes, waiting at most timeoutMs; fewer when the peer closes or time runs out.
    Bytes Read(size_t n, int timeoutMs) {
        Bytes out;
        // Sets m_closed only when recv reports the end or an error. A short result with m_closed
        // still false therefore means that time ran out, which is how the tests tell a silent
        // server from a closed connection.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n && Clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            // Waits in slices of 20 ms so that the deadline is looked at regularly.
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t buffer[65536];
            // Never takes more than was asked for; the bytes of a following reply stay in the
            // socket for the next call.
            const ssize_t r = recv(m_fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (r <= 0) {
                m_closed = true;
                break;
            }
            out.insert(out.end(), buffer, buffer + r);
        }
        return out;
    }
    // Exactly n bytes (waiting up to five seconds), then whatever else arrives within 300 ms:
    // a stream longer than n shows as a longer result.
    Bytes ReadStream(size_t n) {
        Bytes out = Read(n, 5000);
        // With n of 0 the first read returns at once and this one alone watches the connection,
        // which is how a stalled reply is tested. It also notices a close that comes right behind
        // the last expected byte.
        if (out.size() == n && !m_closed) {
            const Bytes extra = Read(1, 300);
            out.insert(out.end(), extra.begin(), extra.end());
        }
        return out;
    }
    // True when the peer closes within timeoutMs with no byte before the close.
    bool ClosedWithoutBytes(int timeoutMs) {
        // Asking for one byte is enough: either it arrives and the result is false, or the read
        // ends through the close or the timeout.
        const Bytes b = Read(1, timeoutMs);
        return b.empty() && m_closed;
    }
    bool Closed() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_closed = false;
    // Starts as zeros and lives as long as the connection, since each frame is written over the
    // one before.
    Bytes m_frame = Bytes(10, 0);
};

// Gives each test a fresh temporary folder of containers and a server process started on it. The
// tests compare what arrives on the wire with the files written here, and read the server's log
// file for what it did.
class ContentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mrv-contentserver-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        m_root = mkdtemp(pattern);
        m_log = (m_root / "server.log").string();
        // The sizes matter: the 300,000-byte groups need three chunks each, while the other files
        // fit into one. The names follow the folder layout: the master index, an index by archive,
        // and groups by archive and number.
        Put("master.bin", StoredContainer(300, 1));
        Put("index/12.bin", StoredContainer(40, 2));
        Put("group/7/1000.bin", StoredContainer(2000, 3));
        Put("group/7/1.bin", StoredContainer(300000, 4));
        Put("group/7/2.bin", StoredContainer(1000, 5));
        Put("group/9/1.bin", StoredContainer(300000, 6));
        // A gzip-kind container (9 + L bytes) with the two trailer bytes a stored group keeps.
        m_compressed = Cat({{2}, U32(20), U32(99), Bytes(20, 0xAB)});
        Put("group/40/3.bin", Cat({m_compressed, {0x00, 0x07}}));
        Put("group/8/0.bin", Cat({{0}, U32(0)}));
    }
    void TearDown() override {
        // The server goes first, as it reads from this folder and keeps its log in it. Errors
        // while removing are ignored so that they do not fail a test.
        m_server.Stop();
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    void Put(const std::string& name, const Bytes& bytes) {
        const fs::path p = m_root / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 long(bytes.size()));
    }
    // Expected replies are built from the files themselves; a file that does not exist gives an
    // empty result.
    Bytes File(const std::string& name) {
        std::ifstream in(m_root / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Extra arguments go behind the folder and the log path. The server prints its line only once
    // it has bound its ports, so reading that line also waits until connections are possible.
    void Start(std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {MRV_CONTENTSERVER_PATH, "--root", m_root.string(), "--log",
                                         m_log};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(m_server.Start(argv));
        const std::string line = m_server.ReadLine();
        ASSERT_EQ(std::sscanf(line.c_str(), "tcp=%d plain=%d http=%d", &m_secure, &m_plain, &m_http), 3)
            << line;
        ASSERT_GT(m_secure, 0);
        ASSERT_GT(m_plain, 0);
        ASSERT_GT(m_http, 0);
    }
    std::vector<std::string> LogLines() {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Whether some log line starts with `prefix`, waiting for it up to ten seconds (the server
    // is another process, which a loaded machine may hold up).
    bool LogHas(const std::string& prefix) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Looks at least once and rereads the whole file each time. Lines match by their beginning
        // only, so the text given may stop before the connection number.
        do {
            for (const std::string& l : LogLines()) {
                if (l.rfind(prefix, 0) == 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return false;
    }
    // Counts what the log holds at this moment, without the waiting that LogHas does.
    size_t LogCount(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& l : LogLines()) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    fs::path m_root;
    std::string m_log;
    Bytes m_compressed;
    mrv::test::ChildProcess m_server;
    // The ports of the latest Start; a restarted server gets new ones.
    int m_secure = 0;
    int m_plain = 0;
    int m_http = 0;
};

TEST_F(ContentServerTest, SessionOnEitherPortAnswersMasterIndexIndexAndGroupWithLoggedBytes) {
    Start();
    // The secure port goes first, so it gets connection number 1 and the plain one number 2, as
    // the log lines below expect.
    for (const bool secure : {true, false}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        TestClient c;
        ASSERT_TRUE(c.Connect(secure ? m_secure : m_plain));
        ASSERT_TRUE(c.Send(HandshakeBytes("", 3)));
        // Status and zero words are read separately here to show that the status byte comes first;
        // other tests take both in one piece through Open.
        EXPECT_EQ(c.Read(1, 5000), Bytes{0});
        EXPECT_EQ(c.Read(124, 5000), Bytes(124, 0));
        ASSERT_TRUE(c.StartSession());
        // Archive 255 holds the indexes: group 255 names the master index and group 12 the index
        // of archive 12.
        ASSERT_TRUE(c.SendRequest(true, 2, 255, 255));
        ASSERT_TRUE(c.SendRequest(true, 0, 255, 12));
        ASSERT_TRUE(c.SendRequest(false, 3, 7, 1000));
        // Sent directly, because SendFrame would send the whole ten-byte buffer while message 07
        // is only six bytes long.
        ASSERT_TRUE(c.Send({7, 0, 0, 0, 0, 0}));
        const Bytes expected = Cat({Chunked(File("master.bin"), 255, 255, false),
                                    Chunked(File("index/12.bin"), 255, 12, false),
                                    Chunked(File("group/7/1000.bin"), 7, 1000, true)});
        const Bytes got = c.ReadStream(expected.size());
        EXPECT_EQ(got, expected);
        // The last reply has 2,000 container bytes, so its header starts 2,005 bytes before the
        // end. The request was not urgent, which sets bit 31: group 1000 reads 800003E8.
        EXPECT_EQ(Hex(Bytes(got.end() - 2005, got.end() - 2000)), "07800003E8");
    }
    // The frames carry the buffer's remains: the 0399 0000 at the end of each request was left by
    // the session start. In the handshake line, 0A is the length for an empty key and the final 03
    // is the language.
    for (const char* line : {"accept secure c=1", "accept plain c=2",
                             "handshake 0F0A00000399000000010003 c=1", "status 0 c=1",
                             "frame 06000005000003990000 c=1", "frame 03000005000003990000 c=1",
                             "frame 21FF000000FF03990000 c=1", "frame 01FF0000000C03990000 c=1",
                             "frame 30070000" "03E803990000 c=1", "frame 070000000000 c=1",
                             "frame 070000000000 c=2", "reply 7/1000 prefetch 2000 c=2"}) {
        EXPECT_TRUE(LogHas(line)) << line;
    }
}

TEST_F(ContentServerTest, LargeContainerComesInThreeChunksAndOnlyContainerBytesAreServed) {
    Start();
    TestClient c;
    ASSERT_TRUE(c.Open(m_secure));
    ASSERT_TRUE(c.StartSession());
    ASSERT_TRUE(c.SendRequest(true, 1, 7, 1));
    ASSERT_TRUE(c.SendRequest(true, 1, 40, 3));
    // Not urgent, so the reply to this one must carry the prefetch bit; the two requests before it
    // are urgent.
    ASSERT_TRUE(c.SendRequest(false, 0, 8, 0));
    const Bytes file = File("group/7/1.bin");
    ASSERT_EQ(file.size(), 300000u);
    // Reassemble by headers alone: each chunk is at most 102,400 bytes with its header.
    std::vector<size_t> sizes;
    Bytes container;
    while (container.size() < file.size()) {
        const Bytes header = c.Read(5, 5000);
        ASSERT_EQ(Hex(header), "0700000001");
        // Headers give no length, so the size of a piece follows from what is still to come: after
        // two full pieces, 300,000 - 204,790 = 95,210 bytes remain.
        const Bytes piece = c.Read(std::min<size_t>(102395, file.size() - container.size()), 5000);
        sizes.push_back(piece.size());
        container.insert(container.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{102395, 102395, 95210}));
    EXPECT_EQ(container, file);
    // The compressed container goes out as 9 + L bytes, without the file's trailer; the empty
    // stored container is complete with its own five bytes.
    const Bytes rest = Cat({Chunked(m_compressed, 40, 3, false), Chunked(File("group/8/0.bin"), 8, 0, true)});
    EXPECT_EQ(c.ReadStream(rest.size()), rest);
}

TEST_F(ContentServerTest, InterleaveAlternatesRepliesAtChunkBoundaries) {
    struct Case {
        bool interleave;
        std::vector<int> order;  // archive of each chunk
    };
    // Both groups are three chunks long, so turn-taking gives a strict alternation and leaves no
    // tail of one reply.
    for (const Case& k : {Case{false, {7, 7, 7, 9, 9, 9}}, Case{true, {7, 9, 7, 9, 7, 9}}}) {
        SCOPED_TRACE(k.interleave ? "interleaved" : "in turn");
        m_server.Stop();
        Start(k.interleave ? std::vector<std::string>{"--interleave"} : std::vector<std::string>{});
        TestClient c;
        ASSERT_TRUE(c.Open(m_plain));
        ASSERT_TRUE(c.StartSession());
        ASSERT_TRUE(c.SendRequest(true, 0, 7, 1));
        ASSERT_TRUE(c.SendRequest(true, 0, 9, 1));
        std::vector<int> order;
        // Indexed by the archive number, which the check below limits to 7 and 9.
        Bytes got[10];
        while (order.size() < 6) {
            const Bytes header = c.Read(5, 5000);
            ASSERT_EQ(header.size(), 5u);
            const uint8_t a = header[0];
            ASSERT_TRUE(a == 7 || a == 9);
            // Counts what is left of this archive's own container, since chunks of the other reply
            // may lie in between.
            const Bytes piece = c.Read(std::min<size_t>(102395, 300000 - got[a].size()), 5000);
            got[a].insert(got[a].end(), piece.begin(), piece.end());
            order.push_back(a);
        }
        EXPECT_EQ(order, k.order);
        EXPECT_EQ(got[7], File("group/7/1.bin"));
        EXPECT_EQ(got[9], File("group/9/1.bin"));
    }
}

TEST_F(ContentServerTest, HandshakeIsCheckedFieldByField) {
    struct Case {
        const char* name;
        Bytes handshake;
        int status;  // -1: closed without a status byte
    };
    Bytes noZero = HandshakeBytes("abc", 1);
    // The key starts at byte 10, behind the id, the length and two words, so "abc" fills 10 to 12
    // and the zero byte is at 13.
    noZero[13] = 9;
    Bytes badLength = HandshakeBytes("abc", 1);
    // The true value is 13; with 12 the handshake claims to end one byte before its last.
    badLength[1] = 12;
    Bytes badFirst = HandshakeBytes("abc", 1);
    badFirst[0] = 14;
    const Case cases[] = {
        {"required key", HandshakeBytes("abc", 1), 0},
        {"language 6", HandshakeBytes("abc", 6), 0},
        {"other key", HandshakeBytes("abd", 1), 48},
        {"empty key", HandshakeBytes("", 1), 48},
        {"major 920", HandshakeBytes("abc", 1, 920), 6},
        {"second word 2", HandshakeBytes("abc", 1, 921, 2), 6},
        {"language 7", HandshakeBytes("abc", 7), -1},
        {"no zero behind the key", noZero, -1},
        {"length byte off", badLength, -1},
        {"first byte 14", badFirst, -1},
    };
    Start({"--key", "abc"});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestClient c;
        ASSERT_TRUE(c.Connect(m_secure));
        ASSERT_TRUE(c.Send(k.handshake));
        // A malformed handshake gets no status at all, while an old version or a wrong key is told
        // its status before the close.
        if (k.status < 0) {
            EXPECT_TRUE(c.ClosedWithoutBytes(3000));
            continue;
        }
        const Bytes first = c.Read(1, 3000);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0], k.status);
        if (k.status == 0) {
            // The status byte has been read already, which leaves the 31 zero words.
            EXPECT_EQ(c.Read(124, 3000), Bytes(124, 0));
        } else {
            EXPECT_TRUE(c.ClosedWithoutBytes(3000));
        }
    }
    // The table's first case is connection 1. Its bytes are the length 0D, the words 921 and 1,
    // the key 616263, the zero and language 1.
    EXPECT_TRUE(LogHas("handshake 0F0D000003990000000161626300" "01 c=1"));
}

TEST_F(ContentServerTest, FramesOutOfOrderOrUnknownCloseTheConnection) {
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
    };
    // In each case only the last frame breaks the rules: a request too early, a request where
    // message 03 is due, a session start with 4 in place of 5, and 0x42, whose halves are both out
    // of range. The frames are spelled out in full so that no remains of a buffer play a part.
    const Case cases[] = {
        {"request before the session start", {{0x01, 7, 0, 0, 0, 2, 0, 0, 0, 0}}},
        {"no message 03", {{6, 0, 0, 5, 0, 0, 3, 0x99, 0, 0}, {0x01, 7, 0, 0, 0, 2, 0, 0, 0, 0}}},
        {"session start of another value", {{6, 0, 0, 4, 0, 0, 3, 0x99, 0, 0}}},
        {"unknown kind byte", {{6, 0, 0, 5, 0, 0, 3, 0x99, 0, 0}, {3, 0, 0, 5, 0, 0, 3, 0x99, 0, 0},
                               {0x42, 7, 0, 0, 0, 2, 3, 0x99, 0, 0}}},
    };
    Start();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestClient c;
        ASSERT_TRUE(c.Open(m_secure));
        for (const Bytes& f : k.frames) ASSERT_TRUE(c.Send(f));
        // A refused frame must end the connection without any reply, even though 7/2 exists.
        EXPECT_TRUE(c.ClosedWithoutBytes(3000));
    }
}

// Faults on the connection, before the session: what each attempt in turn sees.
TEST_F(ContentServerTest, ConnectionFaultsFireTheirCountThenStop) {
    // What the client can observe after its handshake: the normal answer, a close without a byte,
    // silence on an open connection, or status 5 and a close.
    enum Seen { Accepted, ClosedEarly, Silent, Refused5 };
    struct Attempt {
        bool secure;
        Seen seen;
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<Attempt> attempts;
    };
    // A number behind the colon is how often the fault fires; without one it fires once. Refusals
    // count connections on either port, whereas closing is tied to the named port, and "both"
    // fires once for each of them.
    const Case cases[] = {
        {{"--refuse", "5"}, {{true, Refused5}, {true, Accepted}}},
        {{"--refuse", "5:2"}, {{true, Refused5}, {false, Refused5}, {true, Accepted}}},
        {{"--close", "secure"}, {{true, ClosedEarly}, {false, Accepted}, {true, Accepted}}},
        {{"--close", "plain"}, {{true, Accepted}, {false, ClosedEarly}, {false, Accepted}}},
        {{"--close", "both"}, {{true, ClosedEarly}, {false, ClosedEarly}, {true, Accepted}, {false, Accepted}}},
        {{"--close", "secure:2"}, {{true, ClosedEarly}, {true, ClosedEarly}, {true, Accepted}}},
        {{"--stall", "handshake"}, {{true, Silent}, {true, Accepted}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1]);
        m_server.Stop();
        Start(k.args);
        // Made at full size at once: growing the vector would copy clients, and the destructor of
        // each copy would close a descriptor still in use. Earlier connections, the stalled one
        // included, stay open while later ones are tried.
        std::vector<TestClient> kept(k.attempts.size());
        for (size_t i = 0; i < k.attempts.size(); ++i) {
            SCOPED_TRACE(i);
            TestClient& c = kept[i];
            ASSERT_TRUE(c.Connect(k.attempts[i].secure ? m_secure : m_plain));
            ASSERT_TRUE(c.Send(HandshakeBytes("", 0)));
            switch (k.attempts[i].seen) {
            case Accepted:
                EXPECT_EQ(c.Read(125, 3000), Bytes(125, 0));
                break;
            case ClosedEarly:
                EXPECT_TRUE(c.ClosedWithoutBytes(3000));
                break;
            case Silent:
                // Both checks are needed, as a closed connection would give an empty read as well.
                EXPECT_TRUE(c.Read(1, 1000).empty());
                EXPECT_FALSE(c.Closed());
                break;
            case Refused5:
                // Asks for two bytes although one is due: a second byte would show, and waiting
                // for it makes the client notice the close.
                EXPECT_EQ(c.Read(2, 3000), Bytes{5});
                EXPECT_TRUE(c.Closed());
                break;
            }
        }
    }
}

// Faults on replies. Each case: the first connection asks for 7/1 (300,000 bytes) and then
// 7/2, and sees the fault's effect; the next connection gets both intact.
TEST_F(ContentServerTest, ReplyFaultsChangeOnlyTheirReplyOnce) {
    Bytes corrupted = File("group/7/1.bin");
    // The corrupt fault is expected to flip the bits of the container's last byte and leave its
    // length alone.
    corrupted.back() ^= 0xFF;
    Bytes kindFour = File("group/7/1.bin");
    // Kind 4 is above the highest valid kind, 3. The size stays the same, so the reply behind it
    // is still in its place.
    kindFour[0] = 4;
    const Bytes one = Chunked(File("group/7/1.bin"), 7, 1, false);
    const Bytes two = Chunked(File("group/7/2.bin"), 7, 2, false);
    const Bytes intact = Cat({one, two});
    struct Case {
        std::vector<std::string> args;
        Bytes firstStream;  // what the first connection receives
        bool strayFirst;    // a header for no request comes first
        bool closes;        // the server closes after the stream
        const char* logLine;
    };
    // The number for drop-after counts bytes on the wire, headers included: 150,000 is the first
    // chunk of 102,400 and 47,600 bytes of the second. Holding 7/1 lets 7/2 through, so a held
    // request does not block those after it.
    const Case cases[] = {
        {{"--hold", "7/1"}, two, false, false, "fault hold 7/1"},
        {{"--corrupt", "7/1"}, Cat({Chunked(corrupted, 7, 1, false), two}), false, false, "fault corrupt 7/1"},
        {{"--bad-container", "7/1"}, Cat({Chunked(kindFour, 7, 1, false), two}), false, false,
         "fault bad-container 7/1"},
        {{"--stray-header"}, intact, true, false, "fault stray-header"},
        {{"--drop-after", "150000"}, Bytes(intact.begin(), intact.begin() + 150000), false, true,
         "fault drop-after 150000"},
        {{"--stall", "replies"}, {}, false, false, "fault stall replies"},
        {{"--hold", "7/2"}, one, false, false, "fault hold 7/2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0]);
        m_server.Stop();
        Start(k.args);
        {
            // This client lives in a block of its own, so its connection is closed before the
            // second one opens.
            TestClient c;
            ASSERT_TRUE(c.Open(m_secure));
            ASSERT_TRUE(c.StartSession());
            ASSERT_TRUE(c.SendRequest(true, 0, 7, 1));
            ASSERT_TRUE(c.SendRequest(true, 0, 7, 2));
            // The stray header is random to the client, so the test only demands that it names
            // neither 7/1 nor 7/2.
            if (k.strayFirst) {
                const Bytes header = c.Read(5, 3000);
                ASSERT_EQ(header.size(), 5u);
                const bool names12 = header[0] == 7 && (header[4] == 1 || header[4] == 2) &&
                                     header[1] == 0 && header[2] == 0 && header[3] == 0;
                EXPECT_FALSE(names12) << Hex(header);
            }
            // For the stall the expected stream is empty, and the test then watches for 300 ms
            // that nothing comes.
            const Bytes got = c.ReadStream(k.firstStream.size());
            EXPECT_EQ(got.size(), k.firstStream.size());
            // Compared as a plain condition, because a failed EXPECT_EQ would print hundreds of
            // thousands of bytes; the size check above gives the useful hint.
            EXPECT_TRUE(got == k.firstStream);
            EXPECT_EQ(c.Closed(), k.closes);
        }
        EXPECT_TRUE(LogHas(k.logLine));
        // The same server process is still running, so intact replies here prove that the fault
        // was spent on the first connection.
        TestClient again;
        ASSERT_TRUE(again.Open(m_plain));
        ASSERT_TRUE(again.StartSession());
        ASSERT_TRUE(again.SendRequest(true, 0, 7, 1));
        ASSERT_TRUE(again.SendRequest(true, 0, 7, 2));
        const Bytes got = again.ReadStream(intact.size());
        EXPECT_TRUE(got == intact) << got.size();
    }
}

TEST_F(ContentServerTest, ItemFaultCountCoversThatManyReplies) {
    Start({"--corrupt", "7/2:2", "--hold", "7/1000"});
    Bytes corrupted = File("group/7/2.bin");
    corrupted.back() ^= 0xFF;
    TestClient c;
    ASSERT_TRUE(c.Open(m_secure));
    ASSERT_TRUE(c.StartSession());
    // One request more than the count of 2, so the third reply has to be intact.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.SendRequest(false, 1, 7, 2));
    ASSERT_TRUE(c.SendRequest(true, 1, 7, 1000));
    // The first of these two is held and the second answered, which is why 7/1000 appears once in
    // the expected stream.
    ASSERT_TRUE(c.SendRequest(true, 1, 7, 1000));
    const Bytes bad = Chunked(corrupted, 7, 2, true);
    const Bytes expected = Cat({bad, bad, Chunked(File("group/7/2.bin"), 7, 2, true),
                                Chunked(File("group/7/1000.bin"), 7, 1000, false)});
    EXPECT_TRUE(c.ReadStream(expected.size()) == expected);
    EXPECT_EQ(LogCount("fault corrupt 7/2"), 2u);
    EXPECT_EQ(LogCount("fault hold 7/1000"), 1u);
}

TEST_F(ContentServerTest, HeldRequestsAreAnsweredAfterTheReleaseSignal) {
    Start({"--hold", "7/1", "--hold", "7/1000"});
    TestClient c;
    ASSERT_TRUE(c.Open(m_secure));
    ASSERT_TRUE(c.StartSession());
    ASSERT_TRUE(c.SendRequest(true, 0, 7, 1));
    ASSERT_TRUE(c.SendRequest(true, 0, 7, 2));
    ASSERT_TRUE(c.SendRequest(false, 0, 7, 1000));
    const Bytes two = Chunked(File("group/7/2.bin"), 7, 2, false);
    // ReadStream goes on listening for a moment after the last byte, so a held reply that slipped
    // out would make the result longer.
    EXPECT_TRUE(c.ReadStream(two.size()) == two) << "only the reply that is not held";
    // The signal covers only requests held so far, so the test waits until the later of the two
    // holds is in the log before sending it.
    ASSERT_TRUE(LogHas("fault hold 7/1000"));
    ASSERT_EQ(kill(m_server.Pid(), SIGUSR1), 0);
    // Both held replies, in the order their requests came.
    const Bytes held = Cat({Chunked(File("group/7/1.bin"), 7, 1, false), Chunked(File("group/7/1000.bin"), 7, 1000, true)});
    const Bytes got = c.ReadStream(held.size());
    EXPECT_EQ(got.size(), held.size());
    EXPECT_TRUE(got == held);
    EXPECT_TRUE(LogHas("signal release"));
    EXPECT_EQ(LogCount("release 7/"), 2u);
    // The holds are spent: the next requests are answered at once.
    ASSERT_TRUE(c.SendRequest(true, 0, 7, 1000));
    const Bytes again = Chunked(File("group/7/1000.bin"), 7, 1000, false);
    EXPECT_TRUE(c.ReadStream(again.size()) == again);
}

TEST_F(ContentServerTest, MissingItemIsAnsweredWithAnEmptyContainer) {
    Start();
    TestClient c;
    ASSERT_TRUE(c.Open(m_secure));
    ASSERT_TRUE(c.StartSession());
    // No index/99.bin was written, so this asks for an index that does not exist.
    ASSERT_TRUE(c.SendRequest(true, 0, 255, 99));
    // The header for 255/99, then a container of kind 0 and length 0: a complete reply of ten
    // bytes that leaves the connection usable.
    EXPECT_EQ(Hex(c.ReadStream(10)), "FF000000630000000000");
    EXPECT_TRUE(LogHas("missing 255/99"));
}

TEST_F(ContentServerTest, HttpFormServesTheContainerAloneAndChecksItsQuery) {
    Start();
    httplib::Client http("127.0.0.1", m_http);
    struct Case {
        std::string target;
        int status;
        Bytes body;  // checked for status 200
    };
    // The accepted queries include both ends of the signed 32-bit range. The refused ones each
    // break one rule, such as "-0", a leading zero, an archive of 256, swapped fields or a seventh
    // field. The two answers of 404 differ in origin: one is a missing group, the other a path
    // without a route.
    const Case cases[] = {
        {"/ms?m=0&a=40&k=921&g=3&c=-1234&v=7", 200, m_compressed},
        {"/ms?m=0&a=255&k=921&g=255&c=0&v=0", 200, File("master.bin")},
        {"/ms?m=0&a=255&k=921&g=12&c=2147483647&v=-2147483648", 200, File("index/12.bin")},
        {"/ms?m=0&a=40&k=921&g=3&c=3000000000&v=7", 400, {}},
        {"/ms?m=0&a=40&k=921&g=3&c=-1234&v=7x", 400, {}},
        {"/ms?m=0&a=40&k=921&g=3&c=-0&v=7", 400, {}},
        {"/ms?m=0&a=40&k=921&g=03&c=1&v=7", 400, {}},
        {"/ms?m=0&a=40&k=920&g=3&c=1&v=7", 400, {}},
        {"/ms?m=1&a=40&k=921&g=3&c=1&v=7", 400, {}},
        {"/ms?m=0&a=256&k=921&g=3&c=1&v=7", 400, {}},
        {"/ms?m=0&a=40&k=921&g=-3&c=1&v=7", 400, {}},
        {"/ms?m=0&k=921&a=40&g=3&c=1&v=7", 400, {}},
        {"/ms?m=0&a=40&k=921&g=3&c=1", 400, {}},
        {"/ms?m=0&a=40&k=921&g=3&c=1&v=7&x=1", 400, {}},
        {"/ms?m=0&a=40&k=921&g=4&c=1&v=7", 404, {}},
        {"/other?m=0&a=40&k=921&g=3&c=1&v=7", 404, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        const auto res = http.Get(k.target.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status);
        if (k.status == 200) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
            EXPECT_TRUE(Bytes(res->body.begin(), res->body.end()) == k.body);
        }
        // Holds for refused queries and unknown paths too, since the server logs the target before
        // it looks for a route.
        EXPECT_TRUE(LogHas("http " + k.target));
    }
}

TEST_F(ContentServerTest, HttpFaultsFireTheirCountThenStop) {
    struct Case {
        std::vector<std::string> args;
        int times;
        int status;
        std::string type;
        int delayMs;
    };
    const Case cases[] = {
        {{"--http-status", "500"}, 1, 500, "application/octet-stream", 0},
        {{"--http-status", "503:2"}, 2, 503, "application/octet-stream", 0},
        {{"--http-type", "application/octet-stream; charset=x"}, 1, 200,
         "application/octet-stream; charset=x", 0},
        {{"--http-delay-ms", "1200"}, 1, 200, "application/octet-stream", 1200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1]);
        m_server.Stop();
        Start(k.args);
        httplib::Client http("127.0.0.1", m_http);
        // Runs once more than the fault's count, so the last request must get the normal answer.
        for (int i = 0; i <= k.times; ++i) {
            SCOPED_TRACE(i);
            const bool faulted = i < k.times;
            const auto begin = Clock::now();
            const auto res = http.Get("/ms?m=0&a=40&k=921&g=3&c=-1234&v=7");
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, faulted ? k.status : 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), faulted ? k.type : "application/octet-stream");
            // The body is the same with and without a fault: only status, type or timing change.
            EXPECT_TRUE(Bytes(res->body.begin(), res->body.end()) == m_compressed);
            if (k.delayMs > 0) {
                // Checks both directions: a delayed reply takes at least the given time, and the
                // one after it takes less.
                EXPECT_EQ(ms >= k.delayMs, faulted) << ms;
            }
        }
    }
}

TEST_F(ContentServerTest, BadCommandLinesAreRefused) {
    // Covers values that are no numbers, zero counts, unknown words, an item without a group, an
    // archive above 255, an unknown switch and a switch lacking its value.
    const std::vector<std::vector<std::string>> cases = {
        {"--refuse", "x"},         {"--refuse", "0"},          {"--close", "sideways"},
        {"--stall", "forever"},    {"--hold", "7"},            {"--hold", "300/1"},
        {"--corrupt", "7/1:0"},    {"--drop-after", "0"},      {"--stray-header:x"},
        {"--http-status", "99"},   {"--http-delay-ms", "-1"},  {"--unknown", "1"},
        {"--key"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {MRV_CONTENTSERVER_PATH, "--root", m_root.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        mrv::test::ChildProcess p;
        ASSERT_TRUE(p.Start(argv));
        // Exit code 2 is the one for the command line; a folder or port that cannot be used would
        // give 1. The wait also fails the test if the server starts up in spite of the bad
        // arguments.
        EXPECT_EQ(p.Wait(5000), 2);
    }
    mrv::test::ChildProcess noRoot;
    // Leaving out the folder counts as a bad command line as well.
    ASSERT_TRUE(noRoot.Start({MRV_CONTENTSERVER_PATH}));
    EXPECT_EQ(noRoot.Wait(5000), 2);
}

}  // namespace
