// Script lookups through the cache.
#include "client/script/ScriptCache.h"

#include "client/config/DefinitionManager.h"
#include "client/script/ScriptPool.h"

namespace mrv {

// Answers script lookups by id or trigger key from an LRU cache and decodes a script on a miss. A
// trigger key is first resolved to a group number through the script archive's index, and that
// number is then looked up as an id. The lookups that return an entry do the work; the
// IScriptCache overloads copy the shared pointer out of it. A failed lookup returns one static
// empty entry, so the reference is valid but its object is null.
const ScriptCache::Entry& ScriptCache::EmptyEntry()
{
    static const Entry empty;
    return empty;
}

const ArchiveStatus* ScriptCache::Decode(uint32_t id, std::shared_ptr<Script>& out)
{
    if (m_source) return m_source(int32_t(id), out);
    if (m_definitions == nullptr) return ArchiveStatus::Missing;
    std::vector<PacketT>& groups = m_definitions->FirstFiles();
    // Ids arrive unsigned, so a script id of -1 becomes 4294967295 and fails the range test.
    if (id >= groups.size() || groups[id].Size() == 0) return ArchiveStatus::Missing;
    PacketT& group = groups[id];
    group.position = 0;
    std::shared_ptr<Script> script = ScriptPool::Create(int32_t(id));
    // A partly decoded script is dropped here, and out stays untouched.
    if (Script::Decode(*script, group, m_definitions) != ArchiveStatus::Ready) return ArchiveStatus::Missing;
    out = std::move(script);
    return ArchiveStatus::Ready;
}

const ScriptCache::Entry& ScriptCache::GetScript(uint32_t id, const ArchiveStatus*& status)
{
    if (Entry* found = m_scripts.FindEntry(id); found != nullptr && found->object) {
        status = ArchiveStatus::Ready;
        return *found;
    }
    std::shared_ptr<Script> script;
    status = Decode(id, script);
    if (status != ArchiveStatus::Ready || !script) {
        // A Source may answer Ready without giving a script; callers then see Missing.
        if (status == ArchiveStatus::Ready) status = ArchiveStatus::Missing;
        return EmptyEntry();
    }
    return m_scripts.Insert(id, std::move(script), 1);
}

const ScriptCache::Entry& ScriptCache::GetByTriggerKey(int32_t key, const ArchiveStatus*& status)
{
    if (m_definitions == nullptr || !m_definitions->Store().HasMasterIndex()) {
        // Pending rather than Missing, since the key cannot be looked up yet.
        status = ArchiveStatus::Pending;
        return EmptyEntry();
    }
    ArchiveSource& store = m_definitions->Store();
    const ArchiveInfo* archive = GetArchiveInfo(kScriptArchive);
    if (archive == nullptr) {
        status = ArchiveStatus::Missing;
        return EmptyEntry();
    }
    status = store.RequestIndex(*archive);
    if (status != ArchiveStatus::Ready) return EmptyEntry();
    // The name-hash table is built on first use; the index belongs to the store, which only
    // this thread changes.
    auto& index = const_cast<ArchiveIndex&>(store.GetIndex(*archive));
    uint32_t group = 0;
    if (ArchiveIndex::FindGroupByNameHash(index, group, key) != ArchiveStatus::Ready) {
        status = ArchiveStatus::Missing;
        return EmptyEntry();
    }
    return GetScript(group, status);
}

const ArchiveStatus* ScriptCache::GetScript(int32_t id, std::shared_ptr<Script>& out)
{
    const ArchiveStatus* status = ArchiveStatus::Missing;
    out = GetScript(uint32_t(id), status).object;
    return status;
}

const ArchiveStatus* ScriptCache::GetByTriggerKey(int32_t key, std::shared_ptr<Script>& out)
{
    const ArchiveStatus* status = ArchiveStatus::Missing;
    out = GetByTriggerKey(key, status).object;
    return status;
}

void ScriptCache::AgeScripts(uint64_t idleTicks)
{
    m_scripts.Advance();
    m_scripts.EvictIdle(idleTicks);
}

}  // namespace mrv
