// Array resizing under its flags, the shared-pointer instance, and the key/value sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "core/container/Array.h"

namespace mrv {
namespace {

// Checks how Array resizes, owns its elements and sorts two arrays as key/value pairs. FiveBytes
// hands each row of the resize table a fresh array of 1 to 5, so no row sees another's leftovers.
// Flags are mostly bare numbers, and the table shows their bits: 1 lets a non-empty array change
// size, 2 keeps the contents, and 4 together with 2 leaves added elements unset. The Sort helper
// moves vectors through two arrays and back, so its callers can compare plain vectors.
Array<uint8_t> FiveBytes()
{
    Array<uint8_t> a;
    // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns an
    // Array.
    EXPECT_TRUE(a.Resize(5, 0));
    for (uint8_t i = 0; i < 5; ++i) {
        // Values start at 1 so that a kept byte can be told from a cleared one.
        a[i] = static_cast<uint8_t>(i + 1);
    }
    return a;
}

TEST(ArrayResize, FlagsDecideWhatHappens)
{
    struct Case {
        size_t count;
        uint32_t flags;
        bool result;
        // Expected contents; -1 marks a byte whose value is not settled.
        std::vector<int> bytes;
    };
    const Case cases[] = {
        // A grow without the reallocate flag does nothing and says so.
        {8, 0, false, {1, 2, 3, 4, 5}},
        {8, kArrayKeep, false, {1, 2, 3, 4, 5}},
        {8, 3, true, {1, 2, 3, 4, 5, 0, 0, 0}},
        {8, 7, true, {1, 2, 3, 4, 5, -1, -1, -1}},
        {8, 1, true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 0, false, {1, 2, 3, 4, 5}},
        {2, 3, true, {1, 2}},
        {2, 1, true, {0, 0}},
        // Same count: kept with the keep flag, cleared without it.
        {5, 0, true, {0, 0, 0, 0, 0}},
        {5, 1, true, {0, 0, 0, 0, 0}},
        {5, 4, true, {0, 0, 0, 0, 0}},
        {5, 3, true, {1, 2, 3, 4, 5}},
        {5, 6, true, {1, 2, 3, 4, 5}},
        {5, 7, true, {1, 2, 3, 4, 5}},
        {0, 0, true, {}},
        {0, 7, true, {}},
    };
    for (const Case& c : cases) {
        Array<uint8_t> a = FiveBytes();
        EXPECT_EQ(a.Resize(c.count, c.flags), c.result) << c.count << " flags " << c.flags;
        // The expected count is the size of the list, not c.count: the refused {8, 0} must still
        // hold 5 elements.
        ASSERT_EQ(a.Count(), c.bytes.size()) << c.count << " flags " << c.flags;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            if (c.bytes[i] >= 0) {
                EXPECT_EQ(a[i], c.bytes[i]) << c.count << " flags " << c.flags << " at " << i;
            }
        }
        if (c.count == 0) {
            EXPECT_EQ(a.Data(), nullptr);
        } else {
            // Refused resizes are checked too, as they still hold their first block.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Data()) % 16, 0u);
        }
    }
}

TEST(ArrayResize, EmptyArrayAllocatesItsFirstBlockWithoutTheFlag)
{
    Array<int32_t> a;
    ASSERT_TRUE(a.Resize(4, 0));
    ASSERT_EQ(a.Count(), 4u);
    for (int32_t v : a) {
        EXPECT_EQ(v, 0);
    }
    a[3] = -7;
    // The old contents are 4 elements but 16 bytes. A copy that took the count for a byte size
    // would lose a[3], which starts at byte 12.
    ASSERT_TRUE(a.Resize(6, 3));
    EXPECT_EQ(a[3], -7) << "wider elements are kept whole";
    EXPECT_EQ(a[5], 0);
}

TEST(ArrayResize, CopiesAndMovesOwnTheirBlocks)
{
    Array<uint16_t> a;
    ASSERT_TRUE(a.Resize(3, 0));
    a[0] = 0xBEEF;
    Array<uint16_t> copy = a;
    copy[0] = 1;
    EXPECT_EQ(a[0], 0xBEEF);
    Array<uint16_t> moved = std::move(a);
    EXPECT_EQ(moved[0], 0xBEEF);
    // Reading the source after the move is deliberate: Array promises to leave it empty.
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(ArrayResize, SharedPointerElementsReleaseTheirReferences)
{
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto third = std::make_shared<int>(3);
    Array<std::shared_ptr<int>> a;
    ASSERT_TRUE(a.Resize(3, 0));
    a[0] = first;
    a[1] = second;
    a[2] = third;
    // One reference is the local variable, the other the array element.
    ASSERT_EQ(first.use_count(), 2);

    // Growing with keep moves the references: none is lost or duplicated.
    ASSERT_TRUE(a.Resize(4, 3));
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_EQ(*a[1], 2);
    EXPECT_EQ(a[3], nullptr);

    // Shrinking with keep releases the references beyond the new count.
    ASSERT_TRUE(a.Resize(2, 3));
    EXPECT_EQ(third.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);

    // Same count without keep clears the elements and lets go of what they held.
    ASSERT_TRUE(a.Resize(2, 1));
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(a[0], nullptr);

    a[0] = first;
    ASSERT_TRUE(a.Resize(0, 0));
    EXPECT_EQ(first.use_count(), 1);

    // Destruction releases too.
    {
        Array<std::shared_ptr<int>> b;
        ASSERT_TRUE(b.Resize(1, 0));
        b[0] = second;
        EXPECT_EQ(second.use_count(), 2);
    }
    // The clearing resize above already released a[1], so with b gone only the local reference is
    // left.
    EXPECT_EQ(second.use_count(), 1);
}

// A failed ASSERT here leaves only this helper; the caller goes on with its vectors unchanged.
void Sort(std::vector<int32_t>& keys, std::vector<int32_t>& values)
{
    Array<int32_t> k;
    Array<int32_t> v;
    ASSERT_TRUE(k.Resize(keys.size(), 0));
    ASSERT_TRUE(v.Resize(values.size(), 0));
    std::copy(keys.begin(), keys.end(), k.begin());
    std::copy(values.begin(), values.end(), v.begin());
    // Both bounds are inclusive, so 3 keys give the range 0 to 2.
    QuickSortKeysWithValues(k, v, 0, static_cast<int32_t>(keys.size()) - 1);
    keys.assign(k.begin(), k.end());
    values.assign(v.begin(), v.end());
}

TEST(QuickSortKeysWithValues, SortsKeysAndCarriesValues)
{
    std::vector<int32_t> keys = {3, 1, 2};
    std::vector<int32_t> values = {30, 10, 20};
    Sort(keys, values);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(values, (std::vector<int32_t>{10, 20, 30}));

    // Random data with many equal keys and the extremes: the pairs survive, keys ascend.
    std::mt19937 random(1234);
    for (size_t size : {1u, 2u, 17u, 1000u, 5000u}) {
        std::vector<int32_t> k(size);
        std::vector<int32_t> v(size);
        for (size_t i = 0; i < size; ++i) {
            const int pick = static_cast<int>(random() % 10);
            // About one key in ten is INT32_MAX and one in ten INT32_MIN; the rest lie in -25 to
            // 24. The cast comes before the subtraction because the generator's result is unsigned
            // and would wrap below zero.
            k[i] = pick == 0 ? INT32_MAX : pick == 1 ? INT32_MIN : static_cast<int32_t>(random() % 50) - 25;
            // The original index is unique, so it shows which key a value belonged to.
            v[i] = static_cast<int32_t>(i);
        }
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (size_t i = 0; i < size; ++i) {
            expected.emplace_back(k[i], v[i]);
        }
        Sort(k, v);
        EXPECT_TRUE(std::is_sorted(k.begin(), k.end())) << size;
        std::vector<std::pair<int32_t, int32_t>> got;
        for (size_t i = 0; i < size; ++i) {
            got.emplace_back(k[i], v[i]);
        }
        // Sorting both lists as pairs drops the order among equal keys, so the sort need not be
        // stable.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << size;
    }
}

TEST(QuickSortKeysWithValues, SortsASubRangeOnly)
{
    std::vector<int32_t> keys = {9, 5, 4, 3, 0};
    std::vector<int32_t> values = {90, 50, 40, 30, 0};
    Array<int32_t> k;
    Array<int32_t> v;
    ASSERT_TRUE(k.Resize(5, 0));
    ASSERT_TRUE(v.Resize(5, 0));
    std::copy(keys.begin(), keys.end(), k.begin());
    std::copy(values.begin(), values.end(), v.begin());
    // The 9 in front and the 0 at the end are out of order on purpose: a sort that ignored the
    // bounds would move them.
    QuickSortKeysWithValues(k, v, 1, 3);
    EXPECT_EQ(std::vector<int32_t>(k.begin(), k.end()), (std::vector<int32_t>{9, 3, 4, 5, 0}));
    EXPECT_EQ(std::vector<int32_t>(v.begin(), v.end()), (std::vector<int32_t>{90, 30, 40, 50, 0}));
}

TEST(QuickSortKeysWithValuesDeathTest, RangeOutsideTheArraysIsFatal)
{
    Array<int32_t> k;
    Array<int32_t> v;
    ASSERT_TRUE(k.Resize(3, 0));
    // One value fewer than keys: index 2 exists in k but not in v, so checking the keys alone
    // would not be enough.
    ASSERT_TRUE(v.Resize(2, 0));
    EXPECT_DEATH(QuickSortKeysWithValues(k, v, 0, 2), "sort range 0\\.\\.2 outside arrays of 3 keys and 2 values");
}

}  // namespace
}  // namespace mrv
