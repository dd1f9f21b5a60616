// The local player's domain-0 variables, kept in step with the server: the server's values
// apart from the values the game reads and the client writes, a change record per variable
// with its due time, a client write standing for 500 ms against server updates, and the step
// that hands server changes over to the client loop. Main thread only; "now" is the frame
// clock's milliseconds.
#pragma once

#include <cstdint>

#include "client/config/VarValueMaps.h"
#include "client/state/VarDomain.h"

namespace mrv {

// Due time (frame clock, milliseconds) and whether the server made the change (bit 0).
using VarChangeRecord = VarChange;

class VarDomainStore final : public VarDomain {
public:
    static constexpr int64_t kImmediateTime = 1;
    static constexpr int64_t kChangeDelayMs = 500;

    VarDomainStore() = default;

    // The definitions CollectChanges looks variable types up in; attached at game start.
    void AttachDefinitions(VarTypeSource* definitions) { m_definitions = definitions; }
    VarTypeSource* Definitions() const { return m_definitions; }

    // Current value, else the type's default; inserts nothing.
    const Variant& GetValue(const VarTypeRef& type) override;
    // Client write: the current value now, a client record due in 500 ms, quest points reset.
    void SetValue(const VarTypeRef& type, const Variant& value) override;

    // Server write: the server value; a new server record due at once, a pending client
    // write re-timed to 500 ms from now and marked as the server's, any other record kept.
    void SetFromServer(const VarTypeRef& type, const Variant& value);
    // The bits into the server value of the base (its default when it holds none), then
    // SetFromServer, also when the value does not fit.
    void SetBitsFromServer(const VarBitTypeRef& bits, int32_t value);

    // One step of the change processing: drops the due client records met before the first
    // due server record, applies that one and returns its id; -1 when none is due. Records
    // whose type cannot be had yet stay.
    int32_t CollectChanges();
    // Empties all three maps; quest points to be recomputed.
    void Clear();

    // Total quest points of completed quests; -1 when it must be recomputed.
    int32_t CachedQuestPoints() const { return m_cachedQuestPoints; }
    void SetCachedQuestPoints(int32_t points) { m_cachedQuestPoints = points; }

    static VarValueMap::Found ValueMapFindOrInsert(VarValueMap& map, int32_t id) { return map.FindOrInsert(id); }
    static VarChangeMap::Found ChangeMapFindOrInsert(VarChangeMap& map, int32_t id) { return map.FindOrInsert(id); }

    const VarValueMap& ServerValues() const { return m_serverValues; }
    const VarValueMap& CurrentValues() const { return m_currentValues; }
    const VarChangeMap& Changes() const { return m_changes; }

private:
    int64_t m_immediateTime = kImmediateTime;
    int64_t m_changeDelay = kChangeDelayMs;
    VarTypeSource* m_definitions = nullptr;
    VarValueMap m_serverValues;
    VarValueMap m_currentValues;
    VarChangeMap m_changes;
    int32_t m_cachedQuestPoints = -1;
};

}  // namespace mrv
