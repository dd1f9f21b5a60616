// The 32-bit ISAAC generator. The game connection's opcode cipher runs it in lock step with
// the server, so seeding, the block step and the order results are handed out are bit-exact.
#pragma once

#include <cstdint>

namespace mrv {

class IsaacRandom {
public:
    IsaacRandom() = default;

    // Initialises the whole state from four words (the reference seeding with a seed array
    // whose first four words are given and the rest zero). Seeding again restarts the sequence.
    void Seed(const uint32_t words[4]);
    void Seed(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    {
        const uint32_t words[4] = {w0, w1, w2, w3};
        Seed(words);
    }

    // Results of a block are handed out from the top: results[255] first.
    uint32_t Next()
    {
        if (m_count == 0) {
            Generate();
            m_count = 256;
        }
        return m_results[--m_count];
    }

    // The value the next Next() returns, without consuming it.
    uint32_t Peek()
    {
        if (m_count == 0) {
            Generate();
            m_count = 256;
        }
        return m_results[m_count - 1];
    }

private:
    void Generate();

    uint32_t m_count = 0;
    uint32_t m_results[256] = {};
    uint32_t m_memory[256] = {};
    uint32_t m_a = 0;
    uint32_t m_b = 0;
    uint32_t m_c = 0;
};

}  // namespace mrv
