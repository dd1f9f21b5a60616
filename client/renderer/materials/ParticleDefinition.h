// The decoded particle definitions: an emitter kind's record with its defaults, an effector
// kind's record, their opcode decoders, and the table that loads one of each per content id
// of the particle archive (group 0 emitters, group 1 effectors) until they are compiled.
// Records are streams of one-byte opcodes with big-endian operands, ended by opcode 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

// An emitter kind as its opcode stream left it; an opcode the stream does not carry leaves the
// default. Min-max pairs are put in ascending order once the record is decoded.
struct ParticleEmitterDefinition {
    uint32_t id;  // the record index; the defaults leave it
    uint32_t reserved = 0;
    float yawSpread[2] = {0.0f, 0.0f};    // radians
    float pitchSpread[2] = {0.0f, 0.0f};  // radians
    uint32_t opcode2Value = 0;
    int32_t speed[2] = {0, 0};
    uint32_t falloffKind = 0;  // 0 none, 1 linear, 2 quadratic
    int32_t falloffRate = 0;
    int32_t targetSpeed = -1;  // -1: none
    uint32_t targetSpeedPercentage = 100;
    uint32_t size[2] = {0, 0};
    int32_t targetSize = -1;
    uint32_t targetSizePercentage = 100;
    uint32_t colour[2] = {0, 0};  // 0xAARRGGBB
    uint8_t oneRandomColour = 1;
    int32_t targetColour = -1;
    uint32_t targetColourPercentage = 100;
    uint32_t targetAlphaPercentage = 100;
    uint32_t lifetime[2] = {0, 0};  // 20 ms ticks
    uint32_t rate[2] = {0, 0};
    int32_t firstLevel = -2;  // -2 none, -1 the emitter's own level
    int32_t lastLevel = -2;
    uint32_t opcode14Value = 0;
    uint8_t opcode16Flag[2] = {1, 1};
    int32_t opcode16Value[2] = {-1, -1};
    uint32_t opcode19Value = 0;
    uint8_t switch26 = 1;
    float rotation[2] = {0.0f, 0.0f};  // radians
    uint32_t rotationSteps = 0;        // 0: continuous
    uint8_t switch32 = 1;
    uint8_t switch33 = 0;
    uint8_t switch34 = 1;
    uint8_t switch36 = 0;
    int32_t materialIndex = -1;
    float spin[2] = {0.0f, 0.0f};  // radians per tick
    Array<uint32_t> forceIds;
    Array<uint32_t> attractingIds;
    Array<uint32_t> repellingIds;

    ParticleEmitterDefinition() : id(0) {}
};

class ParticleDefinition {
public:
    // Writes the defaults into n consecutive records; each id list ends empty (no storage).
    static void SetDefaults(ParticleEmitterDefinition* records, size_t n);
};

// An effector kind; every field starts at zero.
struct ParticleEffectorDefinition {
    uint32_t opcode6Value = 0;
    float coneAngle = 0.0f;  // half-angle in radians; 0: every direction
    uint32_t opcode2Value = 0;
    float force[3] = {0.0f, 0.0f, 0.0f};
    uint32_t falloffKind = 0;
    int32_t falloffDivisor = 0;
    uint32_t movesPositions = 0;
    uint32_t radial = 0;
    uint8_t reversed = 0;
};

// Runs a record's opcodes into the definition. True when opcode 0 ended it (the emitter's
// ranges are then put in order); false when the data ended first, inside an opcode's operands
// or before opcode 0: that opcode changes nothing and the record does not count.
bool DecodeParticleEmitter(ParticleEmitterDefinition& definition, const uint8_t* data, size_t size);
bool DecodeParticleEffector(ParticleEffectorDefinition& definition, const uint8_t* data, size_t size);
// A signed 16-bit count of 2048ths of a turn in radians, in (-pi, pi].
float ParticleAngle(int16_t value);

class ArchiveStore;
struct ArchiveInfo;

class ParticleDefinitionTable {
public:
    static constexpr uint32_t kEmitterGroup = 0;
    static constexpr uint32_t kEffectorGroup = 1;

    ParticleDefinitionTable() = default;
    ParticleDefinitionTable(ArchiveStore* store, const ArchiveInfo* archive) : m_store(store), m_archive(archive) {}

    // Decodes each group once its file 0 is ready; true once both tables are filled. The
    // effector table may fill while the emitter group is still pending (false then).
    bool Load();
    // The emitter entries: their lists released, then the array; the count is left to the caller.
    void Clear();
    // Both tables back to empty: counts 0, emitter entries cleared, effector entries freed.
    void Unload();

    uint32_t emitterRecordsDecoded = 0;
    uint32_t emitterIdBound = 0;
    Array<ParticleEmitterDefinition> emitterEntries;
    uint32_t effectorRecordsDecoded = 0;
    uint32_t effectorIdBound = 0;
    Array<ParticleEffectorDefinition> effectorEntries;

private:
    ArchiveStore* m_store = nullptr;         // not owned
    const ArchiveInfo* m_archive = nullptr;  // the particle archive, not owned
};

}  // namespace mrv
