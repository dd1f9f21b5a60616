/*
 * Turns decoded particle records into runtime ones: units are converted, missing targets become
 * marker values, and the rates that carry a particle from its start values to its targets are
 * worked out. CompileParticleDefinitions sizes the two arrays, resets the records and passes each
 * to the matching Compile overload. The reset has to come first, because Compile leaves fields
 * untouched where an emitter has no target colour or an empty id list. A record's index in its
 * array is also its id.
 */
#include "client/renderer/particles/RuntimeParticleDefinitions.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/renderer/materials/ParticleDefinition.h"
#include "core/assert/Assert.h"

namespace mrv {

namespace {

// Factor from the decoded rate to particles per second: a rate of 64 gives 64 * 0.78125 = 50.
constexpr float kRateUnit = 0.78125f;
constexpr float kTick = 0.02f;
constexpr float kSpeedUnit = 0.00019073486f;  // 25 / 131072
constexpr float kLinearFalloff = 3.9062499e-05f;
constexpr float kQuadraticFalloff = 1.5258789e-07f;
constexpr float kNoReach = 3.4028235e38f;

// Moves the top byte to the bottom, which turns ARGB into RGBA: 0x80FF2010 becomes 0xFF201080.
uint32_t RotateLeft8(uint32_t v) { return (v << 8) | (v >> 24); }

// Channel 0 is the top byte (red) and channel 3 the lowest (alpha), so c = 3 of 0xFF201080 is 0x80
// = 128.
int32_t Channel(uint32_t rgba, int c) { return int32_t((rgba >> (24 - 8 * c)) & 0xFF); }

// An empty source returns at once and leaves the destination as it was, so the destination must be
// empty beforehand; InitDefaults sees to that.
void CopyIds(const Array<uint32_t>& from, Array<uint32_t>& to) {
    if (from.Count() == 0) return;
    MRV_CHECK(to.Resize(from.Count(), kArrayReallocate));
    for (size_t i = 0; i < from.Count(); ++i) to[i] = from[i];
}

void Compile(const ParticleEmitterDefinition& d, uint32_t id, RuntimeEmitterDefinition& r) {
    r.id = id;
    for (int i = 0; i < 2; ++i) {
        r.yawSpread[i] = d.yawSpread[i];
        r.pitchSpread[i] = d.pitchSpread[i];
        r.rate[i] = float(d.rate[i]) * kRateUnit;
        r.lifetime[i] = float(d.lifetime[i]) * kTick;
        r.speed[i] = float(d.speed[i]) * kSpeedUnit;
    }
    r.opcode14Value = d.opcode14Value;
    r.falloffKind = d.falloffKind;
    const float life = float(d.lifetime[1]) * kTick;

    // Speed.
    const float a = r.speed[0], b = r.speed[1], t = float(d.targetSpeed) * kSpeedUnit;
    // A target of -1 means none. Equal start speeds that match the target need no change either,
    // so both cases store the marker.
    if (d.targetSpeed == -1 || (a == b && b == t)) {
        r.targetSpeed = kParticleNone;
        r.targetSpeedEndAge = kParticleNone;
        r.speedRate = kParticleNone;
    } else {
        r.targetSpeed = t;
        // 0.0002 is the 0.02 s tick divided by 100 percent: a longest lifetime of 100 ticks at 50
        // percent ends at 1 s.
        const float end = float(d.lifetime[1]) * 0.0002f * float(d.targetSpeedPercentage);
        r.targetSpeedEndAge = end == 0.0f ? kParticleNone : end;
        // Measured from the middle of the start range, as one rate serves all particles of the
        // emitter: speeds 2 and 4 with target 6 at 2 s give (6 - 2 - 1) / 2 = 1.5 per second.
        r.speedRate = (t - a - (b - a) / 2.0f) / end;
    }

    // Falloff.
    float f = float(d.falloffRate);
    if (d.falloffRate != 0) f *= d.falloffKind == 1 ? kLinearFalloff : kQuadraticFalloff;
    // A negative falloff ends as 0.
    r.falloffRate = f > 0.0f ? f : 0.0f;

    // Size.
    const int64_t sa = int64_t(d.size[0]) * 4, sb = int64_t(d.size[1]) * 4, st = int64_t(d.targetSize) * 4;
    r.size[0] = float(sa);
    r.size[1] = float(sb);
    if (d.targetSize == -1 || (sa == sb && sb == st)) {
        r.targetSize = kParticleNone;
        r.targetSizeEndAge = kParticleNone;
        r.sizeRate = 0.0f;
    } else {
        r.targetSize = float(st);
        const float end = life * float(d.targetSizePercentage) / 100.0f;
        r.targetSizeEndAge = end;
        // The sizes are multiples of 4 here, so the integer halving is exact. Decoded sizes 10 and
        // 20 with target 5 become 40, 80 and 20: 20 - 40 - 20 = -40 over the end age.
        r.sizeRate = float(st - sa - (sb - sa) / 2) / end;
    }

    // Colours: 0xAARRGGBB to 0xRRGGBBAA; no alpha at all means opaque.
    const uint32_t m = d.colour[0], M = d.colour[1];
    uint32_t cm = RotateLeft8(m), cM = RotateLeft8(M);
    // The second case covers a maximum without alpha whose target alpha is due at 0 percent. Both
    // colours then get alpha 255, even if the minimum had one of its own.
    if (((m >> 24) == 0 && (M >> 24) == 0) || ((M >> 24) == 0 && d.targetAlphaPercentage == 0)) {
        cm = (m << 8) | 0xFF;
        cM = (M << 8) | 0xFF;
    }
    r.colour[0] = cm;
    r.colour[1] = cM;
    r.oneRandomColour = d.oneRandomColour;
    const bool target = d.targetColour != -1;
    if (!target) {
        r.targetColour = 0;
        r.targetColourEndAge = kParticleNone;
        r.targetAlphaEndAge = kParticleNone;
    } else {
        const uint32_t T = uint32_t(d.targetColour);
        r.targetColour = (m == M && M == T) ? 0 : RotateLeft8(T);
        r.targetColourEndAge = life * float(d.targetColourPercentage) / 100.0f;
        r.targetAlphaEndAge = life * float(d.targetAlphaPercentage) / 100.0f;
    }

    r.materialIndex = d.materialIndex;
    r.switch26 = d.switch26;
    r.switch32 = d.switch32;
    r.switch36 = d.switch36;
    r.spin[0] = d.spin[0] * 50.0f;
    r.spin[1] = d.spin[1] * 50.0f;
    r.rotation[0] = d.rotation[0];
    r.rotation[1] = d.rotation[1];
    r.rotationSteps = float(d.rotationSteps);
    r.lastLevel = d.lastLevel;
    r.firstLevel = d.firstLevel;
    r.switch34 = d.switch34;

    for (int c = 0; c < 4; ++c) {
        r.channels[c][0] = Channel(cm, c);
        r.channels[c][1] = Channel(cM, c);
        r.channels[c][2] = r.channels[c][1] - r.channels[c][0];
        // Each channel is ordered by itself, so a range may mix bytes of both colours: 200 and 100
        // are stored as 100, 200 and -100. With one random colour the pairs stay as they came.
        if (r.oneRandomColour == 0 && r.channels[c][1] < r.channels[c][0]) {
            std::swap(r.channels[c][0], r.channels[c][1]);  // the difference keeps its sign
        }
    }

    if (target) {
        const uint32_t T = r.targetColour;
        if (T == cm && T == cM) {
            r.targetColour = 0;
        } else {
            for (int c = 0; c < 3; ++c) {
                // For a channel from 100 to 200 with target 250 at 2 s: (250 - 100 - 50) / 2 = 50
                // per second.
                r.colourRate[c] = (float(Channel(T, c) - r.channels[c][0]) + float(r.channels[c][2]) * -0.5f) /
                                  r.targetColourEndAge;
            }
            const float v = (float(Channel(T, 3) - r.channels[3][0]) + float(r.channels[3][2]) * -0.5f) /
                            r.targetAlphaEndAge;
            r.alphaRate = v == 0.0f ? 255.0f : v;
        }
    }

    CopyIds(d.forceIds, r.forceIds);
    CopyIds(d.attractingIds, r.attractingIds);
    CopyIds(d.repellingIds, r.repellingIds);
}

void Compile(const ParticleEffectorDefinition& d, uint32_t id, RuntimeEffectorDefinition& r) {
    r.id = id;
    for (int i = 0; i < 3; ++i) r.force[i] = d.force[i];
    const float length = ParticleForceLength(d.force);
    r.strength = d.reversed != 0 ? -length : length;
    r.falloffDivisor = d.falloffDivisor == 0 ? 1.0f : float(d.falloffDivisor);
    // Uses the unsigned length, so reversing the force does not alter its reach. Length 3 with
    // divisor 4 gives 6, which kind 1 stores squared as 36.
    const float reach = length * 8.0f / r.falloffDivisor;
    // Kinds above 2 have no falloff: the reach of kind 0.
    r.reach = d.falloffKind == 1 ? reach * reach : d.falloffKind == 2 ? reach : kNoReach;
    r.coneAngle = d.coneAngle;
    r.coneCos = std::cos(d.coneAngle);
    r.movesPositions = d.movesPositions;
    r.radial = d.radial;
    r.falloffKind = d.falloffKind;
}

}  // namespace

// For (0, 3, 4), r is 25 and w is 0.2; the Newton step keeps 0.2, and 25 * 0.2 = 5. The early
// return for 0 avoids dividing by a zero root.
float ParticleForceLength(const float force[3]) {
    const float r = force[0] * force[0] + force[1] * force[1] + force[2] * force[2];
    if (r == 0.0f) return 0.0f;
    const float w = 1.0f / std::sqrt(r);
    return r * (w * (3.0f - r * w * w) * 0.5f);
}

void RuntimeEmitterDefinition::InitDefaults(RuntimeEmitterDefinition* records, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        RuntimeEmitterDefinition& r = records[i];
        r.id = 0xFFFFFFFFu;
        for (int k = 0; k < 2; ++k) {
            r.yawSpread[k] = r.pitchSpread[k] = r.rate[k] = r.lifetime[k] = r.speed[k] = 0.0f;
            r.size[k] = r.spin[k] = r.rotation[k] = 0.0f;
            r.colour[k] = 0;
        }
        r.opcode14Value = 0;
        r.targetSpeed = r.targetSpeedEndAge = kParticleNone;
        r.falloffKind = 0;
        r.falloffRate = 0.0f;
        r.targetSize = r.targetSizeEndAge = kParticleNone;
        r.oneRandomColour = 1;
        r.targetColour = 0;
        r.targetColourEndAge = r.targetAlphaEndAge = kParticleNone;
        r.materialIndex = -1;
        r.switch26 = r.switch32 = r.switch34 = 1;
        r.switch36 = 0;
        r.rotationSteps = 0.0f;
        r.lastLevel = r.firstLevel = -2;
        for (auto& channel : r.channels) channel[0] = channel[1] = channel[2] = 0;
        r.colourRate[0] = r.colourRate[1] = r.colourRate[2] = kParticleNone;
        r.alphaRate = kParticleNone;
        r.speedRate = kParticleNone;
        r.sizeRate = 0.0f;
        (void)r.forceIds.Resize(0, 0);
        (void)r.attractingIds.Resize(0, 0);
        (void)r.repellingIds.Resize(0, 0);
    }
}

void CompileParticleDefinitions(const ParticleDefinitionTable& table, Array<RuntimeEmitterDefinition>& emitters,
                                Array<RuntimeEffectorDefinition>& effectors) {
    // Entry N of each table has no file and is never compiled.
    const size_t n = std::min<size_t>(table.emitterIdBound, table.emitterEntries.Count());
    // The smaller of id bound and entry count is used, so a bound larger than the table reads
    // nothing past its end.
    if (emitters.Count() != n) MRV_CHECK(emitters.Resize(n, kArrayReallocate));
    // Needed for a reused array too: it clears the id lists and colour rates of the previous
    // compile, which Compile would otherwise leave in place.
    RuntimeEmitterDefinition::InitDefaults(emitters.Data(), emitters.Count());
    for (size_t e = 0; e < n; ++e) Compile(table.emitterEntries[e], uint32_t(e), emitters[e]);

    const size_t k = std::min<size_t>(table.effectorIdBound, table.effectorEntries.Count());
    if (effectors.Count() != k) MRV_CHECK(effectors.Resize(k, kArrayReallocate));
    for (size_t i = 0; i < k; ++i) {
        effectors[i] = RuntimeEffectorDefinition();
        Compile(table.effectorEntries[i], uint32_t(i), effectors[i]);
    }
}

}  // namespace mrv
