// A player's composed looks: per body slot a kit part or a worn item with its customisation,
// two sets of ten colours, a body type and an NPC transform, the edits client scripts make to
// them and the two temporary slot overrides of animation sequences. Every edit drops what the
// appearance built, so that the next model request builds again. Created shared
// (CreateCharacterAppearanceModel) with a weak reference to itself; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/config/NestedArray.h"
#include "client/definitionmodels/CharacterAppearanceColours.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/scene/entities/PlayerAppearance.h"
#include "core/container/SharedObjectPool.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class AssetWorkerPool;
class SceneRenderer;
class VarDomain;
struct ArchiveStatus;
struct ObjModelCharacter;
class Model;

class CharacterAppearanceModel : public CharacterAppearanceColours, public IDeviceListener {
public:
    using Slot = EntityUpdateBlock::Slot;
    static constexpr uint16_t kPartBuildValue = 64;
    static constexpr int32_t kNoItem = 65535;
    // The slot each script kit index edits.
    static constexpr std::array<int32_t, 8> kKitSlots = {8, 11, 4, 6, 9, 7, 10, 0};

    struct SlotOverride {
        struct Hidden {
            uint32_t slot = 0;
            int32_t savedItemId = -1;
            std::shared_ptr<ItemCustomisation> savedCustomisation;
        };
        bool active = false;
        int32_t savedItemId = -1;
        std::shared_ptr<ItemCustomisation> savedCustomisation;
        std::vector<Hidden> hidden;
    };

    // Registers as a listener of device group 1; the slot count comes from the body slot
    // defaults of records (none: no slots).
    CharacterAppearanceModel(const AppearanceRecords& records, DefinitionManager* definitionManager,
                             VarDomain* variables);
    ~CharacterAppearanceModel() override;

    // A decoded body block.
    void SetAppearance(const std::vector<Slot>& slotPairs,
                       const std::vector<std::shared_ptr<ItemCustomisation>>& customisations,
                       const std::array<uint8_t, kColourSlots>& newColours,
                       const std::array<uint8_t, kColourSlots>& newSecondary, int32_t newBodyType,
                       int32_t newNpcTransformId);

    // Script edits; an index outside its range (kit 0..7 with its table slot present, colour
    // 0..9, a slot below the slot count) changes nothing.
    void SetKitPart(int32_t kitIndex, int32_t kitPartId);
    void SetColour(int32_t index, uint8_t value);
    void SetSecondaryColour(int32_t index, uint8_t value);
    void SetBodyType(int32_t value);
    void SetWornItem(int32_t slot, int32_t wornItemId);

    // A sequence's two override values (-1 clears, 65535 no item, else an item id).
    void ApplySlotOverrides(int32_t first, int32_t second);
    // which: 0 the first override, 1 the second. True when anything changed.
    bool SetSlotOverride(int32_t which, int32_t slot, int32_t itemId);
    bool ClearSlotOverride(int32_t which, int32_t slot);
    // which: non-zero the first override, 0 the second.
    bool ReleaseOverride(int32_t which);

    // One of the last four distinct appearances with the model built for it; lastUse -1 empty.
    struct Snapshot {
        int32_t bodyType = -1;
        std::vector<Slot> slots;
        std::vector<std::shared_ptr<ItemCustomisation>> customisations;
        std::array<uint8_t, kColourSlots> colours{};
        std::array<uint8_t, kColourSlots> secondaryColours{};
        bool Matches(const Snapshot& other) const;
    };
    struct RecentModel {
        int64_t lastUse = -1;
        Snapshot snapshot;
        std::shared_ptr<AssetRequestHandle> handle;
    };
    static constexpr size_t kRecentModels = 4;

    // The composed body (head): with allowTransform and a transform, the NPC's own model;
    // Ready with the model in out, Pending while parts load or build (every part is asked in
    // the same call), Missing when a part is missing. Main thread.
    const ArchiveStatus* GetBodyModel(bool allowTransform, SceneRenderer& renderContext, AssetWorkerPool& workers,
                                      AssetRequestHandle& out);
    const ArchiveStatus* GetHeadModel(bool allowTransform, SceneRenderer& renderContext, AssetWorkerPool& workers,
                                      AssetRequestHandle& out);
    // A head of the given parts in place of the slots' (each a kit part, else a worn item
    // without customisation, else nothing), in this appearance's colours and body type. The
    // last list asked for is kept with its build; another list builds again. Not kept in the
    // recent heads.
    const ArchiveStatus* GetHeadModel(bool allowTransform, SceneRenderer& renderContext, AssetWorkerPool& workers,
                                      AssetRequestHandle& out, const std::vector<Slot>& headParts);

    // Drops the composed body and head; the next request rebuilds them.
    void ReleaseModels();
    // Everything built is dropped (device loss).
    void ReleaseAll();
    void OnDeviceLost() override { ReleaseAll(); }
    void OnDeviceReset(int32_t phase) override
    {
        if (phase == 0) ReleaseAll();
    }

    uint64_t GetLastChangeTime() const { return lastChangeTime; }
    // The colour sources and palettes of the group-3 defaults the part builds recolour with;
    // empty lists without the record.
    const UInt16Lists& GetColourSources() const;
    const UInt16ListTable& GetColourPalettes() const;
    const UInt16Lists& GetSecondaryColourSources() const;
    const UInt16ListTable& GetSecondaryColourPalettes() const;
    // How many times the composed models were dropped (edits that changed something).
    uint64_t ModelReleases() const { return m_modelReleases; }
    // How many body and head models were merged from their parts.
    uint64_t Merges() const { return m_merges; }
    Snapshot CurrentSnapshot() const;

    std::weak_ptr<CharacterAppearanceModel> weakSelf;
    DefinitionManager* definitionManager = nullptr;
    VarDomain* varContext = nullptr;
    AppearanceRecords records;
    std::vector<Slot> slots;
    std::vector<std::shared_ptr<ItemCustomisation>> itemCustomisations;
    int32_t bodyType = -1;
    int32_t npcTransformId = -1;
    uint16_t partBuildValue = kPartBuildValue;
    uint64_t lastChangeTime = 0;
    std::array<SlotOverride, 2> slotOverrides;
    std::vector<AssetRequestHandle> bodyPartHandles;
    AssetRequestHandle bodyHandle;
    std::vector<AssetRequestHandle> headPartHandles;
    AssetRequestHandle headHandle;
    // The head of the last override list asked for, with its parts.
    std::vector<Slot> overrideHeadParts;
    std::vector<AssetRequestHandle> overrideHeadPartHandles;
    AssetRequestHandle overrideHeadHandle;
    std::array<RecentModel, kRecentModels> recentBodies;
    std::array<RecentModel, kRecentModels> recentHeads;
    // The worn items' model cache in this appearance's colours.
    std::shared_ptr<ObjModelCharacter> objectModelCache;

private:
    void DropPartHandles(size_t slot);
    void DropAllPartHandles();
    // The override slot and hidden list of the body slot defaults (-1, none without them).
    int32_t OverrideSlot(int32_t which) const;
    std::vector<int32_t> OverrideHiddenSlots(int32_t which) const;
    uint64_t FrameTime() const;

    const ArchiveStatus* GetModel(bool head, bool allowTransform, SceneRenderer& renderContext,
                                  AssetWorkerPool& workers, AssetRequestHandle& out);
    void ClearRecent();
    // Asks every source's part into its handle: Ready when all are, Missing when one is.
    const ArchiveStatus* AskParts(bool head, const std::vector<Slot>& sources,
                                  const std::vector<std::shared_ptr<ItemCustomisation>>& customisations,
                                  std::vector<AssetRequestHandle>& parts, SceneRenderer& renderContext,
                                  AssetWorkerPool& workers);
    // One renderable model merged from the parts' results.
    std::shared_ptr<Model> Compose(const std::vector<AssetRequestHandle>& parts, SceneRenderer& renderContext);

    uint64_t m_modelReleases = 0;
    uint64_t m_merges = 0;
};

// The pool of the recent tables' shared handle copies (256 blocks, then the heap).
SharedObjectPool<AssetRequestHandle>& AppearanceHandlePool();

std::shared_ptr<CharacterAppearanceModel> CreateCharacterAppearanceModel(const AppearanceRecords& records,
                                                                         DefinitionManager* definitionManager,
                                                                         VarDomain* variables);

}  // namespace mrv
