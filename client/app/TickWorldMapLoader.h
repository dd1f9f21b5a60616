// The start check's view of the world-map areas: one loading step over the world manager's
// area list. It asks the application for the manager each time, since a new game start
// replaces it; without a manager there is nothing to wait for.
#pragma once

#include <memory>

#include "client/app/ClientNeighbours.h"
#include "client/scene/WorldManager.h"
#include "client/worldmap/WorldMapArea.h"

namespace mrv {

class TickWorldMapLoader final : public IWorldMapLoader {
public:
    explicit TickWorldMapLoader(const std::unique_ptr<WorldManager>& manager) : m_manager(manager) {}
    const ArchiveStatus* Run() override
    {
        return m_manager ? WorldMapAreaLoader::Run(m_manager->worldMapAreas) : ArchiveStatus::Ready;
    }

private:
    const std::unique_ptr<WorldManager>& m_manager;
};

}  // namespace mrv
