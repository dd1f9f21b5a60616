// Framed messages to and from the launcher over a pair of FIFOs in /tmp: "<name>_i" carries
// the client's messages, "<name>_o" the launcher's. Each frame is a 16-bit little-endian
// length and that many payload bytes. One class serves both ends, chosen by a role flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/container/Packet.h"

namespace mrv {

class LauncherChannel;
class LauncherFrameDecoder;

class LauncherPipe {
public:
    // A frame whose payload has begun must be complete within this long.
    static constexpr int kFrameCompletionMs = 5000;
    static constexpr size_t kMaxPayload = 65535;
    // Longest a close waits for a write stuck behind a launcher that stopped reading.
    static constexpr int kWriteWaitSliceMs = 10;
    // Longest a write waits for room in the pipe, in all (measured from the call).
    static constexpr int kWriteLimitMs = 2000;

    LauncherPipe(LauncherChannel* owner, const char* name, bool isServer, bool isWriter);
    virtual ~LauncherPipe();
    LauncherPipe(const LauncherPipe&) = delete;
    LauncherPipe& operator=(const LauncherPipe&) = delete;

    // Starts the pipe's thread (once): it opens the FIFO and, for the input pipe, reads frames.
    void StartReader();
    // Sends the packet's bytes from its start up to its position as one frame; true when all
    // of it was written. Payloads above 65535 bytes are refused, not cut. A close from another
    // thread ends a write that waits for room (it then returns false); a frame still not
    // written after kWriteLimitMs is a failed write (on the client side it closes the pipe).
    bool Write(const PacketT& message);
    bool Write(const uint8_t* payload, size_t size);
    // A whole frame (length included) in one write of the descriptor, with no lock, wait or
    // allocation: for a signal handler. Nothing is written while another frame is part-written
    // or when the pipe has no room; true when all of it was written.
    bool WriteFromSignal(const uint8_t* frame, size_t size);
    // stop true: closed for good on request; false: a failure the owner hears about.
    void Close(bool stop);
    bool IsOpen() const { return m_fd.load() != -1; }
    bool IsStopped() const { return m_stop.load(); }
    // Waits for the pipe's thread to end; it ends within one read pass after Close(true).
    void Join();
    const std::string& Path() const { return m_path; }

    // "/tmp/" + name + "_i" or "_o" for a side and direction.
    static std::string PathFor(const std::string& name, bool isServer, bool isWriter);

private:
    enum class ReadResult { kDone, kNoData, kEnd, kFailure, kStopped };

    // Thread bodies by role: the server side makes the FIFO first; both then open it and, for
    // the input pipe, read frames until the connection ends.
    void OpenAsServer();
    void OpenAsClient();
    void OpenAndServe();
    void ReportOpenFailure();
    // Opens m_path refusing anything but a FIFO of ours with mode 0600; errno-style result.
    int OpenChecked();
    void ReadLoop();
    // Reads the current frame's length, or its payload, in full into the decoder.
    ReadResult ReadFramePart(LauncherFrameDecoder& decoder, bool allowNoData);

    LauncherChannel* m_owner;
    std::string m_name;
    bool m_isServer;
    bool m_isWriter;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_seenData = false;
    std::atomic<int> m_fd{-1};
    // A frame has some but not all of its bytes in the pipe.
    std::atomic<bool> m_framePartWritten{false};
    std::string m_path;
    // Held around every system call on the descriptor and around its close, so a close from
    // another thread never races a poll or read on a descriptor number reused meanwhile.
    std::mutex m_ioMutex;
    // Serialises whole frames of concurrent writers; taken before m_ioMutex.
    std::mutex m_writeMutex;

    friend class LauncherChannel;
};

class LauncherChannel {
public:
    LauncherChannel(const char* name, bool isServer);
    // Stops both pipes silently. A subclass calls Shutdown() in its own destructor so no
    // callback reaches it while it is being destroyed.
    virtual ~LauncherChannel();
    LauncherChannel(const LauncherChannel&) = delete;
    LauncherChannel& operator=(const LauncherChannel&) = delete;

    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    // The packet (count N, position 0) and its bytes live only during the call.
    virtual void OnMessage(PacketT& message) = 0;
    virtual void OnConnectFailed();

    void Start();
    void Disconnect();
    // Closes both pipes without callbacks and joins their threads. Not for the pipe threads.
    void Shutdown();

    LauncherPipe m_input;
    LauncherPipe m_output;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_destroying{false};

private:
    friend class LauncherPipe;
    void CloseOthersAfterFailure();
    // The pipe thread that opened second reports the connection; the reader may already have a
    // frame by then. It waits here until OnConnected has returned, so the owner never hears a
    // message first. False when the channel stops or fails before that.
    bool WaitUntilConnectedReported(const LauncherPipe& reader);
    void MarkConnectedReported();
    std::atomic<bool> m_connectedReported{false};
    std::mutex m_connectedMutex;
    std::condition_variable m_connectedCv;
    bool m_connectedDelivered = false;  // guarded by m_connectedMutex
};

// "TN2LauncherConnection_%llX" of the launcher id.
std::string LauncherChannelName(unsigned long long launcherId);

}  // namespace mrv
