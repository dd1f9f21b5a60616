// The local player's variable store.
#include "client/state/VarDomainStore.h"

#include "client/config/VarDomainDescriptor.h"
#include "core/time/FrameClock.h"

namespace mrv {

const Variant& VarDomainStore::GetValue(const VarTypeRef& type)
{
    if (!type) {
        return Variant::EmptyValue();
    }
    const VarValueMap::Entry* current = m_currentValues.Find(type->Id());
    return current != nullptr ? current->value : type->GetDefaultValue();
}

void VarDomainStore::SetValue(const VarTypeRef& type, const Variant& value)
{
    if (!type) {
        return;
    }
    ValueMapFindOrInsert(m_currentValues, type->Id()).entry->value.Assign(value);
    m_cachedQuestPoints = -1;
    VarChangeRecord& change = ChangeMapFindOrInsert(m_changes, type->Id()).entry->value;
    // Every client write pushes the due time out again: writes at 1000 and 1300 leave one record,
    // due at 1800.
    change.changeTime = FrameClock::NowMs() + m_changeDelay;
    // Clearing the mark turns a pending server record into a client one, so CollectChanges later
    // drops it instead of copying the server value over this write.
    change.fromServer = 0;
}

void VarDomainStore::SetFromServer(const VarTypeRef& type, const Variant& value)
{
    if (!type) {
        return;
    }
    ValueMapFindOrInsert(m_serverValues, type->Id()).entry->value.Assign(value);
    const VarChangeMap::Found found = ChangeMapFindOrInsert(m_changes, type->Id());
    VarChangeRecord& change = found.entry->value;
    if (found.inserted) {
        change.changeTime = m_immediateTime;
        // Only a pending client record gets here. A client write at 1000 is due at 1500; a server
        // update at 1200 moves that to 1700 and marks it. Another update at 1300 keeps 1700, yet
        // its value is the one applied, because CollectChanges reads the server value only then.
        change.fromServer = 1;
    } else if ((change.fromServer & 1) == 0 && change.changeTime != m_immediateTime) {
        change.changeTime = FrameClock::NowMs() + m_changeDelay;
        change.fromServer = 1;
    }
}

void VarDomainStore::SetBitsFromServer(const VarBitTypeRef& bits, int32_t value)
{
    if (!HasBase(bits)) {
        return;
    }
    const VarTypeRef& baseType = bits->Base();
    Variant& server = ValueMapFindOrInsert(m_serverValues, baseType->Id()).entry->value;
    // A fresh entry is empty; starting from the default keeps the default's bits outside the
    // range.
    if (!server.HasValue()) {
        server.Assign(baseType->GetDefaultValue());
    }
    const Variant inserted = InsertedBits(*bits, server, value, nullptr);
    SetFromServer(baseType, inserted);
}

int32_t VarDomainStore::CollectChanges()
{
    const int64_t now = FrameClock::NowMs();
    const VarDomainDescriptor* domain = FindVarDomain(0);
    VarChangeMap::CollectedIds collected;
    int32_t result = -1;
    bool applied = false;
    if (m_definitions != nullptr && domain != nullptr) {
        m_changes.ForEach([&](VarChangeMap::Entry& record) {
            if (applied) {
                return;  // one server change per call
            }
            // The due time itself is still too early: a record due at 1500 is taken from 1501 on.
            if (record.value.changeTime >= now) {
                return;
            }
            if (!m_definitions->GetVarType(domain, record.id, nullptr)) {
                return;
            }
            // Ids are only gathered here and erased after the walk, so the map does not change
            // under ForEach. A record skipped above is not gathered and is tried again on the next
            // call.
            collected.PushBack(record.id);
            if ((record.value.fromServer & 1) == 0) {
                return;
            }
            // The reference stays good through the next line, which inserts into a different map.
            Variant& server = ValueMapFindOrInsert(m_serverValues, record.id).entry->value;
            ValueMapFindOrInsert(m_currentValues, record.id).entry->value.Assign(server);
            m_cachedQuestPoints = -1;
            result = record.id;
            applied = true;
        });
    }
    m_changes.EraseCollectedChanges(collected);
    return result;
}

void VarDomainStore::Clear()
{
    m_serverValues.Clear();
    m_currentValues.Clear();
    m_changes.Clear();
    m_cachedQuestPoints = -1;
}

}  // namespace mrv
