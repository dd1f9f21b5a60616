// The four value kinds: reads and writes of their wire forms, text against iconv, and cut
// values that must leave the target alone.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "client/values/ValueKind.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a packet of exactly the given size, so a read that needs one byte more runs out of data.
// The empty check keeps a possibly null data() pointer away from memcpy.
PacketT PacketOf(const Bytes& bytes)
{
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

// Returns just the bytes up to the packet's position, so unused room never enters a comparison. A
// failed write is reported here, but the test goes on with whatever the position covers.
Bytes Written(const ValueKind* kind, const Variant& value, size_t room = 64)
{
    PacketT packet(room);
    EXPECT_TRUE(kind->WriteValue(value, packet));
    return Bytes(packet.Data(), packet.Data() + packet.position);
}

class ValueKindTest : public ::testing::Test {
protected:
    // Each test creates and destroys the kinds itself, so none depends on what another left
    // behind.
    void SetUp() override { CreateValueKinds(); }
    void TearDown() override { DestroyValueKinds(); }
};

TEST_F(ValueKindTest, KindsAndCodes)
{
    EXPECT_EQ(GetIntValueKind()->GetKindCode(), 0);
    EXPECT_EQ(GetLongValueKind()->GetKindCode(), 1);
    EXPECT_EQ(GetStringValueKind()->GetKindCode(), 2);
    EXPECT_EQ(GetRecordValueKind()->GetKindCode(), 3);
    // Keeps the pointer from before the second creation; finding the same one afterwards shows
    // that the existing kind was not replaced.
    const ValueKind* before = GetIntValueKind();
    CreateValueKinds();  // the slots are full: nothing new
    EXPECT_EQ(GetIntValueKind(), before);
}

TEST_F(ValueKindTest, StringWireForms)
{
    // A zero as the first byte already ends the text: the result is empty and 0x41 stays unread,
    // with the position at 1.
    PacketT packet = PacketOf({0x00, 0x41});
    Variant v;
    ASSERT_TRUE(GetStringValueKind()->ReadValue(v, packet));
    EXPECT_EQ(v.Kind(), GetStringValueKind());
    EXPECT_EQ(v.AsString(), "");
    EXPECT_EQ(packet.position, 1u);

    // The written form is a zero byte, the code page bytes and a closing zero. ReadValue would
    // take that first zero as the end of an empty text, so these cases check writing alone.
    struct Case {
        std::string utf8;
        Bytes wire;
    };
    // In the second case U+00E9 becomes the byte 0xE9 and U+20AC becomes 0x80, so five UTF-8 bytes
    // shrink to two.
    const Case writes[] = {
        {"", {0, 0}},
        {"\xC3\xA9\xE2\x82\xAC", {0, 0xE9, 0x80, 0}},
        {"ab", {0, 'a', 'b', 0}},
        {"a\xC3", {0, 'a', 0, 0}},         // a cut two-byte lead writes 0
        {"\xE2\x82", {0, 0, 0x02, 0}},    // a cut three-byte lead: 0, then 0x82 & 0x7F alone
        {"\xE4\xB8\xAD", {0, '?', 0}},     // outside the code page
    };
    for (const Case& c : writes) {
        Variant text;
        text.AssignStringView(c.utf8);
        EXPECT_EQ(Written(GetStringValueKind(), text), c.wire) << c.utf8;
    }
    Variant text;
    text.AssignStringView("abc");
    // "abc" needs 1 + 3 + 1 = 5 bytes, so a room of 4 is one short. The write must fail as a whole
    // and leave the position at 0.
    PacketT tight(4);
    EXPECT_FALSE(GetStringValueKind()->WriteValue(text, tight));
    EXPECT_EQ(tight.position, 0u);
}

TEST_F(ValueKindTest, SingleBytesReadAsIconvConvertsThem)
{
    // One iconv run per byte; bytes the code page leaves undefined give nothing.
    std::string script = "for b in $(seq 0 255); do printf \"$(printf '\\\\%03o' $b)\" | "
                         "iconv -c -f CP1252 -t UTF-8 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'; echo; done";
    int status = 0;
    const std::string out = test::RunCommand(script, &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    std::string hex;
    for (int b = 0; b < 256; ++b) {
        // The script's echo ends a line even when iconv gave nothing, so line b belongs to byte b.
        ASSERT_TRUE(std::getline(lines, hex)) << "byte " << b;
        PacketT packet = PacketOf({uint8_t(b), 0});
        Variant v;
        ASSERT_TRUE(GetStringValueKind()->ReadValue(v, packet));
        const std::string_view text = v.AsString();
        const std::string ours = test::Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Byte 0 is the terminator itself, so reading stops with an empty text after one byte,
        // whatever iconv printed. Any other byte is consumed together with the zero after it, even
        // an undefined one that adds no text.
        EXPECT_EQ(ours, b == 0 ? "" : hex) << "byte " << b;
        EXPECT_EQ(packet.position, b == 0 ? 1u : 2u);
    }
}

TEST_F(ValueKindTest, NumbersAndVectorsRoundTrip)
{
    // One tag byte, then three big-endian signed 32-bit numbers: 2, -1 and 0. AsVector gives them
    // as floats.
    const Bytes vectorBytes = {0x01, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    PacketT packet = PacketOf(vectorBytes);
    Variant v;
    ASSERT_TRUE(GetRecordValueKind()->ReadValue(v, packet));
    EXPECT_EQ(v.Kind(), GetRecordValueKind());
    const VectorValue read = v.AsVector();
    EXPECT_EQ(read.tag, 1);
    EXPECT_EQ(read.x, 2.0f);
    EXPECT_EQ(read.y, -1.0f);
    EXPECT_EQ(read.z, 0.0f);
    EXPECT_EQ(Written(GetRecordValueKind(), v), vectorBytes);

    // Integers a float cannot hold (2^24 + 1, 2^31 - 2, -(2^24) - 1) come back as they were read.
    for (const Bytes& wide : {Bytes{0x07, 0x01, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0xFF, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF},
                              Bytes{0xFF, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}}) {
        // 0x01000001 is 16777217, and the nearest float is 16777216. A value kept only as floats
        // would write back 01 00 00 00, so the byte comparison shows that the integers survive.
        PacketT in = PacketOf(wide);
        Variant exact;
        ASSERT_TRUE(GetRecordValueKind()->ReadValue(exact, in));
        EXPECT_EQ(Written(GetRecordValueKind(), exact), wide);
    }
    // The same bytes through AsRecord, where 0xFEFFFFFF reads as -16777217. The read also replaces
    // the vector that v still holds.
    PacketT in = PacketOf({0x07, 0x01, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0xFF, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(GetRecordValueKind()->ReadValue(v, in));
    const RecordValue exact = v.AsRecord();
    EXPECT_EQ(exact.tag, 7);
    EXPECT_EQ(exact.first, 16777217);
    EXPECT_EQ(exact.second, 2147483646);
    EXPECT_EQ(exact.third, -16777217);

    Variant fractions;
    // Writing keeps the low byte of the tag (0x1FF gives 0xFF), cuts fractions toward zero (2.9
    // gives 2, -2.9 gives -2) and holds 1e20 at the largest int, 0x7FFFFFFF.
    fractions.AssignVector({0x1FF, 2.9f, -2.9f, 1e20f});
    EXPECT_EQ(Written(GetRecordValueKind(), fractions),
              (Bytes{0xFF, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F, 0xFF, 0xFF, 0xFF}));

    // The set top bit and the single low bit catch both a lost sign and a wrong byte order.
    const Bytes intBytes = {0x80, 0x00, 0x00, 0x01};
    packet = PacketOf(intBytes);
    ASSERT_TRUE(GetIntValueKind()->ReadValue(v, packet));
    EXPECT_EQ(v.Kind(), GetIntValueKind());
    EXPECT_EQ(v.AsInt(), int32_t(0x80000001));
    EXPECT_EQ(Written(GetIntValueKind(), v), intBytes);

    const Bytes longBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    packet = PacketOf(longBytes);
    ASSERT_TRUE(GetLongValueKind()->ReadValue(v, packet));
    EXPECT_EQ(v.AsInt64(), -2);
    EXPECT_EQ(Written(GetLongValueKind(), v), longBytes);
}

TEST_F(ValueKindTest, CutValuesFailAndLeaveTheTarget)
{
    struct Case {
        const ValueKind* kind;
        Bytes whole;
    };
    // Cut at 2, the text has both letters but no terminator and must still fail. The record is 1 +
    // 3 * 4 = 13 bytes, so some cuts fall between complete numbers.
    const Case cases[] = {
        {GetIntValueKind(), {1, 2, 3, 4}},
        {GetLongValueKind(), {1, 2, 3, 4, 5, 6, 7, 8}},
        {GetStringValueKind(), {'a', 'b', 0}},
        {GetRecordValueKind(), {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        for (size_t cut = 0; cut < c.whole.size(); ++cut) {
            PacketT packet = PacketOf(Bytes(c.whole.begin(), c.whole.begin() + cut));
            // The target starts with a text of its own, so a reader that assigned before it had
            // the whole value would be noticed.
            Variant target;
            target.AssignCString("untouched");
            EXPECT_FALSE(c.kind->ReadValue(target, packet)) << "kind " << c.kind->GetKindCode() << " cut " << cut;
            EXPECT_TRUE(packet.Failed());
            // A failed read consumes nothing, even if some of its numbers were complete.
            EXPECT_EQ(packet.position, 0u);
            EXPECT_EQ(target.AsString(), "untouched");
        }
    }
}

}  // namespace
}  // namespace mrv
