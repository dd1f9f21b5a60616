// Constructors of the dedicated definition lists (the object list's are in ObjTypeList.cpp) and
// the placement list's key index and zone-table cache.
#include "client/config/DefinitionLists.h"

#include <algorithm>

namespace mrv {

// Resolves a map position to its environment placement record in two steps: a cached table per map
// square gives the zone's key, and an index over the loaded records turns that key into a record
// id. ZoneEnvironmentTable::Lookup drives this path through GetZoneTable, FindKey and Get, and
// passes on Pending while data is still loading. BuildKeyIndex has to run before keys can be
// found. The map element list at the end sets up an unlimited sprite cache and registers itself
// for its lifetime.
EnvironmentPlacementTypeList::EnvironmentPlacementTypeList(const TypeListContext& context, CachingMode mode)
    : TypeListImpl<EnvironmentPlacementType>(context, GetTypeLocation(TypeOrdinal::EnvironmentPlacement), mode,
                                             CacheBudgetOf(0))
{
}

EnvironmentPlacementTypeList::~EnvironmentPlacementTypeList() = default;

void EnvironmentPlacementTypeList::Clear()
{
    // The zone tables are cached apart from the records, so they need their own clearing. The key
    // index is left as it is.
    TypeListImpl<EnvironmentPlacementType>::Clear();
    m_tables.Clear();
}

void EnvironmentPlacementTypeList::Age(uint32_t maxAge)
{
    TypeListImpl<EnvironmentPlacementType>::Age(maxAge);
    m_tables.Age(maxAge);
}

void EnvironmentPlacementTypeList::BuildKeyIndex()
{
    m_keyIndex.clear();
    // Going downwards lets the lowest id win when records share a zoneKey: with ids 4 and 9, 4 is
    // written last and stays. Records that Get cannot supply now are left out of the index.
    for (int32_t n = IdEnd() - 1; n >= 0; --n) {
        const Ref* record = Get(n);
        if (record == nullptr || !*record) continue;
        m_keyIndex[(*record)->zoneKey] = n;
    }
}

int32_t EnvironmentPlacementTypeList::FindKey(uint32_t key) const
{
    auto it = m_keyIndex.find(key);
    return it == m_keyIndex.end() ? -1 : it->second;
}

const ArchiveStatus* EnvironmentPlacementTypeList::GetZoneTable(std::shared_ptr<const ZoneEnvironmentTable>& out,
                                                                int32_t sx, int32_t sz)
{
    // One number serves as cache key and file number, with sx in the low seven bits: sx 50 and sz
    // 50 give 50 + 50 * 128 = 6450.
    const uint64_t key = uint64_t(uint32_t(sx) | uint32_t(sz) << 7);
    if (const ZoneTableCache::Value& hit = *m_tables.Find(key)) {
        out = hit;
        return ArchiveStatus::Ready;
    }
    const ArchiveInfo* archive = Store().FindArchive(kZoneTableArchive);
    if (archive == nullptr) return ArchiveStatus::Missing;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status =
        Store().GetFile(file, *archive, kZoneTableGroup, uint32_t(key), ArchiveSource::ClassOf(*archive), true);
    // Pending and Missing are not cached, so the next call asks the source again.
    if (status != ArchiveStatus::Ready) return status;
    auto table = std::make_shared<const ZoneEnvironmentTable>(
        file ? ZoneEnvironmentTable::Decode(file->Data() + file->position, file->Remaining())
             : ZoneEnvironmentTable::Decode(nullptr, 0));
    out = *m_tables.Insert(key, std::move(table));
    return ArchiveStatus::Ready;
}

ZoneEnvironmentTable ZoneEnvironmentTable::Decode(const uint8_t* data, size_t size)
{
    ZoneEnvironmentTable table;
    size_t at = 0;
    size_t zone = 0;
    int32_t runs = 0;
    int32_t lastKey = 0;
    // Each run is a three-byte big-endian key and a count byte. For example, 0 1 2 5 0 0 7 puts
    // key 258 in the first five zones; the second key ends the data without a count, so 7 fills
    // the rest. Since at never passes size, the unsigned subtraction cannot wrap.
    while (zone < kZones && size - at >= 3) {
        const int32_t key = int32_t(uint32_t(data[at]) << 16 | uint32_t(data[at + 1]) << 8 | data[at + 2]);
        at += 3;
        ++runs;
        lastKey = key;
        if (at == size) {
            std::fill(table.keys.begin() + std::ptrdiff_t(zone), table.keys.end(), key);
            break;
        }
        const size_t count = data[at++];
        // A count may reach past the last zone, so the fill is clamped; the unclamped sum then
        // ends the loop.
        const size_t end = std::min(kZones, zone + count);
        std::fill(table.keys.begin() + std::ptrdiff_t(zone), table.keys.begin() + std::ptrdiff_t(end), key);
        zone += count;
    }
    if (runs <= 1) table.singleKey = lastKey;
    return table;
}

const ArchiveStatus* ZoneEnvironmentTable::Lookup(EnvironmentPlacementTypeList& list,
                                                  std::shared_ptr<EnvironmentPlacementType>& out, int32_t x, int32_t z)
{
    if (!list.IsReady()) return ArchiveStatus::Pending;
    std::shared_ptr<const ZoneEnvironmentTable> table;
    // The shift by 6 turns a position into a square of 64 by 64: x 3210 lies in square 50.
    const ArchiveStatus* status = list.GetZoneTable(table, x >> 6, z >> 6);
    if (status != ArchiveStatus::Ready) return status;
    const int32_t key = table->keys[IndexOf(x, z)];
    // Key 0 stands for a zone without a placement and skips the index.
    const int32_t index = key == 0 ? -1 : list.FindKey(uint32_t(key));
    if (index < 0) return ArchiveStatus::Missing;
    const ArchiveStatus* got = nullptr;
    const EnvironmentPlacementTypeList::Ref* record = list.Get(index, &got);
    // A record still loading is reported as Pending so the caller can retry; other failures become
    // Missing, and out is untouched.
    if (record == nullptr || !*record) return got == ArchiveStatus::Pending ? got : ArchiveStatus::Missing;
    out = *record;
    return ArchiveStatus::Ready;
}

MapElementTypeList::MapElementTypeList(const TypeListContext& context, const TypeLocation& location, CachingMode mode,
                                       int32_t budget)
    : RowTypeList<MapElementType>(context, location, mode, budget)
{
    // With no budget, insertions evict nothing, so the growth setting keeps chains short by
    // rehashing to at least twice the buckets once entries outnumber them.
    m_sprites.SetBudget(0);
    m_sprites.SetGrowth(1.0f, 2.0f);
    Register(kDeviceGroupDefault);
}

MapElementTypeList::~MapElementTypeList()
{
    ClearSprites();
    Unregister();
}

}  // namespace mrv
