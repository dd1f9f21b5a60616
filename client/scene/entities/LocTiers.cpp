// The detail tiers of a scenery cell, built one object at a time.
#include <algorithm>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntityManager.h"

namespace mrv {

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

void MapSquareLocSet::CreateLocEntities(LocEntityManager& manager, int32_t tier)
{
    if (placements.empty() || built != 0) return;
    manager.tieredLocs.reserve(manager.tieredLocs.size() + placements.size());
    for (const LocTierEntry& entry : placements) {
        if (entry.placement == nullptr) continue;
        const LocPlacementRecord& record = *entry.placement;
        auto* locNode = new SceneNode(0);
        std::shared_ptr<LocEntity> loc = LocEntity::CreatePooled(
            locNode, manager.scene, record.level, record.locId, record.transform, record.isShape2,
            uint8_t(record.onGround == 0), manager.squareX * 64 + record.tileX, manager.squareZ * 64 + record.tileZ,
            record.tileX - manager.cellMinX, record.tileZ - manager.cellMinZ, record.supportLevel, record.decorOffset,
            record.isShape8);
        loc->definitions = manager.definitions;
        loc->variables = manager.variables;
        loc->tier = uint8_t(tier);
        locNode->SetOwner(loc.get());
        loc->wantedDetail = 0;
        manager.tieredLocs.push_back(std::move(loc));
    }
    built = 1;
    if (manager.scene != nullptr) {
        manager.scene->AddLocFootprint(manager.squareX, manager.squareZ, manager.cellMinX, manager.cellMinZ,
                                       manager.cellMaxX, manager.cellMaxZ);
        manager.footprintRegistered = 1;
    }
}

void MapSquareLocSet::ClearLevel(LocEntityManager& manager, int32_t tierIndex)
{
    groups.clear();
    jobRunning = 0;
    built = 0;
    auto& list = manager.tieredLocs;
    for (size_t i = 0; i < list.size();) {
        if (list[i]->tier != tierIndex) {
            ++i;
            continue;
        }
        const std::shared_ptr<LocEntity> hold = list[i];
        manager.Unlink(*hold, true);
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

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
