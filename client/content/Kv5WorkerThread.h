// The content worker: the named worker thread that owns the content server connection. It
// opens, keeps and reopens the TCP session, queues the store's requests in its session or its
// HTTP fetcher, checks and decodes what arrives and reports every result and every change of
// the connection to the archive store as a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/content/ContentWorker.h"
#include "client/content/Kv5HttpFetcher.h"
#include "client/content/Kv5Session.h"
#include "core/container/Packet.h"

namespace mrv {

class TcpSocket;
struct PoolEntry;

enum class Kv5ConnectionState : uint32_t {
    NotStarted = 0,
    AwaitingStatus = 1,
    AwaitingReplyWords = 2,
    Running = 3,
};

// What an index reply is checked against: expected CRC, digest flag (1), expected digest.
struct IndexExpectation {
    static constexpr uint32_t kSize = 69;
    uint8_t bytes[kSize] = {};
};

// The worker's messages to the store, each one shared packet from the pool, position 0.
struct ConnectionStatusMessage {
    // 6, attempts, status: 0 for a started session, 0xFFFFFFFF for a failed attempt, else the
    // refusing status byte.
    static std::shared_ptr<PacketT> Make(uint32_t attempts, uint32_t status);
};
struct MasterIndexMessage {
    // 10, u16 length, the container as received; length 0 when it failed.
    static std::shared_ptr<PacketT> Make(const uint8_t* data, uint16_t size);
};
struct IndexResultMessage {
    // 20, archive, 0, u32 length, the decoded index.
    static std::shared_ptr<PacketT> Make(uint8_t archive, const PacketT& decoded);
    // 20, archive, code (1 CRC, 2 digest, 3 decoding failed or not queued).
    static std::shared_ptr<PacketT> MakeFailure(uint8_t archive, uint8_t code);
};
struct HttpMasterIndexMessage {
    // 40, u16 length, the container as fetched over HTTP; length 0 when it failed.
    static std::shared_ptr<PacketT> Make(const uint8_t* data, uint16_t size);
};

// Registers the worker type "Kv5WorkerThread" with the worker registry.
void RegisterKv5WorkerType();

class Kv5WorkerThread : public ContentWorker {
public:
    static constexpr const char* kTypeName = "Kv5WorkerThread";
    static constexpr const char* kScriptName = "tn2client-kv5-worker.js";
    static constexpr int kTickPeriodMs = 5;
    static constexpr uint64_t kPoolBlockSize = 16256;
    static constexpr uint64_t kPoolBlockCount = 4;
    static constexpr uint64_t kPoolAlignment = 64;
    static constexpr uint64_t kReconnectDelayMs = 1000;
    // A connection whose handshake has no answer by then counts as a failed attempt.
    static constexpr uint64_t kHandshakeLimitMs = 30000;
    static constexpr uint32_t kFailedStatus = 0xFFFFFFFFu;
    static constexpr size_t kReadBufferSize = 1000;
    static constexpr int kSocketReceiveRing = 4194304;
    static constexpr int kSocketSendBuffer = 10240;
    static constexpr int kSocketSystemReceive = 1048576;
    static constexpr int kSocketSystemSend = 8192;
    // Worker tasks of the Main thread's requests, outside the store's kinds.
    static constexpr uint8_t kTaskCloseSocket = 0xF0;
    static constexpr uint8_t kTaskSendMessage07 = 0xF1;
    // Kind, big-endian u16 length, the handshake bytes.
    static constexpr uint8_t kTaskSetHandshake = 0xF2;

    Kv5WorkerThread();
    ~Kv5WorkerThread() override;

    void OnTick(uint64_t nowNs, float elapsedSeconds) override;
    void ProcessTask(const std::shared_ptr<PacketT>& packet) override;

    // One step of the connection, the session and the fetcher (worker thread).
    void NetworkStep(uint64_t nowMs);

    // Main thread: carried out on the worker's thread as tasks.
    void CloseSocket();
    void SendMessage07();
    // The handshake the next connection opens with, in place of the Configure task's (or the
    // last one set); a session already started keeps its own. False, posting nothing, for more
    // than 65,535 bytes.
    bool SetHandshake(const uint8_t* data, size_t size);

    // Worker thread: the messages to the store.
    void PostConnectionStatus(uint32_t attempts, uint32_t status);
    void PostGroupFailure(uint32_t archive, uint32_t group, bool urgent, uint8_t code);
    void PostIndexFailure(uint32_t archive, uint8_t code);
    void PostMasterIndexFailure();
    void PostHttpMasterIndexFailure();

    // Read from any thread for tests and statistics.
    Kv5ConnectionState State() const { return m_stateView.load(); }
    uint64_t StepCount() const { return m_stepCount.load(); }
    bool Configured() const { return m_configured.load(); }
    // The private pool, once configured (its entry lives with the worker's thread).
    const PoolEntry* PrivatePool() const { return m_privatePool.load(); }
    uint64_t ReceivedIndexBytes() const { return m_receivedIndexBytes.load(); }
    uint64_t ReceivedGroupBytes() const { return m_receivedGroupBytes.load(); }

private:
    void Configure(PacketT& task);
    void ReplaceHandshake(PacketT& task);
    void SetAddresses(std::string primary, std::string httpBaseUrl, std::string alternate);
    void ResetConnectionState();
    void FetchMasterIndex();
    void FetchIndex(PacketT& task);
    void FetchGroup(PacketT& task);
    void FetchMasterIndexHttp();
    void DoCloseSocket();
    void ReleaseSocket();
    void SetState(Kv5ConnectionState state);
    bool SocketConnected() const;

    void OnIndexReply(uint32_t archive, uint32_t group, const std::shared_ptr<PacketT>& data,
                      PacketT& expectation);
    void OnMasterIndexReply(const std::shared_ptr<PacketT>& data);
    void OnHttpMasterIndexReply(const std::shared_ptr<PacketT>& data);
    // The container's bytes, or null when the message's u16 length cannot carry them.
    static const uint8_t* MasterIndexBytes(const std::shared_ptr<PacketT>& data, uint16_t& size);
    void OnGroupReply(uint32_t archive, uint32_t group, const std::shared_ptr<PacketT>& data,
                      PacketT& expectation, bool urgent);
    void Post(std::shared_ptr<PacketT> message);

    std::shared_ptr<TcpSocket> m_socket;
    std::unique_ptr<Kv5Session> m_session;
    std::unique_ptr<Kv5HttpFetcher> m_fetcher;
    std::string m_currentAddress;
    std::string m_httpBaseUrl;
    std::string m_primaryAddress;
    std::string m_alternateAddress;
    bool m_useAlternate = false;
    std::vector<uint8_t> m_handshake;
    uint32_t m_replyWordCount = 31;
    std::atomic<uint64_t> m_receivedIndexBytes{0};
    std::atomic<uint64_t> m_receivedGroupBytes{0};
    bool m_attemptOpen = false;
    uint64_t m_lastConnectTime = 0;
    uint32_t m_attempts = 0;
    Kv5ConnectionState m_state = Kv5ConnectionState::NotStarted;
    uint8_t m_readBuffer[kReadBufferSize] = {};
    // Reply-word bytes still to discard.
    uint64_t m_replyBytesLeft = 0;

    std::atomic<Kv5ConnectionState> m_stateView{Kv5ConnectionState::NotStarted};
    std::atomic<uint64_t> m_stepCount{0};
    std::atomic<bool> m_configured{false};
    std::atomic<const PoolEntry*> m_privatePool{nullptr};
};

}  // namespace mrv
