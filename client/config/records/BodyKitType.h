// The body kit definition record: one selectable part of a player character's body, its
// body and head model ids, recolour and retexture tables and their index lists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/config/records/RecolourTables.h"

namespace mrv {

class AssetWorkerPool;
struct CharacterAppearanceColours;
class SceneRenderer;
struct AssetRequestHandle;

class BodyKitType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr const char* kPoolName = "BodyKitTypePool";
    static constexpr const char* kTypeName = "BodyKitType";
    static constexpr uint32_t kModelArchive = 47;
    static constexpr size_t kHeadModelCount = 5;

    BodyKitType(TypeList* list, int32_t id) : DefinitionType(list, id) { headModelIds.fill(-1); }

    // Opcodes 1 to 64; any other opcode reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // Whether the head getter has nothing to build: no head id other than -1.
    bool HasNoHead() const;

    // The kit's body or head part model, assembled on the asset workers into the caller's handle:
    // Ready once the handle holds the finished model (the head also when it has nothing to
    // build), Pending while anything is outstanding, Missing for an absent model file. The job
    // scales the lightness by lightness / 128 unless it is 0, and recolours with the appearance's
    // colour choices when one is given. Game thread only; the code is in client/definitionmodels.
    const ArchiveStatus* GetBodyModel(SceneRenderer& context, AssetWorkerPool& pool, AssetRequestHandle& handle,
                                      uint16_t lightness,
                                      const std::shared_ptr<const CharacterAppearanceColours>& appearance) const;
    const ArchiveStatus* GetHeadModel(SceneRenderer& context, AssetWorkerPool& pool, AssetRequestHandle& handle,
                                      uint16_t lightness,
                                      const std::shared_ptr<const CharacterAppearanceColours>& appearance) const;

    int32_t bodySlot = -1;
    // -1 entries hold no model.
    std::vector<int32_t> bodyModelIds;
    std::array<int32_t, kHeadModelCount> headModelIds;
    RecolourTable recolour;
    std::vector<int32_t> recolourIndices;
    RecolourTable retexture;
    std::vector<int32_t> retextureIndices;
    bool flag = false;
};

}  // namespace mrv
