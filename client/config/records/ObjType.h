// The object (item) definition record: names and descriptions, the ground and inventory option
// texts with their cursors, cost and stacking, the ground, icon and worn models with their
// recolours, retextures and scale, the stack variants, the template pairs the object list
// completes the record from, and parameters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/config/ByteString.h"
#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

class AssetWorkerPool;
class ObjTypeList;
class SceneRenderer;
class WornObjOverride;
struct AssetRequestHandle;
struct ObjModelCharacter;

// The models an object shows when worn by one body type: body models 1-3, head models 1-2,
// and the offset that moves every part.
struct ObjWornSet {
    int32_t models[5] = {-1, -1, -1, -1, -1};
    float offset[3] = {0.0f, 0.0f, 0.0f};
};

// A (link, template) pair of object ids; 65535 is none.
struct ObjTemplatePair {
    uint16_t link = 65535;
    uint16_t templateId = 65535;
};

class ObjType : public DefinitionType {
public:
    static constexpr const char* kTypeName = "ObjType";
    static constexpr size_t kGroundOptionCount = 6;
    static constexpr size_t kInventoryOptionCount = 5;
    static constexpr uint16_t kNone16 = 65535;

    // Defaults; with a list, its default option texts.
    ObjType(TypeList* list, int32_t id);
    ~ObjType() override;

    // Sets the opcode-15 flag, then the common loop.
    const ArchiveStatus* Decode(PacketT& buffer) override;
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // A non-zero opcode-96 byte clears the opcode-15 flag.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    void CopyGroundOptions(const ObjTypeList& list);
    void CopyInventoryOptions(const ObjTypeList& list);
    // Completes this record from a template T and a link L in mode 0 (pair 0), 1, 2 or 3;
    // optionText is the inventory option 5 text of modes 1-3 (null for none).
    void ApplyTemplate(int32_t mode, const ObjType& templateRecord, const ObjType& link, const char* optionText);
    // Members content removal: the list's default option texts and none of the opcode-115,
    // 65 and 15 values or the opcode-132 list.
    void StripMembersContent(const ObjTypeList& list);
    // Drops the record's reference to its parameters.
    void DropParams() { SetParams(nullptr); }

    std::array<ByteString, kGroundOptionCount> groundOptions;
    std::array<ByteString, kInventoryOptionCount> inventoryOptions;
    ByteString name;
    ByteString description;
    ByteString altDescription;
    bool members = false;
    // Entry n is the cursor of option n + 1; empty, or 6 (ground) and 5 (inventory) entries.
    Array<int32_t> groundCursors;
    Array<int32_t> inventoryCursors;
    Array<int32_t> idList132;
    // 0 does not stack, 1 stacks, 2 the second stacking mode.
    uint8_t stackMode = 0;
    bool flag156 = true;
    bool randomPlacement = false;
    int32_t cost = 1;
    // Empty, or ten entries once one of opcodes 100-109 is read.
    Array<int32_t> stackIds;
    Array<int32_t> stackThresholds;
    uint8_t byte115 = 0;
    bool flag65 = false;
    int32_t value69 = 100;
    bool flag15 = false;
    uint8_t byte96 = 0;
    bool flag167 = false;
    bool nameColourGiven = false;
    int32_t nameColour = 0;
    uint16_t category = kNone16;
    bool flag168 = true;
    int32_t model = -1;
    Array<uint16_t> recolourFind;
    Array<uint16_t> recolourReplace;
    Array<uint8_t> byteList42;
    // 255 for a clear bit of the mask.
    Array<uint8_t> recolourSlots;
    Array<uint16_t> retextureFind;
    Array<uint16_t> retextureReplace;
    Array<uint8_t> retextureSlots;
    int16_t lightnessOffset = 0;
    int16_t value114 = 0;
    uint8_t byte134 = 0;
    float scale[3] = {0.0f, 0.0f, 0.0f};
    bool scaleGiven = false;
    uint16_t iconZoom = 2000;
    uint16_t iconAngleX = 0;
    uint16_t iconAngleY = 0;
    uint16_t iconAngleZ = 0;
    int32_t iconOffsetX = 0;
    int32_t iconOffsetY = 0;
    // Only ever copied from a template.
    int32_t iconOffsetZ = 0;
    // 255 is none.
    uint8_t wornSlot = 255;
    uint8_t wornSlot2 = 255;
    uint8_t wornSlot3 = 255;
    ObjWornSet worn[2];
    ObjTemplatePair templates[4];
    uint16_t countUnit = 0;
    ByteString altName;

    // The record to show for a stack of count: this object below 2 or without a matching slot,
    // else the object of the last slot whose non-zero threshold count reaches, taken from the
    // list (null while that record is not loaded: ask again later). The pointer is the list's
    // and is used at once.
    ObjType* GetStackVariant(int32_t count);

    // Model getters (client/definitionmodels, mrv_definition_models). Ready with the model in
    // the handle, or with the handle untouched when the object has no such model; Pending
    // while files, a build, the renderer or the worker pool are not ready; Missing for a
    // model file the content lacks. character (may be null) brings its own cache and palettes.
    const ArchiveStatus* GetModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                  ObjModelCharacter* character);
    // bodyType 0 or 1 picks the worn set; override (may be empty) replaces the object's sets
    // and replacements.
    const ArchiveStatus* GetWornBodyModel(SceneRenderer* renderer, AssetWorkerPool& workers,
                                          AssetRequestHandle& handle, int32_t bodyType,
                                          const std::shared_ptr<WornObjOverride>& override, int32_t lightnessDelta,
                                          const std::shared_ptr<ObjModelCharacter>& character);
    const ArchiveStatus* GetWornHeadModel(SceneRenderer* renderer, AssetWorkerPool& workers,
                                          AssetRequestHandle& handle, int32_t bodyType,
                                          const std::shared_ptr<WornObjOverride>& override, int32_t lightnessDelta,
                                          const std::shared_ptr<ObjModelCharacter>& character);

private:
    void SetStackVariant(size_t slot, int32_t id, int32_t threshold);
    void SetCursor(Array<int32_t>& cursors, size_t count, size_t slot, int32_t value);
};

}  // namespace mrv
