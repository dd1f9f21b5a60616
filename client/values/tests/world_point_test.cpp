// The world point value: its own kind token, copies and swaps through its callbacks, the
// release of what the storage held before, and equality on the level and the three floats.
#include <gtest/gtest.h>

#include <utility>

#include "client/values/ValueKind.h"
#include "client/values/Variant.h"
#include "client/values/WorldPoint.h"

namespace mrv {
namespace {

class WorldPointTest : public ::testing::Test {
protected:
    void SetUp() override { CreateValueKinds(); }
    void TearDown() override { DestroyValueKinds(); }
};

Variant Point(const WorldPoint& p)
{
    Variant v;
    AssignWorldPoint(v, p);
    return v;
}

TEST_F(WorldPointTest, CopiesSwapsAndReplacesAText)
{
    Variant text;
    text.AssignStringView("a text long enough to own a buffer of its own");
    AssignWorldPoint(text, WorldPoint{2, 1.5f, -3.0f, 4096.0f});
    EXPECT_EQ(text.Kind(), GetWorldPointKind());
    EXPECT_EQ(text.AsString(), "");
    WorldPoint out;
    ASSERT_TRUE(ReadWorldPoint(text, out));
    EXPECT_EQ(out, (WorldPoint{2, 1.5f, -3.0f, 4096.0f}));

    Variant copy = text;
    ASSERT_TRUE(ReadWorldPoint(copy, out));
    EXPECT_EQ(out.z, 4096.0f);
    Variant other;
    other.SetInt(5);
    copy.Swap(other);
    EXPECT_EQ(copy.AsInt(), 5);
    ASSERT_TRUE(ReadWorldPoint(other, out));
    EXPECT_EQ(out.level, 2);
    // Another kind's value is no point.
    EXPECT_FALSE(ReadWorldPoint(copy, out));
    EXPECT_FALSE(ReadWorldPoint(Variant(), out));
}

TEST_F(WorldPointTest, EqualityOnLevelAndFloats)
{
    struct Case {
        WorldPoint a, b;
        bool equal;
    };
    const Case cases[] = {
        {{1, 1.0f, 2.0f, 3.0f}, {1, 1.0f, 2.0f, 3.0f}, true},
        {{1, 0.0f, 0.0f, 0.0f}, {1, -0.0f, 0.0f, 0.0f}, true},
        {{1, 1.0f, 2.0f, 3.0f}, {2, 1.0f, 2.0f, 3.0f}, false},
        {{1, 1.0f, 2.0f, 3.0f}, {1, 1.0f, 2.5f, 3.0f}, false},
        {{-1, 0.0f, 0.0f, 0.0f}, {-1, 0.0f, 0.0f, 1.0f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Point(c.a) == Point(c.b), c.equal) << c.a.level << " " << c.b.z;
    // A record value with the same numbers is of another kind.
    Variant record;
    record.AssignVector(VectorValue{1, 1.0f, 2.0f, 3.0f});
    EXPECT_FALSE(Point({1, 1.0f, 2.0f, 3.0f}) == record);
}

}  // namespace
}  // namespace mrv
