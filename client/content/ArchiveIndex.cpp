// Archive index decoding and queries.
#include "client/content/ArchiveIndex.h"

#include <algorithm>
#include <cstring>

#include "client/content/ContentTypes.h"

namespace mrv {

namespace {

// Absent file ids are kept per entry; more than this many in one index is not an index.
constexpr uint64_t kMaxAbsentIds = uint64_t(1) << 24;

template <typename T>
bool Size(Array<T>& array, size_t count)
{
    return array.Resize(count, kArrayReallocate);
}

}  // namespace

// Polynomial hash with factor 31 that wraps modulo 2^32; "ab" gives 97 * 31 + 98 = 3105 and an
// empty name gives 0. Bytes of 0x80 and above are added as negative numbers on every platform,
// whatever the signedness of char, so the result can be compared with hashes stored in an index.
// The name must not be null.
int32_t NameHash(const char* name)
{
    uint32_t h = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        h = 31 * h + uint32_t(static_cast<int8_t>(*p));
    }
    return static_cast<int32_t>(h);
}

ArchiveIndex::ArchiveIndex(uint32_t indexCrc, const Array<uint8_t>& indexDigest, PacketT& data)
    : crc(indexCrc), digest(indexDigest)
{
    Decode(*this, data, false);
}

ArchiveIndex::~ArchiveIndex() = default;

// The descriptor has no per-group arrays. The queries test isSingleEntry first and answer for
// whatever group number is asked with this CRC and version; groupCount of 1 doubles as the file
// count, so file 0 is the one file it has.
ArchiveIndex ArchiveIndex::MakeDescriptor(uint32_t indexCrc, uint32_t indexVersion)
{
    ArchiveIndex index;
    index.crc = indexCrc;
    index.version = indexVersion;
    index.isSingleEntry = 1;
    index.groupCount = 1;
    return index;
}

// Leaves crc, digest, version and isSingleEntry as they are. With maxGroupId at -1, IsGroup is
// false for every id, so a cleared index can still be queried.
void ArchiveIndex::ClearGroups()
{
    groupCount = 0;
    groupIds = Array<uint32_t>();
    nameHashes = Array<int32_t>();
    nameHashTable.clear();
    mainGroupId = -1;
    maxGroupId = -1;
    totalSize = 0;
    groupCrcs = Array<int32_t>();
    groupDigests = Array<Array<uint8_t>>();
    groupVersions = Array<int32_t>();
    fileCounts = Array<uint32_t>();
    absentFileIds = {};
}

// There is no return value: rejected data leaves an index without groups, just as a valid index of
// zero groups does. The fields are read strictly in stored order, so an optional block must be
// consumed even where its values are not kept.
void ArchiveIndex::Decode(ArchiveIndex& index, PacketT& data, bool versionMustMatch)
{
    index.ClearGroups();
    index.isSingleEntry = 0;
    data.ClearFailure();
    if (data.ReadU8() != kFormat || data.Failed()) {
        return;
    }
    const uint32_t dataVersion = data.ReadU32();
    // On a mismatch the index keeps the version it expected, but its old groups are already gone.
    if (data.Failed() || (versionMustMatch && dataVersion != index.version)) {
        return;
    }
    index.version = dataVersion;
    const uint8_t flags = data.ReadU8();
    const uint32_t count = data.ReadLargeSmart();
    // Every group takes at least the 2-byte id, 4-byte CRC, 4-byte version and 2-byte count.
    if (data.Failed() || uint64_t(count) * 12 > data.Remaining()) {
        index.ClearGroups();
        return;
    }
    ArchiveIndex& x = index;
    x.groupCount = count;
    (void)Size(x.groupIds, count);
    // Ids are stored as differences: 3, 0, 4 decode to the ids 3, 3, 7, so they never go down but
    // may repeat. The sum is 64 bits wide so that it cannot wrap round below the limit check,
    // which also bounds the arrays sized from the largest id.
    uint64_t id = 0;
    int64_t largest = -1;
    for (uint32_t i = 0; i < count; ++i) {
        id += data.ReadLargeSmart();
        if (id >= kGroupIdLimit) {
            index.ClearGroups();
            return;
        }
        x.groupIds[i] = uint32_t(id);
        largest = std::max<int64_t>(largest, int64_t(id));
    }
    if (data.Failed()) {
        index.ClearGroups();
        return;
    }
    x.maxGroupId = int32_t(largest);
    // CRCs, versions and file counts are indexed by group id, gaps included: ids 3 and 7 need 8
    // slots. Digests and name hashes are indexed by position in groupIds instead. Mixing the two
    // kinds of index reads another group's data.
    const size_t slots = size_t(largest + 1);
    (void)Size(x.groupCrcs, slots);
    (void)Size(x.groupVersions, slots);
    (void)Size(x.fileCounts, slots);
    if ((flags & kFlagDigests) != 0) {
        (void)Size(x.groupDigests, count);
    }
    if ((flags & kFlagNames) != 0) {
        // By position: repeated group ids can make the positions outnumber the ids.
        (void)Size(x.nameHashes, std::max<size_t>(slots, count));
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t hash = data.ReadI32();
            x.nameHashes[i] = hash;
            // The failure test keeps a value from a read past the end from naming a main group.
            if (hash == kMainNameHash && !data.Failed()) {
                x.mainGroupId = int32_t(x.groupIds[i]);
            }
        }
    }
    // For a repeated id the later entry overwrites the earlier one, here and in the versions and
    // file counts below.
    for (uint32_t i = 0; i < count; ++i) {
        x.groupCrcs[x.groupIds[i]] = data.ReadI32();
    }
    if ((flags & kFlagExtra) != 0) {
        (void)data.Skip(size_t(4) * count);
    }
    if ((flags & kFlagDigests) != 0) {
        for (uint32_t i = 0; i < count && !data.Failed(); ++i) {
            Array<uint8_t>& d = x.groupDigests[i];
            (void)d.Resize(64, kArrayReallocate);
            if (!data.ReadBytes(d.Data(), 64)) {
                break;
            }
        }
    }
    if ((flags & kFlagLengths) != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            x.totalSize += data.ReadI32();
            (void)data.ReadU32();
        }
    }
    if (data.Failed()) {
        index.ClearGroups();
        return;
    }
    if (count == 0) {
        return;
    }
    // A version of -1 marks an id in a gap, which is what IsGroup tests. The fill must come before
    // the stored versions are written.
    std::fill(x.groupVersions.begin(), x.groupVersions.end(), -1);
    for (uint32_t i = 0; i < count; ++i) {
        x.groupVersions[x.groupIds[i]] = data.ReadI32();
    }
    for (uint32_t i = 0; i < count; ++i) {
        x.fileCounts[x.groupIds[i]] = data.ReadLargeSmart();
    }
    if (data.Failed()) {
        index.ClearGroups();
        return;
    }
    // The file ids of each group are read twice: first to validate them and find the highest,
    // then, if there are gaps, again from listStart to list the missing ids. The total is kept
    // across all groups, because a few bytes of large differences could otherwise demand a huge
    // list.
    uint64_t absentTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t group = x.groupIds[i];
        const uint32_t files = x.fileCounts[group];
        // Each file id takes at least two bytes.
        if (uint64_t(files) * 2 > data.Remaining()) {
            index.ClearGroups();
            return;
        }
        const uint64_t listStart = data.position;
        uint64_t fileId = 0;
        bool repeated = false;
        for (uint32_t f = 0; f < files; ++f) {
            const uint32_t delta = data.ReadLargeSmart();
            // A first difference of 0 is valid and means file id 0; a later 0 repeats the id
            // before it.
            repeated = repeated || (f != 0 && delta == 0);
            fileId += delta;
        }
        if (repeated || data.Failed()) {
            // A file id given twice would shift every later slot.
            index.ClearGroups();
            return;
        }
        // fileId is now the highest id. As ids strictly increase, a highest id of files - 1 means
        // 0 to files - 1 are all present, and no list is stored.
        if (files == 0 || fileId + 1 == files) {
            continue;
        }
        // Written as a subtraction from the limit: absentTotal never exceeds it, so neither side
        // can wrap below zero.
        if (fileId + 1 - files > kMaxAbsentIds - absentTotal) {
            // More gaps than any index holds.
            index.ClearGroups();
            return;
        }
        absentTotal += fileId + 1 - files;
        // Ids never go down, so a repeated id is the last entry and the list stays sorted.
        if (x.absentFileIds.empty() || x.absentFileIds.back().first != group) {
            x.absentFileIds.emplace_back(group, std::vector<AbsentFileId>());
        }
        std::vector<AbsentFileId>& list = x.absentFileIds.back().second;
        list.clear();
        list.reserve(size_t(fileId + 1 - files));
        data.position = listStart;
        // For file ids 1 and 4 the differences are 1 and 3. The first adds absent id 0 and sets
        // next to 2; the second adds 2 and 3 and sets next to 5. Each absent id is stored with the
        // number of absent ids before it, here 0, 1 and 2.
        uint64_t next = 0;  // the lowest id not yet accounted for
        uint64_t present = 0;
        for (uint32_t f = 0; f < files; ++f) {
            present += data.ReadLargeSmart();
            for (; next < present; ++next) {
                list.push_back({uint32_t(next), uint32_t(list.size())});
            }
            next = present + 1;
        }
    }
    if (data.Failed()) {
        index.ClearGroups();
    }
}

// The comparison is signed and 64 bits wide so that a maxGroupId of -1 rejects every group instead
// of turning into a huge unsigned limit.
bool ArchiveIndex::IsGroup(uint32_t group) const
{
    return int64_t(group) <= int64_t(maxGroupId) && group < groupVersions.Count() && groupVersions[group] != -1;
}

bool ArchiveIndex::HasGroup(uint32_t group) const { return isSingleEntry != 0 || IsGroup(group); }

// Null means no gaps are recorded, which is also the answer for an unknown group, so callers check
// IsGroup first. The binary search relies on Decode adding entries in ascending group order.
const std::vector<AbsentFileId>* ArchiveIndex::AbsentList(uint32_t group) const
{
    const auto it = std::lower_bound(absentFileIds.begin(), absentFileIds.end(), group,
                                     [](const auto& entry, uint32_t id) { return entry.first < id; });
    if (it == absentFileIds.end() || it->first != group || it->second.empty()) {
        return nullptr;
    }
    return &it->second;
}

// One past the highest file id, not the number of files: ids 1 and 4 give 2 present + 3 absent =
// 5.
uint32_t ArchiveIndex::GetFileIdRange(uint32_t group) const
{
    if (isSingleEntry != 0) {
        return groupCount;
    }
    if (!IsGroup(group) || group >= fileCounts.Count()) {
        return 0;
    }
    const std::vector<AbsentFileId>* absent = AbsentList(group);
    return fileCounts[group] + (absent != nullptr ? uint32_t(absent->size()) : 0);
}

bool ArchiveIndex::HasFile(uint32_t group, uint32_t file) const
{
    if (isSingleEntry != 0) {
        return file < groupCount;
    }
    // The range check must precede the search, since an id past the highest is not in the absent
    // list and would pass as present.
    if (!IsGroup(group) || group >= fileCounts.Count() || file >= GetFileIdRange(group)) {
        return false;
    }
    const std::vector<AbsentFileId>* absent = AbsentList(group);
    if (absent == nullptr) {
        return true;
    }
    return !std::binary_search(absent->begin(), absent->end(), AbsentFileId{file, 0},
                               [](const AbsentFileId& a, const AbsentFileId& b) { return a.id < b.id; });
}

// When false is returned, out is left untouched; the version and file count getters below do the
// same.
bool ArchiveIndex::GetGroupCrc(uint32_t group, uint32_t& out) const
{
    if (isSingleEntry != 0) {
        out = crc;
        return true;
    }
    if (!IsGroup(group)) {
        return false;
    }
    out = uint32_t(groupCrcs[group]);
    return true;
}

bool ArchiveIndex::GetGroupVersion(uint32_t group, uint32_t& out) const
{
    if (isSingleEntry != 0) {
        out = version;
        return true;
    }
    if (!IsGroup(group)) {
        return false;
    }
    out = uint32_t(groupVersions[group]);
    return true;
}

bool ArchiveIndex::GetGroupFileCount(uint32_t group, uint32_t& out) const
{
    if (isSingleEntry != 0) {
        out = groupCount;
        return true;
    }
    if (!IsGroup(group) || group >= fileCounts.Count()) {
        return false;
    }
    out = fileCounts[group];
    return true;
}

// Digests lie by position, so the group's position is searched in the sorted groupIds. For ids 3,
// 3, 7 and group 3 the upper bound is position 2, and the entry before it, position 1, is used.
// Null when the index carries no digests. The pointer refers to this index's own storage.
const uint8_t* ArchiveIndex::GetGroupDigest(uint32_t group) const
{
    if (isSingleEntry != 0) {
        return digest.Count() == 64 ? digest.Data() : nullptr;
    }
    if (!IsGroup(group) || groupDigests.Count() != groupCount) {
        return nullptr;
    }
    // The last entry of a repeated id is the one the other per-group fields hold.
    const uint32_t* ids = groupIds.Data();
    const uint32_t* end = std::upper_bound(ids, ids + groupCount, group);
    if (end == ids || end[-1] != group || groupDigests[size_t(end - ids) - 1].Count() != 64) {
        return nullptr;
    }
    return groupDigests[size_t(end - ids) - 1].Data();
}

// Turns a file id into its position among the files present by subtracting the absent ids below
// it: with ids 1 and 4, file 4 gives 4 - 3 = 1. Presence is not checked: absent file 3 also gives
// 3 - 2 = 1, so HasFile has to be asked separately.
uint32_t ArchiveIndex::GetFileSlot(uint32_t group, uint32_t file) const
{
    if (isSingleEntry != 0 || !IsGroup(group)) {
        return file;
    }
    const std::vector<AbsentFileId>* absent = AbsentList(group);
    if (absent == nullptr) {
        return file;
    }
    const auto below = std::lower_bound(absent->begin(), absent->end(), file,
                                        [](const AbsentFileId& a, uint32_t id) { return a.id < id; });
    return file - uint32_t(below - absent->begin());
}

// An empty result has several meanings: a single-entry index, an unknown group, or a group without
// gaps, whose ids are simply 0 to its file count - 1. Only a group with gaps gets its ids listed,
// in ascending order.
void ArchiveIndex::GetFileIds(const ArchiveIndex& index, std::vector<uint32_t>& out, uint32_t group)
{
    out.clear();
    if (index.isSingleEntry != 0 || !index.IsGroup(group)) {
        return;
    }
    const std::vector<AbsentFileId>* absent = index.AbsentList(group);
    if (absent == nullptr) {
        return;
    }
    const uint32_t range = index.GetFileIdRange(group);
    out.reserve(index.fileCounts[group]);
    size_t next = 0;
    for (uint32_t id = 0; id < range; ++id) {
        if (next < absent->size() && (*absent)[next].id == id) {
            ++next;
            continue;
        }
        out.push_back(id);
    }
}

// Builds the table of hash and group id, sorted by hash, once; it stays until ClearGroups empties
// it. An index without name hashes gets no table.
void ArchiveIndex::BuildNameHashTable(ArchiveIndex& index)
{
    if (!index.nameHashTable.empty() || index.nameHashes.Empty()) {
        return;
    }
    // Later positions replace earlier ones with the same hash.
    std::vector<std::pair<int32_t, uint32_t>> table;
    table.reserve(size_t(index.maxGroupId + 1));
    for (uint32_t i = 0; i < index.groupCount; ++i) {
        table.emplace_back(index.nameHashes[i], i);
    }
    // The sort must be stable: equal hashes then stay in position order, and the loop below keeps
    // the last of each run. With the same hash at positions 0 and 2, the group at position 2 is
    // found.
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index.nameHashTable.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        if (i + 1 < table.size() && table[i + 1].first == table[i].first) {
            continue;
        }
        index.nameHashTable.emplace_back(table[i].first, index.groupIds[table[i].second]);
    }
}

// The first lookup may fill the table, so the index is changed here and threads sharing it need a
// lock of their own. The main group is answered without the table. On Missing, group is left
// untouched.
const ArchiveStatus* ArchiveIndex::FindGroupByNameHash(ArchiveIndex& index, uint32_t& group, int32_t hash)
{
    if (index.mainGroupId >= 0 && hash == kMainNameHash) {
        group = uint32_t(index.mainGroupId);
        return ArchiveStatus::Ready;
    }
    BuildNameHashTable(index);
    const auto it = std::lower_bound(index.nameHashTable.begin(), index.nameHashTable.end(), hash,
                                     [](const auto& entry, int32_t h) { return entry.first < h; });
    if (it == index.nameHashTable.end() || it->first != hash) {
        return ArchiveStatus::Missing;
    }
    group = it->second;
    return ArchiveStatus::Ready;
}

}  // namespace mrv
