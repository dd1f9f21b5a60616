// The record vectors: the growth rule over every kind, the fill and zero appends, exact
// reserve, the packet push-back and range assignment, watched through the allocator stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/config/RecordVectors.h"
#include "client/values/tests/AllocationRecorder.h"

namespace mrv {
namespace {

// Only declared, so adding a vector type to Kinds without a specialization fails to compile.
// Sample(i) depends on i alone, which lets the test build the same element again and compare it
// after the storage has moved.
template <typename V>
struct Kind;

template <>
struct Kind<IntVector> {
    static int32_t Sample(int i) { return i * 7 - 3; }
};
template <>
struct Kind<InlineIntVector<4>> {
    static int32_t Sample(int i) { return -i; }
};
template <>
struct Kind<Int3Vector> {
    static Int3 Sample(int i) { return {i, i + 1, -i}; }
};
template <>
struct Kind<ModelSlotVector> {
    static ModelSlot Sample(int i) { return {i, 2 * i, 3 * i}; }
};
template <>
struct Kind<IntVectorVector> {
    // Empty inner vectors, so the outer storage is the only heap block in play.
    static IntVector Sample(int) { return IntVector(); }
};
template <>
struct Kind<ModelRequestVector> {
    // An empty packet, for the same reason as above: elements with buffers of their own would add
    // to the blocks and frees the recorder sees.
    static PacketT Sample(int) { return PacketT(); }
};

// The fallback for element types with operator==. For PacketT and IntVector the plain overloads
// below match equally well and are preferred over the template.
template <typename T>
bool Same(const T& a, const T& b) { return a == b; }
// Compares size, read position and bytes, not addresses. The size test comes first, so memcmp
// stays within both buffers, and it is skipped for empty packets, whose data pointer may be null.
bool Same(const PacketT& a, const PacketT& b)
{
    return a.Size() == b.Size() && a.position == b.position &&
           (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}
bool Same(const IntVector& a, const IntVector& b)
{
    return std::vector<int32_t>(a.begin(), a.end()) == std::vector<int32_t>(b.begin(), b.end());
}

template <typename V>
class RecordVectorGrowth : public ::testing::Test {};

using Kinds = ::testing::Types<IntVector, InlineIntVector<4>, Int3Vector, ModelSlotVector, IntVectorVector,
                               ModelRequestVector>;
TYPED_TEST_SUITE(RecordVectorGrowth, Kinds);

// A block that is too small is replaced by one of max(2 x capacity, size + append) elements. From
// 3, appending 1 gives max(6, 4) = 6, while appending 10 gives max(6, 13) = 13. From 6, appending
// 6 meets both at 12.
TYPED_TEST(RecordVectorGrowth, AppendingPastTheCapacityAllocatesByTheRule)
{
    using V = TypeParam;
    using T = std::remove_reference_t<decltype(*V().Data())>;
    struct Case {
        size_t size;
        size_t append;
        size_t allocated;  // elements of the new block; 0 = no allocation
    };
    // A vector of size s filled to capacity s (or its inline room of 4).
    std::vector<Case> cases = {{0, 1, 1}, {0, 5, 5}, {1, 1, 2}, {3, 1, 6}, {3, 10, 13}, {6, 6, 12}, {6, 7, 13}};
    // With four inline elements nothing is allocated until the fifth. The inline room counts as
    // capacity when doubling: 4 + 1 gives max(8, 5) = 8, and 4 + 5 gives max(8, 9) = 9.
    if (V::kInlineCapacity == 4) {
        cases = {{0, 1, 0}, {0, 4, 0}, {0, 5, 5}, {3, 1, 0}, {4, 1, 8}, {4, 5, 9}, {6, 6, 12}};
    }
    for (const Case& c : cases) {
        V v;
        // Reserving exactly the size leaves no spare room, so the append below has to grow.
        // Filling by PushBack alone could leave spare capacity and hide the allocation. Sizes that
        // fit the inline buffer skip this and stay inline.
        if (c.size > v.Capacity()) v.Reserve(c.size);
        for (size_t i = 0; i < c.size; ++i) v.PushBack(Kind<V>::Sample(int(i)));
        // Both are read before the append, since afterwards the vector may point to a new block
        // and no longer be inline.
        const void* old = v.Data();
        const bool wasInline = v.InInlineBuffer();
        test::AllocationRecorder recorder;
        MRV_START_RECORDER(recorder);
        v.AppendZeros(c.append);
        recorder.Stop();
        const std::string where = "size " + std::to_string(c.size) + " + " + std::to_string(c.append);
        ASSERT_EQ(v.Size(), c.size + c.append) << where;
        if (c.allocated == 0) {
            EXPECT_TRUE(recorder.blocks.empty()) << where;
            EXPECT_TRUE(recorder.freed.empty()) << where;
        } else {
            // A single recorded size means the growth is done in one step, straight to the final
            // capacity and without intermediate blocks.
            EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{c.allocated * sizeof(T)}) << where;
            EXPECT_EQ(v.Capacity(), c.allocated) << where;
            // The old heap block goes; the inline buffer and the never-allocated null stay.
            if (old != nullptr && !wasInline) {
                EXPECT_EQ(recorder.freed, std::vector<void*>{const_cast<void*>(old)}) << where;
            } else {
                EXPECT_TRUE(recorder.freed.empty()) << where;
            }
        }
        // The elements from before the append must have survived the move to the new block; the
        // loop after this one checks that the added ones equal a default-constructed T.
        for (size_t i = 0; i < c.size; ++i) {
            EXPECT_TRUE(Same(v[i], Kind<V>::Sample(int(i)))) << where << " element " << i;
        }
        for (size_t i = c.size; i < v.Size(); ++i) EXPECT_TRUE(Same(v[i], T())) << where << " element " << i;
    }
}

TEST(RecordVector, AppendFillAndZerosConstructExactlyN)
{
    IntVector v;
    v.PushBack(5);
    v.AppendFill(3, -1);
    v.AppendZeros(2);
    // Appending zero elements must leave the vector as it is; a 9 in the result would show
    // otherwise.
    v.AppendFill(0, 9);
    EXPECT_EQ(std::vector<int32_t>(v.begin(), v.end()), (std::vector<int32_t>{5, -1, -1, -1, 0, 0}));
    // A fill value that lives in the vector survives the reallocation.
    IntVector w;
    w.PushBack(42);
    // w[0] is passed from inside the vector's own storage. Going from 1 to 5 elements replaces the
    // block, so the value has to be used or copied before the old block is given up.
    w.AppendFill(4, w[0]);
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.end()), (std::vector<int32_t>{42, 42, 42, 42, 42}));

    ModelSlotVector slots;
    slots.PushBack({1, 2, 3});
    slots.AppendZeros(2);
    ASSERT_EQ(slots.Size(), 3u);
    // The zeroed slots are compared both with a default ModelSlot and with {0, 0, 0}, which ties
    // the two together.
    EXPECT_EQ(slots[1], ModelSlot());
    EXPECT_EQ(slots[2], (ModelSlot{0, 0, 0}));
    EXPECT_EQ(slots[0], (ModelSlot{1, 2, 3}));
}

TEST(RecordVector, ModelRequestReserveAllocatesExactlyWhatIsAsked)
{
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    ModelRequestVector v;
    v.Reserve(10);
    recorder.Stop();
    EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{10 * sizeof(PacketT)});
    EXPECT_EQ(v.Capacity(), 10u);
    recorder.Reset();
    ASSERT_TRUE(recorder.Start());
    // Neither a smaller request nor one equal to the capacity may allocate; Reserve only grows.
    v.Reserve(4);
    v.Reserve(10);
    recorder.Stop();
    EXPECT_TRUE(recorder.blocks.empty());
}

TEST(RecordVector, PushBackGrowCopiesThePacketIntoAnExactBuffer)
{
    PacketT request(7);
    for (size_t i = 0; i < 7; ++i) request.Data()[i] = uint8_t(0xA0 + i);
    // A position other than 0 shows that the copy carries the read state along with the bytes.
    request.position = 3;
    ModelRequestVector v;
    // The first element brings the capacity to exactly 1, so the next PushBack is certain to grow
    // the vector.
    v.PushBack(PacketT(2));
    ASSERT_EQ(v.Capacity(), 1u);
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    v.PushBack(request);
    recorder.Stop();
    // The grown vector (max(2 x 1, 2) entries) and the 7 bytes, nothing else.
    std::vector<size_t> sizes = recorder.Sizes();
    // The test fixes which two blocks are made, not which of them comes first, so the sizes are
    // sorted before comparing.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{7, 2 * sizeof(PacketT)}));
    ASSERT_EQ(v.Size(), 2u);
    EXPECT_TRUE(Same(v[1], request));
    EXPECT_EQ(v[1].position, 3u);
    EXPECT_NE(v[1].Data(), request.Data());
    EXPECT_EQ(v[0].Size(), 2u);
    // Changing the original after the push shows that the stored packet owns its bytes: its first
    // byte must still be 0xA0.
    request.Data()[0] = 0;
    EXPECT_EQ(v[1].Data()[0], 0xA0);
}

TEST(RecordVector, AssignReallocatesOnlyWhenTheCapacityIsTooSmall)
{
    const Int3 three[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    Int3Vector v;
    // Capacity 5 with 4 elements in use, so assigning 3 and then 1 has to shorten the vector
    // inside the same block.
    v.Reserve(5);
    v.AppendZeros(4);
    const void* block = v.Data();
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    v.Assign(three, three + 3);
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_EQ(v.Data(), block);
    ASSERT_EQ(v.Size(), 3u);
    EXPECT_EQ(v[2], (Int3{7, 8, 9}));
    v.Assign(three, three + 1);
    EXPECT_EQ(v.Size(), 1u);
    EXPECT_TRUE(recorder.blocks.empty());

    Int3 many[9];
    for (int i = 0; i < 9; ++i) many[i] = {i, i, i};
    // Nine elements exceed the capacity of 5. The new block holds exactly 9, not the 10 that
    // doubling would give: Assign sizes by what it is given and doesn't follow the append rule.
    v.Assign(many, many + 9);
    recorder.Stop();
    EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{9 * sizeof(Int3)});
    EXPECT_EQ(recorder.freed, std::vector<void*>{const_cast<void*>(block)});
    EXPECT_EQ(v.Capacity(), 9u);
    EXPECT_EQ(v[8], (Int3{8, 8, 8}));
}

TEST(RecordVector, NestedAssignReusesInnerVectorsWithRoom)
{
    IntVectorVector source;
    source.AppendZeros(2);
    source[0].PushBack(1);
    source[0].PushBack(2);
    source[1].AppendFill(3, 9);

    IntVectorVector target;
    // The outer vector already has room and size for both entries, so any allocation seen below
    // must come from an inner vector.
    target.Reserve(2);
    target.AppendZeros(2);
    target[0].Reserve(8);  // room enough
    target[1].Reserve(1);  // too small for three
    const void* outer = target.Data();
    const void* inner0 = target[0].Data();
    const void* inner1 = target[1].Data();
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    target.Assign(source.begin(), source.end());
    recorder.Stop();
    EXPECT_EQ(target.Data(), outer);
    EXPECT_EQ(target[0].Data(), inner0);
    // One block of three integers, for target[1] alone. target[0] takes its two elements into the
    // room for eight that it already has.
    EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{3 * sizeof(int32_t)});
    EXPECT_EQ(recorder.freed, std::vector<void*>{const_cast<void*>(inner1)});
    EXPECT_EQ(std::vector<int32_t>(target[0].begin(), target[0].end()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(std::vector<int32_t>(target[1].begin(), target[1].end()), (std::vector<int32_t>{9, 9, 9}));
    // Writing to the source afterwards shows that the assigned inner vector does not share its
    // storage.
    source[1][0] = 0;
    EXPECT_EQ(target[1][0], 9);
}

}  // namespace
}  // namespace mrv
