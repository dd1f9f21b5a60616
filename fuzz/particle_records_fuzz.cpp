// Both particle definition decoders over arbitrary records: neither reads past the record, a
// record that ends with opcode 0 has its ranges in order, and the angles and lists keep their
// value ranges.
#include <cstdint>
#include <vector>

#include "client/renderer/materials/ParticleDefinition.h"
#include "fuzz/FuzzCheck.h"

namespace {

bool Turn(float a) { return a > -3.1416f && a <= 3.1416f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input, so ASan sees any read past it.
    const std::vector<uint8_t> record(data, data + size);
    mrv::ParticleEmitterDefinition e;
    const bool complete = mrv::DecodeParticleEmitter(e, record.data(), record.size());
    if (complete) {
        MRV_FUZZ_CHECK(e.rate[0] <= e.rate[1] && e.lifetime[0] <= e.lifetime[1] && e.speed[0] <= e.speed[1]);
        MRV_FUZZ_CHECK(e.size[0] <= e.size[1] && e.yawSpread[0] <= e.yawSpread[1] && e.pitchSpread[0] <= e.pitchSpread[1]);
        MRV_FUZZ_CHECK(e.rotation[0] <= e.rotation[1] && e.spin[0] <= e.spin[1]);
    }
    MRV_FUZZ_CHECK(Turn(e.rotation[0]) && Turn(e.rotation[1]) && Turn(e.spin[0]) && Turn(e.spin[1]));
    MRV_FUZZ_CHECK(e.forceIds.Count() <= 255 && e.attractingIds.Count() <= 255 && e.repellingIds.Count() <= 255);
    MRV_FUZZ_CHECK(e.firstLevel >= -128 && e.firstLevel <= 127 && e.lastLevel >= -128 && e.lastLevel <= 127);
    MRV_FUZZ_CHECK(e.materialIndex >= -1 && e.materialIndex <= 0xFFFF);
    mrv::ParticleEffectorDefinition f;
    (void)mrv::DecodeParticleEffector(f, record.data(), record.size());
    MRV_FUZZ_CHECK(f.movesPositions <= 1 && f.radial <= 1 && f.reversed <= 1 && f.falloffKind <= 255);
    MRV_FUZZ_CHECK(f.coneAngle >= 0.0f && f.coneAngle <= 65535 * 0.0030694604f + 1.0f);
    return 0;
}
