// Test helper: a definition manager over the archive store, its content worker and the loopback
// content server serving a packed definition set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/content/tests/StoreWithWorker.h"

namespace mrv::test {

struct ServedDefinitions {
    ContentServerProcess content;
    std::unique_ptr<StoreWithWorker> store;
    std::unique_ptr<ArchiveStoreSource> source;
    int32_t language = 0;
    std::unique_ptr<DefinitionManager> manager;

    // Serves the packed folder root with the content server's extra switches; false when the
    // server did not start. The manager has loaded nothing yet.
    bool Start(const std::string& root, const std::vector<std::string>& switches = {})
    {
        if (!content.Start(switches, root)) return false;
        store = std::make_unique<StoreWithWorker>(content);
        source = std::make_unique<ArchiveStoreSource>(*store->store);
        manager = std::make_unique<DefinitionManager>(*source, &language, nullptr, true, nullptr,
                                                      MakeStartupCachingModes(), true);
        return true;
    }

    // Ticks the store and the manager until every definition has loaded and until, when given,
    // holds too; false when that did not happen within timeoutMs.
    bool LoadUntil(const std::function<bool()>& until = {}, int timeoutMs = 30000)
    {
        return store->TickUntil([&] {
            manager->Update();
            return manager->IsLoadingComplete() && (!until || until());
        }, timeoutMs);
    }
};

// The packed folder root (the standard content when empty) served with every definition loaded;
// null when the server did not start or the load did not end in time.
inline std::unique_ptr<ServedDefinitions> ServeAndLoad(const std::string& root = "")
{
    auto served = std::make_unique<ServedDefinitions>();
    if (!served->Start(root) || !served->LoadUntil()) return nullptr;
    return served;
}

}  // namespace mrv::test
