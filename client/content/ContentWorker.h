// What the archive store needs of its content worker: a worker thread with a connect request
// the store raises from the Main thread, and a message handler run on the Main thread for every
// message the worker posts. The content worker derives from it; tests derive their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/container/Packet.h"
#include "core/thread/WorkerThread.h"

namespace mrv {

// Task kinds, store to worker (the first byte of each task).
namespace ContentTask {
enum : uint8_t {
    Configure = 2,
    FetchMasterIndex = 10,
    FetchIndex = 20,
    FetchGroup = 30,
    FetchMasterIndexHttp = 40,
};
}  // namespace ContentTask

// Message kinds, worker to store (the first byte of each message).
namespace ContentMessage {
enum : uint8_t {
    ConnectionStatusMessage = 6,
    MasterIndexMessage = 10,
    IndexResultMessage = 20,
    GroupResultMessage = 30,
    HttpMasterIndexMessage = 40,
};
}  // namespace ContentMessage

// FetchGroup flag bits.
enum : uint8_t {
    kFetchViaHttp = 1,
    kFetchUrgent = 2,
    kFetchSent = 4,
    kFetchDigest = 8,
    kFetchKeepContainer = 16,
};

constexpr uint32_t kFetchIndexTaskSize = 70;
constexpr uint32_t kFetchGroupTaskSize = 21;
constexpr uint32_t kFetchGroupTaskSizeWithDigest = 85;

class ContentWorker : public WorkerThread {
public:
    using MessageHandler = std::function<void(PacketT&)>;

    explicit ContentWorker(int startMode) : WorkerThread(startMode) {}

    // Set by the store (any thread) when it posts a fetch that needs a session.
    std::atomic<bool> needConnect{true};
    // Set by the worker while it holds a TCP socket (read by the load tracker's rate sample).
    std::atomic<bool> holdsTcpSocket{false};

    // Main thread: the handler gets each message with its position at the first byte.
    void SetMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }
    void OnCallback(const std::shared_ptr<PacketT>& packet) override;

private:
    MessageHandler m_messageHandler;
};

// The Configure task: kind 2, the primary address, the HTTP base URL and the alternate address
// as zero-terminated texts, the game id (a byte the worker skips), a big-endian u16 handshake
// length and the handshake, a big-endian u16 reply word count. Null when the handshake passes
// 65,535 bytes.
std::shared_ptr<PacketT> MakeConfigureTask(const std::string& primaryAddress, const std::string& httpBaseUrl,
                                           const std::string& alternateAddress, const uint8_t* handshake,
                                           uint16_t handshakeSize, uint16_t replyWordCount, uint8_t gameId = 0);

// The HTTP base URL of a Configure task; false when the task is cut or of another kind.
bool ReadConfigureHttpBase(const PacketT& task, std::string& httpBaseUrl);

}  // namespace mrv
