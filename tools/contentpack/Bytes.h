// Byte strings for the packer: big-endian writers, the 2-or-4-byte smart value, hexadecimal text
// and the seeded generator that fills test content.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mrv::contentpack {

using Bytes = std::vector<uint8_t>;

// Every bad manifest, file or key ends the run with one of these, saying what and where.
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void PutU8(Bytes& out, uint32_t value);
void PutU32(Bytes& out, uint32_t value);
// Values below 32768 take 2 bytes; larger ones (below 2^31) 4 bytes with the top bit set.
void PutSmart(Bytes& out, uint32_t value);
void Append(Bytes& out, const Bytes& more);

// Two hexadecimal digits per byte, either case; whitespace between bytes is allowed.
Bytes FromHex(const std::string& text);

// splitmix64: each step's 64-bit output gives 8 bytes, least significant first.
class SeededBytes {
public:
    explicit SeededBytes(uint64_t seed) : m_state(seed) {}
    uint64_t Next();
    Bytes Take(size_t count);

private:
    uint64_t m_state;
};

Bytes ReadFileBytes(const std::string& path);
// Creates the parent folders first unless told they exist.
void WriteFileBytes(const std::string& path, const Bytes& bytes, bool makeFolders = true);

}  // namespace mrv::contentpack
