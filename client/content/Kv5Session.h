// One running TCP session of the content protocol as the content worker drives it: the urgent
// and prefetch request lists, the 10-byte message buffer, and the reassembly of chunked,
// possibly interleaved replies into containers handed to each request's callback. Everything
// here runs on the worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class TcpSocket;

// Called with archive, group, the received container (plus its spare bytes), the requester's
// descriptor and the urgent flag.
using Kv5ReplyCallback =
    std::function<void(uint32_t archive, uint32_t group, const std::shared_ptr<PacketT>& data, PacketT& descriptor,
                       bool urgent)>;

struct Kv5Request {
    int32_t key = 0;
    uint32_t archive = 0;
    uint32_t group = 0;
    uint8_t urgent = 0;
    uint32_t spare = 0;
    PacketT descriptor;
    uint32_t requestClass = 0;
    Kv5ReplyCallback callback;
    // Empty until the container header has arrived; its position counts the bytes stored.
    std::shared_ptr<PacketT> data;
    uint8_t sent = 0;
};

class Kv5Session {
public:
    static constexpr size_t kListCapacity = 500;
    static constexpr uint32_t kFrameSize = 10;
    static constexpr uint32_t kChunkSize = 102400;
    static constexpr uint32_t kReplyHeaderSize = 5;
    static constexpr uint64_t kIdleLimitMs = 30000;
    static constexpr int kReadAttempts = 500;

    Kv5Session();
    ~Kv5Session();
    Kv5Session(const Kv5Session&) = delete;
    Kv5Session& operator=(const Kv5Session&) = delete;

    // Key of a request or reply: the low 24 bits of the group above the archive byte.
    static int32_t MakeKey(uint32_t archive, uint32_t group)
    {
        return int32_t((group << 8) | (archive & 0xFF));
    }

    // True when queued or covered by a queued request, false when its list is full.
    bool QueueRequest(uint32_t archive, uint32_t group, uint32_t spare, bool urgent, Kv5ReplyCallback callback,
                      PacketT&& descriptor, uint32_t requestClass);
    // Begins the session on a socket that passed the handshake: session start, message 03.
    void Start(std::shared_ptr<TcpSocket> socket, uint64_t nowMs);
    // One pass: idle rule, sending, receiving. True when the worker must connect again.
    bool Step(uint64_t nowMs);
    // Delivers the finished container of the current reply.
    void CompleteReply();
    // The six bytes 07 00 00 00 00 00, unframed; they leave with the next flush.
    void SendMessage07();

    // Hands every waiting request to visit and empties both lists (no callback is called).
    void AbandonAll(const std::function<void(const Kv5Request&)>& visit);

    bool HasSocket() const { return m_socket != nullptr; }
    const std::shared_ptr<TcpSocket>& Socket() const { return m_socket; }
    size_t UrgentCount() const { return m_urgent.size(); }
    size_t PrefetchCount() const { return m_prefetch.size(); }
    // The entry of a key in one list, or null.
    const Kv5Request* Find(bool urgent, int32_t key) const;

private:
    using List = std::vector<Kv5Request>;

    static List::iterator LowerBound(List& list, int32_t key);
    static Kv5Request* FindIn(List& list, int32_t key);
    static void Remove(List& list, int32_t key);
    void Insert(List& list, Kv5Request&& request);
    // False when the frame did not go into the send buffer (full, or the socket closed).
    bool SendFrame(const uint8_t* message, size_t size);
    void SendUnsent(List& list);
    void CloseSocket();
    bool ClosedWithRequests() const;
    // Reads into the reply or container header of the current reply; false on a protocol error.
    bool ReceiveOnce(uint64_t available);

    std::shared_ptr<TcpSocket> m_socket;
    uint64_t m_lastActivity = 0;
    uint8_t m_frame[kFrameSize] = {};
    List m_urgent;
    List m_prefetch;
    uint8_t m_replyHeader[kReplyHeaderSize] = {};
    uint32_t m_replyHeaderFill = 0;
    uint8_t m_containerHeader[5] = {};
    uint32_t m_containerHeaderFill = 0;
    uint32_t m_chunkCount = 0;
    int32_t m_currentKey = -1;
    List* m_currentList = nullptr;
};

}  // namespace mrv
