// The map-element shape pool: 256 shapes in place, the heap beyond, each returned to where it
// came from.
#include <gtest/gtest.h>

#include <vector>

#include "client/config/records/MapElementShape.h"

namespace mrv {
namespace {

#ifndef MRV_PLAIN_POOLS
// A build that does not set this gets 0, so the plain if in the test below has a value to read.
#define MRV_PLAIN_POOLS 0
#endif

TEST(MapElementShape, ShapesBeyondThePoolComeFromTheHeapAndGoBack)
{
    if (MRV_PLAIN_POOLS) GTEST_SKIP() << "every shape is a heap block in builds with plain pools";
    EXPECT_EQ(MapElementShapePool::Capacity(), 256);
    // One handle more than the pool has slots, so the last shape has to come from the heap.
    std::vector<MapElementShape::Handle> handles(257);
    for (auto& handle : handles) {
        EXPECT_TRUE(handle.FromHeap()) << "set before a record is made";
        MapElementShape* shape = MapElementShape::Create(handle);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->m_first.Count(), 0u);
        EXPECT_TRUE(shape->m_text.Empty());
        // Gives the shape contents to free, so the reuse check further down can tell a cleaned
        // slot from a dirty one.
        shape->m_points.PushBack(3);
        (void)shape->m_first.Resize(4, 0);
        shape->m_text.Assign("a longer text than any inline room", 34);
    }
    for (size_t i = 0; i < 256; ++i) EXPECT_FALSE(handles[i].FromHeap()) << i;
    EXPECT_TRUE(handles[256].FromHeap());
    EXPECT_EQ(MapElementShapePool::Live(), 256);

    MapElementShape::Delete(handles[256]);
    EXPECT_EQ(MapElementShapePool::Live(), 256) << "the heap shape went back to the heap";
    // Frees one pool slot, so the next Create has exactly one place to go.
    MapElementShape::Delete(handles[10]);
    EXPECT_EQ(MapElementShapePool::Live(), 255);

    MapElementShape::Handle spare;
    MapElementShape* reused = MapElementShape::Create(spare);
    EXPECT_FALSE(spare.FromHeap()) << "a freed pool slot is used again";
    EXPECT_EQ(reused->m_first.Count(), 0u) << "its buffers were freed";
    EXPECT_TRUE(reused->m_points.Empty());
    MapElementShape::Delete(spare);

    const uint8_t flags[2] = {0, 0};
    MapElementShape::Delete(flags, nullptr);  // no record: nothing happens
    EXPECT_EQ(MapElementShapePool::Live(), 255);
    for (size_t i = 0; i < 256; ++i) {
        // Shape 10 was deleted above, and its slot has since been used and freed again.
        if (i != 10) MapElementShape::Delete(handles[i]);
    }
    EXPECT_EQ(MapElementShapePool::Live(), 0);
}

TEST(MapElementShape, ResetFreesTheShapesInUse)
{
    MapElementShape::Handle handle;
    MapElementShape* shape = MapElementShape::Create(handle);
    (void)shape->m_second.Resize(100, 0);
    // Reset drops the shapes in use along with their slots, so a pooled handle must not be deleted
    // afterwards.
    MapElementShapePool::Reset(8, 16);
    EXPECT_EQ(MapElementShapePool::Live(), 0);
    if (handle.FromHeap()) MapElementShape::Delete(handle);  // a heap shape is not the pool's to free
    EXPECT_EQ(MapElementShapePool::Capacity(), 8);
    // The pool is shared by the tests, and the one above expects 256 slots in whatever order they
    // run.
    MapElementShapePool::Reset(256, 16);
    EXPECT_EQ(MapElementShapePool::Capacity(), 256);
}

}  // namespace
}  // namespace mrv
