// Reports moves of store files to the launcher: message 17 before a move, 18 after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

// Where built launcher messages go; the launcher connection implements it over its pipes.
class ILauncherMessageSink {
public:
    // payload: one whole launcher message (header and body). True when it was sent.
    virtual bool SendLauncherMessage(const uint8_t* payload, size_t size) = 0;

protected:
    ~ILauncherMessageSink() = default;
};

class FileMoveObserver {
public:
    static constexpr uint16_t kMoveStartedOpcode = 17;
    static constexpr uint16_t kMoveFinishedOpcode = 18;
    // Message version of every message the client sends after its hello.
    static constexpr uint16_t kMessageVersion = 1;

    // Publishes itself as the process-wide observer; the destructor withdraws it.
    explicit FileMoveObserver(ILauncherMessageSink* sink);
    ~FileMoveObserver();
    FileMoveObserver(const FileMoveObserver&) = delete;
    FileMoveObserver& operator=(const FileMoveObserver&) = delete;

    // The published observer, or null without a launcher connection.
    static FileMoveObserver* Get();
    // Build and send through the published observer, if any, holding it published meanwhile
    // (the connection may withdraw it on another thread). False when none is published.
    static bool ReportMoveStarted(const std::string& oldPath, const std::string& newPath);
    static bool ReportMoveFinished(int resultCode, const std::string& oldPath, const std::string& newPath);

    // Message 17: both paths as zero-terminated texts.
    std::vector<uint8_t> MoveStarted(const std::string& oldPath, const std::string& newPath) const;
    // Message 18: the result code as a big-endian 16-bit value, then both paths.
    std::vector<uint8_t> MoveFinished(int resultCode, const std::string& oldPath, const std::string& newPath) const;
    bool Send(const std::vector<uint8_t>& message);

private:
    ILauncherMessageSink* m_sink;
};

}  // namespace mrv
