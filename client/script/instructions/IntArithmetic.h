// The integer arithmetic and bit instructions, their two random sources and the conversion of
// floating-point results. Their rows are in ScriptOpList.inc.
#pragma once

#include <cstdint>

namespace mrv {

inline constexpr uint16_t kIntArithmeticOps[] = {1484, 838, 1473, 1402, 516, 177,  910, 638, 210,  319, 1780,
                                                 1279, 1348, 1086, 1163, 692, 880, 1057, 372, 534, 1231, 1378,
                                                 124,  774,  163,  621,  844, 1725, 3,    784, 849, 1212};

// The Park and Miller minimal-standard generator (multiplier 48271, modulus 2^31 - 1) by
// Schrage's method; its state starts at 1.
class MinStandardGenerator {
public:
    static constexpr uint32_t kModulus = 2147483647;
    static constexpr uint32_t kMultiplier = 48271;

    // The next output (1 to 2^31 - 2), which becomes the state.
    uint32_t Next();
    uint32_t State() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }

private:
    uint32_t m_state = 1;
};

// The process-wide generator of the normally distributed random numbers; never reseeded by
// the client.
MinStandardGenerator& ScriptNormalGenerator();

// Where the uniform random numbers come from: the C library's rand unless replaced (tests).
using ScriptRandomSource = int (*)();
void SetScriptRandomSource(ScriptRandomSource source);

// A double truncated toward zero; not a number, or outside the int range, gives -2147483648.
int32_t TruncateToInt(double value);

}  // namespace mrv
