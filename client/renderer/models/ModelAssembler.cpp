/*
 * Merges the parts and pieces of many source models into one target in two phases. AddModel places
 * each source part in the first group with room or copies it into the target as the start of a new
 * group, and Finish then appends each group's queue in one go. Entry i of partGroups or
 * pieceGroups belongs to entry i of the target's parts or pieces, so those lists must not be
 * reordered or shortened between Begin and Finish. Welding looks up float positions, so parts that
 * may weld are quantised last.
 */
#include "client/renderer/models/ModelAssembler.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelSeamLabels.h"

namespace mrv {

namespace {

// Same growth as the seam set: primes, each at least twice the one before.
constexpr uint64_t kBucketCounts[] = {53,      97,      193,      389,      769,      1543,     3079,     6151,
                                      12289,   24593,   49157,    98317,    196613,   393241,   786433,   1572869,
                                      3145739, 6291469, 12582917, 25165843, 50331653, 100663319, 201326611};
// Marks an empty bucket and the end of a chain. Links are indexes into m_nodes rather than
// pointers, so they stay valid when that vector reallocates.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// One distinct position. count is the number of vertices found there, sum first collects their
// normals and later holds the normalised mean, and next links nodes of the same bucket.
struct WeldNode {
    float x, y, z;
    uint32_t count;
    float sum[3];
    uint32_t next;
};

// Nodes keyed by exact position, at most one node a bucket on average.
class WeldMap {
public:
    WeldMap() : m_buckets(size_t(kBucketCounts[0]), kNone) {}

    // Returns the node for a position, adding one with count 0 if there is none. The reference
    // holds only until the next call that adds a node, since push_back may move them all. A NaN
    // coordinate never compares equal, so such a vertex gets a new node at each lookup.
    WeldNode& At(float x, float y, float z)
    {
        const uint64_t hash = SeamPositionHash(x, y, z);
        for (uint32_t n = m_buckets[hash % m_buckets.size()]; n != kNone; n = m_nodes[n].next) {
            WeldNode& node = m_nodes[n];
            if (node.x == x && node.y == y && node.z == z) return node;
        }
        // Growing comes before the bucket is picked, because the bucket index depends on the table
        // size. With 53 buckets the 54th node triggers it, and the table goes to 97.
        if (m_nodes.size() + 1 > m_buckets.size()) Grow();
        uint32_t& head = m_buckets[hash % m_buckets.size()];
        // The new node goes to the front of its chain: it stores the old head as next before head
        // is overwritten.
        m_nodes.push_back(WeldNode{x, y, z, 0, {0.0f, 0.0f, 0.0f}, head});
        head = uint32_t(m_nodes.size() - 1);
        return m_nodes.back();
    }
    std::vector<WeldNode>& Nodes() { return m_nodes; }

private:
    // Rebuilds every chain for a larger table; the nodes keep their indexes. Beyond the last
    // listed prime the size becomes twice the old one plus one.
    void Grow()
    {
        const uint64_t* next = std::upper_bound(std::begin(kBucketCounts), std::end(kBucketCounts), m_buckets.size());
        const size_t count = next != std::end(kBucketCounts) ? size_t(*next) : m_buckets.size() * 2 + 1;
        m_buckets.assign(count, kNone);
        for (uint32_t n = 0; n < m_nodes.size(); ++n) {
            WeldNode& node = m_nodes[n];
            uint32_t& head = m_buckets[SeamPositionHash(node.x, node.y, node.z) % count];
            node.next = head;
            head = n;
        }
    }

    std::vector<uint32_t> m_buckets;
    std::vector<WeldNode> m_nodes;
};

bool Welds(const ModelPartGeometry& g) { return g.weldNormals != 0 && g.notRendered == 0; }

// False once the floats have been dropped for quantised values. Geometry with no vertices passes,
// which is why QuantisesDirectly tests for empty positions separately.
bool HoldsFloatPositions(const ModelPartGeometry& g) { return g.positions.size() == g.vertices.size(); }

// Whether the group's merge may quantise straight from the sources: no labels to remap, no
// welding (which reads the float positions) and float positions for every vertex.
bool QuantisesDirectly(const PartMergeEntry& e, const ModelPart& part)
{
    const ModelPartGeometry& g = *part.geometry;
    if (e.countBones || g.positions.empty() || !HoldsFloatPositions(g)) return false;
    bool welds = g.weldNormals != 0;
    for (const Renderable* source : e.sources) {
        const ModelPartGeometry& h = *static_cast<const ModelPart*>(source)->geometry;
        if (!HoldsFloatPositions(h)) return false;
        welds = welds || h.weldNormals != 0;
    }
    // One welding source is enough to rule out the direct path, unless the target has notRendered
    // set, since Welds turns such geometry down anyway.
    return !welds || g.notRendered != 0;
}

// An empty target takes the source's box and reserved value as they are, so that its own
// placeholder corners don't enter the result. The radius is set to -1 in both cases because it
// belonged to the old box.
void WidenBounds(Model& target, const Model& source)
{
    if (!target.bounds.IsEmpty()) {
        target.bounds.min = Vector3(std::min(target.bounds.min.x, source.bounds.min.x),
                                    std::min(target.bounds.min.y, source.bounds.min.y),
                                    std::min(target.bounds.min.z, source.bounds.min.z));
        target.bounds.max = Vector3(std::max(target.bounds.max.x, source.bounds.max.x),
                                    std::max(target.bounds.max.y, source.bounds.max.y),
                                    std::max(target.bounds.max.z, source.bounds.max.z));
    } else {
        target.bounds.min = source.bounds.min;
        target.bounds.max = source.bounds.max;
        target.bounds.reserved = source.bounds.reserved;
    }
    target.bounds.radius = -1.0f;
}

// Clears the plan but keeps the entry's target. The label totals go back to 1, not 0, so one slot
// counts as taken: against a bone limit of 56, an entry in this state has room for 55 more.
void ResetEntry(PartMergeEntry& e)
{
    e.countBones = false;
    e.indexTotal = 0;
    e.vertexTotal = 0;
    e.boneTotal = 1;
    e.secondLabelTotal = 1;
    e.thirdLabelTotal = 1;
    e.firstSource = nullptr;
    e.sources.clear();
}

// Takes the source into the entry's queue and totals.
void Queue(PartMergeEntry& e, Renderable* source, uint32_t indices, uint32_t vertices, uint32_t bones,
           uint32_t second, uint32_t third)
{
    if (e.firstSource == nullptr) e.firstSource = source;
    e.indexTotal += indices;
    e.vertexTotal += vertices;
    if (e.countBones) {
        e.boneTotal += bones;
        e.secondLabelTotal += second;
        e.thirdLabelTotal += third;
    }
    e.sources.push_back(source);
}

}  // namespace

void ModelAssembler::Begin(Model* target_, bool countBones_)
{
    // Reset also clears target and countBones, so it has to run before they are assigned.
    Reset();
    target = target_;
    countBones = countBones_;
}

void ModelAssembler::Reset()
{
    target = nullptr;
    countBones = false;
    partGroups.clear();
    pieceGroups.clear();
}

// Build state, bounds, ids and points of the target change at once, while queued geometry waits
// for Finish. A part that fits no group is copied into the target right here, and later sources
// can then join it.
void ModelAssembler::AddModel(const Model* source, const TextureAtlasLayout& layout, bool atlasFlag)
{
    if (source == nullptr || target == nullptr) return;
    Model& t = *target;
    if (t.buildState == ModelBuildState::Empty) {
        t.buildState = source->buildState;
    } else if (source->buildState != ModelBuildState::Empty) {
        t.buildState = std::min(t.buildState, source->buildState);
    }
    WidenBounds(t, *source);
    t.combinedSourceIds.push_back(source->sourceId);
    t.emitterPoints.insert(t.emitterPoints.end(), source->emitterPoints.begin(), source->emitterPoints.end());
    t.effectorPoints.insert(t.effectorPoints.end(), source->effectorPoints.begin(), source->effectorPoints.end());

    // A non-zero atlasSelector on either model is enough to choose the second kind.
    const AtlasKind* atlasId = &AtlasKind::kValues[(t.atlasSelector != 0 || source->atlasSelector != 0) ? 1 : 0];
    TextureAtlas& atlas = *TextureAtlas::GetThreadInstance(layout, atlasId, atlasFlag ? 1 : 0);

    partGroups.reserve(t.parts.size());
    for (const PartHandle<ModelPart>& handle : source->parts) {
        const ModelPart& s = *handle;
        const ModelPartGeometry& sg = *s.geometry;
        const uint32_t indices = uint32_t(sg.lodIndices[0].size());
        const uint32_t bones = uint32_t(sg.boneLabelMap.size());
        const uint32_t second = uint32_t(sg.extraLabelMap.size());
        bool queued = false;
        for (size_t i = 0; i < t.parts.size(); ++i) {
            // Groups for parts the target already had are created on first visit. Since i rises by
            // one from zero, the new entry always lands at the index of its part.
            if (i == partGroups.size()) partGroups.emplace_back(t.parts[i].object, t.tilePosition, countBones);
            PartMergeEntry& e = partGroups[i];
            // Zero means the two can merge. The test sees the target part as it stands now,
            // without what is already queued for it.
            if (ModelPart::CanMerge(*t.parts[i], s, false, countBones, atlas) != 0) continue;
            // Over the limit, the search goes on with the next group. With 60000 indices planned,
            // a part of 5535 still fits exactly, while one of 6000 would make 66000 and is passed
            // over.
            if (e.indexTotal + indices > kIndexLimit) continue;
            if (e.countBones && (e.boneTotal + bones > kBoneLimit || e.secondLabelTotal + second > kSecondLabelLimit)) {
                continue;
            }
            // The entry stores a plain pointer and takes no ownership, hence the demand that
            // sources outlive Finish.
            Queue(e, const_cast<ModelPart*>(&s), indices, sg.VertexCount(), bones, second, 0);
            queued = true;
            break;
        }
        if (queued) continue;
        PartHandle<ModelPart> copy;
        MakePartCopy(copy, s, &t, false);
        ModelPart* added = copy.object;
        t.parts.push_back(std::move(copy));
        // This line is reached only after the loop has visited every target part, so partGroups
        // already has an entry for each and the new one lines up with the copy just added. The
        // group points to the pooled object, not to its handle, so t.parts may reallocate.
        partGroups.emplace_back(added, source->tilePosition, countBones);
    }

    pieceGroups.reserve(t.pieces.size());
    // Pieces follow the same scheme as parts, with a third label count to keep within its limit.
    for (const PartHandle<ModelPiece>& handle : source->pieces) {
        const ModelPiece& s = *handle;
        const BillboardGeometry& sg = *s.geometry;
        const uint32_t indices = uint32_t(sg.indices.size());
        const uint32_t bones = uint32_t(sg.boneMap.size());
        const uint32_t second = uint32_t(sg.labelMap.size());
        const uint32_t third = uint32_t(sg.billboardLabelMap.size());
        bool queued = false;
        for (size_t i = 0; i < t.pieces.size(); ++i) {
            if (i == pieceGroups.size()) pieceGroups.emplace_back(t.pieces[i].object, t.tilePosition, countBones);
            PartMergeEntry& e = pieceGroups[i];
            if (ModelPiece::CanMerge(*t.pieces[i], s, false, countBones, atlas) != 0) continue;
            if (e.indexTotal + indices > kIndexLimit) continue;
            // Each label total is checked on its own and reaching a limit exactly is allowed: a
            // third total of 8 takes 2 more labels, but not 3.
            if (e.countBones && (e.boneTotal + bones > kBoneLimit || e.secondLabelTotal + second > kSecondLabelLimit ||
                                 e.thirdLabelTotal + third > kThirdLabelLimit)) {
                continue;
            }
            Queue(e, const_cast<ModelPiece*>(&s), indices, uint32_t(sg.vertices.size()), bones, second, third);
            queued = true;
            break;
        }
        if (queued) continue;
        PartHandle<ModelPiece> copy;
        MakePieceCopy(copy, s, &t, false);
        ModelPiece* added = copy.object;
        t.pieces.push_back(std::move(copy));
        pieceGroups.emplace_back(added, source->tilePosition, countBones);
    }
}

void ModelAssembler::Finish()
{
    if (target == nullptr) return;
    Model& t = *target;
    for (PartMergeEntry& e : partGroups) {
        if (e.target == nullptr) continue;
        ModelPart& part = *static_cast<ModelPart*>(e.target);
        ModelPartGeometry& g = *part.geometry;
        for (std::vector<uint16_t>& list : g.lodIndices) list.reserve(e.indexTotal);
        // Three indices make a face with one colour and one alpha, so 300 indices need 100
        // entries.
        g.faceColours.reserve(e.indexTotal / 3);
        g.faceAlphas.reserve(e.indexTotal / 3);
        g.vertices.reserve(e.vertexTotal);
        if (QuantisesDirectly(e, part)) {
            // The merged bounds give the scale up front: every source's positions go to 16 bits
            // once, without a float copy of the whole batch.
            AABB bounds = g.bounds;
            for (const Renderable* source : e.sources) {
                const AABB& b = static_cast<const ModelPart*>(source)->geometry->bounds;
                if (!b.IsEmpty()) bounds.Merge(b);
            }
            // The scale must come from the box around the target and all its sources, as every
            // position in the merged array is stored with this one value.
            const float scale = ModelPart::QuantiseScale(g, bounds);
            g.quantised.clear();
            g.quantised.reserve(e.vertexTotal);
            ModelPart::QuantiseOnto(g.quantised, g.positions.data(), g.positions.size(), scale);
            // Swapping with a temporary frees the memory, which clear() would keep. An empty array
            // also makes the last loop of Finish leave the part alone.
            std::vector<ModelPartPosition>().swap(g.positions);
            for (Renderable* source : e.sources) {
                // Passing the scale keeps the source's vertices in the same units as the target's
                // own, converted just above.
                ModelPart::Append(part, *static_cast<ModelPart*>(source), false, &scale);
            }
        } else {
            g.positions.reserve(e.vertexTotal);
            for (Renderable* source : e.sources) {
                ModelPart::Append(part, *static_cast<ModelPart*>(source), e.countBones);
            }
        }
        ResetEntry(e);
    }
    for (PartMergeEntry& e : pieceGroups) {
        if (e.target == nullptr) continue;
        ModelPiece& piece = *static_cast<ModelPiece*>(e.target);
        BillboardGeometry& g = *piece.geometry;
        g.indices.reserve(e.indexTotal);
        // Six indices make a quad, so 600 indices need 100 colours and 100 alphas.
        g.quadColours.reserve(e.indexTotal / 6);
        g.quadAlphas.reserve(e.indexTotal / 6);
        g.vertices.reserve(e.vertexTotal);
        for (Renderable* source : e.sources) ModelPiece::Append(piece, *static_cast<ModelPiece*>(source), e.countBones);
        ResetEntry(e);
    }
    // Must run before QuantisePositions, because vertices are matched by their float positions and
    // a geometry without them contributes none.
    WeldCoincidentNormals(t);
    for (PartHandle<ModelPart>& part : t.parts) part->SortFaces();
    for (PartHandle<ModelPiece>& piece : t.pieces) piece->SortFaces();
    for (PartHandle<ModelPart>& part : t.parts) {
        if (!part->geometry->positions.empty()) part->QuantisePositions();
    }
    Reset();
}

// Works in two passes over all parts, first summing normals by position and then writing them
// back, so seams between different parts are smoothed as well. Vertices of flat triangles keep
// their own normal but still count towards the mean of their neighbours.
void WeldCoincidentNormals(Model& model)
{
    // This is 1/127, the inverse of the factor used when the mean is written back.
    constexpr float kByteToUnit = 0.007874016f;
    WeldMap map;
    for (PartHandle<ModelPart>& part : model.parts) {
        ModelPartGeometry& g = *part->geometry;
        if (!Welds(g)) continue;
        const size_t n = std::min(g.positions.size(), g.vertices.size());
        for (size_t v = 0; v < n; ++v) {
            const ModelPartPosition& p = g.positions[v];
            WeldNode& node = map.At(p.x, p.y, p.z);
            ++node.count;
            for (int c = 0; c < 3; ++c) node.sum[c] += float(g.vertices[v].normal[c]) * kByteToUnit;
        }
    }
    for (WeldNode& node : map.Nodes()) {
        if (node.count <= 1) continue;
        const float length =
            std::sqrt(node.sum[0] * node.sum[0] + node.sum[1] * node.sum[1] + node.sum[2] * node.sum[2]);
        // Opposite normals can cancel out. The sum then stays zero, which the second pass
        // recognises, leaving those vertices their own normals instead of dividing by zero.
        if (length == 0.0f) continue;
        const float inverse = 1.0f / length;
        for (float& c : node.sum) c *= inverse;
    }
    std::vector<uint8_t> flat;
    for (PartHandle<ModelPart>& part : model.parts) {
        ModelPartGeometry& g = *part->geometry;
        if (!Welds(g)) continue;
        const size_t n = std::min(g.positions.size(), g.vertices.size());
        flat.assign(n, 0);
        const std::vector<uint16_t>& tri = g.lodIndices[0];
        for (size_t i = 0; i + 2 < tri.size(); i += 3) {
            const uint16_t a = tri[i], b = tri[i + 1], c = tri[i + 2];
            // Triangles that refer to a vertex beyond either array are left out of the flat test.
            if (a >= n || b >= n || c >= n) continue;
            const int8_t* na = g.vertices[a].normal;
            const int8_t* nb = g.vertices[b].normal;
            const int8_t* nc = g.vertices[c].normal;
            // One triangle with three equal normals is enough to exempt its corners, even where a
            // smooth triangle shares them.
            if (std::equal(na, na + 3, nb) && std::equal(na, na + 3, nc)) flat[a] = flat[b] = flat[c] = 1;
        }
        // Writing starts only after all triangles of the part are tested, since changed normals
        // would upset the comparisons above.
        for (size_t v = 0; v < n; ++v) {
            if (flat[v] != 0) continue;
            const ModelPartPosition& p = g.positions[v];
            const WeldNode& node = map.At(p.x, p.y, p.z);
            if (node.count < 2) continue;
            if (node.sum[0] == 0.0f && node.sum[1] == 0.0f && node.sum[2] == 0.0f) continue;
            // The cast truncates. Normals (127, 0, 0) and (0, 127, 0) sum to about (1, 1, 0),
            // normalise to (0.707, 0.707, 0) and are stored as (89, 89, 0).
            for (int c = 0; c < 3; ++c) g.vertices[v].normal[c] = int8_t(node.sum[c] * 127.0f);
        }
    }
}

}  // namespace mrv
