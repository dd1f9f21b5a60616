/*
 * Converts decoded material definitions into renderer records, and records into the references
 * that atlases work from. MaterialTable::Update fills the table once the definitions are loaded,
 * and later calls return at once. AppendMaterial looks up a record and passes it to
 * MaterialRefList, which chooses the textures from the record's flags and the shared texture
 * quality level. Each fill draws a new number from one counter shared by all tables, so users can
 * detect that records have been replaced.
 */
#include "client/renderer/materials/MaterialTable.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "core/math/Colour.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

std::atomic<uint32_t>& MaterialGenerations()
{
    static std::atomic<uint32_t> generations{0};
    return generations;
}

// Fill reads this once for the whole table, so a table filled without a device has no keep flags
// until it is filled again.
bool DeviceAllowsKeepFlag()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_glslLevel > 2;
}

// The sum is 64-bit so that large sizes cannot overflow it. One texture of 128 gives 16384 and
// sorts ahead of three of 64, which give 12288.
int64_t SquareKey(const MaterialRef& r)
{
    int64_t key = 0;
    for (int32_t s : r.sizes) key += int64_t(s) * s;
    return key;
}

}  // namespace

// The acquire load pairs with the increment in Fill: a thread that sees the new number also sees
// the writes made before it.
uint32_t CurrentMaterialGeneration() { return MaterialGenerations().load(std::memory_order_acquire); }

namespace {
std::atomic<int32_t> g_textureQualityLevel{1};
}  // namespace

int32_t TextureQualityLevel() { return g_textureQualityLevel.load(std::memory_order_relaxed); }

void SetTextureQualityLevel(int32_t level) { g_textureQualityLevel.store(level, std::memory_order_relaxed); }

MaterialRecord MaterialRecord::DefaultOneLevel(int32_t id)
{
    MaterialRecord r;
    r.valid = 1;
    r.twoLevel = 0;
    r.id = id;
    r.texture0 = id == -2 ? -4 : -1;
    r.texture1 = -2;
    r.textureSize = 8;
    r.specularScale = 1.0f;
    r.normalScale = 1.0f;
    r.refraction2 = 1.0f;
    r.value100 = -1;
    r.value96 = -2;
    r.shadingMode = &MaterialShadingMode::kValues[1];
    return r;
}

// These records are opaque and have no keep flag, so at quality level 0 their references carry no
// textures.
MaterialRecord MaterialRecord::DefaultTwoLevel(int32_t id)
{
    MaterialRecord r;
    r.valid = 1;
    r.twoLevel = 1;
    r.id = id;
    r.textureA = -1;
    r.textureB = -2;
    r.textureC = -3;
    r.sizeA = r.sizeB = r.sizeC = 8;
    r.emissiveScale = 1.0f;
    r.specularScale = 1.0f;
    r.normalScale = 1.0f;
    r.refraction2 = 1.0f;
    r.value100 = -1;
    r.shadingMode = &MaterialShadingMode::kValues[1];
    return r;
}

MaterialRecord MaterialRecord::FromDefinition(const MaterialDefinition& d, bool keepFlagAllowed)
{
    MaterialRecord r;
    r.valid = d.valid;
    r.twoLevel = d.twoLevel != 0 ? 1 : 0;
    r.id = d.id;
    r.textureSize = d.textureSize;
    r.hasTexture0 = d.hasTexture0;
    r.texture1A = d.texture1A;
    r.flag14 = d.flag14;
    r.texture1B = d.texture1B;
    r.standaloneTexture = d.standaloneTexture;
    r.kindIs6 = d.kind == 6;
    r.kindIs1 = d.kind == 1;
    r.texture0 = d.texture0;
    r.texture1 = d.texture1;
    r.flag28 = d.flag28;
    r.flag29 = d.flag29;
    r.specular = d.specular;
    r.flags36[0] = d.flag64;
    r.flags36[1] = d.flag65;
    r.flags36[2] = d.flag66;
    r.flags36[3] = d.flag67;
    r.textureA = d.textureA;
    r.textureB = d.textureB;
    r.textureC = d.textureC;
    r.sizeA = d.sizeA;
    r.sizeB = d.sizeB;
    r.sizeC = d.sizeC;
    r.emissiveColour = d.emissiveColour;
    r.emissiveScale = d.emissiveScale;
    r.fresnelExponent = d.fresnelExponent;
    r.nonMetalSpecular = d.nonMetalSpecular;
    // value80 holds the bit pattern of a float, so it is reinterpreted, not converted: the default
    // 0x3F800000 becomes 1.0.
    r.blendLevel = std::bit_cast<float>(d.value80);
    r.detailMode = d.detailMode;
    r.value96 = d.value96;
    r.value100 = d.value100;
    r.viewportMapScaleU = d.viewportMapScaleU;
    r.viewportMapScaleV = d.viewportMapScaleV;
    r.viewportMapAnimU = d.viewportMapAnimU;
    r.viewportMapAnimV = d.viewportMapAnimV;
    r.uvAnimU = d.uvAnimU;
    r.uvAnimV = d.uvAnimV;
    r.flags136[0] = d.flag136;
    r.flags136[1] = d.flag137;
    r.flags136[2] = d.flag138;
    // Two-level: the keep bit; one-level: a detail block whose flag 56 is clear.
    const bool keep = r.twoLevel != 0 ? d.keepLevel0 != 0 : d.hasDetail != 0 && d.flag56 == 0;
    r.flags136[3] = keep && keepFlagAllowed ? 1 : 0;
    r.flags136[4] = d.flag140;
    r.flags136[5] = d.flag141;
    r.specularScale = d.specularScale;
    r.normalScale = d.normalScale;
    r.refraction = d.refraction;
    r.refraction2 = d.refraction2;
    r.value160 = d.value160;
    r.shadingMode = d.shadingMode;
    r.alphaMode = d.alphaMode;
    r.alphaThreshold = d.alphaThreshold;
    r.wrapU = d.wrapU;
    r.wrapV = d.wrapV;
    const uint32_t* hsl = GetHslToRgbTable();
    // Without the conversion table the colour is 0, and it stays 0 until the record is converted
    // again.
    r.colour = hsl != nullptr ? hsl[d.colour] : 0;
    // This overrides the alpha mode copied above, so it has to come after that copy. Such a record
    // then counts as opaque, and Append drops its textures at level 0 unless the keep flag is set.
    if (r.twoLevel == 0 && (r.standaloneTexture != 0 || r.kindIs1 != 0)) {
        r.alphaMode = &MaterialAlphaMode::kValues[0];
    }
    // A set fourth flag replaces whatever detail mode the definition chose.
    if (r.flags36[3] != 0) r.detailMode = &MaterialDetailMode::kValues[1];
    return r;
}

void MaterialRefList::Append(const MaterialRecord& record, uint8_t sync)
{
    // The level is read anew on each call, so a caller that needs one level across a whole list
    // should pass it to the other overload.
    Append(record, sync, TextureQualityLevel());
}

// At a non-zero level, or with the keep flag, a reference takes all the textures its record has.
// Otherwise opaque materials lose theirs, while the rest keep all three (two-level) or only
// texture 0 (one-level). For a one-level record of size 128 with both textures, level 1 gives
// sizes 128, 128, 0; level 0 gives 128, 0, 0, or all zeros if it is opaque.
void MaterialRefList::Append(const MaterialRecord& record, uint8_t sync, int32_t level)
{
    MaterialRef ref;
    ref.materialId = record.id;
    ref.sync = sync;
    const bool keep = level != 0 || record.KeepsTexturesAtLevel0();
    if (record.twoLevel != 0) {
        if (keep || !record.IsOpaque()) {
            ref.textures[0] = record.textureA;
            ref.textures[1] = record.textureB;
            ref.textures[2] = record.textureC;
            ref.sizes[0] = record.sizeA;
            ref.sizes[1] = record.sizeB;
            ref.sizes[2] = record.sizeC;
        }
    } else if (keep) {
        if (record.hasTexture0 != 0) {
            ref.textures[0] = record.texture0;
            ref.sizes[0] = record.textureSize;
        }
        if (record.texture1A != 0 || record.texture1B != 0) {
            ref.textures[1] = record.texture1;
            ref.sizes[1] = record.textureSize;
        }
    } else if (record.hasTexture0 != 0 && !record.IsOpaque()) {
        ref.textures[0] = record.texture0;
        ref.sizes[0] = record.textureSize;
    }
    // The reference is added even when it has no textures, so each call adds exactly one entry.
    m_refs.push_back(ref);
}

void MaterialRefList::Sort()
{
    // std::sort is not stable, so references with equal sums may end up in any order.
    std::sort(m_refs.begin(), m_refs.end(),
              [](const MaterialRef& a, const MaterialRef& b) { return SquareKey(a) > SquareKey(b); });
}

bool MaterialTable::Update(MaterialDefinitionList& definitions)
{
    if (m_filled) return true;
    if (!definitions.Load()) return false;
    Fill(definitions);
    return true;
}

void MaterialTable::Fill(const MaterialDefinitionList& definitions)
{
    const bool keepAllowed = DeviceAllowsKeepFlag();
    const std::vector<MaterialDefinition>& defs = definitions.Records();
    // The last definition is the spare one that no file is decoded into, which makes it the source
    // of the default record. An empty list falls back to a freshly constructed definition.
    m_default = defs.empty() ? MaterialRecord::FromDefinition(MaterialDefinition(), keepAllowed)
                             : MaterialRecord::FromDefinition(defs.back(), keepAllowed);
    m_records.clear();
    if (!defs.empty()) {
        m_records.reserve(defs.size() - 1);
        for (size_t i = 0; i + 1 < defs.size(); ++i) {
            // An invalid definition still takes a place, so that later ids keep their index. If
            // only id 1 of 0 to 2 is invalid, Get(1) returns the default record and Get(2) still
            // finds its own.
            m_records.push_back(defs[i].valid != 0 ? MaterialRecord::FromDefinition(defs[i], keepAllowed)
                                                   : MaterialRecord());
        }
    }
    m_filled = true;
    // The number is taken after the records are in place. fetch_add returns the previous count, so
    // the added 1 makes the first fill generation 1 and leaves 0 for a table never filled.
    m_generation = MaterialGenerations().fetch_add(1, std::memory_order_acq_rel) + 1;
}

void MaterialTable::AppendMaterial(MaterialRefList& list, int32_t material, uint8_t sync) const
{
    // Handled before the lookup, because Get(-1) would return the default record and its textures
    // could enter the list. Other ids without a valid record do take that path, and their
    // reference carries the default record's id, not the one asked for.
    if (material == -1) {
        list.Push(MaterialRef());
        return;
    }
    list.Append(Get(material), sync);
}

}  // namespace mrv
