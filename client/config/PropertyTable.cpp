// Property table decoding, parents and lookups.
#include "client/config/PropertyTable.h"

#include <algorithm>

#include "core/container/SharedObjectPool.h"

namespace mrv {

namespace {

// Decodes property tables into vectors sorted by key and answers lookups that can climb from a
// table to its parents. Decode fills the entries and the parent id, ResolveParent then turns that
// id into a link, and only after that can Find continue upwards. FindByIndex and FindByName merely
// derive a key, from the fixed table or from a hash, and hand it to the same Find. Links to
// parents are weak, so something else must keep the tables alive.
constexpr size_t kEntryBytes = 9;

}  // namespace

std::shared_ptr<PropertyTable> CreatePropertyTable()
{
    // Built on the first call and never deleted, so the pool outlasts objects destroyed at program
    // exit.
    static SharedObjectPool<PropertyTable>* pool =
        new SharedObjectPool<PropertyTable>(PropertyTable::kPoolName, PropertyTable::kPoolCapacity);
    return pool->Create();
}

bool PropertyTable::Decode(int32_t id, PacketT& buffer)
{
    m_id = id;
    // Read as signed, so the bytes of 0xFFFF give -1, the value that means no parent.
    const int16_t parent = buffer.ReadI16();
    const uint16_t count = buffer.ReadU16();
    if (buffer.Failed()) {
        return false;
    }
    m_parentId = parent;
    // Room for what the file can hold, never more than it names.
    const size_t room = std::min<size_t>(count, buffer.Remaining() / kEntryBytes);
    if (m_entries.capacity() < room) {
        m_entries.reserve(room);
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t kind = buffer.ReadU8();
        const uint32_t key = buffer.ReadU32();
        const int32_t value = buffer.ReadI32();
        // One test covers all three reads, and nothing read is used before it.
        if (buffer.Failed() || kind != 0) {
            return false;
        }
        // The file need not be sorted: each entry goes to its ordered place, which the binary
        // search in Find relies on.
        auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                   [](const Entry& e, uint32_t k) { return e.key < k; });
        // Entries are not cleared at the start of Decode, so this also keeps values that were in
        // the table beforehand.
        if (at != m_entries.end() && at->key == key) {
            continue;
        }
        m_entries.insert(at, Entry{key, 0, value});
    }
    return true;
}

// Scans from the front, and the first matching pair wins. The result points into the list itself,
// so it lasts only until the list is changed.
const std::shared_ptr<PropertyTable>* FindPropertyTable(const PropertyTableList& tables, int32_t id)
{
    for (const auto& [tableId, table] : tables) {
        if (tableId == id) {
            return &table;
        }
    }
    return nullptr;
}

bool PropertyTable::ResolveParent(const PropertyTableList& tables)
{
    if (m_parentId == -1) {
        return true;
    }
    const std::shared_ptr<PropertyTable>* parent = FindPropertyTable(tables, m_parentId);
    if (parent == nullptr) {
        // The table stays usable without its parent: its own entries are still found, and a search
        // in the parents ends with null.
        return false;
    }
    m_parent = *parent;
    return true;
}

const PropertyTable::Entry* PropertyTable::Find(uint32_t key, bool inParents) const
{
    const PropertyTable* owner = nullptr;
    return Find(key, inParents, owner);
}

const PropertyTable::Entry* PropertyTable::Find(uint32_t key, bool inParents, const PropertyTable*& owner) const
{
    // Cleared first, so that a miss at any level leaves it null; the table that has the key sets
    // it to itself.
    owner = nullptr;
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, uint32_t k) { return e.key < k; });
    if (at != m_entries.end() && at->key == key) {
        owner = this;
        return &*at;
    }
    // The id decides here, so a parent linked through SetParent is not searched while the id is
    // -1.
    if (!inParents || m_parentId == -1) {
        return nullptr;
    }
    // The strong reference keeps the parent alive while it is searched.
    const std::shared_ptr<PropertyTable> parent = m_parent.lock();
    // Recurses once per level, so the chain of parents must have no loop, or an absent key would
    // never end the search. The strong reference is gone on return, so a found entry stays valid
    // only while another holder keeps the owner table.
    return parent ? parent->Find(key, true, owner) : nullptr;
}

const PropertyTable::Entry* PropertyTable::FindByIndex(int32_t index, bool inParents,
                                                       const PropertyTable*& owner) const
{
    owner = nullptr;
    if (index < 0 || index >= kPropertyKeyCount) {
        return nullptr;
    }
    return Find(PropertyKeyTable[index], inParents, owner);
}

const PropertyTable::Entry* PropertyTable::FindByName(std::string_view name, bool inParents,
                                                      const PropertyTable*& owner) const
{
    return Find(PropertyNameHash(name), inParents, owner);
}

uint32_t PropertyNameHash(std::string_view name)
{
    uint32_t h = 0;
    for (const char c : name) {
        if (c == 0) break;
        // Going through signed char gives the same hash whether plain char is signed or not. For
        // "ab" the steps are 97, then 31 * 97 + 98 = 3105; a byte of 0xE9 adds -23, wrapping
        // modulo 2^32.
        h = 31u * h + uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return h;
}

// The position is the property index, so the keys are deliberately usable unsorted and must not be
// reordered. Dropping one would shift the later indexes and leave a zero at the end without a
// compile error.
const uint32_t PropertyKeyTable[kPropertyKeyCount] = {
    0xE1E2C296u, 0xF34F6CE7u, 0xCBE9D8B4u, 0x1F5A4BC8u, 0xB1097199u, 0xDB87C7C8u, 0xDEC14B92u, 0x9EED2A64u,
    0x6DEF105Cu, 0x50495C67u, 0xC17B7260u, 0x9DEF4940u, 0x33AA6501u, 0x3EEF5608u, 0x94E75A5Au, 0xE672A4EBu,
    0x38FB8FF1u, 0xE83859B8u, 0x03DFF60Fu, 0xA1ACE2FBu, 0xDE149E60u, 0xAA797E31u, 0x212A3580u, 0x7E85CD51u,
    0xE5258A6Bu, 0x694AFECAu, 0x41996C1Bu, 0x7590C30Au, 0x5EA1BEB2u, 0x3C3FD203u, 0xDBA1FC1Eu, 0x1F81307Du,
    0x237D62D9u, 0x861812AAu, 0x5F7107FBu, 0x988106F7u, 0x17162EE0u, 0xA33F77B2u, 0xD8AEE3B1u, 0x5A5A4510u,
    0x2BF038E1u, 0xAE5E8B20u, 0xC38F9BDCu, 0x1D2B0CADu, 0x2C094E34u, 0x6D01BBFEu, 0xD526C5D0u, 0xCF9066C9u,
    0xE0836933u, 0x63F955AEu, 0x4D9CEC74u, 0xE33279CBu, 0x8E9F4906u, 0x9FA5D94Cu, 0x77EEBBF6u, 0xBE5922FDu,
    0xC6D9E08Fu, 0xF8A28DA0u, 0xF7813C9Cu, 0x1C0587A3u, 0x49B88584u, 0x16E64226u, 0x29BA72D5u, 0xA3FC0966u,
    0x2BFE1F41u, 0xC7069048u, 0xE208249Au, 0x36128F2Bu, 0x5C955DB1u, 0x8C95B778u, 0xEB2E504Fu, 0xA429D0BBu,
    0xB58138A0u, 0x59288871u, 0x5A74CDE9u, 0xADDAEEF0u, 0xA4340D42u, 0x709D0BD3u, 0x4DF4AC09u, 0xA35ACFD0u,
    0xAD0C42F7u, 0x1E0A3313u, 0x56305348u, 0x8A7B9919u, 0x26DB786Du, 0x53441174u, 0xCFCC00C6u, 0x1A236157u,
    0xCF4B9605u, 0x2A9F2ACCu, 0x0E53477Bu, 0xE5A3BF0Fu, 0xE2761BCCu, 0x1C71509Du, 0x31FAE633u, 0xF74B333Au,
    0x649CDC0Cu, 0x9380CF9Du, 0x0D0446FFu, 0xDCEF8546u, 0xA60E3C41u, 0x45476309u, 0x50FD3692u, 0x059CD1E3u,
    0x66BABCFEu, 0xA2126D4Fu, 0xE2112B4Cu, 0xA4324630u, 0x5FCC7201u, 0xCEDF0260u, 0x88497A2Au, 0x19601EFCu,
    0x16C406BEu, 0xA586F97Eu, 0xBEB69647u, 0x238DD969u, 0xC66CFA70u, 0x68D2F8C2u, 0xB47DB753u, 0xFD909089u,
    0xDB8F9450u, 0x7B700E77u, 0x1C1FD793u, 0x8CD79EC8u, 0xB47E0499u, 0xC2C5B115u, 0xF337FA1Cu, 0x4171F36Eu,
    0x16BCE7FFu, 0x5B929A5Du, 0xC1367924u, 0x4AA5C423u, 0x33A0D767u, 0x97C3C074u, 0xB4E86B45u, 0x686EE599u,
    0x3F8FA6A0u, 0x3212F0F2u, 0xB7614783u, 0xE4E23A59u, 0x351E0A20u, 0x53B052A7u, 0x4BE81963u, 0x24F712F8u,
    0xC2912CC9u, 0x9A4BC95Fu, 0x3CA83E66u, 0x01DAC238u, 0x39A0ABC9u, 0x1AA23553u, 0xFACB2E9Au, 0x43A7BD6Du,
    0x5ADE075Du, 0x9290A3BEu, 0x3009A40Fu, 0x5E46BA59u, 0xB5B2D99Bu,
};

}  // namespace mrv
