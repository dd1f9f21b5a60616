// Text drawn for real on Mesa: "Hello, world" in DejaVu Sans 13 through the 2-D batch, aligned
// in the four modes, with shadow, underline and strike, and wrapped into a box that cuts it with
// "..."; every pixel of the 256 x 64 target against text_expected.py, which blends FreeType's
// coverage at the positions the drawing rules give. A point behind the camera draws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"

namespace mrv {
namespace {

// Real glyphs are rendered into a small offscreen target and the pixels are read back. The fixture
// builds a chain in order: library, face, a Font over the renderer's textures, and a TextRenderer
// that shares the fixture's batch. Draw wraps one frame around a caller's lambda and returns one
// byte per pixel. The first test exchanges its cases and expected images with the script through
// files in a scratch directory; the second needs no script and relies on primitive counts taken
// inside the frame.
constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 64;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A file that cannot be opened gives an empty vector, which the caller's size check then reports.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two digits per byte, high half first, so "<" (0x3C) becomes "3c". The case file separates its
// fields with spaces, and the texts contain spaces themselves, so they cannot be written there as
// they are. The unsigned loop variable keeps c >> 4 within 0 to 15.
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

// The pointer is borrowed from the string, which must outlive the call that reads it.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class TextDrawTest : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        // The base runs first because the renderer and the batch used below come from it.
        test::Batch2DFixture::SetUp();
        m_target = test::MakeTarget(kWidth, kHeight, 7);
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        m_face = test::OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13, 100);
        ASSERT_NE(m_face, nullptr);
        m_font = std::make_unique<Font>(&textures, m_face, nullptr);
        m_text.m_batch = m_batch;
    }
    void TearDown() override
    {
        // The font goes while the texture manager it was given still exists; the base, which owns
        // the set-up beneath, is torn down last.
        m_font.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    // One frame into the 256 x 64 target, cleared black; its pixels' red channel, top row first.
    std::vector<uint8_t> Draw(const std::function<void()>& draw)
    {
        EXPECT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, kWidth, kHeight);
        RenderItem item = TargetItem(0, 0, 0);
        m_batch->PushRenderItem(item);
        draw();
        m_batch->PopRenderItem();
        m_main->EndFrame();
        // Reading back has to wait until the frame is ended, flushed and settled.
        m_renderer->FlushFrame();
        Settle();
        const std::vector<test::Pixel> pixels = test::ReadTarget(*m_main, m_target.get(), kWidth, kHeight);
        std::vector<uint8_t> red(size_t(kWidth * kHeight));
        for (int32_t y = 0; y < kHeight; ++y) {
            // The rows are read back bottom first, so output row 0 takes row 63. One channel is
            // enough because the text, line and shadow colours are all greys.
            for (int32_t x = 0; x < kWidth; ++x) red[size_t(y * kWidth + x)] = test::At(pixels, kWidth, x, kHeight - 1 - y)[0];
        }
        return red;
    }

    // Members are destroyed in reverse order, so the library, declared first, outlasts the face
    // and the font.
    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::unique_ptr<Font> m_font;
    TextRenderer m_text;
};

TEST_F(TextDrawTest, HelloWorldInkLiesWhereTheScriptPutsFreeTypeCoverage)
{
    const std::string dir = test::ScratchDir();
    // This run writes the glyph files that the "draw" run below takes as input, so it must come
    // first.
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/draw13.txt " + dir + "/draw13.rgba"));
    ASSERT_NE(m_font->GetTexture(), nullptr);

    const std::string hello = "Hello, world";
    // Grey lines: opaque white, 0xFFFFFFFF, is the style's "no line".
    const std::string styled = "<u=c0c0c0>Hello,</u> <str=a0a0a0>world</str>";
    const std::string longer = "Hello, world. Hello, world. Hello, world.";
    struct Case {
        const char* name;
        const char* kind;
        // A shadow of -1 means none; other values are a grey level. Only the wrapped case uses
        // boxHeight, and only the aligned ones pass mode to the renderer.
        int32_t x, y, boxWidth, boxHeight, mode, shadow;
        std::string text;
    };
    // The wrapped box is 16 high: A + H + D and 2H exceed it, so one unwrapped line, cut.
    const Case cases[] = {
        {"left", "aligned", 10, 2, 0, 0, 0, -1, hello},
        {"centred", "aligned", 128, 20, 0, 0, 1, -1, hello},
        {"right", "aligned", 250, 40, 0, 0, 2, -1, hello},
        {"justified", "aligned", 4, 2, 240, 0, 3, -1, hello},
        {"styled", "aligned", 20, 20, 0, 0, 0, 0x80, styled},
        {"wrapped", "wrapped", 0, 40, 120, 16, 0, -1, longer},
    };
    {
        // The inner scope closes the stream, so the whole case file is on disk before the script
        // opens it.
        std::ofstream out(dir + "/draw_cases.txt");
        for (const Case& c : cases) {
            out << c.name << " " << c.kind << " " << c.x << " " << c.y << " " << c.boxWidth << " " << c.boxHeight << " "
                << c.mode << " " << c.shadow << " " << Hex(c.text) << "\n";
        }
    }
    // Results come back as one .grey file per case, named after it, so the names must be unique
    // and free of spaces.
    ASSERT_TRUE(test::RunTextExpected("draw " + dir + "/draw13.txt " + dir + "/draw13.rgba " + dir +
                                      "/draw_cases.txt " + dir));
    for (const Case& c : cases) {
        const std::vector<uint8_t> want = FileBytes(dir + "/" + c.name + ".grey");
        ASSERT_EQ(want.size(), size_t(kWidth * kHeight)) << c.name;
        // The multiplication copies the grey level into the upper three bytes: 0x80 gives
        // 0x80808000, and the OR makes it 0x808080FF.
        const std::optional<uint32_t> shadow =
            c.shadow < 0 ? std::nullopt : std::optional<uint32_t>((uint32_t(c.shadow) * 0x01010100u) | 0xFF);
        const std::vector<uint8_t> got = Draw([&] {
            if (std::strcmp(c.kind, "aligned") == 0) {
                m_text.DrawAlignedText(Bytes(c.text), c.text.size(), c.x, c.y, *m_font, c.boxWidth, uint8_t(c.mode),
                                       kWhite, shadow, false);
            } else {
                m_text.DrawWrappedText(Bytes(c.text), c.text.size(), c.x, c.y, *m_font, c.boxWidth, c.boxHeight, 0, 0,
                                       0, std::nullopt, kWhite, shadow, false);
            }
        });
        int ink = 0, differing = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            ink += want[i] != 0 ? 1 : 0;
            // A difference of up to 2 levels passes. The increment sits behind the && so that only
            // pixels beyond that are counted, and the first four are printed: index 2570 reads as
            // (10, 10).
            if (std::abs(int(got[i]) - int(want[i])) > 2 && ++differing <= 4) {
                ADD_FAILURE() << c.name << " at (" << i % kWidth << ", " << i / kWidth << "): " << int(got[i])
                              << ", script " << int(want[i]);
            }
        }
        EXPECT_EQ(differing, 0) << c.name;
        // Ink is counted in the expected image, since two blank images would otherwise agree.
        EXPECT_GT(ink, 100) << c.name << ": the script drew next to nothing";
    }
}

TEST_F(TextDrawTest, WorldPointBehindTheCameraDrawsNothingInFrontShowsTagsLiterally)
{
    ASSERT_NE(m_font->GetTexture(), nullptr);
    const std::string text = "<b>";
    Matrix4x4 behind;
    behind(3, 3) = -1.0f;  // clip w = -1
    // Both counters start at values the checks reject, so they fail if the lambda never runs.
    uint32_t behindCount = 1, frontCount = 0;
    const std::vector<uint8_t> got = Draw([&] {
        m_text.DrawTextAtWorldPoint(Vector3{0, 0, 0}, Matrix4x4{}, behind, Bytes(text), text.size(), *m_font, kWhite,
                                    std::nullopt);
        behindCount = m_batch->PrimitiveCount();
        // In front: the target's centre, drawn raw: "<", "b" and ">" are three glyph quads.
        m_text.DrawTextAtWorldPoint(Vector3{0, 0, 0}, Matrix4x4{}, Matrix4x4{}, Bytes(text), text.size(), *m_font,
                                    kWhite, std::nullopt);
        // The first call must leave the count at 0, so the 3 expected here belongs to the second
        // call alone.
        frontCount = m_batch->PrimitiveCount();
    });
    EXPECT_EQ(behindCount, 0u);
    EXPECT_EQ(frontCount, 3u);
    int ink = 0;
    for (uint8_t v : got) ink += v != 0 ? 1 : 0;
    // The counts only show that quads were queued; this shows that some of them reached the
    // target.
    EXPECT_GT(ink, 0);
}

}  // namespace
}  // namespace mrv
