// Splitting chunked multi-file groups into the offset-table layout, and copying files out.
#include <gtest/gtest.h>

#include <string>

#include "client/content/MultiFileGroup.h"
#include "client/content/tests/ContentTestSupport.h"

namespace mrv {
namespace {

using test::Bytes;

// Chunked group data from a table of piece sizes (rows = chunks): each piece holds bytes that
// name its file and chunk, so a piece in the wrong place shows. Also returns each file's
// content as the pieces concatenated in chunk order.
Bytes MakeChunked(const std::vector<std::vector<int32_t>>& pieces, size_t files, std::vector<Bytes>& expected)
{
    Bytes data;
    expected.assign(files, Bytes());
    for (size_t c = 0; c < pieces.size(); ++c) {
        for (size_t f = 0; f < files; ++f) {
            for (int32_t i = 0; i < pieces[c][f]; ++i) {
                const uint8_t b = uint8_t(f * 31 + c * 7 + size_t(i));
                data.push_back(b);
                expected[f].push_back(b);
            }
        }
    }
    for (const auto& row : pieces) {
        int32_t previous = 0;
        for (int32_t size : row) {
            test::Put32(data, uint32_t(size - previous));
            previous = size;
        }
    }
    data.push_back(uint8_t(pieces.size()));
    return data;
}

// Checks the layout against the expected files.
void ExpectLayout(const PacketT& out, const std::vector<Bytes>& files)
{
    const size_t n = files.size();
    size_t total = 0;
    for (const Bytes& f : files) {
        total += f.size();
    }
    ASSERT_EQ(out.Size(), 5 + 4 * n + total);
    EXPECT_EQ(out.position, 0u);
    EXPECT_EQ(out.Data()[0], 1);
    PacketT copy;
    for (size_t k = 0; k < n; ++k) {
        ASSERT_TRUE(ArchiveGroup::CopyFile(copy, out, uint32_t(k)));
        EXPECT_EQ(test::ToBytes(copy), files[k]) << "file " << k;
    }
    // The last offset is the end of the block.
    PacketT reader = test::ToPacket(test::ToBytes(out));
    reader.position = 1 + 4 * n;
    EXPECT_EQ(reader.ReadU32(), out.Size());
}

TEST(SplitGroupIntoFiles, PiecesGoToTheirFilesInChunkOrder)
{
    const struct {
        const char* what;
        size_t files;
        std::vector<std::vector<int32_t>> pieces;
    } cases[] = {
        {"one chunk, the row 10, -3, 0", 3, {{10, 7, 7}}},
        {"three chunks with empty pieces", 3, {{4, 0, 2}, {0, 0, 5}, {1, 9, 0}}},
        {"chunk count 0", 4, {}},
        {"every piece empty", 2, {{0, 0}, {0, 0}}},
        {"two files, many chunks", 2, std::vector<std::vector<int32_t>>(255, {3, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> expected;
        const Bytes data = MakeChunked(c.pieces, c.files, expected);
        PacketT out(3);
        ASSERT_TRUE(SplitGroupIntoFiles(out, test::ToPacket(data), uint32_t(data.size()), uint32_t(c.files)));
        ExpectLayout(out, expected);
    }
    // The deltas of the first case are exactly 10, -3, 0.
    std::vector<Bytes> expected;
    const Bytes data = MakeChunked({{10, 7, 7}}, 3, expected);
    const Bytes deltas(data.end() - 13, data.end() - 1);
    EXPECT_EQ(deltas, (Bytes{0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 0}));
}

TEST(SplitGroupIntoFiles, NoFilesGiveTheFiveByteBlock)
{
    for (const Bytes& data : {Bytes{}, Bytes{0}, Bytes{1, 2, 3, 0}}) {
        PacketT out;
        EXPECT_TRUE(SplitGroupIntoFiles(out, test::ToPacket(data), uint32_t(data.size()), 0));
        EXPECT_EQ(test::ToBytes(out), (Bytes{1, 0, 0, 0, 5}));
    }
}

TEST(SplitGroupIntoFiles, SeventyThousandFilesKeepTheirCount)
{
    // One chunk, file k of size k % 3: beyond 65,535 files every offset still lines up.
    const size_t n = 70000;
    std::vector<int32_t> row(n);
    for (size_t k = 0; k < n; ++k) {
        row[k] = int32_t(k % 3);
    }
    std::vector<Bytes> expected;
    const Bytes data = MakeChunked({row}, n, expected);
    PacketT out;
    ASSERT_TRUE(SplitGroupIntoFiles(out, test::ToPacket(data), uint32_t(data.size()), uint32_t(n)));
    ExpectLayout(out, expected);
}

TEST(SplitGroupIntoFiles, TablesOutsideTheDataOrPiecesThatDoNotAddUpFail)
{
    std::vector<Bytes> expected;
    const Bytes good = MakeChunked({{4, 0, 2}, {1, 9, 0}}, 3, expected);
    Bytes extra = good;
    extra.insert(extra.begin(), 0xAB);  // one chunk byte more than the pieces cover
    Bytes missing(good.begin() + 1, good.end());  // one less
    Bytes manyChunks = good;
    manyChunks.back() = 200;  // a table far larger than the data
    Bytes negative = MakeChunked({{4, 0, 2}}, 3, expected);
    // Row deltas 4, -5, ... make file 1's piece -1.
    negative[negative.size() - 9] = 0xFF;
    negative[negative.size() - 8] = 0xFF;
    negative[negative.size() - 7] = 0xFF;
    negative[negative.size() - 6] = 0xFB;

    const struct {
        const char* what;
        Bytes data;
        uint32_t end;
        uint32_t files;
    } cases[] = {
        {"chunk data longer than the pieces", extra, uint32_t(extra.size()), 3},
        {"chunk data shorter than the pieces", missing, uint32_t(missing.size()), 3},
        {"chunk table outside the data", manyChunks, uint32_t(manyChunks.size()), 3},
        {"more files than the table holds", good, uint32_t(good.size()), 400},
        {"a negative piece", negative, uint32_t(negative.size()), 3},
        {"end past the data", good, uint32_t(good.size() + 1), 3},
        {"end 0", good, 0, 3},
        {"files of no chunks past the cap", Bytes{0}, 1, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacketT out(9);
        EXPECT_FALSE(SplitGroupIntoFiles(out, test::ToPacket(c.data), c.end, c.files));
        EXPECT_EQ(out.Size(), 0u);
    }
}

TEST(ArchiveGroupCopyFile, CopiesOneSlotAndRefusesBadOffsets)
{
    // Files "ab", "", "cde".
    const Bytes group{1, 0, 0, 0, 17, 0, 0, 0, 19, 0, 0, 0, 19, 0, 0, 0, 22, 'a', 'b', 'c', 'd', 'e'};
    const PacketT packet = test::ToPacket(group);
    PacketT out(2);  // already the right size: reused
    ASSERT_TRUE(ArchiveGroup::CopyFile(out, packet, 0));
    EXPECT_EQ(test::ToBytes(out), (Bytes{'a', 'b'}));
    ASSERT_TRUE(ArchiveGroup::CopyFile(out, packet, 1));
    EXPECT_EQ(out.Size(), 0u);
    EXPECT_EQ(out.Data(), nullptr);
    out.position = 5;
    ASSERT_TRUE(ArchiveGroup::CopyFile(out, packet, 2));
    EXPECT_EQ(test::ToBytes(out), (Bytes{'c', 'd', 'e'}));
    EXPECT_EQ(out.position, 0u);

    EXPECT_FALSE(ArchiveGroup::CopyFile(out, packet, 3));  // no offset after the last entry
    EXPECT_EQ(out.Size(), 0u);
    Bytes backwards = group;
    backwards[8] = 16;  // file 1 would end before file 0's end... and file 0 end < start
    backwards[4] = 18;
    EXPECT_FALSE(ArchiveGroup::CopyFile(out, test::ToPacket(backwards), 0));
    Bytes pastEnd = group;
    pastEnd[16] = 23;
    EXPECT_FALSE(ArchiveGroup::CopyFile(out, test::ToPacket(pastEnd), 2));
}

TEST(ArchiveGroupCopyFile, TheSlotPastTheLastFileIsMissingWhateverTheFileBytesRead)
{
    // One file of the bytes 00 00 00 0D: the table ends at 9, so there is one file; read as an
    // offset pair, slot 1 would be 13..13, an empty file at the group's end.
    const Bytes group{1, 0, 0, 0, 9, 0, 0, 0, 13, 0, 0, 0, 13};
    PacketT out(4);
    ASSERT_TRUE(ArchiveGroup::CopyFile(out, test::ToPacket(group), 0));
    EXPECT_EQ(test::ToBytes(out), (Bytes{0, 0, 0, 13}));
    EXPECT_FALSE(ArchiveGroup::CopyFile(out, test::ToPacket(group), 1));
    EXPECT_EQ(out.Size(), 0u);

    // The same group as the split of one chunk of that file: size delta 4, chunk count 1.
    const Bytes chunked{0, 0, 0, 13, 0, 0, 0, 4, 1};
    PacketT split;
    ASSERT_TRUE(SplitGroupIntoFiles(split, test::ToPacket(chunked), uint32_t(chunked.size()), 1));
    EXPECT_EQ(test::ToBytes(split), group);
    EXPECT_FALSE(ArchiveGroup::CopyFile(out, split, 1));

    // A block shorter than the first offset, and a first offset inside the count word.
    const struct {
        const char* what;
        Bytes group;
    } cases[] = {{"four bytes", Bytes{1, 0, 0, 0}}, {"first offset 4", Bytes{1, 0, 0, 0, 4, 0, 0, 0, 13, 0, 0, 0, 13}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ArchiveGroup::CopyFile(out, test::ToPacket(c.group), 0));
        EXPECT_EQ(out.Size(), 0u);
    }
}

}  // namespace
}  // namespace mrv
