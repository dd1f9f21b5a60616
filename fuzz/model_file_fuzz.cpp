// The model file decoder over arbitrary files: an accepted file gives parts whose every index
// names a vertex and whose local ids stay below their counts; a refused one leaves the model
// empty. A second decode of the same model releases the first one's objects.
#include <cstdint>
#include <vector>

#include "client/renderer/models/Model.h"
#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

namespace {

void CheckAccepted(const mrv::Model& model)
{
    for (const auto& part : model.parts) {
        const mrv::ModelPartGeometry& g = *part->geometry;
        MRV_FUZZ_CHECK(g.lodCount == 5);
        MRV_FUZZ_CHECK(g.lodIndices[0].size() == 3 * g.faceColours.size());
        MRV_FUZZ_CHECK(g.faceAlphas.size() == g.faceColours.size());
        MRV_FUZZ_CHECK(g.vertices.size() == g.positions.size());
        for (const auto& list : g.lodIndices) {
            MRV_FUZZ_CHECK(list.size() % 3 == 0);
            for (uint16_t i : list) MRV_FUZZ_CHECK(i < g.positions.size());
        }
        for (const auto& p : g.positions) {
            MRV_FUZZ_CHECK(p.boneId < g.boneIdCount);
            MRV_FUZZ_CHECK(p.extraId < g.extraIdCount);
        }
        size_t grouped = 0;
        for (const auto& group : g.boneVertexGroups) grouped += group.vertices.size();
        MRV_FUZZ_CHECK(g.boneVertexGroups.empty() || grouped == g.positions.size());
    }
    for (const auto& piece : model.pieces) {
        const mrv::BillboardGeometry& g = *piece->geometry;
        MRV_FUZZ_CHECK(g.vertices.size() == 4 * g.quadColours.size() && g.indices.size() == 6 * g.quadColours.size());
        for (uint16_t i : g.indices) MRV_FUZZ_CHECK(i < g.vertices.size());
        for (const auto& v : g.vertices) {
            MRV_FUZZ_CHECK(v.boneId < g.boneCount && v.labelId < g.labelCount);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input, so ASan sees any read past it.
    mrv::PacketT file(size);
    for (size_t i = 0; i < size; ++i) file.Data()[i] = data[i];
    mrv::Model model;
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t serial = model.serial;
        const bool ok = model.BuildParts(file);
        MRV_FUZZ_CHECK(model.serial != serial);
        MRV_FUZZ_CHECK(model.buildState == mrv::ModelBuildState::Decoded);
        if (ok) {
            CheckAccepted(model);
        } else {
            MRV_FUZZ_CHECK(model.parts.empty() && model.pieces.empty() && model.emitterPoints.empty() &&
                           model.effectorPoints.empty());
        }
    }
    return 0;
}
