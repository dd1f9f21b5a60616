// Loc placement: the angle and offsets of a shape and rotation, and the rotated footprint.
// Expected values are hand computations and a float32 script of the placement rules.
#include <gtest/gtest.h>

#include "client/config/records/LocType.h"

namespace mrv {
namespace {

struct ShapeCase {
    uint8_t shape;
    int32_t rotation;
    int32_t offset;
    bool inner;
    float scale[3];
    float angle;
    int32_t x;
    int32_t z;
};

TEST(LocShapeTransform, AnglesAndOffsets)
{
    constexpr float kPi = 3.1415927f;
    const ShapeCase cases[] = {
        {7, 0, 64, false, {1, 1, 1}, kPi + kPi / 4, -180, 180},        // diagonal after the half turn
        {5, 1, 64, false, {1, 1, 1}, kPi / 2, 0, -65},                 // outer offset
        {11, 2, 64, false, {1, 1, 1}, kPi + kPi / 4, 0, 0},            // angle only
        {8, 1, 10, true, {2, 1, 0.5f}, 3 * kPi / 4, -373, -364},       // inner, then diagonal, scaled
        {6, 3, 0, false, {1, 1, 1}, 7 * kPi / 4, 213, 213},            // inner always, offset 0 gives 33
        {4, 0, 64, false, {1, 1, 1}, 0, 0, 0},                         // no inner flag: nothing
        {4, 2, 7, true, {1, 1, 1}, kPi, -4, 4},                        // 7 / 2 + 1 = 4
        {24, 0, 64, false, {0.5f, 1, 1}, kPi / 4, 90, -90},            // diagonal at half scale
        {30, 1, 64, true, {1, 1, 1}, kPi / 2, 0, 0},                   // above 24: the turn only
        {5, 5, 64, false, {1, 1, 1}, 5 * kPi / 2, 0, -65},             // the tables read rotation & 3
        {5, -3, 64, false, {1, 1, 1}, -3 * kPi / 2, 0, -65},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " rotation " << c.rotation);
        float angle = -1;
        int32_t x = -1;
        int32_t z = -1;
        GetLocShapeTransform(angle, x, z, c.shape, c.rotation, c.offset, c.inner, c.scale);
        EXPECT_NEAR(angle, c.angle, 1e-5f);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(z, c.z);
    }
}

TEST(LocShapeTransform, OddRotationsSwapTheFootprint)
{
    LocType loc(nullptr, 1);
    loc.sizeX = 2;
    loc.sizeZ = 1;
    const int32_t expectedX[] = {2, 1, 2, 1};
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
        EXPECT_EQ(loc.GetRotatedSizeX(rotation), expectedX[rotation]) << rotation;
        EXPECT_EQ(loc.GetRotatedSizeZ(rotation), 3 - expectedX[rotation]) << rotation;
    }
}

}  // namespace
}  // namespace mrv
