// Whole-model merging: absorbing or copying another model's parts, pieces and points, joining
// a model's compatible parts and pieces, and sorting every part's and piece's faces.
#include <algorithm>

#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelMergeSupport.h"

namespace mrv {

namespace {

// The lower of two non-zero build states (0 takes the other's); the source's box grows ours.
void CombineStateAndBounds(Model& target, const Model& source)
{
    // Empty never wins: an empty target takes the source's state and an empty source changes
    // nothing. Otherwise the less advanced state counts, so the joined model never claims to be
    // further built than either half.
    if (target.buildState == ModelBuildState::Empty) {
        target.buildState = source.buildState;
    } else if (source.buildState != ModelBuildState::Empty) {
        target.buildState = std::min(target.buildState, source.buildState);
    }
    // Leaving here keeps the target's radius as well, since its box has not changed.
    if (source.bounds.IsEmpty()) return;
    target.bounds.min = Vector3(std::min(target.bounds.min.x, source.bounds.min.x),
                                std::min(target.bounds.min.y, source.bounds.min.y),
                                std::min(target.bounds.min.z, source.bounds.min.z));
    target.bounds.max = Vector3(std::max(target.bounds.max.x, source.bounds.max.x),
                                std::max(target.bounds.max.y, source.bounds.max.y),
                                std::max(target.bounds.max.z, source.bounds.max.z));
    // The old radius belonged to the smaller box, so it is replaced by -1 whenever the box is
    // combined.
    target.bounds.radius = -1.0f;
}

template <typename T>
int32_t FirstPriority(const T& item)
{
    return item.faceGroups.empty() ? -1 : int32_t(item.faceGroups[0].priority);
}

// By alpha mode, then by the first face group's priority (-1 without groups).
template <typename T>
void SortForMerging(std::vector<PartHandle<T>>& list)
{
    // Only the handles change places; the objects stay in their cells. The sort is not stable, so
    // two items with equal mode and priority may end up in either order.
    std::sort(list.begin(), list.end(), [](const PartHandle<T>& a, const PartHandle<T>& b) {
        const int32_t ma = a->drawState.alphaMode->value, mb = b->drawState.alphaMode->value;
        if (ma != mb) return ma < mb;
        return FirstPriority(*a) < FirstPriority(*b);
    });
}

// Joins every accepted pair: j is appended to i and removed (order kept); a blended i stops at
// the first j whose render state differs.
template <typename T, typename Release>
void MergeAccepted(std::vector<PartHandle<T>>& list, TextureAtlas& atlas, Release release)
{
    // Written as i + 1 < size because size() - 1 would wrap on an empty list. The size is read
    // again each round since the list shrinks inside.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size();) {
            // The test runs against i as it stands after earlier appends, so each accepted j makes
            // i larger for the next check.
            const int32_t code = T::CanMerge(*list[i], *list[j], true, true, atlas);
            if (code == 0) {
                T::Append(*list[i], *list[j], true);
                // Assigning a handle swaps it, so the shift carries j's handle to the back instead
                // of overwriting it. With A, B, C, D and j = 1 the list becomes A, C, D, B, and
                // back() is then the B to release. j is not advanced, as C now stands there.
                std::move(list.begin() + std::ptrdiff_t(j) + 1, list.end(), list.begin() + std::ptrdiff_t(j));
                release(list.back());
                list.pop_back();
                continue;
            }
            // Blended faces depend on draw order, so i may not reach past a j it cannot join and
            // pull in something sorted behind it.
            if (code == 2 && list[i]->drawState.alphaMode == &MaterialAlphaMode::kValues[2]) break;
            ++j;
        }
    }
}

const TextureAtlasLayout& ActiveLayout(const MaterialContext& context)
{
    // This is a reference into the context's table, so the table must outlive its use.
    if (context.atlases != nullptr) return context.atlases->GetLayoutPresets()[TextureAtlasLayout::kActive];
    // No atlas table: the layout the device would get, chosen once.
    static const TextureAtlasLayout chosen = [] {
        // The whole row is filled on the stack and only the active entry is copied into the
        // static, which keeps the returned reference valid.
        TextureAtlasLayout row[TextureAtlasLayout::kPresetCount + 1];
        TextureAtlasLayout::SelectForDevice(row);
        return row[TextureAtlasLayout::kActive];
    }();
    return chosen;
}

}  // namespace

// Moves everything drawable out of source, leaving its part, piece and point lists empty. Each
// part is rebuilt by its move constructor, which takes over geometry and face lists and sets this
// model as owner.
void Model::Absorb(Model& source)
{
    // Absorbing itself would append to the list being walked and then release the model's own
    // parts.
    if (&source == this) return;
    CombineStateAndBounds(*this, source);
    parts.reserve(parts.size() + source.parts.size());
    for (PartHandle<ModelPart>& part : source.parts) {
        PartHandle<ModelPart> moved;
        EmplaceInPool(ModelPartPool(), moved, std::move(*part), this);
        parts.push_back(std::move(moved));
    }
    // The moved-from objects still occupy their cells, and a handle has no destructor that returns
    // them. Clearing the list without this loop would leak every cell.
    for (PartHandle<ModelPart>& part : source.parts) ReleasePartHandle(part);
    source.parts.clear();
    pieces.reserve(pieces.size() + source.pieces.size());
    for (PartHandle<ModelPiece>& piece : source.pieces) {
        PartHandle<ModelPiece> moved;
        EmplaceInPool(ModelPiecePool(), moved, std::move(*piece), this);
        pieces.push_back(std::move(moved));
    }
    for (PartHandle<ModelPiece>& piece : source.pieces) ReleasePieceHandle(piece);
    source.pieces.clear();
    emitterPoints.insert(emitterPoints.end(), source.emitterPoints.begin(), source.emitterPoints.end());
    source.emitterPoints.clear();
    effectorPoints.insert(effectorPoints.end(), source.effectorPoints.begin(), source.effectorPoints.end());
    source.effectorPoints.clear();
    sourceModelIds.insert(sourceModelIds.end(), source.sourceModelIds.begin(), source.sourceModelIds.end());
}

// Unlike Absorb, this leaves source untouched: parts and pieces are copied with this model as
// owner, and the points and ids are appended.
void Model::Merge(const Model& source)
{
    // The range inserts below may not read from the vector they insert into, so merging with
    // itself has to stop here.
    if (&source == this) return;
    CombineStateAndBounds(*this, source);
    parts.reserve(parts.size() + source.parts.size());
    for (const PartHandle<ModelPart>& part : source.parts) {
        PartHandle<ModelPart> copy;
        MakePartCopy(copy, *part, this, false);
        parts.push_back(std::move(copy));
    }
    pieces.reserve(pieces.size() + source.pieces.size());
    for (const PartHandle<ModelPiece>& piece : source.pieces) {
        PartHandle<ModelPiece> copy;
        MakePieceCopy(copy, *piece, this, false);
        pieces.push_back(std::move(copy));
    }
    emitterPoints.insert(emitterPoints.end(), source.emitterPoints.begin(), source.emitterPoints.end());
    effectorPoints.insert(effectorPoints.end(), source.effectorPoints.begin(), source.effectorPoints.end());
    sourceModelIds.insert(sourceModelIds.end(), source.sourceModelIds.begin(), source.sourceModelIds.end());
}

// Sorting must come first: it brings items of one alpha mode together and gives MergeAccepted the
// priority order its early stop relies on. Parts join only parts and pieces only pieces, both
// tested against the same atlas.
void Model::MergeCompatibleParts(const MaterialContext& context)
{
    SortForMerging(parts);
    SortForMerging(pieces);
    const bool compressible = DeviceHasCompressedAtlasFormat() && TextureQualityLevel() != 2;
    const AtlasKind* atlasId = &AtlasKind::kValues[atlasSelector != 0 ? 1 : 0];
    TextureAtlas& atlas = *TextureAtlas::GetThreadInstance(ActiveLayout(context), atlasId, compressible ? 1 : 0);
    MergeAccepted(parts, atlas, [](PartHandle<ModelPart>& h) { ReleasePartHandle(h); });
    MergeAccepted(pieces, atlas, [](PartHandle<ModelPiece>& h) { ReleasePieceHandle(h); });
}

// Only the faces inside each item are sorted; the lists keep their order. Every handle must hold
// an object, as the arrow operator does not check.
void Model::SortAllFaces()
{
    for (PartHandle<ModelPart>& part : parts) part->SortFaces();
    for (PartHandle<ModelPiece>& piece : pieces) piece->SortFaces();
}

}  // namespace mrv
