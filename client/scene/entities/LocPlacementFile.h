// The loaders of a map square's scenery placement files: files 0 and 1 of the square's group
// in the map archive. Main thread.
#pragma once

#include <cstdint>

#include "client/scene/entities/LocPlacement.h"
#include "core/config/ProductTables.h"

namespace mrv {

class ArchiveStore;

// Refills placements from files 0 (on the ground) and 1 of the square. Pending (the list
// untouched) while either file is on its way; otherwise Ready, also when both are missing.
const ArchiveStatus* LoadSquarePlacements(LocPlacementIndex& sceneryBuild, LocPlacementList& placements,
                                          ArchiveStore& archiveStore, int32_t squareX, int32_t squareZ);

// Fetches one placement file of the map archive and decodes it (DecodePlacements); false when
// it is not in memory or was refused.
bool DecodePlacementFile(LocPlacementIndex& sceneryBuild, LocPlacementList& placements, ArchiveStore& archiveStore,
                         uint32_t group, uint32_t fileId, bool secondList);

}  // namespace mrv
