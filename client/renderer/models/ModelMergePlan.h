// One entry of a batched assembly's merge plan: a target part or piece, the sources queued for
// it and the running totals checked against the merge limits before another source is queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

class ModelPart;
class ModelPiece;
class Renderable;

struct PartMergeEntry {
    static constexpr size_t kSourceReserve = 256;

    // From a target mesh part (or none): its level-0 index count and vertex count, and with
    // countBones 1 + its bone and extra label map sizes.
    PartMergeEntry(ModelPart* part, int32_t tilePosition, bool countBones);
    // From a target piece (or none): its index and vertex counts, and with countBones 1 + the
    // sizes of its bone, label and billboard-label maps.
    PartMergeEntry(ModelPiece* piece, int32_t tilePosition, bool countBones);

    Renderable* target = nullptr;
    bool countBones = false;
    uint32_t indexTotal = 0;
    uint32_t vertexTotal = 0;
    uint32_t boneTotal = 1;
    uint32_t secondLabelTotal = 1;
    uint32_t thirdLabelTotal = 1;  // pieces only
    // The target when the model has a tile position, else the first queued source.
    Renderable* firstSource = nullptr;
    std::vector<Renderable*> sources;
};

}  // namespace mrv
