/*
 * Holds a mesh part's geometry and draw state and prepares them for the GPU. Transforms work on
 * float positions, while the colour, slot and flag passes write into the vertex list.
 * QuantisePositions then turns the floats into 16-bit positions and frees them, and Upload creates
 * the buffers and frees the vertices, so edits have to come before the step that frees their data.
 * Several parts can share one geometry, in which case a change made through one shows in the
 * others.
 */
#include "client/renderer/models/ModelPart.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "client/renderer/models/ModelGpuRelease.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "core/math/Colour.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

// Drops the contents and the storage.
template <typename T>
void FreeList(std::vector<T>& list)
{
    // clear() would keep the capacity; swapping with an empty temporary gives the memory back.
    std::vector<T>().swap(list);
}

}  // namespace

const ModelVisibilityClass ModelVisibilityClass::kValues[3] = {{0}, {1}, {2}};

ModelDrawBindings::ModelDrawBindings() = default;

// A plain assignment, so a new state starts with the shadow-casting bit and no other.
ModelPartDrawState::ModelPartDrawState() { drawFlags = kDrawCastsShadows; }

// modelResource is kept here; the part's destructor drops it separately.
void ModelPartDrawState::Reset()
{
    RenderBindings::Reset();
    cachedTexture.reset();
}

// Keeps groups sorted by bone id without duplicates: with bones 2 and 5 present, asking for 3
// inserts it between them. The returned reference is good only until the next insertion, which may
// move the groups.
std::vector<uint16_t>& FindOrInsertBoneVertexGroup(std::vector<BoneVertexGroup>& groups, uint16_t boneId)
{
    auto at = std::lower_bound(groups.begin(), groups.end(), boneId,
                               [](const BoneVertexGroup& g, uint16_t id) { return g.boneId < id; });
    if (at == groups.end() || at->boneId != boneId) {
        at = groups.insert(at, BoneVertexGroup{boneId, {}});
    }
    return at->vertices;
}

SharedObjectPool<ModelPartGeometry>& ModelPartGeometryPool()
{
    static SharedObjectPool<ModelPartGeometry> pool("model part geometry", 15360);
    return pool;
}

// --- geometry ---

ModelPartGeometry::ModelPartGeometry(const ModelPartGeometry& s)
    : bounds(s.bounds.min, s.bounds.max),
      boneIdCount(s.boneIdCount),
      modified(s.modified),
      hasFaceColours(s.hasFaceColours),
      hasFaceAlpha(s.hasFaceAlpha),
      weldNormals(s.weldNormals),
      notRendered(s.notRendered),
      inverseScale(s.inverseScale),
      extraIdCount(s.extraIdCount),
      extraLabelMap(s.extraLabelMap),
      boneLabelMap(s.boneLabelMap),
      boneVertexGroups(s.boneVertexGroups),
      lodCount(s.lodCount),
      lodIndices(s.lodIndices),
      faceColours(s.faceColours),
      faceAlphas(s.faceAlphas),
      vertices(s.vertices),
      positions(s.positions),
      quantised(s.quantised)
{
}

// The copy constructor leaves the GPU buffers out, so destroying a copy does not release the
// buffers of its source.
ModelPartGeometry::~ModelPartGeometry() { ReleaseGpuResources(); }

// Covers every level, not just lodCount of them, and leaves the CPU lists alone.
void ModelPartGeometry::ReleaseGpuResources()
{
    for (int n = 0; n < kModelLodLevels; ++n) {
        // The render geometry was set up from these buffers, so it is reset before they go.
        GeometryReset(renderGeometry[size_t(n)]);
        IndexBuffer_OGL& index = indexBuffers[size_t(n)];
        ReleaseModelBuffer(index, GL_ELEMENT_ARRAY_BUFFER);
        index.m_indexType = -1;
        index.m_indexCount = 0;
    }
    ReleaseModelBuffer(attributeBuffer, GL_ARRAY_BUFFER);
    ReleaseModelBuffer(positionBuffer, GL_ARRAY_BUFFER);
}

// Drops coarse levels that save too little, creates the buffers and binds them per level. The
// quantised positions must be ready by now.
void ModelPartGeometry::Upload()
{
    // Runs from the coarsest level towards level 0, which is never dropped.
    for (uint32_t level = std::min<uint32_t>(lodCount, kModelLodLevels) - 1; level >= 1; --level) {
        const size_t c = lodIndices[level].size();
        const size_t p = lodIndices[level - 1].size();
        // A level must save at least 200 indices and 2 percent. From 1000 to 850 saves only 150
        // and is dropped; 20000 to 19700 saves 300 but has ratio 0.985 and is dropped too; 10000
        // to 9700 stays. If c exceeds p the subtraction wraps to a huge number, and the ratio test
        // then drops the level.
        const bool drop = c == 0 || uint64_t(p) - uint64_t(c) < 200 || float(c) / float(p) > 0.98f;
        // The first level worth keeping ends the search, so the levels left are always consecutive
        // from 0.
        if (!drop) break;
        FreeList(lodIndices[level]);
        lodCount = level;
    }
    // The loop may stop before it lowers lodCount, so a count above the array size is cut here.
    lodCount = std::clamp<uint32_t>(lodCount, 1, kModelLodLevels);
    for (uint32_t level = 0; level < lodCount; ++level) {
        std::vector<uint16_t>& list = lodIndices[level];
        indexBuffers[level].Create(uint32_t(list.size() * sizeof(uint16_t)), 0, list.empty() ? nullptr : list.data(),
                                   GL_UNSIGNED_SHORT);
        // Level 0 stays in memory because the per-corner passes read it; coarser levels now live
        // only in their buffers.
        if (level != 0) FreeList(list);
    }
    // Taken before the vertices are freed below; it sizes both vertex buffers.
    const uint32_t n = uint32_t(vertices.size());
    // With fewer quantised positions than vertices the buffer gets its size but no data, which
    // avoids reading past the end of the list.
    positionBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, ModelVertexLayout::kPositionStride * n, 0,
                          quantised.size() >= n && n != 0 ? quantised.data() : nullptr);
    attributeBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, ModelVertexLayout::kAttributeStride * n,
                           0, n != 0 ? vertices.data() : nullptr);
    const VertexLayout& layout = ModelVertexLayout::Get();
    // Positions are stream 0 and attributes stream 1. All levels share both and differ only in
    // their index buffer.
    const Buffer_OGL* streams[2] = {&positionBuffer, &attributeBuffer};
    for (uint32_t level = 0; level < lodCount; ++level) {
        RenderGeometry& rg = renderGeometry[level];
        rg.SetVertexBuffers(&layout, 2, streams);
        rg.SetIndexBuffer(&indexBuffers[level]);
    }
    // From here on ForEachCorner finds no vertices and the colour and slot passes write nothing.
    FreeList(vertices);
}

// Also drops the level 0 indices that Upload keeps. Face colours, face alphas and label maps
// remain.
void ModelPartGeometry::ReleaseCpuData()
{
    FreeList(vertices);
    FreeList(positions);
    FreeList(quantised);
    for (std::vector<uint16_t>& list : lodIndices) FreeList(list);
}

// --- part ---

ModelPart::ModelPart(Model* owner_, uint32_t reserveCount)
    : Renderable(kInitialRenderableFlags), geometry(ModelPartGeometryPool().Create()), owner(owner_)
{
    // Only a capacity hint; the lists start empty.
    const uint16_t n = uint16_t(reserveCount);
    if (n != 0) {
        faceGroups.reserve(n);
        faceRuns.reserve(n);
    }
}

// With share both parts hold the same geometry record; without it the new part gets its own copy
// of the CPU data and has to be uploaded itself. The owner comes from the caller, not from s.
ModelPart::ModelPart(const ModelPart& s, Model* owner_, bool share)
    : Transformable(s),
      Renderable(s.flags),
      geometry(share ? s.geometry : ModelPartGeometryPool().Create(*s.geometry)),
      drawState(s.drawState),
      visibilityClass(s.visibilityClass),
      owner(owner_),
      faceGroups(s.faceGroups),
      faceRuns(s.faceRuns),
      override(s.override),
      spareValue(s.spareValue),
      poseDirty(s.poseDirty)
{
    std::copy(std::begin(s.materialScalars), std::end(s.materialScalars), materialScalars);
    pose.CopyFrom(s.pose);
    // Derives the shadow bits from the copied draw flags rather than relying on those in s.flags.
    SyncShadowFlags();
}

// Takes over geometry, face lists, pose and resources, and copies the rest. The source is left as
// a shell to be destroyed, which is how Model::Absorb uses it.
ModelPart::ModelPart(ModelPart&& s, Model* owner_)
    : Transformable(s),
      Renderable(s.flags),
      geometry(std::move(s.geometry)),
      drawState(s.drawState),
      visibilityClass(s.visibilityClass),
      owner(owner_),
      faceGroups(std::move(s.faceGroups)),
      faceRuns(std::move(s.faceRuns)),
      override(s.override),
      spareValue(s.spareValue),
      poseDirty(s.poseDirty)
{
    // The initialiser copied drawState, so both parts hold these resources for a moment. They are
    // moved across and the source's handles reset, leaving this part as the holder.
    drawState.modelResource = std::move(s.drawState.modelResource);
    drawState.cachedTexture = std::move(s.drawState.cachedTexture);
    s.drawState.modelResource.reset();
    s.drawState.cachedTexture.reset();
    s.faceGroups.clear();
    s.faceRuns.clear();
    std::copy(std::begin(s.materialScalars), std::end(s.materialScalars), materialScalars);
    pose.TakeFrom(s.pose);
    SyncShadowFlags();
}

ModelPart::~ModelPart()
{
    // Reset does not touch modelResource, hence the second call.
    drawState.Reset();
    drawState.modelResource.reset();
}

// Mirrors the casting and receiving bits of drawFlags into the two lowest bits of flags and keeps
// the others. Flags 6 with casting alone becomes 4 | 1 = 5. It has to run again after those draw
// flags change.
void ModelPart::SyncShadowFlags()
{
    const uint64_t f = drawState.drawFlags;
    flags = int32_t((uint32_t(flags) & ~3u) | ((f & kDrawCastsShadows) ? 1u : 0u) |
                    ((f & kDrawReceivesShadows) ? 2u : 0u));
}

// --- quantisation ---

float ModelPart::QuantiseScale(ModelPartGeometry& g, const AABB& bounds)
{
    const Vector3 lo = bounds.min, hi = bounds.max;
    auto inRange = [](float v) { return v >= -32768.0f && v <= 32767.0f; };
    // When all six bounds fit a 16-bit integer, the positions are stored unscaled.
    if (inRange(lo.x) && inRange(lo.y) && inRange(lo.z) && inRange(hi.x) && inRange(hi.y) && inRange(hi.z)) {
        return 1.0f;
    }
    // m is the largest distance from zero on any axis. A box from -65534 to 100 gives m = 65534, a
    // scale of 0.5 and an inverse of 2, so the farthest point lands on -32767. A box that gets
    // here has a bound beyond the 16-bit range, so m is not zero.
    const float m = std::max({hi.x, hi.y, hi.z, std::fabs(std::min({lo.x, lo.y, lo.z}))});
    const float scale = 32767.0f / m;
    g.inverseScale = 1.0f / scale;
    return scale;
}

namespace {

// Saturating (a vertex outside stale bounds stays on its own side), NaN to 0, without branches:
// the loop runs over every vertex of a merged batch.
inline QuantisedPosition Quantised(const ModelPartPosition& p, float scale)
{
    auto toShort = [scale](float v) {
        // 40000 becomes 32767 and -3.7 becomes -3, since the cast cuts toward zero. NaN fails the
        // first comparison and turns into -32768, so the last test must look at raw, not s, to
        // make it 0. Clamping comes before the cast because converting an out-of-range float to an
        // integer is undefined.
        const float raw = v * scale;
        float s = raw > -32768.0f ? raw : -32768.0f;
        s = s < 32767.0f ? s : 32767.0f;
        s = raw == raw ? s : 0.0f;
        return int16_t(int32_t(s));
    };
    return QuantisedPosition{toShort(p.x), toShort(p.y), toShort(p.z), p.boneId, p.extraId};
}

}  // namespace

// The caller provides room for n entries at to; nothing is resized here.
void ModelPart::QuantiseInto(QuantisedPosition* to, const ModelPartPosition* from, size_t n, float scale)
{
    for (size_t i = 0; i < n; ++i) to[i] = Quantised(from[i], scale);
}

void ModelPart::QuantiseOnto(std::vector<QuantisedPosition>& to, const ModelPartPosition* from, size_t n, float scale)
{
    // Appended one by one into reserved room: no zeroed copy first.
    if (to.capacity() - to.size() < n) to.reserve(to.size() + n);
    for (size_t i = 0; i < n; ++i) to.push_back(Quantised(from[i], scale));
}

// The bounds must already match the positions, because the transforms below do not update them and
// outliers are clamped. Call it once per set of positions: they are freed at the end, and a second
// call would find none and empty the quantised list.
void ModelPart::QuantisePositions()
{
    ModelPartGeometry& g = *geometry;
    const float scale = QuantiseScale(g, g.bounds);
    const size_t n = g.positions.size();
    if (g.quantised.size() != n) std::vector<QuantisedPosition>(n).swap(g.quantised);
    QuantiseInto(g.quantised.data(), g.positions.data(), n, scale);
    FreeList(g.positions);
}

// --- material bytes ---

namespace {

struct CornerColour {
    uint32_t rgb;
    uint8_t alpha;
};

CornerColour FaceColourOf(const ModelPartGeometry& g, const uint32_t* hsl, size_t corner)
{
    // Three corners make a face, so corners 3, 4 and 5 all read face 1. A face without a colour
    // entry becomes black, one without an alpha entry gets 0.
    const size_t t = corner / 3;
    const uint32_t rgb = hsl != nullptr && t < g.faceColours.size() ? hsl[g.faceColours[t]] : 0u;
    const uint8_t alpha = t < g.faceAlphas.size() ? g.faceAlphas[t] : 0;
    return {rgb, alpha};
}

// Colours are packed with red in the high byte: 0x102030 is written as 0x10, 0x20, 0x30. The face
// colour before blending and brightening is stored beside the final one.
void WriteCornerColour(ModelPartVertex& v, uint32_t colour, uint32_t plain, uint8_t alpha)
{
    v.colour[0] = uint8_t(colour >> 16);
    v.colour[1] = uint8_t(colour >> 8);
    v.colour[2] = uint8_t(colour);
    v.colour[3] = alpha;
    v.unwhitenedColour[0] = uint8_t(plain >> 16);
    v.unwhitenedColour[1] = uint8_t(plain >> 8);
    v.unwhitenedColour[2] = uint8_t(plain);
}

// Calls f(vertex) for each corner of level 0 in [start, end) that names a vertex.
template <typename F>
void ForEachCorner(ModelPartGeometry& g, IndexRange range, F&& f)
{
    const std::vector<uint16_t>& indices = g.lodIndices[0];
    // The range may reach past the list, so its end is cut to the index count.
    const size_t end = std::min<size_t>(range.end, indices.size());
    for (size_t i = range.start; i < end; ++i) {
        const uint16_t v = indices[i];
        // A vertex used by several corners is visited once for each, so the last corner decides
        // what it keeps.
        if (v < g.vertices.size()) f(i, g.vertices[v]);
    }
}

}  // namespace

// Colours each corner from its face, then blends and brightens it by its group's material. Groups
// without a material record, and parts without groups, keep the plain face colour.
void ModelPart::ComputeVertexColours(const ModelMaterialMap& materials)
{
    ModelPartGeometry& g = *geometry;
    const uint32_t* hsl = GetHslToRgbTable();
    auto writeDefault = [&](size_t i, ModelPartVertex& v) {
        const CornerColour f = FaceColourOf(g, hsl, i);
        WriteCornerColour(v, f.rgb, f.rgb, f.alpha);
    };
    if (faceGroups.empty()) {
        ForEachCorner(g, IndexRange{0, uint32_t(g.lodIndices[0].size())}, writeDefault);
        return;
    }
    for (const FaceGroup& group : faceGroups) {
        const auto found = materials.find(group.materialIndex);
        if (found == materials.end() || found->second == nullptr) {
            ForEachCorner(g, group.lodRange[0], writeDefault);
            continue;
        }
        const MaterialRecord& m = *found->second;
        // c is the weight of the tint out of 256. For a layered material a blendLevel of 1 gives
        // 0, so no tint, and 0.25 gives 255 - 63.75, cut to 191.
        const uint32_t c =
            m.Layered() ? uint32_t(std::clamp(int(255.0f - m.blendLevel * 255.0f), 0, 255)) : m.BlendAmount();
        // Tints up to 127 are doubled into a grey, so 100 gives 0xC8C8C8; higher values mean
        // white.
        const uint32_t tint = group.tint <= 127 ? uint32_t(group.tint) * 0x020202u : 0xFFFFFFu;
        const uint32_t b = m.BrightnessBoost();
        const uint32_t e = 256 + b;
        ForEachCorner(g, group.lodRange[0], [&](size_t i, ModelPartVertex& v) {
            const CornerColour f = FaceColourOf(g, hsl, i);
            uint32_t colour = 0;
            // Each channel is worked on its own. With x = 100, a tint channel of 200 and c = 128,
            // the blend gives 150; with b = 64, e is 320 and 150 * 320 >> 8 is 187. The cap at
            // 65535 keeps the result within 255, so it cannot spill into the next channel.
            for (int shift = 16; shift >= 0; shift -= 8) {
                uint32_t x = (f.rgb >> shift) & 0xFF;
                if (c != 0) x = (x * (256 - c) + ((tint >> shift) & 0xFF) * c) / 256;
                if (b != 0) x = std::min(x * e, 65535u) >> 8;
                colour |= x << shift;
            }
            WriteCornerColour(v, colour, f.rgb, f.alpha);
        });
    }
}

// Records each group's material slot in its vertices and gathers the material-dependent draw
// flags.
void ModelPart::AssignMaterialSlots(const ModelMaterialMap& materials, const ModelSlotMap& slots)
{
    uint64_t& f = drawState.drawFlags;
    // Cleared first because the loop only adds bits; a flag from an earlier set of materials would
    // otherwise stay.
    f &= ~uint64_t(kDrawSingleT3 | kDrawSingleT2 | kDrawKeepTextures);
    for (const FaceGroup& group : faceGroups) {
        const auto found = materials.find(group.materialIndex);
        if (found != materials.end() && found->second != nullptr) {
            const MaterialRecord& m = *found->second;
            if (m.KeepsTexturesAtLevel0()) f |= kDrawKeepTextures;
            // Parts already marked as layered do not get the two single-texture flags.
            if ((f & kDrawLayeredMaterial) == 0) {
                if (m.T3() != 0) f |= kDrawSingleT3;
                if (m.T2() != 0) f |= kDrawSingleT2;
            }
        }
        const auto slot = slots.find(group.materialIndex);
        // A material without a slot writes 0, even when it has no record either.
        const uint16_t value = slot != slots.end() ? slot->second : 0;
        ForEachCorner(*geometry, group.lodRange[0], [value](size_t, ModelPartVertex& v) {
            // Low byte first: slot 300 is stored as 44 and 1.
            v.materialSlot[0] = uint8_t(value & 0xFF);
            v.materialSlot[1] = uint8_t(value >> 8);
        });
    }
}

uint8_t ModelPart::BatchFlags() const
{
    const uint64_t f = drawState.drawFlags;
    uint8_t b = uint8_t((f & kDrawAlphaUsage) >> 1);
    // Alpha modes are compared by address, so alphaMode must point into kValues.
    if ((f & kDrawKeepTextures) != 0 || drawState.alphaMode != &MaterialAlphaMode::kValues[0]) b |= 0x8;
    if ((f & kDrawSingleT3) != 0) b |= 0x10;
    if ((f & kDrawSingleT2) != 0) b |= 0x20;
    return b;
}

// Reads flags that AssignMaterialSlots sets, so it belongs after that call and before Upload frees
// the vertices.
void ModelPart::WriteBatchFlags()
{
    const uint8_t b = BatchFlags();
    if (b == 0) return;
    for (ModelPartVertex& v : geometry->vertices) v.batchFlags = b;
}

// --- transforms ---

void ModelPart::Transform(const Matrix4x4& matrix)
{
    // Moves the positions alone; normals, tangents and bounds keep their values.
    for (ModelPartPosition& p : geometry->positions) TransformPosition(matrix, p.x, p.y, p.z);
    geometry->modified = 1;
}

// Normals and tangents are directions, so a shift does not concern them.
void ModelPart::Translate(float x, float y, float z)
{
    for (ModelPartPosition& p : geometry->positions) {
        p.x += x;
        p.y += y;
        p.z += z;
    }
    geometry->modified = 1;
}

namespace {

// Three signed bytes as floats (byte / 127), rotated, stored back truncated toward zero.
void RotateByteVector(const Quaternion& q, int8_t* v)
{
    float x = float(v[0]) / 127.0f;
    float y = float(v[1]) / 127.0f;
    float z = float(v[2]) / 127.0f;
    RotatePosition(q, x, y, z);
    // The clamp is needed because a byte vector can be longer than 1: (127, 127, 0) turned by 45
    // degrees can put 179 on one axis, which would wrap to a negative byte. It is stored as 127.
    v[0] = int8_t(std::clamp(int(x * 127.0f), -128, 127));
    v[1] = int8_t(std::clamp(int(y * 127.0f), -128, 127));
    v[2] = int8_t(std::clamp(int(z * 127.0f), -128, 127));
}

}  // namespace

// Without rotateNormals the lighting vectors keep their old direction. Bounds are not updated.
void ModelPart::Rotate(const Quaternion& q, bool rotateNormals)
{
    ModelPartGeometry& g = *geometry;
    for (ModelPartPosition& p : g.positions) RotatePosition(q, p.x, p.y, p.z);
    if (rotateNormals) {
        for (ModelPartVertex& v : g.vertices) {
            RotateByteVector(q, v.normal);
            RotateByteVector(q, v.tangent);
        }
    }
    g.modified = 1;
}

void ModelPart::RotateQuarterTurns(uint8_t turns, bool rotateNormals)
{
    // No turn means no change, so modified is left as it was.
    if (turns == 0) return;
    ModelPartGeometry& g = *geometry;
    // Only x and z are passed, so the turn is about the y axis and heights stay the same.
    for (ModelPartPosition& p : g.positions) QuarterTurn(turns, p.x, p.z);
    if (rotateNormals) {
        for (ModelPartVertex& v : g.vertices) {
            QuarterTurn(turns, v.normal[0], v.normal[2]);
            QuarterTurn(turns, v.tangent[0], v.tangent[2]);
        }
    }
    g.modified = 1;
}

}  // namespace mrv
