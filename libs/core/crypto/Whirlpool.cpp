// Whirlpool block function over eight 256-entry lookup tables built at compile time from the
// standard's mini-boxes, plus the reference's bit-granular buffering.
#include "core/crypto/Whirlpool.h"

#include <array>
#include <cstring>

namespace mrv {

namespace {

constexpr int kRounds = 10;

constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    // GF(2^8) with the reduction polynomial x^8 + x^4 + x^3 + x^2 + 1.
    unsigned r = 0;
    unsigned x = a;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i)) {
            r ^= x;
        }
        x <<= 1;
        if (x & 0x100) {
            x ^= 0x11D;
        }
    }
    return uint8_t(r);
}

constexpr std::array<uint8_t, 256> MakeSbox()
{
    constexpr uint8_t e[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
    constexpr uint8_t r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
    uint8_t einv[16] = {};
    for (int i = 0; i < 16; ++i) {
        einv[e[i]] = uint8_t(i);
    }
    std::array<uint8_t, 256> s{};
    for (int u = 0; u < 256; ++u) {
        const uint8_t a = e[u >> 4];
        const uint8_t b = einv[u & 15];
        const uint8_t t = r[a ^ b];
        s[u] = uint8_t((e[a ^ t] << 4) | einv[b ^ t]);
    }
    return s;
}

constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr uint64_t RotateRight(uint64_t v, int n) { return n == 0 ? v : (v >> n) | (v << (64 - n)); }

using Table = std::array<std::array<uint64_t, 256>, 8>;

constexpr Table MakeTables()
{
    constexpr uint8_t row[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint64_t v = 0;
        for (int j = 0; j < 8; ++j) {
            v = (v << 8) | GfMul(kSbox[x], row[j]);
        }
        for (int k = 0; k < 8; ++k) {
            t[k][x] = RotateRight(v, 8 * k);
        }
    }
    return t;
}

alignas(64) constexpr Table kTables = MakeTables();

constexpr std::array<uint64_t, kRounds + 1> MakeRoundConstants()
{
    std::array<uint64_t, kRounds + 1> rc{};
    for (int r = 1; r <= kRounds; ++r) {
        uint64_t v = 0;
        for (int j = 0; j < 8; ++j) {
            v = (v << 8) | kSbox[8 * (r - 1) + j];
        }
        rc[r] = v;
    }
    return rc;
}

constexpr std::array<uint64_t, kRounds + 1> kRoundConstants = MakeRoundConstants();

static_assert(kTables[0][0] == 0x18186018C07830D8ull, "final-form Whirlpool table");

inline uint64_t LoadBigEndian(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Input row j feeds its byte k (most significant first) through table k into output row
// j + k. The word is taken from its low end two bytes per shift, so each lookup costs a byte
// move and an XOR with the table entry; the output rows are plain locals kept in registers.
// The empty asm statements keep the compiler from turning the running shifts back into one
// shift per byte and from interleaving the words until the rows spill.
#if defined(__GNUC__)
#define MRV_WP_OPAQUE(v) __asm__("" : "+r"(v))
#define MRV_WP_ROWS_DONE(a, b, c, d, e, f, g, h) \
    __asm__("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h))
#else
#define MRV_WP_OPAQUE(v) (void)0
#define MRV_WP_ROWS_DONE(a, b, c, d, e, f, g, h) (void)0
#endif

// o0..o7 are the output rows j..j+7 for input row j.
#define MRV_WP_SCATTER(word, o0, o1, o2, o3, o4, o5, o6, o7) \
    do {                                                     \
        uint64_t w_ = (word);                                \
        o7 ^= kTables[7][w_ & 0xFF];                         \
        o6 ^= kTables[6][(w_ >> 8) & 0xFF];                  \
        w_ >>= 16;                                           \
        MRV_WP_OPAQUE(w_);                                   \
        o5 ^= kTables[5][w_ & 0xFF];                         \
        o4 ^= kTables[4][(w_ >> 8) & 0xFF];                  \
        w_ >>= 16;                                           \
        MRV_WP_OPAQUE(w_);                                   \
        o3 ^= kTables[3][w_ & 0xFF];                         \
        o2 ^= kTables[2][(w_ >> 8) & 0xFF];                  \
        w_ >>= 16;                                           \
        MRV_WP_OPAQUE(w_);                                   \
        o1 ^= kTables[1][w_ & 0xFF];                         \
        o0 ^= kTables[0][w_ >> 8];                           \
        MRV_WP_ROWS_DONE(o0, o1, o2, o3, o4, o5, o6, o7);    \
    } while (0)

// Rows o0..o7 ^= the round function (substitution, column shift, diffusion) of rows i0..i7.
#define MRV_WP_ROUND(i0, i1, i2, i3, i4, i5, i6, i7, o0, o1, o2, o3, o4, o5, o6, o7) \
    do {                                                                           \
        MRV_WP_SCATTER(i0, o0, o1, o2, o3, o4, o5, o6, o7);                        \
        MRV_WP_SCATTER(i1, o1, o2, o3, o4, o5, o6, o7, o0);                        \
        MRV_WP_SCATTER(i2, o2, o3, o4, o5, o6, o7, o0, o1);                        \
        MRV_WP_SCATTER(i3, o3, o4, o5, o6, o7, o0, o1, o2);                        \
        MRV_WP_SCATTER(i4, o4, o5, o6, o7, o0, o1, o2, o3);                        \
        MRV_WP_SCATTER(i5, o5, o6, o7, o0, o1, o2, o3, o4);                        \
        MRV_WP_SCATTER(i6, o6, o7, o0, o1, o2, o3, o4, o5);                        \
        MRV_WP_SCATTER(i7, o7, o0, o1, o2, o3, o4, o5, o6);                        \
    } while (0)

// One 64-byte block into the chaining value (Miyaguchi-Preneel).
inline void Transform(uint64_t hash[8], const uint8_t* blockBytes)
{
    uint64_t k0 = hash[0], k1 = hash[1], k2 = hash[2], k3 = hash[3];
    uint64_t k4 = hash[4], k5 = hash[5], k6 = hash[6], k7 = hash[7];
    uint64_t s0 = LoadBigEndian(blockBytes) ^ k0, s1 = LoadBigEndian(blockBytes + 8) ^ k1;
    uint64_t s2 = LoadBigEndian(blockBytes + 16) ^ k2, s3 = LoadBigEndian(blockBytes + 24) ^ k3;
    uint64_t s4 = LoadBigEndian(blockBytes + 32) ^ k4, s5 = LoadBigEndian(blockBytes + 40) ^ k5;
    uint64_t s6 = LoadBigEndian(blockBytes + 48) ^ k6, s7 = LoadBigEndian(blockBytes + 56) ^ k7;
    for (int r = 1; r <= kRounds; ++r) {
        // The round key first; it is also the starting value of the new state rows.
        uint64_t l0 = kRoundConstants[r], l1 = 0, l2 = 0, l3 = 0, l4 = 0, l5 = 0, l6 = 0, l7 = 0;
        MRV_WP_ROUND(k0, k1, k2, k3, k4, k5, k6, k7, l0, l1, l2, l3, l4, l5, l6, l7);
        uint64_t m0 = l0, m1 = l1, m2 = l2, m3 = l3, m4 = l4, m5 = l5, m6 = l6, m7 = l7;
        MRV_WP_ROUND(s0, s1, s2, s3, s4, s5, s6, s7, m0, m1, m2, m3, m4, m5, m6, m7);
        k0 = l0, k1 = l1, k2 = l2, k3 = l3, k4 = l4, k5 = l5, k6 = l6, k7 = l7;
        s0 = m0, s1 = m1, s2 = m2, s3 = m3, s4 = m4, s5 = m5, s6 = m6, s7 = m7;
    }
    // Feed-forward: the state, the block (the first state less the key) and the chaining value.
    hash[0] ^= s0 ^ LoadBigEndian(blockBytes);
    hash[1] ^= s1 ^ LoadBigEndian(blockBytes + 8);
    hash[2] ^= s2 ^ LoadBigEndian(blockBytes + 16);
    hash[3] ^= s3 ^ LoadBigEndian(blockBytes + 24);
    hash[4] ^= s4 ^ LoadBigEndian(blockBytes + 32);
    hash[5] ^= s5 ^ LoadBigEndian(blockBytes + 40);
    hash[6] ^= s6 ^ LoadBigEndian(blockBytes + 48);
    hash[7] ^= s7 ^ LoadBigEndian(blockBytes + 56);
}

#undef MRV_WP_ROUND
#undef MRV_WP_SCATTER
#undef MRV_WP_OPAQUE
#undef MRV_WP_ROWS_DONE

}  // namespace

void Whirlpool::Init()
{
    std::memset(m_bitLength, 0, sizeof(m_bitLength));
    m_bufferBits = 0;
    m_bufferPos = 0;
    m_buffer[0] = 0;
    std::memset(m_hash, 0, sizeof(m_hash));
}

void Whirlpool::ProcessBuffer() { Transform(m_hash, m_buffer); }

void Whirlpool::Add(const uint8_t* source, uint64_t bitCount)
{
    // The 256-bit length counter, from its least significant byte, with carry.
    {
        uint64_t value = bitCount;
        uint32_t carry = 0;
        for (int i = 31; i >= 0 && (carry != 0 || value != 0); --i) {
            carry += m_bitLength[i] + uint32_t(value & 0xFF);
            m_bitLength[i] = uint8_t(carry);
            carry >>= 8;
            value >>= 8;
        }
    }

    if ((m_bufferBits & 7) == 0 && (bitCount & 7) == 0) {
        // Byte-aligned input: whole blocks straight from the source.
        size_t bytes = size_t(bitCount >> 3);
        size_t pos = size_t(m_bufferBits >> 3);
        if (pos != 0) {
            const size_t take = bytes < 64 - pos ? bytes : 64 - pos;
            std::memcpy(m_buffer + pos, source, take);
            source += take;
            bytes -= take;
            pos += take;
            if (pos == 64) {
                ProcessBuffer();
                pos = 0;
            }
        }
        if (pos == 0) {
            while (bytes >= 64) {
                Transform(m_hash, source);
                source += 64;
                bytes -= 64;
            }
        }
        if (bytes != 0) {
            std::memcpy(m_buffer + pos, source, bytes);
            pos += bytes;
        }
        m_bufferBits = int32_t(pos * 8);
        m_bufferPos = int32_t(pos);
        if (pos < 64) {
            // The reference keeps the byte being filled cleared.
            m_buffer[pos] = 0;
        }
        return;
    }
    AddBitsGeneric(source, bitCount);
}

// The reference's bit-granular path for input that is not byte-aligned.
void Whirlpool::AddBitsGeneric(const uint8_t* source, uint64_t sourceBits)
{
    int sourcePos = 0;
    const int sourceGap = (8 - int(sourceBits & 7)) & 7;
    const int bufferRem = m_bufferBits & 7;
    uint32_t b;
    uint8_t* buffer = m_buffer;
    int bufferBits = m_bufferBits;
    int bufferPos = m_bufferPos;

    while (sourceBits > 8) {
        b = ((source[sourcePos] << sourceGap) & 0xff) | ((source[sourcePos + 1] & 0xff) >> (8 - sourceGap));
        buffer[bufferPos++] |= uint8_t(b >> bufferRem);
        bufferBits += 8 - bufferRem;
        if (bufferBits == 512) {
            ProcessBuffer();
            bufferBits = bufferPos = 0;
        }
        buffer[bufferPos] = uint8_t(b << (8 - bufferRem));
        bufferBits += bufferRem;
        sourceBits -= 8;
        sourcePos++;
    }
    if (sourceBits > 0) {
        b = (source[sourcePos] << sourceGap) & 0xff;
        buffer[bufferPos] |= uint8_t(b >> bufferRem);
    } else {
        b = 0;
    }
    if (bufferRem + int(sourceBits) < 8) {
        bufferBits += int(sourceBits);
    } else {
        bufferPos++;
        bufferBits += 8 - bufferRem;
        sourceBits -= uint64_t(8 - bufferRem);
        if (bufferBits == 512) {
            ProcessBuffer();
            bufferBits = bufferPos = 0;
        }
        buffer[bufferPos] = uint8_t(b << (8 - bufferRem));
        bufferBits += int(sourceBits);
    }
    m_bufferBits = bufferBits;
    m_bufferPos = bufferPos;
}

void Whirlpool::Finalize(uint8_t digest[kDigestBytes])
{
    uint8_t* buffer = m_buffer;
    int bufferPos = m_bufferPos;
    buffer[bufferPos] |= uint8_t(0x80u >> (m_bufferBits & 7));
    bufferPos++;
    if (bufferPos > 32) {
        if (bufferPos < 64) {
            std::memset(buffer + bufferPos, 0, size_t(64 - bufferPos));
        }
        ProcessBuffer();
        bufferPos = 0;
    }
    if (bufferPos < 32) {
        std::memset(buffer + bufferPos, 0, size_t(32 - bufferPos));
    }
    std::memcpy(buffer + 32, m_bitLength, 32);
    ProcessBuffer();
    for (int i = 0; i < 8; ++i) {
        const uint64_t v = __builtin_bswap64(m_hash[i]);
        std::memcpy(digest + 8 * i, &v, 8);
    }
    m_bufferPos = 32;
}

void Whirlpool::Digest(const void* data, size_t byteCount, uint8_t digest[kDigestBytes])
{
    Whirlpool w;
    w.Init();
    w.AddBytes(data, byteCount);
    w.Finalize(digest);
}

}  // namespace mrv
