/*
 * Fills, overrides, compares and hashes one environment record and works out the draw-distance and
 * fog ranges. Decode starts from SetDefaults, so what the stream does not carry keeps its default;
 * ApplyOverrides then writes over the decoded values in place. Equality and Hash share one view of
 * floats, which lets records act as keys in a hash map. The current band is the one piece of
 * process-wide state, and each DistanceBands copies it when built.
 */
#include "client/scene/world/EnvironmentParameters.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

namespace mrv {

namespace {

float ReadFloatBits(PacketT& s) { return std::bit_cast<float>(s.ReadU32()); }
float ReadByteUnit(PacketT& s) { return float(s.ReadU8()) / 255.0f; }
// The shift drops the top byte of the word read and the low byte becomes full alpha: 0x00C8C0A8
// gives 0xC8C0A8FF.
int32_t ReadColour(PacketT& s) { return int32_t(s.ReadU32() << 8 | 0xFFu); }

bool FloatEqual(float a, float b)
{
    // NaN has to be settled first: both comparisons below are false for it, so it would otherwise
    // equal every number.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return !(a < b) && !(a > b);
}

template <size_t N>
bool FloatsEqual(const std::array<float, N>& a, const std::array<float, N>& b, size_t count = N)
{
    for (size_t i = 0; i < count; ++i) {
        if (!FloatEqual(a[i], b[i])) return false;
    }
    return true;
}

class HashSeed {
public:
    // The old seed is part of the mix, so the order of Add calls changes the result; the sums wrap
    // as unsigned.
    void Add(uint64_t h) { m_seed ^= h + 0x9E3779B9u + (m_seed << 6) + (m_seed >> 2); }
    // Integers and bools hash to their (sign-extended) value.
    void Int(int64_t v) { Add(uint64_t(v)); }
    // FloatEqual treats both zeros as equal and any two NaNs as equal though their bits differ, so
    // each must hash alike here.
    void Float(float v) { Add(v == 0.0f || std::isnan(v) ? 0u : std::bit_cast<uint32_t>(v)); }
    template <size_t N>
    void Floats(const std::array<float, N>& v, size_t count = N)
    {
        for (size_t i = 0; i < count; ++i) Float(v[i]);
    }
    uint64_t Value() const { return m_seed; }

private:
    uint64_t m_seed = 0;
};

std::atomic<uint8_t> g_currentBand{1};

}  // namespace

void EnvironmentParameters::SetDefaults()
{
    // The cached sky box objects belong to the old id and have to go when it is reset.
    skyBoxRecord.reset();
    skyBoxModel.reset();
    skyBoxBuild.reset();
    thirdResource.reset();
    colourA = -1;
    vectorA = {-50.0f, 60.0f, -60.0f};
    scalarA = 1.15234375f;
    scalarB = 0.69921875f;
    scalarC = 1.2f;
    scalarD = 1.0f;
    flagA = true;
    colourB = int32_t(0xC8C0A8FFu);
    integerA = 0;
    rangeValues = {0.0f, 32.0f, 8.0f, 0.0f};
    lightColours = {{{0.3f, 0.3f, 0.3f, 0.0f}, {0.3f, 0.3f, 0.5f, 0.0f}, {0.6f, 0.6f, 0.6f, 0.0f}}};
    lightValues = {0.00001f, 17500.0f, 8.0f, 1.5f};
    flagB = true;
    curveValues = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
    byteColourC = {1.0f, 0.7f, 0.5f};
    byteColourD = {0.025f, 0.025f, 0.025f};
    sparePair = {1.0f, 1.0f};
    flagC = true;
    mode = 3;
    const float blendedValues[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    for (size_t i = 0; i < blended.size(); ++i) blended[i] = BlendedScalar{{0, 0, 0}, blendedValues[i]};
    flagD = true;
    vectorB = {0.0f, 0.0f, 0.0f};
    skyBoxId = -1;
    flagE = false;
    integerB = -1;
    factor = 1.0f;
    ids = {-1, -1, -1};
    weights = {0.0f, 0.0f, 0.0f};
}

bool EnvironmentParameters::Decode(PacketT& s)
{
    SetDefaults();
    // The reads and skips below add up to exactly kFileSize bytes, so this one check covers them
    // all.
    if (s.Remaining() < kFileSize) return false;
    colourA = ReadColour(s);
    vectorA[0] = float(s.ReadI16());
    // Widened before the sign is turned, so -32768 becomes 32768 rather than overflowing 16 bits.
    vectorA[1] = float(-int32_t(s.ReadI16()));
    vectorA[2] = float(s.ReadI16());
    // Fixed point in steps of 1/256: a stored 295 gives 1.15234375, and the largest value, 65535,
    // stays just below 256.
    scalarA = float(s.ReadU16()) * 0.00390625f;
    scalarB = float(s.ReadU16()) * 0.00390625f;
    scalarC = float(s.ReadU16()) * 0.00390625f;
    scalarD = ReadFloatBits(s);
    colourB = ReadColour(s);
    integerA = s.ReadU16();
    flagA = s.ReadU8() == 1;
    for (float& v : rangeValues) v = ReadFloatBits(s);
    flagB = s.ReadU8() == 1;
    for (float& v : lightValues) v = ReadFloatBits(s);
    // The stream holds the third light colour first, then the first and second; the fourth
    // component of each keeps its default 0.
    for (size_t colour : {2u, 0u, 1u}) {
        for (size_t i = 0; i < 3; ++i) lightColours[colour][i] = ReadFloatBits(s);
    }
    for (float& v : curveValues) v = ReadFloatBits(s);
    s.ReadU8();
    for (float& v : byteColourC) v = ReadByteUnit(s);
    s.ReadU8();
    for (float& v : byteColourD) v = ReadByteUnit(s);
    flagC = s.ReadU8() == 1;
    mode = s.ReadU8();
    // Index 3 has no value in the stream and stays at its default 0.
    for (size_t i : {0u, 1u, 2u, 4u, 5u}) {
        blended[i].value = ReadFloatBits(s);
        blended[i].blendState[2] = 0;
    }
    std::array<float, 3> first{};
    for (float& v : first) v = ReadFloatBits(s);
    for (size_t i = 0; i < 3; ++i) {
        const float second = ReadFloatBits(s);
        // The second triple wins component by component where it is not zero: (1, 2, 3) with (0,
        // 5, 0) gives (1, 5, 3).
        vectorB[i] = second == 0.0f ? first[i] : second;
    }
    skyBoxId = s.ReadI16();
    integerB = s.ReadI16();
    flagE = s.ReadU8() == 1;
    // Six bytes are passed over unread. One pair follows, so the other two ids stay -1 with weight
    // 0.
    s.position += 6;
    ids[0] = s.ReadI16();
    weights[0] = ReadFloatBits(s);
    if (!flagA) {
        integerA = 0;
        rangeValues[0] = std::numeric_limits<float>::max();
    }
    // With flagB off the first light value and the first two colours go dark; the third colour
    // keeps what was read.
    if (!flagB) {
        lightValues[0] = 0.0f;
        for (size_t c = 0; c < 2; ++c) std::fill_n(lightColours[c].begin(), 3, 0.0f);
    }
    return true;
}

void EnvironmentParameters::ApplyOverrides(const EnvironmentOverrides& o)
{
    if (!o.master) return;
    // An empty optional leaves the field as it was.
    auto take = [](auto& field, const auto& value) {
        if (value) field = *value;
    };
    if (o.section1.present) {
        take(colourA, o.section1.colourA);
        take(scalarA, o.section1.scalarA);
        take(scalarB, o.section1.scalarB);
        take(scalarC, o.section1.scalarC);
        take(vectorA, o.section1.vectorA);
        take(scalarD, o.section1.scalarD);
    }
    // Values outside the sections need the master flag alone.
    take(colourB, o.colourB);
    take(integerA, o.integerA);
    for (size_t i = 0; i < 4; ++i) take(rangeValues[i], o.rangeValues[i]);
    if (o.section2.present) {
        take(flagB, o.section2.flagB);
        for (size_t i = 0; i < 4; ++i) take(lightValues[i], o.section2.lightValues[i]);
        for (size_t c = 0; c < 3; ++c) {
            if (o.section2.lightColours[c]) std::copy_n(o.section2.lightColours[c]->begin(), 3, lightColours[c].begin());
        }
        // Repeated from Decode because the lines above may have just written these values again,
        // or turned flagB off.
        if (!flagB) {
            lightValues[0] = 0.0f;
            for (size_t c = 0; c < 2; ++c) std::fill_n(lightColours[c].begin(), 3, 0.0f);
        }
    }
    if (o.section3.present) {
        for (size_t i = 0; i < 7; ++i) take(curveValues[i], o.section3.curveValues[i]);
        take(byteColourC, o.section3.byteColourC);
        take(byteColourD, o.section3.byteColourD);
    }
    if (o.section4.present) {
        take(flagC, o.section4.flagC);
        take(mode, o.section4.mode);
        for (size_t i : {0u, 1u, 2u, 4u, 5u}) {
            if (!o.section4.blended[i]) continue;
            blended[i].value = *o.section4.blended[i];
            blended[i].blendState = {0, 0, 0};
        }
    }
    for (size_t i = 0; i < 3; ++i) take(vectorB[i], o.vectorB[i]);
    // Dropped even if the id is unchanged: the resource lookup returns a cached record without
    // checking which id it came from.
    if (o.skyBoxId) {
        skyBoxId = *o.skyBoxId;
        skyBoxRecord.reset();
        skyBoxModel.reset();
        skyBoxBuild.reset();
        thirdResource.reset();
    }
    take(integerB, o.integerB);
    if (o.section5.present) {
        for (size_t i = 0; i < 3; ++i) {
            if (!o.section5.pairs[i]) continue;
            ids[i] = o.section5.pairs[i]->first;
            weights[i] = o.section5.pairs[i]->second;
        }
    }
}

// skyBoxRecord compares by pointer, so a copy with its sky box looked up differs from one without.
// The fourth component of the light colours is ignored.
bool EnvironmentParameters::operator==(const EnvironmentParameters& b) const
{
    if (colourA != b.colourA || !FloatsEqual(vectorA, b.vectorA) || !FloatEqual(scalarA, b.scalarA) ||
        !FloatEqual(scalarB, b.scalarB) || !FloatEqual(scalarC, b.scalarC) || !FloatEqual(scalarD, b.scalarD) ||
        flagA != b.flagA || colourB != b.colourB || integerA != b.integerA || !FloatsEqual(rangeValues, b.rangeValues) ||
        flagB != b.flagB) {
        return false;
    }
    for (size_t c = 0; c < 3; ++c) {
        if (!FloatsEqual(lightColours[c], b.lightColours[c], 3)) return false;
    }
    if (!FloatsEqual(lightValues, b.lightValues) || flagC != b.flagC || mode != b.mode) return false;
    for (size_t i = 0; i < blended.size(); ++i) {
        if (!FloatEqual(blended[i].value, b.blended[i].value)) return false;
    }
    return flagD == b.flagD && FloatsEqual(vectorB, b.vectorB) && skyBoxId == b.skyBoxId &&
           skyBoxRecord == b.skyBoxRecord && flagE == b.flagE && integerB == b.integerB && FloatEqual(factor, b.factor) &&
           ids == b.ids && FloatsEqual(weights, b.weights);
}

// The blended values, flagD and skyBoxRecord are compared but not hashed, which can cause
// collisions but no missed matches. A field added here must be compared in operator== too.
uint64_t EnvironmentParameters::Hash() const
{
    HashSeed h;
    h.Int(colourA);
    h.Floats(vectorA);
    h.Float(scalarA);
    h.Float(scalarB);
    h.Int(flagA);
    h.Int(colourB);
    h.Int(integerA);
    h.Float(rangeValues[0]);
    h.Float(rangeValues[1]);
    h.Float(scalarC);
    h.Float(rangeValues[2]);
    h.Float(scalarD);
    h.Float(rangeValues[3]);
    h.Int(flagB);
    for (const auto& colour : lightColours) h.Floats(colour, 3);
    h.Floats(lightValues);
    h.Int(flagC);
    h.Int(mode);
    h.Floats(vectorB);
    h.Int(skyBoxId);
    h.Int(flagE);
    h.Int(integerB);
    h.Float(factor);
    for (int32_t id : ids) h.Int(id);
    h.Floats(weights);
    return h.Value();
}

// A copy taken once; a later change of the process-wide band does not reach this object.
DistanceBands::DistanceBands() : m_currentBand(CurrentDrawDistanceBand()) {}

int32_t DistanceBands::GetDistance() const
{
    // Band 0 gives 16384 + 1024 = 17408; every band above 3 shares the last slot, which keeps the
    // index inside the array.
    const size_t band = m_currentBand > 3 ? 4 : m_currentBand;
    return int32_t(kThresholds[band]) + 1024;
}

// The bounds are exclusive: 16383 is band 0 and 16384 band 1. The last two thresholds are equal,
// so the result steps from 3 straight to 5 at 65536.
int32_t DistanceBands::BandForDistance(uint32_t distance)
{
    for (size_t i = 0; i < kThresholds.size(); ++i) {
        if (distance < kThresholds[i]) return int32_t(i);
    }
    return 5;
}

// Relaxed order is enough for a lone number; it does not publish any other data between threads.
uint8_t CurrentDrawDistanceBand() { return g_currentBand.load(std::memory_order_relaxed); }
void SetCurrentDrawDistanceBand(uint8_t band) { g_currentBand.store(band, std::memory_order_relaxed); }

// With offset 0 the near distance is about 0.931 of far, so 10000 gives about 9310. It shrinks as
// the offset grows and is held at 0 from about 3455 on.
std::pair<float, float> FogRange(int32_t offset, float far)
{
    const float near = far + far * -6.7367284e-5f * float(4 * offset + 1024);
    return {std::max(0.0f, near), far};
}

}  // namespace mrv
