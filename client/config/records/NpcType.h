// The NPC definition record: name and six options, body and head models with their recolours,
// retextures, scale, lightness, tint and per-model offsets, a bounding box, the variants chosen
// by a variable or bit-variable, the icon defaults of opcode 102, parameters and the values the
// entity and interface code read (named after the opcode that sets them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/config/ByteString.h"
#include "client/config/DefinitionType.h"
#include "client/config/RecordVectors.h"
#include "client/protocol/StaticConstants.h"
#include "core/container/Array.h"

namespace mrv {

class AssetWorkerPool;
class DefinitionManager;
class MapVarDefinitions;
class ModelOverride;
class SceneRenderer;
class VarDomain;
struct AssetRequestHandle;
struct ClientDefaults;

// Two rows of four floats, as opcode 179 gives them.
struct NpcBoundingBox {
    float rows[2][4] = {};
};

class NpcType : public DefinitionType {
public:
    static constexpr const char* kTypeName = "NpcType";
    static constexpr int32_t kOptionCount = 6;
    static constexpr int32_t kLanguageCount = 7;
    // An option index of 6 means no option qualified.
    static constexpr int32_t kNoOption = 6;

    // Option 5 is the list language's examine text.
    NpcType(TypeList* list, int32_t id);
    ~NpcType() override;

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // Resolves the mode flag from the launch mode and the attack, examine and first options.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    // The attack and examine texts of a language index (language 0's outside 0..6).
    static const char* AttackText(int32_t language);
    static const char* ExamineText(int32_t language);
    // The list's option flag: clear empties options 150-154 (true outside an NpcTypeList).
    bool OptionFlag() const;

    // Model getters and the variant choice (client/definitionmodels, mrv_definition_models).
    // The record that stands for this one now: itself without a domain or variants; empty
    // with notFound set when the chosen variant is -1; empty while the variant loads.
    std::shared_ptr<NpcType> ResolveTransform(VarDomain* domain, MapVarDefinitions* definitions, bool& notFound);
    // The body (head) model into the handle: Ready (an empty handle when the NPC has no
    // model), Pending while files, a build, the renderer or the worker pool are not ready,
    // Missing for a model file the content lacks or a variant chain of more than 8 steps.
    // objDefaults gives the palette tables of a customisation record of a non-zero kind.
    const ArchiveStatus* GetBodyModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                      const ModelOverride* custom, VarDomain* domain, MapVarDefinitions* definitions,
                                      const ClientDefaults* objDefaults);
    const ArchiveStatus* GetHeadModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                      const ModelOverride* custom, VarDomain* domain, MapVarDefinitions* definitions,
                                      const ClientDefaults* objDefaults);
    // The same with the manager's variables and defaults (null: none).
    const ArchiveStatus* GetBodyModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                      const ModelOverride* custom, VarDomain* domain, DefinitionManager* manager);
    const ArchiveStatus* GetHeadModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                      const ModelOverride* custom, VarDomain* domain, DefinitionManager* manager);
    // kind 0 body, 1 head: the list's cache, its pending builds, else a new build of ids (or
    // the customisation's own list).
    const ArchiveStatus* GetOrBuildModel(int32_t kind, SceneRenderer* renderer, AssetWorkerPool& workers,
                                         AssetRequestHandle& handle, const Array<int32_t>& ids,
                                         const ModelOverride* custom, const ClientDefaults* objDefaults);

    std::array<InlineByteString<24>, kOptionCount> options;
    ByteString name;
    // Empty, or six entries (-1 until set) once opcode 137 or 170-175 is read.
    Array<int32_t> idSlots;
    int32_t value137 = -1;
    Array<int32_t> idList160;
    // Opcode 102: per bit of its mask an (id, value) pair, -1 where the bit is clear.
    InlineIntVector<8> pairedIds;
    InlineIntVector<8> pairedValues;
    int32_t value139 = -1;
    int32_t overlayIconId = -1;
    int32_t value123 = -1;
    // -1 until PostDecode, then 0 or 1.
    int32_t modeFlag = -1;
    int32_t value95 = -1;
    bool flag178 = true;
    int32_t pair181[2] = {-1, 0};
    int32_t firstOptionIndex = kNoOption;
    int32_t attackOptionIndex = kNoOption;
    int32_t examineOptionIndex = kNoOption;
    Array<int32_t> bodyModels;
    Array<int32_t> headModels;
    Float3Vector bodyModelOffsets;
    Array<uint16_t> recolourFind;
    Array<uint16_t> recolourReplace;
    Array<uint8_t> byteList42;
    Array<int32_t> recolourSlots;
    Array<uint16_t> retextureFind;
    Array<uint16_t> retextureReplace;
    Array<int32_t> retextureSlots;
    // Hue, saturation, lightness, weight (0: no blend).
    uint8_t colourBlend[4] = {0, 0, 0, 0};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    int16_t lightnessFactor = 64;
    // Opcodes 39 and 101.
    int16_t value39 = 0;
    bool flag169 = true;
    int32_t value180 = 0;
    int32_t value165 = 0;
    std::unique_ptr<NpcBoundingBox> bounds;
    // -1 / 0 / 1.
    int32_t size1Override = -1;
    bool flag182 = false;
    int32_t value184 = 9;
    int32_t moveAnimSet = -1;
    int32_t size = 1;
    bool flag99 = false;
    bool flag143 = false;
    bool flag141 = false;
    // In 2048ths of a turn.
    int32_t turnAngle = 32;
    bool flag107 = true;
    bool flag109 = true;
    bool flag111 = true;
    int32_t value119 = 0;
    float value125 = 3.1415927f;
    // Points into EnumConstantsMinus1To3: the constant of value byte, at position byte + 1.
    const int32_t* class128 = &EnumConstantsMinus1To3[2];
    bool flag93 = true;
    int32_t value142 = -1;
    // N + 1 NPC ids, then the default (-1 for opcode 106).
    Array<int32_t> variants;
    int32_t variantVar = -1;
    int32_t variantVarBit = -1;
    bool flag134 = false;
    int32_t values134[4] = {-1, -1, -1, -1};
    int32_t byte134 = 0;
    int32_t value168 = 0;
    int32_t value140 = 255;
    int32_t pair164[2] = {256, 256};

private:
    void DecodeVariants(PacketT& buffer, bool withDefault);
    void DecodeIconDefaults(PacketT& buffer);
    void DecodeOffsets(PacketT& buffer);
    void SetIdSlot(size_t slot, int32_t value);
};

}  // namespace mrv
