// Messages 17 and 18 of a store move reach the launcher over the real launcher pipes: the
// test plays the launcher's end of the FIFO pair.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/file/UserPaths.h"
#include "net/launcher/LauncherChannel.h"
#include "storage/FileMoveObserver.h"
#include "storage/FileSystemSQL.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

// Runs both ends of one launcher channel in a single process, with each end queueing its callbacks
// as byte vectors for the test thread to take in order. Once both ends are connected, changing the
// cache root moves an open store, and what the client end writes about it is read back at the
// launcher end.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

class Channel final : public LauncherChannel, public ILauncherMessageSink {
public:
    Channel(const std::string& name, bool isServer) : LauncherChannel(name.c_str(), isServer) {}
    // Shutdown runs here, while the queue, mutex and condition variable still exist; they are
    // already destroyed when the base destructor runs, and callbacks push into them.
    ~Channel() override { Shutdown(); }

    void OnConnected() override { Push({}); }
    void OnDisconnected() override {}
    void OnConnectFailed() override {
        LauncherChannel::OnConnectFailed();
        // One byte keeps a failed connect distinct from the empty "connected" event, so the test's
        // empty() check fails at once instead of timing out.
        Push({0xFF});
    }
    void OnMessage(PacketT& message) override {
        Push(std::vector<uint8_t>(message.Data(), message.Data() + message.Size()));
    }
    bool SendLauncherMessage(const uint8_t* payload, size_t size) override { return m_output.Write(payload, size); }

    // The next event (empty for "connected"); false after 5 s.
    bool Next(std::vector<uint8_t>& out) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers an event pushed before the wait began, whose notification
        // nobody heard.
        if (!m_cv.wait_for(lock, std::chrono::seconds(5), [this] { return !m_events.empty(); })) return false;
        out = std::move(m_events.front());
        m_events.pop_front();
        return true;
    }

private:
    void Push(std::vector<uint8_t> e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::vector<uint8_t>> m_events;
};

TEST(LauncherMoveTest, MoveReportsTravelOverTheLauncherPipes) {
    // The process id fills the low 32 bits, so pid 0x1234 gives 0x5700001234 and parallel runs get
    // separate pipes.
    const std::string name = LauncherChannelName(0x5700000000ULL | static_cast<unsigned>(::getpid()));
    Channel launcher(name, true);
    Channel client(name, false);
    launcher.Start();
    // The launcher's end makes the FIFOs; the client only opens them once they are there.
    const std::string input = LauncherPipe::PathFor(name, false, false);
    const std::string output = LauncherPipe::PathFor(name, false, true);
    ASSERT_TRUE(testing::WaitFor(
        [&] { return ::access(input.c_str(), F_OK) == 0 && ::access(output.c_str(), F_OK) == 0; }));
    client.Start();
    std::vector<uint8_t> event;
    // Taking the connect event off each queue leaves the move report as the launcher's next event.
    ASSERT_TRUE(launcher.Next(event));
    EXPECT_TRUE(event.empty());
    ASSERT_TRUE(client.Next(event));
    EXPECT_TRUE(event.empty());

    auto store = FileSystemSQL::Open("ShaderManager", FolderKind::CacheFolder, "game", false);
    FileSystemSQL::PostKeyedRequest(store, "program", StoreBytes{'p'}, 0, nullptr, nullptr);
    // The store's file must exist before the root changes, as a store without one moves silently.
    ASSERT_TRUE(testing::Drain(store));
    const std::string oldFile = store->GetDatabasePath();
    const std::string root = testing::MakeTempDir("/dev/shm");
    testing::FoldersToRemoveAtExit().push_back(root);
    const std::string newFile = root + "/game/ShaderManager.kcache";
    {
        // Both reports are sent before SetCacheFolder returns, so the observer can go before they
        // are read.
        FileMoveObserver observer(&client);
        ASSERT_TRUE(SetCacheFolder(root.c_str()));
    }
    ASSERT_TRUE(launcher.Next(event));
    EXPECT_EQ(event, testing::MoveStartedMessage(oldFile, newFile));
    ASSERT_TRUE(launcher.Next(event));
    EXPECT_EQ(event, testing::MoveFinishedMessage(0, oldFile, newFile));
    EXPECT_EQ(store->GetDatabasePath(), newFile);
}

}  // namespace
}  // namespace mrv
