// ISAAC seeding and block step.
#include "core/crypto/IsaacRandom.h"

#include <cstring>

namespace mrv {

namespace {

// Stirs the eight words in place. Each line uses words the lines before it have just changed, so
// reordering them would change the seeded state.
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t& f, uint32_t& g,
                uint32_t& h)
{
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}

}  // namespace

void IsaacRandom::Seed(const uint32_t words[4])
{
    m_count = 0;
    m_a = m_b = m_c = 0;
    std::memset(m_results, 0, sizeof(m_results));
    std::memset(m_memory, 0, sizeof(m_memory));
    for (int i = 0; i < 4; ++i) {
        m_results[i] = words[i];
    }

    uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 0x9e3779b9u;
    for (int i = 0; i < 4; ++i) {
        Mix(a, b, c, d, e, f, g, h);
    }
    // Two passes: the seed array into memory, then memory over itself.
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass reads and writes the same array, which works because each group of eight
        // is read before it is overwritten. The words a to h carry over between passes, so the
        // last seed words also reach the first memory entries.
        const uint32_t* src = pass == 0 ? m_results : m_memory;
        for (int i = 0; i < 256; i += 8) {
            a += src[i];
            b += src[i + 1];
            c += src[i + 2];
            d += src[i + 3];
            e += src[i + 4];
            f += src[i + 5];
            g += src[i + 6];
            h += src[i + 7];
            Mix(a, b, c, d, e, f, g, h);
            m_memory[i] = a;
            m_memory[i + 1] = b;
            m_memory[i + 2] = c;
            m_memory[i + 3] = d;
            m_memory[i + 4] = e;
            m_memory[i + 5] = f;
            m_memory[i + 6] = g;
            m_memory[i + 7] = h;
        }
    }
    Generate();
    // The first block is already generated, so the count must say it is full; left at 0, Next()
    // would generate again and skip these 256 results.
    m_count = 256;
}

// Refills m_results and steps the state, but leaves m_count to the caller, which sets it to 256.
void IsaacRandom::Generate()
{
    uint32_t a = m_a;
    // m_c counts blocks and enters b once per block.
    uint32_t b = m_b + (++m_c);
    uint32_t* mm = m_memory;
    for (int i = 0; i < 256; ++i) {
        const uint32_t x = mm[i];
        switch (i & 3) {
        case 0: a ^= a << 13; break;
        case 1: a ^= a >> 6; break;
        case 2: a ^= a << 2; break;
        default: a ^= a >> 16; break;
        }
        // The index wraps around the table: at i = 200 it is 72, an entry this block has already
        // rewritten, so the loop has to run upwards.
        a += mm[(i + 128) & 255];
        const uint32_t y = mm[(x >> 2) & 255] + a + b;
        // Stored before the next lookup, which may land on this same entry and must then see y,
        // not x.
        mm[i] = y;
        b = mm[(y >> 10) & 255] + x;
        m_results[i] = b;
    }
    m_a = a;
    m_b = b;
}

}  // namespace mrv
