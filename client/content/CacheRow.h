// The row forms of the archive cache files: the ZLB form (magic, big-endian length, one zlib
// stream) and the container form, their decoding with the checks a stored row must pass, and
// the compact index record the cache thread checks rows against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class ArchiveIndex;

// 5A 4C 42 01, then the uncompressed length (u32, big-endian), then the zlib stream.
constexpr uint8_t kZlbMagic[4] = {0x5A, 0x4C, 0x42, 0x01};
constexpr size_t kZlbHeaderSize = 8;

// What a row is decoded against.
struct RowForm {
    uint8_t storageForm = 1;
    // The index CRC of the group: a container-form row must have exactly this CRC-32.
    uint32_t crc = 0;
    // The archive index is usable (form 2 needs it for the file count).
    bool indexUsable = false;
    // The group's file count from the index; 0 when the index has none for the group.
    uint32_t fileCount = 0;
};

// Turns a stored DATA blob into the bytes it stands for (out replaced, position 0). A ZLB blob
// must inflate to exactly its stored length; any other blob is accepted only in form 2, as a
// container whose CRC-32 is the index CRC, decoded and split into its files. False for no
// blob or any failure (out then empty).
bool DecodeRow(const uint8_t* blob, size_t size, const RowForm& form, PacketT& out);

// The ZLB blob of the bytes (zlib's one-call compress at the default level).
bool EncodeZlbRow(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// The CRC column: the index CRC plus the storage form, wrapping in 32 bits, as a signed value.
inline int64_t StoredCrc(uint32_t crc, uint32_t form) { return int64_t(int32_t(crc + form)); }

// What the cache thread reads of an archive index: group ids, CRCs, versions and file counts.
struct CacheIndexView {
    bool loaded = false;
    bool singleEntry = false;
    uint32_t crc = 0;
    uint32_t version = 0;
    uint32_t singleFileCount = 1;
    int32_t maxGroupId = -1;
    std::vector<uint32_t> groupIds;
    std::vector<int32_t> crcs;
    std::vector<int32_t> versions;
    std::vector<uint32_t> fileCounts;

    static std::shared_ptr<const CacheIndexView> From(const ArchiveIndex& index);
    // -1 beyond the tables; a single-entry record gives its own pair for every group.
    int32_t GroupCrc(int64_t group) const;
    int32_t GroupVersion(int64_t group) const;
    // 0 when the group is beyond the file-count table.
    uint32_t FileCount(int64_t group) const;
};

}  // namespace mrv
