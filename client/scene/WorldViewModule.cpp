// The world view's loaded area.
#include "client/scene/WorldViewModule.h"

namespace mrv {

const LocCell* WorldViewModule::FindLocCell(int32_t tileX, int32_t tileZ) const
{
    // Squares are looked up by (tile / 64) relative to the area's base square; no square
    // is held yet, so no tile has a cell.
    (void)tileX;
    (void)tileZ;
    return nullptr;
}

}  // namespace mrv
