// The standard set's map archive served from the loopback content server into a real store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/content/ArchiveStore.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/core/WorldCoordinates.h"

namespace mrv::test {

// Starts the server with the switches and a store over it; true once the map archive's index
// is in.
inline bool ServeMapArchive(ContentServerProcess& server, std::unique_ptr<StoreWithWorker>& harness,
                            const std::vector<std::string>& switches = {}) {
    if (!server.Start(switches, MRV_CONTENT_STANDARD_DIR)) return false;
    harness = std::make_unique<StoreWithWorker>(server);
    const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
    if (archive == nullptr) return false;
    return harness->TickUntil([&] {
        if (harness->store->IsIndexReady(*archive)) return true;
        harness->store->RequestIndex(archive->number, *archive);
        return false;
    });
}

}  // namespace mrv::test
