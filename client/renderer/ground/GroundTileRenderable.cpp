/*
 * Turns the tile grid of one level into two CPU vertex streams grouped by batch, and turns such
 * streams into a drawable object with two GPU buffers. Build settles each tile's batch number,
 * then walks the batches in ascending order, packing the triangles of the tile builders into both
 * streams in step, so one vertex index serves both. CreateFromArrays takes over finished streams,
 * bounds and batch map, sets the features allowed in each pass, and uploads last. The upload frees
 * the CPU arrays, so whatever is derived from them has to be computed before it.
 */
#include "client/renderer/ground/GroundTileRenderable.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <string_view>

#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/ModelGpuRelease.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

// Scans the effect names in order and compares text, not pointers. Each lookup may walk the whole
// table, so callers should keep the result rather than ask per draw.
uint32_t GroundFeatureIndex(const char* name) {
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        if (std::string_view(EffectDefineName(i)) == name) return i;
    }
    return kEffectCount;
}

namespace {

uint32_t Feature(const char* name) { return GroundFeatureIndex(name); }

EffectMask Features(std::initializer_list<const char*> names) {
    EffectMask mask;
    for (const char* name : names) mask.Set(Feature(name));
    return mask;
}

// The lit ground programs' features: the fixed list less the ones Submit adds per frame.
EffectMask GroundSet() {
    EffectMask mask = Features({
        "DEBUG_WIREFRAME", "DEBUG_ALBEDO", "DEBUG_NORMALS", "DEBUG_TANGENTS", "DEBUG_BITANGENTS", "DEBUG_FRESNEL",
        "DEBUG_SUNLIGHT_SHADOW_CASCADE", "GAMMA_CORRECT_INPUTS", "DEBUG_EMISSIVE_MAP", "DEBUG_SPECULAR_MAP",
        "DEBUG_POINTLIGHTS", "DEBUG_POINTLIGHTS_SPECULAR", "DEBUG_TEXEL_DENSITY", "DEBUG_DA7_EMISSIVE",
        "DEBUG_DA7_ROUGHNESS", "DEBUG_DA7_METALNESS", "IRRADIANCE_LIGHTING", "AMBIENT_LIGHTING", "DIFFUSE_LIGHTING",
        "SPECULAR_LIGHTING", "ALBEDO_LIGHTING", "POINT_LIGHTING", "DEFERRED_SHADOWS", "SUNLIGHT_DIRECT_LIGHTING",
        "SUNLIGHT_SHADOWS", "SUNLIGHT_SHADOWS_CASCADE_TEXTURE_SELECTION", "SHADOWS_QUALITY_LOW",
        "SHADOWS_QUALITY_MED", "SHADOWS_QUALITY_HIGH", "SHADOWS_QUALITY_ULTRA", "TRANSLUCENT_SHADOWS", "CAUSTICS",
        "LIGHT_SCATTERING", "VOLUMETRIC_SCATTERING", "VIEWPORTMAP", "POINT_LIGHTING_SPECULAR", "FOG_DISTANCE",
        "NORMAL_MAP", "PER_FRAGMENT_TANGENTS", "TEXTURE_ATLAS", "HDR_SCALE", "COMPRESSED_NORMALS",
        "ETC_CHANNEL_SWIZZLE", "VIEW_TRANSFORMS", "VERTEX_COLOUR", "VIEWPORTLOOKUPSCALE", "SSAO",
        "STIPPLE_CLIP_PLANE_FADE", "DEBUG_TERRAIN_SPECULAR_MAX",
    });
    // These four are also in the list above, so clearing has to come after the mask is filled.
    for (const char* name : {"POINT_LIGHTING", "VIEWPORTMAP", "POINT_LIGHTING_SPECULAR", "TEXTURE_ATLAS"}) {
        mask.Clear(Feature(name));
    }
    return mask;
}

// Starts with an inverted box, so the first point compared replaces both ends on each axis. If no
// point is added the box stays inverted, with min above max.
void ResetBounds(float min[4], float max[4]) {
    for (int i = 0; i < 3; ++i) {
        min[i] = FLT_MAX;
        max[i] = -FLT_MAX;
    }
    min[3] = 0.0f;
    max[3] = -1.0f;
}

// A plain cast would round towards zero: -0.5 must become -1 here, not 0, so that coordinates on
// both sides of zero round the same way.
int32_t Floored(float value) { return static_cast<int32_t>(std::floor(value)); }

// Stores the scale in eighths, dropping the rest: 1.0 gives 8 and 0.3 gives 2. Scales from 0 to
// just under 32 fit the byte.
uint8_t ScaleByte(float scale) { return static_cast<uint8_t>(static_cast<int32_t>(scale * 8.0f)); }

// Maps -1..1 to -127..127, cutting towards zero, so 0.5 gives 63. Input has to stay in about that
// range to fit the byte.
int8_t SignedByte(float value) { return static_cast<int8_t>(static_cast<int32_t>(value * 127.0f)); }

template <typename T>
void FreeArray(std::vector<T>& array) {
    // Swapping with a temporary gives the memory back; clear() alone would keep the capacity.
    std::vector<T>().swap(array);
}

}  // namespace

// ---- Batch map ----

GroundBatchMap::GroundBatchMap() : m_map(kBuckets, std::hash<int32_t>{}, std::equal_to<int32_t>{}, Map::allocator_type(&m_pool)) {}

// Builds an empty map on its own pool first, then lets the assignment bring the records over.
GroundBatchMap::GroundBatchMap(GroundBatchMap&& other) : GroundBatchMap() { *this = std::move(other); }

// Copies record by record because the nodes live in a pool inside the other map and can't change
// owner. References into the other map therefore don't carry over, and the move can allocate once
// the pool is full.
GroundBatchMap& GroundBatchMap::operator=(GroundBatchMap&& other) {
    // Without this check a self-assignment would clear the records before copying them.
    if (this == &other) return *this;
    m_map.clear();
    for (const Value& entry : other.m_map) m_map.emplace(entry.first, entry.second);
    other.m_map.clear();
    return *this;
}

// An existing record is returned untouched. A new one starts with an empty tile box (min 999, max
// -2). The reference survives later insertions, since the table keeps its nodes in place when it
// grows, but not Clear.
GroundBatch& GroundBatchMap::Get(int32_t batch) {
    auto [at, inserted] = m_map.try_emplace(batch);
    if (inserted) at->second.batchNumber = batch;
    return at->second;
}

const GroundBatch* GroundBatchMap::Find(int32_t batch) const {
    const auto at = m_map.find(batch);
    return at != m_map.end() ? &at->second : nullptr;
}

// The table's own order is arbitrary; sorting makes the order of the batches in the vertex stream
// repeatable. The result is a copy, unaffected by later changes to the map.
std::vector<int32_t> GroundBatchMap::SortedKeys() const {
    std::vector<int32_t> keys;
    keys.reserve(m_map.size());
    for (const Value& entry : m_map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// ---- Construction and building ----

GroundTileRenderable::GroundTileRenderable(int32_t level, std::shared_ptr<const GroundMaterialMap> materials,
                                           std::shared_ptr<GroundTileGrid> grid, int32_t tilesPerSide,
                                           int32_t tileSize)
    : Renderable(kBuildFlags),
      m_level(level),
      m_tilesPerSide(tilesPerSide),
      m_tileSize(tileSize),
      m_grid(std::move(grid)),
      m_materials(std::move(materials)) {
    ResetBounds(boundsMin, boundsMax);
}

GroundTileRenderable::GroundTileRenderable(FromArrays, int32_t level, const float min[4], const float max[4],
                                           const Matrix4x4* node, const float* fadeValue)
    : Renderable(0), nodeMatrix(node), fade(fadeValue), m_level(level) {
    for (int i = 0; i < 3; ++i) {
        boundsMin[i] = min[i];
        boundsMax[i] = max[i];
    }
    // The fourth components passed in are ignored and set to the same fixed values that
    // ResetBounds uses.
    boundsMin[3] = 0.0f;
    boundsMax[3] = -1.0f;
}

GroundTileRenderable::~GroundTileRenderable() {
    drawState.Reset();
    ReleaseGpu();
}

// Constructs in place: storage must be large enough and aligned for the object, and nothing here
// allocates or frees it.
GroundTileRenderable* GroundTileRenderable::Build(void* storage, int32_t level,
                                                  std::shared_ptr<const GroundMaterialMap> materials,
                                                  std::shared_ptr<GroundTileGrid> grid, int32_t tilesPerSide,
                                                  int32_t tileSize) {
    auto* renderable =
        new (storage) GroundTileRenderable(level, std::move(materials), std::move(grid), tilesPerSide, tileSize);
    renderable->BuildGeometry();
    return renderable;
}

void GroundTileRenderable::BuildGeometry() {
    const int32_t n = m_tilesPerSide;
    // Room for 12 vertices, or four triangles, per tile: 64 tiles a side reserve 49152. A negative
    // side counts as 0 so the conversion to size_t can't wrap. This is only an estimate; the
    // vectors grow if the shapes emit more.
    const size_t reserve = static_cast<size_t>(std::max(n, 0)) * static_cast<size_t>(std::max(n, 0)) * 12;
    vertices.clear();
    positions.clear();
    vertices.reserve(reserve);
    positions.reserve(reserve);
    batches.Clear();
    // Batch 0 exists even when no tile uses it, and is the only record when there is no grid.
    batches.Get(0);
    if (!m_grid) return;

    // Counting pass: an override replaces the tile's batch number, and -1 becomes 0.
    for (int gz = 1; gz <= n; ++gz) {
        for (int gx = 1; gx <= n; ++gx) {
            GroundTile* tile = m_grid->Find(gx, gz);
            if (tile == nullptr) continue;
            GroundLayer& base = tile->Base();
            // The result is written back into the grid, which the pass below relies on when it
            // compares kind with the batch. A tile with region 5 and kind 2 ends in batch 5; with
            // region -1 and kind -1 it ends in batch 0.
            if (base.region != -1) {
                base.kind = base.region;
            } else if (base.kind == -1) {
                base.kind = 0;
            }
            ++batches.Get(base.kind).tileCount;
        }
    }

    // Every batch the map holds, ascending, so that no tile loses its ground.
    for (const int32_t b : batches.SortedKeys()) {
        GroundBatch& batch = batches.Get(b);
        // Each batch is one unbroken run, from firstVertex for 3 * triangleCount vertices. If
        // batch 0 makes 10 triangles, the next batch starts at vertex 30.
        batch.firstVertex = static_cast<int32_t>(vertices.size());
        for (int gz = 1; gz <= n; ++gz) {
            for (int gx = 1; gx <= n; ++gx) {
                GroundTile* tile = m_grid->Find(gx, gz);
                if (tile == nullptr || tile->Base().kind != b) continue;
                // A tile without a builder (no shape) counts but makes no triangles.
                GroundTileBuilder* builder = tile->Base().builder;
                if (builder == nullptr) continue;
                GroundLayer* a = tile->layers[GroundCell::kLayerA].present ? &tile->layers[GroundCell::kLayerA] : nullptr;
                GroundLayer* l = tile->layers[GroundCell::kLayerB].present ? &tile->layers[GroundCell::kLayerB] : nullptr;
                // The list belongs to the builder and is refilled by its next Build, so it is
                // packed completely before the loop moves to another tile.
                const std::vector<GroundBuildVertex>& corners = builder->Build(*tile, a, l, gx, gz, *this);
                // Written as i + 2 < size so that an empty list doesn't underflow and an
                // incomplete last triangle is left out. The corners are copied because the
                // material fields are filled in below.
                for (size_t i = 0; i + 2 < corners.size(); i += 3) {
                    GroundBuildVertex c[3] = {corners[i], corners[i + 1], corners[i + 2]};
                    GroundCornerInfo info{};
                    for (int k = 0; k < 3; ++k) {
                        GroundBuildVertex& v = c[k];
                        v.atlasSlot = 0;
                        v.unlitFlag = 0;
                        v.materialBit = 0;
                        // A corner with no texture, no material map or an unknown id keeps the
                        // zeros set above; its triangle is still emitted.
                        if (v.texture != -1 && m_materials) {
                            const auto found = m_materials->entries.find(v.texture);
                            if (found != m_materials->entries.end()) {
                                v.atlasSlot = found->second.atlasSlot;
                                v.unlitFlag = found->second.unlitFlag;
                                v.materialBit = found->second.materialBit;
                            }
                        }
                        info.atlasSlot[k] = v.atlasSlot;
                        info.textureScale[k] = ScaleByte(v.textureScale);
                        info.unlitFlag[k] = v.unlitFlag;
                        info.materialBit[k] = v.materialBit;
                        info.greyBlend[k] = v.greyBlend;
                        info.brighten[k] = v.brighten;
                    }
                    // The corners are emitted as 2, 1, 0, which reverses the winding, while info
                    // keeps the builder's order. The weight rows are reversed to match: the first
                    // vertex out is c[2], and its {0, 0, 1} selects entry 2 of info. Change the
                    // order and the table together.
                    static constexpr uint8_t kWeights[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
                    for (int k = 0; k < 3; ++k) {
                        PackVertex(c[2 - k], info, kWeights[k]);
                        PackPosition(c[2 - k]);
                    }
                    ++triangleCount;
                    ++batch.triangleCount;
                }
                // Only tiles that produced vertices widen the box. Grid indices start at 1 and the
                // box at 0, so gx 1 is stored as 0.
                if (!corners.empty()) {
                    batch.minX = std::min(batch.minX, gx - 1);
                    batch.maxX = std::max(batch.maxX, gx - 1);
                    batch.minZ = std::min(batch.minZ, gz - 1);
                    batch.maxZ = std::max(batch.maxZ, gz - 1);
                }
            }
        }
    }
}

// Quantises one corner and adds the data of the whole triangle, so info must be filled for all
// three corners before the first call.
void GroundTileRenderable::PackVertex(const GroundBuildVertex& v, const GroundCornerInfo& corners,
                                      const uint8_t weight[3]) {
    GroundVertex out{};
    const float t = static_cast<float>(m_tileSize);
    // Takes off one tile, as the grid's tiles start at 1, then shifts to use the signed range:
    // with a tile size of 512, x 1024.5 becomes 512, stored as -15871. Local x and z from -16385
    // to 49150 fit; height is not shifted and must fit 16 bits as it is.
    out.position[0] = static_cast<int16_t>(Floored(v.position[0] - t) - kPositionOffset);
    out.position[1] = static_cast<int16_t>(Floored(v.position[1]));
    out.position[2] = static_cast<int16_t>(Floored(v.position[2] - t) - kPositionOffset);
    out.slots01[0] = static_cast<uint8_t>(corners.atlasSlot[0] & 0xFF);
    out.slots01[1] = static_cast<uint8_t>(corners.atlasSlot[0] >> 8);
    out.slots01[2] = static_cast<uint8_t>(corners.atlasSlot[1] & 0xFF);
    out.slots01[3] = static_cast<uint8_t>(corners.atlasSlot[1] >> 8);
    out.slot2[0] = static_cast<uint16_t>(corners.atlasSlot[2] & 0xFF);
    out.slot2[1] = static_cast<uint16_t>(corners.atlasSlot[2] >> 8);
    for (int i = 0; i < 3; ++i) out.normalFog[i] = SignedByte(v.normal[i]);
    out.normalFog[3] = SignedByte(v.fogProportion);
    uint8_t flags = 0;
    for (int k = 0; k < 3; ++k) {
        out.textureScale[k] = corners.textureScale[k];
        out.weight[k] = weight[k];
        // Keeps the upper four bits of each value, grey on top: grey 0xA7 and brighten 0x5C give
        // 0xA5.
        out.material[k] = static_cast<uint8_t>((corners.greyBlend[k] & 0xF0) | (corners.brighten[k] >> 4));
        // Bit 0 is set if any corner is unlit, while bits 1 to 3 belong to corners 0 to 2. An
        // unlit corner 1 plus a material bit on corner 2 gives 1 | 8 = 9.
        flags |= corners.unlitFlag[k] != 0 ? 1 : 0;
        if (corners.materialBit[k] != 0) flags |= static_cast<uint8_t>(2 << k);
    }
    out.material[3] = flags;
    // Shifts rather than a memory copy keep the byte order the same on any machine: 0x11223344 is
    // stored as 11, 22, 33, 44.
    out.colour[0] = static_cast<uint8_t>(v.baseColour >> 24);
    out.colour[1] = static_cast<uint8_t>(v.baseColour >> 16);
    out.colour[2] = static_cast<uint8_t>(v.baseColour >> 8);
    out.colour[3] = static_cast<uint8_t>(v.baseColour);
    vertices.push_back(out);
}

void GroundTileRenderable::PackPosition(const GroundBuildVertex& v) {
    const float t = static_cast<float>(m_tileSize);
    // Must round exactly as PackVertex does, or the two streams would place the same vertex
    // differently.
    const int32_t q[3] = {Floored(v.position[0] - t), Floored(v.position[1]), Floored(v.position[2] - t)};
    GroundPositionVertex out{};
    out.position[0] = static_cast<int16_t>(q[0] - kPositionOffset);
    out.position[1] = static_cast<int16_t>(q[1]);
    out.position[2] = static_cast<int16_t>(q[2] - kPositionOffset);
    positions.push_back(out);
    for (int i = 0; i < 3; ++i) {
        // The bounds use the floored values before the 16383 shift, so they are in square-local
        // units and not in those of the stored positions.
        boundsMin[i] = std::min(boundsMin[i], static_cast<float>(q[i]));
        boundsMax[i] = std::max(boundsMax[i], static_cast<float>(q[i]));
    }
    boundsMax[3] = -1.0f;
}

// Takes the first id in the map's iteration order. The drawable form has no material map and gets
// -1 here, so the id has to be read from the built form and passed to CreateFromArrays.
int32_t GroundTileRenderable::FirstViewportMapTextureId() const {
    if (!m_materials) return -1;
    for (const auto& [id, entry] : m_materials->entries) {
        if (entry.viewportMapTextureId != -1) return entry.viewportMapTextureId;
    }
    return -1;
}

// ---- The drawable form ----

TextureAtlas* GroundTileDrawState::Atlas() const { return atlas ? atlas->Atlas().get() : nullptr; }

GroundTileRenderable* GroundTileRenderable::CreateFromArrays(
    void* storage, int32_t level, const float min[4], const float max[4], std::vector<GroundVertex>& vertexArray,
    std::vector<GroundPositionVertex>& positionArray, int32_t tilesPerSide, int32_t tileSize,
    int32_t viewportMapTextureId, std::shared_ptr<MaterialSet> atlas, GroundBatchMap& batchMap,
    const Matrix4x4* node, const float* fadeValue) {
    auto* r = new (storage) GroundTileRenderable(FromArrays{}, level, min, max, node, fadeValue);
    r->vertices = std::move(vertexArray);
    // A moved-from vector isn't guaranteed to be empty, so it is cleared explicitly.
    vertexArray.clear();
    r->positions = std::move(positionArray);
    positionArray.clear();
    // Counted now because UploadBuffers empties the array; three vertices make one triangle, with
    // no index buffer.
    r->triangleCount = static_cast<int32_t>(r->vertices.size() / 3);
    r->batches = std::move(batchMap);
    r->m_tilesPerSide = tilesPerSide;
    r->m_tileSize = tileSize;

    // Built once, on the first call, and shared by later ones, which avoids repeating the name
    // searches for each level.
    static const EffectMask ground = GroundSet();
    // The position in this list is the pass number, so the empty masks have to stay as
    // placeholders.
    static const EffectMask allow[kQueueSlotCount] = {
        Features({"VIEW_TRANSFORMS"}),
        EffectMask{},
        ground | Features({"CLIP_PLANE"}),
        Features({"NORMAL_MAP", "COMPRESSED_NORMALS", "ETC_CHANNEL_SWIZZLE", "VIEW_TRANSFORMS",
                  "DEPTH_ONLY_GEOMETRY_PASS", "STIPPLE_CLIP_PLANE_FADE"}),
        ground,
        Features({"DEBUG_WIREFRAME", "DEBUG_ALBEDO", "DEBUG_NORMALS", "DEBUG_TANGENTS", "DEBUG_BITANGENTS",
                  "DEBUG_SUNLIGHT_SHADOW_CASCADE", "DEBUG_EMISSIVE_MAP", "DEBUG_SPECULAR_MAP", "DEBUG_POINTLIGHTS",
                  "DEBUG_POINTLIGHTS_SPECULAR", "DEBUG_DA7_EMISSIVE", "DEBUG_DA7_ROUGHNESS", "DEBUG_DA7_METALNESS",
                  "AMBIENT_LIGHTING", "DIFFUSE_LIGHTING", "SPECULAR_LIGHTING", "ALBEDO_LIGHTING",
                  "SUNLIGHT_DIRECT_LIGHTING", "PER_FRAGMENT_TANGENTS", "TEXTURE_FORCED_FLAG", "ETC_CHANNEL_SWIZZLE",
                  "VIEW_TRANSFORMS", "VERTEX_COLOUR", "DEBUG_TERRAIN_SPECULAR_MAX"}),
        EffectMask{},
        EffectMask{},
        EffectMask{},
        Features({"VIEW_TRANSFORMS"}),
    };
    for (int pass = 0; pass < kQueueSlotCount; ++pass) r->drawState.programs[static_cast<size_t>(pass)].allow = allow[pass];
    // 0x23D has bits 0, 2, 3, 4, 5 and 9 set, exactly the passes given a non-empty mask above. A
    // pass added to one needs adding to the other.
    r->drawState.passMask |= kPassMask;
    r->drawState.atlas = std::move(atlas);
    r->drawState.viewportMapTextureId = viewportMapTextureId;
    // Comes last because a failed upload resets the draw state, which later assignments would
    // partly fill again. The object is returned even then.
    r->UploadBuffers();
    return r;
}

void GroundTileRenderable::UploadBuffers() {
    bool ok = true;
    // An empty stream skips buffer creation and doesn't count as a failure.
    if (!vertices.empty()) {
        ok = vertexBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW,
                                 static_cast<uint32_t>(vertices.size() * sizeof(GroundVertex)), 0, vertices.data());
    }
    FreeArray(vertices);
    if (!positions.empty()) {
        // Create stands before && ok so that the second upload runs even if the first failed, and
        // an earlier failure is still remembered.
        ok = positionBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW,
                                   static_cast<uint32_t>(positions.size() * sizeof(GroundPositionVertex)), 0,
                                   positions.data()) &&
             ok;
    }
    FreeArray(positions);
    // The bindings are set after both Create calls, so the buffer names they pick up are the new
    // ones.
    vertexBinding.SetVertexBuffer(&kGroundVertexLayout, &vertexBuffer);
    vertexBinding.UpdateBufferNames();
    positionBinding.SetVertexBuffer(&kGroundPositionLayout, &positionBuffer);
    positionBinding.UpdateBufferNames();
    if (!ok) {
        // Either stream failing leaves the renderable drawing nothing.
        drawState.Reset();
        ReleaseGpu();
    }
}

// Drops the bindings before the buffers they refer to. After a failed upload this runs a second
// time from the destructor, so it has to work on buffers already released.
void GroundTileRenderable::ReleaseGpu() {
    positionBinding = RenderGeometry{};
    vertexBinding = RenderGeometry{};
    ReleaseModelBuffer(positionBuffer, GL_ARRAY_BUFFER);
    ReleaseModelBuffer(vertexBuffer, GL_ARRAY_BUFFER);
}

}  // namespace mrv
