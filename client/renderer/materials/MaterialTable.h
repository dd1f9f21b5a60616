// The renderer's material records by material id (converted from the material definitions),
// the default record every other id gives, the references that material lists are made of
// and the texturing level that decides which textures a reference keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "client/renderer/materials/MaterialDefinition.h"

namespace mrv {

struct MaterialRecord {
    uint8_t valid = 0;
    uint8_t twoLevel = 0;
    int32_t id = -1;
    int32_t textureSize = 0;
    uint8_t hasTexture0 = 0, texture1A = 0, flag14 = 0, texture1B = 0, standaloneTexture = 0;
    uint8_t kindIs6 = 0, kindIs1 = 0;
    int32_t texture0 = -1, texture1 = -1;
    uint8_t flag28 = 0, flag29 = 0;
    float specular = 0.0f;
    uint8_t flags36[4] = {0, 0, 0, 0};
    int32_t textureA = -1, textureB = -1, textureC = -1;
    int32_t sizeA = 0, sizeB = 0, sizeC = 0;
    uint32_t emissiveColour = 0;
    float emissiveScale = 0.0f, fresnelExponent = 0.0f, nonMetalSpecular = 0.0f;
    float blendLevel = 0.0f;  // two-level: how far vertex colours keep the face colour (1: fully)
    const MaterialDetailMode* detailMode = &MaterialDetailMode::kValues[0];
    int32_t value96 = 0, value100 = 0;
    float viewportMapScaleU = 0.0f, viewportMapScaleV = 0.0f, viewportMapAnimU = 0.0f, viewportMapAnimV = 0.0f;
    float uvAnimU = 0.0f, uvAnimV = 0.0f;
    uint8_t flags136[6] = {0, 0, 0, 0, 0, 0};  // 136..141; 139 keeps textures at texturing level 0
    float specularScale = 0.0f, normalScale = 0.0f, refraction = 0.0f, refraction2 = 0.0f, value160 = 0.0f;
    const MaterialShadingMode* shadingMode = &MaterialShadingMode::kValues[0];
    const MaterialAlphaMode* alphaMode = &MaterialAlphaMode::kValues[0];
    int32_t alphaThreshold = 255;
    const TextureWrapMode* wrapU = &TextureWrapMode::kValues[0];
    const TextureWrapMode* wrapV = &TextureWrapMode::kValues[0];
    uint32_t colour = 0;

    bool KeepsTexturesAtLevel0() const { return flags136[3] != 0; }
    // What model parts read of a record under their own names.
    bool Layered() const { return twoLevel != 0; }
    uint8_t T1() const { return hasTexture0; }
    uint8_t T2() const { return texture1A; }
    uint8_t T3() const { return texture1B; }
    uint8_t BlendAmount() const { return flag28; }
    uint8_t BrightnessBoost() const { return flag29; }
    // Texture alpha usage bits 0 to 2.
    uint8_t AlphaUsage(int bit) const { return flags36[bit]; }
    // Part flags 0x40, 0x80, 0x100, 0x200, 0x1000 and 0x2000 in that order.
    uint8_t PartFlag(int n) const { return flags136[n]; }
    int32_t EnvironmentMaterialIndex() const { return value96; }
    int32_t ViewportMapIndex() const { return value100; }
    // Refraction value A, the refractive index and value C.
    float RefractionA() const { return refraction; }
    float RefractiveIndex() const { return refraction2; }
    float RefractionC() const { return value160; }
    const float* BillboardParams() const { return &viewportMapScaleU; }
    bool IsOpaque() const { return alphaMode == &MaterialAlphaMode::kValues[0]; }

    // The records of the built-in materials: -1 and -2 one-level, -3 and -4 two-level.
    static MaterialRecord DefaultOneLevel(int32_t id = -1);
    static MaterialRecord DefaultTwoLevel(int32_t id = -3);
    // keepFlagAllowed: the device's class lets flag 139 be set.
    static MaterialRecord FromDefinition(const MaterialDefinition& definition, bool keepFlagAllowed);
};

// One element of a material list: what the texture atlas needs of a material.
struct MaterialRef {
    int32_t materialId = -1;
    uint8_t sync = 0;
    int32_t textures[3] = {-1, -1, -1};
    int32_t sizes[3] = {0, 0, 0};
};

class MaterialRefList {
public:
    static constexpr size_t kReserve = 32;

    MaterialRefList() { m_refs.reserve(kReserve); }
    // The reference of a record at the current texturing level.
    void Append(const MaterialRecord& record, uint8_t sync);
    void Append(const MaterialRecord& record, uint8_t sync, int32_t texturingLevel);
    void Push(const MaterialRef& ref) { m_refs.push_back(ref); }
    // Largest squares first: descending by the sum of the squared sizes.
    void Sort();

    size_t Size() const { return m_refs.size(); }
    bool Empty() const { return m_refs.empty(); }
    const MaterialRef& operator[](size_t i) const { return m_refs[i]; }
    MaterialRef& operator[](size_t i) { return m_refs[i]; }
    const std::vector<MaterialRef>& Refs() const { return m_refs; }

private:
    std::vector<MaterialRef> m_refs;
};

// The texture quality the "Texturing" preference's body sets, read from anywhere: 0, 1 or 2;
// 1 at start.
int32_t TextureQualityLevel();
void SetTextureQualityLevel(int32_t level);

// The generation of the last filled material table (0 before the first fill); every fill of
// any table takes the next one.
uint32_t CurrentMaterialGeneration();

class MaterialTable {
public:
    // Record n when n is not -1, below the count and valid; otherwise the default record.
    const MaterialRecord& Get(int32_t material) const
    {
        if (material >= 0 && size_t(material) < m_records.size() && m_records[size_t(material)].valid != 0) {
            return m_records[size_t(material)];
        }
        return m_default;
    }
    // The renderer's per-tick step while the table is empty: loads the definitions and, once
    // they are in, converts them. True once the table is filled.
    bool Update(MaterialDefinitionList& definitions);
    void Fill(const MaterialDefinitionList& definitions);
    bool IsFilled() const { return m_filled; }
    // The generation of this table's last fill (0: never filled).
    uint32_t Generation() const { return m_generation; }
    // The reference of material n (-1: the empty reference, sync 0).
    void AppendMaterial(MaterialRefList& list, int32_t material, uint8_t sync) const;

    std::vector<MaterialRecord>& Records() { return m_records; }
    const std::vector<MaterialRecord>& Records() const { return m_records; }
    MaterialRecord& Default() { return m_default; }

private:
    std::vector<MaterialRecord> m_records;
    MaterialRecord m_default;
    bool m_filled = false;
    uint32_t m_generation = 0;
};

}  // namespace mrv
