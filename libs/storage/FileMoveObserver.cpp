// Builds and sends the file-move messages: big-endian opcode and version, then the body.
#include "storage/FileMoveObserver.h"

#include <atomic>
#include <mutex>

namespace mrv {

namespace {

// Moves run on the thread that changes a root folder; the connection publishes from its own.
std::atomic<FileMoveObserver*> g_observer{nullptr};
// Held while a report is sent and while the observer is withdrawn.
std::mutex g_observerMutex;

// High byte first: opcode 17 becomes the bytes 00 11 (hex).
void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// No length is written, so the zero byte alone marks the end; an empty text is just that byte.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// The body size only reserves memory and is not part of the message; the 4 covers opcode and
// version. The caller appends the body.
std::vector<uint8_t> Header(uint16_t opcode, size_t bodySize) {
    std::vector<uint8_t> message;
    message.reserve(4 + bodySize);
    PutU16(message, opcode);
    PutU16(message, FileMoveObserver::kMessageVersion);
    return message;
}

}  // namespace

// The sink is borrowed and has to outlive the observer. A later observer replaces an earlier one
// as the published one.
FileMoveObserver::FileMoveObserver(ILauncherMessageSink* sink) : m_sink(sink) {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = this;
}

FileMoveObserver::~FileMoveObserver() {
    // Waits for a report under way, so the observer does not vanish in the middle of a send.
    std::lock_guard<std::mutex> lock(g_observerMutex);
    FileMoveObserver* self = this;
    // Withdraws only itself: if a newer observer has been published since, the exchange fails and
    // that one stays.
    g_observer.compare_exchange_strong(self, nullptr);
}

FileMoveObserver* FileMoveObserver::Get() { return g_observer.load(); }

bool FileMoveObserver::ReportMoveStarted(const std::string& oldPath, const std::string& newPath) {
    // Kept until the send returns. The mutex is not recursive, so a sink must not create or
    // destroy an observer, or report a move, from within its send.
    std::lock_guard<std::mutex> lock(g_observerMutex);
    FileMoveObserver* observer = g_observer.load();
    return observer != nullptr && observer->Send(observer->MoveStarted(oldPath, newPath));
}

bool FileMoveObserver::ReportMoveFinished(int resultCode, const std::string& oldPath, const std::string& newPath) {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    FileMoveObserver* observer = g_observer.load();
    return observer != nullptr && observer->Send(observer->MoveFinished(resultCode, oldPath, newPath));
}

std::vector<uint8_t> FileMoveObserver::MoveStarted(const std::string& oldPath, const std::string& newPath) const {
    // The 2 counts the terminators: "/a" and "/bc" make a body of 7 bytes and a message of 11.
    std::vector<uint8_t> message = Header(kMoveStartedOpcode, oldPath.size() + newPath.size() + 2);
    PutText(message, oldPath);
    PutText(message, newPath);
    return message;
}

std::vector<uint8_t> FileMoveObserver::MoveFinished(int resultCode, const std::string& oldPath,
                                                    const std::string& newPath) const {
    // Two bytes of result code plus two terminators make the 4.
    std::vector<uint8_t> message = Header(kMoveFinishedOpcode, oldPath.size() + newPath.size() + 4);
    // Only the low 16 bits travel: -1 goes out as FF FF.
    PutU16(message, static_cast<uint16_t>(resultCode));
    PutText(message, oldPath);
    PutText(message, newPath);
    return message;
}

bool FileMoveObserver::Send(const std::vector<uint8_t>& message) {
    // Without a sink the result is false, the same as for a failed send.
    return m_sink != nullptr && m_sink->SendLauncherMessage(message.data(), message.size());
}

}  // namespace mrv
