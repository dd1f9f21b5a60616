// The chained hash map: the prime table against python3, the growth rule and negative keys.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "client/values/ChainedHashMap.h"
#include "client/values/KeyedVariantMap.h"
#include "client/values/ValueKind.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// A separate Python process tests each table entry by trial division, so the check shares no code
// with the table. The last two values printed are the first and last prime.
TEST(PrimeTable, EveryEntryIsPrimeAndAscending)
{
    std::ostringstream list;
    for (uint32_t p : kBucketPrimes) list << p << ' ';
    int status = 0;
    const std::string out = test::RunCommand(
        "python3 -c \"import sys\nv=[int(x) for x in sys.argv[1].split()]\n"
        "def prime(n):\n  if n<2: return False\n  i=2\n  while i*i<=n:\n    if n%i==0: return False\n    i+=1\n  return True\n"
        "print(len(v), all(prime(x) for x in v), all(a<b for a,b in zip(v,v[1:])), v[0], v[-1])\" '" +
            list.str() + "'",
        &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out, "256 True True 2 4294967291\n");
    EXPECT_EQ(SmallestBucketPrime(4058), 4349u);
    // 2039 is also prime and closer to 2049, so 2029 shows that the answer comes from the table,
    // not from a search over all primes.
    EXPECT_EQ(LargestBucketPrimeAtMost(2049), 2029u);
    EXPECT_EQ(LargestBucketPrimeAtMost(129), 127u);
    EXPECT_EQ(SmallestBucketPrime(0), 2u);
}

TEST(ChainedHashMap, BucketCountsFollowTheGrowthRule)
{
    UIntHashMap<int> map;
    EXPECT_EQ(map.BucketCount(), 1u);
    // Entry i is the bucket count after i + 1 inserts. From 2 buckets on, the map grows when the
    // entries would outnumber the buckets: at the 3rd, 6th and 12th insert.
    const size_t expected[] = {2, 2, 5, 5, 5, 11, 11, 11, 11, 11, 11, 23};
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto entry = map.FindOrInsert(uint32_t(i * 7));
        ASSERT_TRUE(entry.inserted);
        entry.node->value = int(i);
        EXPECT_EQ(map.BucketCount(), expected[i]) << "after " << i + 1;
    }
    // Looks up every key again after four growths, which shows that moving entries to new buckets
    // loses none.
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto* node = map.Find(uint32_t(i * 7));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, int(i));
    }
    // Key 7 went in at i = 1, so the existing node with value 1 must come back and the count must
    // not rise.
    auto again = map.FindOrInsert(7);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.node->value, 1);
    EXPECT_EQ(map.Count(), std::size(expected));
    EXPECT_TRUE(map.Erase(7));
    EXPECT_FALSE(map.Erase(7));
    EXPECT_EQ(map.Find(7), nullptr);
    map.Clear();
    EXPECT_EQ(map.BucketCount(), 1u);
    EXPECT_EQ(map.Count(), 0u);
}

TEST(ChainedHashMap, KeyBucketsDifferForNegativeKeys)
{
    // -2 taken as 32 or as 64 unsigned bits lands in different buckets of 7.
    EXPECT_EQ(UInt32Bucketing::Of(int32_t(-2), 7), size_t(4294967294u % 7));
    // The two readings of -2 give 2 (32 bits) and 0 (64 bits) modulo 7.
    EXPECT_EQ(SignExtendedBucketing::Of(int32_t(-2), 7), size_t(18446744073709551614ull % 7));
    EXPECT_NE(UInt32Bucketing::Of(int32_t(-2), 7), SignExtendedBucketing::Of(int32_t(-2), 7));

    // SetInt takes its kind token from the value kinds, so they are created before any Variant is
    // filled.
    CreateValueKinds();
    {
        // The inner block ends the map, and the Variants in it, before DestroyValueKinds runs.
        KeyedVariantMap map;
        for (int32_t key = -20; key <= 20; ++key) {
            Variant v;
            v.SetInt(key * 3);
            map.Set(key, v);
        }
        for (int32_t key = -20; key <= 20; ++key) {
            const Variant* v = map.Get(key);
            ASSERT_NE(v, nullptr) << key;
            EXPECT_EQ(v->AsInt(), key * 3);
        }
        EXPECT_EQ(map.Get(21), nullptr);
    }
    DestroyValueKinds();
}

}  // namespace
}  // namespace mrv
