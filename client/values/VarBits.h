// A range of bits, low to high, inside the 32-bit value of a base variable: how a
// bit-variable is read from and written into its base. Widths 1 to 32; shifts stay in 0..31.
#pragma once

#include <cstdint>

namespace mrv {

struct VarBitRange {
    int32_t low = 0;
    int32_t high = 0;

    // 1 to 32.
    int32_t Width() const;
    // The width's low bits set; a full word for a width of 32.
    uint32_t Mask() const;
    // (base >> low, arithmetic) AND mask.
    int32_t Extract(int32_t base) const;
};

// The one insertion of every bit writer: a value fits when it is 0 to the mask (compared in
// 64 bits; any value fits a full word). Fitting, the range's bits of base are replaced by
// value; not fitting, base comes back unchanged. fitted, when given, says which.
int32_t InsertBits(int32_t base, int32_t value, const VarBitRange& range, bool* fitted);

}  // namespace mrv
