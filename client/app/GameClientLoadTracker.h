// The game client's view of the load tracker: the per-tick step, the restart, the prefetch
// limit, the percentage, and which archives it counts (the registration records' counted flag,
// which the tracker copies when it starts over).
#pragma once

#include "client/app/ClientNeighbours.h"

namespace mrv {

class ArchiveList;
class ArchiveLoadProgress;

class TickLoadTracker final : public ILoadTracker {
public:
    TickLoadTracker(ArchiveLoadProgress& tracker, ArchiveList& archives) : m_tracker(tracker), m_archives(archives) {}

    void Update() override;
    void Reset() override;
    void SetMaxOutstanding(uint32_t limit) override;
    // An archive that is not registered is left alone.
    void SetCounted(uint32_t archive, bool counted) override;

private:
    ArchiveLoadProgress& m_tracker;
    ArchiveList& m_archives;
};

}  // namespace mrv
