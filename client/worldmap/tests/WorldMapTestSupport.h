// The world-map tests' expected values: the lines worldmap_expected.py prints, split into
// words, and the areas it describes decoded from its own bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "client/worldmap/WorldMapArea.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

using Words = std::vector<std::string>;

#ifdef MRV_PYTHON
// MRV_PYTHON has to expand to a string literal, as it initialises a pointer directly. Without it
// the interpreter is named only as python3 and has to be found by that name when the command runs.
inline const char* const kWorldMapPython = MRV_PYTHON;
#else
inline const char* const kWorldMapPython = "python3";
#endif

// The script's lines for what; script defaults to the world map's own tests' copy.
inline std::vector<Words> ExpectedLines(const std::string& what,
                                        const std::string& script = std::string(MRV_TEST_SOURCE_DIR) +
                                                                    "/tests/worldmap_expected.py")
{
    int status = 0;
    const std::string out = RunCommand(std::string(kWorldMapPython) + " " + script + " " + what, &status);
    // A failing script does not stop the test here: whatever it printed is still split and
    // returned, so callers should check the number of lines before trusting a loop over them.
    EXPECT_EQ(status, 0) << what;
    std::vector<Words> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Words w;
        for (std::string word; words >> word;) w.push_back(word);
        // Blank lines are dropped, so each returned line has at least one word and w[0] can be
        // read without a check.
        if (!w.empty()) lines.push_back(std::move(w));
    }
    return lines;
}

// Reads two hex digits a byte, so "0aff" gives the bytes 10 and 255. An odd last digit is ignored,
// and a pair that does not start as a number makes std::stoul throw.
inline PacketT HexPacket(const std::string& hex)
{
    PacketT p;
    EXPECT_TRUE(p.bytes.Resize(hex.size() / 2, 0));
    for (size_t i = 0; i < hex.size() / 2; ++i) p.bytes[i] = uint8_t(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    return p;
}

inline std::string HexText(const std::string& text)
{
    if (text.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned so that 0xE9 indexes digits 14 and 9; a negative char would
    // index before the table.
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One "area" line: position, id, detail hex, composition hex, then the read values.
struct ExpectedArea {
    Words w;
    size_t at = 0;
    // Consumes one word, so the calls must follow the order of the line exactly. There is no check
    // against the end of w, and a word that is not a number throws.
    int64_t Next() { return std::stoll(w[at++]); }
};

// Compares an area with an "area" line of worldmap_expected.py.
inline void ExpectAreaEquals(const WorldMapArea& area, const Words& line)
{
    ExpectedArea e{line, 2};
    SCOPED_TRACE("area " + line[2]);
    // Words 0 to 4 are the tag, position, id and the two hex texts; the read values start at word
    // 5.
    e.at = 5;
    EXPECT_EQ(area.id, std::stoi(line[2]));
    EXPECT_EQ(HexText(area.internalName), line[e.at++]);
    EXPECT_EQ(HexText(area.displayName), line[e.at++]);
    EXPECT_EQ(area.defaultCentre.level, e.Next());
    EXPECT_EQ(area.defaultCentre.x, e.Next());
    EXPECT_EQ(area.defaultCentre.z, e.Next());
    EXPECT_EQ(int64_t(area.colour), e.Next());
    EXPECT_EQ(area.shown, e.Next());
    EXPECT_EQ(area.defaultZoomPercent, e.Next());
    for (const WorldMapBounds* b : {&area.sourceBounds, &area.destBounds, &area.zoneBounds, &area.tileBounds}) {
        EXPECT_EQ(b->minX, e.Next());
        EXPECT_EQ(b->minZ, e.Next());
        EXPECT_EQ(b->extentX, e.Next());
        EXPECT_EQ(b->extentZ, e.Next());
    }
    EXPECT_EQ(area.sourceCentreX, e.Next());
    EXPECT_EQ(area.sourceCentreZ, e.Next());
    EXPECT_EQ(area.trailingA, e.Next());
    EXPECT_EQ(area.trailingB, e.Next());
    EXPECT_EQ(int64_t(area.squareMappings.size()), e.Next());
    EXPECT_EQ(int64_t(area.zoneMappings.size()), e.Next());
    EXPECT_EQ(WorldMapNameHash(area.internalName), e.Next());
    const int64_t rects = e.Next();
    // Must be fatal: with more rectangles than the line announces, the loop would read past its
    // last word. It only leaves this function, and the calling test runs on.
    ASSERT_EQ(int64_t(area.rects.size()), rects);
    for (const WorldMapAreaRect& r : area.rects) {
        for (const int32_t v : {r.level, r.sourceX, r.sourceZ, r.sourceWidth, r.sourceHeight, r.destX, r.destZ,
                                r.destWidth, r.destHeight}) {
            EXPECT_EQ(v, e.Next());
        }
    }
}

}  // namespace mrv::test
