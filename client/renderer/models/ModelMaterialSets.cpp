// A model's materials applied to its parts and pieces, tile positions stamped into the vertex
// records, and handing the material sets out to its billboard pieces and rendered mesh parts, and the
// effect defines each pass of theirs may use.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelGpuRelease.h"
#include "client/renderer/models/ModelMergeSupport.h"
#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Defines of the main geometry pass of mesh parts, and of pass 5.
constexpr uint32_t kMainPassDefines[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                         16, 18, 17, 71, 93, 28, 73, 74, 20, 21, 22, 23, 24, 25, 51, 52,
                                         29, 30, 31, 32, 33, 34, 35, 37, 27, 59, 26, 61, 46, 47, 48, 97,
                                         53, 49, 41, 57, 64, 60, 81, 42, 45, 95, 58, 65, 102};
constexpr uint32_t kPass5Defines[] = {0,  1,  2,  3,  4,  6,  8,  10, 11, 12, 13, 14, 16, 18,
                                      17, 71, 28, 73, 74, 21, 22, 23, 24, 59, 26, 61, 58, 65};
// The counts must be changed together with the lists, or the build stops.
static_assert(std::size(kMainPassDefines) == 61 && std::size(kPass5Defines) == 28);

// Bit numbers within an EffectMask, not masks: they go to Set and Clear one at a time and must not
// be ORed together.
enum Define : uint32_t {
    kPointLighting = 25,
    kTextureAlbedoGlobal = 26,
    kSunlightDirect = 28,
    kPointLightShadowsPass = 36,
    kLightScattering = 46,
    kGlobalEnvironmentMapping = 49,
    kPointLightingVertexData = 51,
    kPointLightingSpecular = 52,
    kFogDistance = 53,
    kDa7Material = 55,
    kNormalMap = 57,
    kTextureAtlas = 59,
    kHdrScale = 60,
    kTextureAlphaUsage = 61,
    kCompressedNormals = 64,
    kEtcChannelSwizzle = 65,
    kAnimationVertex = 67,
    kAnimationBillboard = 68,
    kViewTransforms = 71,
    kVertexColour = 73,
    kClipPlane = 78,
    kDepthOnlyGeometryPass = 82,
    kViewportLookupScale = 93,
    kStippleClipPlaneFade = 102,
    kStippleTransparencyCutout = 103,
};

EffectMask MaskOf(const uint32_t* first, const uint32_t* last)
{
    EffectMask m;
    for (const uint32_t* d = first; d != last; ++d) m.Set(*d);
    return m;
}

template <size_t N>
EffectMask MaskOf(const uint32_t (&defines)[N])
{
    return MaskOf(defines, defines + N);
}

EffectMask MaskOf(std::initializer_list<uint32_t> defines) { return MaskOf(defines.begin(), defines.end()); }

// Writes the bit either way: several of these defines are also in the pass's own list.
void SetIf(EffectMask& m, uint32_t define, bool on)
{
    if (on) {
        m.Set(define);
    } else {
        m.Clear(define);
    }
}

// Without a device the answer is false, so WritePartMasks then clears kGlobalEnvironmentMapping.
bool DeviceQualityAbove2()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_glslLevel > 2;
}

// Derives the masks from the part's draw flags, alpha mode and bound material set, so it has to
// run after ApplyToPart has set the first two and after the set is bound. Whoever changes one of
// these later must call it again, as the masks do not follow by themselves.
void WritePartMasks(ModelPart& part, bool quality)
{
    std::array<ShaderProgramRef, kQueueSlotCount>& refs = part.drawState.programs;
    const uint64_t f = part.drawState.drawFlags;
    const bool s = part.drawState.modelResource != nullptr;
    const bool t = part.drawState.alphaMode != &MaterialAlphaMode::kValues[0];
    const bool layered = (f & kDrawLayeredMaterial) != 0;
    // A bone id count of 0 or 1 leaves the part without the vertex animation define.
    const bool k = part.geometry->boneIdCount > 1;
    const bool stipple = (f & kDrawOcclusionQuery) != 0;

    EffectMask main = MaskOf(kMainPassDefines);
    SetIf(main, kDa7Material, layered);
    SetIf(main, kTextureAtlas, s);
    main.Set(kPointLighting);
    SetIf(main, kPointLightingVertexData, (f & kDrawTilePositions) != 0);
    SetIf(main, kPointLightingSpecular, layered);
    SetIf(main, kGlobalEnvironmentMapping, quality);
    SetIf(main, kAnimationVertex, k);
    SetIf(main, kStippleTransparencyCutout, stipple);
    refs[4].allow = main;
    // Pass 2 is a copy of the finished main mask with the clip plane added, so a SetIf on main
    // placed below this line would not reach it.
    refs[2].allow = main;
    refs[2].allow.Set(kClipPlane);

    EffectMask& depth = refs[3].allow;
    depth = MaskOf({kTextureAlbedoGlobal, kNormalMap, kCompressedNormals, kEtcChannelSwizzle, kViewTransforms,
                    kDepthOnlyGeometryPass, kViewportLookupScale, kStippleClipPlaneFade});
    SetIf(depth, kDa7Material, layered);
    SetIf(depth, kTextureAtlas, s);
    SetIf(depth, kAnimationVertex, k);
    SetIf(depth, kVertexColour, t);
    SetIf(depth, kStippleTransparencyCutout, stipple);

    EffectMask shadow = MaskOf({kPointLightShadowsPass, kTextureAlphaUsage, kViewTransforms});
    SetIf(shadow, kDa7Material, layered);
    // The shadow passes sample the atlas only for parts that are not opaque; an opaque part casts
    // its shadow without any texture. The depth pass above takes the atlas whenever a set is
    // bound.
    SetIf(shadow, kTextureAtlas, s && t);
    SetIf(shadow, kAnimationVertex, k);
    SetIf(shadow, kVertexColour, t);
    refs[0].allow = shadow;
    refs[1].allow = shadow;

    EffectMask plain = MaskOf({kTextureAlbedoGlobal, kViewTransforms});
    SetIf(plain, kDa7Material, layered);
    SetIf(plain, kTextureAtlas, s);
    SetIf(plain, kAnimationVertex, k);
    SetIf(plain, kVertexColour, t);
    refs[9].allow = plain;
    refs[8].allow = plain;
    refs[8].allow.Set(kViewportLookupScale);

    EffectMask& pass5 = refs[5].allow;
    pass5 = MaskOf(kPass5Defines);
    SetIf(pass5, kDa7Material, layered);
    SetIf(pass5, kTextureAtlas, s);

    // Bits 0 to 5, 8 and 9, one for each program slot given a mask above. They are ORed in, so
    // bits set elsewhere stay. A new pass needs both its mask and its bit here.
    part.drawState.passMask |= 0x33Fu;
}

// Allow masks of a piece's main pass.
void WritePieceMasks(ModelPiece& piece)
{
    // Slot 4 is the only program slot filled for pieces, matching bit 0x10 of the pass mask. Bit 0
    // of options selects the layered material define, and both animation defines need more than
    // one bone.
    EffectMask allow =
        MaskOf({kSunlightDirect, kLightScattering, kFogDistance, kHdrScale, kEtcChannelSwizzle, kViewTransforms});
    SetIf(allow, kDa7Material, (piece.options & 1u) != 0);
    SetIf(allow, kAnimationVertex, piece.geometry->boneCount > 1);
    SetIf(allow, kAnimationBillboard, piece.geometry->boneCount > 1);
    piece.drawState.programs[4].allow = allow;
    piece.drawState.passMask |= 0x10u;
}

// The first face group's material stands for the whole part or piece, whatever the later groups
// use. With no groups, index -1 fetches the default material.
const MaterialRecord& FirstGroupMaterial(const MaterialTable& table, const std::vector<FaceGroup>& groups)
{
    return table.Get(groups.empty() ? -1 : groups.front().materialIndex);
}

// Alpha modes are compared by address throughout, so a mode has to point into
// MaterialAlphaMode::kValues; an equal copy elsewhere would match none of these.
const MaterialAlphaMode* const kOpaque = &MaterialAlphaMode::kValues[0];
const MaterialAlphaMode* const kAlphaTested = &MaterialAlphaMode::kValues[1];
const MaterialAlphaMode* const kBlended = &MaterialAlphaMode::kValues[2];

void SetFlag(uint64_t& flags, uint64_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

// Turns one material record into the part's draw state and adds the record to the part's material
// list, which BuildRenderPieces later reads.
void ApplyToPart(ModelPart& part, const MaterialRecord& r)
{
    ModelPartDrawState& d = part.drawState;
    // An invalid record only makes the part blended. Flags, scalars and visibility class keep
    // their earlier values, and nothing is added to the material list.
    if (r.valid == 0) {
        d.alphaMode = kBlended;
        return;
    }
    d.alphaMode = part.geometry->hasFaceAlpha != 0 ? kBlended : r.alphaMode;
    d.secondMode = r.shadingMode;
    // Tests the record's mode, not the part's: an alpha-tested material on a part with face alpha
    // is drawn blended but still keeps its threshold.
    d.alphaThreshold = r.alphaMode == kAlphaTested ? uint8_t(r.alphaThreshold) : uint8_t(0);
    d.environmentMaterialIndex = r.EnvironmentMaterialIndex();
    d.viewportMapIndex = r.ViewportMapIndex();
    uint64_t& f = d.drawFlags;
    SetFlag(f, kDrawLayeredMaterial, r.Layered());
    // Usage 0, 1 and 2 go to flag bits 2, 4 and 8.
    for (int bit = 0; bit < 3; ++bit) SetFlag(f, uint64_t(2) << bit, r.AlphaUsage(bit) != 0);
    // Both single-texture flags are cleared for layered records, even when T2 or T3 is set, so
    // they exclude kDrawLayeredMaterial.
    SetFlag(f, kDrawSingleT3, !r.Layered() && r.T3() != 0);
    SetFlag(f, kDrawSingleT2, !r.Layered() && r.T2() != 0);
    static constexpr uint64_t kPartFlags[6] = {0x40, 0x80, 0x100, 0x200, 0x1000, 0x2000};
    for (int n = 0; n < 6; ++n) SetFlag(f, kPartFlags[n], r.PartFlag(n) != 0);
    // A record without a detail mode counts as 0, and the clamp keeps the index inside the three
    // classes: a value of 5 picks class 2.
    const int32_t visibility = r.detailMode != nullptr ? r.detailMode->value : 0;
    part.visibilityClass = &ModelVisibilityClass::kValues[std::clamp(visibility, 0, 2)];
    part.materialScalars[0] = r.RefractionA();
    part.materialScalars[1] = 1.000293f / r.RefractiveIndex();
    part.materialScalars[2] = r.RefractionC();
    part.materialScalars[3] = 0.0f;
    // Has to follow the first choice of alpha mode, because refraction overrides it: a refracting
    // part is opaque even when it has face alpha.
    if (r.RefractionA() > 0.0f || r.RefractionC() > 0.0f) d.alphaMode = kOpaque;
    AppendMaterialEntry(part.materials, r);
    // Both calls come last, when the draw flags and the alpha mode have their final values.
    part.SyncShadowFlags();
    part.WriteBatchFlags();
}

void ApplyToPiece(ModelPiece& piece, const MaterialRecord& r)
{
    WritePieceMasks(piece);
    ModelPieceDrawState& d = piece.drawState;
    // Pieces are not drawn opaque: an opaque material becomes blended, while alpha-tested and
    // blended ones keep their mode.
    d.alphaMode = r.alphaMode == kOpaque ? kBlended : r.alphaMode;
    d.secondMode = r.shadingMode;
    d.alphaThreshold = r.alphaMode == kAlphaTested ? uint8_t(r.alphaThreshold) : uint8_t(0);
    std::copy(r.BillboardParams(), r.BillboardParams() + 4, piece.billboardParams);
    piece.options &= ~1u;
    AppendMaterialEntry(piece.materials, r);
}

// floor((v + base x 512) / 512) as a byte, clamped to [low, low + count - 1] and to 63.
uint8_t TileOf(float v, uint8_t base, uint8_t low, uint8_t count)
{
    // With base 10, v = 700 gives (700 + 5120) / 512 = 11.37, so tile 11. With low 8 and count 8
    // the range is 8 to 15 and 11 stays; with count 3 it ends at 10 and the result is 10.
    uint8_t t = uint8_t(int64_t(std::floor((v + float(base) * 512.0f) * (1.0f / 512.0f))));
    const uint8_t high = uint8_t(low + count - 1);
    if (t <= low) t = low;
    if (t >= high) t = high;
    return t >= 63 ? uint8_t(63) : t;
}

// Each index's record, the first insertion winning.
void AddMaterial(ModelMaterialMap& map, const MaterialTable& table, int32_t index)
{
    // The map holds the address of the table's record, so the table must outlive the map and keep
    // the record in place.
    map.emplace(index, &table.Get(index));
}

// Each quad's colour and alpha into the vertices its group's indices name.
void RecolourPiece(ModelPiece& piece)
{
    // Works on the CPU vertices only, so it has to run before the piece's Upload for the new
    // colours to be seen.
    BillboardGeometry& g = *piece.geometry;
    const uint32_t* hsl = GetHslToRgbTable();
    for (const FaceGroup& group : piece.faceGroups) {
        const size_t end = std::min<size_t>(group.lodRange[0].end, g.indices.size());
        for (size_t c = group.lodRange[0].start; c < end; ++c) {
            // Six indices make a quad, counted from the start of the whole index list and not of
            // the group: index 13 belongs to quad 2. A vertex named by several quads keeps the
            // colour of the last one.
            const size_t q = c / 6;
            const uint16_t v = g.indices[c];
            if (v >= g.vertices.size()) continue;
            // A missing table or quad colour gives black, and a missing quad alpha below gives 0.
            const uint32_t rgb = hsl != nullptr && q < g.quadColours.size() ? hsl[g.quadColours[q]] : 0u;
            uint8_t* colour = g.vertices[v].colour;
            colour[0] = uint8_t(rgb >> 16);
            colour[1] = uint8_t(rgb >> 8);
            colour[2] = uint8_t(rgb);
            colour[3] = q < g.quadAlphas.size() ? g.quadAlphas[q] : 0;
        }
    }
}

// Slot number s of the atlas's settings grid as column s mod 42 in the low byte, row s div 42.
uint16_t SlotCode(int32_t slot)
{
    const int32_t row = TextureAtlas::kSlotsPerRow;
    // Slot 100 is column 16 of row 2 and becomes 0x0210, the byte order BillboardVertex::Slot
    // uses.
    return uint16_t((slot % row) | ((slot / row) << 8));
}

// A layered record needs a settings slot when it names a texture, a single-texture one when
// any of its texture flags is set.
bool NeedsSlot(const MaterialRecord& r)
{
    if (r.Layered()) return r.textureA != -1 || r.textureB != -1 || r.textureC != -1;
    return r.T1() != 0 || r.T2() != 0 || r.T3() != 0;
}

}  // namespace

// False without a device, which makes BuildRenderPieces ask for an uncompressed atlas.
bool DeviceHasCompressedAtlasFormat()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && (device->m_hasS3TC || device->m_hasETC2);
}

namespace {

// Ascending, each index once.
void SortUnique(std::vector<int32_t>& list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Appends the keys as they come, with duplicates and -1 entries; callers pass the result through
// SortUnique. Only pieces ask for both keys, since secondKey is a material index for them alone.
template <class Groups>
void AppendGroupKeys(const Groups& groups, bool bothKeys, std::vector<int32_t>& out)
{
    for (const FaceGroup& group : groups) {
        out.push_back(group.materialIndex);
        if (bothKeys) out.push_back(group.secondKey);
    }
}

}  // namespace

// Includes parts that are not rendered. Index -1, the default material, is kept and sorts to the
// front. The vector is emptied first, so it can be reused between calls.
void Model::CollectMaterialIndices(std::vector<int32_t>& out) const
{
    out.clear();
    out.reserve(128);
    for (const PartHandle<ModelPiece>& piece : pieces) AppendGroupKeys(piece->faceGroups, true, out);
    for (const PartHandle<ModelPart>& part : parts) AppendGroupKeys(part->faceGroups, false, out);
    SortUnique(out);
}

// Leaves out null when the holder has no material table, so users of the sets have to test each
// entry.
void Model::CreateMaterialSet(std::shared_ptr<MaterialSet>& out, TextureAtlasSet& holder, const AtlasKind* atlasId,
                              const std::vector<int32_t>& indices, uint8_t option)
{
    out.reset();
    const MaterialTable* table = holder.Materials();
    if (table == nullptr) return;
    MaterialRefList list;
    for (const int32_t n : indices) table->AppendMaterial(list, n, option);
    list.Sort();
    out = MaterialSet::Create(holder, atlasId, list);
}

// Gathers the material lists, decides between one shared set and one set per piece and rendered
// part, then stamps each material's atlas slot into the vertices. ApplyMaterials must have run
// before, because it fills the lists gathered here. PutOnGpu comes after, as it binds the sets and
// uploads the stamped vertices.
void Model::BuildRenderPieces(const MaterialTable& table, const MaterialContext& context, bool recomputeColours)
{
    MaterialRefList all;
    for (const PartHandle<ModelPart>& part : parts) {
        for (const MaterialRef& ref : part->materials.Refs()) all.Push(ref);
    }
    for (const PartHandle<ModelPiece>& piece : pieces) {
        for (const MaterialRef& ref : piece->materials.Refs()) all.Push(ref);
    }
    materialSets.Clear();
    // Without atlases the old sets are already gone, no slot is stamped and buildState stays as it
    // was.
    if (context.atlases == nullptr) return;
    TextureAtlasSet& holder = *context.atlases;
    const TextureAtlasLayout& layout = holder.GetLayoutPresets()[TextureAtlasLayout::kActive];

    const bool compressible = DeviceHasCompressedAtlasFormat() && TextureQualityLevel() != 2;
    // Kind 1 is taken only when the model asks for it and the atlas cannot be compressed; a
    // compressible atlas is of kind 0 whatever the selector says.
    const AtlasKind* atlasId = &AtlasKind::kValues[atlasSelector != 0 && !compressible ? 1 : 0];
    TextureAtlas* atlas = TextureAtlas::GetThreadInstance(layout, atlasId, compressible ? 1 : 0);
    // The allocation is tried only when the estimate says no, and either success is enough for one
    // shared set.
    const bool fits = atlas->EstimateFit(all) || atlas->AllocateMaterials(nullptr, all);

    std::vector<int32_t> indices;
    if (fits) {
        CollectMaterialIndices(indices);
        if (!indices.empty()) {
            std::shared_ptr<MaterialSet> set;
            CreateMaterialSet(set, holder, atlasId, indices, materialOption);
            materialSets.PushBack(std::move(set));
        }
    } else {
        // One entry per piece and rendered part, an empty one for those without face groups, so
        // that the hand-out stays aligned.
        auto addSet = [&](std::vector<int32_t>& keys) {
            std::shared_ptr<MaterialSet> set;
            if (!keys.empty()) {
                SortUnique(keys);
                CreateMaterialSet(set, holder, atlasId, keys, materialOption);
            }
            materialSets.PushBack(std::move(set));
        };
        // Pieces first, then rendered parts, the order in which BindMaterialSets counts. With two
        // pieces and three parts of which the second is not rendered, entries 0 and 1 belong to
        // the pieces, 2 to the first part and 3 to the third.
        for (const PartHandle<ModelPiece>& piece : pieces) {
            MaterialKeyList list;
            CollectFaceGroupMaterialKeys(piece->faceGroups.data(), piece->faceGroups.data() + piece->faceGroups.size(),
                                         list);
            std::vector<int32_t> keys(list.begin(), list.end());
            addSet(keys);
        }
        for (const PartHandle<ModelPart>& part : parts) {
            if (part->geometry->notRendered != 0) continue;
            std::vector<int32_t> keys;
            AppendGroupKeys(part->faceGroups, false, keys);
            addSet(keys);
        }
    }

    ModelMaterialMap materials;
    ModelSlotMap slots;
    // Collected again because the branch with separate sets leaves indices empty.
    CollectMaterialIndices(indices);
    for (const int32_t n : indices) {
        const MaterialRecord& record = table.Get(n);
        // Entered before the slot checks below, so that colours can be computed for materials that
        // get no slot.
        materials.emplace(n, &record);
        const MaterialSet* holderSet = nullptr;
        if (fits) {
            holderSet = materialSets.Size() != 0 ? materialSets[0].get() : nullptr;
        } else {
            for (const std::shared_ptr<MaterialSet>& set : materialSets) {
                if (set == nullptr || set->Atlas() == nullptr) continue;
                const auto& map = set->Atlas()->Materials();
                const auto found = map.find(n);
                // The first set in list order that holds the material supplies its slot. An entry
                // with no references left is passed over, except for negative indices, which count
                // whenever they are present.
                if (found != map.end() && (n < 0 || found->second.refCount > 0)) {
                    holderSet = set.get();
                    break;
                }
            }
        }
        if (holderSet == nullptr || holderSet->Atlas() == nullptr || !NeedsSlot(record)) continue;
        const auto& map = holderSet->Atlas()->Materials();
        const auto found = map.find(n);
        // A material that needs a slot but is not in the atlas gets code 0, while one that needs
        // none has no entry in the map at all.
        slots.emplace(n, found != map.end() ? SlotCode(found->second.slot) : uint16_t(0));
    }

    for (PartHandle<ModelPart>& part : parts) {
        part->AssignMaterialSlots(materials, slots);
        if (recomputeColours) part->ComputeVertexColours(materials);
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        piece->StampMaterialSlots(slots);
        if (recomputeColours) RecolourPiece(*piece);
    }
    buildState = ModelBuildState::RenderPiecesBuilt;
}

// Does nothing, and leaves buildState alone, when the context has no material table.
void Model::BuildRenderPieces(const ModelBuildContext& context)
{
    if (context.materials != nullptr) BuildRenderPieces(*context.materials, context.materialContext, true);
}

void Model::QuantisePartPositions()
{
    for (PartHandle<ModelPart>& part : parts) part->QuantisePositions();
}

// Binds the sets and writes the masks in either case; without upload that is all, and the result
// is true.
bool Model::PutOnGpu(bool upload)
{
    BindMaterialSets();
    if (!upload) return true;
    // Buffer creation issues GL: a worker that builds waits while the render or main thread runs it.
    const bool ran = RunWithModelGL([this] {
        for (PartHandle<ModelPart>& part : parts) {
            ModelPartGeometry& g = *part->geometry;
            // A part that is not rendered gets no GL buffers and gives up its CPU data instead.
            if (g.notRendered != 0) {
                g.ReleaseCpuData();
            } else {
                g.Upload();
            }
        }
        for (PartHandle<ModelPiece>& piece : pieces) {
            piece->geometry->Upload();
            // Reads compact after Upload, and follows BindMaterialSets above, which writes the
            // piece's allow mask afresh.
            ModelPiece::SetCompactDefine(piece->drawState, piece->geometry->compact != 0);
        }
    });
    if (!ran) Logger::Instance().Printf("Model %d: no thread may create its buffers; it stays unuploaded", int(serial));
    return ran;
}

// On failure buildState keeps its earlier value, so the model is not taken for renderable.
bool Model::FinishUpload()
{
    if (!PutOnGpu(true)) return false;
    buildState = ModelBuildState::Renderable;
    return true;
}

// A donor's sets are copied and the sources are then ignored. Otherwise the first set of each
// source model is merged into a single entry, in the order of sourceModelIds; unknown, null and
// empty sources are skipped.
void Model::AdoptSourceTextureSets(const std::map<int32_t, const Model*>* sources, const Model* donor)
{
    if (donor != nullptr) {
        CopyMaterialSets(donor->materialSets);
        return;
    }
    if (sources == nullptr) return;
    std::shared_ptr<MaterialSet>& entry = OneEmptyMaterialSet();
    for (const int32_t id : sourceModelIds) {
        const auto found = sources->find(id);
        if (found == sources->end() || found->second == nullptr || found->second->materialSets.Size() == 0) continue;
        const std::shared_ptr<MaterialSet>& t = found->second->materialSets[0];
        if (t == nullptr) continue;
        if (entry == nullptr) {
            entry = t;  // the source's own set: later merges change it too
        } else if (entry->AtlasIndex() == -1) {
            // An entry without an atlas takes over the first one a later source offers. After that
            // only sources on the same atlas are merged: with atlas indices 3, 3 and 5 the first
            // becomes the entry, the second is appended if the atlas exists, and the third is left
            // out.
            if (t->AtlasIndex() != -1) entry->AdoptAtlasOf(*t);
        } else if (t->AtlasIndex() == entry->AtlasIndex() && entry->Atlas() != nullptr) {
            entry->AppendMissing(*t);
        }
    }
}

// Collects the materials of all parts and pieces before computing any colour. Material sets, slots
// and buildState are not touched.
void Model::BuildColoursOnly(const MaterialTable& table)
{
    ModelMaterialMap materials;
    for (PartHandle<ModelPart>& part : parts) {
        for (const FaceGroup& group : part->faceGroups) AddMaterial(materials, table, group.materialIndex);
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        MaterialKeyList keys;
        CollectFaceGroupMaterialKeys(piece->faceGroups.data(), piece->faceGroups.data() + piece->faceGroups.size(), keys);
        for (int32_t key : keys) AddMaterial(materials, table, key);
    }
    for (PartHandle<ModelPart>& part : parts) part->ComputeVertexColours(materials);
    for (PartHandle<ModelPiece>& piece : pieces) RecolourPiece(*piece);
}

// Keeps the table's generation beside the new state, which ties the applied materials to that
// state of the table.
void Model::ApplyMaterials(const MaterialTable& table)
{
    for (PartHandle<ModelPart>& part : parts) ApplyToPart(*part, FirstGroupMaterial(table, part->faceGroups));
    for (PartHandle<ModelPiece>& piece : pieces) ApplyToPiece(*piece, FirstGroupMaterial(table, piece->faceGroups));
    buildState = ModelBuildState::MaterialsApplied;
    materialGeneration = table.Generation();
}

// Changes only the CPU records of vertices that level 0 uses; others keep their tile. It uploads
// nothing, so it belongs before PutOnGpu. A vertex shared by several faces is written repeatedly
// with the same result, since the tile depends only on its position and the arguments.
void Model::SetVertexTiles(uint8_t level, uint8_t baseX, uint8_t baseZ, uint8_t minX, uint8_t minZ,
                           uint8_t countX, uint8_t countZ)
{
    for (PartHandle<ModelPart>& handle : parts) {
        ModelPartGeometry& g = *handle->geometry;
        const std::vector<uint16_t>& indices = g.lodIndices[0];
        for (const FaceGroup& group : handle->faceGroups) {
            const size_t end = std::min<size_t>(group.lodRange[0].end, indices.size());
            for (size_t c = group.lodRange[0].start; c < end; ++c) {
                const uint16_t v = indices[c];
                if (v >= g.vertices.size() || v >= g.positions.size()) continue;
                ModelPartVertex& record = g.vertices[v];
                record.tileLevel = level;
                record.tileX = TileOf(g.positions[v].x, baseX, minX, countX);
                record.tileZ = TileOf(g.positions[v].z, baseZ, minZ, countZ);
            }
        }
    }
}

// Gives each piece and rendered part its set and then writes its masks. The order matters for
// parts, whose atlas defines depend on whether a set is bound.
void Model::BindMaterialSets()
{
    const size_t n = materialSets.Size();
    const size_t pieceCount = pieces.size();
    // A list shorter than the pieces and rendered parts leaves the ones past its end as they are.
    auto bind = [&](std::shared_ptr<void>& target, size_t index) {
        // A single set serves everything, which is how the shared set of BuildRenderPieces reaches
        // every piece and rendered part.
        if (n == 1) {
            target = materialSets[0];
        } else if (index < n) {
            target = materialSets[index];
        }
    };
    for (size_t i = 0; i < pieceCount; ++i) {
        bind(pieces[i]->drawState.atlasBinding, i);
        WritePieceMasks(*pieces[i]);
    }
    const bool quality = DeviceQualityAbove2();
    size_t j = 0;
    for (PartHandle<ModelPart>& handle : parts) {
        ModelPart& part = *handle;
        // Skipped without advancing j, just as BuildRenderPieces adds no entry for such a part;
        // counting it would shift the sets of all later parts.
        if (part.geometry->notRendered != 0) continue;
        bind(part.drawState.modelResource, pieceCount + j);
        WritePartMasks(part, quality);
        ++j;
    }
}

}  // namespace mrv
