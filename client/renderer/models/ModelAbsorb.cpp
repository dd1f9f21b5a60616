// Moving one model's contents into another.
#include <algorithm>

#include "client/renderer/models/Model.h"

namespace mrv {

// Moves the source's parts, pieces and points over to this model and leaves those lists empty in
// the source. The source's sourceModelIds are only copied, and its bounds and build state stay as
// they were.
void Model::Absorb(Model& source)
{
    if (buildState == ModelBuildState::Empty) {
        buildState = source.buildState;
    } else if (source.buildState != ModelBuildState::Empty) {
        // An Empty side never decides the result; between two non-empty states the lower enum
        // value is kept.
        buildState = std::min(buildState, source.buildState);
    }
    if (!source.bounds.IsEmpty()) {
        bounds.min = Vector3(std::min(bounds.min.x, source.bounds.min.x), std::min(bounds.min.y, source.bounds.min.y),
                             std::min(bounds.min.z, source.bounds.min.z));
        bounds.max = Vector3(std::max(bounds.max.x, source.bounds.max.x), std::max(bounds.max.y, source.bounds.max.y),
                             std::max(bounds.max.z, source.bounds.max.z));
        // The old radius no longer matches the widened box, so -1 replaces it.
        bounds.radius = -1.0f;
    }
    parts.reserve(parts.size() + source.parts.size());
    for (PartHandle<ModelPart>& part : source.parts) {
        PartHandle<ModelPart> moved;
        EmplaceInPool(ModelPartPool(), moved, std::move(*part), this);
        parts.push_back(std::move(moved));
        ReleasePartHandle(part);
    }
    source.parts.clear();
    pieces.reserve(pieces.size() + source.pieces.size());
    for (PartHandle<ModelPiece>& piece : source.pieces) {
        PartHandle<ModelPiece> moved;
        // A new pool object is built because the owner changes to this model; the piece's move
        // constructor hands its geometry over without copying vertices.
        EmplaceInPool(ModelPiecePool(), moved, std::move(*piece), this);
        pieces.push_back(std::move(moved));
        ReleasePieceHandle(piece);
    }
    source.pieces.clear();
    emitterPoints.insert(emitterPoints.end(), source.emitterPoints.begin(), source.emitterPoints.end());
    source.emitterPoints.clear();
    effectorPoints.insert(effectorPoints.end(), source.effectorPoints.begin(), source.effectorPoints.end());
    source.effectorPoints.clear();
    sourceModelIds.insert(sourceModelIds.end(), source.sourceModelIds.begin(), source.sourceModelIds.end());
}

}  // namespace mrv
