// The worn-object override block read over an object's worn sets and replace lists: which
// model pairs are present depends on the object, recolour and retexture indexes name entries
// of the copied lists (an index past them is read and ignored), and a cut block fails the
// buffer. The blocks are written by hand below.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/definitionmodels/WornObjOverride.h"

namespace mrv {
namespace {

PacketT Bytes(const std::vector<uint8_t>& bytes)
{
    PacketT packet(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) packet.Data()[i] = bytes[i];
    return packet;
}

std::vector<uint16_t> List(const Array<uint16_t>& a) { return std::vector<uint16_t>(a.begin(), a.end()); }

void SetList(Array<uint16_t>& a, const std::vector<uint16_t>& values)
{
    ASSERT_TRUE(a.Resize(values.size(), 0));
    for (size_t i = 0; i < values.size(); ++i) a[i] = values[i];
}

// Worn sets with only body model 1 (17 and 18), recolours and retextures of four entries.
std::unique_ptr<ObjType> BodyOneObject()
{
    auto object = std::make_unique<ObjType>(nullptr, 7);
    object->worn[0].models[0] = 17;
    object->worn[1].models[0] = 18;
    object->worn[0].offset[1] = 8.0f;
    SetList(object->recolourReplace, {10, 20, 30, 40});
    SetList(object->retextureReplace, {50, 60, 70, 80});
    return object;
}

TEST(WornObjOverride, TheBlockLengthFollowsTheFlagsAndTheObjectsSets)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t consumed;
    };
    const Case cases[] = {
        {"flags 0", {0x00, 0xEE}, 1},
        {"body models 1 of both sets", {0x01, 0x00, 0x05, 0x00, 0x06, 0xEE}, 5},
        {"big smarts of four bytes", {0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x06, 0xEE}, 7},
        {"head models without a head model 2", {0x02, 0x00, 0x07, 0x00, 0x08, 0xEE}, 5},
        {"recolours 1 and 2", {0x04, 0xFF, 0x21, 0x01, 0x11, 0x02, 0x22, 0xEE}, 7},
        {"retexture high field only", {0x08, 0x3F, 0x03, 0x33, 0xEE}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketT block = Bytes(c.bytes);
        WornObjOverride override(*BodyOneObject(), block);
        EXPECT_FALSE(block.Failed());
        EXPECT_EQ(block.position, c.consumed);
    }
}

TEST(WornObjOverride, ValuesReplaceTheCopiedSetsAndLists)
{
    const auto owned = BodyOneObject();
    ObjType& object = *owned;
    object.worn[1].models[1] = 21;  // a body model 2 in set 1 brings a pair of body models 2
    PacketT block = Bytes({0x0F, 0x00, 0x05, 0x00, 0x06, 0x7F, 0xFF, 0x00, 0x09,  // body 1, body 2
                           0x00, 0x0A, 0x00, 0x0B,                          // head 1
                           0xFF, 0x21, 0x01, 0x11, 0x02, 0x22,              // recolours: fields 1, 2, 15, 15
                           0x9F, 0x03, 0x33});                             // retextures: field 15, then 9
    WornObjOverride override(object, block);
    EXPECT_FALSE(block.Failed());
    EXPECT_EQ(block.Remaining(), 0u);
    EXPECT_EQ(override.worn[0].models[0], 5);
    EXPECT_EQ(override.worn[1].models[0], 6);
    EXPECT_EQ(override.worn[0].models[1], -1) << "big smart 7F FF";
    EXPECT_EQ(override.worn[1].models[1], 9);
    EXPECT_EQ(override.worn[0].models[3], 10);
    EXPECT_EQ(override.worn[1].models[3], 11);
    EXPECT_EQ(override.worn[0].offset[1], 8.0f) << "offsets are the object's";
    EXPECT_EQ(List(override.recolourReplace), (std::vector<uint16_t>{10, 0x0111, 0x0222, 40}));
    EXPECT_EQ(List(override.retextureReplace), (std::vector<uint16_t>{50, 60, 70, 80})) << "index 9 is past the list";
    EXPECT_EQ(List(object.recolourReplace), (std::vector<uint16_t>{10, 20, 30, 40})) << "the object keeps its own";
}

TEST(WornObjOverride, ACutBlockFailsTheBuffer)
{
    for (const std::vector<uint8_t>& bytes : std::vector<std::vector<uint8_t>>{{}, {0x01, 0x00, 0x05}, {0x04, 0xFF}}) {
        PacketT block = Bytes(bytes);
        WornObjOverride override(*BodyOneObject(), block);
        EXPECT_TRUE(block.Failed()) << bytes.size();
    }
}

}  // namespace
}  // namespace mrv
