// The launcher's side of the pipe framing, written from the frame format alone: a 16-bit
// little-endian payload length, then the payload.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fakelauncher {

inline bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t r = write(fd, p, size);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        size -= size_t(r);
    }
    return true;
}

inline bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t r = read(fd, p, size);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        size -= size_t(r);
    }
    return true;
}

inline std::vector<uint8_t> Frame(const std::string& payload) {
    std::vector<uint8_t> frame(payload.size() + 2);
    frame[0] = uint8_t(payload.size());
    frame[1] = uint8_t(payload.size() >> 8);
    if (!payload.empty()) std::memcpy(frame.data() + 2, payload.data(), payload.size());
    return frame;
}

inline bool SendFrame(int fd, const std::string& payload) {
    const std::vector<uint8_t> frame = Frame(payload);
    return WriteAll(fd, frame.data(), frame.size());
}

// Reads one frame's payload; false at the end of the stream or on a cut frame.
inline bool ReadFrame(int fd, std::string& payload) {
    uint8_t header[2];
    if (!ReadAll(fd, header, 2)) return false;
    payload.assign(size_t(header[0] | header[1] << 8), '\0');
    return payload.empty() || ReadAll(fd, payload.data(), payload.size());
}

// Runs the launcher at message level (arguments from "--id" on); the process's exit code.
int RunMessageLauncher(int argc, char** argv);

}  // namespace fakelauncher
