// The login ciphers: raw RSA of a byte block under a public key, and XTEA over whole 8-byte
// blocks of a byte range, both with big-endian words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/crypto/BigInt.h"

namespace mrv {

// The largest block RsaEncryptBlock takes.
inline constexpr size_t kRsaBlockMaxBytes = 518;

enum class RsaBlockResult {
    Ok,
    // Over kRsaBlockMaxBytes, or its value is not below the modulus; the block is kept.
    DoesNotFit,
    // The modular power failed; the block is kept and nothing should be sent.
    ExponentiationFailed,
};

// Reads the block as one big-endian number m and replaces it by a 16-bit big-endian count of
// the bytes that follow, a 0 byte and m^exponent mod modulus as big-endian bytes without leading
// zeros. No padding is applied.
RsaBlockResult RsaEncryptBlock(std::vector<uint8_t>& block, const BigInt& exponent, const BigInt& modulus);

// Zeroes the bytes (a store the compiler keeps) and empties the buffer.
void WipeBytes(std::vector<uint8_t>& bytes);

using XteaKey = std::array<uint32_t, 4>;

// Enciphers / deciphers in place the whole 8-byte blocks of bytes[start, end) (32 rounds,
// delta 0x9E3779B9); a tail shorter than 8 bytes stays as it is.
void XteaEncipherRange(uint8_t* bytes, const XteaKey& key, size_t start, size_t end);
void XteaDecipherRange(uint8_t* bytes, const XteaKey& key, size_t start, size_t end);

}  // namespace mrv
