// The list classes of the definition manager's table beside the NPC, sequence and variable
// loc lists: the per-type list of a table row (optionally with a cache of its own, optionally
// knowing the manager), the object and environment placement lists, and the two phrase
// lists over the preloaded phrase archives. The object list's code is in ObjTypeList.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/config/DefinitionCache.h"
#include "client/config/OrderedDefinitionCache.h"
#include "client/config/ZoneEnvironmentTable.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/BodyKitType.h"
#include "client/config/records/CursorType.h"
#include "client/config/records/DbRecords.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/config/records/EffectAnimType.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/GroundTypes.h"
#include "client/config/records/InventoryType.h"
#include "client/config/records/LabelMaskType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/ObjType.h"
#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/PhraseType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/RequirementListType.h"
#include "client/config/records/SkyBoxType.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarTypeList.h"
#include "core/container/Packet.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class DefinitionManager;
class Model;
class ModelAssemblyJob;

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

// For a cache of TextureKeepHandle wrappers whose getters hand out copies holding the wrapper:
// only the cache holds the wrapper, and the texture is not empty (an empty one is never aged).
template <typename Value>
bool OnlyTheCacheHoldsTexture(const Value& value)
{
    return value.use_count() == 1 && static_cast<const TextureKeepHandle*>(value.get())->reference != nullptr;
}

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
        // The map sprite cache keeps an empty texture when the manager gave none.
        if constexpr (std::is_same_v<T, MapSpriteType>) {
            m_own.Age(maxAge, OnlyTheCacheHoldsTexture<typename DefinitionCache<OwnCache>::Value>);
        } else {
            m_own.Age(maxAge);
        }
    }
    DefinitionCache<OwnCache>& OwnCacheOf() { return m_own; }

private:
    DefinitionCache<OwnCache> m_own;
};

// The sky-box list: besides the provider, the built sky-box models by sky-box id (four at most,
// in id order) and the model builds still running, by sky-box id.
class SkyBoxTypeList final : public RowTypeList<SkyBoxType> {
public:
    static constexpr int32_t kModelBudget = 4;
    using ModelCache = OrderedDefinitionCache<Model>;
    using PendingModels = SharedPtrVectorMap<ModelAssemblyJob>;

    using RowTypeList<SkyBoxType>::RowTypeList;

    void Clear() override
    {
        RowTypeList<SkyBoxType>::Clear();
        m_pending.Clear();
        m_models.Clear();
    }
    void Age(uint32_t maxAge) override
    {
        RowTypeList<SkyBoxType>::Age(maxAge);
        m_models.Age(maxAge);
    }
    ModelCache& Models() { return m_models; }
    PendingModels& Pending() { return m_pending; }

private:
    ModelCache m_models{kModelBudget};
    PendingModels m_pending;
};

// The map element list with its sprite textures by sprite id: 127 buckets and 128 nodes of its
// own, growing by 2 onto the heap at more than one entry a bucket. The list listens to the
// device in the default group: a loss and a reset's phase 0 empty the sprite cache (the run-time
// textures die with the device), phase 1 leaves it. Clear empties it too (the manager clears
// every list on a device loss).
class MapElementTypeList final : public RowTypeList<MapElementType>, public IDeviceListener {
public:
    using SpriteCache = DefinitionCache<127>;

    MapElementTypeList(const TypeListContext& context, const TypeLocation& location, CachingMode mode, int32_t budget);
    // The textures go first, then the listener leaves its group while the device exists, then
    // the provider.
    ~MapElementTypeList() override;

    void Clear() override
    {
        RowTypeList<MapElementType>::Clear();
        ClearSprites();
    }
    // The sprite textures age with the records: one no drawer holds goes after maxAge calls
    // without a hit (the texture manager's own hold on it does not count).
    void Age(uint32_t maxAge) override
    {
        RowTypeList<MapElementType>::Age(maxAge);
        m_sprites.Age(maxAge, OnlyTheCacheHoldsTexture<SpriteCache::Value>);
    }
    void ClearSprites() { m_sprites.Clear(); }
    SpriteCache& Sprites() { return m_sprites; }

    void OnDeviceLost() override { ClearSprites(); }
    void OnDeviceReset(int32_t phase) override
    {
        if (phase == 0) ClearSprites();
    }

private:
    SpriteCache m_sprites{"MapElementTypeList sprites"};
};

// The map sprite list; its own cache holds the sprite textures, 256 at most.
using MapSpriteTypeList = CachingTypeList<MapSpriteType, 256>;

// The object list's texts in one language.
struct ObjListTexts {
    const char* take;
    const char* examine;
    const char* drop;
    const char* discard;
    const char* combine;
    // What a members object says off a members world.
    const char* membersOnly;
};

// The object list: besides the provider, the default option texts of the list's language, the
// model cache, and the acceptance step every decoded object passes before anybody sees it: it
// completes the record from its (template, link) pairs and, when the list does not offer
// members content, strips it from members objects.
class ObjTypeList final : public TypeListImpl<ObjType> {
public:
    static constexpr int32_t kCacheBudget = 368;
    static constexpr size_t kModelCacheCapacity = 10;
    static constexpr int32_t kLanguageCount = 7;
    using ModelCache = DefinitionCache<kModelCacheCapacity, Model, ModelAssemblyJob>;

    // manager finds the parameter definitions during acceptance (may be null: no stripping
    // of parameters).
    ObjTypeList(const TypeListContext& context, CachingMode mode, ParamTypeSource* manager, bool optionFlag);
    ~ObjTypeList() override;

    // The provider first, then the model cache with its pending builds (its clock stays).
    void Clear() override;
    void Age(uint32_t maxAge) override;
    // The acceptance step: the template pairs in the order 0, 3, 1, 2, then the members
    // content removal. Pending while a template or link is not loaded; Missing (logged) when
    // one is missing or a chain leads back to a record being completed.
    const ArchiveStatus* OnRecordDecoded(const Ref& record) override;

    // The texts of a language index (language 0's outside 0..6).
    static const ObjListTexts& TextsOf(int32_t language);
    const ObjListTexts& Texts() const;
    const std::array<ByteString, ObjType::kGroundOptionCount>& DefaultGroundOptions() const { return m_groundOptions; }
    const std::array<ByteString, ObjType::kInventoryOptionCount>& DefaultInventoryOptions() const
    {
        return m_inventoryOptions;
    }

    bool OptionFlag() const { return m_optionFlag; }
    // A changed flag changes what acceptance makes of a record: the group loader's memo of its
    // last record goes, so that Clear leaves no record accepted under the old flag.
    void SetOptionFlag(bool flag);
    ParamTypeSource* Manager() const { return m_manager; }
    ModelCache& Models() { return m_models; }

private:
    const ArchiveStatus* ApplyPair(ObjType& record, size_t pair, int32_t mode, const char* text);
    void StripMembersParams(ObjType& record);

    ParamTypeSource* m_manager;
    bool m_optionFlag;
    ModelCache m_models{"ObjTypeList models"};
    std::array<ByteString, ObjType::kGroundOptionCount> m_groundOptions;
    std::array<ByteString, ObjType::kInventoryOptionCount> m_inventoryOptions;
    // The ids whose acceptance is running, innermost last.
    InlineVector<int32_t, 8> m_completing;
};

// The placement records with an index by zone key and an LRU cache of 32 squares' zone tables
// (archive 23, group 3, file sx | sz << 7). The cache's nodes and buckets are its own, so
// caching a square allocates only its table.
class EnvironmentPlacementTypeList final : public TypeListImpl<EnvironmentPlacementType> {
public:
    static constexpr int32_t kZoneTableBudget = 32;
    static constexpr uint32_t kZoneTableArchive = 23;
    static constexpr uint32_t kZoneTableGroup = 3;
    using ZoneTableCache = DefinitionCache<size_t(kZoneTableBudget), const ZoneEnvironmentTable>;

    EnvironmentPlacementTypeList(const TypeListContext& context, CachingMode mode);
    ~EnvironmentPlacementTypeList() override;

    void Clear() override;
    // Ages the provider, then drops the oldest unshared tables at least maxAge ticks old.
    void Age(uint32_t maxAge) override;
    void OnAllLoaded() override { BuildKeyIndex(); }
    // Zone key to record index; of two records with one key the lower index wins.
    void BuildKeyIndex();
    // The record index of a zone key, or -1.
    int32_t FindKey(uint32_t key) const;
    // Ready with the square's table (from the cache or decoded from its file); the store's
    // answer otherwise.
    const ArchiveStatus* GetZoneTable(std::shared_ptr<const ZoneEnvironmentTable>& out, int32_t sx, int32_t sz);
    int32_t RemainingBudget() const { return m_tables.Remaining(); }
    size_t CachedTables() const { return m_tables.Count(); }

private:
    std::unordered_map<uint32_t, int32_t> m_keyIndex;
    ZoneTableCache m_tables{"EnvironmentPlacementTypeList zone tables"};
};

// The preloaded contents of one archive: per group id, one buffer per file id (absent files
// empty). While the copy runs, the groups it has still to copy are marked loading (all of them
// until the archive's index is known); a table made by hand has none.
struct GroupTable {
    std::vector<std::vector<PacketT>> groups;
    std::vector<uint8_t> loading;  // per group id, 1 until the group is copied
    bool indexPending = false;

    bool IsLoading(size_t group) const { return indexPending || (group < loading.size() && loading[group] != 0); }
};
// A phrase data set: group 0 holds the menu files, group 1 the phrase files.
using PhraseDataSet = GroupTable;

// The file of a phrase or menu id: ids from 32768 name file id & 0x7FFF of the second set.
// Null for an empty file or one beyond the set's table.
const PacketT* PhraseFileOf(const PhraseDataSet& first, const PhraseDataSet& second, size_t group, uint32_t id);

// The phrase menus, decoded on demand from the two data sets (archives 24 and 25) into a
// cache of 64.
class PhraseMenuTypeList {
public:
    static constexpr size_t kCacheSize = 64;
    using Ref = std::shared_ptr<PhraseMenuType>;

    PhraseMenuTypeList(const PhraseDataSet& first, const PhraseDataSet& second) : m_first(first), m_second(second) {}
    // Empty for an absent or cut file; nothing is cached then.
    Ref Get(uint32_t id);
    const PhraseDataSet& First() const { return m_first; }
    const PhraseDataSet& Second() const { return m_second; }
    DefinitionCache<kCacheSize, PhraseMenuType>& Cache() { return m_cache; }

private:
    const PhraseDataSet& m_first;
    const PhraseDataSet& m_second;
    DefinitionCache<kCacheSize, PhraseMenuType> m_cache;
};

// The phrases, decoded the same way, with the text search index over both sets and the value
// formatter the client installs.
class PhraseTypeList {
public:
    static constexpr size_t kCacheSize = 64;
    using Ref = std::shared_ptr<PhraseType>;

    PhraseTypeList(const PhraseDataSet& first, const PhraseDataSet& second) : m_first(first), m_second(second) {}
    Ref Get(uint32_t id);
    const PhraseDataSet& First() const { return m_first; }
    const PhraseDataSet& Second() const { return m_second; }
    DefinitionCache<kCacheSize, PhraseType>& Cache() { return m_cache; }

    const PhraseValueFormatter& Formatter() const { return m_formatter; }
    void SetFormatter(PhraseValueFormatter formatter) { m_formatter = std::move(formatter); }

    // Filled by PhraseSearchIndex::Build.
    std::vector<PhraseSearchEntry>& SearchIndex() { return m_searchIndex; }
    int32_t SecondSetCount() const { return m_secondCount; }
    int32_t FirstSetCount() const { return m_firstCount; }
    void SetSetCounts(int32_t first, int32_t second)
    {
        m_firstCount = first;
        m_secondCount = second;
    }

private:
    int32_t m_secondCount = 0;
    int32_t m_firstCount = 0;
    std::vector<PhraseSearchEntry> m_searchIndex;
    const PhraseDataSet& m_first;
    const PhraseDataSet& m_second;
    DefinitionCache<kCacheSize, PhraseType> m_cache;
    PhraseValueFormatter m_formatter;
};

}  // namespace mrv
