// An animation curve: keys at integer tick times with values and tangents, evaluated at any
// time as Hermite or weighted (Bezier) segments, with infinity modes before and after its keys.
#pragma once

#include <cstdint>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

struct CurveKey {
    int16_t time = 0;
    float value = 0.0f;
    float inTangentX = 0.0f;
    float inTangentY = 0.0f;
    float outTangentX = 0.0f;
    float outTangentY = 0.0f;
};

// The segment and coefficients of the latest evaluation; one per curve and evaluator.
struct CurveCache {
    int32_t segment = -1;
    uint8_t linearX = 0;
    float startTime = 0.0f;
    float endTime = 0.0f;
    float x[4] = {0, 0, 0, 0};
    float y[4] = {0, 0, 0, 0};
};

enum class InfinityMode : uint8_t { Constant = 0, Linear = 1, Cycle = 2, CycleOffset = 3, Oscillate = 4 };

class AnimCurve {
public:
    static constexpr uint32_t kKeyBytes = 22;

    // The values at (first key time - 1) and (last key time + 1), computed at decode.
    float valueBefore = 0.0f;
    float valueAfter = 0.0f;
    uint8_t tag = 0;
    uint8_t weighted = 0;
    // Modes above 4 count as Constant.
    uint8_t preInfinity = 0;
    uint8_t postInfinity = 0;
    uint64_t keyCount = 0;
    std::vector<CurveKey> keys;

    // Reads the curve from the packet positioned at its key count; false (the packet's failure
    // set) when the packet holds fewer keys than the count announces.
    static bool Decode(AnimCurve& curve, PacketT& packet);
    // The value at t (ticks); 0 without keys.
    static float Evaluate(const AnimCurve& curve, CurveCache& cache, float t);
    // The value before the first key (before) or after the last, by the infinity mode.
    static float EvaluateOutside(const AnimCurve& curve, bool before, CurveCache& cache, float t);

private:
    // The value at t on the segment that holds it (t inside the keys).
    static float EvaluateSegment(const AnimCurve& curve, CurveCache& cache, float t);
};

}  // namespace mrv
