// Row forms of the archive cache files and the index record the cache thread reads.
#include "client/content/CacheRow.h"

#include <zlib.h>

#include <cstring>

#include "client/content/ArchiveIndex.h"
#include "client/content/Container.h"
#include "client/content/ContentTypes.h"
#include "client/content/MultiFileGroup.h"
#include "core/hash/Crc32.h"

namespace mrv {

namespace {

// The one way out of DecodeRow for a refusal. Bytes already written by a failed inflate or split
// are dropped here, so a caller cannot take part of a row for a whole one.
bool Fail(PacketT& out)
{
    (void)out.bytes.Resize(0, kArrayReallocate);
    out.position = 0;
    return false;
}

}  // namespace

bool DecodeRow(const uint8_t* blob, size_t size, const RowForm& form, PacketT& out)
{
    out.position = 0;
    out.ClearFailure();
    if (blob == nullptr) {
        return Fail(out);
    }
    // The magic alone selects this branch, whatever the storage form says. No container is
    // mistaken for it: a container starts with its kind, and the first magic byte, 0x5A, is far
    // above the highest kind, 3.
    if (size >= 4 && std::memcmp(blob, kZlbMagic, 4) == 0) {
        if (size < kZlbHeaderSize) {
            return Fail(out);
        }
        const uint32_t length = uint32_t(blob[4]) << 24 | uint32_t(blob[5]) << 16 | uint32_t(blob[6]) << 8 | blob[7];
        // An empty row succeeds here without its stream being looked at.
        if (length == 0) {
            (void)out.bytes.Resize(0, kArrayReallocate);
            return true;
        }
        // A length field without a stream behind it would give a group of nothing.
        if (size <= kZlbHeaderSize || length > kMaxContentBytes) {
            return Fail(out);
        }
        if (!out.bytes.Resize(length, kArrayReallocate | kArrayNoZero)) {
            return Fail(out);
        }
        // In: the room in out. Back: the bytes written, compared with the stored length below.
        uLongf produced = length;
        const int rc = uncompress(out.Data(), &produced, blob + kZlbHeaderSize, uLong(size - kZlbHeaderSize));
        // uncompress also answers Z_OK for a whole stream shorter than the stored length.
        if (rc != Z_OK || produced != length) {
            return Fail(out);
        }
        return true;
    }
    if (form.storageForm != 2 || !form.indexUsable) {
        return Fail(out);
    }
    // The CRC covers only the container, not bytes stored after it. For kind 0 with a payload of
    // 3, a 10-byte blob is checked over its first 5 + 3 = 8 bytes.
    const uint64_t containerSize = ContainerSize(blob, size);
    if (containerSize == 0 || Crc32Update(blob, size_t(containerSize), 0xFFFFFFFFu) != form.crc) {
        return Fail(out);
    }
    PacketT decoded;
    int32_t failed = 0;
    DecodeContainer(decoded, blob, size_t(containerSize), failed);
    if (failed != 0) {
        return Fail(out);
    }
    // A count of 0 or 1 skips the split and hands the decoded bytes over whole.
    if (form.fileCount > 1) {
        if (decoded.Size() > 0xFFFFFFFFu || !SplitGroupIntoFiles(out, decoded, uint32_t(decoded.Size()), form.fileCount)) {
            return Fail(out);
        }
        out.position = 0;
        return true;
    }
    out.bytes = std::move(decoded.bytes);
    out.position = 0;
    return true;
}

// Builds magic, length and stream in one buffer, in the layout DecodeRow reads back. A size of 258
// is stored as 00 00 01 02. On failure nothing usable is left in out.
bool EncodeZlbRow(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    if (size > 0xFFFFFFFFu) {
        return false;
    }
    // The worst-case stream size goes in and compress replaces it with the real one, so the last
    // resize trims the unused tail.
    uLongf bound = compressBound(uLong(size));
    out.resize(kZlbHeaderSize + bound);
    std::memcpy(out.data(), kZlbMagic, 4);
    out[4] = uint8_t(size >> 24);
    out[5] = uint8_t(size >> 16);
    out[6] = uint8_t(size >> 8);
    out[7] = uint8_t(size);
    // Gives compress a valid pointer when there are no bytes, as data may then be null.
    static const uint8_t kNothing = 0;
    if (compress(out.data() + kZlbHeaderSize, &bound, size != 0 ? data : &kNothing, uLong(size)) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(kZlbHeaderSize + bound);
    return true;
}

// Copies the tables, so the view does not point into the index and later changes there do not
// reach it.
std::shared_ptr<const CacheIndexView> CacheIndexView::From(const ArchiveIndex& index)
{
    auto view = std::make_shared<CacheIndexView>();
    view->loaded = index.IsLoaded();
    view->singleEntry = index.isSingleEntry != 0;
    view->crc = index.crc;
    view->version = index.version;
    // For a single-entry index, this group count is what FileCount answers for every group.
    view->singleFileCount = index.groupCount;
    view->maxGroupId = index.maxGroupId;
    view->groupIds.assign(index.groupIds.Data(), index.groupIds.Data() + index.groupIds.Count());
    view->crcs.assign(index.groupCrcs.Data(), index.groupCrcs.Data() + index.groupCrcs.Count());
    view->versions.assign(index.groupVersions.Data(), index.groupVersions.Data() + index.groupVersions.Count());
    view->fileCounts.assign(index.fileCounts.Data(), index.fileCounts.Data() + index.fileCounts.Count());
    return view;
}

// The bits are kept and only the sign reading changes: a crc of 0x80000000 comes back as
// -2147483648.
int32_t CacheIndexView::GroupCrc(int64_t group) const
{
    if (singleEntry) {
        return int32_t(crc);
    }
    return group >= 0 && uint64_t(group) < crcs.size() ? crcs[size_t(group)] : -1;
}

int32_t CacheIndexView::GroupVersion(int64_t group) const
{
    if (singleEntry) {
        return int32_t(version);
    }
    return group >= 0 && uint64_t(group) < versions.size() ? versions[size_t(group)] : -1;
}

uint32_t CacheIndexView::FileCount(int64_t group) const
{
    if (singleEntry) {
        return singleFileCount;
    }
    return group >= 0 && uint64_t(group) < fileCounts.size() ? fileCounts[size_t(group)] : 0;
}

}  // namespace mrv
