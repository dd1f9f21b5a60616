// Archive index decoding and queries over index data written from a table of groups.
#include <gtest/gtest.h>

#include <string>

#include "client/content/ArchiveIndex.h"
#include "client/content/tests/ContentTestSupport.h"

namespace mrv {
namespace {

using test::Bytes;

// Tests fill this by position, so the field order matters: {5, {0, 1}, 0, 22, 4, -30} means id 5,
// files 0 and 1, name hash 0, crc 22, version 4 and length -30. Reordering the fields would
// silently change those rows.
struct GroupRow {
    uint32_t id;
    std::vector<uint32_t> fileIds;
    int32_t nameHash = 0;
    uint32_t crc = 0;
    int32_t version = 1;
    int32_t length = 0;
};

struct IndexLayout {
    uint8_t format = 7;
    uint32_t version = 9;
    // Bit 1 writes name hashes, 2 digests, 4 length pairs and 8 one more 32-bit value per group.
    // With a bit clear its section is absent, so a nameHash or length set in a row never reaches
    // the data.
    uint8_t flags = 0;
    std::vector<GroupRow> groups;
};

// The top bit of the first byte tells the reader which width follows, so v has to stay below 2^31.
// For example 5 becomes the bytes 00 05, while 40000 (0x9C40) becomes the 32-bit value 0x80009C40.
void PutSmart(Bytes& out, uint32_t v)
{
    if (v < 0x8000) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        test::Put32(out, v | 0x80000000u);
    }
}

// The index data format, field by field in the order of the format's table.
Bytes Encode(const IndexLayout& s)
{
    Bytes out{s.format};
    test::Put32(out, s.version);
    out.push_back(s.flags);
    PutSmart(out, uint32_t(s.groups.size()));
    uint32_t previous = 0;
    for (const GroupRow& g : s.groups) {
        // Ids are stored as differences, so rows must be in ascending order: 0, 5, 6 is written as
        // 0, 5, 1. A smaller id after a larger one would wrap the unsigned subtraction, while an
        // equal id gives a delta of 0.
        PutSmart(out, g.id - previous);
        previous = g.id;
    }
    if (s.flags & 1) {
        for (const GroupRow& g : s.groups) test::Put32(out, uint32_t(g.nameHash));
    }
    for (const GroupRow& g : s.groups) test::Put32(out, g.crc);
    // The sections do not follow the order of the bit values: the bit 8 values come before the
    // digests of bit 2 and the pairs of bit 4. The id in the low half makes the values differ
    // between groups.
    if (s.flags & 8) {
        for (const GroupRow& g : s.groups) test::Put32(out, 0xDEAD0000u + g.id);
    }
    if (s.flags & 2) {
        for (const GroupRow& g : s.groups) {
            // Digest bytes count up from the low byte of the group id, which lets a test recognise
            // whose digest it got: group 40000 starts at 0x40 and ends at 0x7F.
            for (int i = 0; i < 64; ++i) out.push_back(uint8_t(g.id + i));
        }
    }
    if (s.flags & 4) {
        for (const GroupRow& g : s.groups) {
            test::Put32(out, uint32_t(g.length));
            // The second number of the pair is a fixed filler. The totalSize checks add up lengths
            // alone, so taking this field by mistake would show there.
            test::Put32(out, 0x55555555u);
        }
    }
    for (const GroupRow& g : s.groups) test::Put32(out, uint32_t(g.version));
    for (const GroupRow& g : s.groups) PutSmart(out, uint32_t(g.fileIds.size()));
    for (const GroupRow& g : s.groups) {
        // The delta base restarts at 0 for every group, unlike the group ids, which run through
        // the whole table.
        uint32_t prev = 0;
        for (uint32_t f : g.fileIds) {
            PutSmart(out, f - prev);
            prev = f;
        }
    }
    return out;
}

// The digest passed in is empty and 0x1234 is the crc that tests expect to read back from
// index.crc. A failed decode is seen through IsLoaded() on the returned index.
ArchiveIndex Decoded(const Bytes& data)
{
    Array<uint8_t> digest;
    PacketT packet = test::ToPacket(data);
    return ArchiveIndex(0x1234, digest, packet);
}

// Gives 0 to n-1 without gaps, the case in which a group has no absent list.
std::vector<uint32_t> Range(uint32_t n)
{
    std::vector<uint32_t> ids(n);
    for (uint32_t i = 0; i < n; ++i) ids[i] = i;
    return ids;
}

TEST(ArchiveIndex, OnlyFormatSevenLoads)
{
    IndexLayout layout;
    layout.groups = {{0, {0}}};
    for (uint8_t format : {6, 7, 8}) {
        layout.format = format;
        const ArchiveIndex index = Decoded(Encode(layout));
        // The cast makes a failure print a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(index.IsLoaded(), format == 7) << int(format);
        EXPECT_EQ(index.HasGroup(0), format == 7);
    }
}

TEST(ArchiveIndex, GroupIdsAreDeltaCodedAndGapsAreNotGroups)
{
    IndexLayout layout;
    layout.flags = 4;
    layout.groups = {{0, {0}, 0, 11, 3, 100}, {5, {0, 1}, 0, 22, 4, -30}, {6, {0, 1, 2}, 0, 33, 5, 7}};
    const ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    EXPECT_EQ(index.maxGroupId, 6);
    EXPECT_EQ(index.groupCount, 3u);
    EXPECT_EQ(index.version, 9u);
    EXPECT_EQ(index.crc, 0x1234u);
    // Lengths are signed and summed over the groups: 100 - 30 + 7 = 77.
    EXPECT_EQ(index.totalSize, 77);
    for (uint32_t g = 1; g <= 4; ++g) {
        // Per-group arrays are indexed by id, so ids 1 to 4 have slots although no group uses
        // them. Version -1 marks such a slot, which differs from the default of 1 that a row
        // carries.
        EXPECT_EQ(index.groupVersions[g], -1);
        EXPECT_FALSE(index.HasGroup(g));
        EXPECT_FALSE(index.HasFile(g, 0));
    }
    uint32_t value = 0;
    EXPECT_TRUE(index.GetGroupCrc(5, value));
    EXPECT_EQ(value, 22u);
    EXPECT_TRUE(index.GetGroupVersion(6, value));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(index.GetGroupFileCount(6, value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(index.GetGroupCrc(7, value));
    EXPECT_FALSE(index.HasGroup(7));
    // Group 5 exists, but flag 2 is clear, so there is no digest to point to.
    EXPECT_EQ(index.GetGroupDigest(5), nullptr);
}

TEST(ArchiveIndex, FileIdGapsMakeTheAbsentList)
{
    IndexLayout layout;
    layout.groups = {{0, {1, 3}}, {1, Range(5)}, {2, {}}, {3, {2, 3, 7}}};
    const ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    ASSERT_NE(index.AbsentList(0), nullptr);
    const auto& list = *index.AbsentList(0);
    ASSERT_EQ(list.size(), 2u);
    // An entry pairs an absent id with the number of absent ids before it. Files 1 and 3 leave out
    // 0 and 2, giving (0, 0) and (2, 1).
    EXPECT_EQ(list[0].id, 0u);
    EXPECT_EQ(list[0].ordinal, 0u);
    EXPECT_EQ(list[1].id, 2u);
    EXPECT_EQ(list[1].ordinal, 1u);
    // The range is the highest file id plus one, and a slot is the id less the absent ids below
    // it: file 3 has 0 and 2 below it, so its slot is 3 - 2 = 1.
    EXPECT_EQ(index.GetFileIdRange(0), 4u);
    EXPECT_EQ(index.GetFileSlot(0, 3), 1u);
    EXPECT_EQ(index.GetFileSlot(0, 1), 0u);
    // The stale 99 shows that GetFileIds replaces the vector's contents and does not append.
    std::vector<uint32_t> ids{99};
    ArchiveIndex::GetFileIds(index, ids, 0);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3}));
    const struct {
        uint32_t group, file;
        bool present;
    } files[] = {{0, 0, false}, {0, 1, true}, {0, 2, false}, {0, 3, true}, {0, 4, false},
                 {1, 0, true},  {1, 4, true}, {1, 5, false}, {2, 0, false}, {3, 2, true},
                 {3, 5, false}, {3, 7, true}, {3, 8, false}};
    for (const auto& f : files) {
        EXPECT_EQ(index.HasFile(f.group, f.file), f.present) << f.group << "/" << f.file;
    }
    // Ids 0..4: no list, the empty answer, slots are the ids.
    EXPECT_EQ(index.AbsentList(1), nullptr);
    ArchiveIndex::GetFileIds(index, ids, 1);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(index.GetFileSlot(1, 3), 3u);
    // Ids 2, 3, 7: absent 0, 1, 4, 5, 6; id 7 is slot 2.
    EXPECT_EQ(index.GetFileSlot(3, 7), 2u);
    ArchiveIndex::GetFileIds(index, ids, 3);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 7}));
    // An unknown group also yields an empty vector, the same answer as group 1 with its five
    // consecutive files. A caller has to tell the two apart by other means, such as HasGroup.
    ArchiveIndex::GetFileIds(index, ids, 9);
    EXPECT_TRUE(ids.empty());
}

TEST(ArchiveIndex, SeventyThousandFilesStayCounted)
{
    IndexLayout layout;
    // 70000 does not fit in 16 bits; a count kept in a uint16_t would come back as 70000 - 65536 =
    // 4464. It also takes the four-byte form in PutSmart.
    layout.groups = {{4, Range(70000)}};
    const ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    uint32_t count = 0;
    ASSERT_TRUE(index.GetGroupFileCount(4, count));
    EXPECT_EQ(count, 70000u);
    EXPECT_TRUE(index.HasFile(4, 69999));
    EXPECT_FALSE(index.HasFile(4, 70000));
}

TEST(ArchiveIndex, NamesHashAndTheLaterDuplicateWins)
{
    int status = -1;
    // The expected hash is computed outside the C++ code, so the constant and NameHash are both
    // checked against an independent result. The steps for "main" are 109, 3476, 107861, 3343801,
    // which stays below 2^31, so signed and unsigned readings agree.
    const std::string pyHash = test::RunCommand(
        "python3 -c \"h=0\nfor c in b'main': h=(31*h+c)&0xffffffff\nprint(h)\"", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::stol(pyHash), kMainNameHash);
    EXPECT_EQ(NameHash("main"), kMainNameHash);

    IndexLayout layout;
    layout.flags = 1;
    // Groups 2 and 9 share the hash of "a", and the lookup below must give 9. Five groups
    // therefore leave four distinct hashes in the table.
    layout.groups = {{2, {0}, NameHash("a")}, {3, {0}, kMainNameHash}, {8, {0}, NameHash("b")},
                   {9, {0}, NameHash("a")}, {12, {0}, -5}};
    ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    EXPECT_EQ(index.mainGroupId, 3);
    uint32_t group = 0;
    EXPECT_EQ(ArchiveIndex::FindGroupByNameHash(index, group, kMainNameHash), ArchiveStatus::Ready);
    EXPECT_EQ(group, 3u);
    EXPECT_EQ(ArchiveIndex::FindGroupByNameHash(index, group, NameHash("a")), ArchiveStatus::Ready);
    EXPECT_EQ(group, 9u);
    EXPECT_EQ(ArchiveIndex::FindGroupByNameHash(index, group, -5), ArchiveStatus::Ready);
    EXPECT_EQ(group, 12u);
    EXPECT_EQ(ArchiveIndex::FindGroupByNameHash(index, group, NameHash("c")), ArchiveStatus::Missing);
    ASSERT_EQ(index.nameHashTable.size(), 4u);
    // Strictly ascending order proves both that the table is sorted and that no hash is kept
    // twice.
    for (size_t i = 1; i < index.nameHashTable.size(); ++i) {
        EXPECT_LT(index.nameHashTable[i - 1].first, index.nameHashTable[i].first);
    }
}

TEST(ArchiveIndex, RepeatedGroupIdsKeepEveryPositionsName)
{
    // Deltas of 0 after the first give one id three times: three positions, one slot.
    IndexLayout layout;
    layout.flags = 1;
    layout.groups = {{4, {0}, 11}, {4, {0}, 12}, {4, {0}, 13}};
    ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    EXPECT_EQ(index.maxGroupId, 4);
    // Names are held per position in the data, not per id. Storage sized by maxGroupId + 1 would
    // be enough for ids here, but the number of positions can exceed it when ids repeat.
    EXPECT_GE(index.nameHashes.Count(), 3u);
    uint32_t group = 0;
    for (int32_t hash : {11, 12, 13}) {
        EXPECT_EQ(ArchiveIndex::FindGroupByNameHash(index, group, hash), ArchiveStatus::Ready) << hash;
        EXPECT_EQ(group, 4u);
    }
}

// Ids far apart: digests and absent lists are found by id whatever lies between them.
TEST(ArchiveIndex, SparseIdsKeepTheirDigestsAndAbsentLists)
{
    IndexLayout layout;
    layout.flags = 2;
    // The last id, 16777215, is the highest one the decoder accepts, so the gap before it is
    // nearly as wide as possible.
    layout.groups = {{2, {1}}, {7, {0, 1}}, {9, {0, 3}}, {(1u << 24) - 1, {4}}};
    const ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    EXPECT_EQ(index.maxGroupId, (1 << 24) - 1);
    const struct {
        uint32_t group;
        bool digest;
        uint32_t range;
        std::vector<uint32_t> absent;
    } rows[] = {{2, true, 2, {0}},
                {7, true, 2, {}},
                {9, true, 4, {1, 2}},
                {(1u << 24) - 1, true, 5, {0, 1, 2, 3}},
                {8, false, 0, {}},
                {(1u << 24) - 2, false, 0, {}}};
    for (const auto& r : rows) {
        const uint8_t* d = index.GetGroupDigest(r.group);
        // The fatal assertion stops the test on a mismatch; the check below is still needed
        // because null is the right answer for the gap ids 8 and 16777214.
        ASSERT_EQ(d != nullptr, r.digest) << r.group;
        if (d != nullptr) {
            EXPECT_EQ(d[0], uint8_t(r.group));
            EXPECT_EQ(d[63], uint8_t(r.group + 63));
        }
        EXPECT_EQ(index.GetFileIdRange(r.group), r.range) << r.group;
        std::vector<uint32_t> absent;
        // A null list counts as no absent ids, so group 7 with files 0 and 1 compares equal to an
        // empty row.
        if (const auto* list = index.AbsentList(r.group)) {
            for (const AbsentFileId& a : *list) absent.push_back(a.id);
        }
        EXPECT_EQ(absent, r.absent) << r.group;
    }
    // Groups 2, 9 and 16777215 have gaps in their files; group 7 has none and takes no entry.
    EXPECT_EQ(index.absentFileIds.size(), 3u);
}

TEST(ArchiveIndex, DigestsAndExtraValuesKeepTheLaterFieldsInPlace)
{
    IndexLayout layout;
    // With all four optional sections present, a section read at the wrong width or in the wrong
    // order would shift the versions and file ids that come after it. The delta of 39999 also
    // exercises the four-byte form.
    layout.flags = 1 | 2 | 4 | 8;
    layout.groups = {{1, {0, 1}, 77, 0xAABBCCDD, 6, 5}, {40000, {3}, 78, 0x11, 8, 6}};
    const ArchiveIndex index = Decoded(Encode(layout));
    ASSERT_TRUE(index.IsLoaded());
    EXPECT_EQ(index.maxGroupId, 40000);
    const uint8_t* d = index.GetGroupDigest(40000);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], uint8_t(40000 & 0xFF));
    EXPECT_EQ(d[63], uint8_t((40000 + 63) & 0xFF));
    uint32_t v = 0;
    EXPECT_TRUE(index.GetGroupCrc(1, v));
    EXPECT_EQ(v, 0xAABBCCDDu);
    EXPECT_TRUE(index.GetGroupVersion(40000, v));
    EXPECT_EQ(v, 8u);
    EXPECT_EQ(index.totalSize, 11);
    EXPECT_TRUE(index.HasFile(40000, 3));
    EXPECT_FALSE(index.HasFile(40000, 2));
}

TEST(ArchiveIndex, VersionMustMatchWhenAsked)
{
    IndexLayout layout;
    layout.version = 41;
    layout.groups = {{0, {0}}};
    const Bytes data = Encode(layout);
    for (uint32_t expected : {40u, 41u}) {
        ArchiveIndex index;
        // The version already in the index is the one the data must match when the last argument
        // is true, so it has to be set before Decode runs.
        index.version = expected;
        PacketT packet = test::ToPacket(data);
        ArchiveIndex::Decode(index, packet, true);
        EXPECT_EQ(index.IsLoaded(), expected == 41) << expected;
    }
}

TEST(ArchiveIndex, CutOrOversizedDataLeavesItUnloaded)
{
    IndexLayout layout;
    layout.flags = 1 | 2 | 4 | 8;
    layout.groups = {{0, {1, 3}}, {70, Range(3)}, {71, {5}}};
    const Bytes full = Encode(layout);
    ASSERT_TRUE(Decoded(full).IsLoaded());
    // Every cut of the data.
    for (size_t n = 0; n < full.size(); ++n) {
        const ArchiveIndex index = Decoded(Bytes(full.begin(), full.begin() + n));
        EXPECT_FALSE(index.IsLoaded()) << n;
        EXPECT_EQ(index.maxGroupId, -1) << n;
    }
    IndexLayout big;
    // The limit lies between these two ids: 2^24 is refused and 2^24 - 1 loads.
    big.groups = {{0, {0}}, {1u << 24, {0}}};
    EXPECT_FALSE(Decoded(Encode(big)).IsLoaded());
    big.groups = {{0, {0}}, {(1u << 24) - 1, {0}}};
    EXPECT_TRUE(Decoded(Encode(big)).IsLoaded());
    IndexLayout repeated;
    // A file id may not repeat within a group, whereas a repeated group id is accepted.
    repeated.groups = {{0, {0, 2, 2}}};
    EXPECT_FALSE(Decoded(Encode(repeated)).IsLoaded());
    IndexLayout gaps;
    // One file with this id would imply 2147483632 absent ids before it, from only a few bytes of
    // data.
    gaps.groups = {{0, {0x7FFFFFF0u}}};
    EXPECT_FALSE(Decoded(Encode(gaps)).IsLoaded());
    // A group count far beyond the data.
    Bytes huge{7, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(Decoded(huge).IsLoaded());
}

TEST(ArchiveIndex, DescriptorAnswersWithItsOwnRecord)
{
    const ArchiveIndex index = ArchiveIndex::MakeDescriptor(0xFEED, 12);
    EXPECT_TRUE(index.IsLoaded());
    uint32_t v = 0;
    // A descriptor has no group table, so any group id gets the same crc and version, and a file
    // count of 1.
    for (uint32_t group : {0u, 5u, 1000u}) {
        EXPECT_TRUE(index.GetGroupCrc(group, v));
        EXPECT_EQ(v, 0xFEEDu);
        EXPECT_TRUE(index.GetGroupVersion(group, v));
        EXPECT_EQ(v, 12u);
        EXPECT_TRUE(index.GetGroupFileCount(group, v));
        EXPECT_EQ(v, 1u);
    }
}

TEST(ArchiveIndex, MoveAssignmentReplacesTheTarget)
{
    IndexLayout a;
    // Files 0 and 4 give the target an absent list, which the second index lacks. Anything left
    // over from the first would show in the checks after the assignment.
    a.groups = {{3, {0, 4}}};
    IndexLayout b;
    b.groups = {{1, {0}}};
    ArchiveIndex target = Decoded(Encode(a));
    target = Decoded(Encode(b));
    EXPECT_EQ(target.maxGroupId, 1);
    EXPECT_FALSE(target.HasGroup(3));
    EXPECT_TRUE(target.absentFileIds.empty());
    ArchiveIndex empty;
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.mainGroupId, -1);
}

}  // namespace
}  // namespace mrv
