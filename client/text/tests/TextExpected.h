// The text tests' expected values: runs text_expected.py (python3-freetype and the content
// description, apart from the client) and reads its table files; compares a face with one.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "core/tests/TestTools.h"

#ifndef MRV_TEXT_EXPECTED
// Runs a Python script that writes expected tables as text, parses them into a plain struct and
// sets that struct against the face under test. A test runs the script with an output path,
// usually in the scratch folder, parses the file written there and hands the result with its face
// to the comparison. The parse reports no error by itself: the struct's ok flag carries success
// across, and the comparison stops on it. The script's path is a macro, so a build can define its
// own; this default is relative to the working directory.
#define MRV_TEXT_EXPECTED "client/text/tests/text_expected.py"
#endif

namespace mrv::test {

// The starting values matter when a table lacks a line: source stays -1, which switches the source
// comparison off, and a kerning pair without an entry counts as 0. Cells hold x, y, width and
// height; metrics hold width, height, advance, bearingX and top.
struct ExpectedFace {
    int type = -1;
    int source = -1;
    int atlasWidth = 0, atlasHeight = 0;
    int ascent = 0, descent = 0, lineHeight = 0;
    std::array<int, 2> reserved{};
    std::array<std::array<int, 4>, 256> cells{};
    std::array<std::array<int, 5>, 256> metrics{};
    bool kerning = false;
    std::map<std::pair<int, int>, int> kerns;
    // Set by the kerning line alone, so a missing file, or a table cut off before that line,
    // leaves it false.
    bool ok = false;
};

// A packet holding the bytes.
inline std::shared_ptr<PacketT> PacketOf(const std::vector<uint8_t>& bytes)
{
    auto packet = std::make_shared<PacketT>(bytes.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(packet->Data(), bytes.data(), bytes.size());
    return packet;
}

// A FreeType face of a font file at a raster size under a font id, its glyphs built (the record a
// FreeType face of that size decodes from). Null when the file cannot be read or the face does not open.
inline std::shared_ptr<FontFace> OpenFreeTypeFace(FreeTypeLibrary& library, const char* path, uint8_t size,
                                                  int32_t fontId = 0)
{
    const auto packet = [](const std::vector<uint8_t>& bytes) {
        auto out = std::make_shared<PacketT>(bytes.size());
        if (!bytes.empty()) std::memcpy(out->Data(), bytes.data(), bytes.size());
        return out;
    };
    auto face = std::make_shared<FontFace>();
    // The record is decoded before the file is touched; its last byte carries the raster size. A
    // rejected record returns null.
    if (!face->Decode(fontId, *packet({2, 0, 0, 0, 0, size}))) return nullptr;
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterators copy raw bytes, whitespace included. A file that cannot be
    // opened yields none, so the empty check covers both that and an empty file.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    face->InstallFace(FreeTypeFace::Open(library, 0, packet(bytes), size));
    face->BuildGlyphs();
    return face;
}

// A folder of this process's own for the script's files (removed at exit).
inline const std::string& ScratchDir()
{
    // Runs once, on the first call; later calls return the same folder. If none could be made,
    // gtest's temp directory is used.
    static const std::string dir = [] {
        const std::string made = MakeTempDirRemovedAtExit("mrv_text");
        return made.empty() ? ::testing::TempDir() : made;
    }();
    return dir;
}

// Runs the script with the arguments (a table file is written to the path given as out).
inline bool RunTextExpected(const std::string& arguments)
{
    // stderr joins stdout so that a Python traceback ends up in the failure text. The arguments
    // reach the shell as they are, so a path with spaces needs quotes from the caller.
    const std::string command = "/usr/bin/python3 -B " MRV_TEXT_EXPECTED " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    std::string output;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // The output is read to its end before pclose, so the script cannot block on a full pipe while
    // this side waits for it to finish.
    const int status = pclose(pipe);
    if (status != 0) ADD_FAILURE() << command << ": " << output;
    return status == 0;
}

inline ExpectedFace ReadExpectedFace(const std::string& path)
{
    ExpectedFace e;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "type") s >> e.type;
        else if (key == "source") s >> e.source;
        else if (key == "atlas") s >> e.atlasWidth >> e.atlasHeight;
        else if (key == "line") s >> e.ascent >> e.descent >> e.lineHeight;
        else if (key == "reserved") s >> e.reserved[0] >> e.reserved[1];
        else if (key == "cell") {
            int b = 0;
            s >> b;
            auto& c = e.cells[size_t(b & 255)];
            s >> c[0] >> c[1] >> c[2] >> c[3];
        } else if (key == "metrics") {
            int b = 0;
            s >> b;
            auto& m = e.metrics[size_t(b & 255)];
            s >> m[0] >> m[1] >> m[2] >> m[3] >> m[4];
        } else if (key == "kerning") {
            std::string yes;
            s >> yes;
            e.kerning = yes == "yes";
            e.ok = true;
        } else if (key == "kern") {
            int l = 0, r = 0, v = 0;
            s >> l >> r >> v;
            e.kerns[{l, r}] = v;
        }
    }
    return e;
}

// Every table of the face against the expected one.
inline void ExpectFaceEquals(const FontFace& face, const ExpectedFace& e)
{
    ASSERT_TRUE(e.ok) << "no expected table";
    EXPECT_EQ(face.Type(), e.type);
    if (e.source >= 0) {
        EXPECT_EQ(face.SourceId(), e.source);
    }
    EXPECT_EQ(face.AtlasWidth(), e.atlasWidth);
    EXPECT_EQ(face.AtlasHeight(), e.atlasHeight);
    EXPECT_EQ(face.Ascent(), e.ascent);
    EXPECT_EQ(face.Descent(), e.descent);
    EXPECT_EQ(face.LineHeight(), e.lineHeight);
    EXPECT_EQ(face.Reserved(0), e.reserved[0]);
    EXPECT_EQ(face.Reserved(1), e.reserved[1]);
    EXPECT_EQ(face.HasKerning(), e.kerning);
    // One counter limits the output of both checks: the glyph loop stops after 8 failures and the
    // kerning loops at 16 in total, so 8 bad glyphs still leave room for 8 bad pairs.
    int wrong = 0;
    for (int b = 0; b < 256 && wrong < 8; ++b) {
        const GlyphCell& c = face.Cell(uint8_t(b));
        const GlyphMetrics& m = face.Metrics(uint8_t(b));
        const std::array<int, 4> cell{c.x, c.y, c.width, c.height};
        const std::array<int, 5> metrics{m.width, m.height, m.advance, m.bearingX, m.top};
        if (cell != e.cells[size_t(b)] || metrics != e.metrics[size_t(b)]) {
            ++wrong;
            ADD_FAILURE() << "glyph " << b << ": cell " << c.x << "," << c.y << " " << c.width << "x" << c.height
                          << " metrics " << metrics[0] << " " << metrics[1] << " " << metrics[2] << " " << metrics[3]
                          << " " << metrics[4];
        }
    }
    for (int l = 0; l < 256 && wrong < 16; ++l) {
        for (int r = 0; r < 256 && wrong < 16; ++r) {
            const auto it = e.kerns.find({l, r});
            const int want = it == e.kerns.end() ? 0 : it->second;
            if (face.Kerning(uint8_t(l), uint8_t(r)) != want) {
                ++wrong;
                ADD_FAILURE() << "kerning " << l << "," << r << ": " << face.Kerning(uint8_t(l), uint8_t(r))
                              << ", expected " << want;
            }
        }
    }
}

}  // namespace mrv::test
