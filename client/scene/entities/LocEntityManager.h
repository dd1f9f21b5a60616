// The scenery of one cell of a map square (8 by 8 or 16 by 16 tiles): a scene entity whose node
// parents every scenery object of the cell. It holds the static objects made one by one, the
// detail tiers, the batched groups of the tiers and the objects the server adds at run time,
// and applies the server's scenery changes to them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "client/config/records/LocType.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/scene/LocRequest.h"
#include "client/scene/entities/LocCellOwner.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocPlacement.h"

namespace mrv {

class AssetJob;
class ModelOverride;
class SceneRenderer;

// The fields of a server scenery request the cell reads (the world tick fills one from its
// queued request).
struct LocCellRequest {
    int32_t level = 0;
    int32_t x = 0;  // absolute tiles
    int32_t z = 0;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    LocTransform transform;
    uint8_t hasTransform = 0;
    int32_t typeId = -1;  // -1 in a removal: any object at the placement
    std::shared_ptr<ModelOverride> modelOverride;
    int32_t animationId = -1;
    int32_t animationDelay = 0;
    int32_t kind = 2;  // 1 change, 2 to 4 add or remove
    int32_t animationStart1 = 0;
    int32_t animationStart2 = 0;
    uint8_t pending = 1;

    // The placement, shape, transform, id, animation with its delay and its two start values
    // (tick-sync tick, client tick) of a queued request, and its customisation as a model
    // override.
    static LocCellRequest From(const LocRequest& request);
};

// The batched instance a placement search found in a group.
struct LocInstanceView {
    int32_t typeId = -1;
    LocShapeBlock transform;
    int32_t decorOffset = -1;
    // The instance's own scenery object (its node under the batch's).
    std::shared_ptr<LocEntityBase> entity;
};

// One batched scenery group of a tier, as the cell uses it: instances are found, hidden and
// restored by placement; the group entity itself is built elsewhere.
class LocBatchGroup {
public:
    virtual ~LocBatchGroup() = default;
    // The first instance at the placement (hidden or not) whose shape has the same class.
    virtual bool FindInstance(int32_t level, int32_t x, int32_t z, uint8_t shape, LocInstanceView& out) = 0;
    // The first present (not hidden) instance of the type at the tile.
    virtual bool FindInstanceById(int32_t typeId, int32_t level, int32_t x, int32_t z, LocInstanceView& out) = 0;
    virtual bool HideInstance(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape) = 0;
    // Un-hides the matching hidden instances; true when one was restored.
    virtual bool RestoreInstance(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape,
                                 uint8_t rotation) = 0;
    // Un-hides every instance of the level whose world position lies in the rectangle.
    virtual void RestoreInstancesIn(int32_t level, float minX, float minZ, float maxX, float maxZ) = 0;
    virtual bool ModelBuilt() const = 0;
    virtual bool MaterialsReady() const = 0;
    // The group's removal from the cell (its node is detached by the cell).
    virtual void OnRemove() = 0;
    virtual SceneNode* GroupNode() const = 0;
    virtual void SetBuiltDetail(uint8_t detail) = 0;
};

// One placement of a detail tier: the record, the request for its model, its ground height
// (the integer minimum until known), what the batched job is given of its model (0: missing),
// the two height grids of contoured placements and the flat test (255 not tested, 0 not flat,
// 1 flat).
struct LocSetEntry {
    static constexpr int32_t kHeightUnknown = std::numeric_limits<int32_t>::min();

    std::shared_ptr<LocPlacementRecord> placement;
    AssetRequestHandle modelRequest;
    int32_t groundHeight = kHeightUnknown;
    int32_t modelInfo = 0;
    OwnedBufferList heightsA;
    OwnedBufferList heightsB;
    uint8_t flatState = 255;
};

class LocEntityManager;

// What a batched tier build hands over once done: the groups and the objects that stand alone.
struct BatchedLocResult {
    std::vector<std::shared_ptr<LocBatchGroup>> groups;
    std::vector<std::shared_ptr<LocEntity>> locs;
};

// Makes the batched build job of a tier (render context, priority, cell, tier, square x and
// z); a done job's Result() is a BatchedLocResult. Empty until the batched scenery build
// installs one.
using BatchedLocJobFactory = std::function<std::shared_ptr<AssetJob>(SceneRenderer*, int32_t, LocEntityManager&,
                                                                     int32_t, int32_t, int32_t)>;
BatchedLocJobFactory& BatchedLocBuildJobFactory();

// A detail tier of a cell: its placements, the batched groups built for it, and whether its
// content is present.
struct MapSquareLocSet {
    static constexpr int32_t kTierCount = 7;
    static constexpr int32_t kUsedTiers = 5;

    std::vector<LocSetEntry> placements;
    std::shared_ptr<AssetJob> job;
    std::vector<std::shared_ptr<LocBatchGroup>> groups;
    uint8_t jobRunning = 0;
    uint8_t built = 0;

    // Job priority and admission threshold of each tier.
    static int32_t TierPriority(int32_t tier);

    // One object per placement of the tier (nothing once built); the nodes stay unattached
    // until the cell is complete.
    void CreateLocEntities(LocEntityManager& manager, int32_t tier);
    // The batched build: true when the tier is complete (or empty, or its job failed), false
    // while its placements are prepared or its job runs. Needs the installed job factory.
    bool BuildBatchedLocs(LocEntityManager& manager, SceneRenderer* renderContext, AssetWorkerPool& assetService,
                          int32_t tier, int32_t priority);
    // Removes the tier's groups and objects and cancels its job.
    void ClearLevel(LocEntityManager& manager, int32_t tierIndex);
    // The build step of every object of the range; true when each one has completed it.
    static bool BuildLocs(LocEntityManager& manager, const std::vector<std::shared_ptr<LocEntity>>& range,
                          SceneRenderer* renderContext, DefinitionManager* definitions, AssetWorkerPool& assetService,
                          int32_t time);
};

class LocEntityManager : public SceneEntity, public LocCellOwner {
public:
    static constexpr uint8_t kNoDetail = 6;

    // The cell's node is taken (owned from now on); its owner is set here.
    LocEntityManager(SceneNode* cellNode, std::shared_ptr<EntityWorld> worldScene, DefinitionManager* definitionManager,
                     VarDomain* variableStore, int32_t squareX, int32_t squareZ, int32_t cellMinX, int32_t cellMinZ,
                     int32_t cellMaxX, int32_t cellMaxZ);
    ~LocEntityManager() override;

    bool IsSingleObject() const override { return false; }
    float GetLoadWeight() const override;
    float GetLoadProgress() const override;
    void OnRemove() override;

    // The first match of the placement: one by one, then server-added (unless skipAdded), then
    // tiered objects, then the batched instances of tiers 0 to 4. The id is not compared.
    struct Found {
        std::shared_ptr<LocEntity> loc;
        LocBatchGroup* group = nullptr;
        LocInstanceView instance;
        explicit operator bool() const { return loc != nullptr || group != nullptr; }
    };
    Found FindLoc(const LocCellRequest& request, bool skipAdded);
    // The first object of the type at the tile that is not hidden, else a present batched one.
    Found FindById(int32_t level, int32_t x, int32_t z, int32_t typeId);

    // The new object; for a restored batched instance its group (no object made); else null.
    struct Added {
        std::shared_ptr<LocEntity> loc;
        LocBatchGroup* restored = nullptr;
    };
    Added AddLoc(const LocCellRequest& request);
    bool ChangeLoc(const LocCellRequest& request);
    bool RemoveLoc(const LocCellRequest& request, const LocEntity* exclude);
    bool RemoveAddedLoc(const LocCellRequest& request);
    LocBatchGroup* RestoreStaticInstance(const LocCellRequest& request);
    bool RemoveFromList(std::vector<std::shared_ptr<LocEntity>>& list, const LocCellRequest& request,
                        const LocEntity* exclude, bool pendingOnly);
    // Stops the object's base layer, drops its models' queries, sets it hidden and takes its
    // applied tile counts away (the operation stays recorded for un-hiding).
    bool HideLoc(const LocCellRequest& request);
    // LocCellOwner: what a server add asks of its cell once its model is ready.
    bool RemoveFromList(LocList list, const LocRequest& request, const LocEntity* exclude,
                        bool pendingOnly) override;
    bool HideLoc(const LocRequest& request) override;
    std::vector<std::shared_ptr<LocEntity>>& List(LocList list);
    // min and max: {level, world x, y, world z}.
    void ResetArea(const std::array<int32_t, 4>& min, const std::array<int32_t, 4>& max);
    bool AllModelsBuilt() const;
    bool AllMaterialsReady() const;
    // Whether the textures of the cell's scenery are loaded (its batched groups' materials).
    bool AreTexturesLoaded() const { return AllMaterialsReady(); }

    // The class of a shape on its tile: 0 walls, 1 wall decorations, 2 central objects, 3
    // ground decorations.
    static int32_t ShapeClass(uint8_t shape);
    // Whether a loc shows what it was made for: no replacement pending and its model renderable
    // (or, for a definition without models, its build step completed).
    static bool IsShown(const LocEntity& loc);

    // Takes the loc out of the cell: OnRemove, its world reference released, its node detached.
    void Unlink(LocEntity& loc, bool detachNode);

    DefinitionManager* definitions = nullptr;
    VarDomain* variables = nullptr;
    uint8_t detailMark = kNoDetail;
    int32_t squareX = 0, squareZ = 0;
    int32_t cellMinX = 0, cellMinZ = 0, cellMaxX = 0, cellMaxZ = 0;
    uint8_t footprintRegistered = 0;
    LocPlacementList standalonePlacements;
    std::shared_ptr<void> squareHold;
    std::vector<std::shared_ptr<LocEntity>> standaloneLocs;
    std::vector<std::shared_ptr<LocEntity>> addedLocs;
    std::vector<std::shared_ptr<LocEntity>> tieredLocs;
    std::array<MapSquareLocSet, MapSquareLocSet::kTierCount> tiers;

private:
    bool Matches(const LocEntity& loc, const LocCellRequest& request, bool compareId, bool skipHidden) const;
};

}  // namespace mrv
