// The 512-bit Whirlpool digest (final, ISO/IEC 10118-3 form). Content digests that come with
// downloaded data are compared against it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

class Whirlpool {
public:
    static constexpr size_t kDigestBytes = 64;

    // Prepares the state for a new digest; required before the first Add.
    void Init();
    // Hashes bitCount bits of data, most significant bit of each byte first.
    void Add(const uint8_t* data, uint64_t bitCount);
    void AddBytes(const void* data, size_t byteCount) { Add(static_cast<const uint8_t*>(data), uint64_t(byteCount) * 8); }
    // Writes the digest; the state needs Init before it is used again.
    void Finalize(uint8_t digest[kDigestBytes]);

    // One-shot digest of a byte range.
    static void Digest(const void* data, size_t byteCount, uint8_t digest[kDigestBytes]);

private:
    void ProcessBuffer();
    void AddBitsGeneric(const uint8_t* source, uint64_t bitCount);

    uint8_t m_bitLength[32];  // 256-bit big-endian count of hashed bits
    uint8_t m_buffer[64];
    int32_t m_bufferBits;
    int32_t m_bufferPos;
    uint64_t m_hash[8];
};

}  // namespace mrv
