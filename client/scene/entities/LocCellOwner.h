// What a scenery object asks of the cell that owns its parent node when it replaces or hides
// another object: the cell's scenery manager implements it.
#pragma once

#include <cstdint>

namespace mrv {

class LocEntity;
struct LocRequest;

// The cell's three lists of objects.
enum class LocList : int32_t { Added = 0, Standalone = 1, Tiered = 2 };

class LocCellOwner {
public:
    virtual ~LocCellOwner() = default;
    // Removes the object of the list at the request's placement (not exclude); pendingOnly
    // removes only one whose model is not shown yet. True when one was removed.
    virtual bool RemoveFromList(LocList list, const LocRequest& request, const LocEntity* exclude,
                                bool pendingOnly) = 0;
    // Hides the static object at the request's placement; true when one was hidden.
    virtual bool HideLoc(const LocRequest& request) = 0;
};

}  // namespace mrv
