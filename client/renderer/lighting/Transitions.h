// Timed transitions of light and atmosphere values: a new target blends in from the value
// showing at that moment over a window of time. The frame-clock family works on 64-bit
// millisecond frame times (the largest value selects every target); the 32-bit family is the
// entity lights' colour and intensity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace mrv {

// Evaluating at this time gives every target at once.
inline constexpr uint64_t kTransitionEndOfTime = std::numeric_limits<uint64_t>::max();

template <size_t N>
struct LinearTransition {
    using Value = std::array<float, N>;

    uint64_t startTime = 0;
    Value startValue{};
    uint64_t endTime = 0;  // 0: no transition, the target holds
    Value targetValue{};

    Value Evaluate(uint64_t t) const {
        if (t >= endTime) return targetValue;
        if (t < startTime) return startValue;
        const float f = static_cast<float>(static_cast<double>(t - startTime) /
                                           static_cast<double>(endTime - startTime));
        Value out;
        for (size_t i = 0; i < N; ++i) {
            out[i] = (targetValue[i] - startValue[i]) * f + startValue[i];
        }
        return out;
    }
    void SetTarget(const Value& value, int64_t duration, uint64_t now) {
        if (duration <= 0) {
            endTime = 0;
            targetValue = value;
            return;
        }
        startValue = Evaluate(now);
        startTime = now;
        endTime = now + static_cast<uint64_t>(duration);
        targetValue = value;
    }
};

using ScalarTransition = LinearTransition<1>;
using Vec2Transition = LinearTransition<2>;
using Vec3Transition = LinearTransition<3>;
using Vec4Transition = LinearTransition<4>;

// The vector scaled to unit length through the reciprocal square root refined by one
// Newton-Raphson step; a zero vector stays zero.
std::array<float, 3> NormaliseDirection(const std::array<float, 3>& v);

// A direction turning along the great circle from its start to its target.
struct DirectionTransition {
    using Value = std::array<float, 3>;

    uint64_t startTime = 0;
    Value startValue{};
    uint64_t endTime = 0;
    Value targetValue{};

    Value Evaluate(uint64_t t) const;
    // Stores the normalised direction as the target and returns it. A running transition starts
    // again from the component-wise blend at `now`, not renormalised.
    Value SetTarget(const Value& direction, int64_t duration, uint64_t now);
};

// An ARGB colour (alpha in the top byte) blended per byte channel over caller-given 32-bit
// times, with the hold marker of the light that owns it.
struct ColourTransition {
    uint32_t defaultColour = 0;
    uint32_t currentColour = 0;
    uint32_t targetColour = 0;
    uint32_t startColour = 0;
    uint32_t endTime = 0;
    uint32_t lastUpdateTime = 0;
    uint32_t startTime = 0;
    // The hold marker kept beside the light's colour and intensity.
    bool markerFlag = false;
    uint32_t markerTime = 0;

    // colour 0xFFFFFFFF selects the default colour.
    void SetTarget(uint32_t colour, uint32_t now, uint32_t endTimeAt);
    void Update(uint32_t now);
};

struct PercentTransition {
    float currentValue = 0.0f;
    float targetValue = 0.0f;
    float startValue = 0.0f;
    uint32_t endTime = 0;
    uint32_t lastUpdateTime = 0;
    uint32_t startTime = 0;

    // percent 0..100, or 255 for 100 percent.
    void SetTarget(uint32_t percent, uint32_t now, uint32_t endTimeAt);
    void Update(uint32_t now);
};

}  // namespace mrv
