// Bit ranges: reading and the one insertion, with full-word ranges holding their value.
#include <gtest/gtest.h>

#include "client/values/VarBits.h"

namespace mrv {
namespace {

// Mask is counted from bit 0, not from the low bit of the range: 3..5 gives 7. Extract moves the
// range down first, so 0b101000 gives 5.
TEST(VarBits, MasksAndExtraction)
{
    struct Case {
        int32_t low, high;
        uint32_t mask;
        int32_t base;
        int32_t extracted;
    };
    // Bit 31 alone extracts as 1 and not -1, so there is no sign extension. The range 0..31 is 32
    // bits wide, a width by which a 32-bit shift would be undefined.
    const Case cases[] = {
        {3, 5, 7, 0b101000, 5},
        {0, 0, 1, 3, 1},
        {0, 31, 0xFFFFFFFF, -5, -5},
        {31, 31, 1, INT32_MIN, 1},
        {16, 31, 0xFFFF, int32_t(0xABCD1234), 0xABCD},
        {4, 7, 0xF, int32_t(0xFFFFFFF0), 0xF},
    };
    for (const Case& c : cases) {
        const VarBitRange range{c.low, c.high};
        EXPECT_EQ(range.Mask(), c.mask) << c.low << ".." << c.high;
        EXPECT_EQ(range.Extract(c.base), c.extracted) << c.low << ".." << c.high;
    }
}

TEST(VarBits, InsertionFitsOrLeavesTheBase)
{
    struct Case {
        int32_t low, high, base, value;
        bool fits;
        int32_t result;
    };
    // Three bits hold 0 to 7, so 8 and -1 are refused and the base comes back unchanged. Range
    // 1..31 refuses -1 too, since that needs all 32 bits.
    const Case cases[] = {
        {3, 5, 0, 7, true, 7 << 3},
        {3, 5, -1, 0, true, ~(7 << 3)},
        {3, 5, 0x55, 8, false, 0x55},
        {3, 5, 0x55, -1, false, 0x55},
        {0, 31, 0, -1, true, -1},               // a full word takes any value
        {0, 31, 12, INT32_MIN, true, INT32_MIN},
        {1, 31, 0, 0x7FFFFFFF, true, int32_t(0xFFFFFFFE)},
        {1, 31, 1, -1, false, 1},
        {31, 31, 0, 1, true, INT32_MIN},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the test.
        bool fitted = !c.fits;
        EXPECT_EQ(InsertBits(c.base, c.value, VarBitRange{c.low, c.high}, &fitted), c.result)
            << c.low << ".." << c.high << " value " << c.value;
        EXPECT_EQ(fitted, c.fits) << c.low << ".." << c.high << " value " << c.value;
        if (c.fits) {
            const VarBitRange range{c.low, c.high};
            EXPECT_EQ(range.Extract(c.result), int32_t(uint32_t(c.value) & range.Mask()));
        }
    }
    // The flag pointer may be null; 1 placed at bit 2 gives 4.
    EXPECT_EQ(InsertBits(0, 1, VarBitRange{2, 2}, nullptr), 4);
}

}  // namespace
}  // namespace mrv
