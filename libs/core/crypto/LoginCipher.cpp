/*
 * Encrypts a login block with raw RSA and runs XTEA over byte ranges, both on the caller's own
 * buffer. The RSA path turns the block into a BigInt, raises it to the public exponent and puts
 * the framed result in the block only on success. The two XTEA functions share the word helpers
 * and constants; deciphering undoes the rounds in reverse, so it needs the same key, start and
 * end.
 */
#include "core/crypto/LoginCipher.h"

namespace mrv {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kRounds = 32;

uint32_t ReadWord(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

void WipeBytes(std::vector<uint8_t>& bytes)
{
    volatile uint8_t* p = bytes.data();
    // Runs before clear(), which sets the size to 0 and would leave this loop nothing to
    // overwrite.
    for (size_t i = 0; i < bytes.size(); ++i) {
        p[i] = 0;
    }
    bytes.clear();
}

RsaBlockResult RsaEncryptBlock(std::vector<uint8_t>& block, const BigInt& exponent, const BigInt& modulus)
{
    if (block.size() > kRsaBlockMaxBytes) {
        return RsaBlockResult::DoesNotFit;
    }
    BigInt message;
    message.SetBytes(block.data(), block.size());
    // A zero modulus skips the size test so that ExpMod refuses it and the caller gets
    // ExponentiationFailed, not DoesNotFit.
    if (!modulus.IsZero() && message.Compare(modulus) >= 0) {
        return RsaBlockResult::DoesNotFit;
    }
    BigInt cipher;
    if (!BigInt::ExpMod(cipher, message, exponent, modulus)) {
        return RsaBlockResult::ExponentiationFailed;
    }
    const std::vector<uint8_t> c = cipher.ToBytes();
    // The count covers the 0 byte as well. A 128-byte result gives 129, so the block starts 00 81
    // 00; a zero result gives just 00 01 00.
    const size_t count = c.size() + 1;
    std::vector<uint8_t> out;
    out.reserve(count + 2);
    out.push_back(uint8_t(count >> 8));
    out.push_back(uint8_t(count));
    out.push_back(0);
    out.insert(out.end(), c.begin(), c.end());
    // Swapping keeps the plain bytes reachable in out, so they can be zeroed before their memory
    // is released.
    block.swap(out);
    // The plain block may hold credentials.
    WipeBytes(out);
    return RsaBlockResult::Ok;
}

void XteaEncipherRange(uint8_t* bytes, const XteaKey& key, size_t start, size_t end)
{
    // Testing end >= 8 first keeps end - 8 from wrapping around. With start 5 and end 25, blocks
    // begin at 5 and 13, and bytes 21 to 24 stay as they are.
    for (size_t at = start; end >= 8 && at <= end - 8; at += 8) {
        uint32_t v0 = ReadWord(bytes + at);
        uint32_t v1 = ReadWord(bytes + at + 4);
        uint32_t sum = 0;
        for (int i = 0; i < kRounds; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += kDelta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        WriteWord(bytes + at, v0);
        WriteWord(bytes + at + 4, v1);
    }
}

void XteaDecipherRange(uint8_t* bytes, const XteaKey& key, size_t start, size_t end)
{
    for (size_t at = start; end >= 8 && at <= end - 8; at += 8) {
        uint32_t v0 = ReadWord(bytes + at);
        uint32_t v1 = ReadWord(bytes + at + 4);
        // The sum enciphering ends with, 0xC6EF3720 after wrapping to 32 bits; each round then
        // takes one delta off until it is back at 0.
        uint32_t sum = kDelta * uint32_t(kRounds);
        for (int i = 0; i < kRounds; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= kDelta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        WriteWord(bytes + at, v0);
        WriteWord(bytes + at + 4, v1);
    }
}

}  // namespace mrv
