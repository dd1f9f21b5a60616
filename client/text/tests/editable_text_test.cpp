// Editable text on a hand-made bitmap face (advances: "a" 5, "b" 6, "W" 20, "*" 4, space 3, tab
// 0; line height 10): layout, limits, masks, hit tests, line moves and UTF-8 output.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/text/EditableText.h"
#include "client/text/FontFace.h"

namespace mrv {
namespace {

// Builds a type-0 record byte by byte and decodes it, so the advances behind the tests'
// coordinates are all set here. Bytes without a width below keep advance 0. The blocks must stay
// in this order and at these sizes, since a record cut short does not decode.
std::shared_ptr<FontFace> Face()
{
    std::vector<uint8_t> widths(256, 0);
    widths['a'] = 5;
    widths['b'] = 6;
    widths['W'] = 20;
    widths['*'] = 4;
    widths[' '] = 3;
    // 233 and 128 are the single bytes that code points 233 and 8364 (the euro sign) end up as in
    // the UTF-8 test.
    widths[233] = 5;
    widths[128] = 7;
    std::vector<uint8_t> r{0, 0};
    r.insert(r.end(), widths.begin(), widths.end());
    r.insert(r.end(), 512, 0);               // heights, tops
    r.insert(r.end(), {0, 64, 0, 64});       // atlas
    r.insert(r.end(), 1024, 0);              // cells
    r.insert(r.end(), {10, 0, 0, 8, 2, 1});  // line height, reserved, ascent, descent, divisor
    PacketT record(r.size());
    std::memcpy(record.Data(), r.data(), r.size());
    auto face = std::make_shared<FontFace>();
    // An EXPECT, because gtest's ASSERT macros return void and cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(face->Decode(1, record));
    return face;
}

// Only a cast: the literal is not copied and its length is passed separately, so the terminating
// zero is not inserted.
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Reduces the records to code, x and y, which compare with == against a braced list.
std::vector<std::array<int32_t, 3>> Layout(const EditableText& t)
{
    std::vector<std::array<int32_t, 3>> out;
    for (const TextLayoutRecord& r : t.Records()) out.push_back({r.code, r.x, r.y});
    return out;
}

TEST(EditableText, LayoutWrapsAndBreaks)
{
    EditableText t;
    const TextInsertResult early = t.InsertAll(U("ab"), 2, 0, 0, 0);
    EXPECT_EQ(early.cursor, 2) << "records without a face";
    t.SetFontFace(Face());
    // The text inserted before there was a face is laid out from here on: "b" lands at 5, the
    // advance of "a".
    t.SetWidth(20);
    EXPECT_EQ(Layout(t), (std::vector<std::array<int32_t, 3>>{{'a', 0, 0}, {'b', 5, 0}}));
    t.InsertAll(U("\naW\tb"), 5, 2, 0, 0);
    // "\n" starts line 10; "a" at 0; "W" (20) would pass 20 at 5: line 20; tab (9) at 20 wraps.
    EXPECT_EQ(Layout(t), (std::vector<std::array<int32_t, 3>>{
                             {'a', 0, 0}, {'b', 5, 0}, {10, 0, 10}, {'a', 0, 10}, {'W', 0, 20}, {9, 0, 30}, {'b', 9, 30}}));
    // The widest line is the one with "W" alone: 20, against 11 for "ab" and 15 for the tab and
    // "b".
    EXPECT_EQ(t.GetContentWidth(), 20);
    // The higher index comes first here. Records 2 and 3 go, the line break and the second "a",
    // and the lower index comes back as the cursor. "W" would then reach 11 + 20 = 31, so it still
    // wraps.
    EXPECT_EQ(t.EraseRange(4, 2), 2);
    EXPECT_EQ(Layout(t), (std::vector<std::array<int32_t, 3>>{{'a', 0, 0}, {'b', 5, 0}, {'W', 0, 10}, {9, 0, 20}, {'b', 9, 20}}));
    // With the first "a" gone, "b" becomes the front record and must move from x 5 to 0.
    EXPECT_EQ(t.EraseAt(0), 0);
    EXPECT_EQ(t.Records().front().x, 0);
}

TEST(EditableText, LimitsAndFilters)
{
    struct Case {
        const char* what;
        const char* before;
        const char* paste;
        int32_t cursor;
        bool stop;
        int32_t characterLimit, lineLimit;
        int32_t wantCursor;
        uint32_t wantStatus;
        const char* wantText;
    } cases[] = {
        {"character limit reached", "aaa", "b", 1, false, 3, 0, 1, 1, "aaa"},
        {"character limit drops the rest", "a", "bbbb", 1, false, 3, 0, 3, 0, "abb"},
        {"refusals counted", "", "a*b*", 0, false, 0, 0, 2, 2u << 16, "ab"},
        {"a refusal stops", "", "ab*b", 0, true, 0, 0, 2, 0x10001, "ab"},
        {"line limit trims the paste", "aa", "WWW", 1, false, 0, 2, 3, 1, "aWWa"},
    };
    for (const Case& c : cases) {
        EditableText t;
        t.SetFontFace(Face());
        t.SetWidth(30);
        // Filled without limits, so the text under test starts out exactly as the row gives it.
        t.InsertAll(U(c.before), std::strlen(c.before), 0, 0, 0);
        const TextInsertResult r = t.Insert(U(c.paste), std::strlen(c.paste), c.cursor,
                                            [](uint8_t b) { return b != '*'; }, c.stop, c.characterLimit, c.lineLimit);
        std::string text;
        t.ToUtf8(text);
        EXPECT_EQ(r.cursor, c.wantCursor) << c.what;
        EXPECT_EQ(r.status, c.wantStatus) << c.what;
        EXPECT_EQ(text, c.wantText) << c.what;
    }
}

TEST(EditableText, MasksRunsAndUtf8)
{
    EditableText t;
    t.SetFontFace(Face());
    t.SetWidth(100);
    const uint32_t codes[] = {'a', 233, 8364};
    t.InsertCodePoints(codes, 3, 0, AcceptAllFilter, 0, 0);
    std::string utf8;
    t.ToUtf8(utf8);
    EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(t.Records()[2].code, 128);
    t.SetMaskMode(1);
    // Two masked characters of 4 precede the third record; in clear it would stand at 5 + 5 = 10.
    EXPECT_EQ(t.Records()[2].x, 8) << "masked: every advance is 4";
    t.SetShowLast(true);
    const EditableTextRun whole = t.GetRun(0, 3);
    EXPECT_EQ(whole.maskMode, 1);
    EXPECT_TRUE(whole.showLast);
    EXPECT_EQ(whole.GetLastAdvance(), 7) << "the last character in clear";
    // The bounds are given in reverse and come back ordered as 0 and 2.
    const EditableTextRun part = t.GetRun(2, 0);
    EXPECT_EQ(part.begin, 0u);
    EXPECT_EQ(part.end, 2u);
    EXPECT_EQ(part.maskMode, 2) << "short of the end: fully masked";
    EXPECT_EQ(part.GetLastAdvance(), 4);
    t.SetShowLast(false);
    EXPECT_EQ(t.GetRun(0, 3).GetLastAdvance(), 4);
    EXPECT_TRUE(t.GetRun(1, 1).Empty());
    // The text has three characters, so an end of 4 gives an empty run and not a shortened one.
    EXPECT_TRUE(t.GetRun(0, 4).Empty());
    t.SetMaskMode(2);
    EXPECT_EQ(t.GetRun(0, 3).maskMode, 2);
}

TEST(EditableText, HitTestsAndLineMoves)
{
    EditableText t;
    t.SetFontFace(Face());
    t.SetWidth(12);
    // "W" is wider than the width: it moves to line 10 at x 0, then "ab" wraps at 12.
    t.InsertAll(U("Wabab"), 5, 0, 0, 0);
    EXPECT_EQ(Layout(t), (std::vector<std::array<int32_t, 3>>{
                             {'W', 0, 10}, {'a', 0, 20}, {'b', 5, 20}, {'a', 0, 30}, {'b', 5, 30}}));
    EXPECT_EQ(t.MoveByLines(1, -1), 0) << "up from a wrapped first character";
    // The cursor after "W" is at x 20, while the next line ends at 5 + 6 = 11, so the move lands
    // on that line's end, index 3.
    EXPECT_EQ(t.MoveByLines(1, 1), 3) << "after \"ab\", nearest to x 20";
    EXPECT_EQ(t.MoveByLines(3, 1), 5);
    EXPECT_EQ(t.MoveByLines(5, -1), 3);
    EXPECT_EQ(t.MoveByLines(0, 1), 1);
    // A cursor beyond the five characters gives 0.
    EXPECT_EQ(t.MoveByLines(9, 1), 0);
    struct Hit {
        int32_t x, y, index;
    } hits[] = {{-1, 5, 0}, {3, -1, 0}, {13, 25, 5}, {2, 25, 1}, {7, 25, 2}, {11, 25, 3}, {2, 35, 3}, {11, 35, 4}, {12, 35, 5}, {3, 80, 5}};
    // Points left of or above the text give 0; points right of the width or below the last line
    // give the end, 5. That is why x 13 on the line at 20 gives 5 while x 11 there gives 3.
    for (const Hit& h : hits) EXPECT_EQ(t.HitTest(h.x, h.y), h.index) << h.x << "," << h.y;
}

}  // namespace
}  // namespace mrv
