// CRC-32 over the standard table: a byte step, slicing by 16 and carry-less multiply folding.
#include "core/hash/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mrv {

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 16>;

// kTables[0] is the standard table; kTables[k][b] is the register after the byte b followed by
// k zero bytes, so sixteen lookups advance the register over sixteen bytes at once.
constexpr Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            t[k][i] = t[0][t[k - 1][i] & 0xFFu] ^ (t[k - 1][i] >> 8);
        }
    }
    return t;
}

alignas(64) constexpr Tables kTables = MakeTables();

static_assert(kTables[0][1] == 0x77073096u, "ISO-HDLC table");

inline uint32_t ByteSteps(uint32_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        crc = kTables[0][(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian: the first byte is the low byte, as the reflected CRC wants
}

uint32_t Slice16(uint32_t crc, const uint8_t* p, size_t n)
{
    while (n >= 16) {
        const uint32_t a = Load32(p) ^ crc;
        const uint32_t b = Load32(p + 4);
        const uint32_t c = Load32(p + 8);
        const uint32_t d = Load32(p + 12);
        crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
              kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
              kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
              kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
              kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
              kTables[0][d >> 24];
        p += 16;
        n -= 16;
    }
    return ByteSteps(crc, p, n);
}

#if defined(__x86_64__)

// Folding constants for the reflected polynomial: x^(4*128+32), x^(4*128-32), x^(128+32),
// x^(128-32) and x^64 modulo P, bit-reflected and shifted left by one, then P itself and the
// Barrett quotient floor(x^64 / P), both reflected.
alignas(16) constexpr uint64_t kFold4[2] = {0x0154442BD4ull, 0x01C6E41596ull};
alignas(16) constexpr uint64_t kFold1[2] = {0x01751997D0ull, 0x00CCAA009Eull};
alignas(16) constexpr uint64_t kFold64[2] = {0x0163CD6124ull, 0};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01DB710641ull, 0x01F7011641ull};

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// At least 64 bytes; whole 16-byte blocks only (the caller runs the rest through the table).
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t crc, const uint8_t* p, size_t n)
{
    const auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    n -= 64;

    // Four lanes of 128 bits, each folded 512 bits forward per step.
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    while (n >= 64) {
        x1 = Fold(x1, k, load(p));
        x2 = Fold(x2, k, load(p + 16));
        x3 = Fold(x3, k, load(p + 32));
        x4 = Fold(x4, k, load(p + 48));
        p += 64;
        n -= 64;
    }

    // The lanes into one, then the remaining 16-byte blocks.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (n >= 16) {
        x1 = Fold(x1, k, load(p));
        p += 16;
        n -= 16;
    }

    // 128 bits to 64, 64 to 32 bits, then the Barrett reduction to the register.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10), low32);
    x2 = _mm_clmulepi64_si128(x2, k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool DetectCarrylessMultiply()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif

// Below this the folding set-up costs more than it saves.
constexpr size_t kFoldMinimum = 64;

}  // namespace

const uint32_t* Crc32Table() { return kTables[0].data(); }

uint32_t Crc32UpdateTables(const void* data, size_t length, uint32_t crcRegister)
{
    return ~Slice16(crcRegister, static_cast<const uint8_t*>(data), length);
}

bool Crc32UsesCarrylessMultiply()
{
#if defined(__x86_64__)
    static const bool kHas = DetectCarrylessMultiply();
    return kHas;
#else
    return false;
#endif
}

uint32_t Crc32Update(const void* data, size_t length, uint32_t crcRegister)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (length >= kFoldMinimum && Crc32UsesCarrylessMultiply()) {
        const size_t blocks = length & ~size_t{15};
        const uint32_t folded = FoldBlocks(crcRegister, bytes, blocks);
        return ~ByteSteps(folded, bytes + blocks, length - blocks);
    }
#endif
    return ~Slice16(crcRegister, bytes, length);
}

}  // namespace mrv
