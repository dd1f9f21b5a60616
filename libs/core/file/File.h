// The owner of one file descriptor and the path it was opened with. Operations return a bool
// or a count and take an optional error slot that receives errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file/Path.h"

namespace mrv {

class File {
public:
    File() = default;
    // Opens path with flags (mode 0600 when the flags create the file); see IsOpen.
    File(const Path& path, int flags, int32_t* error = nullptr);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(int flags, int32_t* error = nullptr);
    bool Close(int32_t* error = nullptr);
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    const Path& GetPath() const { return m_path; }

    // Size through a seek to the end and back; negative when the seek fails.
    int64_t GetSize(int32_t* error = nullptr);
    // Up to size bytes into buffer + offset; the count read, 0 on failure.
    size_t Read(void* buffer, size_t size, size_t offset = 0, int32_t* error = nullptr);
    // length when everything was written, else the count written.
    size_t Write(const void* data, size_t length, int32_t* error = nullptr);

    // Non-blocking exclusive lock of the single byte at offset. The lock belongs to this open
    // file (an open-file-description lock): it is not dropped when some other descriptor of
    // the same file is closed in this process, and it lasts until this File closes or the
    // process ends.
    bool TryLock(int64_t offset, int32_t* error = nullptr);
    // True when a lock held through another open of the file would refuse ours.
    bool IsLocked(int64_t offset, int32_t* error = nullptr);

    // The next line from the current offset: up to the first CR or LF (CR LF is one end),
    // at most 1024 bytes per call; empty at the end of the file.
    std::string ReadLine();

private:
    int m_fd = -1;
    Path m_path;
};

}  // namespace mrv
