// The records mesh parts and billboard pieces are made of: face groups and runs, label maps,
// bone vertex groups and the vertex formats of both kinds of geometry.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace mrv {

inline constexpr int kModelLodLevels = 5;

struct IndexRange {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    bool operator==(const IndexRange&) const = default;
};

struct FaceGroup {
    int32_t tilePosition = -1;
    uint8_t priority = 0;
    int32_t materialIndex = -1;  // -1 = default material
    int32_t secondKey = -1;      // billboard pieces: a second material index
    uint16_t tint = 64;
    std::array<IndexRange, kModelLodLevels> lodRange{};
    IndexRange vertexRange;
    bool operator==(const FaceGroup&) const = default;
};

// Consecutive face groups with one tile position.
struct FaceRun {
    int32_t tilePosition = -1;
    std::array<IndexRange, kModelLodLevels> lodRange{};
    bool operator==(const FaceRun&) const = default;
};

// A label of the model file and its local id (the low byte is used); sorted by label, unique.
struct LabelMapEntry {
    uint16_t label = 0;
    uint16_t localId = 0;
    bool operator==(const LabelMapEntry&) const = default;
};

struct BoneVertexGroup {
    uint16_t boneId = 0;
    std::vector<uint16_t> vertices;
    bool operator==(const BoneVertexGroup&) const = default;
};

// The vertex list of the bone's group in the list sorted by bone id, inserting an empty group
// at its sorted place when there is none.
std::vector<uint16_t>& FindOrInsertBoneVertexGroup(std::vector<BoneVertexGroup>& groups, uint16_t boneId);

// Float position of a mesh-part vertex before quantisation.
struct ModelPartPosition {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint8_t boneId = 0;   // local bone id, 0 = none
    uint8_t extraId = 0;  // local extra-label id, 0 = none
    uint8_t spare[2] = {0, 0};
    bool operator==(const ModelPartPosition&) const = default;
};
static_assert(sizeof(ModelPartPosition) == 16);

// Vertex stream 0 of a mesh part.
struct QuantisedPosition {
    int16_t x = 0, y = 0, z = 0;
    uint8_t boneId = 0;
    uint8_t extraId = 0;
    bool operator==(const QuantisedPosition&) const = default;
};
static_assert(sizeof(QuantisedPosition) == 8);

// Vertex stream 1 of a mesh part.
struct ModelPartVertex {
    uint8_t texCoords[4] = {0, 0, 0, 0};
    int8_t normal[3] = {0, 0, 0};  // unit vector x 127
    uint8_t batchFlags = 0;
    int8_t tangent[4] = {0, 0, 0, 0};
    uint8_t colour[4] = {0, 0, 0, 0};  // R, G, B, A
    uint8_t unwhitenedColour[3] = {0, 0, 0};
    uint8_t tileLevel = 0;
    uint8_t materialSlot[2] = {0, 0};  // X, Y: one little-endian 16-bit value
    uint8_t tileX = 0;
    uint8_t tileZ = 0;
    bool operator==(const ModelPartVertex&) const = default;
};
static_assert(sizeof(ModelPartVertex) == 24);

// Vertex format of a billboard piece.
struct BillboardVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float depthOffset = 0.0f;
    uint8_t colour[4] = {0, 0, 0, 0};
    float width = 0.0f, height = 0.0f;
    uint8_t slotX = 0, slotY = 0;
    uint8_t u = 0, v = 0;
    uint8_t boneId = 0;
    uint8_t labelId = 0;
    uint8_t billboardLabel2 = 0;  // twice the local billboard-label index
    uint8_t pad = 0;

    // Slot X in the low byte.
    uint16_t Slot() const { return uint16_t(slotX | (slotY << 8)); }
    void SetSlot(uint16_t slot)
    {
        slotX = uint8_t(slot & 0xFF);
        slotY = uint8_t(slot >> 8);
    }
    bool operator==(const BillboardVertex&) const = default;
};
static_assert(sizeof(BillboardVertex) == 36);

// The 16-bit-position form of a billboard vertex that compact uploads store.
struct CompactBillboardVertex {
    int16_t position[4] = {0, 0, 0, 0};  // x, y, z, depth offset: truncated, low 16 bits kept
    uint8_t colour[4] = {0, 0, 0, 0};
    float width = 0.0f, height = 0.0f;
    uint8_t slotX = 0, slotY = 0;
    uint8_t u = 0, v = 0;
    uint8_t boneId = 0;
    uint8_t labelId = 0;
    uint8_t billboardLabel2 = 0;
    uint8_t pad = 0;
};
static_assert(sizeof(CompactBillboardVertex) == 28);

}  // namespace mrv
