// The option menu drawn on Mesa and read back: the plain box's fills, outline and rows where
// the tick reads them (Cancel in the bottom row, the hovered row yellow), the grouped flag that
// hides the rows, the framed box's highlight bar and transparent background, and the click
// cross's frames and fading alphas.
#include <gtest/gtest.h>

#include <map>

#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/text/FontRegistry.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/menu/MinimenuSettings.h"
#include "client/ui/menu/tests/MenuTestSupport.h"

namespace mrv {
namespace {

// A menu host that can be drawn with: the batch and text renderer are borrowed from the fixture,
// while sprites, icon and cross are set by the tests that need them and stay null or empty
// otherwise.
class DrawHost final : public test::MenuTestHost {
public:
    Batch2D* MenuBatch() const override { return batch; }
    TextRenderer* MenuTextRenderer() const override { return text; }
    std::shared_ptr<SpriteSet> CrossSpriteSet(int32_t) const override { return cross; }
    TextureHandle GetSpriteTexture(int32_t spriteId) const override
    {
        // find, unlike operator[], adds nothing to the map; an unknown id gives a null handle.
        const auto it = sprites.find(spriteId);
        return it != sprites.end() ? it->second : nullptr;
    }
    TextureHandle TrailingIconTexture() const override { return trailing; }
    // Must match the 6 x 6 icon texture made in the sprite test, since the row's width is checked
    // with this number; -1 stands for no icon.
    int32_t TrailingIconWidth() const override { return trailing != nullptr ? 6 : -1; }
    std::map<int32_t, TextureHandle> sprites;
    TextureHandle trailing;

    Batch2D* batch = nullptr;
    TextRenderer* text = nullptr;
    std::shared_ptr<SpriteSet> cross;
};

// The brightest channel, so 0 means that the pixel is exactly black.
int32_t Lum(const test::Pixel& p) { return std::max({int(p[0]), int(p[1]), int(p[2])}); }
bool Near(const test::Pixel& p, uint32_t rgb, int tolerance = 2)
{
    // Channels are compared as signed ints, since an unsigned difference would wrap below zero.
    // 0x5D5447 is (93, 84, 71), so with tolerance 2 a red from 91 to 95 passes.
    return std::abs(int(p[0]) - int(rgb >> 16 & 0xFF)) <= tolerance && std::abs(int(p[1]) - int(rgb >> 8 & 0xFF)) <= tolerance &&
           std::abs(int(p[2]) - int(rgb & 0xFF)) <= tolerance;
}

class MenuDrawing : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        ASSERT_TRUE(m_font.Load());
        std::shared_ptr<FontFace> face = m_font.font->Face();
        // Font id 0 is the one id with a face. The host takes its font from this registry, so box
        // layout and the test's measures rest on the same face.
        m_fonts = std::make_unique<FontRegistry>(&textures, nullptr, [face](int32_t id) { return id == 0 ? face : nullptr; });
        m_text.m_batch = m_batch;
        m_host.batch = m_batch;
        m_host.text = &m_text;
        m_host.font = m_fonts->GetFont(0, nullptr);
        ASSERT_NE(m_host.font, nullptr);
        // The menu is told that the screen is as large as the render target, so its coordinates
        // can be used directly as pixel positions.
        m_host.screenWidth = test::kSize;
        m_host.screenHeight = test::kSize;
        m_host.objectDefaults.menuShowsSingleEntry = true;
        m_menu.OnMainStateChange(0, 30);
    }
    void TearDown() override
    {
        // The cross settings are set through a free function and not on the fixture's own objects,
        // so what the cross test changes is put back here for the tests after it.
        SetClickCross(ClickCrossSettings::kDefaultSet, 5, false);
        // The cross frames hold textures and the font comes from the registry, so both are let go
        // before the registry, the pages and the renderer.
        m_host.cross.reset();
        m_host.font.reset();
        m_fonts.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }
    // Entries filed here share priority 3 and have no sprite list. The sprite test calls AddEntry
    // itself because it needs a different second flag and a list of ids.
    void File(const std::string& verb, const std::string& target, int32_t action)
    {
        m_menu.AddEntry(verb, target, -1, GetMinimenuAction(action), nullptr, 0, 0, 0, 0, true, false, -1, false, false,
                        nullptr, false, 3);
    }
    // Two frames over a black quad (a frame without draws leaves the target as it was); the
    // glyph page is uploaded by the first.
    std::vector<test::Pixel> Frames(const std::function<void()>& draw)
    {
        // The callback runs inside the frame after the quad, so what it draws lies on black;
        // pixels are read after the second pass.
        for (int i = 0; i < 2; ++i) {
            Frame([&](Batch2D& batch) {
                batch.DrawQuad(0, 0, test::kSize, test::kSize, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
                draw();
            });
        }
        return Pixels();
    }
    std::vector<test::Pixel> Draw() { return Frames([&] { m_menu.Draw(); }); }
    // Columns with ink (white or yellow text) in the pixel rows [top, top + height) of the box.
    struct Ink {
        // yellow and white count pixels. maxX stays at -1 when there is no ink, which is what the
        // tests check for an empty row.
        int32_t minX = 1 << 20, maxX = -1, yellow = 0, white = 0;
    };
    Ink InkIn(const std::vector<test::Pixel>& pixels, int32_t x0, int32_t x1, int32_t top, int32_t height)
    {
        Ink ink;
        for (int32_t y = top; y < top + height; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                const test::Pixel p = At(pixels, x, y);
                // White and yellow differ in blue alone. Blended glyph edges fall between the
                // limits and count as neither, so measured ink may end a pixel or so inside the
                // glyph. The fills 0x5D5447 and 0x806040 have too little red to count.
                const bool yellow = p[0] > 200 && p[1] > 200 && p[2] < 90;
                const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
                if (!yellow && !white) continue;
                ink.yellow += yellow;
                ink.white += white;
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
            }
        }
        return ink;
    }

    test::MenuFont m_font;
    std::unique_ptr<FontRegistry> m_fonts;
    TextRenderer m_text;
    DrawHost m_host;
    // Keeps a pointer to m_host, which must stay declared before it.
    Minimenu m_menu{nullptr, &m_host};
};

TEST_F(MenuDrawing, ThePlainBoxDrawsItsRowsWhereTheTickReadsThem)
{
    File("Walk here", "", 23);
    File("Take", "Coins", 18);
    m_menu.Build();
    m_menu.Open(40.0f, 30.0f);
    ASSERT_TRUE(m_menu.IsOpen());
    // The third entry is Cancel, which the test did not file.
    ASSERT_EQ(m_menu.Entries().size(), 3u);
    const Minimenu::Box box = m_menu.MainBox();
    // T is the height of the title band and R that of a row. With an ascent of 12 and a descent of
    // 4, T is 18 and R is 16, so rows start 18, 34 and 50 pixels below the box's top.
    const int32_t T = m_font.ascent + 6, R = m_font.ascent + m_font.descent;
    ASSERT_GT(R, 0);
    // The reads below go down to the box's last row, so the box has to fit on the target.
    ASSERT_LE(box.y + box.height, test::kSize);
    // The mouse over the middle row (from the top: the last entry, then the middle one).
    m_host.Move(float(box.x + box.width - 4), float(box.y + T + R + R / 2));
    const std::vector<test::Pixel> pixels = Draw();

    EXPECT_TRUE(Near(At(pixels, box.x, box.y + box.height / 2), 0x5D5447)) << "the box's own column";
    EXPECT_TRUE(Near(At(pixels, box.x + box.width - 1, box.y), 0x5D5447));
    EXPECT_TRUE(Near(At(pixels, box.x + box.width - 3, box.y + 2), 0x000000)) << "the title band";
    EXPECT_TRUE(Near(At(pixels, box.x + box.width - 3, box.y + T), 0x000000));
    EXPECT_TRUE(Near(At(pixels, box.x + 1, box.y + T + 4), 0x000000)) << "the outline's left side";
    EXPECT_TRUE(Near(At(pixels, box.x + box.width - 2, box.y + T + 4), 0x000000)) << "its right side";
    EXPECT_TRUE(Near(At(pixels, box.x + box.width / 2, box.y + box.height - 2), 0x000000)) << "its bottom";
    EXPECT_TRUE(Near(At(pixels, box.x + box.width / 2, box.y + box.height - 1), 0x5D5447));
    EXPECT_FALSE(Near(At(pixels, -1 + box.x, box.y + 4), 0x5D5447)) << "nothing left of the box";

    // Rows top-down: the last entry (Take Coins), Walk here, Cancel; the hovered one yellow.
    const std::vector<std::string> texts = {m_menu.ComposeEntryText(*m_menu.Entries()[2]),
                                            m_menu.ComposeEntryText(*m_menu.Entries()[1]), "Cancel"};
    // Measured apart from the menu and in the order of texts, so widths[r] belongs to row r from
    // the top.
    const std::vector<int> widths = m_font.Widths(texts);
    ASSERT_EQ(widths.size(), 3u);
    for (int32_t r = 0; r < 3; ++r) {
        // Two columns are left out on each side to keep the border and outline out of the count.
        const Ink ink = InkIn(pixels, box.x + 2, box.x + box.width - 2, box.y + T + r * R, R);
        ASSERT_GE(ink.maxX, 0) << "row " << r << " is empty";
        // A row has one colour throughout: the hovered row must have no white ink, the others no
        // yellow.
        EXPECT_EQ(ink.yellow > 0, r == 1) << "row " << r;
        EXPECT_EQ(ink.white > 0, r != 1) << "row " << r;
        EXPECT_GE(ink.minX, box.x + 3) << texts[size_t(r)];
        EXPECT_LE(ink.minX, box.x + 5) << texts[size_t(r)];
        EXPECT_LE(ink.maxX, box.x + 3 + widths[size_t(r)]) << texts[size_t(r)];
        // Text starts 3 pixels inside the box. For a box at x = 40 and a text 50 wide, ink must
        // begin at 43 to 45 and end at 90 to 93.
        EXPECT_GE(ink.maxX, box.x + 3 + widths[size_t(r)] - 3) << texts[size_t(r)];
    }

    // The grouped flag keeps the box, band, outline and title, and hides the rows.
    m_host.Move(0.0f, 0.0f);
    // The cast is unchecked and relies on the menu's default style being the plain one.
    PlainMinimenuStyle* plain = static_cast<PlainMinimenuStyle*>(m_menu.DefaultStyle());
    // Minimenu::Draw takes no flag, so the style is called directly with the same box and entries
    // and the grouped argument true.
    const std::vector<test::Pixel> grouped =
        Frames([&] { plain->Draw(m_menu, box, m_menu.Entries(), true, {}, nullptr, {}); });
    EXPECT_TRUE(Near(At(grouped, box.x, box.y + box.height / 2), 0x5D5447));
    EXPECT_TRUE(Near(At(grouped, box.x + box.width - 3, box.y + 2), 0x000000));
    EXPECT_TRUE(Near(At(grouped, box.x + 1, box.y + T + 4), 0x000000));
    const Ink none = InkIn(grouped, box.x + 2, box.x + box.width - 2, box.y + T, 3 * R);
    EXPECT_EQ(none.white + none.yellow, 0);
}

// Text, then the entry's two sprites, then the trailing icon right of them: a sprite at
// x + advance + measure(text + " ") + its offset + 5, the advance growing by offset + trailing
// space + frame width + a space + 3 per sprite; the icon at the advance + measure(text + " ") + 5.
// The row's width, which the box takes, is the text's measure, offset + width + trailing space
// of each sprite and the icon's width + 4.
TEST_F(MenuDrawing, EntrySpritesAndTheTrailingIconFollowTheText)
{
    // Makes a 6 x 6 opaque texture (36 texels) of one colour, so each image can be found again by
    // its colour. In margins, element 0 is the left one and element 2 the right one.
    auto solid = [&](uint8_t r, uint8_t g, uint8_t b, std::vector<int32_t> margins) {
        std::vector<uint8_t> texels;
        for (int t = 0; t < 36; ++t) texels.insert(texels.end(), {r, g, b, 255});
        return m_renderer->Textures().CreateTexture(texels.data(), 6, 6, 0, margins);
    };
    // Offsets and trailing spaces (left and right margins): 30 and 40, then 2 and 3.
    m_host.sprites = {{1, solid(255, 0, 0, {30, 0, 40, 0})}, {2, solid(0, 255, 0, {2, 0, 3, 0})}};
    m_host.trailing = solid(0, 0, 255, {});
    // A named local, so the pointer given to AddEntry stays valid until the test ends.
    const std::vector<int32_t> ids = {1, 2};
    m_menu.AddEntry("Read", "Book", -1, GetMinimenuAction(18), nullptr, 0, 0, 0, 0, true, true, -1, false, false, &ids,
                    false, 3);
    m_menu.Build();
    m_menu.Open(20.0f, 20.0f);
    ASSERT_TRUE(m_menu.IsOpen());
    const Minimenu::Box box = m_menu.MainBox();
    const int32_t T = m_font.ascent + 6, R = m_font.ascent + m_font.descent;
    const std::string text = m_menu.ComposeEntryText(*m_menu.Entries().back());
    const std::vector<int> widths = m_font.Widths({text + " ", " ", text, "Choose Option"});
    ASSERT_EQ(widths.size(), 4u);
    // Beyond the text this adds 76 for the first sprite, 11 for the second and 10 for the icon, 97
    // in all. A text 70 wide gives a row of 167 and, with the box's 18, a width of 185.
    const int32_t row = widths[2] + (30 + 6 + 40) + (2 + 6 + 3) + (6 + 4);
    ASSERT_GT(row, widths[3]) << "the row, not the title, sets the width";
    EXPECT_EQ(box.width, row + 18);
    const std::vector<test::Pixel> pixels = Draw();
    // The top row (the entry; Cancel below it).
    const int32_t top = box.y + T;
    // Goes column by column, so the first match has the smallest x and, within that column, the
    // smallest y. A colour that is not found gives (-1, -1), which fails the position checks.
    auto leftmost = [&](uint32_t rgb, int32_t y0, int32_t y1) {
        for (int32_t x = 0; x < test::kSize; ++x)
            for (int32_t y = std::max(y0, 0); y < y1; ++y)
                if (Near(At(pixels, x, y), rgb, 8)) return std::pair{x, y};
        return std::pair{-1, -1};
    };
    const auto red = leftmost(0xFF0000, top, top + R);
    const auto green = leftmost(0x00FF00, top, top + R);
    // The search starts one ascent higher than for the sprites because the icon is drawn above the
    // row's top.
    const auto blue = leftmost(0x0000FF, top - m_font.ascent, top + R);
    // The advance after each sprite, with widths[1] the width of a space. For a space 4 wide,
    // first is 83 and second is 83 + 2 + 3 + 6 + 4 + 3 = 101.
    const int32_t first = 30 + 40 + 6 + widths[1] + 3;
    const int32_t second = first + 2 + 3 + 6 + widths[1] + 3;
    EXPECT_EQ(red.first, box.x + widths[0] + 30 + 5);
    EXPECT_EQ(red.second, top);
    EXPECT_EQ(green.first, box.x + first + widths[0] + 2 + 5);
    EXPECT_EQ(blue.first, box.x + second + widths[0] + 5);
    EXPECT_EQ(blue.second, top - m_font.ascent) << "the icon's top at y - ascent";
}

TEST_F(MenuDrawing, TheFramedBoxBarCoversTheSecondRowExactly)
{
    // Rows run from the last entry down, so Drop is on top and Use is the second row, the one
    // hovered below.
    for (const char* verb : {"Take", "Use", "Drop"}) File(verb, "Coins", 18);
    m_menu.Build();
    m_menu.Open(30.0f, 20.0f);
    ASSERT_TRUE(m_menu.IsOpen());
    m_menu.SelectStyle(true);
    auto* framed = static_cast<FramedMinimenuStyle*>(m_menu.ScriptStyle());
    // The colour sits in the upper 24 bits and 255 minus the transparency in the low byte, so
    // transparency 0 gives 0x203040FF. Slot 0 is the background and slot 1 the highlight bar.
    framed->m_colours[0] = int32_t(0x203040u << 8 | (255 - 0));
    framed->m_colours[1] = int32_t(0x806040u << 8 | (255 - 0));
    // Text colours: value 0 for ordinary rows and value 1 for the row under the mouse, checked as
    // white and yellow ink below.
    framed->m_values[0] = 0xFFFFFF;
    framed->m_values[1] = 0xFFFF00;
    framed->m_fontId = 0;
    framed->GetFont();
    // A box made by hand and passed straight to the style, so its edges are known: columns 20 to
    // 169, rows 30 to 149.
    const Minimenu::Box box{20, 30, 150, 120};
    const int32_t T = m_font.ascent + 6, R = m_font.ascent + m_font.descent;
    // Two pixels into the second row. With an ascent of 12 and a descent of 4 the mouse is at y =
    // 66 and the bar must cover 64 to 79.
    m_host.Move(float(box.x + 5), float(box.y + T + R + 2));
    const std::vector<test::Pixel> pixels =
        Frames([&] { framed->Draw(m_menu, box, m_menu.Entries(), false, {}, nullptr, {}); });
    // Close to the right edge, away from the text that starts at the left, so the fill is read and
    // not a glyph.
    const int32_t column = box.x + box.width - 2;
    EXPECT_TRUE(Near(At(pixels, column, box.y + T + R - 1), 0x203040)) << "above the bar";
    EXPECT_TRUE(Near(At(pixels, column, box.y + T + R), 0x806040)) << "the bar's first row";
    EXPECT_TRUE(Near(At(pixels, column, box.y + T + 2 * R - 1), 0x806040)) << "its last";
    EXPECT_TRUE(Near(At(pixels, column, box.y + T + 2 * R), 0x203040)) << "below it";
    EXPECT_TRUE(Near(At(pixels, box.x, box.y + T + R + 1), 0x806040)) << "from x";
    EXPECT_TRUE(Near(At(pixels, box.x + box.width - 1, box.y + T + R + 1), 0x806040)) << "to x + width";
    // The bar ends with the box: column 169 has its colour, column 170 does not.
    EXPECT_FALSE(Near(At(pixels, box.x + box.width, box.y + T + R + 1), 0x806040));
    EXPECT_TRUE(Near(At(pixels, column, box.y + 3), 0x203040)) << "the title band without sprites";
    // The top row shows the last entry: its ink in yellow under the mouse's row only.
    const Ink top = InkIn(pixels, box.x + 2, box.x + box.width - 2, box.y + T, R);
    const Ink second = InkIn(pixels, box.x + 2, box.x + box.width - 2, box.y + T + R, R);
    EXPECT_GT(top.white, 0);
    EXPECT_EQ(top.yellow, 0);
    EXPECT_GT(second.yellow, 0);

    // A background transparency of 255 draws no background at all.
    framed->m_colours[0] = int32_t(0x203040u << 8 | (255 - 255));
    // Without this the highlight bar would still be drawn over the second row.
    m_host.Move(0.0f, 0.0f);
    const std::vector<test::Pixel> clear =
        Frames([&] { framed->Draw(m_menu, box, m_menu.Entries(), false, {}, nullptr, {}); });
    // The black is the quad that Frames draws first, showing through where the background was.
    EXPECT_TRUE(Near(At(clear, column, box.y + T + 2 * R + 3), 0x000000));
    EXPECT_TRUE(Near(At(clear, column, box.y + 3), 0x000000));
}

TEST_F(MenuDrawing, TheClickCrossShowsItsHalfOfTheFramesFading)
{
    // Eight frames of 8 x 8, frame i solid (20 + 25 i, 230 - 20 i, 90).
    auto set = std::make_shared<SpriteSet>();
    // Frames 0 to 3 belong to cross kind 1 and frames 4 to 7 to kind 2.
    set->Resize(8);
    // Runs from (20, 230, 90) for frame 0 to (195, 90, 90) for frame 7. Neighbours differ by 25 in
    // red, still about 6 when faded to alpha 63, so a wrong frame falls outside the tolerance of
    // 3.
    auto rgb = [](int32_t i) { return uint32_t(20 + 25 * i) << 16 | uint32_t(230 - 20 * i) << 8 | 90u; };
    for (int32_t i = 0; i < 8; ++i) {
        std::vector<uint8_t> texels;
        // Texels are fully opaque, so any fading seen comes from the alpha used when drawing.
        for (int t = 0; t < 64; ++t) texels.insert(texels.end(), {uint8_t(rgb(i) >> 16), uint8_t(rgb(i) >> 8), 90, 255});
        set->frames[size_t(i)].width = 8;
        set->frames[size_t(i)].height = 8;
        set->frames[size_t(i)].texture = m_renderer->Textures().CreateTexture(texels.data(), 8, 8, 0, {});
        ASSERT_NE(set->frames[size_t(i)].texture, nullptr);
    }
    m_host.cross = set;
    SetClickCross(ClickCrossSettings::kDefaultSet, 5, true);
    // One alpha for each of the four frames of a kind, falling by 64 each time.
    const std::vector<int32_t> alphas = {255, 191, 127, 63};
    for (int32_t kind : {1, 2}) {
        m_menu.Clear(true);
        // Action 23 gives cross kind 1 and action 18 kind 2; the verb is just a label.
        File(kind == 1 ? "Walk here" : "Take", "", kind == 1 ? 23 : 18);
        // The entry is invoked directly, without opening the box. The coordinates given here
        // become the centre of the cross.
        m_menu.InvokeEntry(m_menu.Entries().back(), 100.0f, 120.0f);
        ASSERT_EQ(m_menu.CrossKind(), kind);
        // Build moves the cross's tick count on, so the loop below stops at ticks 0, 5, 10 and 15,
        // the first tick of each frame at 5 ticks per frame.
        for (int32_t k = 0; k < 4; ++k) {
            while (m_menu.CrossTicks() < k * 5) m_menu.Build();
            const std::vector<test::Pixel> pixels = Draw();
            const int32_t frame = kind == 1 ? k : k + 4;
            const uint32_t c = rgb(frame);
            // Blending over black leaves colour * alpha / 255 in each channel, and the division
            // comes before the shift. Frame 1 at alpha 191 turns (45, 210, 90) into (33, 157, 67).
            const uint32_t want = (c >> 16) * uint32_t(alphas[size_t(k)]) / 255 << 16 |
                                  ((c >> 8) & 0xFF) * uint32_t(alphas[size_t(k)]) / 255 << 8 |
                                  90u * uint32_t(alphas[size_t(k)]) / 255;
            EXPECT_TRUE(Near(At(pixels, 100, 120), want, 3)) << "kind " << kind << " k " << k;
            EXPECT_TRUE(Near(At(pixels, 96, 116), want, 3)) << "the corner at (x - w / 2, y - h / 2)";
            // Centred on x = 100, an 8 wide frame covers columns 96 to 103, so 95 and 104 must
            // stay black.
            EXPECT_EQ(Lum(At(pixels, 95, 120)), 0) << "8 wide";
            EXPECT_EQ(Lum(At(pixels, 104, 120)), 0);
        }
        while (m_menu.CrossTicks() < 20) m_menu.Build();
        const std::vector<test::Pixel> after = Draw();
        EXPECT_EQ(Lum(At(after, 100, 120)), 0) << "cleared at tick 20";
        EXPECT_EQ(m_menu.CrossKind(), 0);
    }

    // Ticks per frame 0 or -5 act as 1: tick 2 shows frame 2, without fading.
    for (int32_t ticks : {0, -5}) {
        SetClickCross(ClickCrossSettings::kDefaultSet, ticks, false);
        m_menu.Clear(true);
        File("Walk here", "", 23);
        m_menu.InvokeEntry(m_menu.Entries().back(), 100.0f, 120.0f);
        m_menu.Build();
        m_menu.Build();
        // Two Builds make tick 2, and at one tick per frame that is frame 2, (70, 190, 90). At 5
        // ticks per frame it would still be frame 0, (20, 230, 90).
        EXPECT_TRUE(Near(At(Draw(), 100, 120), rgb(2), 2)) << ticks;
    }
}

}  // namespace
}  // namespace mrv
