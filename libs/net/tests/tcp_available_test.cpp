// TcpSocket::GetAvailableBytes against a real loopback peer: the system's count plus the ring,
// nothing once closed, and a failed query that closes the socket and keeps its error.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "LoopbackListener.h"
#include "net/socket/TcpSocket.h"

namespace mrv {
namespace {

class TcpAvailableTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket_ = std::make_unique<TcpSocket>(server_.HostPort().c_str(), 1048576, 10240, 131072, 8192, true);
        ASSERT_EQ(socket_->GetState(), TcpSocket::kConnected);
        ASSERT_GE(server_.Accept(), 0);
    }

    // Polls until the socket reports want bytes (bounded).
    uint64_t WaitAvailable(uint64_t want) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        uint64_t n = socket_->GetAvailableBytes();
        while (n < want && std::chrono::steady_clock::now() < deadline) {
            usleep(1000);
            n = socket_->GetAvailableBytes();
        }
        return n;
    }

    test::LoopbackListener server_;
    std::unique_ptr<TcpSocket> socket_;
};

TEST_F(TcpAvailableTest, CountsTheSystemsBytesAndTheRing) {
    EXPECT_EQ(socket_->GetAvailableBytes(), 0u);
    std::vector<uint8_t> data(100, 0x5A);
    ASSERT_TRUE(server_.SendAll(data.data(), data.size()));
    EXPECT_EQ(WaitAvailable(100), 100u);
    uint8_t first[10];
    ASSERT_EQ(socket_->Read(first, sizeof first), 10u);
    // The read moved everything into the ring; the total is what is left.
    EXPECT_EQ(socket_->BufferedBytes(), 90u);
    EXPECT_EQ(socket_->GetAvailableBytes(), 90u);
    ASSERT_TRUE(server_.SendAll(data.data(), 50));
    EXPECT_EQ(WaitAvailable(140), 140u);
    EXPECT_EQ(socket_->LastError(), 0);
    socket_->Close();
    EXPECT_EQ(socket_->GetAvailableBytes(), 0u);
}

TEST_F(TcpAvailableTest, AFailedQueryClosesTheSocketAndKeepsTheError) {
    // The descriptor now names a device that has no readable count.
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    ASSERT_GE(dup2(devnull, socket_->Endpoint().descriptor), 0);
    close(devnull);
    EXPECT_EQ(socket_->GetAvailableBytes(), 0u);
    EXPECT_EQ(socket_->GetState(), TcpSocket::kClosed);
    EXPECT_EQ(socket_->Endpoint().descriptor, -1);
    EXPECT_EQ(socket_->LastError(), ENOTTY);
}

}  // namespace
}  // namespace mrv
