// The detail tiers of a scenery cell, built one object at a time or by a batched job.
#include <algorithm>

#include "client/assets/AssetJob.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/definitionmodels/LocFootprint.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/WorldFootprintGround.h"

namespace mrv {

namespace {

// Reports the cell's bounds to the scene. The registered flag is set only when a scene received
// them, so a manager without a scene stays unregistered.
void AnnounceCell(LocEntityManager& manager)
{
    if (manager.scene == nullptr) return;
    manager.scene->AddLocFootprint(manager.squareX, manager.squareZ, manager.cellMinX, manager.cellMinZ,
                                   manager.cellMaxX, manager.cellMaxZ);
    manager.footprintRegistered = 1;
}

}  // namespace

// Hands out one shared factory by reference. It starts empty, and until something is assigned
// through the reference BuildBatchedLocs answers false without preparing anything.
BatchedLocJobFactory& BatchedLocBuildJobFactory()
{
    static BatchedLocJobFactory factory;
    return factory;
}

int32_t MapSquareLocSet::TierPriority(int32_t tier)
{
    switch (tier) {
    case 0:
    case 1:
        return 32768;
    case 2:
    case 3:
        return 16384;
    case 4:
        return 4096;
    default:
        return 0;
    }
}

// Builds the tier at once, without a job. An empty set or one already built is left alone, so a
// repeated call adds no duplicates; ClearLevel resets the built flag.
void MapSquareLocSet::CreateLocEntities(LocEntityManager& manager, int32_t tier)
{
    if (placements.empty() || built != 0) return;
    manager.tieredLocs.reserve(manager.tieredLocs.size() + placements.size());
    for (const LocSetEntry& entry : placements) {
        if (entry.placement == nullptr) continue;
        const LocPlacementRecord& record = *entry.placement;
        auto* locNode = new SceneNode(0);
        // Two tile positions are passed: the world one, 64 tiles to a square (square 50, tile 10
        // gives 3210), and the one within the cell (tile 10 with cellMinX 8 gives 2).
        std::shared_ptr<LocEntity> loc = LocEntity::CreatePooled(
            locNode, manager.scene, record.level, record.locId, record.transform, record.isShape2,
            uint8_t(record.onGround == 0), manager.squareX * 64 + record.tileX, manager.squareZ * 64 + record.tileZ,
            record.tileX - manager.cellMinX, record.tileZ - manager.cellMinZ, record.supportLevel, record.decorOffset,
            record.isShape8);
        loc->definitions = manager.definitions;
        loc->variables = manager.variables;
        loc->tier = uint8_t(tier);
        // Has to come before the push_back, which moves the pointer out of loc and leaves it null.
        locNode->SetOwner(loc.get());
        loc->wantedDetail = 0;
        manager.tieredLocs.push_back(std::move(loc));
    }
    built = 1;
    AnnounceCell(manager);
}

// Meant to be called repeatedly: true ends the wait, false asks for another call. Early calls
// collect models and ground heights into the entries, one call submits the job, and later ones
// poll it and take over its result. Progress is kept in the entries, so a repeated call continues
// where the last one stopped.
bool MapSquareLocSet::BuildBatchedLocs(LocEntityManager& manager, SceneRenderer* renderContext,
                                       AssetWorkerPool& assetService, int32_t tier, int32_t priority)
{
    if (placements.empty() || built != 0) return true;
    if (jobRunning != 0) {
        if (job == nullptr) {
            jobRunning = 0;
            return false;
        }
        // A cancelled job is dropped without a result; the next call goes through the preparation
        // again and submits a new one.
        if (job->IsCancelled()) {
            jobRunning = 0;
            job.reset();
            return false;
        }
        if (job->State() != AssetJobState::Done) return false;
        jobRunning = 0;
        const auto result = std::static_pointer_cast<BatchedLocResult>(job->Result());
        if (job->ResultCode() != AssetJobResultCode::Ok || result == nullptr) {
            // Complete without content; a later call prepares the tier again.
            job.reset();
            return true;
        }
        groups = result->groups;
        built = 1;
        manager.tieredLocs.reserve(manager.tieredLocs.size() + result->locs.size());
        for (const auto& loc : result->locs) manager.tieredLocs.push_back(loc);
        job.reset();
        // The inputs of the finished job are released, and 255 marks the flatness as undecided
        // again. This happens only on success: after a failed job the entries keep what they
        // gathered.
        for (LocSetEntry& entry : placements) {
            entry.modelRequest = AssetRequestHandle{};
            entry.heightsA.clear();
            entry.heightsB.clear();
            entry.flatState = 255;
        }
        AnnounceCell(manager);
        return true;
    }
    const BatchedLocJobFactory& factory = BatchedLocBuildJobFactory();
    if (!factory) return false;
    bool ready = true;
    // Heights are sampled only when the job could go to the pool at once.
    const bool admitted = assetService.CanAccept(priority);
    WorldFootprintGround ground(manager.scene.get());
    for (LocSetEntry& entry : placements) {
        if (entry.placement == nullptr) continue;
        const LocPlacementRecord& record = *entry.placement;
        const LocType* type = record.locType.get();
        // A record without a type counts as settled with no model, so it doesn't hold up the rest
        // of the tier.
        if (type == nullptr) {
            entry.modelInfo = 0;
            continue;
        }
        // Asks for the model only while the entry has neither a result nor a job. A job without a
        // result is still running and keeps the tier waiting, while a missing model doesn't.
        if (entry.modelRequest.result == nullptr && entry.modelRequest.job == nullptr) {
            const ArchiveStatus* model =
                record.locType->GetModel(renderContext, assetService, entry.modelRequest, record.transform.shape,
                                         record.transform.rotation, record.isShape2 != 0, nullptr);
            if (model == ArchiveStatus::Pending) {
                ready = false;
            } else if (model == ArchiveStatus::Missing) {
                entry.modelInfo = 0;
            } else {
                entry.modelInfo = 1;
            }
        } else if (entry.modelRequest.result == nullptr) {
            ready = false;
        }
        if (!admitted) continue;
        const int32_t x = manager.squareX * 64 + record.tileX;
        const int32_t z = manager.squareZ * 64 + record.tileZ;
        int32_t level = record.level;
        // On a tile with the bridge flag the ground is sampled one level up: a record of level 0
        // uses level 1.
        if (manager.scene != nullptr && manager.scene->GetBridgeFlag(x, z) != 0) ++level;
        if (entry.groundHeight == LocSetEntry::kHeightUnknown) {
            const int32_t height = type->GetFootprintGroundHeight(ground, level, x, z, record.transform.rotation,
                                                                  record.onGround != 0);
            // -1 means the ground can't be read yet. The flatness and height samples below depend
            // on this height, so the entry is left for a later call.
            if (height == -1) {
                ready = false;
                continue;
            }
            entry.groundHeight = height;
        }
        if (entry.flatState == 255) {
            entry.flatState = type->contourMode >= 1 && type->contourMode <= 3 &&
                                      LocType::IsFootprintFlat(*type, entry.groundHeight, ground, level, x, z,
                                                               record.transform.rotation, record.onGround != 0)
                                  ? 1
                                  : 0;
        }
        // Heights are needed only for a type that follows the ground over an uneven footprint.
        // Contour mode 0 skips them, modes 1 to 3 skip them on flat ground, and another mode such
        // as 4 gets flatState 0 above and is sampled.
        if (type->contourMode != 0 && entry.flatState == 0 && entry.heightsA.empty() &&
            !type->SampleFootprintHeights(entry.heightsA, entry.heightsB, *type, ground, level, x, z,
                                          record.transform.rotation, record.onGround != 0)) {
            ready = false;
        }
    }
    // Tested after the whole loop rather than at the first unready entry, so one pass requests the
    // models of the whole tier.
    if (!ready || !admitted) return false;
    job = factory(renderContext, priority, manager, tier, manager.squareX, manager.squareZ);
    if (job == nullptr) return false;
    assetService.Submit(job);
    // Submitting can leave the job cancelled; it is then dropped and a later call creates another.
    // Both outcomes answer false, because the result is picked up by a later call.
    if (!job->IsCancelled()) {
        jobRunning = 1;
        return false;
    }
    job.reset();
    return false;
}

// Takes one tier back to its unbuilt state: cancels a running job, drops the groups and removes
// the tier's entities. With built at 0 the tier can be created again.
void MapSquareLocSet::ClearLevel(LocEntityManager& manager, int32_t tierIndex)
{
    groups.clear();
    jobRunning = 0;
    built = 0;
    if (job != nullptr) {
        job->Cancel();
        job.reset();
    }
    auto& list = manager.tieredLocs;
    for (size_t i = 0; i < list.size();) {
        // The manager's list holds the entities of several tiers, so the others are stepped over.
        if (list[i]->tier != tierIndex) {
            ++i;
            continue;
        }
        // The extra reference keeps the entity alive through Unlink and the erase. The erase moves
        // the next entity to index i, which is why i isn't advanced here.
        const std::shared_ptr<LocEntity> hold = list[i];
        manager.Unlink(*hold, true);
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

// Runs BuildModel on each entity first and only then checks them, so one unfinished entity doesn't
// stop the others. True means that all have reached detail 0; an empty range is true as well.
bool MapSquareLocSet::BuildLocs(LocEntityManager& manager, const std::vector<std::shared_ptr<LocEntity>>& range,
                                SceneRenderer* renderContext, DefinitionManager* definitions,
                                AssetWorkerPool& assetService, int32_t time)
{
    // Held here, so that a removal during the loop frees nothing under it.
    const std::vector<std::shared_ptr<LocEntity>> held(range.begin(), range.end());
    for (const auto& loc : held) loc->BuildModel(renderContext, definitions, assetService, time, manager.variables);
    return std::all_of(held.begin(), held.end(), [](const std::shared_ptr<LocEntity>& loc) {
        return loc->builtDetail == 0;
    });
}

}  // namespace mrv
