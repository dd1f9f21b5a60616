// The client's end of one game-server link: the TCP socket, the queue of outgoing packets, the
// two opcode ciphers and the inbound buffer with the read state of the server packet that is
// arriving. Used on the "Main" thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/protocol/OutgoingPacket.h"
#include "core/container/Packet.h"
#include "core/crypto/IsaacRandom.h"
#include "net/socket/TcpSocket.h"

namespace mrv {

class ServerConnection {
public:
    // The largest legal server packet: a two-byte opcode and a VarShort payload of 65,535 bytes.
    static constexpr size_t kInboundCapacity = 2 + 65535;
    static constexpr int kInlineQueueNodes = 16;
    // The receive cipher's seed is the send seed plus this, word by word (mod 2^32).
    static constexpr uint32_t kReceiveSeedOffset = 50;

    ServerConnection();
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Drops both ciphers and replaces the socket by a new one to host:port; the packet being
    // read starts afresh. An attempt that has already failed with an error closes the
    // connection; queued packets stay.
    void Connect(const char* host, uint16_t port);
    // Writes what is queued if it still can, closes and forgets the socket and the queue.
    void Close();

    // A process-wide serial given by each Close that ended a socket (0: never), which orders
    // closes across connections.
    uint64_t CloseSerial() const { return m_closeSerial; }

    bool IsConnected() const;
    bool IsConnecting() const;
    uint64_t GetAvailableBytes();
    // Reads up to n bytes into the inbound buffer at offset. Offset 0: the position becomes 0
    // when all n came, else the count read; otherwise it stands after the bytes read.
    PacketT& ReadInbound(uint64_t n, size_t offset = 0);
    void ResetPacketState();
    // Parks the socket open in the retired slot (a world switch keeps the old session).
    void RetireSocket();
    void ReleaseRetiredSocket() { m_retiredSocket.reset(); }

    void QueuePacket(const std::shared_ptr<OutgoingPacket>& packet);
    // Writes the queued packets and sends them; false without a connected socket, or when the
    // send failed and closed it. Packets the send buffer cannot take yet stay queued.
    bool FlushSendQueue();
    void ClearSendQueue();

    // The one place that states a session's ciphers: send = ISAAC(k0..k3), receive =
    // ISAAC(k0 + 50 .. k3 + 50). Replaces (and deletes) any installed pair.
    void InstallSessionCiphers(const uint32_t key[4]);
    // No cipher on either direction (the login exchange runs in the clear).
    void DropCiphers();
    IsaacRandom* OutCipher() const { return m_outCipher.get(); }
    IsaacRandom* InCipher() const { return m_inCipher.get(); }

    const std::shared_ptr<TcpSocket>& Socket() const { return m_socket; }
    const std::shared_ptr<TcpSocket>& RetiredSocket() const { return m_retiredSocket; }
    PacketT& Inbound() { return m_inbound; }
    int32_t QueuedBytes() const { return m_queuedBytes; }
    size_t QueuedPackets() const { return m_queuedCount; }
    int32_t BytesSent() const { return m_bytesSent; }
    int InlineNodesTaken() const { return m_inlineTaken; }
    int HeapNodesInUse() const { return m_heapNodes; }

    // Read state of the arriving server packet, driven by the dispatcher's reader.
    int32_t m_currentOpcode = -1;
    int32_t m_currentLength = -1;
    bool m_needOpcodeByte = true;
    bool m_packetReady = false;
    int32_t m_bytesReceived = 0;

private:
    struct QueueNode {
        std::shared_ptr<OutgoingPacket> packet;
        // The packet's length when it was queued.
        int32_t length = 0;
        QueueNode* previous = nullptr;
        QueueNode* next = nullptr;
        bool isInline = false;
    };

    QueueNode* TakeNode();
    void ReturnNode(QueueNode* node);
    void Unlink(QueueNode* node);
    void DropQueue();

    std::shared_ptr<TcpSocket> m_socket;
    std::shared_ptr<TcpSocket> m_retiredSocket;
    std::unique_ptr<IsaacRandom> m_outCipher;
    std::unique_ptr<IsaacRandom> m_inCipher;

    QueueNode m_inlineNodes[kInlineQueueNodes];
    int m_inlineTaken = 0;
    QueueNode* m_freeNodes = nullptr;
    QueueNode* m_head = nullptr;
    QueueNode* m_tail = nullptr;
    size_t m_queuedCount = 0;
    int m_heapNodes = 0;
    int32_t m_queuedBytes = 0;

    PacketT m_inbound;
    int32_t m_bytesSent = 0;
    uint64_t m_closeSerial = 0;
};

// The connection a sender bound to none gets when neither the world nor the lobby is connected.
extern const std::shared_ptr<ServerConnection> NoConnection;

}  // namespace mrv
