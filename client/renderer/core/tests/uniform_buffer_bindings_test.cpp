// The fixed binding-slot table: slot 0 first, one slot per id for good, -1 once exhausted.
#include <gtest/gtest.h>

#include "client/renderer/core/Renderable.h"

namespace mrv {
namespace {

TEST(UniformBufferBindings, HandsOutSlotsByIdUntilExhausted) {
    UniformBufferBindings table;
    table.Init(3);
    EXPECT_EQ(table.Acquire(14), 0);
    EXPECT_EQ(table.Acquire(7), 1);
    EXPECT_EQ(table.Acquire(14), 0);  // same id, same slot
    EXPECT_EQ(table.Acquire(200), 2);
    EXPECT_EQ(table.Acquire(9), -1);  // exhausted: no entry made
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.Acquire(7), 1);
    EXPECT_EQ(table.Acquire(200), 2);
    UniformBufferBindings none;
    none.Init(0);
    EXPECT_EQ(none.Acquire(1), -1);
}

}  // namespace
}  // namespace mrv
