// The definition manager's lookups for the quest and requirement-list checks, and the memo of
// one requirement-list evaluation.
#include "client/state/RequirementDefinitions.h"

#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/DefaultsRecords.h"

namespace mrv {

bool ManagerRequirementDefinitions::Ready()
{
    // The null test must come first, as State() is called through the pointer. The state is read
    // anew on each call, so the answer changes once loading ends.
    return m_manager != nullptr && m_manager->State() == DefinitionLoadState::Ready;
}

VarTypeRef ManagerRequirementDefinitions::PlayerVarType(int32_t id)
{
    // Asking Ready() first keeps a null or still loading manager from being used; the caller then
    // gets an empty reference, as from VarBitType.
    return Ready() ? m_manager->GetVarType(FindVarDomain(0), id) : VarTypeRef();
}

VarBitTypeRef ManagerRequirementDefinitions::VarBitType(int32_t id)
{
    return Ready() ? m_manager->GetVarBitType(id) : VarBitTypeRef();
}

std::shared_ptr<QuestType> ManagerRequirementDefinitions::Quest(int32_t id)
{
    auto* list = Ready() ? static_cast<QuestTypeList*>(m_manager->GetList(QuestType::kOrdinal)) : nullptr;
    return list != nullptr ? *list->Get(id) : nullptr;
}

int32_t ManagerRequirementDefinitions::QuestCount()
{
    // The -1 tells "no list" from a list that is there but empty, a difference
    // RequirementListCount does not make.
    auto* list = Ready() ? m_manager->GetList(QuestType::kOrdinal) : nullptr;
    return list != nullptr ? list->IdEnd() : -1;
}

std::shared_ptr<RequirementListType> ManagerRequirementDefinitions::RequirementList(int32_t id,
                                                                                    const ArchiveStatus** status)
{
    auto* list = Ready() ? static_cast<RequirementListTypeList*>(m_manager->GetList(RequirementListType::kOrdinal))
                         : nullptr;
    if (list == nullptr) {
        // Callers may pass a null status, as SubListResult does, so it is tested before the write.
        if (status != nullptr) *status = ArchiveStatus::Missing;
        return nullptr;
    }
    return *list->Get(id, status);
}

int32_t ManagerRequirementDefinitions::RequirementListCount()
{
    auto* list = Ready() ? m_manager->GetList(RequirementListType::kOrdinal) : nullptr;
    // With 0 a loop over the ids, such as the one in TotalCompletedPoints, simply does not run.
    return list != nullptr ? list->IdEnd() : 0;
}

const LevelTableEntry* ManagerRequirementDefinitions::StatDefinition(int32_t record)
{
    // This lookup depends on the level table's pointer and does not ask Ready().
    const LevelTableDefaults* levels = m_manager != nullptr ? m_manager->GetLevelTableDefaults() : nullptr;
    // The negative test precedes the cast, which would turn -1 into a huge index.
    if (levels == nullptr || record < 0 || size_t(record) >= levels->entries.Count()) return nullptr;
    return &levels->entries[size_t(record)];
}

RequirementMemo::RequirementMemo(size_t buckets)
{
    m_results.max_load_factor(1.0f);
    // At a load factor of 1, rehash(8783) leaves room for at least 8783 results before the map has
    // to grow.
    if (buckets != 0) m_results.rehash(buckets);
}

// The pointer stays good while the memo lives, since results are never erased and a growing map
// does not move its nodes. A later Store under the same id changes the value it points to.
const RequirementMemo::Result* RequirementMemo::Find(int32_t id) const
{
    const auto at = m_results.find(id);
    return at != m_results.end() ? &at->second : nullptr;
}

}  // namespace mrv
