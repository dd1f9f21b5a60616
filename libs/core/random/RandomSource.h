// Random numbers for the game client: a per-thread ISAAC generator seeded on first use with
// four words from the process-wide RandomFile ("/dev/random"), falling back to the system
// random device ("/dev/urandom").
#pragma once

#include <cstdint>
#include <memory>

#include "core/crypto/IsaacRandom.h"
#include "core/file/File.h"

namespace mrv {

// The system random device: /dev/urandom, or the getrandom call when the device cannot be
// opened. With neither, drawing is a fatal error.
class SystemRandomDevice {
public:
    SystemRandomDevice();
    uint32_t NextWord();

private:
    File m_file;
};

class RandomSource {
public:
    RandomSource() = default;

    // The next value of the thread's generator, seeding it on the first call. Needs the
    // process-wide RandomFile: drawing before it exists is a fatal error.
    uint32_t NextInt();
    // First draw in the high half, second in the low half.
    uint64_t NextInt64()
    {
        const uint64_t high = NextInt();
        return (high << 32) | NextInt();
    }
    // One raw word of the system random device.
    uint32_t DeviceWord() { return m_device.NextWord(); }
    bool HasGenerator() const { return m_generator != nullptr; }

private:
    SystemRandomDevice m_device;
    std::unique_ptr<IsaacRandom> m_generator;
};

// The calling thread's source, created on its first call and released when the thread exits.
RandomSource& GetThreadRandom();
uint32_t GetRandomInt();

// Supplies the seed words. Constructing one makes it the process-wide instance (deleting the
// previous one); client start-up creates it before any game code runs.
class RandomFile {
public:
    explicit RandomFile(const char* path = "/dev/random");
    virtual ~RandomFile();
    RandomFile(const RandomFile&) = delete;
    RandomFile& operator=(const RandomFile&) = delete;

    // Four bytes of the file in machine byte order, or a word of the thread's random device
    // when the file cannot deliver them.
    uint32_t NextWord();

    // The process-wide instance, or null.
    static RandomFile* Get();
    // Creates the process-wide instance on "/dev/random" unless one exists.
    static RandomFile* EnsureCreated();

private:
    File m_file;
};

}  // namespace mrv
