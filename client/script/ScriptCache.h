// The decoded client scripts by id: an in-place cache of 1,024 entries with a cost limit of 1,024
// (cost 1 each), aged by the script system. A miss decodes the script from the definition store's
// copy of its group (archive 12, file 0) into a unit of the script pool; a script that does not
// decode is not cached. Trigger scripts are found by the name hash of their group. Survives every
// main-state change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "app/IClientModule.h"
#include "client/script/ScriptCacheAccess.h"
#include "client/state/LruCache.h"

namespace mrv {

class DefinitionManager;

// One cached script: the shared script, its id as the key, its cost (1), the cache tick of its
// last lookup and its use-list links.
using ScriptCacheEntry = LruCache<Script, 1024, 953>::Entry;

class ScriptCache final : public IClientModule, public IScriptCache {
public:
    static constexpr size_t kCapacity = 1024;
    // The largest prime of the shared prime table not above 1025.
    static constexpr size_t kBuckets = 953;
    static constexpr uint32_t kScriptArchive = 12;
    using Scripts = LruCache<Script, kCapacity, kBuckets>;
    using Entry = ScriptCacheEntry;
    static_assert(std::is_same_v<Scripts::Entry, ScriptCacheEntry>);
    // Stands in for the definition store (a harness's scripts): ready with one, pending or missing.
    using Source = std::function<const ArchiveStatus*(int32_t id, std::shared_ptr<Script>& out)>;

    // Scripts from the definition store's groups; none (null) until SetDefinitions.
    explicit ScriptCache(DefinitionManager* definitions = nullptr) : m_definitions(definitions) {}
    explicit ScriptCache(Source source) : m_source(std::move(source)) {}

    void OnMainStateChange(int32_t, int32_t) override {}
    void SetDefinitions(DefinitionManager* definitions) { m_definitions = definitions; }

    // The entry holding the script (moved to the most recent end), or the shared empty entry.
    // Ready with a script, else Missing; Pending only from a Source.
    const Entry& GetScript(uint32_t id, const ArchiveStatus*& status);
    // The script whose archive-12 group carries the name hash key: Pending while the archive's
    // index is on its way (asked for once), Missing when no group carries it.
    const Entry& GetByTriggerKey(int32_t key, const ArchiveStatus*& status);
    // Releases every script; the cost back to the limit.
    void Clear() { m_scripts.Clear(); }
    // The entry every lookup without a script answers.
    static const Entry& EmptyEntry();

    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override;
    const ArchiveStatus* GetByTriggerKey(int32_t key, std::shared_ptr<Script>& out) override;
    void AgeScripts(uint64_t idleTicks) override;

    Scripts& Entries() { return m_scripts; }

private:
    // Decodes the script from its group: Ready with it, or Missing.
    const ArchiveStatus* Decode(uint32_t id, std::shared_ptr<Script>& out);

    DefinitionManager* m_definitions = nullptr;
    Source m_source;
    Scripts m_scripts;
};

}  // namespace mrv
