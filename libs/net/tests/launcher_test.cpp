// The launcher pipes over real FIFOs: against the fake launcher process of the test tree, and
// against FIFOs the test makes itself to check the wire bytes and the ownership checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "net/launcher/LauncherChannel.h"

namespace mrv {
namespace {

using Clock = std::chrono::steady_clock;

// Records every callback in order.
class RecordingChannel final : public LauncherChannel {
public:
    RecordingChannel(const std::string& name, bool isServer) : LauncherChannel(name.c_str(), isServer) {}
    ~RecordingChannel() override { Shutdown(); }

    void OnConnected() override { Push("connected"); }
    void OnDisconnected() override { Push("disconnected"); }
    void OnMessage(PacketT& message) override {
        EXPECT_EQ(message.position, 0u);
        Push("message:" + std::string(reinterpret_cast<const char*>(message.Data()), message.Size()));
    }
    void OnConnectFailed() override {
        LauncherChannel::OnConnectFailed();
        Push("connect-failed");
    }

    bool Send(const std::string& text) {
        PacketT packet(text.size() + 8);
        packet.WriteBytes(text.data(), text.size());  // the frame ends at the position
        return m_output.Write(packet);
    }

    // The next event, or "" after timeoutMs.
    std::string Next(int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_events.empty(); })) {
            return "";
        }
        std::string e = std::move(m_events.front());
        m_events.pop_front();
        return e;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }

private:
    void Push(std::string e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_events;
};

std::string UniqueName() {
    static int counter = 0;
    return LauncherChannelName((unsigned long long)getpid() << 16 | unsigned(++counter));
}

class FakeLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = UniqueName();
        ASSERT_TRUE(launcher_.Start({MRV_FAKE_LAUNCHER_PATH, name_}));
        ASSERT_EQ(launcher_.ReadLine(), "ready");
        channel_ = std::make_unique<RecordingChannel>(name_, false);
        channel_->Start();
        ASSERT_EQ(channel_->Next(), "connected");
        ASSERT_EQ(channel_->Next(), "message:hello");
    }
    void TearDown() override {
        channel_.reset();
        launcher_.Stop();
        unlink(("/tmp/" + name_ + "_i").c_str());
        unlink(("/tmp/" + name_ + "_o").c_str());
    }
    std::string name_;
    test::ChildProcess launcher_;
    std::unique_ptr<RecordingChannel> channel_;
};

TEST(LauncherNamesTest, ChannelNameAndClientPaths) {
    EXPECT_EQ(LauncherChannelName(0x1A2B), "TN2LauncherConnection_1A2B");
    // The client reads "_o" and writes "_i"; the server the other way round.
    EXPECT_EQ(LauncherPipe::PathFor("TN2LauncherConnection_1A2B", false, false), "/tmp/TN2LauncherConnection_1A2B_o");
    EXPECT_EQ(LauncherPipe::PathFor("TN2LauncherConnection_1A2B", false, true), "/tmp/TN2LauncherConnection_1A2B_i");
    EXPECT_EQ(LauncherPipe::PathFor("N", true, false), "/tmp/N_i");
    EXPECT_EQ(LauncherPipe::PathFor("N", true, true), "/tmp/N_o");
}

TEST_F(FakeLauncherTest, EchoesFramesBothWays) {
    ASSERT_TRUE(channel_->Send("echo:abc"));
    EXPECT_EQ(channel_->Next(), "message:abc");
    ASSERT_TRUE(channel_->Send("echo:"));  // echo of nothing is an empty frame: not delivered
    ASSERT_TRUE(channel_->Send("echo:z"));
    EXPECT_EQ(channel_->Next(), "message:z");
}

TEST_F(FakeLauncherTest, FrameLargerThanThePipesAtomicSizeArrivesWhole) {
    const size_t n = 3 * PIPE_BUF + 123;
    ASSERT_TRUE(channel_->Send("big:" + std::to_string(n)));
    const std::string event = channel_->Next();
    ASSERT_EQ(event.size(), strlen("message:") + n);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(uint8_t(event[8 + i]), uint8_t((i * 7) & 0xFF)) << i;
    }
    ASSERT_TRUE(channel_->Send("echo:still"));
    EXPECT_EQ(channel_->Next(), "message:still");
}

TEST_F(FakeLauncherTest, ZeroLengthFrameIsConsumedNotDelivered) {
    ASSERT_TRUE(channel_->Send("zero"));
    EXPECT_EQ(channel_->Next(), "message:after-zero");
}

TEST_F(FakeLauncherTest, BackToBackFramesArriveInOrderWithoutPause) {
    // Queued frames are read pass after pass without the idle pause: with a 100 ms pause
    // between them the hundred after the first would take ten seconds, twice the bound.
    constexpr int kFrames = 101;
    ASSERT_TRUE(channel_->Send("burst:" + std::to_string(kFrames)));
    EXPECT_EQ(channel_->Next(), "message:b0");
    const auto start = Clock::now();
    for (int i = 1; i < kFrames; ++i) {
        EXPECT_EQ(channel_->Next(), "message:b" + std::to_string(i));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
}

TEST_F(FakeLauncherTest, TruncatedFrameClosesTheInputPipe) {
    ASSERT_TRUE(channel_->Send("short"));
    EXPECT_EQ(channel_->Next(), "disconnected");
    EXPECT_FALSE(channel_->m_input.IsOpen());
}

TEST_F(FakeLauncherTest, LauncherExitIsSeenAndLaterWritesFail) {
    ASSERT_TRUE(channel_->Send("bye"));
    EXPECT_EQ(launcher_.Wait(5000), 0);
    EXPECT_EQ(channel_->Next(), "disconnected");
    // The reader has gone: the write fails instead of ending the process.
    EXPECT_FALSE(channel_->Send("echo:late"));
}

TEST_F(FakeLauncherTest, DisconnectReportsOnce) {
    channel_->Disconnect();
    EXPECT_EQ(channel_->Next(), "disconnected");
    EXPECT_FALSE(channel_->m_input.IsOpen());
    EXPECT_FALSE(channel_->m_output.IsOpen());
    EXPECT_EQ(channel_->Next(300), "");
    EXPECT_FALSE(channel_->Send("echo:x"));
}

TEST_F(FakeLauncherTest, DestroyingWhileThreadsRunGivesNoCallback) {
    std::thread sender([this] { channel_->Send("pair"); });
    sender.join();
    channel_.reset();  // joins both threads; nothing reaches the destroyed object
    SUCCEED();
}

TEST_F(FakeLauncherTest, WritesFromTwoThreadsNeverInterleave) {
    auto writer = [this](char tag) {
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(channel_->Send(std::string("echo:") + tag + std::string(300, tag) + std::to_string(i)));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    int nextA = 0, nextB = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string e = channel_->Next();
        ASSERT_EQ(e.rfind("message:", 0), 0u) << e;
        const char tag = e[8];
        ASSERT_TRUE(tag == 'a' || tag == 'b') << e;
        int& next = tag == 'a' ? nextA : nextB;
        EXPECT_EQ(e, "message:" + std::string(1, tag) + std::string(300, tag) + std::to_string(next));
        ++next;
    }
    EXPECT_EQ(nextA, 50);
    EXPECT_EQ(nextB, 50);
}

TEST_F(FakeLauncherTest, CloseEndsAWriteStuckBehindALauncherThatStoppedReading) {
    ASSERT_TRUE(channel_->Send("stall"));
    ASSERT_EQ(channel_->Next(), "message:stalled");
    // Frames until one no longer fits into the pipe the launcher has stopped emptying.
    std::atomic<int> sent{0};
    std::atomic<bool> writerDone{false};
    std::atomic<bool> lastResult{true};
    std::thread writer([&] {
        const std::string big(60000, 'x');
        while (channel_->Send(big)) {
            ++sent;
        }
        lastResult = false;
        writerDone = true;
    });
    // The writer is stuck once its count stops moving.
    int seen = -1;
    for (int i = 0; i < 100 && sent.load() != seen; ++i) {
        seen = sent.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(writerDone.load()) << "the pipe never filled";
    std::atomic<bool> disconnected{false};
    const auto start = Clock::now();
    std::thread quitter([&] {
        channel_->Disconnect();
        disconnected = true;
    });
    while (!disconnected.load() && Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool closedInTime = disconnected.load();
    EXPECT_TRUE(closedInTime) << "the close waited behind the stuck write";
    if (!closedInTime) {
        launcher_.Stop();  // a broken pipe ends the write, so the threads can be joined
    }
    quitter.join();
    writer.join();
    EXPECT_FALSE(lastResult.load());
    EXPECT_EQ(channel_->Next(), "disconnected");
    EXPECT_EQ(channel_->Next(300), "");
    EXPECT_FALSE(channel_->m_output.IsOpen());
}

// What one FIFO holds before a writer must wait, asked of the system on a FIFO of our own.
int FifoCapacity(const std::string& path) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return -1;
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const int capacity = reader >= 0 ? fcntl(reader, F_GETPIPE_SZ) : -1;
    if (reader >= 0) close(reader);
    unlink(path.c_str());
    return capacity;
}

// The game thread sends while the launcher has stopped reading: no write waits past its limit,
// and the first one that cannot finish fails the connection as a write the pipe refused.
TEST_F(FakeLauncherTest, WriteToALauncherThatStoppedReadingFailsWithinItsLimit) {
    const int capacity = FifoCapacity("/tmp/" + name_ + "_capacity");
    ASSERT_GT(capacity, 0);
    ASSERT_TRUE(channel_->Send("stall"));
    ASSERT_EQ(channel_->Next(), "message:stalled");
    const std::string big(60000, 'x');
    const int kFrame = int(big.size()) + 2;
    // Ends a write that waits for ever by ending the launcher (a broken pipe), and says so.
    std::mutex mutex;
    std::condition_variable wake;
    bool sending = true;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(15), [&] { return !sending; })) {
            rescued = true;
            launcher_.Stop();
        }
    });
    int accepted = 0;
    bool last = true;
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < 64 && last; ++i) {
        const auto start = Clock::now();
        last = channel_->Send(big);
        longest = std::max(longest, Clock::now() - start);
        accepted += last ? 1 : 0;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        sending = false;
    }
    wake.notify_all();
    watchdog.join();
    EXPECT_FALSE(rescued) << "a write waited until the launcher ended";
    EXPECT_FALSE(last) << "the pipe never filled";
    EXPECT_LT(longest, std::chrono::milliseconds(LauncherPipe::kWriteLimitMs + 500));
    EXPECT_LE(accepted, capacity / kFrame + 1);
    EXPECT_EQ(channel_->Next(), "disconnected");
    EXPECT_FALSE(channel_->m_output.IsOpen());
}

TEST(LauncherPipeTest, MissingFifosReportConnectFailedTwice) {
    RecordingChannel channel(UniqueName(), false);
    channel.Start();
    EXPECT_EQ(channel.Next(), "connect-failed");
    EXPECT_EQ(channel.Next(), "connect-failed");
    EXPECT_EQ(channel.Next(200), "");
    EXPECT_FALSE(channel.m_input.IsOpen());
}

// Test-made FIFOs: what the client accepts, and the exact wire bytes it writes.
class OwnFifoTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = UniqueName();
        in_ = "/tmp/" + name_ + "_i";
        out_ = "/tmp/" + name_ + "_o";
    }
    void TearDown() override {
        unlink(in_.c_str());
        unlink(out_.c_str());
    }
    std::string name_, in_, out_;
};

TEST_F(OwnFifoTest, PayloadGoesOutWithLittleEndianLength) {
    ASSERT_EQ(mkfifo(in_.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(out_.c_str(), 0600), 0);
    // Our reading end of "_i" first, so the client's writer can open.
    const int reader = open(in_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RecordingChannel channel(name_, false);
    channel.Start();
    const int writer = open(out_.c_str(), O_WRONLY);  // blocks until the client reads "_o"
    ASSERT_GE(writer, 0);
    EXPECT_EQ(channel.Next(), "connected");
    const uint8_t payload[] = {1, 2, 3};
    ASSERT_TRUE(channel.m_output.Write(payload, 3));
    uint8_t got[8] = {};
    ssize_t n = -1;
    for (int i = 0; i < 200 && n <= 0; ++i) {
        n = read(reader, got, sizeof got);
        if (n <= 0) usleep(5000);
    }
    ASSERT_EQ(n, 5);
    const uint8_t expected[] = {3, 0, 1, 2, 3};
    EXPECT_EQ(0, memcmp(got, expected, 5));
    // Longer than a frame can say: refused, not cut.
    std::vector<uint8_t> tooLong(65536, 7);
    EXPECT_FALSE(channel.m_output.Write(tooLong.data(), tooLong.size()));
    EXPECT_TRUE(channel.m_output.IsOpen());
    channel.Shutdown();
    close(writer);
    close(reader);
}

TEST_F(OwnFifoTest, WaitsForAReaderWithoutConnectingAndStillStopsPromptly) {
    ASSERT_EQ(mkfifo(in_.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(out_.c_str(), 0600), 0);
    auto channel = std::make_unique<RecordingChannel>(name_, false);
    channel->Start();
    // Nobody reads "_i": the output pipe keeps waiting and no connection is reported.
    EXPECT_EQ(channel->Next(300), "");
    EXPECT_TRUE(channel->m_input.IsOpen());
    EXPECT_FALSE(channel->m_output.IsOpen());
    const auto start = Clock::now();
    channel.reset();
    // The open is retried in 10 ms steps; a wait that ignored the stop would never end.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(OwnFifoTest, RefusesFifosThatAreNotOursAlone) {
    struct Case {
        const char* what;
        int kind;  // 0 FIFO 0666, 1 symlink to a good FIFO, 2 regular file 0600
    };
    const Case cases[] = {{"world-writable FIFO", 0}, {"symbolic link", 1}, {"regular file", 2}};
    for (const Case& c : cases) {
        unlink(in_.c_str());
        unlink(out_.c_str());
        const std::string target = "/tmp/" + name_ + "_target";
        unlink(target.c_str());
        if (c.kind == 0) {
            ASSERT_EQ(mkfifo(out_.c_str(), 0600), 0);
            chmod(out_.c_str(), 0666);
        } else if (c.kind == 1) {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            ASSERT_EQ(symlink(target.c_str(), out_.c_str()), 0);
        } else {
            const int fd = open(out_.c_str(), O_CREAT | O_WRONLY, 0600);
            close(fd);
        }
        RecordingChannel channel(name_, false);
        channel.Start();
        // "_o" is refused; "_i" is missing: two failures, never a connection.
        EXPECT_EQ(channel.Next(), "connect-failed") << c.what;
        EXPECT_EQ(channel.Next(), "connect-failed") << c.what;
        EXPECT_FALSE(channel.m_input.IsOpen()) << c.what;
        channel.Shutdown();
        unlink(target.c_str());
    }
}

TEST_F(OwnFifoTest, ServerSideCreatesPrivateFifosAndRemovesThem) {
    {
        RecordingChannel server(name_, true);
        server.Start();
        struct stat info {};
        for (int i = 0; i < 2000 && (stat(in_.c_str(), &info) != 0 || stat(out_.c_str(), &info) != 0); ++i) {
            usleep(5000);
        }
        ASSERT_EQ(stat(in_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(out_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // A client channel of our own talks to it.
        RecordingChannel client(name_, false);
        client.Start();
        EXPECT_EQ(client.Next(), "connected");
        EXPECT_EQ(server.Next(), "connected");
        ASSERT_TRUE(server.Send("to-client"));
        EXPECT_EQ(client.Next(), "message:to-client");
        ASSERT_TRUE(client.Send("to-server"));
        EXPECT_EQ(server.Next(), "message:to-server");
        client.Shutdown();
        server.Disconnect();
        EXPECT_EQ(server.Next(), "disconnected");
    }
    struct stat info {};
    EXPECT_NE(stat(in_.c_str(), &info), 0);
    EXPECT_NE(stat(out_.c_str(), &info), 0);
}

}  // namespace
}  // namespace mrv
