// Multi-file groups: the chunked file data with its size table as a group arrives, the split
// into the offset-table layout every reader of a file expects, and copying one file out of it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/container/Packet.h"

namespace mrv {

// Layout byte of a split group: 01, then N + 1 big-endian offsets from the start of the
// block (the last is the end), then the files back to back.
constexpr uint8_t kMultiFileGroupLayout = 1;
constexpr uint64_t MultiFileGroupHeaderSize(uint64_t fileCount) { return 5 + 4 * fileCount; }

// Splits the decoded data of a group of fileCount files, whose last byte (the chunk count) is
// at end - 1, into the offset-table layout in out (replacing it, position 0). False, with out
// empty, when end is past the data, the size table does not fit in front of the chunk count,
// a piece is negative, the pieces do not add up exactly to the chunk data, or the result would
// pass the size cap. No files give the 5 bytes 01 00 00 00 05.
bool SplitGroupIntoFiles(PacketT& out, const PacketT& in, uint32_t end, uint32_t fileCount);

// A decoded group as the archive store caches it: the version and CRC it was stored under and
// its bytes (in the split layout when it holds several files).
class ArchiveGroup {
public:
    uint32_t version = 0;
    uint32_t crc = 0;
    std::shared_ptr<PacketT> data;

    // Copies file slot of a split group into out (position 0). An output already of the right
    // size is reused; an empty file frees it. False, with out empty, when the offset table
    // does not hold the slot (the first offset, the table's end, gives the file count) or its
    // offsets do not lie in order inside the group.
    static bool CopyFile(PacketT& out, const PacketT& group, uint32_t slot);
};

}  // namespace mrv
