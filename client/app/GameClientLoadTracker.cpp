// The load tracker as the game client runs it, and the application's load tracker made at game start.
#include "client/app/GameClientLoadTracker.h"

#include <algorithm>
#include <climits>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/content/ArchiveLoadProgress.h"
#include "client/content/ArchiveRegistration.h"

namespace mrv {

void TickLoadTracker::Update() { m_tracker.Update(); }
void TickLoadTracker::Reset() { m_tracker.Reset(); }

void TickLoadTracker::SetMaxOutstanding(uint32_t limit)
{
    m_tracker.SetMaxOutstanding(int32_t(std::min<uint32_t>(limit, INT32_MAX)));
}

void TickLoadTracker::SetCounted(uint32_t archive, bool counted)
{
    if (ArchiveInfo* info = m_archives.Get(archive)) {
        info->counted = counted ? 1 : 0;
    }
}


ArchiveLoadProgress* ClientApp::CreateLoadTracker(ArchiveStore& store, ArchiveList& archives)
{
    auto tracker = std::make_unique<ArchiveLoadProgress>(store, archives);
    auto tick = std::make_unique<TickLoadTracker>(*tracker, archives);
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->SetLoadTracker(tick.get());
    }
    // The previous pair goes only once nothing points at it.
    std::swap(m_ArchiveLoadProgress, tracker);
    std::swap(m_TickLoadTracker, tick);
    return m_ArchiveLoadProgress.get();
}

void ClientApp::DestroyLoadTracker()
{
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->SetLoadTracker(nullptr);
    }
    m_TickLoadTracker.reset();
    m_ArchiveLoadProgress.reset();
}

}  // namespace mrv
