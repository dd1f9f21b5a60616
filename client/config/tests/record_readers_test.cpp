// The field readers on bytes the record packer wrote, one byte short of them, and the text
// reader against python3's code-page 1252 decoder; parameter lists packed from a table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/config/RecordFields.h"
#include "client/config/tests/TestRecords.h"
#include "client/values/ValueKind.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// A file that can't be opened gives an empty vector and no error here, so callers have to notice
// it by the size or by a failed decode. Binary mode keeps the bytes free of line-end translation.
std::vector<uint8_t> Packed(const std::string& name)
{
    std::ifstream in(std::string(MRV_RECORD_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PacketT PacketOf(const std::vector<uint8_t>& bytes)
{
    // The packet gets a buffer of exactly the given size, so the first read past the field is also
    // a read past the end of the buffer.
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

TEST(RecordReaders, PackedValuesReadBackAndFailOneByteShort)
{
    using Reader = int32_t (*)(PacketT&);
    struct Case {
        const char* record;
        Reader read;
        int32_t value;
        size_t size;
    };
    // Each row gives the expected value and also the packed width, which shows where an encoding
    // switches: 127 fits in one byte, 128 needs two.
    const Case cases[] = {
        {"bigsmart_minus_one", ReadBigSmart, -1, 2},   {"bigsmart_zero", ReadBigSmart, 0, 2},
        {"bigsmart_long", ReadBigSmart, 32768, 4},     {"bigsmart_max", ReadBigSmart, 2147483647, 4},
        {"smart_127", ReadSmart, 127, 1},              {"smart_128", ReadSmart, 128, 2},
        {"smart_max", ReadSmart, 32767, 2},            {"smartm1_minus_one", ReadSmartMinusOne, -1, 1},
        {"ssmart_min_short", ReadSignedSmart, -64, 1}, {"ssmart_zero", ReadSignedSmart, 0, 1},
        {"ssmart_min", ReadSignedSmart, -16384, 2},    {"ssmart_max", ReadSignedSmart, 16383, 2},
        {"u16none_none", ReadU16OrNone, -1, 2},        {"u16none_max", ReadU16OrNone, 65534, 2},
        {"u24_max", ReadU24, 16777215, 3},             {"u24_zero", ReadU24, 0, 3},
        {"s8_min", ReadS8, -128, 1},                   {"s8_max", ReadS8, 127, 1},
        {"s32_min", ReadS32, INT32_MIN, 4},            {"s32_max", ReadS32, INT32_MAX, 4},
    };
    for (const Case& c : cases) {
        // Names the record in every failure of this pass, including those from the assertions that
        // add no text of their own.
        SCOPED_TRACE(c.record);
        const std::vector<uint8_t> bytes = Packed(c.record);
        // Has to stop the test here and not merely report: for a fixture that could not be read,
        // bytes.end() - 1 below would step in front of an empty vector.
        ASSERT_EQ(bytes.size(), c.size);
        PacketT whole = PacketOf(bytes);
        EXPECT_EQ(c.read(whole), c.value);
        EXPECT_EQ(whole.position, c.size);
        EXPECT_FALSE(whole.Failed());
        PacketT shorter = PacketOf(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
        (void)c.read(shorter);
        EXPECT_TRUE(shorter.Failed());
        EXPECT_LE(shorter.position, c.size - 1);
    }
}

TEST(RecordReaders, StringsConvertFromCodePage1252)
{
    // 0x80 is the euro sign in code page 1252 and becomes the three bytes E2 82 AC. 0x81 has no
    // character there and is dropped. The closing zero is consumed but not stored, hence position
    // 4 for a text of two characters.
    PacketT euro = PacketOf({0x80, 0x41, 0x81, 0x00});
    std::string text = "old";
    ASSERT_TRUE(ReadString(euro, text));
    // The literal is split because a hex escape takes in every hex digit that follows; written
    // together, the A would become part of \xAC.
    EXPECT_EQ(text, "\xE2\x82\xAC" "A");
    EXPECT_EQ(euro.position, 4u);

    std::vector<uint8_t> all;
    // Starts at 1 because a zero byte ends the string; the only zero is the terminator appended
    // after the loop.
    for (int b = 1; b < 256; ++b) all.push_back(uint8_t(b));
    all.push_back(0);
    int status = 0;
    const std::string expected = test::RunCommand(
        "python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(1, 256)).decode('cp1252', 'ignore').encode('utf-8'))\"",
        &status);
    ASSERT_EQ(status, 0);
    // Guards the comparison below, which would prove nothing if the command had succeeded without
    // printing.
    ASSERT_FALSE(expected.empty());
    PacketT packet = PacketOf(all);
    ASSERT_TRUE(ReadString(packet, text));
    EXPECT_EQ(text, expected);

    // Without a terminator the read must fail as a whole: text keeps its old content and the
    // position stays at 0, although two readable bytes were there.
    PacketT unterminated = PacketOf({'a', 'b'});
    text = "kept";
    EXPECT_FALSE(ReadString(unterminated, text));
    EXPECT_TRUE(unterminated.Failed());
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(unterminated.position, 0u);
}

TEST(RecordReaders, PackedParameterLists)
{
    // The value kinds must exist before a record decodes its parameters. The inner block ends
    // before DestroyValueKinds, so the records and the values they hold are gone by the time the
    // kinds are torn down.
    CreateValueKinds();
    {
        test::TestRecord record(nullptr, 1);
        PacketT packet = PacketOf(Packed("params_two_lists"));
        ASSERT_EQ(record.Decode(packet), ArchiveStatus::Ready);
        const ParamMap& map = *record.Params();
        // The map is read by index, so these checks fix the order as well as the content: the keys
        // ascend 0x10, 0x20, 0x300. The string value arrives as UTF-8, with the accented letter in
        // two bytes and the euro sign in three.
        ASSERT_EQ(map.Size(), 3u);
        EXPECT_EQ(map[0].key, 0x10);
        EXPECT_EQ(map[0].value.AsString(), "caf\xC3\xA9 \xE2\x82\xAC");
        EXPECT_EQ(map[1].key, 0x20);
        EXPECT_EQ(map[1].value.AsInt(), 9);
        EXPECT_EQ(map[2].key, 0x300);
        EXPECT_EQ(map[2].value.AsInt(), 5);

        test::TestRecord empty(nullptr, 2);
        PacketT none = PacketOf(Packed("params_empty"));
        ASSERT_EQ(empty.Decode(none), ArchiveStatus::Ready);
        // An empty list still produces a map. Checking the pointer first keeps the next line from
        // dereferencing null, and tells an empty map from an absent one.
        ASSERT_TRUE(empty.Params());
        EXPECT_TRUE(empty.Params()->Empty());
    }
    DestroyValueKinds();
}

}  // namespace
}  // namespace mrv
