// The decoded client scripts by id, in an in-place cache of 1,024 entries with a use budget
// of 1,024 (weight 1 each), aged by the script system. Survives every main-state change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/IClientModule.h"
#include "client/state/LruCache.h"
#include "client/script/ScriptCacheAccess.h"

namespace mrv {

class ScriptCache final : public IClientModule, public IScriptCache {
public:
    static constexpr size_t kCapacity = 1024;
    // The largest prime of the shared prime table not above 1025.
    static constexpr size_t kBuckets = 953;
    using Scripts = LruCache<Script, kCapacity, kBuckets>;
    // Decodes one script: ready with it, pending, or missing.
    using Source = std::function<const ArchiveStatus*(int32_t id, std::shared_ptr<Script>& out)>;

    explicit ScriptCache(Source source = {}) : m_source(std::move(source)) {}

    void OnMainStateChange(int32_t, int32_t) override {}

    // A hit moves the script to the most recent end; a miss decodes and inserts it.
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override;
    void AgeScripts(uint64_t idleTicks) override;

    void SetSource(Source source) { m_source = std::move(source); }
    Scripts& Entries() { return m_scripts; }

private:
    Source m_source;
    Scripts m_scripts;
};

}  // namespace mrv
