// One coloured point light of the world: level and position, the tile footprint it reaches,
// colour, range and falloff, and its flicker waveform. A fresh light is the empty state; the
// lights of a map square come from its light file, one record each.
#pragma once

#include <cstdint>
#include <utility>

#include "core/container/Array.h"
#include "core/math/Vector.h"

namespace mrv {

class PacketT;

// The waveform of a light animation definition, as a light takes it over.
struct LightAnimationParameters {
    int32_t waveform = 0;
    int32_t base = 0;
    int32_t amplitude = 2048;
    int32_t speed = 2048;
};

// Where a light finds its animation definition; the definition records live above the renderer.
class LightAnimationSource {
public:
    virtual ~LightAnimationSource() = default;
    // False while the definitions are not ready or when there is no record of that id.
    virtual bool FindLightAnimation(int32_t id, LightAnimationParameters& out) = 0;
};

// The flicker noise: 2048 values, 0.45872 + 0.5 (t - fade(t)) for t = frac(i / 256). Built once
// for the process, by the first light made.
const double* LightNoiseTable();

// Process-wide: while set, the animated lights keep their base intensity instead of following
// their waveform. The world tick copies the renderer's steady-lights switch into it.
bool SteadyLightIntensities();
void SetSteadyLightIntensities(bool steady);

struct PointLight {
    // The type whose waveform comes from a light animation definition.
    static constexpr int32_t kAnimatedType = 31;
    // Lights of a larger radius (tiles) are decoded but not enabled.
    static constexpr uint32_t kLargestRadius = 10;
    static constexpr int32_t kNoiseEntries = 2048;

    // The empty state.
    PointLight();

    // Reads one light record at the stream's position. Nothing happens when the stream has no
    // data left. False then, and when the stream's failure flag is set afterwards (a record cut
    // short; the light is then incomplete).
    bool Decode(PacketT& stream);
    // The empty state, then the template's light at a placed object's position; level -1 takes
    // the template's level. With an animation id the waveform waits for its definition.
    void FromDefinition(const PointLight& lightTemplate, const Vector3& position, int32_t atLevel);
    // Waveform, base, amplitude and speed of the type's preset.
    void ApplyTypePreset();
    // (intensity x level / 2048, level) at the time; level 2048 is full. The animation
    // definition is looked up until found (then the id becomes -1); steady keeps the level at
    // amplitude + base.
    std::pair<float, float> EvaluateIntensity(LightAnimationSource* definitions, uint32_t time, bool steady);
    // Every field but the enabled flag.
    bool operator==(const PointLight& other) const;

    int32_t level = -1;
    float x = 0.0f;
    float height = 0.0f;
    float z = 0.0f;
    uint8_t extendsDown = 0;
    uint8_t extendsUp = 0;
    // One entry per footprint row: first tile column << 8 | tile count.
    Array<uint32_t> spans;
    int32_t type = -1;
    // 0 none, 1 sine, 2 sawtooth, 3 noise, 4 square, 5 triangle.
    int32_t waveform = 0;
    uint32_t colour = 0;    // 0xRRGGBB
    uint32_t range = 0;     // world units
    uint32_t diameter = 0;  // tiles
    int32_t reach = 0;
    int32_t animationId = -1;
    int32_t signedParameter = -1;
    float intensity = 15.0f;
    float falloffExponent = 3.5f;
    float wrapFactor = 0.0f;
    uint8_t castsShadow = 0;
    float factor = 1.0f;
    int32_t speed = 2048;
    int32_t phaseOffset = 0;  // 2048ths of a cycle
    int32_t amplitude = 2048; // 2048 = full
    int32_t base = 0;
    uint8_t enabled = 1;
};

}  // namespace mrv
