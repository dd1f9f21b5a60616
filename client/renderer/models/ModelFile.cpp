// The model file decoder: Model::BuildParts turns one model file (a flat run of little-endian
// records: mesh parts, billboard pieces, emitter and effector points) into the model's lists.
// A file that breaks the layout anywhere leaves the model empty: there is no way to find the
// next record once one is wrong.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "client/renderer/models/Model.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

namespace {

// Bits of the four-byte word that opens a part record. The first four say which optional arrays
// follow, so a wrong bit shifts everything read after it.
constexpr uint32_t kColoursPresent = 0x1;
constexpr uint32_t kAlphasPresent = 0x2;
constexpr uint32_t kExtraLabelsPresent = 0x4;
constexpr uint32_t kBoneLabelsPresent = 0x8;
constexpr uint32_t kNotRendered = 0x10;
// In the file this marks a face, vertex or quad without a label; such items get local id 0.
constexpr uint16_t kNoLabel = 0xFFFF;
// Quad corners index 16-bit vertices: 4 x 16384 is the last count that fits.
constexpr uint32_t kMaxQuads = 16384;
// Local label ids and their counters are 8 bits; the counter must still fit after the last id.
constexpr uint32_t kMaxLocalId = 254;
// An id of 2 bytes, then 14 bytes a corner (three floats and a 16-bit bone): 2 + 3 * 14 = 44 for
// an emitter, 2 + 14 = 16 for an effector.
constexpr size_t kEmitterBytes = 44;
constexpr size_t kEffectorBytes = 16;
// Anchor 12, size 8, colour 2, alpha 1, three label words 6 and depth 1 make 30.
constexpr size_t kQuadBytes = 30;

// Builds the value byte by byte, so the address needs no alignment; the records do place 16-bit
// fields at odd offsets.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
float LeFloat(const uint8_t* p) { return std::bit_cast<float>(Le32(p)); }

// The largest index of a list (0 for an empty one), eight lanes at a time.
uint16_t HighestIndex(const std::vector<uint16_t>& list)
{
    // A GCC and Clang vector type of eight unsigned 16-bit lanes. Comparing and selecting work
    // lane by lane.
    typedef uint16_t Lanes __attribute__((vector_size(16)));
    Lanes highest = {};
    const size_t n = list.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Lanes next;
        // Copying avoids any alignment demand on the list's storage.
        std::memcpy(&next, list.data() + i, sizeof next);
        highest = highest > next ? highest : next;
    }
    uint16_t out = 0;
    for (int k = 0; k < 8; ++k) out = std::max(out, uint16_t(highest[k]));
    // Takes what is left after the blocks of eight: of 20 indices, 16 go through the lanes and 4
    // through here.
    for (; i < n; ++i) out = std::max(out, list[i]);
    return out;
}

// Little-endian 16-bit values read in bulk into host order.
void FixLe16(uint16_t* values, size_t count)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i) values[i] = uint16_t((values[i] >> 8) | (values[i] << 8));
    } else {
        (void)values;
        (void)count;
    }
}

// Reads from the packet and remembers the first failure. Each read returns false on failure, so
// the decoders can just pass false up and BuildParts can still report the reason and the byte.
class FileReader {
public:
    explicit FileReader(PacketT& file) : m_file(file) {}

    bool Bytes(void* out, size_t count)
    {
        // Taken before the read, so a failure is reported at the start of the field that ran
        // short.
        const uint64_t at = m_file.position;
        // Empty arrays are legal in the format, and the data pointer of an empty vector may be
        // null, so nothing is read for them.
        if (count == 0) return true;
        if (!m_file.ReadBytes(out, count)) return Fail("the file ends inside a record", at);
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v)
    {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        v = Le16(b);
        return true;
    }
    bool U16s(uint16_t* out, size_t count)
    {
        if (!Bytes(out, count * 2)) return false;
        FixLe16(out, count);
        return true;
    }
    bool Fail(const char* reason, uint64_t at)
    {
        // Later failures don't overwrite the first, which is the one that names the real place.
        if (m_reason == nullptr) {
            m_reason = reason;
            m_at = at;
        }
        return false;
    }
    bool Fail(const char* reason) { return Fail(reason, m_file.position); }
    uint64_t Position() const { return m_file.position; }
    const char* Reason() const { return m_reason; }
    uint64_t At() const { return m_at; }

private:
    PacketT& m_file;
    const char* m_reason = nullptr;
    uint64_t m_at = 0;
};

// Room for a part's temporary arrays, from the small-block heap.
class Scratch {
public:
    // Makes one allocation that Take then cuts up. Take does no bounds check, so the size given
    // here must cover the rounded sizes of all the takes.
    explicit Scratch(size_t bytes)
    {
        if (bytes != 0) m_data = static_cast<uint8_t*>(SmallBlockHeap::Allocate(bytes, 16, 0).pointer);
    }
    ~Scratch() { SmallBlockHeap::Free(m_data); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* Take(size_t bytes)
    {
        uint8_t* at = m_data + m_used;
        // Rounding up to 16 keeps each following array aligned: a take of 18 bytes advances by 32.
        m_used += (bytes + 15) & ~size_t(15);
        return at;
    }

private:
    uint8_t* m_data = nullptr;
    size_t m_used = 0;
};

// Must round exactly as Scratch::Take does, since block sizes are summed with it.
size_t Rounded(size_t bytes) { return (bytes + 15) & ~size_t(15); }

// The local id of label in the sorted map; a new label takes the counter's id. -1 when the
// 8-bit ids are used up.
int32_t LocalId(std::vector<LabelMapEntry>& map, uint8_t& counter, uint16_t label)
{
    // The map stays sorted by label while ids are given out in order of first appearance: label 9
    // and then label 4 yield the entries (4, id 2) and (9, id 1).
    auto at = std::lower_bound(map.begin(), map.end(), label,
                               [](const LabelMapEntry& e, uint16_t l) { return e.label < l; });
    if (at != map.end() && at->label == label) return at->localId;
    // Counters start at 1 because id 0 means no label. After id 254 the counter is 255 and a
    // further new label is refused, while known labels still resolve above.
    if (counter == 0 || counter > kMaxLocalId) return -1;
    const uint16_t id = counter;
    map.insert(at, LabelMapEntry{label, id});
    counter = uint8_t(counter + 1);
    return id;
}

// LocalId with a direct-mapped cache of recent labels in front of the map.
class LabelIds {
public:
    LabelIds(std::vector<LabelMapEntry>& map, uint8_t& counter) : m_map(map), m_counter(counter) {}
    int32_t Get(uint16_t label)
    {
        // Labels with the same low byte share a slot, such as 5 and 261. The later one evicts the
        // other, which then costs only a map search. A cached id can't go stale, because an id
        // never changes once assigned.
        Slot& slot = m_slots[label & 0xFF];
        if (slot.id != 0 && slot.label == label) return slot.id;
        const int32_t id = LocalId(m_map, m_counter, label);
        if (id > 0) slot = Slot{label, uint8_t(id)};
        return id;
    }

private:
    struct Slot {
        uint16_t label = 0;
        uint8_t id = 0;  // 0: empty
    };
    std::vector<LabelMapEntry>& m_map;
    uint8_t& m_counter;
    Slot m_slots[256];
};

void ReleaseParts(std::vector<PartHandle<ModelPart>>& parts)
{
    for (PartHandle<ModelPart>& part : parts) ReleasePartHandle(part);
    parts.clear();
}

void ReleasePieces(std::vector<PartHandle<ModelPiece>>& pieces)
{
    for (PartHandle<ModelPiece>& piece : pieces) ReleasePieceHandle(piece);
    pieces.clear();
}

// Reads one part record in strict file order: header, face arrays, index lists, vertex count,
// vertex arrays, bone labels. On false the part may be half filled, and the caller has to release
// it.
bool DecodePart(FileReader& in, ModelPart& part, int32_t tilePosition)
{
    uint8_t head[7];
    if (!in.Bytes(head, sizeof head)) return false;
    // Seven bytes: flags in 0 to 3, priority in 4, material in 5 and 6.
    const uint32_t flags = Le32(head);
    const uint8_t priority = head[4];
    const uint16_t material = Le16(head + 5);
    ModelPartGeometry& g = *part.geometry;
    g.modified = 0;
    g.hasFaceColours = (flags & kColoursPresent) ? 1 : 0;
    g.hasFaceAlpha = (flags & kAlphasPresent) ? 1 : 0;
    g.notRendered = (flags & kNotRendered) ? 1 : 0;

    uint16_t n = 0;
    if (!in.U16(n)) return false;
    if (flags & kColoursPresent) {
        g.faceColours.resize(n);
        if (!in.U16s(g.faceColours.data(), n)) return false;
    } else {
        // Absent colours and alphas are filled in, so both arrays hold one entry per triangle
        // whatever the flags say.
        g.faceColours.assign(n, 0xFFFF);
    }
    if (flags & kAlphasPresent) {
        g.faceAlphas.resize(n);
        if (!in.Bytes(g.faceAlphas.data(), n)) return false;
    } else {
        g.faceAlphas.assign(n, 0xFF);
    }
    // The extra labels wait for the vertex count: read them into a block of their own.
    const bool extra = (flags & kExtraLabelsPresent) != 0;
    Scratch extraScratch(extra ? size_t(n) * 2 : 0);
    uint16_t* extraLabels = extra ? reinterpret_cast<uint16_t*>(extraScratch.Take(size_t(n) * 2)) : nullptr;
    if (extra && !in.U16s(extraLabels, n)) return false;

    const uint64_t lodAt = in.Position();
    uint8_t lists = 0;
    if (!in.U8(lists)) return false;
    if (lists == 0 || lists > kModelLodLevels) return in.Fail("the index list count is not 1 to 5", lodAt);
    g.lodCount = lists;
    uint16_t highest = 0;  // checked against v once it is read
    for (uint32_t k = 0; k < lists; ++k) {
        const uint64_t countAt = in.Position();
        uint16_t count = 0;
        if (!in.U16(count)) return false;
        if (count % 3 != 0) return in.Fail("an index list count is no multiple of 3", countAt);
        // The list length is 16 bits, so this also limits a part to 21845 triangles, 21845 * 3
        // being 65535.
        if (k == 0 && count != uint32_t(n) * 3) return in.Fail("index list 0 does not hold three indices a triangle", countAt);
        g.lodIndices[k].resize(count);
        if (!in.U16s(g.lodIndices[k].data(), count)) return false;
        highest = std::max(highest, HighestIndex(g.lodIndices[k]));
    }
    // Levels the file leaves out repeat its last list, so every level can be drawn: with two lists
    // in the file, levels 2, 3 and 4 copy level 1. The count then becomes the full number of
    // levels.
    for (uint32_t k = lists; k < kModelLodLevels; ++k) g.lodIndices[k] = g.lodIndices[lists - 1];
    g.lodCount = kModelLodLevels;

    const uint64_t vertexAt = in.Position();
    uint16_t v = 0;
    if (!in.U16(v)) return false;
    const bool anyIndex = std::any_of(g.lodIndices.begin(), g.lodIndices.begin() + lists,
                                      [](const std::vector<uint16_t>& l) { return !l.empty(); });
    // Every index is checked here against the vertex count, before any is used to address the
    // positions. Without the anyIndex test a part with neither indices nor vertices would be
    // rejected, as 0 >= 0.
    if (anyIndex && highest >= v) return in.Fail("an index names no vertex", vertexAt);
    g.vertices.assign(v, ModelPartVertex{});
    g.positions.assign(v, ModelPartPosition{});
    g.extraLabelMap.clear();
    g.extraIdCount = 1;
    g.boneLabelMap.clear();
    // Counters restart at 1 for each part; a count still at 1 after decoding tells PrepareBones
    // that there are no bone labels.
    g.boneIdCount = 1;
    g.boneVertexGroups.clear();
    g.boneVertexGroups.reserve(56);

    if (v != 0) {
        const bool bones = (flags & kBoneLabelsPresent) != 0;
        // The sum has to match the takes below one for one, including the bone labels, which are
        // present only with their flag.
        Scratch scratch(Rounded(6u * v) + Rounded(3u * v) + Rounded(4u * v) + Rounded(4u * v) + (bones ? Rounded(2u * v) : 0));
        auto* positions = reinterpret_cast<uint16_t*>(scratch.Take(6u * v));
        auto* normals = reinterpret_cast<int8_t*>(scratch.Take(3u * v));
        auto* tangents = reinterpret_cast<int8_t*>(scratch.Take(4u * v));
        uint8_t* texCoords = scratch.Take(4u * v);  // u, v stored high byte first
        if (!in.U16s(positions, 3u * v) || !in.Bytes(normals, 3u * v) || !in.Bytes(tangents, 4u * v) ||
            !in.Bytes(texCoords, 4u * v)) {
            return false;
        }
        uint16_t* boneLabels = nullptr;
        std::array<uint16_t, 256> counter{};
        LabelIds boneIds(g.boneLabelMap, g.boneIdCount);
        if (bones) {
            boneLabels = reinterpret_cast<uint16_t*>(scratch.Take(2u * v));
            if (!in.U16s(boneLabels, v)) return false;
        }
        for (uint32_t j = 0; j < v; ++j) {
            ModelPartPosition& p = g.positions[j];
            p.x = float(int16_t(positions[3 * j]));
            p.y = float(int16_t(positions[3 * j + 1]));
            p.z = float(int16_t(positions[3 * j + 2]));
            ModelPartVertex& r = g.vertices[j];
            const uint8_t* t = texCoords + 4 * j;
            // Unlike the other 16-bit arrays, these are stored high byte first, so they are read
            // as plain bytes and assembled here.
            const uint16_t uv[2] = {uint16_t((t[0] << 8) | t[1]), uint16_t((t[2] << 8) | t[3])};
            std::memcpy(r.texCoords, uv, 4);
            std::memcpy(r.normal, normals + 3 * j, 3);
            std::memcpy(r.tangent, tangents + 4 * j, 4);
            if (bones) {
                int32_t id = 0;
                // An unlabelled vertex keeps id 0 but is still counted, so it ends up in group 0.
                if (boneLabels[j] != kNoLabel) {
                    id = boneIds.Get(boneLabels[j]);
                    if (id < 0) return in.Fail("a part has more bone labels than 8-bit ids", vertexAt);
                }
                p.boneId = uint8_t(id);
                ++counter[size_t(id)];
            }
        }
        if (bones) {
            // Groups in id order; each vertex goes to its id's group in ascending order.
            std::array<uint16_t*, 256> next{};
            // A counting sort: the counts from the vertex loop give each group its exact size,
            // then one pass fills them. Vertices with ids 0, 2, 0 become group 0 with {0, 2} and
            // group 2 with {1}.
            for (uint32_t id = 0; id < 256; ++id) {
                if (counter[id] == 0) continue;
                FindOrInsertBoneVertexGroup(g.boneVertexGroups, uint16_t(id)).resize(counter[id]);
            }
            // The write positions are taken only after all groups have their final size, as
            // resizing may move a group's storage.
            for (BoneVertexGroup& group : g.boneVertexGroups) next[group.boneId] = group.vertices.data();
            for (uint32_t j = 0; j < v; ++j) *next[g.positions[j].boneId]++ = uint16_t(j);
        }
        if (extra && n != 0) {
            const std::vector<uint16_t>& list0 = g.lodIndices[0];
            // These labels belong to the triangles of list 0 but are stored on vertices. A vertex
            // shared by several labelled triangles keeps the id of the last one.
            for (uint32_t t = 0; t < n; ++t) {
                if (extraLabels[t] == kNoLabel) continue;
                const int32_t id = LocalId(g.extraLabelMap, g.extraIdCount, extraLabels[t]);
                if (id < 0) return in.Fail("a part has more extra labels than 8-bit ids", vertexAt);
                for (int c = 0; c < 3; ++c) g.positions[list0[3 * t + c]].extraId = uint8_t(id);
            }
        }
    }

    // A part that isn't rendered gets the draw flag and no face group, so its priority and
    // material are not kept.
    if (flags & kNotRendered) {
        part.drawState.drawFlags |= kDrawNotRendered;
    } else {
        part.drawState.drawFlags &= ~uint64_t(kDrawNotRendered);
        part.faceGroups.clear();
        FaceGroup group;
        group.tilePosition = tilePosition;
        group.priority = priority;
        // Material words are one higher than the index: 5 becomes 4, and 0 becomes -1.
        group.materialIndex = int32_t(material) - 1;
        group.tint = 64;
        // The single group spans the whole list at every level.
        for (int k = 0; k < kModelLodLevels; ++k) group.lodRange[size_t(k)] = IndexRange{0, uint32_t(g.lodIndices[size_t(k)].size())};
        group.vertexRange = IndexRange{0, v};
        part.faceGroups.push_back(group);
    }
    return true;
}

// Reads one billboard piece: a seven-byte header and then fixed-size quads. Each quad is expanded
// into four vertices and six indices, and a failure leaves a half-filled piece for the caller to
// release.
bool DecodePiece(FileReader& in, ModelPiece& piece, int32_t tilePosition)
{
    uint8_t head[7];
    if (!in.Bytes(head, sizeof head)) return false;
    const uint8_t priority = head[0];
    const uint16_t material = Le16(head + 1);
    const uint16_t secondMaterial = Le16(head + 3);
    const uint16_t q = Le16(head + 5);
    // Tested before anything is sized. The quad count is the last header field, so stepping back
    // two bytes reports its position.
    if (q > kMaxQuads) return in.Fail("a piece has more quads than 16-bit indices reach", in.Position() - 2);
    BillboardGeometry& g = *piece.geometry;
    g.modified = 0;
    g.indices.resize(size_t(q) * 6);
    g.quadColours.resize(q);
    g.quadAlphas.resize(q);
    g.vertices.assign(size_t(q) * 4, BillboardVertex{});
    g.labelMap.clear();
    g.boneMap.clear();
    g.billboardLabelMap.clear();
    g.labelCount = 1;
    g.boneCount = 1;
    g.billboardLabelCount = 1;
    g.boneVertexGroups.clear();

    // Corners run (-,-), (+,-), (+,+), (-,+), and the texture's v is 1 where the height is
    // negative.
    static constexpr float kCornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    static constexpr float kCornerY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    static constexpr uint8_t kCornerU[4] = {0, 1, 1, 0};
    static constexpr uint8_t kCornerV[4] = {1, 1, 0, 0};
    for (uint32_t k = 0; k < q; ++k) {
        const uint64_t quadAt = in.Position();
        uint8_t b[kQuadBytes];
        if (!in.Bytes(b, sizeof b)) return false;
        g.quadColours[k] = Le16(b + 20);
        g.quadAlphas[k] = b[22];
        const uint16_t labelWord = Le16(b + 23);
        const uint16_t boneWord = Le16(b + 25);
        const uint16_t billboardWord = Le16(b + 27);
        // Label and bone words keep only their low byte, so 0x0105 and 5 are the same label, while
        // the billboard word is used whole. The test for 0xFFFF must come before the masking, or
        // it would turn into label 255.
        const int32_t label = labelWord == kNoLabel ? 0 : LocalId(g.labelMap, g.labelCount, uint16_t(labelWord & 0xFF));
        const int32_t bone = boneWord == kNoLabel ? 0 : LocalId(g.boneMap, g.boneCount, uint16_t(boneWord & 0xFF));
        const int32_t billboard = billboardWord == kNoLabel ? 0 : LocalId(g.billboardLabelMap, g.billboardLabelCount, billboardWord);
        if (label < 0 || bone < 0 || billboard < 0) return in.Fail("a piece has more labels than 8-bit ids", quadAt);
        const float depth = float(int8_t(b[29]));
        const float sx = LeFloat(b + 12);
        const float sy = LeFloat(b + 16);
        // Looked up once a quad, as all four corners share the bone. Quads are read in order, so
        // each group stays ascending.
        std::vector<uint16_t>& group = FindOrInsertBoneVertexGroup(g.boneVertexGroups, uint16_t(bone));
        for (uint32_t c = 0; c < 4; ++c) {
            BillboardVertex& out = g.vertices[4 * k + c];
            out.x = LeFloat(b);
            out.y = LeFloat(b + 4);
            out.z = LeFloat(b + 8);
            out.depthOffset = depth;
            // All four corners store the same anchor; the sign of width and height tells them
            // apart. A width of 8 is stored as -8, 8, 8, -8.
            out.width = kCornerX[c] < 0 ? -sx : sx;
            out.height = kCornerY[c] < 0 ? -sy : sy;
            out.u = kCornerU[c];
            out.v = kCornerV[c];
            out.boneId = uint8_t(bone);
            out.labelId = uint8_t(label);
            out.billboardLabel2 = uint8_t(2 * billboard);
            group.push_back(uint16_t(4 * k + c));
        }
        const uint16_t base = uint16_t(4 * k);
        // Two triangles sharing the diagonal from corner 0 to corner 2: quad 3 has base 12 and
        // gives 12, 14, 13 and 12, 15, 14.
        const uint16_t quad[6] = {base, uint16_t(base + 2), uint16_t(base + 1), base, uint16_t(base + 3), uint16_t(base + 2)};
        std::memcpy(g.indices.data() + 6 * k, quad, sizeof quad);
    }
    piece.faceGroups.clear();
    FaceGroup group;
    group.tilePosition = tilePosition;
    group.priority = priority;
    group.materialIndex = int32_t(material) - 1;
    group.secondKey = int32_t(secondMaterial) - 1;
    group.tint = 64;
    // Pieces have one index list, so only level 0 gets a range.
    group.lodRange[0] = IndexRange{0, uint32_t(q) * 6};
    group.vertexRange = IndexRange{0, uint32_t(q) * 4};
    piece.faceGroups.push_back(group);
    return true;
}

// The bone is read as signed, so 0xFFFF becomes -1, which UpdateEmitters takes as not bound to a
// bone.
ParticlePointCorner Corner(const uint8_t* b)
{
    return ParticlePointCorner{LeFloat(b), LeFloat(b + 4), LeFloat(b + 8), int32_t(int16_t(Le16(b + 12)))};
}

bool DecodePoints(FileReader& in, uint8_t count, bool emitters, std::vector<std::shared_ptr<ModelParticlePoint>>& out)
{
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b[kEmitterBytes];
        if (!in.Bytes(b, emitters ? kEmitterBytes : kEffectorBytes)) return false;
        std::shared_ptr<ModelParticlePoint> point = ParticlePointPool().Create();
        point->kind = emitters ? ModelParticlePoint::kEmitter : ModelParticlePoint::kEffector;
        point->id = Le16(b);
        if (emitters) {
            // The corners start at bytes 2, 16 and 30, after the id.
            for (int c = 0; c < 3; ++c) point->corners[c] = Corner(b + 2 + 14 * c);
        } else {
            // An effector record holds one corner; it is copied to all three so that none is left
            // unset.
            const ParticlePointCorner one = Corner(b + 2);
            for (ParticlePointCorner& c : point->corners) c = one;
        }
        point->tilePosition = 0;
        out.push_back(std::move(point));
    }
    return true;
}

}  // namespace

// Replaces whatever the model held: old parts, pieces and points go first, and the packet is read
// from its start wherever its position was. Returns false with empty lists if any record fails.
bool Model::BuildParts(PacketT& file)
{
    file.position = 0;
    FileReader in(file);
    ReleaseParts(parts);
    ReleasePieces(pieces);
    emitterPoints.clear();
    effectorPoints.clear();

    // Zeroed so that the counts are still defined when the file is too short for a header. The
    // part count sits in bytes 3 and 4, followed by one byte each for pieces, emitters and
    // effectors.
    uint8_t header[8] = {};
    bool ok = in.Bytes(header, sizeof header);
    const uint16_t partCount = ok ? Le16(header + 3) : 0;
    const uint8_t pieceCount = header[5];
    const uint8_t emitterCount = header[6];
    const uint8_t effectorCount = header[7];
    if (ok) parts.reserve(partCount);
    for (uint32_t i = 0; ok && i < partCount; ++i) {
        PartHandle<ModelPart> part;
        EmplaceInPool(ModelPartPool(), part, this, partCount);
        ok = DecodePart(in, *part, tilePosition);
        if (ok) {
            parts.push_back(std::move(part));
        } else {
            // A part that failed isn't in the list yet, so the release of the whole list below
            // wouldn't reach it.
            ReleasePartHandle(part);
        }
    }
    if (ok) pieces.reserve(pieceCount);
    for (uint32_t i = 0; ok && i < pieceCount; ++i) {
        PartHandle<ModelPiece> piece;
        EmplaceInPool(ModelPiecePool(), piece, this, pieceCount);
        ok = DecodePiece(in, *piece, tilePosition);
        if (ok) {
            pieces.push_back(std::move(piece));
        } else {
            ReleasePieceHandle(piece);
        }
    }
    // Each && stops at the first failure, so nothing is decoded from a wrong position.
    ok = ok && DecodePoints(in, emitterCount, true, emitterPoints) && DecodePoints(in, effectorCount, false, effectorPoints);
    if (!ok) {
        // Records decoded before the failure are dropped as well, so a model never holds only part
        // of a file.
        ReleaseParts(parts);
        ReleasePieces(pieces);
        emitterPoints.clear();
        effectorPoints.clear();
        Logger::Instance().Printf("Model file: %s (byte %llu of %zu); the model stays empty", in.Reason(),
                                  static_cast<unsigned long long>(in.At()), file.Size());
    }
    // Set on failure too: a broken file also ends up as decoded with a new serial, and only the
    // return value tells it from a good one.
    serial = NextModelSerial();
    buildState = ModelBuildState::Decoded;
    return ok;
}

}  // namespace mrv
