// The overhead chat message and icons: the colour effects, offsets, scroll centre and slide
// offset against overhead_expected.py (the effect tables worked in single precision); the
// message drawn for real in DejaVu Sans 13 on Mesa: yellow at the script's glyph coverage
// without effects (text_expected.py), every kind of draw with its black shadow on a coloured
// target, the glyph positions the text renderer records for the waves and the shake, the
// scroll's clip, the effect tick count and the glyph map; the icons' hover rectangle and
// texture readiness.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input/InputLayer.h"
#include "app/input/MouseCapture.h"
#include "app/input/UiScaler.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/scene/entities/OverheadChat.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/SpriteGlyphMap.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

std::vector<std::string> ExpectedLines(const std::string& kind)
{
    std::ifstream in(MRV_OVERHEAD_EXPECTED);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    }
    return out;
}

float Progress(uint64_t num, uint64_t den)
{
    OverheadChatMessage m;
    m.startTime = 1000;
    m.endTime = 1000 + den;
    return OverheadChatProgress(m, 1000 + num);
}

TEST(OverheadChat, ColoursFromTheEffectTable)
{
    const std::vector<std::string> lines = ExpectedLines("colour");
    ASSERT_GT(lines.size(), 900u) << MRV_OVERHEAD_EXPECTED;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int32_t effect = 0, ticks = 0;
        uint64_t num = 0, den = 0;
        std::string hex;
        in >> effect >> ticks >> num >> den >> hex;
        EXPECT_EQ(OverheadChatColour(effect, ticks, Progress(num, den)), uint32_t(std::stoul(hex, nullptr, 16))) << line;
    }
    // The table's own examples: effect 9 on the first draw, and at c 1.
    EXPECT_EQ(OverheadChatColour(9, 0, 0.0f), 0xFFFF00FFu);
    EXPECT_EQ(OverheadChatColour(9, 0, Progress(1, 150)), 0x00FFF5FFu);
}

TEST(OverheadChat, OffsetsScrollAndSlide)
{
    const std::vector<std::string> offsets = ExpectedLines("offset");
    ASSERT_FALSE(offsets.empty());
    for (const std::string& line : offsets) {
        std::istringstream in(line);
        int32_t effect = 0, ticks = 0, index = 0, dx = 0, dy = 0;
        uint64_t num = 0, den = 0;
        in >> effect >> ticks >> num >> den >> index >> dx >> dy;
        const GlyphOffsetList got = OverheadChatOffsets(effect, 12, ticks, Progress(num, den));
        ASSERT_EQ(got.size(), 12u);
        EXPECT_EQ(got[size_t(index)].dx, dx) << line;
        EXPECT_EQ(got[size_t(index)].dy, dy) << line;
    }
    // The shake's amplitude: 7 at f 0, none from f 7/15.
    for (int32_t ticks = 0; ticks < 40; ++ticks) {
        for (const GlyphOffset& o : OverheadChatOffsets(3, 20, ticks, Progress(7, 15))) EXPECT_EQ(o.dy, 0);
    }
    EXPECT_TRUE(OverheadChatOffsets(0, 5, 3, 0.0f).empty());
    EXPECT_TRUE(OverheadChatOffsets(4, 5, 3, 0.0f).empty());

    for (const std::string& line : ExpectedLines("scroll")) {
        std::istringstream in(line);
        int32_t x = 0, width = 0, centre = 0;
        uint64_t num = 0, den = 0;
        in >> x >> width >> num >> den >> centre;
        EXPECT_EQ(OverheadScrollX(x, width, Progress(num, den)), centre) << line;
    }
    EXPECT_EQ(OverheadScrollX(128, 60, 0.0f), 128 + 110);
    EXPECT_EQ(OverheadScrollX(128, 60, 1.0f), 128 - 110);
    for (const std::string& line : ExpectedLines("slide")) {
        std::istringstream in(line);
        int32_t h = 0, n = 0;
        uint64_t num = 0, den = 0;
        in >> h >> num >> den >> n;
        EXPECT_EQ(OverheadSlideOffset(h, Progress(num, den)), n) << line;
    }
    EXPECT_EQ(OverheadSlideOffset(15, 0.0f), 15);
    EXPECT_EQ(OverheadSlideOffset(15, 1.0f), -15);
}

TEST(OverheadChat, MessageAndProgress)
{
    OverheadChatMessage m;
    m.Set("hi", 6, 2, 5000);
    EXPECT_EQ(m.text, "hi");
    EXPECT_EQ(m.colourEffect, 6);
    EXPECT_EQ(m.movementEffect, 2);
    EXPECT_EQ(m.endTime, 5000u);
    m.startTime = 4000;
    EXPECT_FLOAT_EQ(OverheadChatProgress(m, 4500), 0.5f);
    // A first draw at or after the end: f is 1 (no division by 0 or a wrapped life).
    m.startTime = 5000;
    EXPECT_EQ(OverheadChatProgress(m, 5000), 1.0f);
    m.startTime = 6000;
    EXPECT_EQ(OverheadChatProgress(m, 6000), 1.0f);
    m.tickCounter = 3;
    m.Clear();
    EXPECT_TRUE(m.text.empty());
    EXPECT_EQ(m.endTime, 0u);
    EXPECT_EQ(m.startTime, 0u);
    EXPECT_EQ(m.tickCounter, 0);
}

TEST(OverheadIcon, HoverRectangle)
{
    struct Case {
        float px, py;
        bool hit;
    };
    const Case cases[] = {
        {100, 50, true},    {118, 50, true},  {118.9f, 68.9f, true}, {119, 50, false}, {99.9f, 50, false},
        {100, 68, true},    {100, 69, false}, {100, 49, false},      {109, 59, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OverheadIcon::HitTest(100, 50, c.px, c.py), c.hit) << c.px << ", " << c.py;
    }
}

TEST(OverheadIcon, HitTestReadsTheQueuedPressBeforeThePointer)
{
    InputLayer layer;
    UiScaleState scale;
    scale.renderToUiFactor = 1.0f;
    MouseCapture mouse(layer, scale);
    const OverheadIcon icon(3, 100, 50);
    mouse.OnMove(118, 60);
    EXPECT_TRUE(icon.HitTest(mouse));
    mouse.OnMove(119.5f, 60);
    EXPECT_FALSE(icon.HitTest(mouse));
    mouse.OnLeftDown(105, 55);
    EXPECT_TRUE(icon.HitTest(mouse)) << "the queued press, not the pointer";
    mouse.PopPress();
    EXPECT_FALSE(icon.HitTest(mouse));
}

// Drawing -------------------------------------------------------------------------------------

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 64;
constexpr int64_t kChatT0 = 90000;

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Quad {
    int32_t x, y;
    uint32_t colour;
};

class OverheadChatGL : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        m_target = test::MakeTarget(kWidth, kHeight, 7);
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        m_face = test::OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13, 100);
        ASSERT_NE(m_face, nullptr);
        m_font = std::make_unique<Font>(&textures, m_face, nullptr);
        m_text.m_batch = m_batch;
        ASSERT_NE(m_font->GetTexture(), nullptr);
        FrameClock::UpdateAt(uint64_t(kChatT0) * 1000000u);
    }
    void TearDown() override
    {
        m_font.reset();
        if (m_renderer) m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    int32_t Width(const std::string& text) const
    {
        return Font::MeasureText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *m_face, -1, false);
    }

    // One frame into the 256 x 64 target cleared to the background (0xRRGGBB); the glyph quads
    // the draw recorded (top-left corner, y downwards, and colour) and the read-back, top row
    // first.
    std::vector<test::Pixel> Draw(const std::function<void()>& draw, std::vector<Quad>* quads = nullptr,
                                  uint32_t background = 0)
    {
        EXPECT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, kWidth, kHeight);
        const auto channel = [background](int shift) { return float((background >> shift) & 0xFFu) / 255.0f; };
        RenderItem item = TargetItem(channel(16), channel(8), channel(0));
        m_batch->PushRenderItem(item);
        m_batch->Flush();
        draw();
        if (quads != nullptr) {
            quads->clear();
            const Batch2DVertex* v = m_batch->QuadVertices();
            for (uint32_t i = 0; i + 3 < m_batch->QuadVertexCount(); i += 4) {
                // A target's vertices count y upwards from its bottom row.
                int32_t x = v[i].x, top = v[i].y;
                for (uint32_t k = 1; k < 4; ++k) {
                    x = std::min<int32_t>(x, v[i + k].x);
                    top = std::max<int32_t>(top, v[i + k].y);
                }
                // The glyphs' own quads: their black shadows are left out.
                if (v[i].colour != 0x000000FFu) quads->push_back({x, kHeight - top, v[i].colour});
            }
        }
        m_batch->PopRenderItem();
        m_main->EndFrame();
        m_renderer->FlushFrame();
        Settle();
        const std::vector<test::Pixel> pixels = test::ReadTarget(*m_main, m_target.get(), kWidth, kHeight);
        std::vector<test::Pixel> rows(pixels.size());
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) rows[size_t(y * kWidth + x)] = test::At(pixels, kWidth, x, kHeight - 1 - y);
        }
        return rows;
    }

    // The message drawn once at (x, y) with the frame clock at now ms.
    std::vector<test::Pixel> DrawMessage(OverheadChatMessage& m, int32_t x, int32_t y, bool effects, int32_t tick,
                                         int64_t now, std::vector<Quad>* quads = nullptr,
                                         const SpriteGlyphMap* map = nullptr, uint32_t background = 0)
    {
        FrameClock::UpdateAt(uint64_t(now) * 1000000u);
        return Draw(
            [&] { DrawOverheadChatText(m, m_renderer.get(), m_text, map, x, y, Width(m.text), *m_font, effects, tick); },
            quads, background);
    }

    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::unique_ptr<Font> m_font;
    TextRenderer m_text;
};

TEST_F(OverheadChatGL, WithoutEffectsTheMessageIsYellowAtTheScriptsCoverageCentredOnX)
{
    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/chat13.txt " + dir + "/chat13.rgba"));
    const std::string text = "Hello, world";
    {
        std::ofstream out(dir + "/chat_cases.txt");
        out << "chat aligned 128 20 0 0 1 0 " << Hex(text) << "\n";  // its black shadow is lost on black
    }
    ASSERT_TRUE(test::RunTextExpected("draw " + dir + "/chat13.txt " + dir + "/chat13.rgba " + dir + "/chat_cases.txt " +
                                      dir));
    const std::vector<uint8_t> want = FileBytes(dir + "/chat.grey");
    ASSERT_EQ(want.size(), size_t(kWidth * kHeight));
    OverheadChatMessage m;
    m.Set(text, 1, 1, uint64_t(kChatT0 + 3000));  // effects that are not drawn
    const std::vector<test::Pixel> got = DrawMessage(m, 128, 20, false, 7, kChatT0);
    int differing = 0, ink = 0, full = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const test::Pixel& p = got[i];
        ink += want[i] != 0 ? 1 : 0;
        full += want[i] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 0 ? 1 : 0;
        if ((std::abs(int(p[0]) - int(want[i])) > 2 || std::abs(int(p[1]) - int(want[i])) > 2 || p[2] != 0) &&
            ++differing <= 4) {
            ADD_FAILURE() << "at (" << i % kWidth << ", " << i / kWidth << "): " << int(p[0]) << " " << int(p[1]) << " "
                          << int(p[2]) << ", script grey " << int(want[i]);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink, 100);
    EXPECT_GT(full, 10) << "fully covered pixels are 0xFFFF00";
    EXPECT_EQ(m.tickCounter, 0) << "draws without effects count no tick";
    EXPECT_EQ(m.startTime, uint64_t(kChatT0));
}

// Every kind of chat draw gives its glyphs an opaque black shadow at (+1, +1). On a coloured
// target each channel is text_expected.py's blend of the shadow (grey 0) and the glyph (that
// channel of the message colour) over the background's channel; outside the clip of the scroll
// and the slide the background stays.
TEST_F(OverheadChatGL, EveryChatDrawHasAnOpaqueBlackShadowOnAColouredTarget)
{
    constexpr uint32_t kBackground = 0x4080C0u;
    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/shadow13.txt " + dir +
                                      "/shadow13.rgba"));
    int32_t ascent = 0, descent = 0;
    {
        std::ifstream table(dir + "/shadow13.txt");
        for (std::string line; std::getline(table, line);) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "line") in >> ascent >> descent;
        }
    }
    ASSERT_GT(ascent, 0);
    std::map<int32_t, std::string> wave;  // the wave's offsets on a fresh message, by character
    for (const std::string& line : ExpectedLines("offset")) {
        std::istringstream in(line);
        int32_t effect = 0, ticks = 0, index = 0, dx = 0, dy = 0;
        uint64_t num = 0, den = 0;
        in >> effect >> ticks >> num >> den >> index >> dx >> dy;
        if (effect == 1 && ticks == 0 && num == 0) wave[index] = std::to_string(dx) + "," + std::to_string(dy);
    }
    const int32_t x = 128, y = 20;
    struct Case {
        const char* name;
        bool effects;
        int32_t colourEffect, movement;
        uint32_t colour;
        const char* text;
    };
    const Case cases[] = {
        {"plain", false, 1, 1, 0xFFFF00FFu, "Hello, world"},  // its effects are not drawn
        {"wave", true, 2, 1, 0x00FF00FFu, "Hello, world"},
        {"other", true, 3, 0, 0x00FFFFFFu, "Hello, world"},
        {"scroll", true, 1, 4, 0xFF0000FFu, "Scrolling along, far and wide"},
        {"slide", true, 4, 5, 0xFF00FFFFu, "Sliding in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text;
        const bool timed = c.movement == 4 || c.movement == 5;
        // The wave is a run with its baseline at y; the others a centred line whose top is y.
        // Scroll and slide are drawn halfway through their life: the scroll's centre is then x,
        // the slide is in place.
        std::string offsets = "-";
        if (c.effects && c.movement == 1) {
            ASSERT_GE(wave.size(), text.size());
            offsets.clear();
            for (size_t i = 0; i < text.size(); ++i) offsets += (i ? "," : "") + wave[int32_t(i)];
        }
        {
            std::ofstream out(dir + "/shadow_cases.txt");
            for (int k = 0; k < 3; ++k) {
                const uint32_t glyph = (c.colour >> (24 - 8 * k)) & 0xFFu;
                const uint32_t ground = (kBackground >> (16 - 8 * k)) & 0xFFu;
                out << c.name << k << (offsets != "-" ? " run " : " aligned ") << x << " " << y << " 0 0 1 0 "
                    << Hex(text) << " " << glyph << " " << ground << " " << offsets << "\n";
            }
        }
        ASSERT_TRUE(test::RunTextExpected("draw " + dir + "/shadow13.txt " + dir + "/shadow13.rgba " + dir +
                                          "/shadow_cases.txt " + dir));
        std::vector<uint8_t> want[3];
        for (int k = 0; k < 3; ++k) {
            want[k] = FileBytes(dir + "/" + c.name + std::to_string(k) + ".grey");
            ASSERT_EQ(want[k].size(), size_t(kWidth * kHeight));
        }
        // The clip: left, top, right, bottom (right and bottom outside).
        int32_t clip[4] = {0, 0, kWidth, kHeight};
        const int32_t width = Width(text);
        if (c.movement == 4 && c.effects) {
            ASSERT_GT(width, 100);
            clip[0] = x - 50, clip[1] = y - descent, clip[2] = x + 50, clip[3] = y + ascent;
        } else if (c.movement == 5 && c.effects) {
            clip[0] = x - width / 2, clip[1] = y, clip[2] = x - width / 2 + width, clip[3] = y + ascent + descent;
        }

        OverheadChatMessage m;
        m.Set(text, c.colourEffect, c.movement, uint64_t(kChatT0 + (timed ? 10000 : 3000)));
        if (timed) DrawMessage(m, x, y, true, 1, kChatT0, nullptr, nullptr, kBackground);  // its first draw
        const std::vector<test::Pixel> got =
            DrawMessage(m, x, y, c.effects, 2, kChatT0 + (timed ? 5000 : 0), nullptr, nullptr, kBackground);
        int differing = 0, shadowOnly = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int32_t px = int32_t(i % kWidth), py = int32_t(i / kWidth);
            const bool inside = px >= clip[0] && px < clip[2] && py >= clip[1] && py < clip[3];
            bool darker = true;
            for (int k = 0; k < 3; ++k) {
                const int ground = int((kBackground >> (16 - 8 * k)) & 0xFFu);
                const int expected = inside ? int(want[k][i]) : ground;
                darker = darker && expected <= ground - 30;
                if (std::abs(int(got[i][k]) - expected) > 2 && ++differing <= 4) {
                    ADD_FAILURE() << "at (" << px << ", " << py << ") channel " << k << ": " << int(got[i][k])
                                  << ", expected " << expected;
                }
            }
            shadowOnly += darker ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(shadowOnly, 10) << "pixels only the shadow covers";
    }
}

TEST_F(OverheadChatGL, TheFlashCountsOnlyDrawsWithEffectsInDistinctTicks)
{
    OverheadChatMessage m;
    m.Set("ab", 6, 0, uint64_t(kChatT0 + 100000));
    std::vector<Quad> quads;
    // tick: the tick of each draw; effects: drawn with effects; red: the colour is red.
    struct Step {
        int32_t tick;
        bool effects;
        bool red;
    };
    std::vector<Step> steps;
    for (int32_t t = 1; t <= 10; ++t) steps.push_back({t, true, true});   // counts 0..9: red
    steps.push_back({10, true, false});                                    // count 10: yellow, same tick
    steps.push_back({11, false, false});                                   // not counted
    for (int32_t t = 12; t <= 20; ++t) steps.push_back({t, true, false});  // counts 10..18
    steps.push_back({21, true, false});                                    // count 19
    steps.push_back({22, true, true});                                     // count 20: red again
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        DrawMessage(m, 128, 20, s.effects, s.tick, kChatT0 + 10, &quads);
        ASSERT_FALSE(quads.empty());
        const uint32_t colour = s.effects ? (s.red ? 0xFF0000FFu : 0xFFFF00FFu) : 0xFFFF00FFu;
        EXPECT_EQ(quads[0].colour, colour);
    }
    EXPECT_EQ(m.tickCounter, 21);
}

TEST_F(OverheadChatGL, WavesAndShakeMoveEachGlyphByTheScriptsOffsets)
{
    const std::string text = "Waving hello";
    // The moving run has its baseline at y, the still message the top of its line there: the
    // moved glyphs sit higher by the baseline's depth below the line top (A - D for type-2
    // faces, else L), from the script's face table.
    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/wave13.txt " + dir + "/wave13.rgba"));
    int32_t type = -1, ascent = 0, descent = 0, lineHeight = 0;
    {
        std::ifstream table(dir + "/wave13.txt");
        for (std::string line; std::getline(table, line);) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "type") in >> type;
            if (key == "line") in >> ascent >> descent >> lineHeight;
        }
    }
    ASSERT_NE(type, -1) << "no face type in the script's table";
    ASSERT_GT(lineHeight, 0);
    const int32_t baselineDepth = type == 2 ? ascent - descent : lineHeight;
    std::vector<Quad> plain, moved;
    OverheadChatMessage still;
    still.Set(text, 0, 0, uint64_t(kChatT0 + 1000));
    DrawMessage(still, 128, 20, true, 1, kChatT0, &plain);
    ASSERT_EQ(plain.size(), text.size() - 1) << "one quad per glyph but the space";
    // The offsets of the expected table at ticks 0, 7 and 33 (counted draws) and f 0 or 1/5.
    struct Case {
        int32_t effect, ticks;
        uint64_t num, den;
    };
    const Case cases[] = {{1, 0, 0, 1}, {1, 7, 0, 1}, {2, 0, 0, 1}, {2, 33, 0, 1}, {3, 0, 0, 1}, {3, 7, 1, 5}};
    std::map<std::string, std::pair<int32_t, int32_t>> expected;
    for (const std::string& line : ExpectedLines("offset")) {
        std::istringstream in(line);
        std::string e, t, n, d, i;
        int32_t dx = 0, dy = 0;
        in >> e >> t >> n >> d >> i >> dx >> dy;
        expected[e + " " + t + " " + n + " " + d + " " + i] = {dx, dy};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << " ticks " << c.ticks);
        OverheadChatMessage m;
        m.Set(text, 0, c.effect, uint64_t(kChatT0 + c.den * 1000));
        m.startTime = uint64_t(kChatT0);
        m.tickCounter = c.ticks;
        m.lastTick = 5;
        DrawMessage(m, 128, 20, true, 5, int64_t(kChatT0 + c.num * 1000), &moved);
        ASSERT_EQ(moved.size(), plain.size());
        size_t glyph = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') continue;
            const std::string key = std::to_string(c.effect) + " " + std::to_string(c.ticks) + " " +
                                    std::to_string(c.num) + " " + std::to_string(c.den) + " " + std::to_string(i);
            ASSERT_TRUE(expected.count(key)) << key;
            EXPECT_EQ(moved[glyph].x - plain[glyph].x, expected[key].first) << "character " << i;
            EXPECT_EQ(moved[glyph].y - plain[glyph].y, expected[key].second - baselineDepth) << "character " << i;
            ++glyph;
        }
        EXPECT_EQ(m.tickCounter, c.ticks) << "the same tick as the last counted draw";
    }
}

TEST_F(OverheadChatGL, ScrollStaysInsideItsWindowAndSlideIsInPlaceMidway)
{
    const std::string text = "Scrolling along, far and wide";
    ASSERT_GT(Width(text), 100);
    const int32_t x = 128;
    for (uint64_t num : {0u, 2u, 3u, 5u, 7u, 10u}) {
        SCOPED_TRACE(num);
        OverheadChatMessage m;
        m.Set(text, 0, 4, uint64_t(kChatT0 + 10000));
        m.startTime = uint64_t(kChatT0);
        const std::vector<test::Pixel> got = DrawMessage(m, x, 20, true, 1, int64_t(kChatT0 + num * 1000));
        int inside = 0;
        for (int32_t py = 0; py < kHeight; ++py) {
            for (int32_t px = 0; px < kWidth; ++px) {
                const test::Pixel& p = got[size_t(py * kWidth + px)];
                if (p[0] == 0 && p[1] == 0) continue;
                if (px < x - 50 || px >= x + 50) {
                    ADD_FAILURE() << "glyph pixel at " << px << ", " << py;
                    return;
                }
                ++inside;
            }
        }
        if (num == 5) {
            EXPECT_GT(inside, 50) << "midway the text crosses the window";
        }
        EXPECT_EQ(m_renderer->Clip().left, -1) << "the clip is put back";
    }
    // Slide, s 75: drawn in place, as without a movement, inside the window from y to y + h.
    std::vector<Quad> plain, slid;
    OverheadChatMessage still;
    still.Set("Slide", 0, 0, uint64_t(kChatT0 + 1000));
    DrawMessage(still, x, 20, true, 1, kChatT0, &plain);
    OverheadChatMessage m;
    m.Set("Slide", 0, 5, uint64_t(kChatT0 + 2000));
    m.startTime = uint64_t(kChatT0);
    DrawMessage(m, x, 20, true, 1, kChatT0 + 1000, &slid);
    ASSERT_EQ(slid.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(slid[i].x, plain[i].x);
        // The window's top is the line's top: ink above it is cut.
        EXPECT_EQ(slid[i].y, std::max(plain[i].y, 20));
    }
}

TEST_F(OverheadChatGL, TheGlyphMapConvertsOnlyWhenEnabled)
{
    SpriteGlyphMap map;
    ASSERT_TRUE(map.Add("!", 5, 0));
    OverheadChatMessage m;
    m.Set("a!b", 0, 0, uint64_t(kChatT0 + 1000));
    std::vector<Quad> quads;
    DrawMessage(m, 128, 20, true, 1, kChatT0, &quads, &map);
    EXPECT_EQ(quads.size(), 3u) << "disabled: the key is drawn as text";
    map.SetEnabled(1);
    DrawMessage(m, 128, 20, true, 2, kChatT0, &quads, &map);
    EXPECT_EQ(quads.size(), 2u) << "enabled: the key became a sprite tag (its sprite is not loaded)";
    EXPECT_EQ(m.text, "a!b") << "the message keeps its text";
}

TEST_F(OverheadChatGL, IconTextureIsReadyOnceItHasPageSlotAndId)
{
    TextureManager& textures = m_renderer->Textures();
    OverheadIcon missing(987654, 10, 20);
    EXPECT_FALSE(missing.IsTextureReady(*m_renderer));
    EXPECT_FALSE(missing.texture);
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0xFF);
    const TextureHandle made = textures.CreateTexture(pixels.data(), 4, 4, 0, {});
    ASSERT_TRUE(made);
    OverheadIcon icon(int32_t(made->id), 10, 20);
    EXPECT_TRUE(icon.IsTextureReady(*m_renderer));
    EXPECT_EQ(icon.texture, made);
    // A kept handle without a slot, or without an id, is not ready.
    OverheadIcon unplaced(int32_t(made->id), 0, 0);
    unplaced.texture = MakeTextureEntry(made->id);
    EXPECT_FALSE(unplaced.IsTextureReady(textures));
    unplaced.texture->page = made->page;
    unplaced.texture->slot = made->slot;
    EXPECT_TRUE(unplaced.IsTextureReady(textures));
    unplaced.texture->id = -1;
    EXPECT_FALSE(unplaced.IsTextureReady(textures));
    // The upload runs on the render thread before the pages go.
    Draw([] {});
}

}  // namespace
}  // namespace mrv
