/*
 * Turns a manifest into an output tree: group containers, their loaded files, an index for each
 * archive, optional core files and a signed master.bin. Data flows upwards: group payloads are
 * packed first, the index is built from the packed containers, and the master entry from the
 * packed index, so no step can move ahead of the one it hashes. PackedGroup carries the container,
 * decoded size and loaded files between these steps. Groups and archives must be in increasing id
 * order, which the delta coding and the archive cursor rely on.
 */
#include "Packer.h"

#include <algorithm>
#include <filesystem>

#include "CoreFile.h"

namespace mrv::contentpack {

namespace {

// Writes the pieces chunk by chunk (all files of chunk 0, then chunk 1), then a table of piece
// sizes, then the chunk count. Files of 10 and 3 bytes in 2 chunks split into rows [5, 1] and [5,
// 2]: 13 bytes of data, 16 of table and 1 of count, 30 in all.
Bytes ChunkedPayload(const GroupEntry& group)
{
    size_t n = group.files.size();
    uint32_t chunks = group.chunks;
    std::vector<std::vector<uint32_t>> pieces = group.pieces;
    if (pieces.empty()) {
        // Even split: piece c of a file of length len covers [len*c/C, len*(c+1)/C).
        for (uint32_t c = 0; c < chunks; ++c) {
            std::vector<uint32_t> row;
            for (const FileEntry& f : group.files) {
                uint64_t len = f.data.size();
                // Taking differences of rounded-down boundaries makes the pieces add up to len
                // exactly: 10 bytes in 3 chunks give 3, 3, 4. The 64-bit len keeps the product
                // from overflowing.
                row.push_back(uint32_t(len * (c + 1) / chunks - len * c / chunks));
            }
            pieces.push_back(std::move(row));
        }
    }
    Bytes out;
    // read[f] is how far file f has been consumed; it carries over from chunk to chunk so that
    // each piece starts where the last one ended.
    std::vector<size_t> read(n, 0);
    for (uint32_t c = 0; c < chunks; ++c) {
        for (size_t f = 0; f < n; ++f) {
            const Bytes& data = group.files[f].data;
            out.insert(out.end(), data.begin() + long(read[f]), data.begin() + long(read[f] + pieces[c][f]));
            read[f] += pieces[c][f];
        }
    }
    for (uint32_t c = 0; c < chunks; ++c) {
        int64_t previous = 0;
        for (size_t f = 0; f < n; ++f) {
            // Sizes are stored as differences from the previous file in the same chunk, starting
            // from 0 in each. The row [5, 1] is stored as 5 and -4, the latter as 0xFFFFFFFC.
            PutU32(out, uint32_t(int32_t(int64_t(pieces[c][f]) - previous)));
            previous = pieces[c][f];
        }
    }
    PutU8(out, chunks);
    return out;
}

// Stores the PNG bytes as they are, each with its length in front. One image with one level of 100
// bytes takes 1 + 1 + 4 + 100 = 106 bytes.
Bytes ImageListPayload(const GroupEntry& group)
{
    Bytes out;
    PutU8(out, uint32_t(group.images.size()));
    for (const ImageEntry& image : group.images) {
        PutU8(out, uint32_t(image.levels.size()));
        for (const ImageLevel& level : image.levels) {
            PutU32(out, uint32_t(level.png.size()));
            Append(out, level.png);
        }
    }
    return out;
}

// Sums RGBA bytes over the levels, halving both sides each time: 4 x 4 with 3 levels is 64 + 16 +
// 4 = 84.
uint32_t LevelBytes(uint32_t width, uint32_t height, size_t levels)
{
    uint32_t total = 0;
    for (size_t j = 0; j < levels; ++j) {
        total += (width >> j) * (height >> j) * 4;
    }
    return total;
}

}  // namespace

// A single file is stored bare, without a size table, and its chunks and pieces settings have no
// effect. A group with no files still goes through ChunkedPayload and yields just the chunk count.
Bytes GroupPayload(const GroupEntry& group)
{
    if (group.imageList) {
        return ImageListPayload(group);
    }
    if (group.files.size() == 1) {
        return group.files[0].data;
    }
    return ChunkedPayload(group);
}

// Builds the loaded form of an image list: level count, width and height of the first image (9
// bytes), then raw pixels. The first image sets the pattern; at the first one that differs in
// level count or byte total the output ends, keeping the images before it. Two 4 x 4 images with
// one level give 9 + 128 = 137 bytes.
Bytes ConvertedImageList(const GroupEntry& group)
{
    Bytes out;
    if (group.images.empty() || group.images[0].levels.empty()) {
        return out;
    }
    const RgbaImage& first = group.images[0].levels[0].pixels;
    size_t levels = group.images[0].levels.size();
    uint32_t perImage = LevelBytes(first.width, first.height, levels);
    uint64_t capacity = 9 + uint64_t(group.images.size()) * perImage;
    PutU8(out, uint32_t(levels));
    PutU32(out, first.width);
    PutU32(out, first.height);
    for (size_t i = 0; i < group.images.size(); ++i) {
        const ImageEntry& image = group.images[i];
        if (image.levels.size() != levels) {
            break;
        }
        // Relies on the level count test above: levels is not zero and matches, so levels[0]
        // exists. Byte totals are compared, not the sides themselves.
        if (i > 0 && LevelBytes(image.levels[0].pixels.width, image.levels[0].pixels.height, levels) != perImage) {
            break;
        }
        for (const ImageLevel& level : image.levels) {
            // Capping each copy at the room left keeps out.size() from passing capacity, so the
            // unsigned subtraction can't wrap.
            size_t take = std::min<uint64_t>(level.pixels.pixels.size(), capacity - out.size());
            out.insert(out.end(), level.pixels.pixels.begin(), level.pixels.pixels.begin() + long(take));
        }
    }
    return out;
}

// Writes column by column: one field for all groups, then the next field. packed must therefore
// hold one entry for each group, in the same order. Optional columns follow the same flags that
// are written near the start.
Bytes IndexData(const ArchiveEntry& archive, const std::vector<PackedGroup>& packed)
{
    Bytes out;
    PutU8(out, 7);
    PutU32(out, uint32_t(archive.version));
    PutU8(out, archive.flags.Byte());
    PutSmart(out, uint32_t(archive.groups.size()));
    uint32_t previous = 0;
    for (const GroupEntry& g : archive.groups) {
        // Ids are stored as gaps from the one before: 3, 5, 9 become 3, 2, 4. The subtraction is
        // unsigned, so the ids must be increasing or a gap would wrap.
        PutSmart(out, g.id - previous);
        previous = g.id;
    }
    if (archive.flags.names) {
        for (const GroupEntry& g : archive.groups) {
            PutU32(out, uint32_t(g.nameHash));
        }
    }
    for (const PackedGroup& p : packed) {
        PutU32(out, Crc32(p.container));
    }
    if (archive.flags.extra) {
        for (const GroupEntry& g : archive.groups) {
            PutU32(out, g.extra);
        }
    }
    if (archive.flags.digests) {
        for (const PackedGroup& p : packed) {
            Append(out, WhirlpoolDigest(p.container));
        }
    }
    if (archive.flags.lengths) {
        for (const PackedGroup& p : packed) {
            PutU32(out, uint32_t(p.container.size()));
            PutU32(out, uint32_t(p.decodedSize));
        }
    }
    for (const GroupEntry& g : archive.groups) {
        PutU32(out, uint32_t(g.version));
    }
    // All file counts come before the first file id, since the id lists that follow have no
    // lengths of their own. The gaps there restart from 0 in each group.
    for (const GroupEntry& g : archive.groups) {
        PutSmart(out, uint32_t(g.files.size()));
    }
    for (const GroupEntry& g : archive.groups) {
        uint32_t last = 0;
        for (const FileEntry& f : g.files) {
            PutSmart(out, f.id - last);
            last = f.id;
        }
    }
    return out;
}

void WriteContent(const Manifest& manifest, const std::string& keyPem, const std::string& outDir,
                  const PackOptions& options)
{
    namespace fs = std::filesystem;
    // Constructed before anything is removed, so a throw here leaves the previous output in place.
    RsaSigner signer(keyPem);
    fs::path root(outDir);
    fs::create_directories(root);
    // master.bin goes first and is written back last, so a run that stops half-way leaves no
    // master beside incomplete content.
    fs::remove(root / "master.bin");
    for (const char* sub : {"index", "group", "files"}) {
        fs::remove_all(root / sub);
    }

    Bytes entries;
    PutU8(entries, manifest.archiveCount);
    size_t next = 0;
    for (uint32_t a = 0; a < manifest.archiveCount; ++a) {
        // An id the manifest skips still gets an index file and a master entry, with version 0 and
        // no groups, because entries are found by position. With archives 0 and 2 and a count of
        // 3, this stands in for 1.
        ArchiveEntry empty;
        empty.id = a;
        empty.version = 0;
        empty.compression = Compression::None;
        const ArchiveEntry* archive = &empty;
        if (next < manifest.archives.size() && manifest.archives[next].id == a) {
            archive = &manifest.archives[next++];
        }
        std::vector<PackedGroup> packed;
        std::vector<CoreRow> coreRows;
        const bool core = std::find(options.coreArchives.begin(), options.coreArchives.end(), a) !=
                          options.coreArchives.end();
        uint64_t archiveSize = 0;
        for (const GroupEntry& g : archive->groups) {
            PackedGroup p;
            Bytes payload = GroupPayload(g);
            p.decodedSize = payload.size();
            p.container = MakeContainer(g.compression, payload);
            if (g.imageList) {
                p.loaded.push_back(ConvertedImageList(g));
            } else {
                for (const FileEntry& f : g.files) {
                    p.loaded.push_back(f.data);
                }
            }
            archiveSize += p.container.size();
            std::string groupName = std::to_string(a) + "/" + std::to_string(g.id);
            WriteFileBytes((root / "group" / (groupName + ".bin")).string(), p.container);
            fs::path filesDir = root / "files" / groupName;
            fs::create_directories(filesDir);
            for (size_t f = 0; f < g.files.size(); ++f) {
                WriteFileBytes((filesDir / std::to_string(g.files[f].id)).string(), p.loaded[f], false);
            }
            if (core) {
                CoreRow row;
                row.id = g.id;
                row.version = g.version;
                row.container = p.container;
                if (p.loaded.size() == 1) {
                    row.decoded = p.loaded[0];
                } else {
                    // The split layout: 01, the offsets from the start of the block, the files.
                    uint32_t offset = uint32_t(5 + 4 * p.loaded.size());
                    row.decoded.push_back(1);
                    // The first offset is the size of this header: one byte and n + 1 offsets of 4
                    // bytes, the last marking the end. Files of 10 and 3 bytes give 13, 23, 26.
                    PutU32(row.decoded, offset);
                    for (const Bytes& file : p.loaded) {
                        offset += uint32_t(file.size());
                        PutU32(row.decoded, offset);
                    }
                    for (const Bytes& file : p.loaded) {
                        Append(row.decoded, file);
                    }
                }
                coreRows.push_back(std::move(row));
            }
            // Moves p away, so anything that needs its container or loaded files, such as the core
            // row, has to come before this.
            packed.push_back(std::move(p));
        }
        // The master entry holds this total in 32 bits; a larger one would be cut silently.
        if (archiveSize > 0xFFFFFFFFull) {
            throw PackError("archive " + std::to_string(a) + " is larger than 4 GiB");
        }
        const Bytes indexData = IndexData(*archive, packed);
        Bytes index = MakeContainer(archive->compression, indexData);
        WriteFileBytes((root / "index" / (std::to_string(a) + ".bin")).string(), index);
        const std::string coreName = "core-kv5-" + std::to_string(a) + ".kcache";
        if (core) {
            WriteCoreFile((root / coreName).string(), a, archive->version, index, indexData, coreRows);
        }
        if (std::find(options.markerArchives.begin(), options.markerArchives.end(), a) != options.markerArchives.end()) {
            WriteFileBytes((root / (coreName + "_dummy")).string(), Bytes{});
        }
        // Slots run to the highest id, not the number of groups: ids 0 and 4 give 5. back() is the
        // highest only because the groups are in increasing order.
        uint32_t slots = archive->groups.empty() ? 0 : archive->groups.back().id + 1;
        // CRC and digest cover the packed index container, byte for byte what went to index/, not
        // indexData. An entry takes 16 + 64 = 80 bytes.
        PutU32(entries, Crc32(index));
        PutU32(entries, uint32_t(archive->version));
        PutU32(entries, slots);
        PutU32(entries, uint32_t(archiveSize));
        Append(entries, WhirlpoolDigest(index));
    }
    // The cursor moves only when an id matches, so an archive with an id of archiveCount or more
    // is left over here. This stops the run before master.bin is written.
    if (manifest.archives.size() != next) {
        throw PackError("archive " + std::to_string(manifest.archives[next].id) + " lies beyond archiveCount");
    }
    // What gets signed is a byte 1 and the digest of entries, count byte included, so entries must
    // be complete by now. The signature follows the entries inside the container.
    Bytes message{1};
    Append(message, WhirlpoolDigest(entries));
    Bytes payload = entries;
    Append(payload, signer.SignRaw(message));
    WriteFileBytes((root / "master.bin").string(), MakeContainer(Compression::None, payload));
}

}  // namespace mrv::contentpack
