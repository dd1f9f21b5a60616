// Billboard-piece merging: the merge test with its atlas check, appending one piece to another
// with its three label kinds, and the face sort of a piece.
#include <algorithm>
#include <cstring>

#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelMergeSupport.h"

namespace mrv {

namespace {

// The parameters are compared byte by byte, so 0.0 and -0.0 count as different. Of the draw flags
// only the layered-material bit matters; pieces that differ in other flags can still merge, and
// the target's flags are not combined with the source's.
bool DrawStatesDiffer(const ModelPiece& a, const ModelPiece& b)
{
    const ModelPieceDrawState& x = a.drawState;
    const ModelPieceDrawState& y = b.drawState;
    if (x.alphaMode != y.alphaMode || x.secondMode != y.secondMode || x.alphaThreshold != y.alphaThreshold) return true;
    if (std::memcmp(a.billboardParams, b.billboardParams, sizeof a.billboardParams) != 0) return true;
    return ((x.drawFlags ^ y.drawFlags) & kDrawLayeredMaterial) != 0;
}

// One label kind of an appended vertex: the source's local byte through the source's reverse
// map to its file id, then to the target's local id (added at the target's counter when new).
// 0 when the source has no such labels, the byte is 0 or the source map lacks it.
uint8_t Relabel(uint8_t local, uint8_t sourceCounter, const std::vector<LabelMapEntry>& sourceReverse,
                std::vector<LabelMapEntry>& targetMap, uint8_t& targetCounter, bool* mapped = nullptr)
{
    // For example, source byte 3 may stand for label 17. If the target already maps 17 to 5 the
    // result is 5; if not, and its counter is 6, the result is 6. The mapped flag is raised only
    // once a label was found, so the caller can tell that case from a plain 0.
    uint16_t label = 0;
    if (sourceCounter <= 1 || local == 0 || !merge::LabelOfLocal(sourceReverse, local, label)) return 0;
    if (mapped != nullptr) *mapped = true;
    return merge::LocalIdFor(targetMap, targetCounter, label);
}

}  // namespace

int32_t ModelPiece::CanMerge(const ModelPiece& a, const ModelPiece& b, bool sizeChecks, bool labelChecks,
                             TextureAtlas& atlas)
{
    const BillboardGeometry& g = *a.geometry;
    const BillboardGeometry& h = *b.geometry;
    // The tests run from here in a fixed order and the first that fails gives the code, so a pair
    // with several obstacles reports only one.
    if (DrawStatesDiffer(a, b)) return 2;
    // Appending a piece to one that shares its block would add face groups past the arrays.
    if (a.geometry == b.geometry) return 3;
    if (sizeChecks) {
        // At six indices a quad this caps a merged piece at 10922 quads.
        if (g.indices.size() + h.indices.size() > 0xFFFF) return 4;
        if (labelChecks) {
            // The counters are added without looking for labels both pieces share, and each
            // already includes the reserved 0. The sum is therefore an upper bound: two pieces
            // with the same 20 bones count as 21 + 21 = 42, though the merged piece needs only 21.
            if (uint32_t(g.boneCount) + h.boneCount > 56) return 8;
            if (uint32_t(g.labelCount) + h.labelCount > 32) return 6;
            if (uint32_t(g.billboardLabelCount) + h.billboardLabelCount > 10) return 7;
        }
    }
    return merge::AtlasCode(atlas, a, b, false);
}

void ModelPiece::Append(ModelPiece& target, const ModelPiece& source, bool keepLabels)
{
    if (!merge::MayAppend(target, source, "ModelPiece::Append")) return;
    target.drawState.Reset();
    BillboardGeometry& g = *target.geometry;
    const BillboardGeometry& h = *source.geometry;
    // Upload does nothing while the index buffer has a size, so the old buffers must go or the
    // appended data would never reach the GPU.
    g.ReleaseGpuResources();
    // Both bases are taken before anything is appended; the rebased indices, the relabelling loop
    // and the new face groups all depend on the old sizes.
    const uint32_t baseIndex = uint32_t(g.indices.size());
    const uint32_t baseVertex = uint32_t(g.vertices.size());

    if (!h.bounds.IsEmpty()) g.bounds.Merge(h.bounds);
    g.modified |= h.modified;
    // Source indices count from the source's own first vertex, so with 100 vertices in the target
    // index 3 becomes 103.
    merge::AppendRebased(g.indices, h.indices, 0, h.indices.size(), uint16_t(baseVertex));
    merge::AppendRange(g.quadColours, h.quadColours, 0, h.quadColours.size());
    merge::AppendRange(g.quadAlphas, h.quadAlphas, 0, h.quadAlphas.size());
    merge::AppendRange(g.vertices, h.vertices, 0, h.vertices.size());
    if (keepLabels) {
        // The maps lead from label to local id, while the vertices hold local ids, so each source
        // map is reversed once before the loop.
        const std::vector<LabelMapEntry> bones = merge::ReverseMap(h.boneMap);
        const std::vector<LabelMapEntry> labels = merge::ReverseMap(h.labelMap);
        const std::vector<LabelMapEntry> billboards = merge::ReverseMap(h.billboardLabelMap);
        for (size_t v = baseVertex; v < g.vertices.size(); ++v) {
            BillboardVertex& out = g.vertices[v];
            bool boned = false;
            out.boneId = Relabel(out.boneId, h.boneCount, bones, g.boneMap, g.boneCount, &boned);
            // Only vertices whose bone was found are listed, under their new id in the target.
            if (boned) FindOrInsertBoneVertexGroup(g.boneVertexGroups, out.boneId).push_back(uint16_t(v));
            out.labelId = Relabel(out.labelId, h.labelCount, labels, g.labelMap, g.labelCount);
            // The byte holds twice the local id, so it is halved for the lookup and doubled again:
            // 6 is looked up as 3, and a new id 5 is stored as 10.
            out.billboardLabel2 = uint8_t(
                2 * Relabel(uint8_t(out.billboardLabel2 >> 1), h.billboardLabelCount, billboards, g.billboardLabelMap,
                            g.billboardLabelCount));
        }
    } else {
        // The target's own labels go too. With the bone counter back at 1 the merged piece no
        // longer counts as animated, and Draw skips its pose.
        g.boneMap.clear();
        g.labelMap.clear();
        g.billboardLabelMap.clear();
        g.boneVertexGroups.clear();
        g.boneCount = g.labelCount = g.billboardLabelCount = 1;
    }

    for (const FaceGroup& f : source.faceGroups) {
        if (!target.faceGroups.empty()) {
            FaceGroup& last = target.faceGroups.back();
            // A group that matches the target's last one in all five keys extends it, so 0-60
            // followed by 30 more indices becomes 0-90. Adding lengths is enough because the last
            // group ends where the appended data begins. The tile position must match so that each
            // tile can still be hidden on its own.
            if (last.tilePosition == f.tilePosition && last.priority == f.priority &&
                last.materialIndex == f.materialIndex && last.secondKey == f.secondKey && last.tint == f.tint) {
                last.lodRange[0].end += f.lodRange[0].end - f.lodRange[0].start;
                last.vertexRange.end += f.vertexRange.end - f.vertexRange.start;
                continue;
            }
        }
        FaceGroup added;
        added.tilePosition = f.tilePosition;
        added.priority = f.priority;
        added.materialIndex = f.materialIndex;
        added.secondKey = f.secondKey;
        added.tint = f.tint;
        added.lodRange[0] = {baseIndex + f.lodRange[0].start, baseIndex + f.lodRange[0].end};
        added.vertexRange = {baseVertex + f.vertexRange.start, baseVertex + f.vertexRange.end};
        target.faceGroups.push_back(added);
    }
    for (const MaterialRef& ref : source.materials.Refs()) target.materials.Push(ref);
}

void ModelPiece::SortFaces()
{
    // Without this return a piece that has no groups would lose all its vertices and indices,
    // since only data covered by a group is copied.
    if (faceGroups.empty()) return;
    BillboardGeometry& g = *geometry;
    const std::vector<size_t> order = merge::PriorityOrder(faceGroups);

    std::vector<FaceGroup> groups;
    groups.reserve(faceGroups.size());
    std::vector<uint16_t> indices, colours;
    std::vector<uint8_t> alphas;
    std::vector<BillboardVertex> vertices;
    indices.reserve(g.indices.size());
    colours.reserve(g.quadColours.size());
    alphas.reserve(g.quadAlphas.size());
    vertices.reserve(g.vertices.size());
    uint32_t i = 0, v = 0;
    for (const size_t n : order) {
        const FaceGroup& old = faceGroups[n];
        FaceGroup packed = old;
        const uint32_t indexCount = old.lodRange[0].end - old.lodRange[0].start;
        const uint32_t vertexCount = old.vertexRange.end - old.vertexRange.start;
        packed.lodRange[0] = {i, i + indexCount};
        packed.vertexRange = {v, v + vertexCount};
        // The shift may be negative and then relies on 16-bit wrap-around: moving a group from
        // vertex 8 to 0 adds 65528, which takes index 10 to 2.
        merge::AppendRebased(indices, g.indices, old.lodRange[0].start, old.lodRange[0].end,
                             uint16_t(v - old.vertexRange.start));
        // Colours and alphas are stored per quad, so index positions are divided by six and group
        // ranges must start and end on whole quads: 12-18 is quad 2.
        merge::AppendRange(colours, g.quadColours, old.lodRange[0].start / 6, old.lodRange[0].end / 6);
        merge::AppendRange(alphas, g.quadAlphas, old.lodRange[0].start / 6, old.lodRange[0].end / 6);
        merge::AppendRange(vertices, g.vertices, old.vertexRange.start, old.vertexRange.end);
        i += indexCount;
        v += vertexCount;
        groups.push_back(packed);
    }
    // The bone groups list vertex numbers, which the new layout has changed, so they are rebuilt
    // from the vertices below, but only if the piece had any.
    const bool hadBoneGroups = !g.boneVertexGroups.empty();
    g.boneVertexGroups.clear();
    g.indices = std::move(indices);
    g.quadColours = std::move(colours);
    g.quadAlphas = std::move(alphas);
    g.vertices = std::move(vertices);
    if (hadBoneGroups) {
        for (size_t j = 0; j < g.vertices.size(); ++j) {
            FindOrInsertBoneVertexGroup(g.boneVertexGroups, g.vertices[j].boneId).push_back(uint16_t(j));
        }
    }
    // Replaced last, because the loop above reads the old groups through order.
    faceGroups = std::move(groups);
}

}  // namespace mrv
