// Square environment records: the 199-byte layout, overrides, equality and the hash against
// python3's reference; the draw-distance bands and the fog range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "client/scene/world/EnvironmentOverride.h"
#include "client/renderer/models/Model.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Builds a packet exactly as long as the bytes. The copy is skipped for an empty vector, whose
// data() may be null, which memcpy does not allow even for zero bytes; the size 0 case below takes
// that path.
PacketT PacketOfBytes(const std::vector<uint8_t>& bytes)
{
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

// Reads two hex digits per byte, so "0aff" gives 0x0A, 0xFF. The bound i + 1 < size drops an
// unpaired last digit, and std::stoul throws on a pair that does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the float's bits most significant byte first, the order the record is read in: 0.25f is
// 0x3E800000 and becomes 3E 80 00 00. There is no bounds check, so the caller needs at + 4 <=
// b.size().
void PutFloat(std::vector<uint8_t>& b, size_t at, float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(bits >> (24 - 8 * i));
}

TEST(EnvironmentParametersTest, ZeroRecord)
{
    EnvironmentParameters p;
    PacketT packet = PacketOfBytes(std::vector<uint8_t>(199, 0));
    ASSERT_TRUE(p.Decode(packet));
    EXPECT_EQ(packet.position, 199u);
    // The low byte comes out as 0xFF although each input byte is zero, so it is filled in by the
    // decoder and not read from the record.
    EXPECT_EQ(uint32_t(p.colourA), 0x000000FFu);
    EXPECT_EQ(p.vectorA[0], 0.0f);
    // The sign bit is tested because -0.0f == 0.0f would let a negated float zero pass an ordinary
    // comparison.
    EXPECT_FALSE(std::signbit(p.vectorA[1])) << "the y value is negated as an integer";
    EXPECT_EQ(p.vectorA[2], 0.0f);
    EXPECT_EQ(p.scalarA, 0.0f);
    EXPECT_EQ(p.scalarC, 0.0f);
    EXPECT_FALSE(p.flagA);
    EXPECT_EQ(p.integerA, 0);
    // An all-zero record decodes to the largest finite float here; the next test, with bytes 26
    // and 43 set, expects 0 instead.
    EXPECT_EQ(p.rangeValues[0], 3.4028235e38f);
    EXPECT_FALSE(p.flagB);
    for (size_t c = 0; c < 2; ++c) {
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(p.lightColours[c][i], 0.0f);
    }
    EXPECT_EQ(p.lightValues[0], 0.0f);
    EXPECT_EQ(p.skyBoxId, 0);
    // Only the first id reads zero bytes as id 0; the other two turn them into -1, the value for
    // no id.
    EXPECT_EQ(p.ids, (std::array<int32_t, 3>{0, -1, -1}));
    EXPECT_EQ(p.weights, (std::array<float, 3>{0, 0, 0}));
    // Fields the file does not carry keep their defaults.
    EXPECT_EQ(p.sparePair, (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_TRUE(p.flagD);
    EXPECT_EQ(p.factor, 1.0f);
    EXPECT_EQ(p.blended[3].value, 0.0f);
}

TEST(EnvironmentParametersTest, FieldsAndShortFiles)
{
    // Six bytes longer than a record, so the position check can show that decoding stops at 199
    // and not at the end of the packet.
    std::vector<uint8_t> b(205, 0);
    // Four different bytes show which ones are kept: 0x12 is dropped and 0x345678 moves up above
    // the 0xFF low byte.
    b[0] = 0x12, b[1] = 0x34, b[2] = 0x56, b[3] = 0x78;
    b[26] = 1;
    b[24] = 0x01, b[25] = 0x02;
    b[43] = 1;
    // The colours lie in the record in the opposite order to the array: the later offset 72 fills
    // lightColours[0] and the earlier offset 60 fills lightColours[2].
    PutFloat(b, 72, 0.25f);   // light colour 1 x
    PutFloat(b, 60, 0.75f);   // light colour 3 x
    // Two triples feed vectorB, (1, 2, 3) here and (0, 5, 0) on the next line. The expected (1, 5,
    // 3) shows they are merged per component and not added, which would give 7 in the middle.
    PutFloat(b, 158, 1.0f), PutFloat(b, 162, 2.0f), PutFloat(b, 166, 3.0f);
    PutFloat(b, 170, 0.0f), PutFloat(b, 174, 5.0f), PutFloat(b, 178, 0.0f);
    // 0xFFFE is read as a signed 16-bit number, giving -2 and not 65534.
    b[182] = 0xFF, b[183] = 0xFE;
    // Colour bytes are scaled by 255, so 51 becomes 0.2f.
    b[129] = 255, b[130] = 0, b[131] = 51;
    EnvironmentParameters p;
    PacketT packet = PacketOfBytes(b);
    ASSERT_TRUE(p.Decode(packet));
    EXPECT_EQ(packet.position, 199u) << "bytes after the record stay unread";
    EXPECT_EQ(uint32_t(p.colourA), 0x345678FFu);
    EXPECT_TRUE(p.flagA);
    EXPECT_EQ(p.integerA, 0x0102);
    EXPECT_EQ(p.rangeValues[0], 0.0f);
    EXPECT_EQ(p.lightColours[0][0], 0.25f);
    EXPECT_EQ(p.lightColours[2][0], 0.75f);
    EXPECT_EQ(p.vectorB, (std::array<float, 3>{1.0f, 5.0f, 3.0f}));
    EXPECT_EQ(p.skyBoxId, -2);
    EXPECT_EQ(p.byteColourC, (std::array<float, 3>{1.0f, 0.0f, 0.2f}));

    // 198 is the longest size that must still fail. A short packet is refused as a whole: the read
    // position stays at 0, with no partly decoded fields left behind.
    for (size_t size : {0u, 1u, 198u}) {
        EnvironmentParameters shortRecord;
        // Starts away from the default, because a failed decode has to reset the record and not
        // just leave it as it was.
        shortRecord.skyBoxId = 9;
        PacketT cut = PacketOfBytes(std::vector<uint8_t>(size, 0));
        EXPECT_FALSE(shortRecord.Decode(cut)) << size;
        EXPECT_EQ(cut.position, 0u);
        EXPECT_TRUE(shortRecord == EnvironmentParameters()) << "the defaults, " << size;
    }
}

TEST(EnvironmentParametersTest, Overrides)
{
    const EnvironmentParameters defaults;
    EnvironmentOverrides o;
    o.section1.present = true;
    o.section1.colourA = 0x11223344;
    o.colourB = 5;
    o.skyBoxId = 7;
    o.section2.present = true;
    o.section2.flagB = false;
    o.section2.lightColours[2] = std::array<float, 3>{0.1f, 0.2f, 0.3f};
    o.section4.present = true;
    o.section4.blended[0] = 4.0f;
    o.section4.blended[3] = 9.0f;
    o.vectorB[1] = 6.0f;
    o.section5.present = true;
    o.section5.pairs[1] = std::make_pair(12, 0.5f);

    EnvironmentParameters p;
    // The blend state and the sky box model are state held beside the values. Both are set
    // beforehand so that the test can see them survive the ignored overrides and be cleared by the
    // applied ones.
    p.blended[0].blendState = {1, 2, 3};
    p.skyBoxModel = std::make_shared<Model>();
    p.ApplyOverrides(o);
    EXPECT_EQ(p.colourA, defaults.colourA) << "no master flag: nothing";
    // A count of one means p still holds the model and is its only owner.
    EXPECT_EQ(p.skyBoxModel.use_count(), 1);

    o.master = true;
    p.ApplyOverrides(o);
    EXPECT_EQ(p.colourA, 0x11223344);
    EXPECT_EQ(p.colourB, 5);
    EXPECT_EQ(p.skyBoxId, 7);
    // Taking a new sky box id must drop the model held for the old one, or the old sky box would
    // go on being shown.
    EXPECT_EQ(p.skyBoxModel, nullptr);
    EXPECT_FALSE(p.flagB);
    EXPECT_EQ(p.lightValues[0], 0.0f);
    EXPECT_EQ(p.lightColours[0][0], 0.0f);
    EXPECT_EQ(p.lightColours[1][2], 0.0f);
    EXPECT_EQ(p.lightColours[2][1], 0.2f);
    EXPECT_EQ(p.blended[0].value, 4.0f);
    EXPECT_EQ(p.blended[0].blendState, (std::array<uint64_t, 3>{0, 0, 0}));
    EXPECT_EQ(p.blended[3].value, defaults.blended[3].value) << "the fourth has no override";
    EXPECT_EQ(p.vectorB, (std::array<float, 3>{0.0f, 6.0f, 0.0f}));
    EXPECT_EQ(p.ids, (std::array<int32_t, 3>{-1, 12, -1}));
    EXPECT_EQ(p.weights[1], 0.5f);
    EXPECT_EQ(p.scalarA, defaults.scalarA);

    // A section without its flag is skipped.
    EnvironmentOverrides off;
    off.master = true;
    off.section3.curveValues[0] = 99.0f;
    EnvironmentParameters q;
    q.ApplyOverrides(off);
    EXPECT_EQ(q.curveValues[0], defaults.curveValues[0]);
}

// The server's rows in the decoded form of the override block: which field each row reaches
// (float bit patterns by hand: 0x40400000 = 3.0, 0x3F000000 = 0.5, 0x3E800000 = 0.25,
// 0x41200000 = 10.0, 0x3F400000 = 0.75, 0x42C80000 = 100.0).
TEST(EnvironmentParametersTest, OverrideRowsLandInTheirFields)
{
    EnvironmentOverride record;
    // Stores the raw 32 bits and marks the row present. Rows that carry a vector, a colour or a
    // reference are filled in by hand because their data goes into other members.
    auto set = [&](int32_t row, uint32_t value) {
        record.rows[size_t(row)].present = true;
        record.rows[size_t(row)].value = value;
    };
    set(0, 0x102030FFu);
    set(2, 0x40400000u);
    record.rows[4].present = true;
    // These integers are converted by value, so -1 becomes -1.0f. Row 32 also fills the vector,
    // but there the integers are float bit patterns: 0x3E800000 becomes 0.25f.
    record.rows[4].vector = {0, 1, -1};
    set(7, 5);
    set(9, 0x41200000u);
    set(13, 0x3F000000u);
    set(15, 0xFFFFu);
    set(16, 3);
    record.rows[18].present = true;
    // Packs the float bits of the weight into the high half and the id into the low half: 0.75f
    // and 7. The cast has to come before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    record.rows[18].reference = uint64_t(0x3F400000u) << 32 | 0x0007u;
    set(20, 0);
    set(21, 2);
    set(25, 0x42C80000u);  // blended scalar 5
    set(27, 0);
    set(29, 0x3E800000u);
    record.rows[32].present = true;  // light colour 3
    record.rows[32].vector = {int32_t(0x3E800000u), int32_t(0x3F000000u), int32_t(0x3F400000u)};
    set(36, 0x41200000u);
    set(42, 0x42C80000u);  // the eighth curve value: no field
    record.rows[43].present = true;
    record.rows[43].colour = {0.2f, 0.4f, 0.6f};

    // Inactive: nothing applies, whatever the rows hold.
    const EnvironmentParameters defaults;
    EnvironmentParameters p;
    p.ApplyOverrides(OverridesFromRows(record));
    EXPECT_EQ(p, defaults);

    // Groups A, B, C, D and E present; F, G and H not: the rows of those sections stay out.
    record.active = true;
    record.groups = {true, true, true, true, true, false, false, false};
    p.ApplyOverrides(OverridesFromRows(record));
    EXPECT_EQ(p.colourA, 0x102030FF);
    EXPECT_EQ(p.scalarA, defaults.scalarA);
    EXPECT_EQ(p.scalarB, 3.0f);
    EXPECT_EQ(p.vectorA, (std::array<float, 3>{0.0f, 1.0f, -1.0f}));
    EXPECT_EQ(p.integerA, 5);
    EXPECT_EQ(p.rangeValues[1], 10.0f);
    EXPECT_EQ(p.vectorB, (std::array<float, 3>{0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(p.skyBoxId, -1) << "0xFFFF is no sky box";
    EXPECT_EQ(p.integerB, 3);
    EXPECT_EQ(p.ids, (std::array<int32_t, 3>{-1, 7, -1}));
    EXPECT_EQ(p.weights[1], 0.75f);
    EXPECT_EQ(p.mode, defaults.mode);
    EXPECT_EQ(p.lightValues, defaults.lightValues);
    EXPECT_EQ(p.curveValues, defaults.curveValues);

    // Every group: the post, scattering and curve rows too.
    record.groups.fill(true);
    // A fresh record, so that the values checked below cannot be left over from the earlier
    // application to p.
    EnvironmentParameters q;
    q.ApplyOverrides(OverridesFromRows(record));
    EXPECT_FALSE(q.flagC);
    EXPECT_EQ(q.mode, 2);
    EXPECT_EQ(q.blended[4].value, 100.0f);
    EXPECT_EQ(q.blended[3].value, defaults.blended[3].value);
    EXPECT_FALSE(q.flagB);
    // Flag B off zeroes light value A and colours 1 and 2; value B comes from row 29.
    EXPECT_EQ(q.lightValues, (std::array<float, 4>{0.0f, 0.25f, defaults.lightValues[2], defaults.lightValues[3]}));
    EXPECT_EQ(q.lightColours[2], (std::array<float, 4>{0.25f, 0.5f, 0.75f, defaults.lightColours[2][3]}));
    EXPECT_EQ(q.curveValues[1], 10.0f);
    // Row 36 reached curve value 1, so row 42 would be index 7; its 100.0f must not show up there.
    EXPECT_EQ(q.curveValues[7], defaults.curveValues[7]);
    EXPECT_EQ(q.byteColourC, (std::array<float, 3>{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(q.byteColourD, defaults.byteColourD);
}

// Each line of the script's output holds two records in hex, their two hashes and whether they are
// equal. The loop ends at the first line that does not parse, so the count of 1000 afterwards is
// what catches output that is cut short.
TEST(EnvironmentParametersTest, EqualityAndHashMatchReference)
{
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/environment_reference.py 7 1000", &status));
    ASSERT_EQ(status, 0);
    std::string a, b;
    uint64_t hashA = 0, hashB = 0;
    int equal = 0, cases = 0, equalCases = 0;
    while (out >> a >> b >> hashA >> hashB >> equal) {
        EnvironmentParameters x, y;
        PacketT pa = PacketOfBytes(FromHex(a)), pb = PacketOfBytes(FromHex(b));
        ASSERT_TRUE(x.Decode(pa));
        ASSERT_TRUE(y.Decode(pb));
        EXPECT_EQ(x.Hash(), hashA) << a;
        EXPECT_EQ(y.Hash(), hashB) << b;
        EXPECT_EQ(x == y, equal == 1) << a << " " << b;
        EXPECT_TRUE(x == x) << "a NaN equals a NaN";
        // Equal records must hash alike, or a hashed lookup could miss a record that is present.
        if (x == y) {
            EXPECT_EQ(x.Hash(), y.Hash());
        }
        ++cases;
        equalCases += equal;
    }
    EXPECT_EQ(cases, 1000);
    // The two bounds keep the comparison meaningful: both equal and unequal pairs must occur in
    // quantity.
    EXPECT_GT(equalCases, 200) << "curve changes and equal redraws keep records equal";
    EXPECT_LT(equalCases, 900);

    EnvironmentParameters d1, d2;
    EXPECT_TRUE(d1 == d2);
    EXPECT_EQ(d1.Hash(), d2.Hash());
    // Curve values take no part in equality, so they must not affect the hash either; d2 keeps
    // this change for the hash check below.
    d2.curveValues[3] = 123.0f;
    EXPECT_TRUE(d1 == d2);
    // The two zeros compare equal but differ in their sign bit, so the hash cannot simply take the
    // raw bits of the float.
    d2.scalarA = -0.0f;
    d1.scalarA = 0.0f;
    EXPECT_TRUE(d1 == d2);
    EXPECT_EQ(d1.Hash(), d2.Hash());
    d2.scalarA = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(d1 == d2) << "a NaN equals only a NaN";
}

TEST(DistanceBandsTest, BandsDistancesAndFog)
{
    struct Case {
        uint32_t distance;
        int32_t band;
    };
    // Bands are 16384 wide, so 32768 / 16384 gives band 2. The cases sit on both sides of the
    // edges; from 65536 on the result jumps from 3 to 5, skipping 4.
    for (const Case& c : {Case{0, 0}, Case{16383, 0}, Case{16384, 1}, Case{32768, 2}, Case{49152, 3}, Case{65535, 3},
                          Case{65536, 5}, Case{0xFFFFFFFFu, 5}}) {
        EXPECT_EQ(DistanceBands::BandForDistance(c.distance), c.band) << c.distance;
    }
    EXPECT_EQ(CurrentDrawDistanceBand(), 1);
    DistanceBands bands;
    EXPECT_EQ(bands.CurrentBand(), 1);
    // Each distance expected here is 1024 beyond a multiple of 16384: 2 * 16384 + 1024 = 33792 for
    // band 1, and 4 * 16384 + 1024 = 66560 for both 4 and 5.
    EXPECT_EQ(bands.GetDistance(), 33792);
    for (uint8_t band : {uint8_t(4), uint8_t(5)}) {
        bands.SetCurrentBand(band);
        EXPECT_EQ(bands.GetDistance(), 66560);
    }
    bands.SetCurrentBand(0);
    EXPECT_EQ(bands.GetDistance(), 17408);
    // A new DistanceBands starts from this shared setting. It is put back to 1 afterwards because
    // the checks at the top of this test rely on that value when tests run again in the same
    // process.
    SetCurrentDrawDistanceBand(2);
    EXPECT_EQ(DistanceBands().CurrentBand(), 2);
    SetCurrentDrawDistanceBand(1);

    const auto [near, far] = FogRange(0, 1000.0f);
    EXPECT_NEAR(near, 931.02f, 0.01f);
    EXPECT_EQ(far, 1000.0f);
    // A large first argument brings the near end down to exactly 0 and not below it.
    EXPECT_EQ(FogRange(100000, 1000.0f).first, 0.0f);
}

}  // namespace
}  // namespace mrv
