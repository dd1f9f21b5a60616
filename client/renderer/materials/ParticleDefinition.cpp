#include "client/renderer/materials/ParticleDefinition.h"

#include <utility>

namespace mrv {

void ParticleDefinition::SetDefaults(ParticleEmitterDefinition* records, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t id = records[i].id;
        records[i] = ParticleEmitterDefinition();
        records[i].id = id;
    }
}

void ParticleDefinitionTable::Clear() {
    if (emitterEntries.Data() == nullptr) return;
    for (ParticleEmitterDefinition& entry : emitterEntries) {
        (void)entry.repellingIds.Resize(0, 0);
        (void)entry.attractingIds.Resize(0, 0);
        (void)entry.forceIds.Resize(0, 0);
    }
    (void)emitterEntries.Resize(0, 0);
}

void ParticleDefinitionTable::Unload() {
    emitterRecordsDecoded = 0;
    if (emitterEntries.Count() != 0) Clear();
    emitterIdBound = 0;
    effectorRecordsDecoded = 0;
    if (effectorEntries.Data() != nullptr) (void)effectorEntries.Resize(0, 0);
    effectorIdBound = 0;
}

}  // namespace mrv
