// A model's poses for an animation tick, and its fade value at a time.
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/models/Model.h"

namespace mrv {
namespace {

bool SameCentres(const std::vector<LabelCentroid>& centres, const std::vector<ModelBoneEntry>& table)
{
    if (centres.size() != table.size()) return false;
    for (size_t i = 0; i < table.size(); ++i) {
        const LabelCentroid& c = centres[i];
        const ModelBoneEntry& e = table[i];
        if (c.x != e.x || c.y != e.y || c.z != e.z || c.weight != e.value) return false;
    }
    return true;
}

}  // namespace

std::vector<LabelCentroid> Model::BoneCentroids() const
{
    std::vector<LabelCentroid> centres(boneTable.size());
    for (size_t i = 0; i < boneTable.size(); ++i) {
        const ModelBoneEntry& e = boneTable[i];
        centres[i] = LabelCentroid{e.x, e.y, e.z, e.value};
    }
    return centres;
}

void Model::Animate(int32_t tick)
{
    // The animator's jobs read boneCentres: it changes only between their evaluations.
    if (!SameCentres(boneCentres, boneTable)) {
        WaitForOverrides();
        boneCentres = BoneCentroids();
    }
    const LabelCentroids centres{boneCentres.size(), boneCentres.data()};
    for (PartHandle<ModelPart>& part : parts) {
        if (!part) continue;
        const ModelPartGeometry& g = *part->geometry;
        part->pose.Reserve(g.boneIdCount, 4u * g.extraIdCount, 0);
        part->pose.Evaluate(tick, centres);
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        if (!piece) continue;
        const BillboardGeometry& g = *piece->geometry;
        piece->pose.Reserve(g.boneCount, 4u * g.labelCount, 8u * g.billboardLabelCount);
        piece->pose.Evaluate(tick, centres);
    }
}

void Model::AnimateWithFade(int32_t tick, uint64_t time)
{
    // Before the start first: a start after the end keeps the start value until the start.
    if (time < fadeStartTime) {
        fade = fadeStartValue;
    } else if (time >= fadeEndTime) {
        fade = fadeEndValue;
    } else {
        const double f = double(time - fadeStartTime) / double(fadeEndTime - fadeStartTime);
        fade = fadeStartValue + (fadeEndValue - fadeStartValue) * float(f);
    }
    Animate(tick);
}

}  // namespace mrv
