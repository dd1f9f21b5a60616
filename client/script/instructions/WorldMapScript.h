// What the world-map instructions share: the view they act on and the packed coordinates.
#pragma once

#include <cstdint>

#include "client/worldmap/WorldMapArea.h"

namespace mrv {

class ScriptClient;
class WorldMapView;

// The world-map module's view, null before a world-map component made one.
WorldMapView* ScriptWorldMapView(ScriptClient& client);
// level << 28 | x << 14 | z; -1 unpacks as level -1 at (0, 0).
WorldMapPosition UnpackScriptCoordinate(int32_t packed);
int32_t PackScriptCoordinate(int32_t level, int32_t x, int32_t z);

}  // namespace mrv
