// The process's reader of the system's random device ("/dev/random", read-only), opened once by
// the first start-up step and kept for the whole run.
#pragma once

#include <cstdint>

#include "core/file/File.h"

namespace mrv {

class RandomDeviceReader {
public:
    static constexpr const char* kPath = "/dev/random";

    // The reader, or null before EnsureCreated.
    static RandomDeviceReader* Get();
    // Makes the reader on the first call; later calls return the same one.
    static RandomDeviceReader& EnsureCreated();
    // How many readers this process made (one at most).
    static uint32_t CreatedCount();

    bool IsOpen() const { return m_file.IsOpen(); }
    // Up to size bytes from the device; the count read.
    size_t Read(void* buffer, size_t size) { return m_file.Read(buffer, size); }

private:
    RandomDeviceReader();
    File m_file;
};

}  // namespace mrv
