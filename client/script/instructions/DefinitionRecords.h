// How the definition instructions resolve a record: through the definition manager's list of
// its type once the manager is ready; a record that is missing, still loading, or asked for
// before the manager is ready reads as the type's default record (its constructor's values,
// id -1).
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/DefinitionManager.h"
#include "client/config/TypeListImpl.h"
#include "client/script/ScriptClient.h"

namespace mrv {

inline constexpr int32_t kDefaultRecordId = -1;

// The list of T, null before the manager is ready or without the list.
template <typename T, typename List = TypeListImpl<T>>
List* ReadyList(ScriptClient& client, int32_t ordinal)
{
    DefinitionManager* manager = client.Definitions();
    if (manager == nullptr || manager->State() != DefinitionLoadState::Ready) return nullptr;
    return dynamic_cast<List*>(manager->GetList(ordinal));
}

// The ready record of id from list (null when there is none), without a default.
template <typename T, typename List>
std::shared_ptr<T> ReadyRecord(List* list, int32_t id)
{
    if (list == nullptr) return nullptr;
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<T>* ref = list->Get(id, &status);
    return ref != nullptr && status == ArchiveStatus::Ready ? *ref : nullptr;
}

template <typename T>
std::shared_ptr<T> DefaultRecord(TypeList* list = nullptr)
{
    return std::make_shared<T>(list, kDefaultRecordId);
}

// The record of id, else the default record.
template <typename T, typename List = TypeListImpl<T>>
std::shared_ptr<T> RecordOrDefault(ScriptClient& client, int32_t ordinal, int32_t id)
{
    List* list = ReadyList<T, List>(client, ordinal);
    std::shared_ptr<T> record = ReadyRecord<T>(list, id);
    return record ? record : DefaultRecord<T>(list);
}

}  // namespace mrv
