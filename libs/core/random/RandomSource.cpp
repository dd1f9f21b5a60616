// Per-thread random sources and the seed file.
#include "core/random/RandomSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/assert/Assert.h"

namespace mrv {

namespace {

std::atomic<RandomFile*> g_randomFile{nullptr};
// Recursive because EnsureCreated holds it while the constructor locks it again; a plain mutex
// would deadlock.
std::recursive_mutex g_randomFileMutex;

}  // namespace

SystemRandomDevice::SystemRandomDevice() : m_file(Path("/dev/urandom"), O_RDONLY) {}

uint32_t SystemRandomDevice::NextWord()
{
    uint32_t word = 0;
    // A short read counts as a failure, and getrandom then fills the whole word afresh.
    if (m_file.IsOpen() && m_file.Read(&word, sizeof(word)) == sizeof(word)) {
        return word;
    }
    ssize_t n;
    do {
        n = ::getrandom(&word, sizeof(word), 0);
    } while (n < 0 && errno == EINTR);
    MRV_CHECK_MSG(n == ssize_t(sizeof(word)),
                  "No system entropy: /dev/urandom cannot be read and getrandom failed (errno %d)", errno);
    return word;
}

uint32_t RandomSource::NextInt()
{
    if (m_generator == nullptr) {
        RandomFile* file = RandomFile::Get();
        MRV_CHECK_MSG(file != nullptr, "RandomFile missing: it must be created before the first random draw");
        uint32_t words[4];
        for (uint32_t& w : words) {
            // If the file fails, this goes through GetThreadRandom to the raw device, not back
            // into NextInt, so seeding cannot recurse.
            w = file->NextWord();
        }
        auto generator = std::make_unique<IsaacRandom>();
        generator->Seed(words);
        m_generator = std::move(generator);
    }
    return m_generator->Next();
}

RandomSource& GetThreadRandom()
{
    thread_local std::unique_ptr<RandomSource> source;
    if (source == nullptr) {
        source = std::make_unique<RandomSource>();
    }
    return *source;
}

uint32_t GetRandomInt() { return GetThreadRandom().NextInt(); }

RandomFile::RandomFile(const char* path) : m_file(Path(path), O_RDONLY | O_CLOEXEC)
{
    std::lock_guard<std::recursive_mutex> lock(g_randomFileMutex);
    // The swap comes before the delete so that the old instance's destructor no longer finds
    // itself registered. Instances must come from new, and pointers from an earlier Get dangle
    // after a replacement.
    RandomFile* previous = g_randomFile.exchange(this);
    delete previous;
}

RandomFile::~RandomFile()
{
    RandomFile* self = this;
    // Clears the global only if it still points here, so deleting a replaced instance leaves its
    // successor in place. The local copy is needed because a failed exchange overwrites it.
    g_randomFile.compare_exchange_strong(self, nullptr);
}

uint32_t RandomFile::NextWord()
{
    uint32_t word = 0;
    if (m_file.IsOpen() && m_file.Read(&word, sizeof(word)) == sizeof(word)) {
        return word;
    }
    return GetThreadRandom().DeviceWord();
}

RandomFile* RandomFile::Get() { return g_randomFile.load(); }

RandomFile* RandomFile::EnsureCreated()
{
    // Held across the construction, which takes the same lock, so two threads cannot both
    // create one and delete each other's.
    std::lock_guard<std::recursive_mutex> lock(g_randomFileMutex);
    if (RandomFile* file = g_randomFile.load()) {
        return file;
    }
    return new RandomFile();
}

}  // namespace mrv
