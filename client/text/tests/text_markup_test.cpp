// The markup format: display decoding, code page 1252 indexes against iconv, entities, the
// style tags' effects from one start style, number reading and sprite sizing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/text/TextMarkup.h"
#include "client/text/TextRenderer.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Feeds hand-built inputs to the markup functions and compares the results with literal
// expectations, so a broken rule names the row it fails on. Most inputs are C strings viewed as
// bytes through a cast that copies nothing, with the length passed beside the pointer. The style
// rows drive a fresh TextRenderer and a local colour stack, then read the renderer's fields. One
// test takes its reference data from shell tools, and the last fills the shared image table and
// must empty it again.
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(TextMarkup, DisplayDecodingAndGlyphIndexes)
{
    struct Case {
        std::vector<uint8_t> bytes;
        // The payload bits joined: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = 8364, and a lone 0xA9
        // keeps only its low bits, 0x29.
        uint32_t code;
        size_t next;
        int32_t glyph;
    } cases[] = {
        {{'A'}, 65, 1, 65},
        {{0xA9}, 0x29, 1, 41},                 // a stray byte shows ")"
        {{0x80}, 0, 1, 63},
        {{0xC3, 0xA9}, 233, 2, 233},
        {{0xC2, 0x80}, 128, 2, 63},            // a C1 control shows "?"
        {{0xE2, 0x82, 0xAC}, 8364, 3, 128},    // the euro sign
        {{0xE2, 0x80, 0x94}, 8212, 3, 151},
        {{0xE2, 0x82}, 0, 1, 63},              // cut: one byte, code 0
        {{0xC3}, 0, 1, 63},
        {{0xF0, 0x9F, 0x98, 0x80}, (0x1F << 6) | 0x18, 3, 63},  // four bytes read as three
    };
    for (const Case& c : cases) {
        // No row expects 99, so a decoder that leaves the output unwritten fails even where code 0
        // is wanted.
        uint32_t code = 99;
        EXPECT_EQ(DecodeDisplayChar(c.bytes.data(), c.bytes.size(), 0, code), c.next) << int(c.bytes[0]);
        EXPECT_EQ(code, c.code) << int(c.bytes[0]);
        EXPECT_EQ(CodePointToCp1252(code), c.glyph) << int(c.bytes[0]);
    }
    EXPECT_EQ(CodePointToCp1252(0), 63);
    EXPECT_EQ(CodePointToCp1252(0x10000), 63);
    EXPECT_EQ(CodePointToCp1252(255), 255);
}

// Bytes 128-159 through iconv: the 27 code points give their byte; the five holes do not exist.
TEST(TextMarkup, TheTwentySevenCodePointsMatchIconv)
{
    // Counts the bytes iconv could convert, because a machine without iconv would skip the
    // comparisons with its output and otherwise pass.
    int found = 0;
    for (int b = 128; b < 160; ++b) {
        char command[128];
        // The byte travels as a three-digit octal escape, 128 as \200. UTF-32BE output is four
        // bytes, most significant first, with no byte order mark to skip.
        std::snprintf(command, sizeof command, "printf '\\%03o' | iconv -f CP1252 -t UTF-32BE 2>/dev/null | od -An -tx1", b);
        int status = 0;
        const std::string out = test::RunCommand(command, &status);
        unsigned a = 0, b1 = 0, c = 0, d = 0;
        // The exit status is that of od, the last command of the pipe, so a byte iconv rejects
        // shows only as fewer than four numbers.
        if (status == 0 && std::sscanf(out.c_str(), "%x %x %x %x", &a, &b1, &c, &d) == 4) {
            const uint32_t cp = a << 24 | b1 << 16 | c << 8 | d;
            ++found;
            EXPECT_EQ(CodePointToCp1252(cp), b) << "U+" << std::hex << cp;
            EXPECT_TRUE(IsTypeableCharacter(cp));
        }
        // Here b itself is taken as a code point, for the five holes too: 128 as a byte is the
        // euro sign, but U+0080 has no glyph.
        EXPECT_EQ(CodePointToCp1252(uint32_t(b)), 63) << "code " << b << " is a C1 control";
        EXPECT_FALSE(IsTypeableCharacter(uint32_t(b)));
    }
    EXPECT_EQ(found, 27);
    EXPECT_TRUE(IsTypeableCharacter(9));
    EXPECT_TRUE(IsTypeableCharacter(10));
    EXPECT_FALSE(IsTypeableCharacter(13));
    EXPECT_TRUE(IsTypeableCharacter(255));
    EXPECT_FALSE(IsTypeableCharacter(256));
}

TEST(TextMarkup, EntitiesAndTagKinds)
{
    // The numbers are code page 1252 indexes, hence 128 for euro and not 8364. Lookup wants the
    // exact name: other case, an empty name or an extra letter gives -1.
    const std::pair<const char*, int32_t> entities[] = {{"lt", 60},   {"gt", 62},     {"nbsp", 160}, {"shy", 173},
                                                        {"times", 215}, {"euro", 128}, {"copy", 169}, {"reg", 174},
                                                        {"LT", -1},   {"", -1},       {"ltx", -1}};
    for (const auto& [name, glyph] : entities) EXPECT_EQ(LookupTextEntity(name), glyph) << name;
    int32_t g = 0;
    EXPECT_EQ(ClassifyTag(U("gt"), 2, g), TagKind::Entity);
    EXPECT_EQ(g, 62);
    EXPECT_EQ(ClassifyTag(U("img=3"), 5, g), TagKind::Image);
    EXPECT_EQ(ClassifyTag(U("sprite=1,2"), 10, g), TagKind::Sprite);
    EXPECT_EQ(ClassifyTag(U("colour=ff"), 9, g), TagKind::Style);
    EXPECT_EQ(ClassifyTag(U("img"), 3, g), TagKind::Style);
}

// Tags applied in turn from ResetStyle(0x102030C0) (with or without a shadow of 0x00000080).
TEST(TextMarkup, StyleTags)
{
    // Marks a strike or underline as absent, so a line whose computed colour equals it counts as
    // no line: ffffff with alpha FF is such a colour.
    constexpr uint32_t kNo = TextRenderer::kNoLine;
    struct Case {
        const char* what;
        std::vector<const char*> tags;
        bool shadow;
        // Colours hold red in the top byte and alpha in the lowest: col=ff0000 on 0x102030C0 gives
        // 0xFF0000 << 8 | 0xC0, and argb=80112233 turns into 0x11223380.
        uint32_t colour, strike, underline, shadowColour;
        bool shadowOn;
        // Colours still saved after the last tag; colour= pushes one and /colour pops one, while
        // col= and argb= leave the stack alone.
        size_t stack;
    } cases[] = {
        {"col= keeps the alpha", {"col=ff0000"}, false, 0xFF0000C0, kNo, kNo, 0, false, 0},
        {"col= with 0x", {"col=0xff0000"}, false, 0xFF0000C0, kNo, kNo, 0, false, 0},
        {"col= eight digits keep the low 24 bits", {"col=00FF8000"}, false, 0xFF8000C0, kNo, kNo, 0, false, 0},
        {"/col: the caller's colour, current alpha", {"argb=40ff0000", "/col"}, false, 0x10203040, kNo, kNo, 0, false, 0},
        {"colour= with alpha", {"colour=ff000080"}, false, 0xFF000080, kNo, kNo, 0, false, 1},
        {"colour= below 0x1000000 is opaque", {"colour=00ff0000"}, false, 0xFF0000FF, kNo, kNo, 0, false, 1},
        {"nested colours", {"colour=ff0000", "colour=00ff00", "/colour"}, false, 0xFF0000FF, kNo, kNo, 0, false, 1},
        {"nested colours, both closed", {"colour=ff0000", "colour=00ff00", "/colour", "/colour"}, false, 0x102030C0, kNo,
         kNo, 0, false, 0},
        {"/colour on an empty stack", {"/colour"}, false, 0x102030C0, kNo, kNo, 0, false, 0},
        {"argb= rotates", {"argb=80112233"}, false, 0x11223380, kNo, kNo, 0, false, 0},
        {"argb= of six digits has alpha 0", {"argb=112233"}, false, 0x11223300, kNo, kNo, 0, false, 0},
        {"/argb", {"argb=80112233", "/argb"}, false, 0x102030C0, kNo, kNo, 0, false, 0},
        {"str", {"str"}, false, 0x102030C0, 0x800000C0, kNo, 0, false, 0},
        {"str= and /str", {"str=00ff00", "/str"}, false, 0x102030C0, kNo, kNo, 0, false, 0},
        {"str=", {"str=00ff00"}, false, 0x102030C0, 0x00FF00C0, kNo, 0, false, 0},
        {"u is black at the current alpha", {"u"}, false, 0x102030C0, kNo, 0xC0, 0, false, 0},
        {"u= ffffff under an opaque colour is no line", {"col=000000", "argb=ff000000", "u=ffffff"}, false,
         0x000000FF, kNo, kNo, 0, false, 0},
        {"/u", {"u", "/u"}, false, 0x102030C0, kNo, kNo, 0, false, 0},
        {"shad= -1 is transparent", {"shad=-1"}, true, 0x102030C0, kNo, kNo, 0, true, 0},
        {"shad=", {"shad=ff0000"}, true, 0x102030C0, kNo, kNo, 0xFF0000C0, true, 0},
        {"shad", {"shad"}, false, 0x102030C0, kNo, kNo, 0xC0, false, 0},
        {"/shad", {"shad", "/shad"}, true, 0x102030C0, kNo, kNo, 0x80, true, 0},
        {"br resets and turns shadows on", {"col=ff0000", "u", "str", "br"}, false, 0x102030C0, kNo, kNo, 0, true, 0},
        {"unknown and empty tags", {"COL=ff0000", "", "b"}, false, 0x102030C0, kNo, kNo, 0, false, 0},
    };
    for (const Case& c : cases) {
        TextRenderer r;
        if (c.shadow) {
            r.ResetStyle(0x102030C0, 0x00000080);
        } else {
            r.ResetStyle(0x102030C0);
        }
        std::vector<uint32_t> stack;
        for (const char* tag : c.tags) r.ApplyStyleTag(U(tag), std::strlen(tag), stack);
        EXPECT_EQ(r.m_colour, c.colour) << c.what;
        EXPECT_EQ(r.m_strikeColour, c.strike) << c.what;
        EXPECT_EQ(r.m_underlineColour, c.underline) << c.what;
        EXPECT_EQ(r.m_shadowColour, c.shadowColour) << c.what;
        EXPECT_EQ(r.m_shadowOn, c.shadowOn) << c.what;
        EXPECT_EQ(stack.size(), c.stack) << c.what;
    }
    TextRenderer r;
    r.ResetStyle(0xFFFFFFFF, 0xFFFFFFFFu);
    EXPECT_TRUE(r.m_shadowOn);
    EXPECT_EQ(r.m_defaultShadowColour, 0u) << "a shadow of -1 counts as 0";
}

TEST(TextMarkup, NumbersSpritesAndImages)
{
    EXPECT_EQ(ReadSignedNumber(U("  -0x1F"), 7, 16), -31);
    EXPECT_EQ(ReadSignedNumber(U("zz"), 2, 16), 0);
    EXPECT_EQ(ReadSignedNumber(U("0x"), 2, 16), 0);
    EXPECT_EQ(ReadSignedNumber(U("12ab"), 4, 10), 12);
    // The low 32 bits must be all ones, so clamping to the int32_t maximum, 0x7FFFFFFF, would
    // fail.
    EXPECT_EQ(uint32_t(ReadSignedNumber(U("FFFFFFFFFFFFFFFFFF"), 18, 16)), 0xFFFFFFFFu) << "saturates";
    int32_t set = -1, frame = -1;
    EXPECT_TRUE(ReadSpriteArguments(U("sprite=12,3"), 11, set, frame));
    EXPECT_EQ(set, 12);
    EXPECT_EQ(frame, 3);
    // frame still holds 3 from the call above, so the 0 expected below must be written by this
    // one.
    EXPECT_TRUE(ReadSpriteArguments(U("sprite=7"), 8, set, frame));
    EXPECT_EQ(set, 7);
    EXPECT_EQ(frame, 0) << "one number: frame 0";
    EXPECT_FALSE(ReadSpriteArguments(U("sprite=x"), 8, set, frame));

    int32_t w = 0, h = 0;
    // The height limit in these rows is 16, equal to 12 + 4, and the width follows: 40 / 20 * 16 +
    // 0.5 truncates to 32.
    ScaleSpriteFrame(40, 20, 12, 4, w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    ScaleSpriteFrame(10, 10, 12, 4, w, h);
    EXPECT_EQ(w, 10) << "never enlarged";
    ScaleSpriteFrame(20, 30, 12, 4, w, h);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(w, 11) << "trunc(20 / 30 * 16 + 0.5)";

    InlineImageTable& table = InlineImageTable::Instance();
    std::vector<InlineImage> images(2);
    images[0].width = 9;
    table.Replace(images);
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Get(-1), nullptr);
    EXPECT_EQ(table.Get(2), nullptr);
    EXPECT_EQ(table.Get(0)->width, 9);
    // Starts at 5 so the check for 0 proves that the failing call writes its output; entry 0 has a
    // width of 9, which alone is not enough.
    int32_t width = 5;
    EXPECT_FALSE(InlineImageWidth(U("img=0"), 5, width)) << "an entry without a texture";
    EXPECT_EQ(width, 0);
    // The table outlives this test, so entries left in it would be seen by later users in the same
    // process.
    table.Release();
    EXPECT_EQ(table.Count(), 0u);
}

}  // namespace
}  // namespace mrv
