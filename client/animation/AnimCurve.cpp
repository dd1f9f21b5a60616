/*
 * Reads keyframed curves from a packet and evaluates them at a time. Evaluate sends times between
 * the first and last key to a cubic segment, and times beyond them to an infinity rule that
 * extends the curve or folds the time back inside. The caller's CurveCache remembers the last
 * segment and its coefficients, so neighbouring times skip the search and the setup. A cache
 * therefore belongs to one curve with unchanged keys, since nothing here compares it with the
 * curve it was filled from.
 */
#include "client/animation/AnimCurve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/math/Polynomial.h"

namespace mrv {

namespace {

constexpr float kEpsilon = 1.1920929e-07f;  // 2^-23


bool IsStep(const CurveKey& key)
{
    return key.outTangentX == 0.0f && key.outTangentY == 0.0f;
}

bool IsJump(const CurveKey& key)
{
    return key.outTangentX == FLT_MAX && key.outTangentY == FLT_MAX;
}

// Decode stores the raw mode byte, so the range check happens here at each use; a byte such as 7
// acts as Constant.
InfinityMode ModeOf(uint8_t mode)
{
    return mode <= 4 ? InfinityMode(mode) : InfinityMode::Constant;
}

// Builds a cubic in time units from the start key, using slopes m0 and m1 at the ends. The
// division by 3 cancels out in the slopes, and a zero x tangent counts as flat. With d = 10, dv =
// 5 and flat ends, y[3] = -0.01 and y[2] = 0.15, so 5 units in the curve has risen 2.5, half of
// dv.
void ComputeHermite(CurveCache& cache, const CurveKey& start, const CurveKey& end)
{
    const float ox = start.outTangentX / 3.0f, oy = start.outTangentY / 3.0f;
    const float ix = end.inTangentX / 3.0f, iy = end.inTangentY / 3.0f;
    const float m0 = ox == 0.0f ? 0.0f : oy / ox;
    const float m1 = ix == 0.0f ? 0.0f : iy / ix;
    const float ts = float(start.time), te = float(end.time);
    const float d = te - ts;
    const float dv = end.value - start.value;
    cache.linearX = 0;
    cache.startTime = ts;
    cache.endTime = te;
    cache.y[3] = (m0 * d - 2.0f * dv + m1 * d) / (d * d * d);
    cache.y[2] = (3.0f * dv - 2.0f * m0 * d - m1 * d) / (d * d);
    cache.y[1] = m0;
    cache.y[0] = start.value;
}

// Builds two cubics over a parameter u from 0 to 1: x gives the normalised time and y the value.
// Tangent lengths matter here, not just their slopes.
void ComputeWeighted(CurveCache& cache, const CurveKey& start, const CurveKey& end)
{
    const float ox = start.outTangentX / 3.0f;
    float oy = start.outTangentY / 3.0f;
    const float ix = end.inTangentX / 3.0f;
    float iy = end.inTangentY / 3.0f;
    const float ts = float(start.time), te = float(end.time);
    const float d = te - ts;
    const float x1 = ox / d;
    const float x2 = (d - ix) / d;
    // Control times at exactly one and two thirds reduce the time cubic to x(u) = u, which lets
    // WeightedValue skip the root search.
    cache.linearX = x1 == 1.0f / 3.0f && x2 == 2.0f / 3.0f ? 1 : 0;
    float x1c = std::max(x1, 0.0f);
    float x2c = std::min(x2, 1.0f);
    // Pull the control times in so that the time curve stays monotonic.
    if (x1c > 1.0f || x2c < -1.0f) {
        const float r = std::max(0.0f, 1.0f - x2c);
        float s = r;
        if (x1c > 1.0f || r > 1.0f) {
            const float u = x1c - 2.0f;
            const float e = r * (r - 2.0f) + 1.0000001f + x1c * (r + x1c - 2.0f);
            // A positive e means time would run backwards somewhere along u.
            if (e > 0.0f) {
                // From 4/3 upwards no pair of distinct real roots remains for the bounds below, so
                // both control times are pinned just inside the point where the roots meet.
                if (x1c + kEpsilon >= 4.0f / 3.0f) {
                    x1c = 1.3333332f;
                    s = 0.33333322f;
                } else {
                    const float z = std::sqrt(u * u - 4.0f * (x1c - 1.0f) * (x1c - 1.0f));
                    const float q = (z - u) / 2.0f;
                    // Moves s just inside the two roots of e, taken as a quadratic in s. For x1c =
                    // 1.2 they are about 0.054 and 0.746, so r = 0.9 drops to 0.746 and x2c
                    // becomes about 0.254.
                    s = r + kEpsilon > q ? q - kEpsilon : std::max(r, (-z - u) / 2.0f + kEpsilon);
                }
            }
        }
        x2c = 1.0f - s;
    }
    // The value part shrinks with the time part, which keeps the tangent's slope after a control
    // time has moved.
    if (ox != 0.0f && x1c != x1) oy = oy * x1c / x1;
    if (x2 != 1.0f && x2 != x2c) iy = iy * (1.0f - x2c) / (1.0f - x2);
    cache.startTime = ts;
    cache.endTime = te;
    cache.x[0] = 0.0f;
    cache.x[1] = 3.0f * x1c;
    cache.x[2] = 3.0f * (x2c - 2.0f * x1c);
    cache.x[3] = 1.0f - 3.0f * x2c + 3.0f * x1c;
    const float y0 = start.value, y1 = start.value + oy, y2 = end.value - iy, y3 = end.value;
    cache.y[0] = y0;
    cache.y[1] = 3.0f * (y1 - y0);
    cache.y[2] = 3.0f * (y2 - 2.0f * y1 + y0);
    cache.y[3] = y3 - 3.0f * y2 + 3.0f * y1 - y0;
}

float HermiteValue(const CurveCache& cache, float t)
{
    const float x = t - cache.startTime;
    return ((cache.y[3] * x + cache.y[2]) * x + cache.y[1]) * x + cache.y[0];
}

float WeightedValue(const CurveCache& cache, float t)
{
    float w;
    if (t == cache.startTime) {
        w = 0.0f;
    } else if (t == cache.endTime) {
        w = 1.0f;
    } else {
        w = (t - cache.startTime) / (cache.endTime - cache.startTime);
    }
    float u = w;
    if (cache.linearX == 0) {
        const float c[4] = {cache.x[0] - w, cache.x[1], cache.x[2], cache.x[3]};
        float roots[kMaxPolynomialDegree];
        // Looks for the u at which the time cubic equals w. Anything but exactly one root in 0 to
        // 1 falls back to u = 0, the start value.
        u = FindPolynomialRoots(roots, c, 3, true, true, 0.0f, 1.0f) == 1 ? roots[0] : 0.0f;
    }
    return EvaluatePolynomial(cache.y, 3, u);
}

}  // namespace

bool AnimCurve::Decode(AnimCurve& curve, PacketT& packet)
{
    const uint32_t k = packet.ReadU16();
    curve.tag = packet.ReadU8();
    curve.preInfinity = packet.ReadU8();
    curve.postInfinity = packet.ReadU8();
    curve.weighted = packet.ReadU8() != 0 ? 1 : 0;
    // The size is checked before the resize, so a key count larger than the data allocates
    // nothing. The cleared curve then evaluates to 0.
    if (packet.Failed() || packet.Remaining() < uint64_t(k) * kKeyBytes) {
        packet.Skip(packet.Remaining() + 1);
        curve.keys.clear();
        curve.keyCount = 0;
        return false;
    }
    curve.keys.resize(k);
    curve.keyCount = k;
    for (CurveKey& key : curve.keys) {
        key.time = packet.ReadI16();
        key.value = packet.ReadFloat();
        key.inTangentX = packet.ReadFloat();
        key.inTangentY = packet.ReadFloat();
        key.outTangentX = packet.ReadFloat();
        key.outTangentY = packet.ReadFloat();
    }
    CurveCache fresh;
    const float first = k == 0 ? 0.0f : float(curve.keys.front().time);
    const float last = k == 0 ? 0.0f : float(curve.keys.back().time);
    // Samples one time unit outside each end, so the infinity modes apply. Keys from 0 to 10 are
    // sampled at -1 and 11.
    curve.valueBefore = Evaluate(curve, fresh, first - 1.0f);
    curve.valueAfter = Evaluate(curve, fresh, last + 1.0f);
    return true;
}

float AnimCurve::Evaluate(const AnimCurve& curve, CurveCache& cache, float t)
{
    const std::vector<CurveKey>& k = curve.keys;
    const size_t n = k.size();
    if (n == 0) return 0.0f;
    if (t < float(k[0].time)) {
        return ModeOf(curve.preInfinity) == InfinityMode::Constant ? k[0].value
                                                                    : EvaluateOutside(curve, true, cache, t);
    }
    if (t > float(k[n - 1].time)) {
        return ModeOf(curve.postInfinity) == InfinityMode::Constant ? k[n - 1].value
                                                                     : EvaluateOutside(curve, false, cache, t);
    }
    return EvaluateSegment(curve, cache, t);
}

float AnimCurve::EvaluateSegment(const AnimCurve& curve, CurveCache& cache, float t)
{
    const std::vector<CurveKey>& k = curve.keys;
    const size_t n = k.size();
    const int32_t cached = cache.segment;
    int32_t segment;
    // The cached segment holds from its key's time up to, but not including, the next key's; the
    // last key has no upper limit.
    if (cached >= 0 && size_t(cached) < n && float(k[size_t(cached)].time) <= t &&
        (size_t(cached) == n - 1 || t < float(k[size_t(cached) + 1].time))) {
        segment = cached;
    } else {
        const float whole = std::trunc(t);
        // Counts the leading keys that are not later than the time, so the last of several keys at
        // one time wins. For keys 0, 10, 10, 20 and time 10 the segment is 2.
        size_t first = 0;
        while (first < n && !(float(k[first].time) > whole)) ++first;
        segment = first == 0 ? 0 : int32_t(first - 1);
    }
    cache.segment = segment;
    const CurveKey& start = k[size_t(segment)];
    if (IsStep(start) || size_t(segment) + 1 >= n) return start.value;
    const CurveKey& end = k[size_t(segment) + 1];
    if (IsJump(start)) return t == float(start.time) ? start.value : end.value;
    // Keys at one time make an empty segment: it holds its start value.
    if (end.time == start.time) return start.value;
    // The early returns above depend on the keys alone, so a segment recorded without coefficients
    // leaves by the same return next time and never reads stale ones.
    if (segment != cached) {
        if (curve.weighted != 0) {
            ComputeWeighted(cache, start, end);
        } else {
            ComputeHermite(cache, start, end);
        }
    }
    return curve.weighted != 0 ? WeightedValue(cache, t) : HermiteValue(cache, t);
}

float AnimCurve::EvaluateOutside(const AnimCurve& curve, bool before, CurveCache& cache, float t)
{
    const CurveKey& firstKey = curve.keys.front();
    const CurveKey& lastKey = curve.keys.back();
    const float f = float(firstKey.time), l = float(lastKey.time);
    const float range = l - f;
    if (range == 0.0f) return firstKey.value;
    // Distance past the nearer end in whole key ranges, negative before the first key. For keys 0
    // to 10 and t = 25, q is 1.5, giving frac = 5 and cycles = 2.
    const float q = t > l ? (t - l) / range : (t - f) / range;
    double whole = 0.0;
    const double fraction = std::modf(double(q), &whole);
    const float frac = float(std::fabs(fraction) * double(range));
    const double cycles = std::fabs(whole) + 1.0;
    const bool oddCycles = std::fmod(cycles, 2.0) != 0.0;
    // The time inside the keys is evaluated on its segment directly: rounding, or keys out of
    // order, could otherwise send it outside again without end.
    auto inside = [&](float at) { return EvaluateSegment(curve, cache, std::max(f, std::min(at, l))); };
    const InfinityMode mode = ModeOf(before ? curve.preInfinity : curve.postInfinity);
    float value;
    switch (mode) {
    case InfinityMode::Cycle:
    case InfinityMode::CycleOffset:
        value = inside(before ? l - frac : f + frac);
        break;
    case InfinityMode::Linear:
        if (before) {
            return firstKey.inTangentX == 0.0f ? firstKey.value
                                               : firstKey.value + (t - f) * (firstKey.inTangentY / firstKey.inTangentX);
        }
        return lastKey.outTangentX == 0.0f ? lastKey.value
                                           : lastKey.value + (t - l) * (lastKey.outTangentY / lastKey.outTangentX);
    case InfinityMode::Oscillate:
        // Every other cycle runs backwards. With keys 0 to 10, t = 13 reads time 7, t = 23 reads 3
        // and t = -3 reads 3.
        value = inside(oddCycles == before ? f + frac : l - frac);
        break;
    default:
        return before ? firstKey.value : lastKey.value;
    }
    if (mode == InfinityMode::CycleOffset) {
        // Shifts each repeat by the curve's net rise so that the copies join up. With end values 1
        // and 4, the second cycle after the keys is raised by 6.
        const double step = cycles * (double(lastKey.value) - double(firstKey.value));
        value = float(before ? double(value) - step : double(value) + step);
    }
    return value;
}

}  // namespace mrv
