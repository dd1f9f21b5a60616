// The particle definitions the simulation and the particle renderer read: the decoded tables
// turned from ticks, fixed-point speeds, ARGB colours and percentages of life into seconds,
// floats, RGBA and rates of change per second. Built once, read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

class ParticleDefinitionTable;

// A target or end age that is not there: the smallest normal float (bits 0x00800000).
inline constexpr float kParticleNone = 1.17549435e-38f;

struct RuntimeEmitterDefinition {
    uint32_t id;
    float yawSpread[2];    // radians
    float pitchSpread[2];  // radians
    float rate[2];         // particles per second
    uint32_t opcode14Value;
    float lifetime[2];  // seconds
    float speed[2];
    float targetSpeed;
    float targetSpeedEndAge;  // seconds
    uint32_t falloffKind;
    float falloffRate;
    float size[2];
    float targetSize;
    float targetSizeEndAge;
    uint32_t colour[2];  // 0xRRGGBBAA
    uint8_t oneRandomColour;
    uint32_t targetColour;  // 0xRRGGBBAA, 0 none
    float targetColourEndAge;
    float targetAlphaEndAge;
    int32_t materialIndex;  // -1 none
    uint8_t switch26, switch32, switch36;
    float spin[2];      // radians per second
    float rotation[2];  // start rotation, radians
    float rotationSteps;  // 0: continuous
    int32_t lastLevel, firstLevel;  // -2 none, -1 the emitter's own
    uint8_t switch34;
    int32_t channels[4][3];  // R, G, B, A: min, max, max - min
    float colourRate[3];     // per second
    float alphaRate;
    float speedRate;
    float sizeRate;
    Array<uint32_t> forceIds;
    Array<uint32_t> attractingIds;
    Array<uint32_t> repellingIds;

    RuntimeEmitterDefinition() { InitDefaults(this, 1); }
    // Writes the defaults into n records; their id lists end empty.
    static void InitDefaults(RuntimeEmitterDefinition* records, size_t n);
};

struct RuntimeEffectorDefinition {
    uint32_t id = 0;
    float force[3] = {0.0f, 0.0f, 0.0f};
    float strength = 0.0f;  // the force's length, negated when reversed
    float reach = 0.0f;
    float coneAngle = 0.0f;  // half-angle, radians
    float coneCos = 0.0f;
    uint32_t movesPositions = 0;
    uint32_t radial = 0;
    uint32_t falloffKind = 0;
    float falloffDivisor = 0.0f;
};

// Compiles records 0 to N - 1 of each decoded table (the table's last entry has no file) into
// the arrays; an array already of the right count is reused in place.
void CompileParticleDefinitions(const ParticleDefinitionTable& table, Array<RuntimeEmitterDefinition>& emitters,
                                Array<RuntimeEffectorDefinition>& effectors);
// The length of a force vector: one Newton step over the reciprocal square root; 0 for 0.
float ParticleForceLength(const float force[3]);

}  // namespace mrv
