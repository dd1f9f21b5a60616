/*
 * Builds point lights from a stream record or from a template light, and computes their flicker
 * over time. Both ways of making a light end with either a type preset or an animation id whose
 * waveform is fetched later, inside EvaluateIntensity. Waveforms work in 2048ths, both for the
 * position in the cycle and for the strength. The noise table and the steady switch are shared by
 * the whole process.
 */
#include "client/renderer/lighting/PointLight.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <numbers>

#include "core/container/Packet.h"
#include "core/math/Colour.h"
#include "core/math/Noise.h"

namespace mrv {

namespace {

// Relaxed order is enough because the flag publishes no other data.
std::atomic<bool> s_steadyLights{false};

}  // namespace

bool SteadyLightIntensities() { return s_steadyLights.load(std::memory_order_relaxed); }

void SetSteadyLightIntensities(bool steady) { s_steadyLights.store(steady, std::memory_order_relaxed); }

const double* LightNoiseTable()
{
    // Lights are made by the square light build and from placed objects' templates on other
    // threads: the first two must not build the table at once.
    static std::once_flag once;
    static double table[PointLight::kNoiseEntries];
    std::call_once(once, [] { FillFadeWaveTable(table, PointLight::kNoiseEntries, PointLight::kNoiseEntries / 256.0); });
    return table;
}

// Building the table here means it exists before a light can be evaluated.
PointLight::PointLight() { (void)LightNoiseTable(); }

// The reset comes first, so the template must not be this same light: its values would be gone
// before they are copied.
void PointLight::FromDefinition(const PointLight& from, const Vector3& position, int32_t atLevel)
{
    *this = PointLight();
    level = atLevel == -1 ? from.level : atLevel;
    x = position.x;
    height = position.y;
    z = position.z;
    extendsDown = from.extendsDown;
    extendsUp = from.extendsUp;
    spans = from.spans;
    type = from.type;
    colour = from.colour;
    range = from.range;
    phaseOffset = from.phaseOffset;
    reach = from.reach;
    animationId = from.animationId;
    signedParameter = from.signedParameter;
    intensity = from.intensity;
    falloffExponent = from.falloffExponent;
    wrapFactor = from.wrapFactor;
    castsShadow = from.castsShadow;
    // Only zero or non-zero survives from the template: a factor of 0.3 becomes 1.
    factor = from.factor != 0.0f ? 1.0f : 0.0f;
    if (animationId == -1) {
        ApplyTypePreset();
    } else {
        // With amplitude and base at 0 the light evaluates to level 0, so it stays dark until its
        // definition is found. A decoded animated light instead keeps the defaults of a fresh
        // light and shows at full level meanwhile.
        waveform = -1;
        speed = amplitude = base = 0;
    }
}

namespace {

// Halves away from zero.
int32_t RoundHalfAway(double v) { return int32_t(v < 0.0 ? v - 0.5 : v + 0.5); }

}  // namespace

std::pair<float, float> PointLight::EvaluateIntensity(LightAnimationSource* definitions, uint32_t time, bool steady)
{
    // A found definition is copied into the light and the id cleared, so the lookup happens once.
    // This changes compared fields: a resolved light no longer equals its freshly decoded twin.
    if (definitions != nullptr && animationId != -1) {
        LightAnimationParameters found;
        if (definitions->FindLightAnimation(animationId, found)) {
            waveform = found.waveform;
            base = found.base;
            amplitude = found.amplitude;
            speed = found.speed;
            animationId = -1;
        }
    }
    int32_t c = 2048;
    if (!steady && waveform >= 1 && waveform <= 5) {
        // Position in the cycle, 0 to 2047. At speed 2048, 50 units of time make one full cycle;
        // unsigned arithmetic lets large times wrap instead of overflowing.
        const int32_t p = int32_t((time * uint32_t(speed)) / 50u + uint32_t(phaseOffset)) & 2047;
        switch (waveform) {
        case 1: c = RoundHalfAway(std::sin(p * 2.0 * std::numbers::pi / 2048.0) * 1024.0 + 1024.0); break;
        case 2: c = p; break;
        case 3: c = RoundHalfAway(LightNoiseTable()[p] * 2048.0); break;
        // Bit 2048 of 2p is set only in the second half of the cycle: p = 1000 gives 0, p = 1024
        // gives 2048.
        case 4: c = (2 * p) & 2048; break;
        default: c = p < 1024 ? 2 * p : 2 * (2048 - p); break;
        }
    }
    // Scales the wave by the amplitude and adds the base. Type 6 has base 1280 and amplitude 768:
    // a wave value of 1024 gives 384 + 1280 = 1664, or 0.8125 of the intensity.
    const int32_t product = int32_t(uint32_t(c) * uint32_t(amplitude));
    const int32_t levelValue = (product >> 11) + base;
    return {intensity * (1.0f / 2048.0f) * float(levelValue), float(levelValue)};
}


namespace {

struct TypePreset {
    int32_t waveform, base, amplitude, speed;
};

// Types 2..16; every other type has no waveform.
constexpr TypePreset kPresets[] = {
    {1, 0, 2048, 2048},    {1, 0, 2048, 4096},    {4, 0, 2048, 2048},    {4, 0, 2048, 8192},
    {3, 1280, 768, 2048},  {3, 1280, 768, 4096},  {3, 1024, 1024, 2048}, {3, 1024, 1024, 4096},
    {3, 1536, 512, 2048},  {3, 1536, 512, 4096},  {2, 0, 2048, 2048},    {2, 0, 2048, 8192},
    {1, 1280, 768, 2048},  {1, 1536, 512, 4096},  {1, 1792, 256, 8192},
};
constexpr int32_t kFirstPresetType = 2;

}  // namespace

void PointLight::ApplyTypePreset()
{
    const int32_t index = type - kFirstPresetType;
    const TypePreset preset = index >= 0 && index < int32_t(std::size(kPresets)) ? kPresets[index]
                                                                                  : TypePreset{0, 0, 2048, 2048};
    waveform = preset.waveform;
    base = preset.base;
    amplitude = preset.amplitude;
    speed = preset.speed;
}

// The order of the reads is the record's layout. Decode into a fresh light: enabled is only
// cleared here, and animationId is set only for the animated type.
bool PointLight::Decode(PacketT& stream)
{
    if (stream.Remaining() == 0) return false;
    const uint8_t flags = stream.ReadU8();
    level = flags & 7;
    extendsUp = (flags >> 3) & 1;
    extendsDown = (flags >> 4) & 1;
    x = float(stream.ReadU16());
    z = float(stream.ReadU16());
    height = float(stream.ReadU16());
    const uint32_t radius = stream.ReadU8();
    // Reading goes on for an oversized light, so the stream still ends up at the next record.
    if (radius > kLargestRadius) enabled = 0;
    diameter = 2 * radius + 1;
    // Half the diameter at 512 units a tile: radius 2 gives 5 tiles and a range of 1280.
    range = radius * 512 + 256;
    const uint32_t n = diameter;
    (void)spans.Resize(n, kArrayReallocate);
    for (uint32_t row = 0; row < n; ++row) {
        const uint16_t entry = stream.ReadU16();
        // Cuts each span to the footprint's width. With n = 5, entry 0x0309 has first 3 and count
        // 9; the count becomes 2 and 0x0302 is stored.
        const uint32_t first = std::min<uint32_t>(entry >> 8, n - 1);
        const uint32_t count = std::min<uint32_t>(entry & 0xFF, n - first);
        spans[row] = first << 8 | count;
    }
    const float r = float(range);
    const float product = r * r * 20.0f;
    // Equals the range times the square root of 20, cut to an integer: range 1280 gives 5724.
    reach = product > 0.0f ? int32_t(std::sqrt(product)) : 0;
    colour = HslToRgbLookup(stream.ReadU16());
    const uint8_t typeByte = stream.ReadU8();
    // The low five bits are the type, the top three the phase in eighths of a cycle: 0x65 is type
    // 5 with offset 768.
    type = typeByte & 31;
    phaseOffset = (typeByte >> 5) * 256;
    signedParameter = stream.ReadI16();
    if (type == kAnimatedType) {
        animationId = stream.ReadU16();
    } else {
        ApplyTypePreset();
    }
    intensity = stream.ReadFloat();
    falloffExponent = stream.ReadFloat();
    wrapFactor = stream.ReadFloat();
    castsShadow = stream.ReadU8() != 0 ? 1 : 0;
    factor = stream.ReadFloat();
    return !stream.Failed();
}

bool PointLight::operator==(const PointLight& other) const
{
    // Floats are compared exactly. The span counts are compared here, before the loop below
    // indexes both arrays by one count.
    if (level != other.level || x != other.x || height != other.height || z != other.z ||
        extendsDown != other.extendsDown || extendsUp != other.extendsUp || colour != other.colour ||
        range != other.range || diameter != other.diameter || reach != other.reach ||
        animationId != other.animationId || signedParameter != other.signedParameter || speed != other.speed ||
        phaseOffset != other.phaseOffset || amplitude != other.amplitude || base != other.base ||
        type != other.type || waveform != other.waveform || spans.Count() != other.spans.Count() ||
        intensity != other.intensity || falloffExponent != other.falloffExponent ||
        wrapFactor != other.wrapFactor || castsShadow != other.castsShadow || factor != other.factor) {
        return false;
    }
    for (size_t i = 0; i < spans.Count(); ++i) {
        if (spans[i] != other.spans[i]) return false;
    }
    return true;
}

}  // namespace mrv
