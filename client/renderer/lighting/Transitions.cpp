/*
 * Computes timed blends in two ways. DirectionTransition is a function of the time passed in:
 * Evaluate changes nothing, and only SetTarget rewrites the window. ColourTransition and
 * PercentTransition store a current value instead, which SetTarget takes as the new start and
 * Update moves towards the target, so Update has to be called for the value to change.
 */
#include "client/renderer/lighting/Transitions.h"

#include <algorithm>
#include <cmath>

namespace mrv {

namespace {

// Callers check now < end first, so for a time from start onwards the divisor is not zero. Start
// 100, end 300 and now 150 give 0.25.
float Fraction32(uint32_t now, uint32_t start, uint32_t end) {
    const float f = static_cast<float>(now - start) / static_cast<float>(end - start);
    return std::clamp(f, 0.0f, 1.0f);
}

}  // namespace

std::array<float, 3> NormaliseDirection(const std::array<float, 3>& v) {
    const float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (lengthSquared == 0.0f) {
        return {0.0f, 0.0f, 0.0f};
    }
    float r = 1.0f / std::sqrt(lengthSquared);
    r = r * (1.5f - 0.5f * lengthSquared * r * r);
    return {v[0] * r, v[1] * r, v[2] * r};
}

DirectionTransition::Value DirectionTransition::Evaluate(uint64_t t) const {
    // An endTime of 0 passes this test for any t, which is how a finished or immediate change
    // holds its target. Past both tests startTime <= t < endTime, so the division below has a
    // positive span.
    if (t >= endTime) return targetValue;
    if (t < startTime) return startValue;
    const float f =
        static_cast<float>(static_cast<double>(t - startTime) / static_cast<double>(endTime - startTime));
    const Value& s = startValue;
    const Value& e = targetValue;
    // Rounding can push the dot product of two unit vectors just outside -1 to 1, where acos gives
    // NaN.
    const float d = std::clamp(s[0] * e[0] + s[1] * e[1] + s[2] * e[2], -1.0f, 1.0f);
    const float theta = std::acos(d) * f;
    // The part of the target perpendicular to the start, at unit length; turning from s towards o
    // by theta follows the arc. For directions 90 degrees apart at f = 0.5, theta is 45 degrees
    // and both weights are about 0.707. When start and target are equal, o is zero and theta is 0,
    // so the start comes back.
    const Value o = NormaliseDirection({e[0] - d * s[0], e[1] - d * s[1], e[2] - d * s[2]});
    const float c = std::cos(theta);
    const float sn = std::sin(theta);
    return {s[0] * c + o[0] * sn, s[1] * c + o[1] * sn, s[2] * c + o[2] * sn};
}

DirectionTransition::Value DirectionTransition::SetTarget(const Value& direction, int64_t duration, uint64_t now) {
    const Value unit = NormaliseDirection(direction);
    if (duration <= 0) {
        endTime = 0;
        targetValue = unit;
        return unit;
    }
    // The new start is the linear blend of the old start and target at `now`.
    Value start = targetValue;
    if (now < endTime) {
        if (now < startTime) {
            start = startValue;
        } else {
            const float f = static_cast<float>(static_cast<double>(now - startTime) /
                                               static_cast<double>(endTime - startTime));
            for (size_t i = 0; i < 3; ++i) {
                start[i] = (targetValue[i] - startValue[i]) * f + startValue[i];
            }
        }
    }
    startValue = start;
    startTime = now;
    endTime = now + static_cast<uint64_t>(duration);
    targetValue = unit;
    return unit;
}

// endTimeAt is an absolute time, not a duration. The current colour does not move here, and an
// Update at the same now returns early, so even an immediate change shows only at a later tick.
void ColourTransition::SetTarget(uint32_t colour, uint32_t now, uint32_t endTimeAt) {
    targetColour = colour == 0xFFFFFFFFu ? defaultColour : colour;
    startColour = currentColour;
    lastUpdateTime = now;
    endTime = endTimeAt;
    startTime = now;
}

void ColourTransition::Update(uint32_t now) {
    if (markerTime != 0 && markerTime < now && markerFlag) {
        markerFlag = false;
        markerTime = 0;
    }
    if (currentColour == targetColour || now == lastUpdateTime) {
        return;
    }
    if (now < endTime) {
        const float f = Fraction32(now, startTime, endTime);
        uint32_t out = 0;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const float from = static_cast<float>((startColour >> shift) & 0xFF);
            const float to = static_cast<float>((targetColour >> shift) & 0xFF);
            // Each channel is blended alone and truncated, so 0 to 255 at f = 0.5 gives 127.
            const auto channel = static_cast<uint32_t>(static_cast<int32_t>(from + (to - from) * f));
            out |= (channel & 0xFF) << shift;
        }
        currentColour = out;
    } else {
        // Landing exactly on the target lets the equality test above end further work.
        currentColour = targetColour;
    }
    lastUpdateTime = now;
    markerTime = now;
    markerFlag = false;
}

void PercentTransition::SetTarget(uint32_t percent, uint32_t now, uint32_t endTimeAt) {
    targetValue = percent == 255 ? 1.0f : static_cast<float>(percent) * 0.01f;
    startValue = currentValue;
    lastUpdateTime = now;
    endTime = endTimeAt;
    startTime = now;
}

void PercentTransition::Update(uint32_t now) {
    if (currentValue == targetValue || now == lastUpdateTime) {
        return;
    }
    if (now < endTime) {
        // Blending from startValue rather than currentValue keeps rounding errors from building up
        // over many updates.
        currentValue = (targetValue - startValue) * Fraction32(now, startTime, endTime) + startValue;
    } else {
        currentValue = targetValue;
    }
    lastUpdateTime = now;
}

}  // namespace mrv
