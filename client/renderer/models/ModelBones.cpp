// The bone centre table the pose evaluation turns bones about.
#include <algorithm>

#include "client/renderer/models/Model.h"

namespace mrv {

namespace {

// Adds the vertices of one geometry into the shared table and leaves the division to the caller,
// because several geometries may carry the same label. The search by local id needs groups sorted
// by boneId. An id without a group, or a label beyond the table, adds nothing.
template <typename Position>
void AddBoneCentres(std::vector<ModelBoneEntry>& table, const std::vector<LabelMapEntry>& map,
                    const std::vector<BoneVertexGroup>& groups, const std::vector<Position>& positions)
{
    for (const LabelMapEntry& entry : map) {
        const uint16_t id = uint16_t(entry.localId & 0xFF);
        auto group = std::lower_bound(groups.begin(), groups.end(), id,
                                      [](const BoneVertexGroup& g, uint16_t key) { return g.boneId < key; });
        if (group == groups.end() || group->boneId != id || entry.label >= table.size()) continue;
        ModelBoneEntry& centre = table[entry.label];
        for (const uint16_t vertex : group->vertices) {
            if (vertex >= positions.size()) continue;
            centre.x += positions[vertex].x;
            centre.y += positions[vertex].y;
            centre.z += positions[vertex].z;
            ++centre.value;
        }
    }
}

}  // namespace

void Model::PrepareBones()
{
    // The table is indexed by label, so its size comes from the highest label in use. It starts at
    // -1 so that label 0 still counts as one.
    int32_t largest = -1;
    for (const PartHandle<ModelPart>& part : parts) {
        const ModelPartGeometry& g = *part->geometry;
        // The decoder starts this counter at 1 and keeps id 0 for vertices without a label, so a
        // count below 2 means no bone labels.
        if (g.boneIdCount < 2) continue;
        for (const LabelMapEntry& entry : g.boneLabelMap) largest = std::max<int32_t>(largest, entry.label);
    }
    for (const PartHandle<ModelPiece>& piece : pieces) {
        const BillboardGeometry& g = *piece->geometry;
        if (g.boneCount < 2) continue;
        for (const LabelMapEntry& entry : g.boneMap) largest = std::max<int32_t>(largest, entry.label);
    }
    if (largest < 0) return;
    // Labels 3 and 7 alone give eight entries, six of them staying zero.
    boneTable.assign(size_t(largest) + 1, ModelBoneEntry{});
    for (const PartHandle<ModelPart>& part : parts) {
        const ModelPartGeometry& g = *part->geometry;
        if (g.boneIdCount >= 2) AddBoneCentres(boneTable, g.boneLabelMap, g.boneVertexGroups, g.positions);
    }
    for (const PartHandle<ModelPiece>& piece : pieces) {
        const BillboardGeometry& g = *piece->geometry;
        if (g.boneCount >= 2) AddBoneCentres(boneTable, g.boneMap, g.boneVertexGroups, g.vertices);
    }
    for (ModelBoneEntry& entry : boneTable) {
        // value holds the number of vertices summed. Skipping zero avoids a division by zero and
        // leaves that centre at the origin.
        if (entry.value <= 0) continue;
        const float r = 1.0f / float(entry.value);
        entry.x *= r;
        entry.y *= r;
        entry.z *= r;
    }
}

}  // namespace mrv
