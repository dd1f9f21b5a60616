// The random-device reader, made once under a lock.
#include "client/app/RandomDeviceReader.h"

#include <fcntl.h>

#include <memory>
#include <mutex>

namespace mrv {

namespace {
std::mutex g_lock;
std::unique_ptr<RandomDeviceReader> g_reader;
uint32_t g_created = 0;
}  // namespace

// O_CLOEXEC closes the descriptor on exec, so a program the process starts does not inherit it.
RandomDeviceReader::RandomDeviceReader() : m_file(Path(kPath), O_RDONLY | O_CLOEXEC) {}

RandomDeviceReader* RandomDeviceReader::Get() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_reader.get();
}

RandomDeviceReader& RandomDeviceReader::EnsureCreated() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_reader) {
        // The constructor is private, out of reach of std::make_unique, so a member builds the
        // object with new. The lock held since the check keeps two first callers from making two
        // readers.
        g_reader.reset(new RandomDeviceReader());
        ++g_created;
    }
    return *g_reader;
}

uint32_t RandomDeviceReader::CreatedCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_created;
}

}  // namespace mrv
