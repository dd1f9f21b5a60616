// Fixed object pools: acquire and release order, exhaustion, reset and alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "HeapTestSupport.h"
#include "heap/FixedObjectPool.h"

namespace mrv {
namespace {

// Stands for the byte buffers kept in pools: owns data that a reset must release.
struct Record {
  // Both counters are static, so they cover all records together and show when the pool runs
  // constructors and destructors.
  Record() { ++constructed; }
  ~Record() {
    ++destroyed;
    delete[] data;
  }
  uint8_t* data = nullptr;
  // With 8-byte pointers this makes a record 56 bytes, which is not a multiple of the 64 and 128
  // byte alignments used below.
  uint64_t filler[6] = {};
  static inline int constructed = 0;
  static inline int destroyed = 0;
};

class FixedObjectPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureAllocatorStack();
    // The counters are static and would carry over from one test to the next.
    Record::constructed = 0;
    Record::destroyed = 0;
  }
};

// A new pool hands objects out in array order. Released ones come back last in, first out, ahead
// of untouched ones: releasing b and then a yields a, b and then index 3.
TEST_F(FixedObjectPoolTest, AReleasedObjectIsTheNextOneHandedOut) {
  FixedObjectPool<Record> pool;
  pool.Reset(8, 64);
  Record* a = pool.Acquire();
  Record* b = pool.Acquire();
  Record* c = pool.Acquire();
  EXPECT_EQ(a, pool.Objects());
  EXPECT_EQ(b, pool.Objects() + 1);
  EXPECT_EQ(c, pool.Objects() + 2);
  pool.Release(a);
  EXPECT_EQ(pool.Live(), 2);
  EXPECT_EQ(pool.Acquire(), a);
  pool.Release(b);
  pool.Release(a);
  EXPECT_EQ(pool.Acquire(), a);
  EXPECT_EQ(pool.Acquire(), b);
  EXPECT_EQ(pool.Acquire(), pool.Objects() + 3);
}

TEST_F(FixedObjectPoolTest, AtCapacityPlusOneThePoolIsEmptyAndTheCallerSpillsToTheHeap) {
  FixedObjectPool<Record> pool;
  pool.Reset(4, 16);
  std::vector<Record*> objects;
  for (int i = 0; i < 4; ++i) {
    objects.push_back(pool.Acquire());
    ASSERT_NE(objects.back(), nullptr);
  }
  EXPECT_EQ(pool.Acquire(), nullptr);
  // What the byte buffers do: an exhausted pool sends the caller to the heap.
  Record* spilled = pool.Acquire();
  if (spilled == nullptr) {
    spilled = new Record();
  }
  // An object's address tells where it came from: inside the array it goes back through Release,
  // outside it is deleted.
  EXPECT_TRUE(spilled < pool.Objects() || spilled >= pool.Objects() + pool.Capacity());
  delete spilled;
  pool.Release(objects[2]);
  EXPECT_EQ(pool.Acquire(), objects[2]);
  EXPECT_EQ(pool.Acquire(), nullptr);
}

// Reset constructs all 6 records up front. Two are handed out, and the two resets in the loop
// together destroy just those two, so free records are left as they are.
TEST_F(FixedObjectPoolTest, ResetFreesEveryObjectAndOnlyANewCountReplacesTheArrays) {
  FixedObjectPool<Record> pool;
  pool.Reset(6, 64);
  EXPECT_EQ(Record::constructed, 6);
  const Record* objects = pool.Objects();
  Record* a = pool.Acquire();
  a->data = new uint8_t[100];
  pool.Acquire();
  for (int count : {0, 6}) {
    pool.Reset(count, 64);
    EXPECT_EQ(pool.Objects(), objects) << count;
    EXPECT_EQ(pool.Capacity(), 6) << count;
    EXPECT_EQ(pool.Live(), 0) << count;
  }
  // The handed-out objects were destroyed, their owned data with them.
  EXPECT_EQ(Record::destroyed, 2);
  EXPECT_EQ(a->data, nullptr);
  // Reset also restores the hand-out order, which starts again at the first object.
  EXPECT_EQ(pool.Acquire(), objects);

  // A different non-zero count brings a new array, here with the new alignment of 128.
  pool.Reset(3, 128);
  EXPECT_EQ(pool.Capacity(), 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.Objects()) % 128, 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(pool.Acquire(), nullptr);
  }
  EXPECT_EQ(pool.Acquire(), nullptr);
}

TEST_F(FixedObjectPoolTest, AnUnresetPoolHandsOutNothing) {
  FixedObjectPool<Record> pool;
  EXPECT_EQ(pool.Acquire(), nullptr);
  pool.Reset(0, 16);
  EXPECT_EQ(pool.Acquire(), nullptr);
}

TEST(FixedObjectPoolDeathTest, ReleasingAForeignOrFreeObjectIsFatal) {
  test::EnsureAllocatorStack();
  EXPECT_DEATH(
      {
        FixedObjectPool<int> pool;
        pool.Reset(4, 16);
        int outside = 0;
        pool.Release(&outside);
      },
      "does not own");
  // The address is inside the array this time, so the ownership check passes and the second
  // release fails on the object's state instead.
  EXPECT_DEATH(
      {
        FixedObjectPool<int> pool;
        pool.Reset(4, 16);
        int* a = pool.Acquire();
        pool.Release(a);
        pool.Release(a);
      },
      "not handed out");
}

}  // namespace
}  // namespace mrv
