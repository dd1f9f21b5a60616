// The content worker: connection, tasks, reply checks and messages to the store.
#include "client/content/Kv5WorkerThread.h"

#include <cstring>

#include "client/content/Container.h"
#include "client/content/ContentTypes.h"
#include "client/content/GroupResponse.h"
#include "core/container/SharedPacket.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "core/log/Logger.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/SteadyClock.h"
#include "heap/SmallBlockHeap.h"
#include "net/socket/TcpSocket.h"

namespace mrv {

namespace {

// Indexes are requested as groups of this archive: 255/5 is the index of archive 5, and 255/255 is
// the master index. ResetConnectionState uses the same rule to choose the failure message.
constexpr uint32_t kIndexSpace = 255;
// Group containers are requested with this many bytes of room behind them; index and master index
// requests ask for none.
constexpr uint32_t kGroupSpare = 2;
constexpr uint32_t kMasterIndexClass = 2;
constexpr uint32_t kIndexClass = 0;
// Codes sent in an index failure message: 1 for a CRC mismatch, 2 for a digest mismatch, 3 for a
// request that was not carried out or a container that did not decode. A successful result carries
// 0 in the same place.
constexpr uint8_t kIndexCodeCrc = 1;
constexpr uint8_t kIndexCodeDigest = 2;
constexpr uint8_t kIndexCodeFailed = 3;
// The size of a master index travels in a 16-bit field, so 65535 bytes is the most a message can
// describe.
constexpr size_t kMaxMasterIndexBytes = 0xFFFF;

// A zero-terminated text; false when the packet ends first.
bool ReadText(PacketT& packet, std::string& out)
{
    // A failed read leaves the characters read so far in out; the caller must go by the return
    // value.
    out.clear();
    for (;;) {
        const uint8_t c = packet.ReadU8();
        if (packet.Failed()) {
            return false;
        }
        if (c == 0) {
            return true;
        }
        out.push_back(char(c));
    }
}

}  // namespace

void RegisterKv5WorkerType()
{
    WorkerRegistry::Instance().RegisterWorker(Kv5WorkerThread::kTypeName, Kv5WorkerThread::kScriptName,
                                              [] { return static_cast<WorkerThread*>(new Kv5WorkerThread()); });
}

Kv5WorkerThread::Kv5WorkerThread() : ContentWorker(0)
{
    // The period stays at -1 until Configure sets kTickPeriodMs. With needConnect already true,
    // the first steps after that may connect without waiting for a fetch.
    SetPeriod(-1);
    needConnect.store(true);
}

// Requests still held are dropped without an answer: the store that asked is going away.
Kv5WorkerThread::~Kv5WorkerThread()
{
    // The fetcher goes first, while the worker its callbacks refer to is still whole; its
    // destructor waits for running transfers and calls no callback. The session then gives up its
    // share of the socket before the worker does.
    m_fetcher.reset();
    m_session.reset();
    m_socket.reset();
}

void Kv5WorkerThread::OnTick(uint64_t nowNs, float)
{
    // NetworkStep and the session count in milliseconds, so the time is converted once here.
    NetworkStep(NsToMs(nowNs));
}

void Kv5WorkerThread::Post(std::shared_ptr<PacketT> message)
{
    // Receivers get a message positioned at its first byte, whatever was written or read before.
    message->position = 0;
    PostToMainThread(std::move(message));
}

// m_state is what the worker itself decides by; m_stateView is the atomic copy. Changing the state
// only through here keeps the two equal.
void Kv5WorkerThread::SetState(Kv5ConnectionState state)
{
    m_state = state;
    m_stateView.store(state);
}

bool Kv5WorkerThread::SocketConnected() const
{
    return m_socket && m_socket->GetState() == TcpSocket::kConnected;
}

// The first byte selects the task and the handler reads on from there. Empty packets and unknown
// kinds are ignored without an answer.
void Kv5WorkerThread::ProcessTask(const std::shared_ptr<PacketT>& packet)
{
    if (!packet || packet->Size() == 0) {
        return;
    }
    PacketT& task = *packet;
    // The position and failure mark may be left over from the sender, and a stale failure would
    // make a complete task look cut short.
    task.position = 0;
    task.ClearFailure();
    switch (task.ReadU8()) {
        case ContentTask::Configure:
            Configure(task);
            break;
        case ContentTask::FetchMasterIndex:
            FetchMasterIndex();
            break;
        case ContentTask::FetchIndex:
            FetchIndex(task);
            break;
        case ContentTask::FetchGroup:
            FetchGroup(task);
            break;
        case ContentTask::FetchMasterIndexHttp:
            FetchMasterIndexHttp();
            break;
        case kTaskCloseSocket:
            DoCloseSocket();
            break;
        case kTaskSetHandshake:
            ReplaceHandshake(task);
            break;
        case kTaskSendMessage07:
            // Outside Running the message is dropped, not kept for the next session.
            if (m_state == Kv5ConnectionState::Running && m_session) {
                m_session->SendMessage07();
            }
            break;
        default:
            break;
    }
}

// Fields come in a fixed order: three texts, one skipped byte, the handshake size and bytes, and
// the count of reply words. They are read into locals and stored only when the whole task was
// readable, so a short task leaves the old settings in force.
void Kv5WorkerThread::Configure(PacketT& task)
{
    std::string primary, base, alternate;
    bool ok = ReadText(task, primary) && ReadText(task, base) && ReadText(task, alternate);
    (void)task.ReadU8();
    const uint16_t handshakeSize = task.ReadU16();
    std::vector<uint8_t> handshake(handshakeSize);
    ok = ok && !task.Failed() && (handshakeSize == 0 || task.ReadBytes(handshake.data(), handshakeSize));
    const uint16_t replyWords = task.ReadU16();
    if (!ok || task.Failed()) {
        Logger::Instance().Printf("Kv5WorkerThread: Configure task cut short (%zu bytes), ignored", task.Size());
        return;
    }
    m_handshake = std::move(handshake);
    m_replyWordCount = replyWords;
    SetAddresses(std::move(primary), std::move(base), std::move(alternate));
    // The pool is added on the first Configure only; a later one finds the pointer set and keeps
    // it.
    if (m_privatePool.load() == nullptr) {
        const uint64_t slot = SmallBlockHeap::AddPool(kPoolBlockSize, kPoolBlockCount, kPoolAlignment);
        m_privatePool.store(SmallBlockHeap::ThreadPool(slot));
    }
    m_configured.store(true);
    SetPeriod(kTickPeriodMs);
}

// Only the stored bytes change. A connection that has already sent its handshake is unaffected;
// the new bytes are used when the next one reaches NotStarted.
void Kv5WorkerThread::ReplaceHandshake(PacketT& task)
{
    const uint16_t size = task.ReadU16();
    std::vector<uint8_t> handshake(size);
    if (task.Failed() || (size != 0 && !task.ReadBytes(handshake.data(), size))) {
        Logger::Instance().Printf("Kv5WorkerThread: handshake task cut short (%zu bytes), ignored", task.Size());
        return;
    }
    m_handshake = std::move(handshake);
}

void Kv5WorkerThread::SetAddresses(std::string primary, std::string httpBaseUrl, std::string alternate)
{
    m_primaryAddress = std::move(primary);
    m_httpBaseUrl = std::move(httpBaseUrl);
    m_alternateAddress = std::move(alternate);
    // This must precede the reset, which picks the current address by the flag; new settings begin
    // with the primary address.
    m_useAlternate = false;
    ResetConnectionState();
}

void Kv5WorkerThread::ResetConnectionState()
{
    m_currentAddress = m_useAlternate ? m_alternateAddress : m_primaryAddress;
    // The store counts every request it sent until its answer comes: each dropped request is
    // answered with its failure form, so nothing there waits for an answer that cannot come.
    std::unique_ptr<Kv5Session> oldSession = std::move(m_session);
    // The old objects are moved aside and new ones installed before the failures go out, so
    // m_session and m_fetcher are never null while callbacks run.
    std::unique_ptr<Kv5HttpFetcher> oldFetcher = std::move(m_fetcher);
    m_session = std::make_unique<Kv5Session>();
    m_fetcher = std::make_unique<Kv5HttpFetcher>(m_httpBaseUrl);
    if (oldSession) {
        oldSession->AbandonAll([this](const Kv5Request& entry) {
            // The test for 255/255 must come before the one for archive 255 alone, or a dropped
            // master index would be reported as the index of archive 255.
            if (entry.archive == kIndexSpace && entry.group == kIndexSpace) {
                PostMasterIndexFailure();
            } else if (entry.archive == kIndexSpace) {
                PostIndexFailure(entry.group, kIndexCodeFailed);
            } else {
                PostGroupFailure(entry.archive, entry.group, entry.urgent != 0, uint8_t(ResultCode::NotSent));
            }
        });
    }
    if (oldFetcher) {
        oldFetcher->AbandonAll();
    }
    needConnect.store(true);
    SetState(Kv5ConnectionState::NotStarted);
}

// Nothing is queued while no session runs: the request is answered at once with a failure, and
// needConnect makes a later step connect. FetchIndex, FetchGroup and FetchMasterIndexHttp follow
// the same rule.
void Kv5WorkerThread::FetchMasterIndex()
{
    if (m_state != Kv5ConnectionState::Running) {
        needConnect.store(true);
        PostMasterIndexFailure();
        return;
    }
    // No descriptor is needed, since OnMasterIndexReply compares the reply with nothing.
    const bool queued = m_session->QueueRequest(
        kIndexSpace, kIndexSpace, 0, true,
        [this](uint32_t, uint32_t, const std::shared_ptr<PacketT>& data, PacketT&, bool) {
            OnMasterIndexReply(data);
        },
        PacketT(), kMasterIndexClass);
    if (!queued) {
        PostMasterIndexFailure();
    }
}

// The descriptor built here is what OnIndexReply reads back: the CRC in bytes 0 to 3, the digest
// flag in byte 4 and the 64 digest bytes in 5 to 68. The task has the same fields without the
// flag.
void Kv5WorkerThread::FetchIndex(PacketT& task)
{
    const uint32_t archive = task.ReadU8();
    IndexExpectation expectation;
    (void)task.ReadBytes(expectation.bytes, 4);
    // The value 1 makes OnIndexReply check the digest as well as the CRC.
    expectation.bytes[4] = 1;
    (void)task.ReadBytes(expectation.bytes + 5, 64);
    if (task.Failed()) {
        Logger::Instance().Printf("Kv5WorkerThread: FetchIndex task cut short (%zu bytes), ignored", task.Size());
        return;
    }
    if (m_state != Kv5ConnectionState::Running) {
        needConnect.store(true);
        PostIndexFailure(archive, kIndexCodeFailed);
        return;
    }
    PacketT descriptor(IndexExpectation::kSize);
    std::memcpy(descriptor.Data(), expectation.bytes, IndexExpectation::kSize);
    // The archive number goes in the group place under archive 255, so the callback gets it back
    // as its group argument.
    const bool queued = m_session->QueueRequest(
        kIndexSpace, archive, 0, true,
        [this](uint32_t a, uint32_t g, const std::shared_ptr<PacketT>& data, PacketT& expected, bool) {
            OnIndexReply(a, g, data, expected);
        },
        std::move(descriptor), kIndexClass);
    if (!queued) {
        PostIndexFailure(archive, kIndexCodeFailed);
    }
}

// The fields must be read in this order, and the digest is present only when its flag is set. A
// task that fails partway is logged and dropped before a request is made from its zero or partial
// values.
void Kv5WorkerThread::FetchGroup(PacketT& task)
{
    const uint8_t archive = task.ReadU8();
    const uint32_t group = task.ReadU32();
    GroupExpectation expectation;
    expectation.fileCount = task.ReadU32();
    expectation.contentKind = task.ReadU8();
    const uint8_t flags = task.ReadU8();
    expectation.viaHttp = flags & kFetchViaHttp;
    expectation.crc = task.ReadU32();
    const uint32_t version = task.ReadU32();
    const uint32_t requestClass = task.ReadU8();
    expectation.checkFlags = uint8_t(((flags & kFetchDigest) != 0 ? GroupExpectation::kCheckDigest : 0) |
                                     ((flags & kFetchKeepContainer) != 0 ? GroupExpectation::kKeepContainer : 0));
    if ((flags & kFetchDigest) != 0) {
        (void)task.ReadBytes(expectation.digest, sizeof expectation.digest);
    }
    const bool urgent = (flags & kFetchUrgent) != 0;
    if (task.Failed()) {
        Logger::Instance().Printf("Kv5WorkerThread: FetchGroup task cut short (%zu bytes), ignored", task.Size());
        return;
    }
    // HTTP fetches are held to the same condition as session fetches, although they do not use the
    // TCP socket.
    if (m_state != Kv5ConnectionState::Running || !SocketConnected()) {
        needConnect.store(true);
        PostGroupFailure(archive, group, urgent, uint8_t(ResultCode::NotSent));
        return;
    }
    // The size follows the digest flag, so Write has room for the digest exactly when one is
    // expected.
    PacketT descriptor(expectation.checkDigest() ? GroupExpectation::kSizeWithDigest
                                                 : GroupExpectation::kSizeWithoutDigest);
    (void)expectation.Write(descriptor);
    descriptor.position = 0;
    // One lambda serves both routes because the session's reply callback and the fetcher's success
    // callback have the same signature. Either way the data ends in OnGroupReply with the
    // descriptor made above.
    auto decode = [this](uint32_t a, uint32_t g, const std::shared_ptr<PacketT>& data, PacketT& expected,
                         bool isUrgent) { OnGroupReply(a, g, data, expected, isUrgent); };
    bool queued;
    if ((flags & kFetchViaHttp) == 0) {
        // The request class matters only on the session route; the CRC and version go out only
        // with the HTTP address.
        queued = m_session->QueueRequest(archive, group, kGroupSpare, urgent, decode, std::move(descriptor),
                                         requestClass);
    } else {
        queued = m_fetcher->Queue(
            archive, group, int32_t(expectation.crc), int32_t(version), kGroupSpare, urgent, decode,
            [this](uint32_t a, uint32_t g, bool isUrgent) {
                PostGroupFailure(a, g, isUrgent, uint8_t(ResultCode::NotSent));
            },
            std::move(descriptor));
    }
    if (!queued) {
        PostGroupFailure(archive, group, urgent, uint8_t(ResultCode::NotSent));
    }
}

// The address is built from archive 255, group 255 and zero for CRC and version, so the query ends
// in g=255&c=0&v=0. Success and failure both produce the HTTP form of the master index message.
void Kv5WorkerThread::FetchMasterIndexHttp()
{
    if (m_state != Kv5ConnectionState::Running) {
        needConnect.store(true);
        PostHttpMasterIndexFailure();
        return;
    }
    const bool queued = m_fetcher->Queue(
        kIndexSpace, kIndexSpace, 0, 0, 0, true,
        [this](uint32_t, uint32_t, const std::shared_ptr<PacketT>& body, PacketT&, bool) {
            OnHttpMasterIndexReply(body);
        },
        [this](uint32_t, uint32_t, bool) { PostHttpMasterIndexFailure(); }, PacketT());
    if (!queued) {
        PostHttpMasterIndexFailure();
    }
}

// The socket belongs to the worker's thread, so this only posts a one-byte task; DoCloseSocket
// runs when ProcessTask receives it.
void Kv5WorkerThread::CloseSocket()
{
    auto task = CreateSharedPacket(1);
    task->Data()[0] = kTaskCloseSocket;
    PostTask(std::move(task));
}

void Kv5WorkerThread::SendMessage07()
{
    auto task = CreateSharedPacket(1);
    task->Data()[0] = kTaskSendMessage07;
    PostTask(std::move(task));
}

// The size must fit the 16-bit field that ReplaceHandshake reads, hence the limit of 65535. A size
// of 0 is valid and leaves the handshake empty. True means the task was posted, not that the bytes
// are already in use.
bool Kv5WorkerThread::SetHandshake(const uint8_t* data, size_t size)
{
    if (size > 0xFFFF || (size != 0 && data == nullptr)) {
        return false;
    }
    // One byte for the kind, two for the size, then the data: a 10-byte handshake makes a 13-byte
    // task.
    auto task = CreateSharedPacket(3 + size);
    (void)task->WriteU8(kTaskSetHandshake);
    (void)task->WriteU16(uint16_t(size));
    if (size != 0) {
        (void)task->WriteBytes(data, size);
    }
    task->position = 0;
    PostTask(std::move(task));
    return true;
}

// The session is kept with its waiting requests. It shares the closed socket until Start hands it
// a new one, and Start then marks those requests for sending again.
void Kv5WorkerThread::DoCloseSocket()
{
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
    holdsTcpSocket.store(false);
    needConnect.store(true);
    SetState(Kv5ConnectionState::NotStarted);
}

void Kv5WorkerThread::ReleaseSocket()
{
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
    holdsTcpSocket.store(false);
}

// One pass runs in a fixed order: a failed attempt is dealt with, a socket is opened or dropped,
// the connection moves on, and HTTP fetches are polled. m_session is null until Configure has run,
// so earlier passes only count.
void Kv5WorkerThread::NetworkStep(uint64_t nowMs)
{
    m_stepCount.fetch_add(1);
    if (!m_session) {
        return;
    }
    // 1. A connection that closed before its session started.
    if (m_attemptOpen && m_socket && m_socket->GetState() == TcpSocket::kClosed) {
        // Each attempt that closes before its session starts switches between the primary and the
        // alternate address. The flag must flip before the reset, which copies the chosen address
        // and answers the waiting requests with failures.
        m_useAlternate = !m_useAlternate;
        ResetConnectionState();
        PostConnectionStatus(m_attempts + 1, kFailedStatus);
    }

    // 2. No usable socket.
    if (!SocketConnected()) {
        // The delay is measured from the last attempt, not from the moment the connection was
        // lost, so a session that ran longer than the delay can be replaced at once.
        if (needConnect.load() && nowMs - m_lastConnectTime > kReconnectDelayMs) {
            m_socket = std::make_shared<TcpSocket>(m_currentAddress.c_str(), kSocketReceiveRing, kSocketSendBuffer,
                                                   kSocketSystemReceive, kSocketSystemSend, true);
            m_lastConnectTime = nowMs;
            needConnect.store(false);
            // The flag stays set until the session starts, which lets the first step tell a failed
            // attempt from the end of a running session.
            m_attemptOpen = true;
            SetState(Kv5ConnectionState::NotStarted);
            // Closing the socket here lets the next pass find it in the closed state and try the
            // other address.
            if (m_socket->GetState() != TcpSocket::kConnected) {
                m_socket->Close();
            }
        } else if (m_socket) {
            // Dropping the pointer also keeps the first step from counting the same failed attempt
            // again on the next pass.
            m_socket.reset();
            SetState(Kv5ConnectionState::NotStarted);
        }
    }

    // 3. A connected socket, by state.
    if (SocketConnected()) {
        switch (m_state) {
            case Kv5ConnectionState::NotStarted:
                // An empty handshake writes nothing, yet the state still moves on to wait for the
                // status byte.
                if (!m_handshake.empty()) {
                    (void)m_socket->Write(m_handshake.data(), m_handshake.size());
                }
                m_socket->FlushSendBuffer();
                SetState(Kv5ConnectionState::AwaitingStatus);
                break;
            case Kv5ConnectionState::AwaitingStatus: {
                // A read also notices a peer that closed without answering.
                if (m_socket->Read(m_readBuffer, 1) == 1) {
                    const uint8_t status = m_readBuffer[0];
                    if (status == 0) {
                        // The reply words are four bytes each and are read only to be discarded: a
                        // count of 3 means 12 bytes, and a count of 0 lets the session start in
                        // this same pass.
                        m_replyBytesLeft = uint64_t(m_replyWordCount) * 4;
                        SetState(Kv5ConnectionState::AwaitingReplyWords);
                    } else {
                        // A refusal leaves no socket behind, so the first step does not see a
                        // closed attempt and the same address is tried again after the delay. The
                        // status byte is passed on in the message.
                        ReleaseSocket();
                        SetState(Kv5ConnectionState::NotStarted);
                        needConnect.store(true);
                        PostConnectionStatus(m_attempts + 1, status);
                        break;
                    }
                } else {
                    // The limit runs from the connect time and covers both waits, for the status
                    // and for the reply words. Closing the socket leaves the change of address to
                    // the first step of the next pass.
                    if (m_socket->GetState() == TcpSocket::kConnected &&
                        nowMs - m_lastConnectTime > kHandshakeLimitMs) {
                        m_socket->Close();
                    }
                    break;
                }
                // The reply words may have arrived together with the status byte, so they are
                // looked for at once.
                [[fallthrough]];
            }
            case Kv5ConnectionState::AwaitingReplyWords: {
                const uint64_t available = m_socket->GetAvailableBytes();
                // Nothing is taken until all the reply words are there; they are then discarded in
                // pieces no larger than the read buffer.
                if (available >= m_replyBytesLeft) {
                    while (m_replyBytesLeft > 0) {
                        const uint64_t want = m_replyBytesLeft < kReadBufferSize ? m_replyBytesLeft : kReadBufferSize;
                        const uint64_t got = m_socket->Read(m_readBuffer, want);
                        // A read that yields nothing ends the loop with the remaining count kept,
                        // so a later pass can go on from there.
                        if (got == 0) {
                            break;
                        }
                        m_replyBytesLeft -= got;
                    }
                }
                if (m_replyBytesLeft == 0 && m_socket->GetState() == TcpSocket::kConnected) {
                    // The session shares the socket from here on. Its Start writes the opening
                    // messages, so it must come after the last reply word has been taken from the
                    // stream.
                    m_session->Start(m_socket, nowMs);
                    SetState(Kv5ConnectionState::Running);
                    needConnect.store(false);
                    // From now on a lost connection is no failed attempt: the address stays the
                    // same and waiting requests are kept for the next Start.
                    m_attemptOpen = false;
                    // Attempts and status of 0 announce a running session and restart the count of
                    // failures.
                    PostConnectionStatus(0, 0);
                } else if (m_socket->GetState() == TcpSocket::kConnected) {
                    (void)m_socket->Read(m_readBuffer, 0);
                    if (m_socket->GetState() == TcpSocket::kConnected &&
                        nowMs - m_lastConnectTime > kHandshakeLimitMs) {
                        m_socket->Close();
                    }
                }
                break;
            }
            case Kv5ConnectionState::Running:
                // The result replaces the flag on each pass. A session that closed with nothing
                // waiting gives false, so the worker stays unconnected until something sets the
                // flag again, such as a fetch.
                needConnect.store(m_session->Step(nowMs));
                break;
        }
    }

    // The flag is brought up to date after the steps that may have opened or dropped the socket.
    holdsTcpSocket.store(m_socket != nullptr);

    // 4. HTTP fetches, whatever the session does.
    m_fetcher->Step();
}

// The checks run from CRC to digest to decoding, and the first that fails decides the code sent.
// CRC and digest cover the whole container as received; no spare bytes were requested that could
// disturb them.
void Kv5WorkerThread::OnIndexReply(uint32_t, uint32_t group, const std::shared_ptr<PacketT>& data,
                                   PacketT& expectation)
{
    expectation.position = 0;
    expectation.ClearFailure();
    const uint32_t expectedCrc = expectation.ReadU32();
    const uint8_t digestFlag = expectation.ReadU8();
    const size_t n = data->Size();
    if (Crc32Update(data->Data(), n, 0xFFFFFFFFu) != expectedCrc) {
        PostIndexFailure(group, kIndexCodeCrc);
        return;
    }
    // Bytes are counted once the CRC matches, even if the digest or the decoding then fails.
    m_receivedIndexBytes.fetch_add(n);
    if (digestFlag == 1) {
        uint8_t digest[Whirlpool::kDigestBytes];
        Whirlpool::Digest(data->Data(), n, digest);
        const uint8_t* expected = expectation.Data() + expectation.position;
        // The remaining length is tested first, so memcmp does not read past a descriptor too
        // short to hold a digest.
        if (expectation.Remaining() < Whirlpool::kDigestBytes ||
            std::memcmp(digest, expected, Whirlpool::kDigestBytes) != 0) {
            PostIndexFailure(group, kIndexCodeDigest);
            return;
        }
    }
    PacketT decoded;
    // Starting at 1 means a result counts as good only when DecodeContainer has set this to 0.
    int32_t failed = 1;
    DecodeContainer(decoded, *data, failed);
    if (failed != 0) {
        PostIndexFailure(group, kIndexCodeFailed);
        return;
    }
    Post(IndexResultMessage::Make(uint8_t(group), decoded));
}

// The returned pointer leads into data and is good only as long as the packet lives. Null with
// size 0 is the same form the failure messages use: 65535 bytes still pass, 65536 do not.
const uint8_t* Kv5WorkerThread::MasterIndexBytes(const std::shared_ptr<PacketT>& data, uint16_t& size)
{
    // A cut container would be a corrupt one: a longer one is answered as failed.
    const size_t n = data ? data->Size() : 0;
    if (n > kMaxMasterIndexBytes) {
        Logger::Instance().Printf("Kv5WorkerThread: master index of %zu bytes is too long", n);
        size = 0;
        return nullptr;
    }
    size = uint16_t(n);
    return n != 0 ? data->Data() : nullptr;
}

// The container is forwarded as received, neither checked nor decoded here. The message copies the
// bytes, so it does not depend on data afterwards.
void Kv5WorkerThread::OnMasterIndexReply(const std::shared_ptr<PacketT>& data)
{
    uint16_t size = 0;
    const uint8_t* bytes = MasterIndexBytes(data, size);
    Post(MasterIndexMessage::Make(bytes, size));
}

void Kv5WorkerThread::OnHttpMasterIndexReply(const std::shared_ptr<PacketT>& data)
{
    uint16_t size = 0;
    const uint8_t* bytes = MasterIndexBytes(data, size);
    Post(HttpMasterIndexMessage::Make(bytes, size));
}

// The running total is loaded, handed to the decoder and stored back. These are separate steps, so
// another writer of m_receivedGroupBytes could lose its update in between.
void Kv5WorkerThread::OnGroupReply(uint32_t archive, uint32_t group, const std::shared_ptr<PacketT>& data,
                                   PacketT& expectation, bool urgent)
{
    uint64_t received = m_receivedGroupBytes.load();
    expectation.position = 0;
    expectation.ClearFailure();
    DecodeGroupResponse(*this, received, uint8_t(archive), group, data->bytes, expectation, urgent);
    m_receivedGroupBytes.store(received);
}

// Callers pass m_attempts + 1 for a failure and 0 for a started session. Two failures followed by
// a success therefore send 1, 2, 0.
void Kv5WorkerThread::PostConnectionStatus(uint32_t attempts, uint32_t status)
{
    m_attempts = attempts;
    Post(ConnectionStatusMessage::Make(attempts, status));
}

// The archive is cut to one byte, as the message form takes it. Waiting requests dropped by a
// reset and fetches refused at once both come through here.
void Kv5WorkerThread::PostGroupFailure(uint32_t archive, uint32_t group, bool urgent, uint8_t code)
{
    Post(MakeGroupFailure(uint8_t(archive), group, urgent, ResultCode(code)));
}

void Kv5WorkerThread::PostIndexFailure(uint32_t archive, uint8_t code)
{
    Post(IndexResultMessage::MakeFailure(uint8_t(archive), code));
}

void Kv5WorkerThread::PostMasterIndexFailure() { Post(MasterIndexMessage::Make(nullptr, 0)); }

void Kv5WorkerThread::PostHttpMasterIndexFailure() { Post(HttpMasterIndexMessage::Make(nullptr, 0)); }

std::shared_ptr<PacketT> ConnectionStatusMessage::Make(uint32_t attempts, uint32_t status)
{
    // Nine bytes: the kind, then two 32-bit numbers.
    auto message = CreateSharedPacket(9);
    (void)message->WriteU8(ContentMessage::ConnectionStatusMessage);
    (void)message->WriteU32(attempts);
    (void)message->WriteU32(status);
    message->position = 0;
    return message;
}

namespace {

// Shared form of the two master index messages: kind, 16-bit size, then the bytes. With size 0 the
// data pointer is not used and may be null, which gives the three-byte failure message.
std::shared_ptr<PacketT> MakeLengthMessage(uint8_t kind, const uint8_t* data, uint16_t size)
{
    auto message = CreateSharedPacket(3 + size_t(size));
    (void)message->WriteU8(kind);
    (void)message->WriteU16(size);
    if (size != 0) {
        (void)message->WriteBytes(data, size);
    }
    message->position = 0;
    return message;
}

}  // namespace

std::shared_ptr<PacketT> MasterIndexMessage::Make(const uint8_t* data, uint16_t size)
{
    return MakeLengthMessage(ContentMessage::MasterIndexMessage, data, size);
}

std::shared_ptr<PacketT> HttpMasterIndexMessage::Make(const uint8_t* data, uint16_t size)
{
    return MakeLengthMessage(ContentMessage::HttpMasterIndexMessage, data, size);
}

// Seven bytes precede the decoded index: kind, archive, a code of 0 for success, and a 32-bit
// length. An index of 100 bytes makes a message of 107.
std::shared_ptr<PacketT> IndexResultMessage::Make(uint8_t archive, const PacketT& decoded)
{
    auto message = CreateSharedPacket(7 + decoded.Size());
    (void)message->WriteU8(ContentMessage::IndexResultMessage);
    (void)message->WriteU8(archive);
    (void)message->WriteU8(0);
    (void)message->WriteU32(uint32_t(decoded.Size()));
    if (decoded.Size() != 0) {
        (void)message->WriteBytes(decoded.Data(), decoded.Size());
    }
    message->position = 0;
    return message;
}

// The code stands where a success has its 0, and the message ends there; a reader must test that
// byte before it reads a length.
std::shared_ptr<PacketT> IndexResultMessage::MakeFailure(uint8_t archive, uint8_t code)
{
    auto message = CreateSharedPacket(3);
    (void)message->WriteU8(ContentMessage::IndexResultMessage);
    (void)message->WriteU8(archive);
    (void)message->WriteU8(code);
    message->position = 0;
    return message;
}

}  // namespace mrv
