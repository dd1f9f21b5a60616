// The merged static scenery of one batch of a map square: one merged model, one record per
// placed loc so that single locs can still be hidden, restored, found and highlighted, an
// entity of their own for the interactive ones, and the batch's ambient sound sources. The
// per-tick update and the drawing build on this. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/models/ModelEmitters.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/LocBatchInstanceEntity.h"
#include "core/container/Array.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Bounds.h"
#include "core/math/Vector.h"

namespace mrv {

class LocType;
class Model;

// One placed loc of a batch, as the batched build writes it.
struct LocBatchInstance {
    int32_t key = 0;
    int32_t level = 0;  // -1: never hidden in the roof-removal area
    int32_t renderLevel = 0;
    int32_t cutLevel = -1;
    int16_t heightOffsetA = 0, heightOffsetB = 0;
    int32_t tileX = 0, tileZ = 0;
    Vector3 position;
    int32_t sizeX = 1, sizeZ = 1;
    AABB bounds;
    uint8_t hasEntity = 0;
    // The placement an interactive instance links to (set at installation; empty when gone).
    std::shared_ptr<LocPlacementRecord> placement;
    int32_t locId = -1;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    LocBatchTransform placementTransform;
    uint8_t noHeightOffsetChange = 0;
    uint8_t emittersEnabled = 0;
    std::shared_ptr<LocType> definition;
    std::shared_ptr<LocBatchInstanceEntity> entity;
    uint8_t initiallyHidden = 0;
    int32_t extraValue = 0;
    uint8_t groundDecor = 0;
};

// One ambient sound source of a batch.
struct LocBatchSoundSource {
    int32_t loopSoundId = -1;
    int16_t volume = 0;
    int16_t extraRange = 0;
    int16_t innerRange = 0;
    int32_t rateMin = 256, rateMax = 256;
    Array<int32_t> randomSoundIds;
    int32_t intervalMin = 0, intervalMax = 0;
    uint8_t randomMode = 0;
    Vector3 position;
    int32_t worldFilter = -1;
};

// Instances hidden or highlighted, sorted by key; an entry lives only while a byte is set.
struct InstanceHideList {
    struct Entry {
        int32_t key = 0;
        uint8_t hideBits = 0;
        uint8_t highlightBits = 0;
    };

    uint8_t dirty = 0;
    uint8_t switchState = 0;
    uint8_t changed = 1;
    std::vector<Entry> entries;

    // The entry of the key, or null.
    Entry* Find(int32_t key);
    const Entry* Find(int32_t key) const;
    // The entry of the key, inserted at its sorted place when missing (both bytes 0 then; the
    // caller sets one).
    Entry& FindOrInsert(int32_t key);
    // Erases the key's entry when both its bytes are 0.
    void EraseIfEmpty(int32_t key);
    uint8_t HideBits(int32_t key) const
    {
        const Entry* e = Find(key);
        return e != nullptr ? e->hideBits : 0;
    }
};

struct WorldHighlightSettings;

// The highlight strength by distance: 0 at distance 0 or beyond the maximum; rising from 0.6
// to 1 up to the fade start distance, then falling by 0.001 a unit to 0.
float HighlightDistanceFactor(const WorldHighlightSettings& settings, float distanceSquared);

class LocBatchEntity : public LocEntityBase, public LocBatchGroup {
public:
    static constexpr uint8_t kSubtype = 2;
    // Hide bits.
    static constexpr uint8_t kHideRemoved = 0x01;
    static constexpr uint8_t kHideTileHidden = 0x02;
    static constexpr uint8_t kHideGroundDecor = 0x04;
    static constexpr uint8_t kAllHideBits = kHideRemoved | kHideTileHidden | kHideGroundDecor;
    // Highlight bits of list A.
    static constexpr uint8_t kHighlighted = 0x01;
    static constexpr uint8_t kHighlightFlash = 0x02;
    // A batch built after the first render fades in over this time from this value.
    static constexpr int32_t kFadeInMs = 300;
    static constexpr float kFadeInStart = -1.0f;
    // The draw flag every part and billboard of the merged model gets.
    static constexpr uint64_t kBatchDrawFlag = 0x800;

    // The arguments of a construction in one record.
    struct Arguments {
        SceneNode* node = nullptr;
        std::shared_ptr<EntityWorld> scene;
        uint8_t castsShadows = 0;
        uint8_t skipPass2 = 0;
        std::shared_ptr<Model> model;
        const std::vector<LocBatchInstance>* instances = nullptr;
    };

    // Takes the node like SceneEntity; the creator attaches it, sets its owner, hands over the
    // sound sources and applies the initial hides.
    LocBatchEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, uint8_t castsShadows, uint8_t skipPass2,
                   std::shared_ptr<Model> model, const std::vector<LocBatchInstance>& instances);
    explicit LocBatchEntity(const Arguments& arguments);
    static std::shared_ptr<LocBatchEntity> Construct(const Arguments& arguments);
    ~LocBatchEntity() override;

    // Withdraws the tile offsets of the shown instances, clears the highlights, drops the
    // model, the instances and the emitter renderables and stops the sounds.
    void OnRemove() override;
    // LocEntityBase: a batch is no single loc: no id, no change in place, no animation request,
    // empty definition references, no shape, rotation or footprint, the identity transform.
    int32_t GetLocId() const override { return -1; }
    bool CanApplyChange() const override { return false; }
    void SetBuildParameters(int32_t, int32_t, int32_t, int32_t) override {}
    const std::shared_ptr<LocType>& GetSecondDefinitionRef() const override { return NoDefinition(); }
    const std::shared_ptr<LocType>& GetDefinitionRef() const override { return NoDefinition(); }
    uint8_t GetShape() const override { return 0; }
    uint8_t GetRotation() const override { return 0; }
    LocBatchTransform GetPlacementTransform() const override { return {}; }
    int32_t GetSizeZ() const override { return 0; }
    int32_t GetSizeX() const override { return 0; }
    int32_t GetExtraValue() const override { return -1; }
    // The one empty definition reference every batch hands out.
    static const std::shared_ptr<LocType>& NoDefinition();

    // Scenery queries of the cell.
    bool RemoveInstanceAt(int32_t locId, int32_t level, int32_t x, int32_t z, uint8_t shape);
    void RestoreInstancesAt(std::shared_ptr<LocBatchInstanceEntity>& out, int32_t locId, int32_t level, int32_t x,
                            int32_t z, uint8_t shape, uint8_t rotation);
    const std::shared_ptr<LocBatchInstanceEntity>& FindInstanceEntity(int32_t level, int32_t x, int32_t z,
                                                                      uint8_t shape) const;
    const std::shared_ptr<LocBatchInstanceEntity>& FindInstanceEntityById(int32_t level, int32_t x, int32_t z,
                                                                          int32_t locId) const;
    // min and max: {level, x, y, z}; only min's level is compared.
    struct AreaCorner {
        int32_t level = 0;
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    void RestoreInstancesInArea(const AreaCorner& min, const AreaCorner& max);
    void ApplyInitialHides();

    // Hide lists.
    void HideInstance(LocBatchInstance& instance, uint8_t bits);
    void ClearHideBits(InstanceHideList& list, LocBatchInstance& instance, uint8_t bits);
    void ShowInstance(LocBatchInstance& instance, uint8_t bits);

    // Whether the requested shape matches an instance's shape: 23 and 24 only themselves,
    // otherwise the same class.
    static bool ShapeClassMatches(uint8_t requested, uint8_t instanceShape);
    // Adds (sign 1) or withdraws (sign -1) a placement's two height offsets over its footprint;
    // the one place both directions go through, always in the order (A, B).
    static void ApplyHeightOffsets(EntityWorld& world, int32_t sign, int32_t level, int32_t tileX, int32_t tileZ,
                                   int32_t width, int32_t length, int16_t heightOffsetA, int16_t heightOffsetB);

    // The cell's face.
    bool FindInstance(int32_t level, int32_t x, int32_t z, uint8_t shape, LocInstanceView& out) override;
    bool FindInstanceById(int32_t typeId, int32_t level, int32_t x, int32_t z, LocInstanceView& out) override;
    bool HideInstance(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape) override;
    bool RestoreInstance(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape,
                         uint8_t rotation) override;
    void RestoreInstancesIn(int32_t level, float minX, float minZ, float maxX, float maxZ) override;
    bool ModelBuilt() const override { return true; }
    bool MaterialsReady() const override;
    SceneNode* GroupNode() const override { return node; }
    void SetBuiltDetail(uint8_t detail) override { builtDetail = detail; }

    // Per tick: the sounds (loops kept going, random sounds on their timers), the instance
    // highlights into the model's two highlight blocks, the irradiance of the square under the
    // first instance at the frame time, the frame's model list (which advances the fade) and
    // the emitters of the instances shown.
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // Moves the voices along and starts every source's loop that no voice plays; false without
    // a sound manager.
    bool UpdateSounds() override;
    // The random sounds of one tick: each source's timer runs down by the ticks since the last
    // update and, at 0, plays one of its ids and draws its next interval.
    void UpdateRandomSounds(int32_t tick);
    // The instances' highlight states into list A's highlight bits and the model's blocks.
    void UpdateInstanceHighlights(int32_t tick);
    // The picked-entity mark (render flag 0x08) on the model's parts and pieces and on the
    // emitter renderables.
    void SetHighlight(bool on) override;
    bool HasHighlight() const override;
    // Per view: picks the hide list by the view's passes, hides what the roof area or the level
    // cut leaves out, hides the ground decoration while the scene's switch is on (always in the
    // overview pass) and draws the merged model with the list as its filter, or unfiltered when
    // nothing is hidden or highlighted.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    // The hide work of one view of the pass mask (overviewLevel: the level limit of the view's
    // overview pass, 4 without one): the roof area or the level cut, then the ground decoration
    // switch. The list the draw filters with, or null to draw the whole model.
    const InstanceHideList* PrepareViewHides(uint32_t passMask, int32_t overviewLevel);
    // Sets (hidden) or clears hide bit 0x02 of the instance in the list; true when it changed.
    // With entityEffects the instance entity's tile-hidden byte and height offsets follow.
    bool SetTileHidden(InstanceHideList& list, LocBatchInstance& instance, bool hidden, bool entityEffects);
    // Whether the instance is cut away above level limit T (the tile flags lack bit 0x08).
    bool IsLevelCut(const LocBatchInstance& instance, int32_t limit) const;
    // Whether this frame's tile stamps cover the instance (any tile of a wider wall).
    bool IsRoofHidden(const LocBatchInstance& instance) const;
    // The list that a view of the pass mask uses (null: no list).
    InstanceHideList* ListForPasses(uint32_t passMask);
    // The filter a list gives a draw: every entry with hide or highlight bits, in key order.
    static void BuildFilter(const InstanceHideList& list, RunVisibilityList& out);

    // The frame clock in milliseconds for the fade-in; the process frame clock unless set.
    static inline std::function<uint64_t()> s_clockMs;

    uint8_t castsShadows = 0;
    uint8_t skipPass2 = 0;
    std::vector<LocBatchInstance> instances;
    uint8_t nearCheckDone = 0;
    std::vector<LocBatchSoundSource> soundSources;
    Array<int32_t> soundTimers;
    std::shared_ptr<Model> model;
    ModelEmitterList emitterRenderables;
    // The renderer's particle manager, known from the first draw on.
    ParticleManager* particles = nullptr;
    std::vector<InstanceHideList::Entry> emitterFilter;
    InstanceHideList listA, listB, listC;
    // The filters the queued draws point at, one per queue set filled: a set records its
    // entries after the whole fill and is cleared before it is filled again.
    struct DrawFilter {
        const RenderPassSlot* set = nullptr;
        std::unique_ptr<RunVisibilityList> runs;
    };
    std::vector<DrawFilter> drawFilters;

private:
    // Whether hiding and showing the instance moves its entity's height offsets.
    static bool EntityCarriesHeightOffsets(const LocBatchInstanceEntity& entity);
    void MoveEntityHeightOffsets(const LocBatchInstanceEntity& entity, int32_t sign);
    // The entity's bytes follow its whole list-A entry: removed for 0x01 or 0x04, tile-hidden for 0x02.
    static void SyncEntityHideBytes(LocBatchInstanceEntity& entity, uint8_t listABits);
    static void FillView(const LocBatchInstance& instance, LocInstanceView& out);
    // The filter storage of the set whose slots these are.
    RunVisibilityList& DrawFilterFor(const RenderPassSlot* slots);
};

// The batches' pool (400; a full pool hands out heap objects).
SharedObjectPool<LocBatchEntity>& LocBatchEntityPool();

}  // namespace mrv
