// One TCP connection of the content protocol.
#include "TcpSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <set>
#include <utility>

namespace mrv::contentserver {

namespace {

// Serves one connection from handshake to close. Run reads and answers the handshake, then
// RunSession loops over one non-blocking socket: received bytes become frames, requests become
// queued replies, and replies leave as chunks through a single output buffer. Injected faults are
// drawn from budgets shared with other connections, so a fault spent here is gone for them too.
// Methods that return bool use false to end the connection, and the destructor closes the socket.
constexpr int kHandshakeWaitMs = 10000;
constexpr int kStatusWriteWaitMs = 5000;
constexpr size_t kChunkDataSize = kChunkSize - kChunkHeaderSize;

// Packs the archive into the low 8 bits and the group above it: 2/5 becomes 5 * 256 + 2 = 1282.
// The top 8 bits of the group are shifted out, so groups that differ only there share a key.
int32_t KeyOf(uint8_t archive, uint32_t group) { return int32_t((group << 8) | archive); }

// A container on its way out. The sent field counts bytes already copied into chunks, not bytes
// the socket has taken.
struct Reply {
    uint8_t archive = 0;
    uint32_t group = 0;
    bool prefetch = false;
    Bytes bytes;
    size_t sent = 0;
    bool started = false;
};

// Owns the socket and keeps references to the shared context and options, so both must outlive it.
class Connection {
public:
    Connection(int fd, bool secure, int id, ServerContext& context)
        : m_fd(fd), m_secure(secure), m_id(id), m_ctx(context), m_o(context.options) {}
    ~Connection() { close(m_fd); }

    void Run() {
        // With a non-blocking socket the waiting happens in poll, under a time limit; recv and
        // send return EAGAIN instead of hanging.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        Log(std::string("accept ") + (m_secure ? "secure" : "plain"));
        // Taken before the handshake is read, so a connection that never completes one still uses
        // up a close.
        const bool closeFault = (m_secure ? m_o.closeSecure : m_o.closePlain).Take();
        if (!ReadHandshake()) return;
        if (closeFault) {
            Log("fault close");
            Log("close fault");
            return;
        }
        if (!AnswerHandshake()) return;
        RunSession();
    }

private:
    void Log(const std::string& text) { m_ctx.log.Line(text + " c=" + std::to_string(m_id)); }

    // Appends what the socket has, waiting up to timeoutMs; false when the peer closed (or the
    // socket failed), logged as the close.
    bool ReadSome(int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout also returns true, so callers need their own loop condition or deadline and
        // cannot take true to mean that data came.
        if (poll(&p, 1, timeoutMs) <= 0) return true;
        uint8_t buffer[65536];
        const ssize_t r = recv(m_fd, buffer, sizeof buffer, 0);
        if (r > 0) {
            m_in.insert(m_in.end(), buffer, buffer + r);
            return true;
        }
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        Log("close peer");
        return false;
    }

    bool ReadHandshake() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeWaitMs);
        // A size of 0 means that the length is not known yet. Waiting in steps of 100 ms lets the
        // loop notice the deadline when the peer stays silent.
        while (HandshakeSize(m_in) == 0 || m_in.size() < HandshakeSize(m_in)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                if (!m_in.empty()) Log("handshake " + Hex(m_in));
                Log("close no handshake");
                return false;
            }
            if (!ReadSome(100)) {
                if (!m_in.empty()) Log("handshake " + Hex(m_in));
                return false;
            }
        }
        m_handshake.assign(m_in.begin(), m_in.begin() + long(HandshakeSize(m_in)));
        // Bytes behind the handshake stay in the buffer, because the peer may already have sent
        // its first frames.
        m_in.erase(m_in.begin(), m_in.begin() + long(m_handshake.size()));
        Log("handshake " + Hex(m_handshake));
        return true;
    }

    bool SendAll(const Bytes& bytes) {
        size_t done = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStatusWriteWaitMs);
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE, which would by default end the process.
            const ssize_t r = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (r > 0) {
                done += size_t(r);
                continue;
            }
            // A full socket buffer is no failure; it leads to the poll below until the deadline
            // for the whole write has passed.
            if (r < 0 && errno != EAGAIN && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            pollfd p{m_fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
        if (done < bytes.size()) {
            Log("close peer");
            return false;
        }
        return true;
    }

    void SendRefusal(uint8_t status) {
        if (SendAll(Bytes{status})) {
            Log("status " + std::to_string(status));
            Log("close refused");
        }
    }

    // Waits until the peer closes, dropping whatever it sends.
    void WaitForPeerClose() {
        while (ReadSome(1000)) m_in.clear();
    }

    // The handshake is judged before the faults are drawn, so a malformed one or one with a bad
    // key does not use up a refusal or a stall.
    bool AnswerHandshake() {
        const Handshake h = CheckHandshake(m_handshake, m_o.key);
        switch (h.verdict) {
        case HandshakeVerdict::Malformed:
            Log("close malformed handshake: " + h.reason);
            return false;
        case HandshakeVerdict::OutOfDate:
            SendRefusal(kStatusOutOfDate);
            return false;
        case HandshakeVerdict::BadKey:
            SendRefusal(kStatusBadKey);
            return false;
        case HandshakeVerdict::Accept:
            break;
        }
        if (m_o.refuse.Take()) {
            Log("fault refuse " + std::to_string(m_o.refuseStatus));
            SendRefusal(m_o.refuseStatus);
            return false;
        }
        if (m_o.stallHandshake.Take()) {
            Log("fault stall handshake");
            WaitForPeerClose();
            return false;
        }
        // The acceptance is the status byte followed by kReplyWordCount words of four zero bytes.
        Bytes accept(1 + 4 * kReplyWordCount, 0);
        accept[0] = kStatusAccepted;
        if (!SendAll(accept)) return false;
        Log("status 0");
        return true;
    }

    void RunSession() {
        m_stallReplies = m_o.stallReplies.Take();
        if (m_stallReplies) Log("fault stall replies");
        // Releases signalled before the session began are taken as the starting point, so they do
        // not free requests held later.
        m_releasesSeen = m_ctx.releases.load();
        for (;;) {
            if (!TakeFrames()) return;
            ReleaseHeld();
            // The next chunk is chosen once the previous one is fully written, so a newly queued
            // reply can join the rotation between chunks. A stalled connection still reads frames
            // and queues replies but makes no chunks.
            if (m_out.size() == m_outSent && !m_stallReplies) NextChunk();
            const bool pending = m_out.size() > m_outSent;
            // POLLOUT is asked for only with output waiting; a writable socket would otherwise
            // wake the loop without pause.
            pollfd p{m_fd, short(POLLIN | (pending ? POLLOUT : 0)), 0};
            // A release changes a counter and not the socket, so the wait drops to 50 ms while
            // requests are held.
            if (poll(&p, 1, m_held.empty() ? 1000 : 50) <= 0) continue;
            // Hang-ups and errors also go through recv, which delivers remaining data before it
            // reports the close.
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !ReadSome(0)) return;
            if (pending && (p.revents & POLLOUT) && !Write()) return;
        }
    }

    // Handles every complete frame received; false when the connection is to close.
    bool TakeFrames() {
        size_t at = 0;
        bool ok = true;
        while (ok && at < m_in.size()) {
            const size_t size = FrameSizeFor(m_in[at]);
            // An incomplete frame stays in the buffer until more bytes arrive; the first byte
            // alone gives the size.
            if (m_in.size() - at < size) break;
            ok = HandleFrame(&m_in[at], size);
            at += size;
        }
        m_in.erase(m_in.begin(), m_in.begin() + long(at));
        return ok;
    }

    bool HandleFrame(const uint8_t* data, size_t size) {
        Log("frame " + Hex(data, size));
        const Frame f = DecodeFrame(data, size);
        // The counter enforces the opening order, so no request reaches QueueReply before the
        // third frame.
        const size_t index = m_frames++;
        if (f.kind == FrameKind::Invalid) {
            Log("close bad frame: " + f.reason);
            return false;
        }
        if (index == 0 && f.kind != FrameKind::SessionStart) {
            Log("close bad frame: the first frame is not the session start");
            return false;
        }
        if (index == 1 && f.kind != FrameKind::Message03) {
            Log("close bad frame: the second frame is not message 03");
            return false;
        }
        if (index >= 2 && (f.kind == FrameKind::SessionStart || f.kind == FrameKind::Message03)) {
            Log("close bad frame: session start or message 03 repeated");
            return false;
        }
        if (f.kind == FrameKind::Request) QueueReply(f);
        return true;
    }

    static std::string Item(uint8_t archive, uint32_t group) {
        return std::to_string(archive) + "/" + std::to_string(group);
    }

    void QueueReply(const Frame& f) {
        const std::string item = Item(f.archive, f.group);
        // Recorded before the hold check, so a held request counts as outstanding too. The first
        // half is the prefetch flag, and NextChunk looks the entry up with the same pair.
        m_outstanding.insert({!f.urgent, KeyOf(f.archive, f.group)});
        if (TakeItemFault(m_o.hold, f.archive, f.group)) {
            Log("fault hold " + item);
            m_held.push_back(f);
            return;
        }
        BuildReply(f);
    }

    // After a SIGUSR1 the requests held until then are answered, in the order they came.
    void ReleaseHeld() {
        const uint32_t releases = m_ctx.releases.load();
        // Only a change is tested, so several signals between two passes act as one release.
        if (releases == m_releasesSeen) return;
        m_releasesSeen = releases;
        std::deque<Frame> held;
        held.swap(m_held);
        for (const Frame& f : held) {
            Log("release " + Item(f.archive, f.group));
            BuildReply(f);
        }
    }

    void BuildReply(const Frame& f) {
        const std::string item = Item(f.archive, f.group);
        Reply r;
        r.archive = f.archive;
        r.group = f.group;
        r.prefetch = !f.urgent;
        std::string note;
        if (!m_ctx.folder.Load(f.archive, f.group, r.bytes, note)) {
            Log("missing " + item);
            // An unreadable file is still answered, with five zero bytes. The corrupt step below
            // sees them as a bare header without payload.
            r.bytes.assign(5, 0);
        } else if (!note.empty()) {
            Log("note " + item + " " + note);
        }
        if (TakeItemFault(m_o.corrupt, f.archive, f.group)) {
            const auto size = ContainerWireSize(r.bytes.data(), r.bytes.size());
            // The header counts as 9 bytes when the first byte is not zero, else 5. A container of
            // 20 bytes starting with 2 has payload, so its last byte is flipped; XOR with 0xFF
            // always changes it. This must run before the bad-container step, which overwrites the
            // first byte.
            const size_t header = r.bytes.size() >= 5 && r.bytes[0] != 0 ? 9 : 5;
            if (size && r.bytes.size() > header) {
                r.bytes.back() ^= 0xFF;
                Log("fault corrupt " + item);
            } else {
                Log("fault corrupt " + item + " has no payload byte to change");
            }
        }
        if (TakeItemFault(m_o.badContainer, f.archive, f.group) && !r.bytes.empty()) {
            r.bytes[0] = 4;
            Log("fault bad-container " + item);
        }
        Log("reply " + item + (r.prefetch ? " prefetch " : " urgent ") +
            std::to_string(r.bytes.size()));
        m_replies.push_back(std::move(r));
    }

    // A chunk header whose key no request of this connection has.
    void AppendStrayHeader() {
        // Starts at a high group number that fits the 24 bits KeyOf keeps, and steps down past
        // outstanding urgent requests. Urgent entries are the ones to compare, as the header is
        // written with the prefetch flag false.
        uint32_t group = 0x00FFFFFE;
        while (m_outstanding.count({false, KeyOf(254, group)}) != 0) --group;
        AppendChunkHeader(m_out, 254, group, false);
        Log("fault stray-header " + Item(254, group));
    }

    // Puts the next chunk into the output: the oldest reply's, or the next reply's in turn with
    // interleaving.
    void NextChunk() {
        // Clearing loses nothing, because RunSession calls this only when the buffer has been
        // fully sent.
        m_out.clear();
        m_outSent = 0;
        if (m_replies.empty()) return;
        if (m_turn >= m_replies.size()) m_turn = 0;
        const size_t index = m_o.interleave ? m_turn : 0;
        Reply& r = m_replies[index];
        // The flag limits the stray header draw to the moment before a reply's first chunk, so it
        // never falls between two chunks of the same reply.
        if (!r.started) {
            r.started = true;
            if (m_o.strayHeader.Take()) AppendStrayHeader();
        }
        AppendChunkHeader(m_out, r.archive, r.group, r.prefetch);
        // A reply one byte longer than kChunkDataSize takes two chunks, the second with a single
        // data byte. An empty reply sends a chunk header alone and is finished at once.
        const size_t n = std::min(kChunkDataSize, r.bytes.size() - r.sent);
        m_out.insert(m_out.end(), r.bytes.begin() + long(r.sent), r.bytes.begin() + long(r.sent + n));
        r.sent += n;
        if (r.sent == r.bytes.size()) {
            // Removes a single entry, so a second request for the same item stays outstanding.
            // This must precede the erase below, which invalidates r.
            const auto found = m_outstanding.find({r.prefetch, KeyOf(r.archive, r.group)});
            if (found != m_outstanding.end()) m_outstanding.erase(found);
            m_replies.erase(m_replies.begin() + long(index));
            // After the erase the following reply sits at this index: when B of A, B, C finishes
            // at turn 1, turn 1 is now C.
            m_turn = index;
        } else {
            m_turn = index + 1;
        }
    }

    // Writes what the socket takes of the output; false when the connection is to close.
    bool Write() {
        size_t allowed = m_out.size() - m_outSent;
        // Decided once per connection, at the first write that could reach the limit. Earlier
        // writes stayed below it, so the subtraction that follows cannot wrap. With a limit of
        // 1000, 900 bytes sent and 512 waiting, this write is cut to 100.
        if (m_o.dropAfterBytes > 0 && !m_dropDecided &&
            m_replyBytes + allowed >= m_o.dropAfterBytes) {
            m_dropDecided = true;
            m_drop = m_o.dropAfter.Take();
            if (m_drop) Log("fault drop-after " + std::to_string(m_o.dropAfterBytes));
        }
        if (m_drop) allowed = std::min<uint64_t>(allowed, m_o.dropAfterBytes - m_replyBytes);
        const ssize_t r = send(m_fd, m_out.data() + m_outSent, allowed, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR) return true;
            Log("close peer");
            return false;
        }
        m_outSent += size_t(r);
        // Counts chunk headers along with data; the handshake answer goes through SendAll and is
        // not included.
        m_replyBytes += uint64_t(r);
        // send may take less than allowed, so the close waits until the limit has really been
        // reached.
        if (m_drop && m_replyBytes >= m_o.dropAfterBytes) {
            Log("close fault");
            return false;
        }
        return true;
    }

    int m_fd;
    bool m_secure;
    int m_id;
    ServerContext& m_ctx;
    ServerOptions& m_o;
    // Received bytes not yet consumed, first for the handshake and then for frames.
    Bytes m_in;
    Bytes m_handshake;
    size_t m_frames = 0;
    bool m_stallReplies = false;
    std::deque<Frame> m_held;
    uint32_t m_releasesSeen = 0;
    std::deque<Reply> m_replies;
    // A multiset, since the same item may be requested again before its first reply is complete.
    std::multiset<std::pair<bool, int32_t>> m_outstanding;  // (prefetch, key)
    size_t m_turn = 0;
    Bytes m_out;
    size_t m_outSent = 0;
    uint64_t m_replyBytes = 0;
    bool m_dropDecided = false;
    bool m_drop = false;
};

}  // namespace

// Takes over the descriptor and blocks until the connection ends; the temporary is destroyed at
// the end of the statement, which closes the socket.
void ServeConnection(int fd, bool secure, int id, ServerContext& context) {
    Connection(fd, secure, id, context).Run();
}

}  // namespace mrv::contentserver
