// The effect animation definition record: the model of a graphic effect, the sequence played
// on it, and how the model is resized, recoloured, retextured, lit, turned and fitted to the
// ground.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/DefinitionType.h"
#include "client/config/records/RecolourTables.h"

namespace mrv {

class Model;
class SceneRenderer;

class EffectAnimType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 256;
    static constexpr const char* kPoolName = "EffectAnimTypePool";
    static constexpr const char* kTypeName = "EffectAnimType";
    static constexpr uint32_t kModelArchive = 47;
    // Ops 9, 15 and 16.
    static constexpr int32_t kGroundFitMode = 3;
    static constexpr int32_t kDefaultGroundFit = 0x2020;

    EffectAnimType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 to 46; any other opcode reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The factor the model's lightness is scaled by: the stored lightness as an unsigned
    // 16-bit value.
    uint16_t LightnessFactor() const { return uint16_t(lightness); }

    // The effect's renderable model: from the list's model cache, else built here from its model
    // file without waiting (Ready). Pending or Missing for the file, with an empty reference;
    // empty and status untouched while the renderer cannot take models. Game thread only; the
    // code is in client/definitionmodels.
    std::shared_ptr<Model> GetModel(const ArchiveStatus*& status, SceneRenderer& context) const;

    // -1 without op 1: the effect has no model.
    int32_t modelId = -1;
    // -1: no animation.
    int32_t animationId = -1;
    RecolourTable recolour;
    RecolourTable retexture;
    float resizeHorizontal = 1.0f;
    float resizeVertical = 1.0f;
    // Radians.
    float rotation = 0.0f;
    bool playsOnce = false;
    // 0: none.
    int32_t groundFitMode = 0;
    int32_t groundFitParameter = 0;
    bool visibleInSpecialViews = true;
    int16_t lightness = 64;
};

}  // namespace mrv
