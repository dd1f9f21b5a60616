// The sky box definition record: the model file the sky box is built from and the material whose
// texture the environment fetches for the sky. The other fields are decoded and kept; nothing
// reads them.
#pragma once

#include <cstdint>

#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

class AssetWorkerPool;
class SceneRenderer;
struct AssetRequestHandle;

class SkyBoxType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 16;
    static constexpr const char* kPoolName = "SkyBoxTypePool";
    static constexpr const char* kTypeName = "SkyBoxType";

    SkyBoxType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 to 6; any other opcode reads nothing. Never fails.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The sky box model, built at level 4 on the asset workers and kept in the list's model
    // cache: Ready when the handle holds it, Pending while it is requested or built or cannot be
    // requested yet, Missing when the models archive lacks it. Settles up to six finished builds
    // of the list per call. Game thread only; the code is in client/definitionmodels.
    const ArchiveStatus* GetModel(SceneRenderer& context, AssetWorkerPool& pool, AssetRequestHandle& handle) const;

    int32_t value1 = -1;
    // A second op 2 replaces the list.
    Array<uint16_t> ids2;
    int32_t value3 = -1;
    int32_t value4 = 0;
    // The group of the models archive that holds the sky box model (-1: none).
    int32_t modelId = -1;
    // The material whose texture is drawn as the sky (-1: none).
    int32_t materialId = -1;
};

// A record that only carries a parameter list (opcode 249).
class ParamSetType final : public DefinitionType {
public:
    static constexpr const char* kTypeName = "ParamSetType";

    ParamSetType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcode 249; any other opcode reads nothing. Always Ready: a cut list is the decode
    // loop's failure.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }
};

}  // namespace mrv
