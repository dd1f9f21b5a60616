// Bit ranges of bit-variables.
#include "client/values/VarBits.h"

namespace mrv {

int32_t VarBitRange::Width() const
{
    // A low of 28 and a high of 40 would span 13 bits, but only 4 remain up to bit 31, so the
    // width is 4. A high below low still gives 1.
    const int32_t lowBit = low & 31;
    const int32_t width = high - lowBit + 1;
    if (width < 1) return 1;
    return width > 32 - lowBit ? 32 - lowBit : width;
}

uint32_t VarBitRange::Mask() const
{
    const int32_t width = Width();
    // Shifting a 32-bit 1 by 32 is undefined, so the full word needs its own case.
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

int32_t VarBitRange::Extract(int32_t base) const { return int32_t(uint32_t(base >> (low & 31)) & Mask()); }

int32_t InsertBits(int32_t base, int32_t value, const VarBitRange& range, bool* fitted)
{
    const uint32_t mask = range.Mask();
    const bool fits = mask == 0xFFFFFFFFu || (value >= 0 && int64_t(value) <= int64_t(mask));
    if (fitted != nullptr) {
        *fitted = fits;
    }
    if (!fits) {
        return base;
    }
    const int shift = range.low & 31;
    const uint32_t field = mask << shift;
    // Base 0xFF, range 4 to 5, value 1: field is 0x30, the result 0xDF.
    return int32_t((uint32_t(base) & ~field) | ((uint32_t(value) << shift) & field));
}

}  // namespace mrv
