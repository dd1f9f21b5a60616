// The z-flip constant: its rows, what it does to points and directions, and its own inverse.
#include <gtest/gtest.h>

#include "core/math/ZFlipMatrix.h"

namespace mrv {
namespace {

TEST(ZFlipMatrix, NegatesZAloneAndUndoesItself)
{
    const Vector4 rows[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r) {
        const Vector4 row = ZFlipMatrix.Row(r);
        EXPECT_EQ(row.x, rows[r].x);
        EXPECT_EQ(row.y, rows[r].y);
        EXPECT_EQ(row.z, rows[r].z);
        EXPECT_EQ(row.w, rows[r].w);
    }
    const Vector3 p = TransformPointAffine({3.0f, -2.0f, 5.5f}, ZFlipMatrix);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, -2.0f);
    EXPECT_FLOAT_EQ(p.z, -5.5f);
    const Vector3 d = TransformDirection({0.0f, 1.0f, -1.0f}, ZFlipMatrix);
    EXPECT_FLOAT_EQ(d.z, 1.0f);
    EXPECT_TRUE(ZFlipMatrix * ZFlipMatrix == Matrix4x4::Identity());
    EXPECT_FALSE(ZFlipMatrix == Matrix4x4::Identity());
}

}  // namespace
}  // namespace mrv
