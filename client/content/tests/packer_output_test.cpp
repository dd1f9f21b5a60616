// The client's decoders over the content packer's output: the standard set (every archive,
// every index and group) must decode to exactly the packer's files/ bytes, its master index
// must verify with the key file's pair, and the decode path must post the packer's bytes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <set>
#include <string>

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/Container.h"
#include "client/content/GroupResponse.h"
#include "client/content/ImageList.h"
#include "client/content/MasterIndex.h"
#include "client/content/MultiFileGroup.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"

namespace mrv {
namespace {

using test::Bytes;

const std::string kSet = MRV_CONTENT_STANDARD_DIR;
const std::string kKeys = MRV_CONTENT_KEYS_DIR;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

Bytes Load(const std::string& path)
{
    // A missing file is reported with its path here, and the load still goes on, because a
    // function that returns a value cannot use ASSERT.
    EXPECT_TRUE(Exists(path)) << path;
    return test::ReadFileBytes(path);
}

Array<uint8_t> ToArray(const Bytes& b) { return test::ToPacket(b).bytes; }
Bytes ToBytes(const Array<uint8_t>& a) { return Bytes(a.Data(), a.Data() + a.Count()); }

// Starts from all ones, and the result is compared with the stored checksums as it is, with no
// further step here.
uint32_t Crc(const Bytes& b) { return Crc32Update(b.data(), b.size(), 0xFFFFFFFFu); }

Bytes Digest(const Bytes& b)
{
    Bytes d(64);
    Whirlpool::Digest(b.data(), b.size(), d.data());
    return d;
}

// The pair through MRV_KEY_FILE, as start-up reads it.
const PublicKeys& Keys()
{
    // The lambda runs once, on the first call, and later calls share the result. The variable has
    // to be set before ReadPublicKeys runs.
    static PublicKeys keys = [] {
        ::setenv("MRV_KEY_FILE", (kKeys + "/keys").c_str(), 1);
        PublicKeys k;
        std::string error;
        EXPECT_TRUE(ReadPublicKeys(kNeedMasterIndexKey | kNeedLoginKey | kNeedAppealKey, k, error)) << error;
        return k;
    }();
    return keys;
}

MasterIndex DecodeMaster(const Bytes& bytes)
{
    MasterIndex master;
    DecodeMasterIndex(master, Keys().masterIndex, test::ToPacket(bytes));
    return master;
}

// The file ids of a group in order: its present ids, or 0..count-1.
std::vector<uint32_t> FileIds(const ArchiveIndex& index, uint32_t group)
{
    std::vector<uint32_t> ids;
    ArchiveIndex::GetFileIds(index, ids, group);
    // An empty list from GetFileIds stands for ids without gaps, so the count alone gives them: a
    // count of 3 means 0, 1, 2.
    if (ids.empty()) {
        uint32_t count = 0;
        EXPECT_TRUE(index.GetGroupFileCount(group, count));
        for (uint32_t i = 0; i < count; ++i) ids.push_back(i);
    }
    return ids;
}

// The split layout of a group's files as the packer's files/ give them.
Bytes Layout(const std::string& folder, const std::vector<uint32_t>& ids)
{
    std::vector<Bytes> files;
    for (uint32_t id : ids) files.push_back(Load(folder + "/" + std::to_string(id)));
    Bytes out{1};
    // One leading byte and n + 1 offsets of 4 bytes come before the contents, hence 5 + 4n. Files
    // of 10, 7 and 7 bytes start at 17 and give the offsets 17, 27, 34 and 41.
    uint32_t at = uint32_t(5 + 4 * files.size());
    for (const Bytes& f : files) {
        test::Put32(out, at);
        at += uint32_t(f.size());
    }
    // The extra offset is the end of the last file, which lets a reader get each size as the
    // difference of two neighbours.
    test::Put32(out, at);
    for (const Bytes& f : files) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// An archive index read the way the store reads one: checked against its master entry.
ArchiveIndex LoadIndex(const MasterIndex& master, uint32_t archive)
{
    const Bytes container = Load(kSet + "/index/" + std::to_string(archive) + ".bin");
    const MasterIndexEntry* entry = master.GetEntry(archive);
    EXPECT_NE(entry, nullptr);
    // EXPECT_NE does not leave the function, so this return keeps the null entry from being read
    // below.
    if (entry == nullptr) return ArchiveIndex();
    // The master entry's checksum and digest cover the container as stored, still compressed, so
    // both are checked before decoding.
    EXPECT_EQ(Crc(container), entry->crc) << archive;
    EXPECT_EQ(Digest(container), ToBytes(entry->digest)) << archive;
    PacketT data;
    // Starts as failed, so the check below passes only if the decoder clears it.
    int32_t failed = 1;
    DecodeContainer(data, test::ToPacket(container), failed);
    EXPECT_EQ(failed, 0) << archive;
    ArchiveIndex index;
    index.crc = entry->crc;
    index.digest = entry->digest;
    index.version = entry->version;
    ArchiveIndex::Decode(index, data, true);
    return index;
}

TEST(PackerOutput, MasterIndexVerifiesWithTheKeyFilePair)
{
    const Bytes bytes = Load(kSet + "/master.bin");
    const MasterIndex master = DecodeMaster(bytes);
    // Read straight from the file, after the 5 header bytes, so the expected count does not come
    // from the decoder being tested.
    const int32_t archives = int32_t(bytes[5]);
    EXPECT_EQ(master.lastArchive, archives - 1);
    ASSERT_EQ(master.entries.size(), size_t(archives));
    for (int32_t a = 0; a < archives; ++a) {
        const MasterIndexEntry* e = master.GetEntry(uint32_t(a));
        ASSERT_NE(e, nullptr);
        const Bytes index = Load(kSet + "/index/" + std::to_string(a) + ".bin");
        EXPECT_EQ(e->crc, Crc(index)) << a;
        EXPECT_EQ(ToBytes(e->digest), Digest(index)) << a;
    }

    Bytes entryByte = bytes;
    // Byte 6 of entry 8 lies in its version field, which takes bytes 4 to 7. The flip must be
    // caught although the checksum and digest fields are unchanged.
    entryByte[5 + 1 + 80 * 8 + 6] ^= 0x10;
    Bytes countByte = bytes;
    countByte[5] = uint8_t(archives - 1);
    Bytes unsignedIndex(bytes.begin(), bytes.begin() + 5 + 1 + 80 * archives);
    // The length is rewritten to fit the payload without its signature. For 55 archives it would
    // be 4401, stored as 00 00 11 31.
    const uint32_t l = uint32_t(1 + 80 * archives);
    unsignedIndex[1] = uint8_t(l >> 24);
    unsignedIndex[2] = uint8_t(l >> 16);
    unsignedIndex[3] = uint8_t(l >> 8);
    unsignedIndex[4] = uint8_t(l);
    const struct {
        const char* what;
        Bytes bytes;
        int32_t lastArchive;
    } cases[] = {
        {"a changed entry", entryByte, archives - 1},
        {"a changed count byte", countByte, archives - 2},
        {"an empty signature block", unsignedIndex, archives - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MasterIndex broken = DecodeMaster(c.bytes);
        EXPECT_TRUE(broken.entries.empty());
        EXPECT_EQ(broken.lastArchive, c.lastArchive);
    }
}

TEST(PackerOutput, EveryGroupDecodesToTheFilesBytes)
{
    const MasterIndex master = DecodeMaster(Load(kSet + "/master.bin"));
    ASSERT_FALSE(master.entries.empty());
    // Registration has to come before GetArchiveInfo in the loop, which tells the image list
    // archives from the others. It is undone after the loop.
    RegisterArchives(nullptr, TextureCompressionSupport{});
    std::set<int> indexKinds, groupKinds, chunkCounts;
    size_t groups = 0, imageLists = 0, emptyImageLists = 0, gapGroups = 0;
    for (uint32_t a = 0; a < master.entries.size(); ++a) {
        SCOPED_TRACE(testing::Message() << "archive " << a);
        const ArchiveIndex index = LoadIndex(master, a);
        // An archive without groups is accepted even if its index does not count as loaded.
        ASSERT_TRUE(index.IsLoaded() || index.groupCount == 0);
        // The first byte of a container is its compression kind, collected to check at the end
        // that the set uses all four.
        indexKinds.insert(Load(kSet + "/index/" + std::to_string(a) + ".bin")[0]);
        const ArchiveInfo* info = GetArchiveInfo(a);
        const bool imageList = info != nullptr && info->contentKind->value == int32_t(kContentKindImageList);
        for (uint32_t i = 0; i < index.groupCount; ++i) {
            // Here i is a position in the index and g the group's id. The two differ once ids have
            // gaps, and the lookups and file paths take the id.
            const uint32_t g = index.groupIds[i];
            SCOPED_TRACE(testing::Message() << "group " << g);
            const std::string base = std::to_string(a) + "/" + std::to_string(g);
            const Bytes container = Load(kSet + "/group/" + base + ".bin");
            uint32_t crc = 0, count = 0;
            ASSERT_TRUE(index.GetGroupCrc(g, crc));
            ASSERT_TRUE(index.GetGroupFileCount(g, count));
            EXPECT_EQ(Crc(container), crc);
            // Null means that this index stores no digest for the group, and then the checksum
            // alone is compared.
            if (const uint8_t* digest = index.GetGroupDigest(g)) {
                EXPECT_EQ(Digest(container), Bytes(digest, digest + 64));
            }
            groupKinds.insert(container[0]);
            PacketT decoded;
            int32_t failed = 1;
            DecodeContainer(decoded, test::ToPacket(container), failed);
            ASSERT_EQ(failed, 0);
            const std::vector<uint32_t> ids = FileIds(index, g);
            // Ids without gaps end at size - 1. Ids 0, 1, 4 give 4 + 1 = 5 against a size of 3, so
            // such a group counts as having gaps.
            gapGroups += ids.back() + 1 != ids.size() ? 1 : 0;
            ++groups;
            // A group of one file has no chunk table: its decoded bytes are the file itself, so it
            // must not go through the split.
            if (count == 1) {
                const Bytes expected = Load(kSet + "/files/" + base + "/" + std::to_string(ids[0]));
                if (imageList) {
                    ++imageLists;
                    // Read before the conversion, which rewrites the packet in place.
                    emptyImageLists += decoded.Data()[0] == 0 ? 1 : 0;
                    // A list that stops early is acceptable here, so only Invalid is refused. The
                    // position then marks the end of what was written, and the bytes after it are
                    // not compared.
                    EXPECT_NE(ConvertImageList(decoded), ImageListResult::Invalid);
                    EXPECT_EQ(Bytes(decoded.Data(), decoded.Data() + decoded.position), expected);
                } else {
                    EXPECT_EQ(test::ToBytes(decoded), expected);
                }
                continue;
            }
            // The last byte of a decoded multi-file group is its chunk count.
            chunkCounts.insert(decoded.Data()[decoded.Size() - 1]);
            PacketT split;
            ASSERT_TRUE(SplitGroupIntoFiles(split, decoded, uint32_t(decoded.Size()), count));
            EXPECT_EQ(test::ToBytes(split), Layout(kSet + "/files/" + base, ids));
            PacketT file;
            for (uint32_t id : ids) {
                ASSERT_TRUE(index.HasFile(g, id));
                // CopyFile takes a slot, not an id. With the ids 0, 1, 4, file 4 is in slot 2, and
                // passing 4 would ask for a slot that does not exist.
                ASSERT_TRUE(ArchiveGroup::CopyFile(file, split, index.GetFileSlot(g, id)));
                EXPECT_EQ(test::ToBytes(file), Load(kSet + "/files/" + base + "/" + std::to_string(id)));
            }
        }
    }
    UnregisterArchives();
    // The set covers what the decoders must handle.
    EXPECT_EQ(indexKinds, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(groupKinds, (std::set<int>{0, 1, 2, 3}));
    // These checks guard the test itself: if the set lost one of these forms, the loop above would
    // still pass without having tried it.
    EXPECT_TRUE(chunkCounts.count(0) && chunkCounts.count(1) && chunkCounts.count(3));
    EXPECT_GT(imageLists, 2u);
    EXPECT_GE(emptyImageLists, 1u);
    EXPECT_GE(gapGroups, 1u);
    EXPECT_GT(groups, 100u);
}

// The standard set's row 10, 7, 7 over three chunks: archive 1, group 10.
TEST(PackerOutput, TheFallingRowGivesTenSevenSeven)
{
    const MasterIndex master = DecodeMaster(Load(kSet + "/master.bin"));
    const ArchiveIndex index = LoadIndex(master, 1);
    ASSERT_TRUE(index.HasGroup(10));
    PacketT decoded;
    int32_t failed = 1;
    DecodeContainer(decoded, test::ToPacket(Load(kSet + "/group/1/10.bin")), failed);
    ASSERT_EQ(failed, 0);
    ASSERT_EQ(decoded.Data()[decoded.Size() - 1], 3);
    // Steps back over the count byte and the whole table, 3 chunks of 3 files at 4 bytes each, or
    // 36 bytes, to reach the first row.
    const uint8_t* row = decoded.Data() + decoded.Size() - 1 - 36;
    // The table stores differences within a row: 10, then -3, then 0 add up to the sizes 10, 7 and
    // 7. The negative step is why the values must be read as signed.
    EXPECT_EQ(Bytes(row, row + 12), (Bytes{0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 0}));
    PacketT split;
    ASSERT_TRUE(SplitGroupIntoFiles(split, decoded, uint32_t(decoded.Size()), 3));
    PacketT file;
    for (uint32_t k = 0; k < 3; ++k) {
        // Each file is joined from three pieces, one per chunk, so this also checks the order in
        // which they are joined.
        ASSERT_TRUE(ArchiveGroup::CopyFile(file, split, k));
        EXPECT_EQ(test::ToBytes(file), Load(kSet + "/files/1/10/" + std::to_string(k)));
    }
}

TEST(PackerOutput, GroupResponsesPostThePackersBytes)
{
    const MasterIndex master = DecodeMaster(Load(kSet + "/master.bin"));
    const struct {
        uint32_t archive, group;
        uint8_t kind;
    } picks[] = {{1, 2, 0}, {1, 10, 0}, {1, 6, 0}, {54, 2, 3}, {54, 0, 3}};
    // Archive 1 supplies groups of kind 0 and archive 54 groups of kind 3, the kind whose
    // single-file groups are converted as image lists.
    for (const auto& p : picks) {
        SCOPED_TRACE(testing::Message() << p.archive << "/" << p.group);
        const ArchiveIndex index = LoadIndex(master, p.archive);
        const std::string base = std::to_string(p.archive) + "/" + std::to_string(p.group);
        Bytes response = Load(kSet + "/group/" + base + ".bin");
        // Two bytes follow the container in a response. The index's checksum does not cover them,
        // so the result must still be a success, and a kept container is returned with them.
        response.push_back(0x5A);
        response.push_back(0xA5);
        uint32_t count = 0;
        ASSERT_TRUE(index.GetGroupFileCount(p.group, count));
        const std::vector<uint32_t> ids = FileIds(index, p.group);
        // A group of several files is posted in the split layout, a single file as its plain
        // bytes.
        const Bytes expected = count > 1 ? Layout(kSet + "/files/" + base, ids)
                                         : Load(kSet + "/files/" + base + "/" + std::to_string(ids[0]));
        GroupExpectation e;
        e.fileCount = count;
        e.contentKind = p.kind;
        ASSERT_TRUE(index.GetGroupCrc(p.group, e.crc));
        if (const uint8_t* d = index.GetGroupDigest(p.group)) {
            // The digest is compared only when this flag is set, so a group without one leaves the
            // flag clear and relies on its checksum.
            e.checkFlags |= GroupExpectation::kCheckDigest;
            std::copy(d, d + 64, e.digest);
        }
        for (int urgent = 0; urgent < 2; ++urgent) {
            for (int keep = 0; keep < 2; ++keep) {
                // A fresh copy for each round, so that the keep flag set in one does not carry
                // over to the next.
                GroupExpectation x = e;
                x.checkFlags |= keep ? GroupExpectation::kKeepContainer : 0;
                PacketT record(GroupExpectation::kSizeWithDigest);
                ASSERT_TRUE(x.Write(record));
                // Writing moves the position to the end of the record, and BuildGroupResult has to
                // read it from the start.
                record.position = 0;
                auto message = BuildGroupResult(uint8_t(p.archive), p.group, ToArray(response), record, urgent, nullptr);
                GroupResultMessage result;
                ASSERT_TRUE(result.Read(*message));
                ASSERT_EQ(result.code, ResultCode::Success);
                // Only a single-file group of kind 3 is converted, and this changes what an urgent
                // request puts in the cache blob.
                const bool converted = p.kind == 3 && count == 1;
                if (urgent) {
                    // An urgent message carries both blobs after 16 bytes. The other form has one
                    // blob after 12 bytes.
                    ASSERT_EQ(message->Size(), 16 + result.cacheBlob.Count() + result.memoryBlob.Count());
                    // A converted image block keeps its full size; the files hold what was written.
                    EXPECT_EQ(Bytes(result.memoryBlob.Data(), result.memoryBlob.Data() + expected.size()), expected);
                    // An urgent, converted group gets the converted bytes in its cache blob even
                    // when the container was to be kept. Without conversion, keeping returns the
                    // response unchanged.
                    EXPECT_EQ(ToBytes(result.cacheBlob), keep && !converted ? response : ToBytes(result.memoryBlob));
                } else {
                    ASSERT_EQ(message->Size(), 12 + result.cacheBlob.Count());
                    if (keep) {
                        // Without urgency a kept container comes back as received, image lists
                        // included.
                        EXPECT_EQ(ToBytes(result.cacheBlob), response);
                    } else {
                        EXPECT_EQ(Bytes(result.cacheBlob.Data(), result.cacheBlob.Data() + expected.size()), expected);
                    }
                }
            }
        }
        // Failures: a changed byte, a changed digest, a container the decoders refuse.
        const struct {
            const char* what;
            Bytes bytes;
            // Alters the expected digest and not the data, so the checksum still matches and the
            // digest check is the one that fails.
            bool otherDigest;
            // Recomputes the expected checksum over the altered bytes and turns the digest check
            // off, so that the bad container gets as far as the decoder.
            bool fixCrc;
            ResultCode code;
        } failures[] = {
            {"changed byte", [&] { Bytes b = response; b[b.size() / 2] ^= 4; return b; }(), false, false,
             ResultCode::CrcMismatch},
            {"changed digest", response, true, false, ResultCode::DigestMismatch},
            {"bad container", [&] { Bytes b = response; b[0] = 9; return b; }(), false, true, ResultCode::DecodeFailed},
        };
        for (const auto& f : failures) {
            SCOPED_TRACE(f.what);
            // Without a digest check a changed digest cannot be noticed, so the case does not
            // apply to such a group.
            if (f.otherDigest && (e.checkFlags & GroupExpectation::kCheckDigest) == 0) continue;
            GroupExpectation x = e;
            if (f.otherDigest) x.digest[5] ^= 1;
            if (f.fixCrc) {
                // The last two bytes are left out, since the checksum covers the container and not
                // what follows it.
                x.crc = Crc32Update(f.bytes.data(), f.bytes.size() - 2, 0xFFFFFFFFu);
                // The complement is computed as an int, so it is cast back to the width of the
                // flags.
                x.checkFlags &= uint8_t(~GroupExpectation::kCheckDigest);
            }
            PacketT record(GroupExpectation::kSizeWithDigest);
            ASSERT_TRUE(x.Write(record));
            record.position = 0;
            auto message = BuildGroupResult(uint8_t(p.archive), p.group, ToArray(f.bytes), record, true, nullptr);
            // A failure is 8 bytes long and carries no blobs, even for an urgent request.
            ASSERT_EQ(message->Size(), 8u);
            GroupResultMessage result;
            ASSERT_TRUE(result.Read(*message));
            EXPECT_EQ(result.code, f.code);
        }
    }
}

// The packer's own image list whose second image has another level count: the conversion
// stops after the first image, and the packer's files/ hold what was written.
TEST(PackerOutput, AnImageListThatStopsMatchesThePacker)
{
    const std::string dir = test::MakeScratchDir();
    // The temporary stream closes at the end of this statement, so the manifest is complete on
    // disk before the packer is started.
    std::ofstream(dir + "/m.json") << R"({"archives": [{"id": 54, "imageList": true, "groups": [
        {"id": 0, "compression": "lzma", "images": [
          {"levels": [{"width": 8, "height": 4, "seed": 2}, {"width": 4, "height": 2, "seed": 3}]},
          {"levels": [{"width": 8, "height": 4, "seed": 4}]},
          {"levels": [{"width": 8, "height": 4, "seed": 5}, {"width": 4, "height": 2, "seed": 6}]}]},
        {"id": 1, "compression": "bzip2", "images": [
          {"levels": [{"width": 6, "height": 6, "seed": 7}]},
          {"levels": [{"width": 6, "height": 6, "seed": 8}]}]}]}]})";
    int status = -1;
    test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/m.json --key " + kKeys +
                         "/master_index.pem --out " + dir + "/out",
                     &status);
    ASSERT_EQ(status, 0);
    const struct {
        uint32_t group;
        ImageListResult result;
        size_t size, written;
    } cases[] = {{0, ImageListResult::Stopped, 9 + 3 * 160, 9 + 160}, {1, ImageListResult::Complete, 9 + 2 * 144, 9 + 2 * 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        PacketT decoded;
        int32_t failed = 1;
        DecodeContainer(decoded, test::ToPacket(Load(dir + "/out/group/54/" + std::to_string(c.group) + ".bin")), failed);
        ASSERT_EQ(failed, 0);
        EXPECT_EQ(ConvertImageList(decoded), c.result);
        // Stopping does not shrink the packet: its size stays that of the full list, and the
        // position tells how much of it is valid.
        EXPECT_EQ(decoded.Size(), c.size);
        EXPECT_EQ(decoded.position, c.written);
        EXPECT_EQ(Bytes(decoded.Data(), decoded.Data() + decoded.position),
                  Load(dir + "/out/files/54/" + std::to_string(c.group) + "/0"));
    }
}

}  // namespace
}  // namespace mrv
