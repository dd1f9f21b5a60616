// Material definitions: group 0 of the material archive, one file per material id in a
// one-level or a two-level big-endian format, decoded all at once when the group is in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

class ArchiveStore;
struct ArchiveInfo;

// Small enumerations of material data: static values that records point to and compare by
// identity.
struct MaterialShadingMode {
    int32_t value;
    static const MaterialShadingMode kValues[6];
};
struct MaterialDetailMode {
    int32_t value;
    static const MaterialDetailMode kValues[3];
};
struct MaterialAlphaMode {
    int32_t value;
    static const MaterialAlphaMode kValues[3];
};
struct TextureWrapMode {
    int32_t value;
    static const TextureWrapMode kValues[4];
};
// Null for an index outside 0..3.
const TextureWrapMode* GetTextureWrapMode(int32_t index);

struct MaterialDefinition {
    static constexpr uint32_t kFloatOneBits = 0x3F800000u;

    uint8_t valid = 0;
    int32_t id = -1;
    uint8_t twoLevel = 0;
    int32_t textureSize = 64;
    uint8_t hasTexture0 = 0, texture1A = 0, flag14 = 0, texture1B = 0, standaloneTexture = 0;
    int32_t texture0 = -1, texture1 = -1;
    uint8_t flag28 = 0, flag29 = 0;
    float specular = 0.0f;
    uint8_t hasDetail = 0;
    int32_t kind = 0;
    int32_t value48 = 0;
    int32_t value52 = 0;
    uint8_t flag56 = 0;
    int32_t value60 = 0;
    uint8_t flag64 = 0, flag65 = 0, flag66 = 0, flag67 = 0;
    int32_t value68 = 0;
    uint8_t keepLevel0 = 0;
    int32_t textureA = -1, textureB = -1, textureC = -1;
    int32_t sizeA = 0, sizeB = 0, sizeC = 0;
    uint32_t value80 = kFloatOneBits;
    uint32_t emissiveColour = 0;
    float emissiveScale = 32.0f, fresnelExponent = 5.0f, nonMetalSpecular = 0.03f;
    const MaterialDetailMode* detailMode = &MaterialDetailMode::kValues[0];
    float uvAnimU = 0.0f, uvAnimV = 0.0f;
    int32_t value96 = -1, value100 = -1;
    float viewportMapScaleU = 0.0f, viewportMapScaleV = 0.0f;
    float viewportMapAnimU = 0.0f, viewportMapAnimV = 0.0f;
    uint8_t flag136 = 0, flag137 = 1, flag138 = 1;
    float specularScale = 0.0f, normalScale = 1.0f;
    float refraction = 0.0f, refraction2 = 1.0f, value160 = 0.0f;
    const MaterialShadingMode* shadingMode = &MaterialShadingMode::kValues[1];
    const MaterialAlphaMode* alphaMode = &MaterialAlphaMode::kValues[0];
    int32_t alphaThreshold = 255;
    const TextureWrapMode* wrapU = &TextureWrapMode::kValues[0];
    const TextureWrapMode* wrapV = &TextureWrapMode::kValues[0];
    uint16_t colour = 0;
    uint8_t flag140 = 0, flag141 = 0;

    static void SetDefaults(MaterialDefinition* records, size_t n);
};

// Texels of a size code: 0..4 give 64..1024, anything else 0.
int32_t MaterialTextureSize(int32_t code);
// A signed 16-bit texture-coordinate animation value.
float MaterialFixedPoint(int16_t value);
// Decodes one file into def (id set by the caller). A file that ends early or holds a
// shading, detail, alpha or wrap value outside the listed ones is refused with the reason in
// why, and def is left at the defaults.
bool DecodeMaterialDefinition(MaterialDefinition& def, const uint8_t* data, size_t size, std::string* why);

class MaterialDefinitionList {
public:
    MaterialDefinitionList(ArchiveStore* store, const ArchiveInfo* archive, int32_t decoded = 0, int32_t slots = 0);

    // True once the records exist; false while group 0 is not in memory.
    bool Load();
    void Clear();

    bool IsLoaded() const { return !m_records.empty(); }
    int32_t DecodedCount() const { return m_decoded; }
    int32_t SlotCount() const { return m_slots; }
    // The slot count + 1 records; the last one stays at the defaults.
    const std::vector<MaterialDefinition>& Records() const { return m_records; }

private:
    ArchiveStore* m_store;
    const ArchiveInfo* m_archive;
    int32_t m_decoded;
    int32_t m_slots;
    std::vector<MaterialDefinition> m_records;
};

}  // namespace mrv
