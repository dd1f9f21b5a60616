// The integer arithmetic and bit instructions. Every value is a 32-bit int: sums, differences,
// products and negations wrap (computed unsigned), division and remainder truncate toward zero
// and -2147483648 / -1 wraps to -2147483648 (remainder 0) rather than trapping; shift counts
// and bit numbers use their low five bits.
#include "client/script/instructions/IntArithmetic.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Computes the scripts' integer, bit, random, root and angle instructions. A handler pops its
// operands in reverse of the order they were pushed, works through the small wrapping helpers and
// hands one int to Push. Zero divisors and equal interpolation ends fail after the pops, with
// nothing pushed. Results computed in floating point pass through TruncateToInt, which makes the
// conversion defined for every input. Two pieces of state outlive a run: the replaceable uniform
// source and the generator behind the normal distribution.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
// 16384 / 2 pi in single precision, applied in double precision.
constexpr double kAngleScale = 2607.594482421875;
// Angles here count 16384 units to a full turn, so 4096 is a quarter turn.
constexpr double kTwoPi = 6.283185307179586;

// Shared by OpRandom and OpRandomInclusive, and not null, since SetScriptRandomSource puts rand
// back when given null.
ScriptRandomSource s_random = &std::rand;

// The conversion keeps the bit pattern: 0x80000000 becomes -2147483648. The helpers below compute
// unsigned because signed overflow is undefined in C++.
int32_t Wrap(uint32_t value) { return int32_t(value); }
int32_t Add(int32_t a, int32_t b) { return Wrap(uint32_t(a) + uint32_t(b)); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(uint32_t(a) - uint32_t(b)); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(uint32_t(a) * uint32_t(b)); }
// b is not 0.
int32_t Div(int32_t a, int32_t b) { return b == -1 ? Wrap(0u - uint32_t(a)) : a / b; }
// b must not be 0. The -1 case is answered without dividing because -2147483648 % -1 is undefined.
// The result takes the sign of a: -7 % 2 is -1.
int32_t Mod(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// The mask of a field from lo to hi: its width taken modulo 32, so a width of 32 is empty.
uint32_t FieldMask(int32_t lo, int32_t hi)
{
    // Bits 4 to 7 give width 4 and mask 0xF. The mask sits at bit 0, and callers shift it up by lo
    // themselves.
    const uint32_t width = (uint32_t(hi) - uint32_t(lo) + 1u) & 31u;
    return ~(0xFFFFFFFFu << width);
}

// Shifting a 32-bit value by 32 or more is undefined, so a count of 33 becomes 1.
uint32_t Shift(int32_t count) { return uint32_t(count) & 31u; }

ScriptStatus& Push(ScriptState& state, int32_t value)
{
    state.PushInt(value);
    return ScriptStatus::Continue;
}

}  // namespace

// The modulus equals 48271 * 44488 + 3399. Splitting the state by that quotient keeps both
// products inside 32 bits. From state 1 the outputs begin 48271, 182605794. A state of 0 would
// yield 0 for ever, so the state must not be a multiple of the modulus.
uint32_t MinStandardGenerator::Next()
{
    constexpr int32_t kQuotient = 44488;
    constexpr int32_t kRemainder = 3399;
    const int32_t s = int32_t(m_state % kModulus);
    int32_t next = int32_t(kMultiplier) * (s % kQuotient) - kRemainder * (s / kQuotient);
    // The difference can fall below zero; adding the modulus once brings it back into range.
    if (next < 0) next += int32_t(kModulus);
    m_state = uint32_t(next);
    return m_state;
}

// Created on first use and then kept, so successive scripts continue one sequence.
MinStandardGenerator& ScriptNormalGenerator()
{
    static MinStandardGenerator generator;
    return generator;
}

void SetScriptRandomSource(ScriptRandomSource source) { s_random = source != nullptr ? source : &std::rand; }

int32_t TruncateToInt(double value)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, lands
    // here too. The bounds are exclusive: -2147483648.5 still truncates to -2147483648.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return kIntMin;
    return int32_t(value);
}

ScriptStatus& OpAdd(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Add(a, b));
}

ScriptStatus& OpSubtract(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Sub(a, b));
}

ScriptStatus& OpMultiply(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Mul(a, b));
}

// The zero test must come before Div, which handles -1 specially but not 0.
ScriptStatus& OpDivide(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    if (b == 0) return ScriptSystem::Fail();
    return Push(state, Div(a, b));
}

ScriptStatus& OpModulo(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    if (b == 0) return ScriptSystem::Fail();
    return Push(state, Mod(a, b));
}

// Computes a * m / d with the product formed first in 64 bits: 7, 2 and 3 pushed in that order
// give 21 / 2 = 10, where dividing first would give 9. A quotient too wide for an int keeps its
// low 32 bits.
ScriptStatus& OpMultiplyDivide(ScriptClient&, ScriptState& state)
{
    const int32_t m = state.PopInt();
    const int32_t d = state.PopInt();
    const int32_t a = state.PopInt();
    if (d == 0) return ScriptSystem::Fail();
    // |a * m| stays below 2^62, so the 64-bit quotient cannot overflow.
    return Push(state, Wrap(uint32_t(uint64_t((int64_t(a) * m) / d))));
}

// 250 with 10 percent gives 2500 / 100 = 25, so 275. The product here is a 32-bit one, unlike in
// OpMultiplyDivide.
ScriptStatus& OpAddPercent(ScriptClient&, ScriptState& state)
{
    const int32_t p = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Add(a, Mul(a, p) / 100));
}

// Maps x from the range x0 to x1 onto y0 to y1. With y 100 to 200, x 0 to 10 and x = 3 the result
// is 100 + 300 / 10 = 130. x is not clamped: 12 gives 220.
ScriptStatus& OpInterpolate(ScriptClient&, ScriptState& state)
{
    const int32_t x = state.PopInt();
    const int32_t x1 = state.PopInt();
    const int32_t x0 = state.PopInt();
    const int32_t y1 = state.PopInt();
    const int32_t y0 = state.PopInt();
    if (x0 == x1) return ScriptSystem::Fail();
    return Push(state, Add(y0, Div(Mul(Sub(x, x0), Sub(y1, y0)), Sub(x1, x0))));
}

// Treats the source's number as a fraction of 2^31 and scales it by n: a draw of 2^30 with n = 10
// gives 5.
ScriptStatus& OpRandom(ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    const float r = float(s_random());
    const float scaled = float(n) * 0x1p-31f;
    const float value = scaled * r;
    return Push(state, TruncateToInt(value));
}

// Scales by n + 1 so that n itself can come up: a draw of 2^30 with n = 9 gives 5.
ScriptStatus& OpRandomInclusive(ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    const float r = float(s_random()) * 0x1p-31f;
    const float value = float(Add(n, 1)) * r;
    return Push(state, TruncateToInt(value));
}

// Draws by the polar method: a random point inside the unit circle becomes a normal deviate, which
// is scaled by dev and moved by mean. The script pushes lo, hi, mean, dev.
ScriptStatus& OpRandomNormal(ScriptClient&, ScriptState& state)
{
    const int32_t dev = state.PopInt();
    const int32_t mean = state.PopInt();
    const int32_t hi = state.PopInt();
    const int32_t lo = state.PopInt();
    MinStandardGenerator& generator = ScriptNormalGenerator();
    float u = 0.0f;
    float w = 0.0f;
    // Points outside the circle are redrawn, and so is w = 0, which would break the logarithm and
    // the division. Each attempt advances the generator twice, so the number of steps per call
    // varies.
    for (;;) {
        const uint32_t s1 = generator.Next();
        const uint32_t s2 = generator.Next();
        u = float(s1 - 1) * 0x1p-30f - 1.0f;
        const float v = float(s2 - 1) * 0x1p-30f - 1.0f;
        w = u * u + v * v;
        if (!(w > 1.0f || w == 0.0f)) break;
    }
    // With u = 0.5 and v = 0, w is 0.25 and root about 3.33. A dev of 10 and mean of 50 then give
    // about 66.65, truncated to 66.
    const float root = std::sqrt((-2.0f * std::log(w)) / w);
    const float scaledU = u * float(dev);
    const float product = scaledU * root;
    const float value = product + float(mean);
    int32_t result = TruncateToInt(value);
    // The upper limit is applied last, so hi wins if lo is greater than hi.
    if (result < lo) result = lo;
    if (result > hi) result = hi;
    return Push(state, result);
}

ScriptStatus& OpPower(ScriptClient&, ScriptState& state)
{
    const int32_t e = state.PopInt();
    const int32_t base = state.PopInt();
    // Zero to any power answers 0, including 0 to the 0, for which pow would give 1. It also keeps
    // a negative exponent from producing infinity.
    if (base == 0) return Push(state, 0);
    return Push(state, TruncateToInt(std::pow(double(base), double(e))));
}

// A zero a is answered before n is looked at, so the zeroth root of 0 is 0, not the maximum. A
// negative a has no real square or fourth root; the NaN becomes -2147483648. The cube root accepts
// negative values.
ScriptStatus& OpRoot(ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    const int32_t a = state.PopInt();
    if (a == 0) return Push(state, 0);
    switch (n) {
    case 0: return Push(state, kIntMax);
    case 1: return Push(state, a);
    case 2: return Push(state, TruncateToInt(std::sqrt(double(a))));
    case 3: return Push(state, TruncateToInt(std::cbrt(double(a))));
    case 4: return Push(state, TruncateToInt(std::sqrt(std::sqrt(double(a)))));
    default: {
        // The exponent is rounded to single precision before pow: for n = 5 it is slightly above
        // 0.2, and 32 gives 2.
        const float exponent = 1.0f / float(n);
        return Push(state, TruncateToInt(std::pow(double(a), double(exponent))));
    }
    }
}

ScriptStatus& OpSquareRoot(ScriptClient&, ScriptState& state)
{
    return Push(state, TruncateToInt(std::sqrt(double(state.PopInt()))));
}

// -2147483648 has no positive counterpart and comes back unchanged.
ScriptStatus& OpAbsolute(ScriptClient&, ScriptState& state)
{
    const int32_t a = state.PopInt();
    return Push(state, a < 0 ? Wrap(0u - uint32_t(a)) : a);
}

ScriptStatus& OpMin(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, a < b ? a : b);
}

ScriptStatus& OpMax(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, a > b ? a : b);
}

ScriptStatus& OpAnd(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, a & b);
}

ScriptStatus& OpOr(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, a | b);
}

ScriptStatus& OpNot(ScriptClient&, ScriptState& state) { return Push(state, ~state.PopInt()); }

// Counts over the unsigned pattern, so -1 gives 32.
ScriptStatus& OpBitCount(ScriptClient&, ScriptState& state)
{
    return Push(state, std::popcount(uint32_t(state.PopInt())));
}

ScriptStatus& OpSetBit(ScriptClient&, ScriptState& state)
{
    const int32_t bit = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Wrap(uint32_t(a) | (1u << Shift(bit))));
}

ScriptStatus& OpClearBit(ScriptClient&, ScriptState& state)
{
    const int32_t bit = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Wrap(uint32_t(a) & ~(1u << Shift(bit))));
}

ScriptStatus& OpToggleBit(ScriptClient&, ScriptState& state)
{
    const int32_t bit = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Wrap(uint32_t(a) ^ (1u << Shift(bit))));
}

ScriptStatus& OpTestBit(ScriptClient&, ScriptState& state)
{
    const int32_t bit = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, int32_t((uint32_t(a) >> Shift(bit)) & 1u));
}

// Bits 4 to 7 set in 0 give 0xF0.
ScriptStatus& OpSetBitRange(ScriptClient&, ScriptState& state)
{
    const int32_t hi = state.PopInt();
    const int32_t lo = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Wrap(uint32_t(a) | (FieldMask(lo, hi) << Shift(lo))));
}

ScriptStatus& OpClearBitRange(ScriptClient&, ScriptState& state)
{
    const int32_t hi = state.PopInt();
    const int32_t lo = state.PopInt();
    const int32_t a = state.PopInt();
    return Push(state, Wrap(uint32_t(a) & ~(FieldMask(lo, hi) << Shift(lo))));
}

ScriptStatus& OpGetBitRange(ScriptClient&, ScriptState& state)
{
    const int32_t hi = state.PopInt();
    const int32_t lo = state.PopInt();
    const int32_t a = state.PopInt();
    // Moves bit hi up to bit 31, dropping what lies above, then shifts down until lo reaches bit
    // 0. For 0xA5 with bits 4 to 7 the shifts are 24 and 28 and the result is 0xA. The unsigned
    // shift fills with zeros, and bits 0 to 31 return the whole value.
    const uint32_t up = uint32_t(a) << Shift(Sub(31, hi));
    return Push(state, Wrap(up >> Shift(Add(Sub(31, hi), lo))));
}

ScriptStatus& OpSetBitRangeValue(ScriptClient&, ScriptState& state)
{
    const int32_t hi = state.PopInt();
    const int32_t lo = state.PopInt();
    const int32_t v = state.PopInt();
    const int32_t a = state.PopInt();
    const uint32_t mask = FieldMask(lo, hi);
    // Compared as signed ints: a negative v is not limited and sets bits above the field.
    const int32_t limited = v < int32_t(mask) ? v : int32_t(mask);
    // The field is cleared before the new value goes in. Writing 9 to bits 4 to 7 of 0xFF gives
    // 0x9F; writing 20 is limited to 15 and leaves 0xFF.
    return Push(state, Wrap((uint32_t(a) & ~(mask << Shift(lo))) | (uint32_t(limited) << Shift(lo))));
}

ScriptStatus& OpSine(ScriptClient&, ScriptState& state)
{
    // The mask folds negative and oversized angles into one turn: -4096 becomes 12288. The sine
    // comes out scaled by 16384, so a quarter turn gives 16384 and an eighth 11585.
    const int32_t angle = state.PopInt() & 16383;
    return Push(state, TruncateToInt(std::sin(double(angle) * kTwoPi / 16384.0) * 16384.0));
}

ScriptStatus& OpCosine(ScriptClient&, ScriptState& state)
{
    const int32_t angle = state.PopInt() & 16383;
    return Push(state, TruncateToInt(std::cos(double(angle) * kTwoPi / 16384.0) * 16384.0));
}

// The script pushes y, then x.
ScriptStatus& OpArcTangent(ScriptClient&, ScriptState& state)
{
    const int32_t x = state.PopInt();
    const int32_t y = state.PopInt();
    const double t = std::atan2(double(y), double(x)) * kAngleScale;
    // Adds half a unit away from zero so that the truncation rounds to the nearest angle.
    const double rounded = t >= 0.0 ? t + 0.5 : t - 0.5;
    // The mask turns negative angles into their positive equivalent: y = -1, x = 0 gives -4096,
    // pushed as 12288.
    return Push(state, TruncateToInt(rounded) & 16383);
}

}  // namespace mrv
