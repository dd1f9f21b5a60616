/*
 * Starts a merge plan entry from its target, so that the totals already include the target's own
 * geometry before any source is queued. The mesh part and piece constructors follow the same steps
 * on different geometry records.
 */
#include "client/renderer/models/ModelMergePlan.h"

#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelPart.h"

namespace mrv {

PartMergeEntry::PartMergeEntry(ModelPart* part, int32_t tilePosition, bool countBones_)
    : target(part), countBones(countBones_)
{
    sources.reserve(kSourceReserve);
    // A null target keeps the default totals: no indices or vertices, and 1 for each label count.
    if (part == nullptr) return;
    const ModelPartGeometry& g = *part->geometry;
    indexTotal = uint32_t(g.lodIndices[0].size());
    vertexTotal = g.VertexCount();
    if (countBones) {
        boneTotal = 1 + uint32_t(g.boneLabelMap.size());
        secondLabelTotal = 1 + uint32_t(g.extraLabelMap.size());
    }
    if (tilePosition != -1) firstSource = part;
}

PartMergeEntry::PartMergeEntry(ModelPiece* piece, int32_t tilePosition, bool countBones_)
    : target(piece), countBones(countBones_)
{
    sources.reserve(kSourceReserve);
    if (piece == nullptr) return;
    const BillboardGeometry& g = *piece->geometry;
    indexTotal = uint32_t(g.indices.size());
    vertexTotal = uint32_t(g.vertices.size());
    if (countBones) {
        boneTotal = 1 + uint32_t(g.boneMap.size());
        secondLabelTotal = 1 + uint32_t(g.labelMap.size());
        thirdLabelTotal = 1 + uint32_t(g.billboardLabelMap.size());
    }
    // Only -1 means no tile position; 0 is a real one and makes the target its own first source.
    if (tilePosition != -1) firstSource = piece;
}

}  // namespace mrv
