// Measuring, line breaking, caret and hit tests on DejaVu Sans 13 against text_expected.py's
// own implementation of the layout steps on the same face (python3-freetype's tables); the
// heap calls of a wrap into thirty lines of 511 bytes, and the lines of longer wraps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/tests/TextExpected.h"
#include "heap/tests/AllocationCounter.h"

namespace mrv {
namespace {

std::shared_ptr<PacketT> Bytes(const std::vector<uint8_t>& bytes) { return test::PacketOf(bytes); }

std::string Hex(const std::string& s)
{
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out.empty() ? "-" : out;
}

struct Case {
    const char* op;
    std::string text;
    int maxWidth = 0;
    int lineHeight = 0;
    int index = -1;
    int x = 0;
    int y = 0;
    bool raw = false;
};

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string RunCase(const Case& c, const FontFace& face)
{
    const uint8_t* t = U(c.text);
    const size_t n = c.text.size();
    const std::string op = c.op;
    if (op == "measure") return std::to_string(Font::MeasureText(t, n, face, c.index, c.raw));
    if (op == "wrapdrop" || op == "wrapkeep") {
        TextLines lines;
        Font::WrapLines(lines, t, n, face, c.maxWidth, op == "wrapdrop", c.raw);
        std::string out;
        for (std::string_view l : lines) out += (out.empty() ? "" : " ") + Hex(std::string(l));
        return out.empty() ? "none" : out;
    }
    if (op == "height") {
        int32_t lines = 0;
        const int32_t h = Font::MeasureWrappedText(lines, t, n, c.maxWidth, c.lineHeight, face, c.raw);
        EXPECT_EQ(Font::MeasureWrappedHeight(t, n, c.maxWidth, c.lineHeight, face, c.raw), h);
        return std::to_string(h) + " " + std::to_string(lines);
    }
    if (op == "width") return std::to_string(Font::MeasureWrappedWidth(t, n, c.maxWidth, face, c.raw));
    if (op == "caret") {
        const CaretPosition p = Font::GetCaretPosition(t, n, c.maxWidth, c.lineHeight, face, c.index, c.raw);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    return std::to_string(Font::HitTestWrappedText(t, n, c.maxWidth, c.lineHeight, face, c.x, c.y, c.raw));
}

TEST(TextLayout, DejaVu13AgainstTheScriptsSteps)
{
    FreeTypeLibrary library;
    ASSERT_TRUE(CreateFreeTypeLibrary(library));
    FontFace face;
    auto record = Bytes({2, 0, 0, 0, 0, 13});
    ASSERT_TRUE(face.Decode(100, *record));
    std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
    face.InstallFace(FreeTypeFace::Open(
        library, 0, Bytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())), 13));
    face.BuildGlyphs();
    const int T = 4 * face.Metrics('M').advance;
    ASSERT_GT(T, 0);

    const std::string euro = "\xE2\x82\xAC";
    const std::vector<Case> cases = {
        // Tab stops: at the start, after T + 1 of text, inside an open tag.
        {"measure", "\tA"},
        {"measure", std::string(size_t(T / face.Metrics('i').advance + 1), 'i') + "\tA"},
        {"measure", "AB<col=\tff0000>C"},
        {"measure", "Hello, world"},
        {"measure", "AV To"},
        {"measure", "ab<col=ff0000>cd", 0, 0, 3},
        {"measure", "ab<lt>cd<gt>"},
        {"measure", "ab<LT>cd"},
        {"measure", "ab<col=ff0000"},
        {"measure", "a<b<gt>c"},
        {"measure", "a<gt>b", 0, 0, -1, 0, 0, true},
        {"measure", "x" + euro + "\xE2\x80\x94" + "y"},
        {"measure", "abc", 0, 0, 0},
        // Lines: "<br>", hyphens, kept and dropped break spaces, forced breaks.
        {"wrapdrop", "one<br>two<br>"},
        {"wrapdrop", "<br><br>x"},
        {"wrapdrop", "left right", 40},
        {"wrapkeep", "left right", 40},
        {"wrapdrop", "well-known words", 45},
        {"wrapdrop", "WWWWWWWWWW", 30},
        {"wrapdrop", "a<br>WWWW", 12},
        {"wrapdrop", "ab<col=ff0000 cd", 30},
        {"wrapdrop", "a  b  c  d e f g h", 20},
        {"wrapdrop", "x" + euro + euro + euro + "\xE2\x80\x94\xE2\x80\x94 y", 25},
        {"wrapdrop", ""},
        {"wrapdrop", "a<br>b", 0, 0, -1, 0, 0, true},
        {"height", "", 100},
        {"height", "one two three four", 40, 0},
        {"height", "one two three four", 40, 20},
        {"width", "one two three four", 40},
        // Caret and hit tests.
        {"caret", "abc", 100, 0, 0},
        {"caret", "abc", 100, 20, 2},
        {"caret", "one two three", 40, 0, 9},
        {"caret", "ab<br>", 100, 0, 6},
        {"caret", "ab<br>cd", 100, 0, 7},
        {"caret", "", 100, 0, 3},
        {"hit", "one two three", 40, 0, -1, 12, 3},
        {"hit", "one two three", 40, 0, -1, -5, 0},
        {"hit", "one two three", 40, 0, -1, 200, 0},
        {"hit", "one two three", 40, 0, -1, 9, -30},
        {"hit", "one two three", 40, 0, -1, 9, 500},
        {"hit", "ab<br>cd", 100, 0, -1, 300, 0},
        {"hit", "abc", 100, 0, -1, 0, 0},
    };

    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/layout13.txt " + dir +
                                      "/layout13.rgba"));
    {
        std::ofstream out(dir + "/layout_cases.txt");
        for (const Case& c : cases) {
            out << c.op << " " << c.maxWidth << " " << c.lineHeight << " " << c.index << " " << c.x << " " << c.y << " "
                << (c.raw ? 1 : 0) << " " << Hex(c.text) << "\n";
        }
    }
    ASSERT_TRUE(test::RunTextExpected("layout " + dir + "/layout13.txt " + dir + "/layout_cases.txt " + dir +
                                      "/layout_results.txt"));
    std::ifstream results(dir + "/layout_results.txt");
    for (const Case& c : cases) {
        std::string want;
        ASSERT_TRUE(std::getline(results, want));
        EXPECT_EQ(RunCase(c, face), want) << c.op << " \"" << c.text << "\" max " << c.maxWidth << " index " << c.index
                                      << " at " << c.x << "," << c.y;
    }
}

// A face without "M" advances nothing at a tab, and a line step of 0 counts as 1.
TEST(TextLayout, ZeroTabWidthAndLineStep)
{
    FontFace face;  // empty: every advance, the line height, ascent and descent are 0
    EXPECT_EQ(Font::MeasureText(U(std::string("\t\t")), 2, face, -1, false), 0);
    EXPECT_EQ(Font::HitTestWrappedText(U(std::string("a<br>b")), 6, 0, 0, face, 0, 5, false), 5);
    EXPECT_EQ(Font::GetCaretPosition(U(std::string("a<br>b")), 6, 0, 0, face, 6, false).y, 1);
}

// Lines ended by "<br>" (each line its letters and the tag): thirty of 511 bytes wrap without a
// heap call; a 31st line, or a last line that brings the bytes past thirty times 511, moves the
// list to the heap, and every line still reads as its range of the text.
TEST(TextLayout, ThirtyLinesOf511BytesWrapWithoutTheHeap)
{
    FontFace face;  // no widths are needed: "<br>" alone breaks, with no maximum width
    // Builds without the runtime floor's allocator stack (the sanitizer builds) count nothing:
    // there the lines are still checked, the heap calls are not.
    const bool counting = test::AllocationCounter::Available();
    struct Case {
        size_t lines;
        size_t lastBytes;
        bool heap;
    };
    for (const Case& c : {Case{30, 511, false}, Case{1, 511, false}, Case{31, 511, true}, Case{30, 600, true},
                          Case{200, 40, true}}) {
        std::vector<std::string> want;
        std::string text;
        for (size_t i = 0; i < c.lines; ++i) {
            const size_t bytes = i + 1 == c.lines ? c.lastBytes : 511;
            want.push_back(std::string(bytes - 4, char('a' + i % 26)) + "<br>");
            text += want.back();
        }
        TextLines lines;
        int32_t count = -1;
        const auto wrap = [&] { count = Font::WrapLines(lines, U(text), text.size(), face, 0, true, false); };
        if (counting) {
            const int calls = test::CountAllocations(wrap);
            ASSERT_GE(calls, 0) << "the allocator stack counts nothing here";
            EXPECT_EQ(calls == 0, !c.heap) << c.lines << " lines, the last of " << c.lastBytes << " bytes: " << calls;
        } else {
            wrap();
        }
        EXPECT_EQ(lines.OnHeap(), c.heap);
        ASSERT_EQ(count, int32_t(want.size()));
        ASSERT_EQ(lines.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i;
        // Wrapped again, a list already on the heap takes no more.
        if (c.heap) {
            if (counting) {
                EXPECT_EQ(test::CountAllocations(wrap), 0);
            } else {
                wrap();
            }
            EXPECT_EQ(lines.size(), want.size());
        }
    }
}

}  // namespace
}  // namespace mrv
