// The key-ordered vector map of shared references.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/SharedPtrVectorMap.h"
#include "client/values/tests/AllocationRecorder.h"

namespace mrv {
namespace {

// Lists the keys in storage order, so a comparison also checks that the entries are kept sorted.
std::vector<uint64_t> Keys(const SharedPtrVectorMap<int>& map)
{
    std::vector<uint64_t> keys;
    for (const auto& e : map) keys.push_back(e.key);
    return keys;
}

TEST(SharedPtrVectorMap, KeysStayAscendingAsUnsigned)
{
    SharedPtrVectorMap<int> map;
    // The top bit alone. Compared as signed numbers, this key and ~0 would be negative and sort in
    // front of 0; the expected order puts them last.
    const uint64_t top = 0x8000000000000000ull;
    for (uint64_t key : {uint64_t(5), top, uint64_t(1), ~uint64_t(0), uint64_t(3), uint64_t(0)}) {
        EXPECT_TRUE(map.Insert(key, std::make_shared<int>(int(key & 0xFF))));
    }
    EXPECT_EQ(Keys(map), (std::vector<uint64_t>{0, 1, 3, 5, top, ~uint64_t(0)}));
    ASSERT_NE(map.Find(top), nullptr);
    EXPECT_EQ(*map.Find(5), 5);
    EXPECT_EQ(map.Find(4), nullptr);
}

TEST(SharedPtrVectorMap, PresentKeyKeepsTheEntryAndReleasesTheCallersReference)
{
    SharedPtrVectorMap<int> map;
    auto first = std::make_shared<int>(1);
    // Hands over a copy, so first keeps its own reference and the count becomes 2: one here and
    // one in the map.
    ASSERT_TRUE(map.Insert(7, std::shared_ptr<int>(first)));
    ASSERT_TRUE(map.Insert(9, std::make_shared<int>(9)));
    EXPECT_EQ(first.use_count(), 2);

    auto second = std::make_shared<int>(2);
    std::shared_ptr<int> handed = second;
    EXPECT_EQ(second.use_count(), 2);
    // The key is present, so Insert returns false and keeps the old entry. It still takes the
    // reference it was handed: handed is null afterwards, and the count of second falls from 2 to
    // 1 because the map doesn't keep it.
    EXPECT_FALSE(map.Insert(7, std::move(handed)));
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_EQ(map.Find(7), first.get());
    EXPECT_EQ(Keys(map), (std::vector<uint64_t>{7, 9}));
}

TEST(SharedPtrVectorMap, FullVectorGrowsByTheVectorRule)
{
    SharedPtrVectorMap<int> map;
    map.Reserve(2);
    map.Insert(10, std::make_shared<int>(10));
    map.Insert(30, std::make_shared<int>(30));
    ASSERT_EQ(map.Capacity(), 2u);
    // Made before the recorder starts, so that the allocation of the value itself isn't counted
    // with the growth of the map.
    auto value = std::make_shared<int>(20);
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    map.Insert(20, std::move(value));
    recorder.Stop();
    // A full map of 2 grows to max(2 x 2, 3) = 4 entries in one allocation and frees the old
    // block. Key 20 belongs between the other two, so the growth must also leave a gap at the
    // right place.
    EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{4 * sizeof(SharedPtrVectorMap<int>::Entry)});
    EXPECT_EQ(recorder.freed.size(), 1u);
    EXPECT_EQ(map.Capacity(), 4u);
    EXPECT_EQ(Keys(map), (std::vector<uint64_t>{10, 20, 30}));
    EXPECT_EQ(*map.Find(30), 30);
    EXPECT_TRUE(map.Erase(10));
    EXPECT_FALSE(map.Erase(10));
    EXPECT_EQ(Keys(map), (std::vector<uint64_t>{20, 30}));
}

}  // namespace
}  // namespace mrv
