// Float to half by truncation: the edge values, and the normal range against the processor's
// own conversion (F16C with round-toward-zero).
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/hash/HalfFloat.h"

namespace mrv {
namespace {

// Compares FloatToHalf with hand-picked bit patterns and then with the processor's truncating
// conversion over the normal range. The table covers what the second test leaves out: infinities,
// NaN, overflow and values too small for a normal half, where the function clamps or gives a
// signed zero.
TEST(FloatToHalf, EdgeValues)
{
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65535.0f, 0x7BFF},
        {65536.0f, 0x7BFF},
        {1e6f, 0x7BFF},
        {-1e6f, 0xFBFF},
        {std::numeric_limits<float>::infinity(), 0x7BFF},
        {-std::numeric_limits<float>::infinity(), 0xFBFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7BFF},
        {1e-5f, 0x0000},
        {-1e-5f, 0x8000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {6.103515625e-05f, 0x0400},  // 2^-14, the smallest normal half
        {1.0009765625f, 0x3C01},
        {1.00146484375f, 0x3C01},    // between two half steps: cut to the lower
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
    }
}

// The attribute enables F16C for this function alone, so the caller must check the processor first
// or the instruction may fault.
__attribute__((target("f16c"))) uint16_t ProcessorHalfTruncated(float value)
{
    const __m128i h = _mm_cvtps_ph(_mm_set_ss(value), _MM_FROUND_TO_ZERO);
    return static_cast<uint16_t>(_mm_extract_epi16(h, 0));
}

TEST(FloatToHalf, NormalRangeMatchesTheProcessor)
{
    if (!__builtin_cpu_supports("f16c")) {
        GTEST_SKIP() << "the processor has no F16C conversion";
    }
    std::mt19937 random(7);
    // Rounding down gives exponents -14 to 15, exactly those of normal halves. Below them the
    // processor produces subnormals, while FloatToHalf gives zero.
    std::uniform_real_distribution<float> exponent(-14.0f, 15.99f);
    for (int i = 0; i < 20000; ++i) {
        // 8388608 is 2^23, so the fraction is exact in a float.
        const float magnitude = std::ldexp(1.0f + static_cast<float>(random() % 8388608) / 8388608.0f,
                                           static_cast<int>(std::floor(exponent(random))));
        const float value = (random() & 1) != 0 ? -magnitude : magnitude;
        ASSERT_EQ(FloatToHalf(value), ProcessorHalfTruncated(value)) << value;
    }
}

}  // namespace
}  // namespace mrv
