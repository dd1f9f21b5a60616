// POSIX file descriptor owner.
#include "core/file/File.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace mrv {

namespace {

// Wraps one descriptor, with -1 standing for none, and hands it over on a move so that two objects
// don't close the same one. Reads and writes advance the file offset kept by the kernel, so each
// call continues where the last one stopped, while GetSize puts the offset back. Locks are
// requested on single bytes through the same descriptor. Failures show in the return value, and
// the optional error slot receives the reason.
inline void SetError(int32_t* error, int32_t value)
{
    if (error != nullptr) {
        *error = value;
    }
}

// An exclusive lock of the one byte at offset.
struct flock WriteLockOfByte(int64_t offset)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    lock.l_pid = 0;  // required for open-file-description locks
    return lock;
}

}  // namespace

File::File(const Path& path, int flags, int32_t* error) : m_path(path)
{
    // Cleared before Open, which writes to the slot only when it fails.
    SetError(error, 0);
    Open(flags, error);
}

File::~File()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

File::File(File&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) { other.m_fd = -1; }

File& File::operator=(File&& other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and then lose it.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

bool File::Open(int flags, int32_t* error)
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    // O_CLOEXEC keeps the descriptor out of programs started through exec. A failed open leaves -1
    // here, so the File then counts as closed.
    m_fd = ::open(m_path.c_str(), flags | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool File::Close(int32_t* error)
{
    if (m_fd < 0) {
        return false;
    }
    const int rc = ::close(m_fd);
    // Cleared whatever close returned, so the destructor can't close a number the system has since
    // given to another file.
    m_fd = -1;
    if (rc != 0) {
        SetError(error, errno ? errno : -1);
        return false;
    }
    return true;
}

int64_t File::GetSize(int32_t* error)
{
    // Remembered so that a caller in the middle of the file can go on reading from there.
    const off_t current = ::lseek(m_fd, 0, SEEK_CUR);
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) {
        SetError(error, errno);
        return int64_t(end);
    }
    ::lseek(m_fd, current < 0 ? 0 : current, SEEK_SET);
    return int64_t(end);
}

size_t File::Read(void* buffer, size_t size, size_t offset, int32_t* error)
{
    SetError(error, 0);
    ssize_t n;
    do {
        // offset shifts the destination inside buffer, not the position in the file, so buffer
        // must have room for offset + size bytes. A short read is returned as it is.
        n = ::read(m_fd, static_cast<char*>(buffer) + offset, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetError(error, errno);
        return 0;
    }
    return size_t(n);
}

size_t File::Write(const void* data, size_t length, int32_t* error)
{
    SetError(error, 0);
    size_t done = 0;
    const char* p = static_cast<const char*>(data);
    while (done < length) {
        const ssize_t n = ::write(m_fd, p + done, length - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetError(error, errno);
            return done;
        }
        if (n == 0) {
            // A zero count leaves no errno to report, and trying again could loop forever.
            SetError(error, EIO);
            return done;
        }
        // write may take only a part: with length 10 and 6 bytes taken, the next round sends 4
        // bytes from p + 6.
        done += size_t(n);
    }
    return done;
}

bool File::TryLock(int64_t offset, int32_t* error)
{
    struct flock lock = WriteLockOfByte(offset);
    if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool File::IsLocked(int64_t offset, int32_t* error)
{
    struct flock lock = WriteLockOfByte(offset);
    // This asks without locking. The kernel sets l_type to F_UNLCK when the lock could be placed,
    // and otherwise describes the one in the way.
    if (::fcntl(m_fd, F_OFD_GETLK, &lock) != 0) {
        SetError(error, errno);
        return false;
    }
    return lock.l_type != F_UNLCK;
}

std::string File::ReadLine()
{
    char bytes[1024];
    const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    ssize_t n;
    do {
        n = ::read(m_fd, bytes, sizeof(bytes));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return std::string();
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            // The block was read past the line, so the offset goes back to just after its end. For
            // "ab\r\ncd" read from offset 0, i is 2 and next becomes 4: "ab" is returned and the
            // next call starts at "cd".
            ssize_t next = i + 1;
            if (bytes[i] == '\r' && next < n && bytes[next] == '\n') {
                ++next;
            }
            if (start >= 0) {
                ::lseek(m_fd, start + next, SEEK_SET);
            }
            return std::string(bytes, size_t(i));
        }
    }
    return std::string(bytes, size_t(n));
}

}  // namespace mrv
