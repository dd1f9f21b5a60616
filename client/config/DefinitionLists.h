// The list classes of the definition manager's table beside the NPC, sequence and variable
// loc lists: the per-type list of a table row (optionally with a cache of its own, optionally
// knowing the manager), the object and environment placement lists, and the two phrase
// lists over the preloaded phrase archives.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "client/config/DefinitionCache.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/DbRecords.h"
#include "client/config/records/DeclaredRecordTypes.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/GroundTypes.h"
#include "client/config/records/InventoryType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarTypeList.h"
#include "core/container/Packet.h"

namespace mrv {

class DefinitionManager;

// An entry budget of 0 in the table means no limit.
inline int32_t CacheBudgetOf(int32_t budget) { return budget == 0 ? std::numeric_limits<int32_t>::max() : budget; }

template <typename T>
class RowTypeList : public TypeListImpl<T> {
public:
    RowTypeList(const TypeListContext& context, const TypeLocation& location, CachingMode mode, int32_t budget)
        : TypeListImpl<T>(context, location, mode, CacheBudgetOf(budget))
    {
    }

    void SetManager(DefinitionManager* manager) { m_manager = manager; }
    DefinitionManager* Manager() const { return m_manager; }

private:
    DefinitionManager* m_manager = nullptr;
};

// A standard list with a cache of its own, emptied and aged with the provider.
template <typename T, size_t OwnCache>
class CachingTypeList final : public RowTypeList<T> {
public:
    using RowTypeList<T>::RowTypeList;

    void Clear() override
    {
        RowTypeList<T>::Clear();
        m_own.Pending().Clear();
        m_own.Clear();
    }
    void Age(uint32_t maxAge) override
    {
        RowTypeList<T>::Age(maxAge);
        m_own.Age(maxAge);
    }
    DefinitionCache<OwnCache>& OwnCacheOf() { return m_own; }

private:
    DefinitionCache<OwnCache> m_own;
};

class ObjTypeList final : public TypeListImpl<ObjType> {
public:
    static constexpr int32_t kCacheBudget = 368;

    ObjTypeList(const TypeListContext& context, CachingMode mode, DefinitionManager* manager, bool optionFlag);

    bool OptionFlag() const { return m_optionFlag; }
    void SetOptionFlag(bool flag) { m_optionFlag = flag; }
    DefinitionManager* Manager() const { return m_manager; }

private:
    DefinitionManager* m_manager;
    bool m_optionFlag;
};

class EnvironmentPlacementTypeList final : public TypeListImpl<EnvironmentPlacementType> {
public:
    EnvironmentPlacementTypeList(const TypeListContext& context, CachingMode mode);
};

// The preloaded contents of one archive: per group id, one buffer per file id (absent files
// empty).
struct GroupTable {
    std::vector<std::vector<PacketT>> groups;
};
using PhraseDataSet = GroupTable;

// The phrase menus (archive 24) and phrases (archive 25), read from the preloaded sets.
class PhraseMenuTypeList {
public:
    PhraseMenuTypeList(const PhraseDataSet& menus, const PhraseDataSet& phrases) : m_menus(menus), m_phrases(phrases) {}
    const PhraseDataSet& Menus() const { return m_menus; }
    const PhraseDataSet& Phrases() const { return m_phrases; }
    DefinitionCache<64>& Cache() { return m_cache; }

private:
    const PhraseDataSet& m_menus;
    const PhraseDataSet& m_phrases;
    DefinitionCache<64> m_cache;
};

class PhraseTypeList {
public:
    PhraseTypeList(const PhraseDataSet& menus, const PhraseDataSet& phrases) : m_menus(menus), m_phrases(phrases) {}
    const PhraseDataSet& Menus() const { return m_menus; }
    const PhraseDataSet& Phrases() const { return m_phrases; }

private:
    const PhraseDataSet& m_menus;
    const PhraseDataSet& m_phrases;
};

}  // namespace mrv
