// Deep assignment of the nested 16-bit tables, with the allocator stack watching which
// buffers are made and freed.
#include <gtest/gtest.h>

#include <vector>

#include "client/config/NestedArray.h"
#include "client/values/tests/AllocationRecorder.h"

namespace mrv {
namespace {

using Lists = std::vector<std::vector<uint16_t>>;

// Sizes the outer table first, then each inner array, because a[i] exists only after the outer
// Resize. Both levels go through Resize with kArrayReallocate, so an empty inner list is asked for
// with size 0. Failures are reported with EXPECT, since ASSERT returns without a value and can't
// be used in a function that returns a table.
UInt16Lists Make(const Lists& lists)
{
    UInt16Lists a;
    EXPECT_TRUE(a.Resize(lists.size(), kArrayReallocate));
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_TRUE(a[i].Resize(lists[i].size(), kArrayReallocate));
        for (size_t j = 0; j < lists[i].size(); ++j) a[i][j] = lists[i][j];
    }
    return a;
}

// Copies the table into plain vectors, so a test can compare whole contents with one EXPECT_EQ and
// without regard to which buffers hold them.
Lists Read(const UInt16Lists& a)
{
    Lists lists;
    for (const Array<uint16_t>& inner : a) lists.emplace_back(inner.begin(), inner.end());
    return lists;
}

// Every heap block that a two-level table holds.
std::vector<const void*> BlocksOf(const UInt16Lists& a)
{
    // The order matters to callers: the entry array comes first, then the inner buffers by index.
    // Null buffers are left out, so a position equals the index plus one only while no earlier
    // inner array is empty.
    std::vector<const void*> blocks;
    if (a.Data()) blocks.push_back(a.Data());
    for (const Array<uint16_t>& inner : a) {
        if (inner.Data()) blocks.push_back(inner.Data());
    }
    return blocks;
}

TEST(NestedArray, AssignToItselfChangesNothing)
{
    UInt16Lists a = Make({{1, 2}, {3}});
    // The addresses are taken before the self-assignment. Equal addresses afterwards show that the
    // buffers were kept, which equal contents alone would not.
    const std::vector<const void*> before = BlocksOf(a);
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    AssignNested(a, a);
    UInt16ListTable t;
    ASSERT_TRUE(t.Resize(1, kArrayReallocate));
    AssignNested(t[0], a);
    // Drops what building t put into the recorder, so the two empty lists checked below speak for
    // AssignNested(t, t) alone. For a, the unchanged block addresses are the evidence.
    recorder.Reset();
    AssignNested(t, t);
    recorder.Stop();
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_TRUE(recorder.freed.empty());
    EXPECT_EQ(BlocksOf(a), before);
    EXPECT_EQ(Read(a), (Lists{{1, 2}, {3}}));
    EXPECT_EQ(Read(t[0]), (Lists{{1, 2}, {3}}));
}

TEST(NestedArray, EmptySourceFreesEveryBufferOfTheTarget)
{
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    // The empty middle list covers an inner array without elements. If it holds no buffer, two has
    // 3 blocks: the entry array and two inner buffers.
    UInt16Lists two = Make({{1, 2}, {}, {3, 4, 5}});
    const std::vector<const void*> twoBlocks = BlocksOf(two);
    UInt16ListTable three;
    ASSERT_TRUE(three.Resize(2, kArrayReallocate));
    AssignNested(three[0], two);
    AssignNested(three[1], Make({{9}}));
    // A three-level table has one more block than its middle tables together, its own entry array.
    // With no buffer for the empty list this gives 1 + 3 + 2 = 6.
    std::vector<const void*> threeBlocks = {three.Data()};
    for (const UInt16Lists& middle : three) {
        for (const void* b : BlocksOf(middle)) threeBlocks.push_back(b);
    }
    // Must come after all the building: the temporary from Make({{9}}) has freed its own blocks by
    // now, and those would upset the exact count of frees below.
    recorder.Reset();
    AssignNested(two, UInt16Lists());
    AssignNested(three, UInt16ListTable());
    recorder.Stop();
    EXPECT_EQ(two.Count(), 0u);
    EXPECT_EQ(two.Data(), nullptr);
    EXPECT_EQ(three.Count(), 0u);
    EXPECT_TRUE(recorder.blocks.empty());
    // The exact count together with the WasFreed loops shows that the blocks listed were freed and
    // no others: 9 in all when the empty list has no buffer.
    EXPECT_EQ(recorder.freed.size(), twoBlocks.size() + threeBlocks.size());
    for (const void* b : twoBlocks) EXPECT_TRUE(recorder.WasFreed(b));
    for (const void* b : threeBlocks) EXPECT_TRUE(recorder.WasFreed(b));
}

TEST(NestedArray, CopyIsDeep)
{
    UInt16Lists source = Make({{1, 2, 3}, {4}});
    UInt16Lists target;
    AssignNested(target, source);
    // The source is changed after the copy. If target shared an inner buffer with it, 100 or 200
    // would show up when target is read.
    source[0][0] = 100;
    source[1][0] = 200;
    EXPECT_EQ(Read(target), (Lists{{1, 2, 3}, {4}}));

    UInt16ListTable sourceTable;
    ASSERT_TRUE(sourceTable.Resize(2, kArrayReallocate));
    AssignNested(sourceTable[0], Make({{7, 8}}));
    AssignNested(sourceTable[1], Make({{9}, {10, 11}}));
    UInt16ListTable targetTable;
    AssignNested(targetTable, sourceTable);
    // Writes at the innermost level, so that a copy which duplicated only the outer two levels
    // would be caught as well.
    sourceTable[1][1][0] = 0;
    ASSERT_EQ(targetTable.Count(), 2u);
    EXPECT_EQ(Read(targetTable[0]), (Lists{{7, 8}}));
    EXPECT_EQ(Read(targetTable[1]), (Lists{{9}, {10, 11}}));
    EXPECT_NE(targetTable[1][1].Data(), sourceTable[1][1].Data());
}

TEST(NestedArray, OnlyInnerBuffersWithOtherCountsAreReallocated)
{
    UInt16Lists target = Make({{1, 2}, {3, 4, 5}, {6}, {7}});
    const UInt16Lists source = Make({{9, 9}, {8}, {7}, {}});
    // All four target lists are non-empty, so each has a block: before[0] is the entry array and
    // before[i + 1] belongs to entry i.
    const std::vector<const void*> before = BlocksOf(target);  // entries, then 0..3
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    AssignNested(target, source);
    recorder.Stop();
    EXPECT_EQ(Read(target), (Lists{{9, 9}, {8}, {7}, {}}));
    EXPECT_EQ(target.Data(), before[0]);      // same entry count: entry array kept
    EXPECT_EQ(target[0].Data(), before[1]);   // same count: kept
    EXPECT_EQ(target[2].Data(), before[3]);
    // Entry 1 (3 -> 1) gets a new buffer; entry 3 (1 -> 0) loses its buffer.
    EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{sizeof(uint16_t)});
    // Exactly two frees: had entry 0 or 2 been freed and allocated anew, the count would be higher
    // even if the allocator handed back the same address.
    ASSERT_EQ(recorder.freed.size(), 2u);
    EXPECT_TRUE(recorder.WasFreed(before[2]));
    EXPECT_TRUE(recorder.WasFreed(before[4]));
    EXPECT_EQ(target[3].Data(), nullptr);
}

TEST(NestedArray, OtherOuterCountReplacesTheEntries)
{
    UInt16ListTable target;
    ASSERT_TRUE(target.Resize(1, kArrayReallocate));
    AssignNested(target[0], Make({{1}}));
    // Both addresses are taken while the old entries still exist; after the assignment
    // target[0][0] is gone and its buffer could no longer be asked for.
    const void* oldEntries = target.Data();
    const void* oldInner = target[0][0].Data();
    UInt16ListTable source;
    ASSERT_TRUE(source.Resize(3, kArrayReallocate));
    // Only entry 2 is filled. Entries 0 and 1 stay empty, so target[0], which held {{1}} before,
    // must come out with no elements and not with its old list.
    AssignNested(source[2], Make({{5, 6}}));
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    AssignNested(target, source);
    recorder.Stop();
    ASSERT_EQ(target.Count(), 3u);
    EXPECT_EQ(target[0].Count(), 0u);
    EXPECT_EQ(Read(target[2]), (Lists{{5, 6}}));
    EXPECT_TRUE(recorder.WasFreed(oldEntries));
    // Replacing the entry array has to release what the old entries owned too, down to the
    // innermost buffer.
    EXPECT_TRUE(recorder.WasFreed(oldInner));
}

}  // namespace
}  // namespace mrv
