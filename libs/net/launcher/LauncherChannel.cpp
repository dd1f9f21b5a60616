// The launcher's FIFO pair: opening with ownership checks, frame reading and writing.
#include "net/launcher/LauncherChannel.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/assert/Assert.h"
#include "core/thread/Thread.h"
#include "net/launcher/LauncherFrame.h"

namespace mrv {

namespace {

void IgnoreSignal(int) {}

void InstallSigpipeHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = IgnoreSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

}  // namespace

std::string LauncherChannelName(unsigned long long launcherId) {
    char text[64];
    std::snprintf(text, sizeof text, "%s_%llX", "TN2LauncherConnection", launcherId);
    return text;
}

std::string LauncherPipe::PathFor(const std::string& name, bool isServer, bool isWriter) {
    const bool toServer = isServer ? !isWriter : isWriter;
    return "/tmp/" + name + (toServer ? "_i" : "_o");
}

LauncherPipe::LauncherPipe(LauncherChannel* owner, const char* name, bool isServer, bool isWriter)
    : m_owner(owner), m_name(name != nullptr ? name : ""), m_isServer(isServer), m_isWriter(isWriter) {
    m_path = PathFor(m_name, m_isServer, m_isWriter);
}

LauncherPipe::~LauncherPipe() {
    Close(true);
    m_stop.store(true);
    Join();
}

void LauncherPipe::Join() {
    if (m_thread.joinable()) {
        MRV_CHECK_MSG(m_thread.get_id() != std::this_thread::get_id(), "launcher pipe joined from its own thread");
        m_thread.join();
    }
}

void LauncherPipe::StartReader() {
    MRV_CHECK_MSG(!m_thread.joinable(), "launcher pipe started twice");
    InstallSigpipeHandlerOnce();
    try {
        m_thread = std::thread([this] {
            SetCurrentThreadName(m_isWriter ? "Launcher Out" : "Launcher In");
            if (m_isServer) {
                OpenAsServer();
            } else {
                OpenAsClient();
            }
        });
    } catch (const std::system_error& e) {
        ReportFatalError("thread constructor failed", __FILE__, __LINE__, 0, "thread constructor failed: %d (%s)",
                         e.code().value(), e.what());
    }
}

int LauncherPipe::OpenChecked() {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (m_isWriter ? O_WRONLY : O_RDONLY);
    int fd = -1;
    for (;;) {
        fd = open(m_path.c_str(), flags);
        if (fd >= 0) {
            break;
        }
        // A FIFO opened for writing has no reader yet: wait for one, but stay stoppable.
        if (m_isWriter && errno == ENXIO) {
            if (m_stop.load() || m_owner->m_destroying.load()) {
                return ECANCELED;
            }
            SleepMs(10);
            continue;
        }
        return errno;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != 0600) {
        close(fd);
        return EPERM;
    }
    // A close that came while the open ran wins: the pipe stays closed.
    std::lock_guard<std::mutex> lock(m_ioMutex);
    if (m_stop.load()) {
        close(fd);
        return ECANCELED;
    }
    m_fd.store(fd);
    return 0;
}

void LauncherPipe::OpenAsServer() {
    if (mkfifo(m_path.c_str(), 0600) != 0 && errno != EEXIST) {
        ReportOpenFailure();
        return;
    }
    OpenAndServe();
}

void LauncherPipe::OpenAsClient() { OpenAndServe(); }

void LauncherPipe::ReportOpenFailure() {
    if (!m_isServer) {
        m_stop.store(true);
    }
    if (!m_owner->m_destroying.load()) {
        m_owner->OnConnectFailed();
    }
}

void LauncherPipe::OpenAndServe() {
    LauncherChannel& channel = *m_owner;
    const int error = OpenChecked();
    if (error == ECANCELED) {
        return;  // closed on request before the open finished: nothing to report
    }
    if (error != 0) {
        ReportOpenFailure();
        return;
    }
    if (!m_stop.load() && !channel.m_destroying.load() && channel.m_input.IsOpen() && channel.m_output.IsOpen() &&
        !channel.m_connectedReported.exchange(true)) {
        channel.OnConnected();
        channel.MarkConnectedReported();
    }
    if (m_isWriter) {
        return;
    }
    ReadLoop();
    if (!m_stop.load() && !channel.m_destroying.load() && !channel.m_closing.load()) {
        channel.CloseOthersAfterFailure();
        channel.OnDisconnected();
    }
}

LauncherPipe::ReadResult LauncherPipe::ReadFramePart(LauncherFrameDecoder& decoder, bool allowNoData) {
    // The decoder's room ends with the part, so no read takes bytes of what follows.
    const bool payload = decoder.InPayload();
    const auto partDone = [&] { return decoder.HasFrame() || decoder.InPayload() != payload; };
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameCompletionMs);
    while (!partDone()) {
        if (m_stop.load()) {
            return ReadResult::kStopped;
        }
        ssize_t r;
        int error = 0;
        {
            std::lock_guard<std::mutex> lock(m_ioMutex);
            const int fd = m_fd.load();
            if (fd == -1) {
                return ReadResult::kStopped;
            }
            r = read(fd, decoder.Space(), decoder.SpaceSize());
            error = errno;
            if (r < 0 && error == EAGAIN && got > 0) {
                // The rest of the frame is still on its way: wait for it briefly.
                pollfd p{fd, POLLIN, 0};
                (void)poll(&p, 1, 10);
            }
        }
        if (m_stop.load()) {
            return ReadResult::kStopped;
        }
        if (r > 0) {
            decoder.Commit(size_t(r));
            got += size_t(r);
            continue;
        }
        if (r == 0) {
            return got == 0 ? ReadResult::kEnd : ReadResult::kFailure;
        }
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN) {
            return ReadResult::kFailure;
        }
        if (got == 0 && allowNoData) {
            return ReadResult::kNoData;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return ReadResult::kFailure;
        }
        if (got == 0) {
            SleepMs(1);
        }
    }
    return ReadResult::kDone;
}

void LauncherPipe::ReadLoop() {
    if (m_stop.load()) {
        return;
    }
    for (;;) {
        short events = 0;
        int polled;
        {
            std::lock_guard<std::mutex> lock(m_ioMutex);
            const int fd = m_fd.load();
            if (fd == -1) {
                return;
            }
            pollfd p{fd, POLLIN | POLLERR, 0};
            polled = poll(&p, 1, 1);
            events = p.revents;
        }
        if (polled < 0 && errno != EINTR) {
            return;
        }
        if ((events & POLLERR) != 0) {
            return;
        }
        bool readNow = false;
        if ((events & POLLIN) != 0) {
            m_seenData = true;
            readNow = true;
        } else {
            readNow = m_seenData;
        }
        PacketT message;
        bool haveMessage = false;
        if (readNow) {
            LauncherFrameDecoder decoder;
            const ReadResult head = ReadFramePart(decoder, true);
            if (head == ReadResult::kStopped || head == ReadResult::kEnd) {
                return;
            }
            if (head == ReadResult::kFailure) {
                if (!m_isServer) {
                    Close(false);
                }
                return;
            }
            if (head == ReadResult::kDone) {
                if (!decoder.HasFrame()) {
                    const ReadResult body = ReadFramePart(decoder, false);
                    if (body == ReadResult::kStopped) {
                        return;
                    }
                    if (body != ReadResult::kDone) {
                        if (!m_isServer) {
                            Close(false);
                        }
                        return;
                    }
                }
                // A zero-length frame is consumed but not delivered.
                message = decoder.TakeFrame();
                haveMessage = message.Size() > 0;
            }
        }
        if (!haveMessage) {
            // Sleep in short steps so a stop request ends the loop promptly.
            for (int i = 0; i < 10 && !m_stop.load(); ++i) {
                SleepMs(10);
            }
        } else if (!m_stop.load() && !m_owner->m_destroying.load() && m_owner->WaitUntilConnectedReported(*this) &&
                   !m_stop.load() && !m_owner->m_destroying.load()) {
            m_owner->OnMessage(message);
        }
        if (m_stop.load()) {
            return;
        }
    }
}

bool LauncherPipe::Write(const PacketT& message) {
    const size_t size = message.position < message.Size() ? size_t(message.position) : message.Size();
    return Write(message.Data(), size);
}

bool LauncherPipe::Write(const uint8_t* payload, size_t size) {
    if (size > kMaxPayload) {
        return false;
    }
    std::vector<uint8_t> frame(size + 2);
    frame[0] = uint8_t(size);
    frame[1] = uint8_t(size >> 8);
    if (size > 0) {
        std::memcpy(frame.data() + 2, payload, size);
    }
    // The descriptor stays non-blocking: a launcher that stopped reading leaves the write
    // waiting in short polls, between which a close (from any thread) takes the descriptor
    // and ends the write. A frame not written by the deadline fails the write, as a write
    // the pipe did not take does. The write lock keeps frames from interleaving.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteLimitMs);
    std::lock_guard<std::mutex> writeLock(m_writeMutex);
    size_t sent = 0;
    bool failed = false;
    while (sent < frame.size() && !failed) {
        if (std::chrono::steady_clock::now() >= deadline) {
            failed = true;
            break;
        }
        int fd;
        bool wait = false;
        {
            std::lock_guard<std::mutex> lock(m_ioMutex);
            fd = m_fd.load();
            if (fd == -1) {
                m_framePartWritten.store(false);
                return false;  // closed meanwhile: the close has reported what it had to
            }
            // Marked before the call: a signal taken inside it must not add a frame of its own.
            m_framePartWritten.store(true);
            const ssize_t written = write(fd, frame.data() + sent, frame.size() - sent);
            const int error = errno;
            if (written > 0) {
                sent += size_t(written);
            } else if (written < 0 && (error == EAGAIN || error == EINTR)) {
                wait = true;
            } else {
                failed = true;
            }
            m_framePartWritten.store(sent > 0 && sent < frame.size());
        }
        // The wait is outside the lock, so a close never queues behind it. A descriptor closed
        // (or even reused) meanwhile only ends this slice early: the next pass checks it again.
        if (wait) {
            pollfd p{fd, POLLOUT, 0};
            (void)poll(&p, 1, kWriteWaitSliceMs);
        }
    }
    m_framePartWritten.store(false);
    if (!failed) {
        return true;
    }
    if (!m_isServer) {
        Close(false);
    }
    return false;
}

bool LauncherPipe::WriteFromSignal(const uint8_t* frame, size_t size) {
    const int fd = m_fd.load();
    if (fd == -1 || m_framePartWritten.load()) {
        return false;
    }
    // Up to PIPE_BUF bytes go into a pipe whole or not at all.
    return size <= PIPE_BUF && write(fd, frame, size) == ssize_t(size);
}

void LauncherPipe::Close(bool stop) {
    m_stop.store(stop);
    {
        std::lock_guard<std::mutex> lock(m_ioMutex);
        const int fd = m_fd.exchange(-1);
        if (fd != -1) {
            close(fd);
        }
    }
    LauncherChannel& channel = *m_owner;
    if (!stop && !channel.m_destroying.load() && !channel.m_closing.load()) {
        channel.CloseOthersAfterFailure();
        channel.OnDisconnected();
    }
    if (m_isServer) {
        unlink(m_path.c_str());
    }
}

LauncherChannel::LauncherChannel(const char* name, bool isServer)
    : m_input(this, name, isServer, false), m_output(this, name, isServer, true) {}

LauncherChannel::~LauncherChannel() {
    Shutdown();
}

void LauncherChannel::OnConnectFailed() {
    m_closing.store(true);
}

void LauncherChannel::Start() {
    m_input.StartReader();
    m_output.StartReader();
}

void LauncherChannel::Shutdown() {
    m_closing.store(true);
    m_destroying.store(true);
    m_input.Close(true);
    m_output.Close(true);
    m_closing.store(false);
    m_input.Join();
    m_output.Join();
}

void LauncherChannel::CloseOthersAfterFailure() {
    if (m_input.IsStopped() || m_output.IsStopped()) {
        if (!m_input.IsStopped()) {
            m_input.Close(true);
        }
        if (!m_output.IsStopped()) {
            m_output.Close(true);
        }
    }
}

void LauncherChannel::MarkConnectedReported() {
    std::lock_guard<std::mutex> lock(m_connectedMutex);
    m_connectedDelivered = true;
    m_connectedCv.notify_all();
}

bool LauncherChannel::WaitUntilConnectedReported(const LauncherPipe& reader) {
    std::unique_lock<std::mutex> lock(m_connectedMutex);
    // Short slices: a stop or a failed partner pipe does not signal this condition.
    while (!m_connectedDelivered) {
        const LauncherPipe& partner = &reader == &m_input ? m_output : m_input;
        if (reader.IsStopped() || m_destroying.load() || partner.IsStopped()) {
            return false;
        }
        m_connectedCv.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

void LauncherChannel::Disconnect() {
    m_closing.store(true);
    m_input.Close(true);
    m_output.Close(true);
    m_closing.store(false);
    if (!m_destroying.load()) {
        OnDisconnected();
    }
}

}  // namespace mrv
