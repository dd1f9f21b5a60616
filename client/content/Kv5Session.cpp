// The content session: request lists, frames and chunked reply assembly.
#include "client/content/Kv5Session.h"

#include <algorithm>
#include <cstring>

#include "client/content/ContentTypes.h"
#include "core/container/SharedPacket.h"
#include "net/socket/TcpSocket.h"

namespace mrv {

namespace {

// Start sends the first two messages as frames through SendFrame; SendMessage07 writes the last
// one as it stands.
constexpr uint8_t kSessionStart[] = {0x06, 0x00, 0x00, 0x05, 0x00, 0x00, 0x03, 0x99};
constexpr uint8_t kMessage03[] = {0x03};
constexpr uint8_t kMessage07[] = {0x07, 0x00, 0x00, 0x00, 0x00, 0x00};

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

Kv5Session::Kv5Session()
{
    // QueueRequest refuses a request once its list holds kListCapacity entries, so with this
    // reserve an insert does not reallocate.
    m_urgent.reserve(kListCapacity);
    m_prefetch.reserve(kListCapacity);
}

Kv5Session::~Kv5Session() = default;

// Both lists are sorted by key as a signed number. Lookup, insert and removal all go through this
// search, so they agree on the order even for negative keys.
Kv5Session::List::iterator Kv5Session::LowerBound(List& list, int32_t key)
{
    return std::lower_bound(list.begin(), list.end(), key,
                            [](const Kv5Request& entry, int32_t k) { return entry.key < k; });
}

// The pointer leads into the vector and is good only until the next insert or erase in that list.
// ReceiveOnce therefore keeps the key between calls and looks the entry up again.
Kv5Request* Kv5Session::FindIn(List& list, int32_t key)
{
    const auto at = LowerBound(list, key);
    return at != list.end() && at->key == key ? &*at : nullptr;
}

const Kv5Request* Kv5Session::Find(bool urgent, int32_t key) const
{
    return FindIn(const_cast<List&>(urgent ? m_urgent : m_prefetch), key);
}

void Kv5Session::Remove(List& list, int32_t key)
{
    const auto at = LowerBound(list, key);
    if (at != list.end() && at->key == key) {
        list.erase(at);
    }
}

void Kv5Session::Insert(List& list, Kv5Request&& request)
{
    const auto at = LowerBound(list, request.key);
    list.insert(at, std::move(request));
}

// A key waits in one list at a time: an urgent request takes over an unsent prefetch entry, and a
// prefetch request gives way to an urgent one. Fullness is tested first, so a full list answers
// false even for a key it already holds.
bool Kv5Session::QueueRequest(uint32_t archive, uint32_t group, uint32_t spare, bool urgent,
                              Kv5ReplyCallback callback, PacketT&& descriptor, uint32_t requestClass)
{
    const int32_t key = MakeKey(archive, group);
    if (urgent) {
        if (m_urgent.size() >= kListCapacity) {
            return false;
        }
        if (const Kv5Request* queued = FindIn(m_urgent, key)) {
            // The lower class number wins: a queued class 2 is replaced by a new class 0, while a
            // queued class 0 covers a new class 2. A sent entry stays, because its reply is
            // already due.
            if (queued->sent || queued->requestClass <= requestClass) {
                return true;
            }
            Remove(m_urgent, key);
        }
        if (const Kv5Request* queued = FindIn(m_prefetch, key)) {
            if (queued->sent) {
                return true;
            }
            Remove(m_prefetch, key);
        }
    } else {
        if (m_prefetch.size() >= kListCapacity) {
            return false;
        }
        if (FindIn(m_urgent, key) != nullptr) {
            return true;
        }
        // An unsent prefetch entry is replaced by the new request, so the newer callback,
        // descriptor and spare count apply.
        if (const Kv5Request* queued = FindIn(m_prefetch, key)) {
            if (queued->sent) {
                return true;
            }
            Remove(m_prefetch, key);
        }
    }
    Kv5Request request;
    request.key = key;
    request.archive = archive;
    request.group = group;
    request.urgent = urgent ? 1 : 0;
    request.spare = spare;
    request.descriptor = std::move(descriptor);
    request.descriptor.position = 0;
    request.requestClass = requestClass;
    request.callback = std::move(callback);
    Insert(urgent ? m_urgent : m_prefetch, std::move(request));
    return true;
}

// size must not exceed kFrameSize, the length of m_frame. Ten bytes go out whatever the size;
// those after the message keep what earlier frames left there.
bool Kv5Session::SendFrame(const uint8_t* message, size_t size)
{
    std::memcpy(m_frame, message, size);
    if (m_socket->Write(m_frame, kFrameSize) == kFrameSize) {
        return true;
    }
    if (m_socket->GetState() == TcpSocket::kClosed) {
        return false;
    }
    // A full send buffer: make room and write again. The flush does not wait, so the room may
    // still be missing; the frame is then sent on a later step.
    m_socket->FlushSendBuffer();
    return m_socket->Write(m_frame, kFrameSize) == kFrameSize;
}

// Entries that outlived an earlier connection are kept: their partly received data is dropped and
// they are marked unsent, so the next Step asks for them again on the new socket. The reply state
// is cleared too, since the new stream begins at a reply header.
void Kv5Session::Start(std::shared_ptr<TcpSocket> socket, uint64_t nowMs)
{
    m_socket = std::move(socket);
    m_lastActivity = nowMs;
    SendFrame(kSessionStart, sizeof kSessionStart);
    SendFrame(kMessage03, sizeof kMessage03);
    m_socket->FlushSendBuffer();
    m_replyHeaderFill = 0;
    m_containerHeaderFill = 0;
    m_chunkCount = 0;
    m_currentKey = -1;
    m_currentList = nullptr;
    for (List* list : {&m_urgent, &m_prefetch}) {
        for (Kv5Request& entry : *list) {
            entry.data.reset();
            entry.sent = 0;
        }
    }
}

void Kv5Session::SendMessage07()
{
    if (m_socket) {
        (void)m_socket->Write(kMessage07, sizeof kMessage07);
    }
}

// The pointer to the closed socket is kept, so ClosedWithRequests reads its state and the owner,
// which shares it, sees the close as well.
void Kv5Session::CloseSocket()
{
    m_socket->Close();
    m_currentKey = -1;
    m_currentList = nullptr;
}

bool Kv5Session::ClosedWithRequests() const
{
    const bool closed = !m_socket || m_socket->GetState() == TcpSocket::kClosed;
    return closed && (!m_urgent.empty() || !m_prefetch.empty());
}

void Kv5Session::SendUnsent(List& list)
{
    for (Kv5Request& entry : list) {
        if (entry.sent) {
            continue;
        }
        // Byte 0 holds the urgent flag with the class above it, then come the archive and the
        // group, high byte first. The urgent master index request (class 2, archive 255, group
        // 255) is 21 FF 00 00 00 FF.
        const uint8_t request[6] = {uint8_t(entry.urgent | entry.requestClass << 4), uint8_t(entry.archive),
                                    uint8_t(entry.group >> 24), uint8_t(entry.group >> 16),
                                    uint8_t(entry.group >> 8), uint8_t(entry.group)};
        if (!SendFrame(request, sizeof request)) {
            return;  // closed, or no room before the system takes more: the rest stay unsent
        }
        entry.sent = 1;
    }
}

bool Kv5Session::Step(uint64_t nowMs)
{
    // The first comparison keeps the unsigned subtraction from wrapping when nowMs is behind. Only
    // Start and received bytes move m_lastActivity, so sending alone does not keep a session open;
    // a gap of exactly 30000 ms is still allowed.
    if (m_socket && nowMs > m_lastActivity && nowMs - m_lastActivity > kIdleLimitMs) {
        m_socket->Close();
        m_socket.reset();
        m_currentKey = -1;
        m_currentList = nullptr;
    }
    if (!m_socket) {
        return !m_urgent.empty() || !m_prefetch.empty();
    }

    // Urgent entries are framed first, so they get the room in the send buffer ahead of prefetch
    // entries.
    SendUnsent(m_urgent);
    SendUnsent(m_prefetch);
    m_socket->FlushSendBuffer();

    // The cap bounds the time one pass can take under a steady stream. Bytes left after 500 reads
    // wait for the next Step.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const uint64_t available = m_socket->GetAvailableBytes();
        if (available == 0) {
            return ClosedWithRequests();
        }
        m_lastActivity = nowMs;
        if (!ReceiveOnce(available)) {
            CloseSocket();
            return true;
        }
    }
    return false;
}

// Each call makes at most one read, for whichever part is due: reply header, container header or
// payload. A header cut by the network is continued by the fill counters on a later call.
bool Kv5Session::ReceiveOnce(uint64_t available)
{
    if (m_currentList == nullptr) {
        const uint64_t want = std::min<uint64_t>(available, kReplyHeaderSize - m_replyHeaderFill);
        m_replyHeaderFill += uint32_t(m_socket->Read(m_replyHeader + m_replyHeaderFill, want));
        if (m_replyHeaderFill < kReplyHeaderSize) {
            return true;
        }
        const uint32_t groupField = BigEndian32(m_replyHeader + 1);
        const int32_t key = MakeKey(m_replyHeader[0], groupField);
        // The top bit of the group field picks the list, and MakeKey shifts it out of the key. The
        // header 0C 80 00 01 02 means the prefetch entry with key 0x0001020C.
        List& list = (groupField & 0x80000000u) != 0 ? m_prefetch : m_urgent;
        m_replyHeaderFill = 0;
        if (FindIn(list, key) == nullptr) {
            return false;
        }
        m_currentKey = key;
        m_currentList = &list;
        // The reply header counts towards the chunk. A first chunk thus carries 5 + 5 header bytes
        // and up to 102390 of payload, a later one 5 and up to 102395.
        m_chunkCount = kReplyHeaderSize;
        m_containerHeaderFill = 0;
        return true;
    }

    Kv5Request* entry = FindIn(*m_currentList, m_currentKey);
    if (entry == nullptr) {
        return false;
    }
    // Missing data means this is the first chunk of the reply. Later chunks repeat the reply
    // header but not the container header, and go on at the stored position.
    if (!entry->data) {
        const uint64_t want = std::min<uint64_t>(available, 5 - m_containerHeaderFill);
        m_containerHeaderFill += uint32_t(m_socket->Read(m_containerHeader + m_containerHeaderFill, want));
        if (m_containerHeaderFill < 5) {
            return true;
        }
        m_containerHeaderFill = 0;
        const uint8_t type = m_containerHeader[0];
        const uint32_t length = BigEndian32(m_containerHeader + 1);
        if (type > 3 || (length & 0x80000000u) != 0) {
            return false;
        }
        // A type other than 0 adds four bytes: type 2 with length 100 gives 109 bytes, and with 2
        // spare bytes the packet is 111 long.
        const uint64_t container = 5 + uint64_t(length) + (type != 0 ? 4 : 0);
        // A length beyond what any content may take would make us allocate up to 2 GiB.
        if (container > kMaxContentBytes) {
            return false;
        }
        entry->data = CreateSharedPacket(container + entry->spare);
        uint8_t* bytes = entry->data->Data();
        std::memcpy(bytes, m_containerHeader, 5);
        if (entry->spare != 0) {
            std::memset(bytes + container, 0, entry->spare);
        }
        entry->data->position = 5;
        m_chunkCount += 5;
        // Type 0 with length 0 has no payload to wait for, so it is complete here; the payload
        // branch would run only once further bytes arrived.
        if (container == 5) {
            CompleteReply();
        }
        return true;
    }

    const uint64_t target = entry->data->Size() - entry->spare;
    const uint64_t stored = entry->data->position;
    // The read stops at the end of the container or of the chunk, whichever is nearer, because the
    // bytes after either belong to the next reply header.
    const uint64_t want = std::min({available, target - stored, uint64_t(kChunkSize - m_chunkCount)});
    const uint64_t got = m_socket->Read(entry->data->Data() + stored, want);
    entry->data->position = stored + got;
    m_chunkCount += uint32_t(got);
    // The end of the container is tested before the end of the chunk, so a container of 102395
    // bytes, which fills its chunk exactly, completes. One of 102396 needs a second chunk with a
    // single payload byte.
    if (entry->data->position >= target) {
        CompleteReply();
    } else if (m_chunkCount >= kChunkSize) {
        m_chunkCount = 0;
        m_currentKey = -1;
        m_currentList = nullptr;
    }
    return true;
}

void Kv5Session::CompleteReply()
{
    if (m_currentList == nullptr) {
        return;
    }
    List& list = *m_currentList;
    const auto at = LowerBound(list, m_currentKey);
    // The current reply is cleared before the callback runs, so the next read starts with a new
    // reply header.
    m_currentKey = -1;
    m_currentList = nullptr;
    if (at == list.end()) {
        return;
    }
    // The entry leaves its list before its callback runs, so the callback may queue freely.
    Kv5Request done = std::move(*at);
    list.erase(at);
    done.data->position = 0;
    if (done.callback) {
        done.callback(done.archive, done.group, done.data, done.descriptor, done.urgent != 0);
    }
}

void Kv5Session::AbandonAll(const std::function<void(const Kv5Request&)>& visit)
{
    // The lists are moved out and the members emptied first, so a visit that queues again does not
    // disturb the loop. A moved-from vector has lost its storage, hence the new reserve.
    List urgent = std::move(m_urgent);
    List prefetch = std::move(m_prefetch);
    m_urgent.clear();
    m_prefetch.clear();
    m_urgent.reserve(kListCapacity);
    m_prefetch.reserve(kListCapacity);
    m_currentKey = -1;
    m_currentList = nullptr;
    for (const List* list : {&urgent, &prefetch}) {
        for (const Kv5Request& entry : *list) {
            visit(entry);
        }
    }
}

}  // namespace mrv
