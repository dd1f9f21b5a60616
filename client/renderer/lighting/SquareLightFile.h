// The point lights of a map square: file 7 of the square's group in the map archive, a count
// byte and that many light records. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/lighting/PointLight.h"
#include "core/config/ProductTables.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class ArchiveStore;
class PacketT;

using PointLightList = std::vector<std::shared_ptr<PointLight>>;

// Appends the enabled lights of the square's file 7 that equal none already listed, each from
// pool (the heap when it is full). Missing appends nothing (a square of several source squares
// fills one list, which its owner empties before a fresh load); Pending while on its way.
const ArchiveStatus* LoadSquareLights(PointLightList& lights, ArchiveStore& archiveStore, int32_t squareX,
                                      int32_t squareZ, SharedObjectPool<PointLight>& pool);

// The lights of a light file's bytes, appended as LoadSquareLights does. A file cut inside a
// record adds no light (logged with the archive, group and file); false then.
bool DecodeSquareLights(PointLightList& lights, PacketT& file, SharedObjectPool<PointLight>& pool, uint32_t group);

}  // namespace mrv
