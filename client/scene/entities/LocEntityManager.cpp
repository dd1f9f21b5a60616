/*
 * Holds the locs of one cell of a map square and applies adds, changes, removals, hides and area
 * resets to them. Single objects sit in three lists (standalone, tiered, added) and batched ones
 * are instances inside the groups of each tier, so a lookup goes through the lists first and the
 * groups after. Server requests are flattened into a LocCellRequest, which is then matched by
 * level, tile and shape class. An added object is erased when it goes, while a hidden object or
 * instance stays in place and can be brought back by ResetArea or, for instances, by
 * RestoreStaticInstance. OnRemove takes everything out of the scene again.
 */
#include "client/scene/entities/LocEntityManager.h"

#include <algorithm>

#include "client/assets/AssetJob.h"
#include "client/config/records/ModelOverride.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocModelComponent.h"

namespace mrv {

namespace {

// Shapes 23 and 24 share a ShapeClass with 0 to 3 and 4 to 8, so this test is what lets both parts
// stand on one tile without replacing each other.
bool IsSecondPart(uint8_t shape) { return shape == 23 || shape == 24; }
// The same shapes as ShapeClass 1. AddLoc carries the old decoration offset over for these alone.
bool IsWallDecoration(uint8_t shape) { return (shape >= 4 && shape <= 8) || shape == 24; }
// Bits of the world's loadFlags. The first two each add a step to GetLoadProgress, the third
// narrows which cells count in GetLoadWeight.
constexpr uint64_t kFlagMaterials = 0x8;
constexpr uint64_t kFlagModels = 0x10;
constexpr uint64_t kFlagSceneryOnly = 0x40;

// Both ends are included, and a NaN position is out of range.
bool InRange(float v, int32_t low, int32_t high) { return v >= float(low) && v <= float(high); }

// A number outside Change to AddCustom becomes Add, so the cast never yields a value beyond the
// enumeration's ends.
LocRequestKind KindOf(int32_t kind)
{
    return kind >= int32_t(LocRequestKind::Change) && kind <= int32_t(LocRequestKind::AddCustom) ? LocRequestKind(kind)
                                                                                                : LocRequestKind::Add;
}

// The idle animation of a definition with exactly one animation; -1 otherwise.
int32_t SingleAnimation(const LocType* type)
{
    if (type == nullptr || type->animations.Count() != 1) return -1;
    return type->animations[0].id;
}

}  // namespace

namespace {

// A custom add's model ids, recolours and retextures as the model override the object builds with.
std::shared_ptr<ModelOverride> CustomisationOverride(const LocCustomisation& custom)
{
    IntVector models;
    for (int32_t id : custom.models) models.PushBack(id);
    auto listed = [](const std::vector<uint16_t>& values) {
        Array<uint16_t> out;
        // An empty source or a failed Resize leaves the list empty, so the copy loop never writes
        // past the storage.
        if (!values.empty() && out.Resize(values.size(), 0)) {
            for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
        }
        return out;
    };
    return std::make_shared<ModelOverride>(std::move(models), listed(custom.recolours), listed(custom.retextures));
}

}  // namespace

LocCellRequest LocCellRequest::From(const LocRequest& request)
{
    LocCellRequest out;
    out.level = request.level;
    out.x = request.x;
    out.z = request.z;
    out.shape = request.shape;
    out.rotation = request.rotation;
    out.transform = request.transform;
    out.hasTransform = request.hasTransform ? 1 : 0;
    out.typeId = request.locId;
    out.animationId = request.animationId;
    out.animationDelay = request.animationParam;
    // The request's two start values: its tick-sync tick, then its client tick.
    out.animationStart1 = request.syncTick;
    out.animationStart2 = request.clientTick;
    out.kind = int32_t(request.kind);
    out.pending = request.pending ? 1 : 0;
    // The override stays null without a customisation. AddLoc relies on that: a null override is
    // what permits restoring a batched instance instead of building a new object.
    if (request.customisation != nullptr) out.modelOverride = CustomisationOverride(*request.customisation);
    return out;
}

namespace {

}  // namespace

// Shapes in one class compete for the same place on a tile. The tests run in rising order, each
// relying on the one before: 2 and 23 give 0, 5 and 24 give 1, 10 gives 2, and 22 falls through to
// 3.
int32_t LocEntityManager::ShapeClass(uint8_t shape)
{
    if (shape <= 3 || shape == 23) return 0;
    if (shape <= 8 || shape == 24) return 1;
    if (shape <= 21) return 2;
    return 3;
}

// Whether the object has finished building. A pending replacement or a running model job means no.
// With a model, its build state decides. Without one, the detail built must equal the detail
// wanted, so an object that ends up with no model can still count as finished.
bool LocEntityManager::IsShown(const LocEntity& loc)
{
    if (loc.replaceRequest != nullptr || loc.model.job != nullptr) return false;
    if (loc.model.result != nullptr) return loc.model.result->buildState == ModelBuildState::Renderable;
    return loc.builtDetail != kNothingBuilt && loc.builtDetail == loc.wantedDetail;
}

// The cell bounds are tiles within the map square, not world tiles, as AddLoc subtracts them from
// the low six bits of a coordinate. The node may be null; otherwise this object becomes its owner.
LocEntityManager::LocEntityManager(SceneNode* cellNode, std::shared_ptr<EntityWorld> worldScene,
                                   DefinitionManager* definitionManager, VarDomain* variableStore, int32_t onSquareX,
                                   int32_t onSquareZ, int32_t minX, int32_t minZ, int32_t maxX, int32_t maxZ)
    : SceneEntity(cellNode, std::move(worldScene), kEntityLocManager, -1),
      definitions(definitionManager),
      variables(variableStore),
      squareX(onSquareX),
      squareZ(onSquareZ),
      cellMinX(minX),
      cellMinZ(minZ),
      cellMaxX(maxX),
      cellMaxZ(maxZ)
{
    if (node != nullptr) node->SetOwner(this);
}

LocEntityManager::~LocEntityManager() = default;

// Compares the shape's class, not the shape itself, and ignores the rotation: a request for shape
// 10 matches an object of shape 11 on the same tile, but one for shape 0 does not match shape 23.
// The type counts only when compareId is set and the request names one; -1 accepts any type.
bool LocEntityManager::Matches(const LocEntity& loc, const LocCellRequest& request, bool compareId,
                               bool skipHidden) const
{
    if (skipHidden && loc.hidden != 0) return false;
    if (loc.level != request.level || loc.tileX != request.x || loc.tileZ != request.z) return false;
    if (ShapeClass(loc.shape) != ShapeClass(request.shape)) return false;
    if (IsSecondPart(loc.shape) != IsSecondPart(request.shape)) return false;
    return !compareId || request.typeId == -1 || loc.GetTypeId() == request.typeId;
}

// The first object not hidden at the request's placement, whatever its type. A hit in a list sets
// loc; a hit in a group sets group and fills instance. The group pointer is borrowed from its tier
// and must not be kept beyond it.
LocEntityManager::Found LocEntityManager::FindLoc(const LocCellRequest& request, bool skipAdded)
{
    Found found;
    for (auto* list : {&standaloneLocs, skipAdded ? nullptr : &addedLocs, &tieredLocs}) {
        if (list == nullptr) continue;
        for (const auto& loc : *list) {
            if (Matches(*loc, request, false, true)) {
                found.loc = loc;
                return found;
            }
        }
    }
    for (int32_t t = 0; t < MapSquareLocSet::kUsedTiers; ++t) {
        for (const auto& group : tiers[size_t(t)].groups) {
            if (group->FindInstance(request.level, request.x, request.z, request.shape, found.instance)) {
                found.group = group.get();
                return found;
            }
        }
    }
    return found;
}

// Searches in the same order as FindLoc, but by exact type and tile with no regard to shape. If
// two objects of one type share a tile, the first in list order is returned.
LocEntityManager::Found LocEntityManager::FindById(int32_t onLevel, int32_t x, int32_t z, int32_t typeId)
{
    Found found;
    for (auto* list : {&standaloneLocs, &addedLocs, &tieredLocs}) {
        for (const auto& loc : *list) {
            if (loc->hidden == 0 && loc->GetTypeId() == typeId && loc->level == onLevel && loc->tileX == x &&
                loc->tileZ == z) {
                found.loc = loc;
                return found;
            }
        }
    }
    for (int32_t t = 0; t < MapSquareLocSet::kUsedTiers; ++t) {
        for (const auto& group : tiers[size_t(t)].groups) {
            if (group->FindInstanceById(typeId, onLevel, x, z, found.instance)) {
                found.group = group.get();
                return found;
            }
        }
    }
    return found;
}

// Either brings back a hidden batched instance that is exactly what is asked for, or creates a new
// object that takes over the placement once its model is ready. The result has restored set in the
// first case and loc in the second.
LocEntityManager::Added LocEntityManager::AddLoc(const LocCellRequest& request)
{
    Added added;
    // Looked up before anything is removed below, because the old object supplies the decoration
    // offset and, when the request has none, the transform.
    const Found existing = FindLoc(request, false);
    int32_t offset = -1;
    LocShapeBlock transform;
    transform.shape = request.shape;
    transform.rotation = request.rotation;
    if (existing) {
        if (IsWallDecoration(request.shape)) {
            offset = existing.loc != nullptr ? existing.loc->GetDecorOffset() : existing.instance.decorOffset;
        }
        transform.transform = request.hasTransform != 0 ? request.transform
                              : existing.loc != nullptr ? existing.loc->GetTransform()
                                                        : existing.instance.transform.transform;
    }
    // An override means custom models or colours, which a batched instance of the map would not
    // show, so such a request always gets its own object.
    if (request.modelOverride == nullptr) {
        if (LocBatchGroup* restored = RestoreStaticInstance(request)) {
            // The added object that stood in for the restored instance has to go, or both would
            // stand on the tile.
            RemoveFromList(addedLocs, request, nullptr, false);
            added.restored = restored;
            return added;
        }
    }
    // Drops an earlier add that is still building. A finished one is left standing so that the
    // tile does not go empty while the new model is built.
    RemoveFromList(addedLocs, request, nullptr, true);
    auto* locNode = new SceneNode(0);
    // The copy names no id: the new object replaces whatever stands at the placement.
    std::shared_ptr<LocRequest> replaces =
        CreateLocRequest(KindOf(request.kind), -1, request.animationId, {request.level, request.x, request.z},
                         {request.shape, request.rotation, request.transform}, request.hasTransform != 0);
    // The last two coordinates are relative to the cell: the low six bits give the tile within the
    // 64-tile square, less the cell's minimum. World x 3210 is tile 10 of its square, and with
    // cellMinX 8 it becomes 2.
    std::shared_ptr<LocEntity> loc = LocEntity::CreatePooledAdd(
        locNode, scene, request.level, request.typeId, transform, uint8_t(request.shape == 2), 0, request.x,
        request.z, (request.x & 63) - cellMinX, (request.z & 63) - cellMinZ, std::move(replaces),
        request.modelOverride, offset);
    loc->noFadeIn = 1;
    loc->definitions = definitions;
    loc->variables = variables;
    locNode->SetOwner(loc.get());
    addedLocs.push_back(loc);
    if (node != nullptr) node->AddChild(locNode);
    loc->wantedDetail = 0;
    RequestRebuild();
    added.loc = std::move(loc);
    return added;
}

// Plays the request's animation on the object at the placement. Returns true even when nothing
// stands there.
bool LocEntityManager::ChangeLoc(const LocCellRequest& request)
{
    const Found target = FindLoc(request, false);
    if (!target) return true;
    if (target.loc != nullptr && target.loc->AcceptsChange()) {
        // The start values go in swapped: From stores the client tick in animationStart2, and it
        // is passed here as the first start.
        target.loc->SetAnimation(request.animationId, request.animationDelay, request.animationStart2,
                                 request.animationStart1);
        return true;
    }
    // Reached for a batched instance, which has no entity to animate. It is replaced by a single
    // object of the type that already stands there, whatever type the request names.
    LocCellRequest copy = request;
    copy.typeId = target.loc != nullptr ? target.loc->GetTypeId() : target.instance.typeId;
    const Added added = AddLoc(copy);
    // The loc is null when AddLoc restored an instance instead, and then no animation is set.
    if (added.loc != nullptr && added.loc->AcceptsChange()) {
        added.loc->SetAnimation(request.animationId, request.animationDelay, request.animationStart2,
                                request.animationStart1);
    }
    return true;
}

// May take away two objects: one add that is still building, then the first match in the added,
// standalone and tiered lists. The object given as exclude is passed over in the lists.
bool LocEntityManager::RemoveLoc(const LocCellRequest& request, const LocEntity* exclude)
{
    RemoveFromList(addedLocs, request, exclude, true);
    if (RemoveFromList(addedLocs, request, exclude, false)) return true;
    if (RemoveFromList(standaloneLocs, request, exclude, false)) return true;
    if (RemoveFromList(tieredLocs, request, exclude, false)) return true;
    // By now no listed object apart from exclude matches, so this is in effect the step for
    // batched instances, which are hidden rather than erased.
    return HideLoc(request);
}

// Undoes adds at the placement. The instance is restored first, and the loop then clears every
// matching added object, since RemoveFromList takes one at a time.
bool LocEntityManager::RemoveAddedLoc(const LocCellRequest& request)
{
    const bool restored = RestoreStaticInstance(request) != nullptr;
    bool removed = false;
    while (RemoveFromList(addedLocs, request, nullptr, false)) removed = true;
    return restored || removed;
}

// Stricter than Matches: the type, shape and rotation are handed to the group too. Stops at the
// first group that restores something; null means none did.
LocBatchGroup* LocEntityManager::RestoreStaticInstance(const LocCellRequest& request)
{
    for (int32_t t = 0; t < MapSquareLocSet::kUsedTiers; ++t) {
        for (const auto& group : tiers[size_t(t)].groups) {
            if (group->RestoreInstance(request.typeId, request.level, request.x, request.z, request.shape,
                                       request.rotation)) {
                return group.get();
            }
        }
    }
    return nullptr;
}

// OnRemove runs while the object still has its scene and its node is still attached, so keep it
// first. With detachNode false the node stays under its parent.
void LocEntityManager::Unlink(LocEntity& loc, bool detachNode)
{
    loc.OnRemove();
    loc.scene.reset();
    if (detachNode && loc.node != nullptr && loc.node->GetParent() != nullptr) {
        loc.node->RemoveFromParent();
        loc.node->MarkDirty(kNodeFullDirty);
    }
}

// Removes at most one object and tells whether it did. Hidden objects match as well. With
// pendingOnly set, objects that IsShown reports as finished are passed over. It returns right
// after the erase because the iterator is no longer valid.
bool LocEntityManager::RemoveFromList(std::vector<std::shared_ptr<LocEntity>>& list, const LocCellRequest& request,
                                      const LocEntity* exclude, bool pendingOnly)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        LocEntity& loc = **it;
        if (&loc == exclude || !Matches(loc, request, false, false)) continue;
        if (pendingOnly && IsShown(loc)) continue;
        // Held until erased, so that the list's reference is not the last one during removal.
        const std::shared_ptr<LocEntity> hold = *it;
        Unlink(loc, true);
        list.erase(it);
        return true;
    }
    return false;
}

// An unknown value gets the added list.
std::vector<std::shared_ptr<LocEntity>>& LocEntityManager::List(LocList list)
{
    switch (list) {
    case LocList::Standalone:
        return standaloneLocs;
    case LocList::Tiered:
        return tieredLocs;
    case LocList::Added:
    default:
        return addedLocs;
    }
}

bool LocEntityManager::RemoveFromList(LocList list, const LocRequest& request, const LocEntity* exclude,
                                      bool pendingOnly)
{
    return RemoveFromList(List(list), LocCellRequest::From(request), exclude, pendingOnly);
}

bool LocEntityManager::HideLoc(const LocRequest& request) { return HideLoc(LocCellRequest::From(request)); }

// Hides the first match in the standalone and tiered lists, else in the groups. Unlike removal it
// compares the type, and it skips objects already hidden, so a repeated request moves on to
// another match or returns false. Added objects are not considered.
bool LocEntityManager::HideLoc(const LocCellRequest& request)
{
    for (auto* list : {&standaloneLocs, &tieredLocs}) {
        for (const auto& loc : *list) {
            if (!Matches(*loc, request, true, true)) continue;
            if (loc->modelComponent != nullptr) loc->modelComponent->StopBaseLayer();
            // The part queries no longer consider a hidden object.
            if (loc->model.result != nullptr) loc->model.result->querySet.reset();
            // The displayed model can be the animated component's rather than the built one, so
            // both lose their query set.
            if (Model* shown = loc->DisplayedModel()) shown->querySet.reset();
            loc->hidden = 1;
            // Counts are taken back only if an operation was applied before; otherwise there is
            // nothing to subtract.
            if (loc->appliedTileOp != LocEntity::kTileOpNone) loc->UpdateTileCounts(LocEntity::kTileOpRemove);
            return true;
        }
    }
    for (int32_t t = 0; t < MapSquareLocSet::kUsedTiers; ++t) {
        for (const auto& group : tiers[size_t(t)].groups) {
            if (group->HideInstance(request.typeId, request.level, request.x, request.z, request.shape)) return true;
        }
    }
    return false;
}

// Brings an area back to its map state: added objects inside it are erased, hidden ones are shown
// again and the groups restore their instances. In both arrays index 0 is the level, 1 is x and 3
// is z; index 2 is not read. Objects are tested by their node's world position, and one without a
// node is never inside.
void LocEntityManager::ResetArea(const std::array<int32_t, 4>& min, const std::array<int32_t, 4>& max)
{
    const auto inArea = [&](LocEntity& loc) {
        if (loc.level < min[0] || loc.level > max[0] || loc.node == nullptr) return false;
        const Vector3& at = loc.node->GetWorldPosition();
        return InRange(at.x, min[1], max[1]) && InRange(at.z, min[3], max[3]);
    };
    // The index moves on only when nothing was erased, as erasing shifts the next object into the
    // current slot.
    for (size_t i = 0; i < addedLocs.size();) {
        if (inArea(*addedLocs[i])) {
            const std::shared_ptr<LocEntity> hold = addedLocs[i];
            Unlink(*hold, true);
            addedLocs.erase(addedLocs.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    for (auto* list : {&tieredLocs, &standaloneLocs}) {
        for (const auto& loc : *list) {
            if (loc->hidden == 0 || !inArea(*loc)) continue;
            loc->hidden = 0;
            if (loc->appliedTileOp != LocEntity::kTileOpNone) loc->UpdateTileCounts(LocEntity::kTileOpAdd);
            if (loc->modelComponent == nullptr) continue;
            // Hiding stopped the component's base layer, so the idle animation is requested anew.
            // The active variant is asked first, then the base type; if neither has exactly one
            // animation, nothing is requested.
            int32_t idle = SingleAnimation(loc->GetActiveType().get());
            if (idle == -1) idle = SingleAnimation(loc->GetBaseType().get());
            if (idle != -1) loc->modelComponent->RequestPrimarySequence(idle, false, false);
        }
    }
    for (int32_t t = 0; t < MapSquareLocSet::kUsedTiers; ++t) {
        for (const auto& group : tiers[size_t(t)].groups) {
            group->RestoreInstancesIn(min[0], float(min[1]), float(min[3]), float(max[1]), float(max[3]));
        }
    }
}

// True when there are no groups at all, so an empty cell does not hold up loading.
bool LocEntityManager::AllModelsBuilt() const
{
    for (const auto& tier : tiers) {
        for (const auto& group : tier.groups) {
            if (!group->ModelBuilt()) return false;
        }
    }
    return true;
}

bool LocEntityManager::AllMaterialsReady() const
{
    for (const auto& tier : tiers) {
        for (const auto& group : tier.groups) {
            if (!group->MaterialsReady()) return false;
        }
    }
    return true;
}

// Zero until the wanted detail is built and every tiered object is shown; standalone and added
// objects are not waited for. That counts as the first step, and each flag set adds one more. With
// both flags set, materials ready and a model outstanding, the result is 2 / 3; with neither flag
// it is 1.
float LocEntityManager::GetLoadProgress() const
{
    if (wantedDetail != builtDetail) return 0.0f;
    for (const auto& loc : tieredLocs) {
        if (!IsShown(*loc)) return 0.0f;
    }
    const uint64_t flags = scene != nullptr ? scene->loadFlags : 0;
    int32_t n = 1, k = 1;
    if ((flags & kFlagMaterials) != 0) {
        ++n;
        if (AllMaterialsReady()) ++k;
    }
    if ((flags & kFlagModels) != 0) {
        ++n;
        if (AllModelsBuilt()) ++k;
    }
    return float(k) / float(n);
}

// How much this cell counts in the overall progress: 10 or nothing. Under the scenery-only flag a
// cell counts only if it wants detail 0 and its square is present.
float LocEntityManager::GetLoadWeight() const
{
    if (scene == nullptr) return 0.0f;
    const uint64_t flags = scene->loadFlags;
    if ((flags & kFlagSceneryOnly) != 0 &&
        (wantedDetail != 0 || scene->SquareAtGrid(squareX, squareZ) == nullptr)) {
        return 0.0f;
    }
    return (flags & EntityWorld::kLoadLocCells) != 0 ? 10.0f : 0.0f;
}

// Empties the cell: groups are told first and then detached, running tier jobs are cancelled, and
// the single objects are unlinked.
void LocEntityManager::OnRemove()
{
    for (auto& tier : tiers) {
        for (const auto& group : tier.groups) {
            group->OnRemove();
            SceneNode* groupNode = group->GroupNode();
            if (groupNode != nullptr && groupNode->GetParent() != nullptr) {
                groupNode->RemoveFromParent();
                groupNode->MarkDirty(kNodeFullDirty);
            }
        }
        tier.groups.clear();
        tier.jobRunning = 0;
        tier.built = 0;
        if (tier.job != nullptr) {
            tier.job->Cancel();
            tier.job.reset();
        }
    }
    for (auto* list : {&standaloneLocs, &addedLocs}) {
        // Moved to a local first, so the member list is already empty while OnRemove runs on each
        // object, and the objects stay alive until the loop is done.
        const auto held = std::move(*list);
        list->clear();
        for (const auto& loc : held) Unlink(*loc, true);
    }
    const auto held = std::move(tieredLocs);
    tieredLocs.clear();
    // Unlike the other two lists, the nodes of tiered objects are not detached here.
    for (const auto& loc : held) Unlink(*loc, false);
    // With the built detail reset, GetLoadProgress reports 0 for as long as a different detail is
    // wanted.
    builtDetail = kNoDetail;
    detailMark = kNoDetail;
    footprintRegistered = 0;
}

}  // namespace mrv
