// What the script system uses of the script cache that the application owns: finding a
// script by id or by trigger key and ageing the cached scripts once per tick.
#pragma once

#include <cstdint>
#include <memory>

#include "client/script/Script.h"
#include "core/config/ProductTables.h"

namespace mrv {

class IScriptCache {
public:
    virtual ~IScriptCache() = default;
    // Ready with the script, pending while it loads, or missing.
    virtual const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) = 0;
    // The script whose group carries the name hash key: Ready with it, Pending while the
    // script archive's index is on its way, or Missing.
    virtual const ArchiveStatus* GetByTriggerKey(int32_t key, std::shared_ptr<Script>& out) = 0;
    // Advances the cache's tick and drops, from the least recently used end, every script
    // unused for idleTicks or more that only the cache holds; stops at the first one used
    // more recently.
    virtual void AgeScripts(uint64_t idleTicks) = 0;
};

}  // namespace mrv
