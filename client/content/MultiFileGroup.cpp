// Splitting chunked multi-file groups and reading files out of the split layout.
#include "client/content/MultiFileGroup.h"

#include <cstring>
#include <vector>

#include "client/content/ContentTypes.h"

namespace mrv {

namespace {

uint32_t Load32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void Store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The end of chunked group data: the size table (C rows of N piece-size deltas) and the chunk
// count byte, read from the data's end backwards.
struct GroupTrailer {
    uint64_t chunks = 0;
    uint64_t dataBytes = 0;  // the chunk data in front of the table
    const uint8_t* table = nullptr;

    // With end 18, two files and a chunk count of 1, the table takes 8 bytes, so the chunk data is
    // bytes 0 to 8, the table starts at 9 and the count byte is at 17. The caller must pass an end
    // of at least 1.
    bool Read(const uint8_t* data, uint32_t end, uint64_t files)
    {
        chunks = data[end - 1];
        const uint64_t tableBytes = 4 * files * chunks;
        if (tableBytes > uint64_t(end) - 1) {
            return false;
        }
        dataBytes = uint64_t(end) - 1 - tableBytes;
        table = data + dataBytes;
        return true;
    }
    // Rows are chunks and columns are files. A value is the signed change from the previous file's
    // piece in the same chunk, so callers add up a row to get sizes.
    int32_t Delta(uint64_t chunk, uint64_t file, uint64_t files) const
    {
        return int32_t(Load32(table + 4 * (chunk * files + file)));
    }
};

// Returns false so that a failing caller can empty its output and return in one statement.
bool Empty(PacketT& out)
{
    (void)out.bytes.Resize(0, kArrayReallocate);
    out.position = 0;
    return false;
}

}  // namespace

// Works in two passes over the size table: the first checks each piece and sums the file sizes,
// the second copies. Since out is emptied before in is read, the two must be different packets.
bool SplitGroupIntoFiles(PacketT& out, const PacketT& in, uint32_t end, uint32_t fileCount)
{
    (void)out.bytes.Resize(0, kArrayReallocate);
    out.position = 0;
    out.ClearFailure();
    const uint64_t n = fileCount;
    // Decided before end is checked, so neither end nor the input matters for a group without
    // files.
    if (n == 0) {
        (void)out.bytes.Resize(5, kArrayReallocate);
        out.Data()[0] = kMultiFileGroupLayout;
        Store32(out.Data() + 1, 5);
        return true;
    }
    if (end == 0 || end > in.Size()) {
        return Empty(out);
    }
    const uint8_t* data = in.Data();
    GroupTrailer trailer;
    if (!trailer.Read(data, end, n)) {
        return Empty(out);
    }
    const uint64_t chunks = trailer.chunks;
    const uint64_t dataBytes = trailer.dataBytes;
    const uint64_t header = MultiFileGroupHeaderSize(n);
    // Tested before the vectors below are sized by the file count, which bounds their allocation.
    if (header > kMaxContentBytes) {
        return Empty(out);
    }

    // File sizes, each piece checked; the total is bounded by the chunk data.
    std::vector<uint64_t> sizes(size_t(n), 0);
    uint64_t total = 0;
    for (uint64_t c = 0; c < chunks; ++c) {
        // The running size restarts with each chunk: deltas 5 and -2 mean pieces of 5 and 3 bytes.
        int64_t piece = 0;
        for (uint64_t f = 0; f < n; ++f) {
            piece += trailer.Delta(c, f, n);
            // Because total never passes dataBytes, the subtraction cannot wrap.
            if (piece < 0 || uint64_t(piece) > dataBytes - total) {
                return Empty(out);
            }
            sizes[f] += uint64_t(piece);
            total += uint64_t(piece);
        }
    }
    // With a chunk count of 0 the total is 0, so this passes only without chunk data, and every
    // file comes out empty.
    if (total != dataBytes || header + total > kMaxContentBytes) {
        return Empty(out);
    }

    (void)out.bytes.Resize(size_t(header + total), kArrayReallocate | kArrayNoZero);
    uint8_t* block = out.Data();
    block[0] = kMultiFileGroupLayout;
    // One write cursor per file: the input holds the pieces chunk by chunk, while the output needs
    // each file's pieces joined.
    std::vector<uint64_t> writeAt(static_cast<size_t>(n));
    uint64_t offset = header;
    for (uint64_t f = 0; f < n; ++f) {
        // Two files of 5 and 3 bytes get offsets 13 and 18, and the closing offset after the loop
        // is 21.
        Store32(block + 1 + 4 * f, uint32_t(offset));
        writeAt[f] = offset;
        offset += sizes[f];
    }
    Store32(block + 1 + 4 * n, uint32_t(offset));

    // The copy needs no bounds checks, as the first pass showed that the same pieces add up
    // exactly to the chunk data.
    uint64_t readAt = 0;
    for (uint64_t c = 0; c < chunks; ++c) {
        int64_t piece = 0;
        for (uint64_t f = 0; f < n; ++f) {
            piece += trailer.Delta(c, f, n);
            if (piece != 0) {
                std::memcpy(block + writeAt[f], data + readAt, size_t(piece));
                writeAt[f] += uint64_t(piece);
                readAt += uint64_t(piece);
            }
        }
    }
    return true;
}

bool ArchiveGroup::CopyFile(PacketT& out, const PacketT& group, uint32_t slot)
{
    out.position = 0;
    out.ClearFailure();
    // The first offset is the end of the offset table, so it gives the file count.
    if (group.Size() < MultiFileGroupHeaderSize(0)) {
        return Empty(out);
    }
    const uint32_t first = Load32(group.Data() + 1);
    // A first offset of 13 means (13 - 5) / 4 = 2 files, so slots 0 and 1 pass. The lower limit
    // keeps the subtraction from wrapping.
    if (first < MultiFileGroupHeaderSize(0) || slot >= (uint64_t(first) - MultiFileGroupHeaderSize(0)) / 4) {
        return Empty(out);
    }
    const uint64_t entry = 1 + 4 * uint64_t(slot);
    // The first offset comes from the data itself and may claim a longer table than the group
    // holds, so the slot's two offsets, 8 bytes, are checked against the real size.
    if (entry + 8 > group.Size()) {
        return Empty(out);
    }
    const uint32_t start = Load32(group.Data() + entry);
    const uint32_t finish = Load32(group.Data() + entry + 4);
    if (start > finish || finish > group.Size()) {
        return Empty(out);
    }
    const size_t size = finish - start;
    if (!out.bytes.Resize(size, kArrayReallocate)) {
        return Empty(out);
    }
    if (size != 0) {
        std::memcpy(out.Data(), group.Data() + start, size);
    }
    return true;
}

}  // namespace mrv
