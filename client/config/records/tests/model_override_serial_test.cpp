// The serials of model customisation records: two counters, body and head, each starting at
// 1. Its own program, so no other record has taken a serial before.
#include <gtest/gtest.h>

#include <utility>

#include "client/config/records/ModelOverride.h"

namespace mrv {
namespace {

TEST(ModelOverrideSerial, BodyAndHeadRecordsCountFromOneAndRenewingTakesTheNextSerial)
{
    ModelOverride first(IntVector(), FloatVector(), Float3Vector(), Float3Vector(), IntVectorVector(),
                        IntVectorVector(), Array<uint16_t>(), Array<uint16_t>(), 2, Array<uint8_t>());
    ModelOverride second(IntVector(), FloatVector(), Float3Vector(), Float3Vector(), IntVectorVector(),
                         IntVectorVector(), Array<uint16_t>(), Array<uint16_t>(), 0, Array<uint8_t>());
    EXPECT_EQ(first.Serial(), 1u);
    EXPECT_EQ(first.stamp, 0x00000001FFFFFFFFull);
    EXPECT_EQ(first.kind, 2);
    EXPECT_TRUE(first.body);
    EXPECT_EQ(second.Serial(), 2u);

    ModelOverride head{IntVector(), Array<uint16_t>(), Array<uint16_t>()};
    EXPECT_EQ(head.Serial(), 1u) << "the head counter is its own";
    EXPECT_FALSE(head.body);
    EXPECT_EQ(head.kind, 0);

    first.RenewStamp();
    EXPECT_EQ(first.Serial(), 3u);
    head.RenewStamp();
    EXPECT_EQ(head.Serial(), 2u);
    EXPECT_EQ(head.stamp & 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ModelOverrideSerial, TheAppearanceRecordTakesItsListsOver)
{
    IntVector models;
    models.PushBack(4);
    FloatVector scales;
    scales.PushBack(0.5f);
    Array<uint8_t> palette;
    ASSERT_TRUE(palette.Resize(3, 0));
    ModelOverride record(std::move(models), std::move(scales), Float3Vector(), Float3Vector(), IntVectorVector(),
                         IntVectorVector(), Array<uint16_t>(), Array<uint16_t>(), 1, std::move(palette));
    EXPECT_TRUE(models.Empty());
    EXPECT_TRUE(scales.Empty());
    EXPECT_TRUE(palette.Empty());
    EXPECT_EQ(record.models.Size(), 1u);
    EXPECT_EQ(record.paletteIndexes.Count(), 3u);
    // Lists shorter than the models grow with them on the next edit.
    record.SetModel(1, 9, 1.0f, Float3{}, Float3{1, 0, 0});
    EXPECT_EQ(record.rotations.Size(), 2u);
    EXPECT_EQ(record.rotations[0], Float3{});
    EXPECT_EQ(record.scales[0], 0.5f);
}

}  // namespace
}  // namespace mrv
