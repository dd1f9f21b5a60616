// The per-draw buffer queue: blocks of seven slots, retirement at the seventh frame end, in push
// order.
#include <gtest/gtest.h>

#include "client/renderer/core/GpuBufferDeque.h"

namespace mrv {
namespace {

TEST(GpuBufferDeque, BlocksOfSevenSlots) {
    GpuBufferDeque queue;
    EXPECT_EQ(queue.BlockCount(), 1u);
    // Seven pushes fill the block that a new queue already holds, so the count stays at 1 until an
    // eighth push.
    for (int i = 0; i < 7; ++i) queue.PushBack();
    EXPECT_EQ(queue.BlockCount(), 1u);
    queue.PushBack();
    EXPECT_EQ(queue.BlockCount(), 2u) << "the eighth slot takes a second block";
    // Eight slots less six leaves one in each block, so neither block can go yet; the next pop
    // empties the first.
    for (int i = 0; i < 6; ++i) queue.PopFront();
    EXPECT_EQ(queue.BlockCount(), 2u);
    queue.PopFront();
    EXPECT_EQ(queue.BlockCount(), 1u) << "popping the seventh frees the first block";
    EXPECT_EQ(queue.Size(), 1u);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.BlockCount(), 1u);
}

TEST(GpuBufferDeque, SlotsRetireAtTheSeventhFrameEndInPushOrder) {
    GpuBufferDeque queue;
    queue.Age();  // empty: nothing
    EXPECT_TRUE(queue.Empty());
    GpuBufferDeque::Slot& first = queue.PushBack();
    EXPECT_EQ(first.framesToLive, 6);
    EXPECT_EQ(first.buffer.m_name, 0u);
    for (int end = 1; end <= 6; ++end) {
        queue.Age();
        // Pushed after the third Age, this slot has aged only four times when the first retires at
        // the seventh: 6 - 4 = 2. Three more ages take it through 1 and 0 and then out, since a
        // slot at 0 is still alive.
        if (end == 3) queue.PushBack();
    }
    EXPECT_EQ(queue.Size(), 2u) << "alive after six frame ends";
    queue.Age();
    EXPECT_EQ(queue.Size(), 1u) << "the first is gone at the seventh";
    EXPECT_EQ(queue.Front().framesToLive, 2);
    for (int end = 0; end < 3; ++end) queue.Age();
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace mrv
