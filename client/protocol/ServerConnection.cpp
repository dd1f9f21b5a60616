// One game-server link: connect, close, the send queue and its flush, the inbound buffer.
#include "client/protocol/ServerConnection.h"

#include <atomic>
#include <cstdio>

namespace mrv {

namespace {

// The game connection's socket: ring, send buffer, system buffers, buffered sending.
constexpr int kReceiveRing = 1048576;
constexpr int kSendBuffer = 10240;
constexpr int kSystemReceive = 131072;
constexpr int kSystemSend = 8192;

}  // namespace

ServerConnection::ServerConnection() : m_inbound(kInboundCapacity)
{
    for (QueueNode& node : m_inlineNodes) {
        node.isInline = true;
    }
}

ServerConnection::~ServerConnection()
{
    m_inCipher.reset();
    DropQueue();
    m_outCipher.reset();
    m_retiredSocket.reset();
    m_socket.reset();
}

void ServerConnection::Connect(const char* host, uint16_t port)
{
    m_outCipher.reset();
    m_inCipher.reset();
    // A new socket is a new stream: nothing half-read of the old one carries over.
    ResetPacketState();
    m_currentLength = -1;
    m_needOpcodeByte = true;
    char address[300];
    std::snprintf(address, sizeof address, "%s:%u", host, unsigned(port));
    m_socket = std::make_shared<TcpSocket>(address, kReceiveRing, kSendBuffer, kSystemReceive, kSystemSend, true);
    if (m_socket->GetState() != TcpSocket::kConnected && m_socket->LastError() != 0) {
        Close();
    }
}

void ServerConnection::Close()
{
    if (m_socket) {
        FlushSendQueue();
        ResetPacketState();
        m_socket->Close();
        m_socket.reset();
        DropQueue();
        static std::atomic<uint64_t> s_closes{0};
        m_closeSerial = ++s_closes;
    }
    // A new session must not start in the middle of a two-byte opcode.
    m_needOpcodeByte = true;
    m_bytesSent = 0;
    m_bytesReceived = 0;
}

// Asking carries a pending connect on (it never waits), so the owners' polls drive it.
bool ServerConnection::IsConnected() const
{
    return m_socket && m_socket->PollConnect() == TcpSocket::kConnected;
}

bool ServerConnection::IsConnecting() const
{
    return m_socket && m_socket->PollConnect() == TcpSocket::kConnecting;
}

uint64_t ServerConnection::GetAvailableBytes()
{
    if (!IsConnected()) {
        return 0;
    }
    return m_socket->GetAvailableBytes();
}

PacketT& ServerConnection::ReadInbound(uint64_t n, size_t offset)
{
    uint64_t count = 0;
    if (m_socket && offset < m_inbound.Size()) {
        const uint64_t room = m_inbound.Size() - offset;
        count = m_socket->Read(m_inbound.Data() + offset, n < room ? n : room);
    }
    if (offset == 0) {
        m_inbound.position = count == n ? 0 : count;
    } else {
        m_inbound.position = offset + count;
    }
    return m_inbound;
}

void ServerConnection::DropCiphers()
{
    m_outCipher.reset();
    m_inCipher.reset();
}

void ServerConnection::ResetPacketState()
{
    m_currentOpcode = -1;
    m_packetReady = false;
}

void ServerConnection::RetireSocket()
{
    if (m_socket) {
        m_retiredSocket = std::move(m_socket);
        m_socket.reset();
    }
}

ServerConnection::QueueNode* ServerConnection::TakeNode()
{
    if (m_freeNodes != nullptr) {
        QueueNode* node = m_freeNodes;
        m_freeNodes = node->next;
        node->next = nullptr;
        return node;
    }
    if (m_inlineTaken < kInlineQueueNodes) {
        return &m_inlineNodes[m_inlineTaken++];
    }
    ++m_heapNodes;
    return new QueueNode();
}

void ServerConnection::ReturnNode(QueueNode* node)
{
    node->packet.reset();
    node->previous = nullptr;
    if (node->isInline) {
        node->next = m_freeNodes;
        m_freeNodes = node;
    } else {
        --m_heapNodes;
        delete node;
    }
}

void ServerConnection::Unlink(QueueNode* node)
{
    (node->previous ? node->previous->next : m_head) = node->next;
    (node->next ? node->next->previous : m_tail) = node->previous;
    node->next = nullptr;
    --m_queuedCount;
}

void ServerConnection::QueuePacket(const std::shared_ptr<OutgoingPacket>& packet)
{
    QueueNode* node = TakeNode();
    node->packet = packet;
    node->previous = m_tail;
    node->next = nullptr;
    (m_tail ? m_tail->next : m_head) = node;
    m_tail = node;
    ++m_queuedCount;
    packet->Freeze();
    node->length = packet->Length();
    m_queuedBytes += node->length;
}

bool ServerConnection::FlushSendQueue()
{
    if (!m_socket) {
        return false;
    }
    const TcpSocket::State state = m_socket->PollConnect();
    if (m_head == nullptr && (state != TcpSocket::kConnected || m_socket->PendingSendBytes() == 0)) {
        return true;
    }
    if (state != TcpSocket::kConnected) {
        return false;
    }
    while (m_head != nullptr) {
        QueueNode* node = m_head;
        const int32_t length = node->length;
        if (length > 0) {
            if (m_socket->Write(node->packet->Buffer().Data(), uint64_t(length)) == 0) {
                break;
            }
            m_bytesSent += length;
            m_queuedBytes -= length;
        }
        Unlink(node);
        ReturnNode(node);
    }
    // A send error closes the socket: the packets did not go out. A peer that answers and closes
    // right after taking them does not make this flush a failed one: its answer is still read.
    // What the system could not take now stays in the socket, and what did not fit there stays
    // queued, both for the next flush: a flush never waits for the peer.
    return m_socket->FlushSendBuffer();
}

void ServerConnection::DropQueue()
{
    while (m_head != nullptr) {
        QueueNode* node = m_head;
        Unlink(node);
        ReturnNode(node);
    }
    m_queuedBytes = 0;
}

void ServerConnection::ClearSendQueue()
{
    DropQueue();
}

void ServerConnection::InstallSessionCiphers(const uint32_t key[4])
{
    auto out = std::make_unique<IsaacRandom>();
    out->Seed(key);
    const uint32_t receiveKey[4] = {key[0] + kReceiveSeedOffset, key[1] + kReceiveSeedOffset,
                                    key[2] + kReceiveSeedOffset, key[3] + kReceiveSeedOffset};
    auto in = std::make_unique<IsaacRandom>();
    in->Seed(receiveKey);
    m_outCipher = std::move(out);
    m_inCipher = std::move(in);
}

}  // namespace mrv
