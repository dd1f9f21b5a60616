// The decoded index of one archive: its groups by id with CRC, version, file count and file
// ids, optional name hashes, digests and lengths, and the queries the store answers from it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/config/ProductTables.h"
#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

// The name hash of "main".
constexpr int32_t kMainNameHash = 3343801;

// h = 31 * h + c over the bytes of the name.
int32_t NameHash(const char* name);

struct AbsentFileId {
    uint32_t id;
    uint32_t ordinal;
};

class ArchiveIndex {
public:
    static constexpr uint8_t kFormat = 7;
    enum : uint8_t {
        kFlagNames = 1,
        kFlagDigests = 2,
        kFlagLengths = 4,
        kFlagExtra = 8,
    };

    // Empty: not loaded, no groups.
    ArchiveIndex() = default;
    // Keeps the CRC and digest (the master index's) and decodes the data with its own version.
    ArchiveIndex(uint32_t crc, const Array<uint8_t>& digest, PacketT& data);
    ~ArchiveIndex();
    ArchiveIndex(ArchiveIndex&&) noexcept = default;
    ArchiveIndex& operator=(ArchiveIndex&&) noexcept = default;
    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

    // An index that describes one container, the archive's index itself: every group query
    // answers with crc, version and one file.
    static ArchiveIndex MakeDescriptor(uint32_t crc, uint32_t version);

    // Decodes index data from its position. With versionMustMatch, version holds the expected
    // version and data of another version is not decoded. Data of another format, counts or
    // lists that run past the data, group ids from 2^24 up, or more absent file ids than the
    // index may hold leave the index with no groups (not loaded). crc and digest are kept.
    static void Decode(ArchiveIndex& index, PacketT& data, bool versionMustMatch);

    bool IsLoaded() const { return isSingleEntry != 0 || !groupVersions.Empty(); }

    // A group with a version other than -1.
    bool HasGroup(uint32_t group) const;
    bool HasFile(uint32_t group, uint32_t file) const;
    // The group's CRC, version and file count (descriptor mode: the record's own). False for
    // no such group.
    bool GetGroupCrc(uint32_t group, uint32_t& crc) const;
    bool GetGroupVersion(uint32_t group, uint32_t& version) const;
    bool GetGroupFileCount(uint32_t group, uint32_t& count) const;
    // The group's 64-byte digest, or null when the index carries none for it.
    const uint8_t* GetGroupDigest(uint32_t group) const;
    // The group's file count plus the length of its absent list; 0 for no such group.
    uint32_t GetFileIdRange(uint32_t group) const;
    // The position of a file id among the group's files (its slot in the split layout).
    uint32_t GetFileSlot(uint32_t group, uint32_t file) const;
    // The group's present file ids when it has an absent list, else empty (ids 0..count-1).
    static void GetFileIds(const ArchiveIndex& index, std::vector<uint32_t>& out, uint32_t group);
    // The group's absent file ids with their ordinals, or null when its ids have no gaps.
    const std::vector<AbsentFileId>* AbsentList(uint32_t group) const;

    static void BuildNameHashTable(ArchiveIndex& index);
    // Ready with the group id, or Missing. Builds the table on first use: two threads must not
    // make the first lookup of one index at the same time.
    static const ArchiveStatus* FindGroupByNameHash(ArchiveIndex& index, uint32_t& group, int32_t hash);

    uint32_t crc = 0;
    Array<uint8_t> digest;
    uint32_t version = 0;
    uint8_t isSingleEntry = 0;
    uint32_t groupCount = 0;
    Array<uint32_t> groupIds;
    Array<int32_t> nameHashes;
    std::vector<std::pair<int32_t, uint32_t>> nameHashTable;
    int32_t mainGroupId = -1;
    int32_t maxGroupId = -1;
    int64_t totalSize = 0;
    Array<int32_t> groupCrcs;
    // By position in groupIds, not by id: ids may be sparse up to 2^24.
    Array<Array<uint8_t>> groupDigests;
    Array<int32_t> groupVersions;
    // Full 32 bits: a group may hold more than 65,535 files.
    Array<uint32_t> fileCounts;
    // The groups whose file ids have gaps, ascending by group id.
    std::vector<std::pair<uint32_t, std::vector<AbsentFileId>>> absentFileIds;

private:
    // Clears everything the decoder fills.
    void ClearGroups();
    // A group id the per-group arrays hold, with a version other than -1.
    bool IsGroup(uint32_t group) const;
};

}  // namespace mrv
