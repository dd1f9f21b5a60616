// Mesh-part merging: the merge test with its atlas check, appending one part to another, and
// the face sort that lays a part's arrays out again in priority order.
#include <algorithm>
#include <array>

#include "client/renderer/models/ModelMergeSupport.h"
#include "client/renderer/models/ModelPart.h"

namespace mrv {

namespace {

// Decides whether two mesh parts can become one, appends one part's arrays to another's, and lays
// a part's arrays out again by face priority. All three lean on the face groups, whose half-open
// ranges point into the index array of each level and into the vertex arrays, while the 16-bit
// indices count from the start of the part's vertices. CanMerge comes before Append, and SortFaces
// after the last Append, because appending leaves new groups in arrival order and does not touch
// faceRuns.
constexpr uint64_t kStateFlags = kDrawCastsShadows | kDrawReceivesShadows | kDrawNotRendered | kDrawOcclusionQuery;

// Flag differences outside the tested bits do not block a merge, since Append joins the two flag
// sets with OR.
bool DrawStatesDiffer(const ModelPart& a, const ModelPart& b)
{
    const ModelPartDrawState& x = a.drawState;
    const ModelPartDrawState& y = b.drawState;
    if (((x.drawFlags ^ y.drawFlags) & kDrawLayeredMaterial) != 0) return true;
    if (x.environmentMaterialIndex != y.environmentMaterialIndex) return true;
    if (x.alphaMode != y.alphaMode || x.secondMode != y.secondMode) return true;
    if (((x.drawFlags ^ y.drawFlags) & kStateFlags) != 0) return true;
    if (a.visibilityClass != b.visibilityClass) return true;
    for (int i = 0; i < 4; ++i) {
        if (merge::Differs(a.materialScalars[i], b.materialScalars[i])) return true;
    }
    if (x.alphaMode == &MaterialAlphaMode::kValues[1] && x.alphaThreshold != y.alphaThreshold) return true;
    return x.viewportMapIndex != y.viewportMapIndex;
}

// Labels present in both maps (both sorted by label).
uint32_t SharedLabels(const std::vector<LabelMapEntry>& a, const std::vector<LabelMapEntry>& b)
{
    uint32_t shared = 0;
    // Walks both lists together and steps past the smaller label, so labels {2, 5, 9} and {5, 9,
    // 11} give 2. An unsorted list would make it step past matches.
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].label < b[j].label) {
            ++i;
        } else if (b[j].label < a[i].label) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

}  // namespace

// Returns the code of the first test that fails; when none does, the result is whatever
// merge::AtlasCode gives. labelChecks has an effect only together with sizeChecks.
int32_t ModelPart::CanMerge(const ModelPart& a, const ModelPart& b, bool sizeChecks, bool labelChecks,
                            TextureAtlas& atlas)
{
    const ModelPartGeometry& g = *a.geometry;
    const ModelPartGeometry& h = *b.geometry;
    // Appending a part to one that shares its record would add face groups past the arrays.
    if (a.geometry == b.geometry) return 3;
    if ((g.weldNormals != 0) != (h.weldNormals != 0)) return 1;
    if (DrawStatesDiffer(a, b)) return 2;
    if (sizeChecks) {
        // The level 0 total may reach 65535 indices: 40000 + 25535 passes, and one more gives 4.
        if (g.lodIndices[0].size() + h.lodIndices[0].size() > 0xFFFF) return 4;
        if (labelChecks) {
            if (uint32_t(g.extraIdCount) + h.extraIdCount > 32) return 5;
            const uint32_t bones = uint32_t(g.boneIdCount) + h.boneIdCount;
            // The label walk runs only when the plain sum is too high. With 30 + 30 ids, 4 shared
            // labels leave 56 and pass, while 3 leave 57 and return 8.
            if (bones >= 57 && bones - SharedLabels(g.boneLabelMap, h.boneLabelMap) > 56) return 8;
        }
    }
    return merge::AtlasCode(atlas, a, b, true);
}

// Takes the target's old sizes first, then grows the arrays, renumbers the new vertices' ids and
// shifts the new face groups by those sizes. baseIndex and baseVertex must be read before anything
// is appended, or the shifts would point past the new data.
void ModelPart::Append(ModelPart& target, const ModelPart& other, bool keepLabels, const float* quantiseScale)
{
    if (!merge::MayAppend(target, other, "ModelPart::Append")) return;
    target.drawState.Reset();
    ModelPartGeometry& g = *target.geometry;
    const ModelPartGeometry& h = *other.geometry;
    g.ReleaseGpuResources();

    const uint32_t lastLevel = std::max<uint32_t>(g.lodCount, 1) - 1;
    std::array<uint32_t, kModelLodLevels> baseIndex{};
    for (uint32_t k = 0; k < uint32_t(kModelLodLevels); ++k) {
        baseIndex[k] = uint32_t(g.lodIndices[std::min(k, lastLevel)].size());
    }
    const uint32_t baseVertex = g.VertexCount();

    if (!h.bounds.IsEmpty()) g.bounds.Merge(h.bounds);
    g.modified |= h.modified;
    // The result keeps only the levels both parts have, so 5 and 3 levels give 3.
    g.lodCount = std::min(g.lodCount, h.lodCount);
    for (uint32_t j = 0; j < g.lodCount && j < uint32_t(kModelLodLevels); ++j) {
        // Indices count from a part's own first vertex, so with 100 vertices already in the
        // target, index 7 becomes 107.
        merge::AppendRebased(g.lodIndices[j], h.lodIndices[j], 0, h.lodIndices[j].size(), uint16_t(baseVertex));
    }
    merge::AppendRange(g.faceColours, h.faceColours, 0, h.faceColours.size());
    merge::AppendRange(g.faceAlphas, h.faceAlphas, 0, h.faceAlphas.size());
    g.hasFaceColours |= h.hasFaceColours;
    g.hasFaceAlpha |= h.hasFaceAlpha;
    g.weldNormals |= h.weldNormals;
    merge::AppendRange(g.vertices, h.vertices, 0, h.vertices.size());
    // Quantising is skipped when labels are kept, because the renumbering below edits the new
    // entries in g.positions.
    if (quantiseScale != nullptr && !keepLabels) {
        QuantiseOnto(g.quantised, h.positions.data(), h.positions.size(), *quantiseScale);
    } else {
        merge::AppendRange(g.positions, h.positions, 0, h.positions.size());
    }

    if (keepLabels) {
        // Local ids mean something only within their own part. Each is turned back into its label
        // through the other part's map, then into the target's id for that label: if local bone 3
        // stands for label 40 and the target holds label 40 as 7, the vertex gets 7.
        const std::vector<LabelMapEntry> extraReverse = merge::ReverseMap(h.extraLabelMap);
        const std::vector<LabelMapEntry> boneReverse = merge::ReverseMap(h.boneLabelMap);
        std::array<uint16_t, 256> counts{};
        std::array<uint8_t, 256> touched{};
        uint16_t label = 0;
        for (size_t v = baseVertex; v < g.positions.size(); ++v) {
            ModelPartPosition& p = g.positions[v];
            const uint8_t extra = p.extraId;
            // Cleared first, so an id whose label is not found ends as 0 and not as a number from
            // the other part's scheme.
            p.extraId = 0;
            if (h.extraIdCount > 1 && extra != 0 && merge::LabelOfLocal(extraReverse, extra, label)) {
                p.extraId = merge::LocalIdFor(g.extraLabelMap, g.extraIdCount, label);
            }
            const uint8_t bone = p.boneId;
            p.boneId = 0;
            if (h.boneIdCount > 1 && bone != 0 && merge::LabelOfLocal(boneReverse, bone, label)) {
                p.boneId = merge::LocalIdFor(g.boneLabelMap, g.boneIdCount, label);
                ++counts[p.boneId];
                touched[p.boneId] = 1;
            }
        }
        if (h.boneIdCount >= 2) {
            for (size_t v = baseVertex; v < g.positions.size(); ++v) {
                const uint8_t bone = g.positions[v].boneId;
                if (touched[bone] == 0) continue;
                std::vector<uint16_t>& list = FindOrInsertBoneVertexGroup(g.boneVertexGroups, bone);
                // Room for all of this bone's new vertices, asked for once.
                if (counts[bone] != 0) {
                    list.reserve(list.size() + counts[bone]);
                    counts[bone] = 0;
                }
                list.push_back(uint16_t(v));
            }
        }
    } else {
        // A count of 1 leaves id 0 alone, which the skinning test (boneIdCount > 1) takes as not
        // skinned.
        g.extraLabelMap.clear();
        g.boneLabelMap.clear();
        g.extraIdCount = 1;
        g.boneIdCount = 1;
        g.boneVertexGroups.clear();
    }

    for (const FaceGroup& f : other.faceGroups) {
        if (!target.faceGroups.empty()) {
            FaceGroup& last = target.faceGroups.back();
            // Equal keys at the seam extend the last group in place of adding one: 0..300 followed
            // by a group of 60 indices becomes 0..360. This holds because the appended data lies
            // straight after the last group's, so both parts' groups must be packed and in order.
            if (last.tilePosition == f.tilePosition && last.priority == f.priority &&
                last.materialIndex == f.materialIndex && last.tint == f.tint) {
                for (uint32_t j = 0; j < g.lodCount && j < uint32_t(kModelLodLevels); ++j) {
                    last.lodRange[j].end += f.lodRange[j].end - f.lodRange[j].start;
                }
                last.vertexRange.end += f.vertexRange.end - f.vertexRange.start;
                continue;
            }
        }
        FaceGroup added;
        added.tilePosition = f.tilePosition;
        added.priority = f.priority;
        added.materialIndex = f.materialIndex;
        added.secondKey = 0;
        added.tint = f.tint;
        for (uint32_t j = 0; j < g.lodCount && j < uint32_t(kModelLodLevels); ++j) {
            added.lodRange[j] = {baseIndex[j] + f.lodRange[j].start, baseIndex[j] + f.lodRange[j].end};
        }
        added.vertexRange = {baseVertex + f.vertexRange.start, baseVertex + f.vertexRange.end};
        target.faceGroups.push_back(added);
    }
    target.drawState.drawFlags |= other.drawState.drawFlags;
    for (const MaterialRef& ref : other.materials.Refs()) target.materials.Push(ref);
    target.SyncShadowFlags();
}

// Works out the packed ranges first, then copies from the old ranges into fresh arrays, and
// replaces faceGroups only when all copying is done. Existing bone groups and the face runs are
// renewed even when the arrays stay as they are.
void ModelPart::SortFaces()
{
    if (faceGroups.empty()) return;
    ModelPartGeometry& g = *geometry;
    const std::vector<size_t> order = merge::PriorityOrder(faceGroups);

    std::vector<FaceGroup> groups;
    groups.reserve(faceGroups.size());
    std::array<uint32_t, kModelLodLevels> indexTotal{};
    uint32_t vertexTotal = 0;
    bool tiled = false;
    for (const size_t i : order) {
        const FaceGroup& old = faceGroups[i];
        FaceGroup packed = old;
        // Running totals give each group its new place. If a group at 300..360 sorts ahead of one
        // at 0..300, they become 0..60 and 60..360, and gaps between old ranges vanish.
        for (size_t k = 0; k < size_t(kModelLodLevels); ++k) {
            const uint32_t count = old.lodRange[k].end - old.lodRange[k].start;
            packed.lodRange[k] = {indexTotal[k], indexTotal[k] + count};
            indexTotal[k] += count;
        }
        const uint32_t vertices = old.vertexRange.end - old.vertexRange.start;
        packed.vertexRange = {vertexTotal, vertexTotal + vertices};
        vertexTotal += vertices;
        tiled = tiled || old.tilePosition >= 0;
        groups.push_back(packed);
    }

    // A part quantised already has its quantised positions laid out with the vertices.
    const bool quantisedOnly = g.positions.empty();
    const size_t positionCount = quantisedOnly ? g.quantised.size() : g.positions.size();
    // Already in order and packed over the whole arrays (a batch appended in order): the
    // arrays stay as they are.
    bool unchanged = vertexTotal == g.vertices.size() && vertexTotal == positionCount &&
                     indexTotal[0] / 3 == g.faceColours.size() && indexTotal[0] / 3 == g.faceAlphas.size();
    for (size_t n = 0; unchanged && n < order.size(); ++n) {
        const FaceGroup& old = faceGroups[order[n]];
        unchanged = order[n] == n && old.vertexRange.start == groups[n].vertexRange.start &&
                    old.vertexRange.end == groups[n].vertexRange.end;
        for (size_t k = 0; unchanged && k < size_t(kModelLodLevels); ++k) {
            unchanged = old.lodRange[k].start == groups[n].lodRange[k].start &&
                        old.lodRange[k].end == groups[n].lodRange[k].end;
        }
    }
    // Indices that no group covers count as a change, and the rebuild drops them.
    for (uint32_t j = 0; unchanged && j < g.lodCount && j < uint32_t(kModelLodLevels); ++j) {
        unchanged = indexTotal[j] == g.lodIndices[j].size();
    }

    for (uint32_t j = 0; !unchanged && j < g.lodCount && j < uint32_t(kModelLodLevels); ++j) {
        std::vector<uint16_t> list;
        list.reserve(g.lodIndices[j].size());
        for (size_t n = 0; n < order.size(); ++n) {
            const FaceGroup& old = faceGroups[order[n]];
            // The shift wraps modulo 65536, which lets vertices move down: from start 500 to 200
            // the delta is 65236, and index 510 becomes 210.
            const uint16_t delta = uint16_t(groups[n].vertexRange.start - old.vertexRange.start);
            merge::AppendRebased(list, g.lodIndices[j], old.lodRange[j].start, old.lodRange[j].end, delta);
        }
        g.lodIndices[j] = std::move(list);
    }
    if (!unchanged) {
        std::vector<uint16_t> colours;
        std::vector<uint8_t> alphas;
        std::vector<ModelPartVertex> vertices;
        std::vector<ModelPartPosition> positions;
        std::vector<QuantisedPosition> quantised;
        colours.reserve(g.faceColours.size());
        alphas.reserve(g.faceAlphas.size());
        vertices.reserve(g.vertices.size());
        positions.reserve(g.positions.size());
        if (quantisedOnly) quantised.reserve(g.quantised.size());
        for (const size_t i : order) {
            const FaceGroup& old = faceGroups[i];
            // Colours and alphas hold one entry per triangle of level 0, so indices 300..360 are
            // faces 100..120.
            const size_t first = old.lodRange[0].start / 3, last = old.lodRange[0].end / 3;
            merge::AppendRange(colours, g.faceColours, first, last);
            merge::AppendRange(alphas, g.faceAlphas, first, last);
            merge::AppendRange(vertices, g.vertices, old.vertexRange.start, old.vertexRange.end);
            merge::AppendRange(positions, g.positions, old.vertexRange.start, old.vertexRange.end);
            if (quantisedOnly) {
                merge::AppendRange(quantised, g.quantised, old.vertexRange.start, old.vertexRange.end);
            }
        }
        g.faceColours = std::move(colours);
        g.faceAlphas = std::move(alphas);
        g.vertices = std::move(vertices);
        g.positions = std::move(positions);
        if (quantisedOnly) g.quantised = std::move(quantised);
    }

    if (!g.boneVertexGroups.empty()) {
        // The lists hold vertex numbers, which a reorder changes, so they are built again from
        // each vertex's bone id. Counting first allows one reserve per bone.
        g.boneVertexGroups.clear();
        const size_t n = quantisedOnly ? g.quantised.size() : g.positions.size();
        const auto boneOf = [&](size_t v) { return quantisedOnly ? g.quantised[v].boneId : g.positions[v].boneId; };
        std::array<uint16_t, 256> counts{};
        for (size_t v = 0; v < n; ++v) ++counts[boneOf(v)];
        for (size_t v = 0; v < n; ++v) {
            const uint8_t bone = boneOf(v);
            std::vector<uint16_t>& list = FindOrInsertBoneVertexGroup(g.boneVertexGroups, bone);
            if (list.empty()) list.reserve(counts[bone]);
            list.push_back(uint16_t(v));
        }
    }
    faceGroups = std::move(groups);

    faceRuns.clear();
    if (!tiled) return;
    faceRuns.reserve(faceGroups.size());
    for (const FaceGroup& group : faceGroups) {
        // Neighbouring groups on the same tile share a run, and a run gets its end when the next
        // one starts. Tiles 4, 4, 9 at 0..30, 30..90, 90..120 give runs 0..90 and 90..120.
        if (faceRuns.empty() || faceRuns.back().tilePosition != group.tilePosition) {
            FaceRun run;
            run.tilePosition = group.tilePosition;
            for (size_t k = 0; k < size_t(kModelLodLevels); ++k) run.lodRange[k] = {group.lodRange[k].start, 0};
            if (!faceRuns.empty()) {
                for (size_t k = 0; k < size_t(kModelLodLevels); ++k) faceRuns.back().lodRange[k].end = group.lodRange[k].start;
            }
            faceRuns.push_back(run);
        }
    }
    // Closes the last run; the early return for a part without groups guarantees that both lists
    // have an element.
    for (size_t k = 0; k < size_t(kModelLodLevels); ++k) faceRuns.back().lodRange[k].end = faceGroups.back().lodRange[k].end;
}

}  // namespace mrv
