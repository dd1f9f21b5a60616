// Script lookups through the cache.
#include "client/app/ScriptCache.h"

namespace mrv {

const ArchiveStatus* ScriptCache::GetScript(int32_t id, std::shared_ptr<Script>& out)
{
    // Going through uint32_t keeps a negative id from being sign-extended: -1 gives key
    // 4294967295, not 2^64 - 1.
    const uint64_t key = uint64_t(uint32_t(id));
    if ((out = m_scripts.Find(key))) {
        return ArchiveStatus::Ready;
    }
    if (!m_source) {
        return ArchiveStatus::Missing;
    }
    const ArchiveStatus* status = m_source(id, out);
    // Pending and missing answers are not stored, so the next call for that id asks the source
    // again.
    if (status == ArchiveStatus::Ready && out) {
        m_scripts.Insert(key, out, 1);
    }
    return status;
}

void ScriptCache::AgeScripts(uint64_t idleTicks)
{
    m_scripts.Advance();
    m_scripts.EvictIdle(idleTicks);
}

}  // namespace mrv
