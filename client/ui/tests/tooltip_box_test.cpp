// The tooltip box on Mesa: its size and place, the frame drawn from three sprites made in the
// texture manager (the corner mirrored into all four corners), nothing until the sprites and
// the font are ready or without a text, and the resources resolved again after device loss.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"
#include "client/ui/TooltipBox.h"
#include "client/ui/components/tests/PackedSprites.h"

namespace mrv {
namespace {

TEST(TooltipBoxPlace, AlignmentsInsideTheMargins)
{
    const TooltipBox::Margins margins{10, 20, 30, 40};
    struct Case {
        int32_t alignX, alignY;
        int32_t x, y;
    };
    // free x = 1280 - 10 - 30 - 100 = 1140, free y = 720 - 20 - 40 - 50 = 610.
    for (const auto& [c, wantX, wantY] : std::vector<std::tuple<Case, int32_t, int32_t>>{
             {{1, 1, 0, 0}, 580, 325}, {{0, 0, 7, 9}, 17, 29}, {{2, 2, 0, 0}, 1150, 630}, {{1, 2, 0, 0}, 580, 630}}) {
        const TooltipBox::Box box = TooltipBox::Place(c.alignX, c.alignY, c.x, c.y, 100, 50, 1280, 720, margins);
        EXPECT_EQ(std::pair(box.x, box.y), std::pair(wantX, wantY)) << c.alignX << " " << c.alignY;
    }
    TooltipBox tooltip(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(tooltip.Measure(40, 15, 3).width, 50) << "40 + 2 x 3 + 4";
    tooltip.Set(0, 0, 0, 0, 80, 30, -1, -1, -1, 0, -1);
    EXPECT_EQ(tooltip.Measure(40, 15, 3).width, 80) << "the minimum width";
    EXPECT_EQ(tooltip.Measure(40, 15, 3).height, 30);
    EXPECT_FALSE(tooltip.Prepare()) << "no sprites, no font";
}

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kGreen = 0x00FF00FFu, kGrey = 0x404040FFu;

class TooltipDrawing : public test::Batch2DFixture {
protected:
    // The three frame sprites, written once by the content packer. Corner 4 x 4: red at its
    // top-left texel, blue elsewhere; edge 3 x 3 green; background 2 x 2 grey.
    static void SetUpTestSuite()
    {
        std::vector<uint32_t> corner(16, kBlue >> 8);
        corner[0] = kRed >> 8;
        s_frame = test::PackSprites({test::DirectSpriteJson(4, 4, corner),
                                     test::DirectSpriteJson(3, 3, std::vector<uint32_t>(9, kGreen >> 8)),
                                     test::DirectSpriteJson(2, 2, std::vector<uint32_t>(4, kGrey >> 8))});
    }
    static void TearDownTestSuite() { s_frame.clear(); }
    static inline std::vector<Image> s_frame;

    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        ASSERT_EQ(s_frame.size(), 3u);
        m_corner = test::SpriteTexture(textures, s_frame[0]);
        m_edge = test::SpriteTexture(textures, s_frame[1]);
        m_background = test::SpriteTexture(textures, s_frame[2]);
        ASSERT_TRUE(m_corner && m_edge && m_background);
        // The page uploads are replayed before any test can end and drop the pages.
        Settle();
        Settle();

        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        m_face = test::OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13);
        ASSERT_NE(m_face, nullptr);
        m_fonts = std::make_unique<FontRegistry>(&textures, nullptr, [this](int32_t id) {
            return id == 0 ? m_face : std::shared_ptr<FontFace>();
        });
        m_text.m_batch = m_batch;
        m_tooltip = std::make_unique<TooltipBox>(m_renderer.get(), nullptr, nullptr, m_fonts.get());
        m_tooltip->SetTextRenderer(&m_text);
    }
    void TearDown() override
    {
        m_tooltip.reset();
        m_fonts.reset();
        m_corner.reset();
        m_edge.reset();
        m_background.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    static int32_t Id(const TextureHandle& handle) { return int32_t(handle->id); }

    std::vector<test::Pixel> DrawBox()
    {
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            m_tooltip->Draw({0, 0, 0, 0});
        });
        return Pixels();
    }
    static uint32_t Rgb(const test::Pixel& p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

    TextureHandle m_corner, m_edge, m_background;
    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::unique_ptr<FontRegistry> m_fonts;
    TextRenderer m_text;
    std::unique_ptr<TooltipBox> m_tooltip;
};

TEST_F(TooltipDrawing, FrameCornersBackgroundAndText)
{
    m_tooltip->SetText("Hello");
    m_tooltip->Set(0, 0, 20, 30, 100, 40, Id(m_corner), Id(m_edge), Id(m_background), 0xffffff, 0);
    const auto pixels = DrawBox();
    const TooltipBox::Box box = m_tooltip->LastBox();
    ASSERT_EQ(std::tuple(box.x, box.y, box.width, box.height), std::tuple(20, 30, 100, 40));
    const int32_t right = box.x + box.width - 1, bottom = box.y + box.height - 1;
    // The red texel lands in the outer corner of each corner: mirrored both ways.
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
             {box.x, box.y}, {right, box.y}, {box.x, bottom}, {right, bottom}}) {
        EXPECT_EQ(Rgb(At(pixels, x, y)), 0xff0000u) << x << ", " << y;
    }
    EXPECT_EQ(Rgb(At(pixels, box.x + 3, box.y + 3)), 0x0000ffu);
    EXPECT_EQ(Rgb(At(pixels, right - 3, bottom - 3)), 0x0000ffu);
    // Edges between the corners, the background inside, nothing outside.
    EXPECT_EQ(Rgb(At(pixels, box.x + 1, box.y + 20)), 0x00ff00u) << "left edge";
    EXPECT_EQ(Rgb(At(pixels, right - 1, box.y + 20)), 0x00ff00u) << "right edge";
    EXPECT_EQ(Rgb(At(pixels, box.x + 10, box.y + 1)), 0x00ff00u) << "top edge";
    EXPECT_EQ(Rgb(At(pixels, box.x + 10, bottom - 1)), 0x00ff00u) << "bottom edge";
    EXPECT_EQ(Rgb(At(pixels, box.x + 8, box.y + 8)), 0x404040u) << "background";
    EXPECT_EQ(Rgb(At(pixels, box.x - 1, box.y + 20)), 0u);
    EXPECT_EQ(Rgb(At(pixels, right + 1, box.y + 20)), 0u);
    // White text, centred: ink around the middle only.
    int32_t ink = 0, minX = 1 << 20, maxX = 0;
    for (int32_t y = box.y + 6; y < bottom - 5; ++y) {
        for (int32_t x = box.x + 6; x < right - 5; ++x) {
            if (At(pixels, x, y)[0] > 200 && At(pixels, x, y)[2] > 200) {
                ++ink;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    }
    EXPECT_GT(ink, 20);
    EXPECT_NEAR((minX + maxX) / 2, box.x + box.width / 2, 3);
}

TEST_F(TooltipDrawing, NothingUntilReadyOrWithoutTextAndAgainAfterDeviceLoss)
{
    // Sprite 77 has no archive behind it: it stays pending.
    m_tooltip->SetText("Hello");
    m_tooltip->Set(0, 0, 20, 30, 0, 0, 77, Id(m_edge), Id(m_background), 0xffffff, 0);
    auto pixels = DrawBox();
    EXPECT_EQ(Rgb(At(pixels, 25, 35)), 0u);
    EXPECT_EQ(m_tooltip->LastBox().width, 0) << "not drawn while a sprite loads";
    m_tooltip->Set(0, 0, 20, 30, 0, 0, Id(m_corner), Id(m_edge), Id(m_background), 0xffffff, 5);
    DrawBox();
    EXPECT_EQ(m_tooltip->LastBox().width, 0) << "nor without its font";

    m_tooltip->Set(0, 0, 20, 30, 0, 0, Id(m_corner), Id(m_edge), Id(m_background), 0xffffff, 0);
    m_tooltip->SetText("");
    pixels = DrawBox();
    EXPECT_EQ(Rgb(At(pixels, 20, 30)), 0u) << "an empty text draws nothing";

    // A long text wraps at 250 pixels; the box is its widest line plus the frame.
    m_tooltip->SetText("A longer tooltip text that cannot fit on one line of two hundred and fifty pixels");
    DrawBox();
    const int32_t wide = m_tooltip->LastBox().width;
    EXPECT_LE(wide, 250 + 2 * 3 + 4);
    EXPECT_GT(wide, 150);
    EXPECT_GT(m_tooltip->LastBox().height, 2 * 15);

    // A frame of no pixels has no tiles: an empty edge draws nothing at all, an empty
    // background leaves the inside as it was.
    const auto emptied = [](const TextureHandle& handle, int32_t width) {
        const TextureSlotRecord slot = handle->page->GetSlot(handle->slot);
        handle->page->SetSlotRecord(handle->slot, slot.allocationKey, slot.rect, slot.margins, slot.border, width,
                                    slot.height);
        return slot.width;
    };
    m_tooltip->SetText("Hello");
    const int32_t edgeWidth = emptied(m_edge, 0);
    m_tooltip->Set(0, 0, 20, 30, 100, 40, Id(m_corner), Id(m_edge), Id(m_background), 0xffffff, 0);
    pixels = DrawBox();
    EXPECT_EQ(Rgb(At(pixels, 20, 30)), 0u) << "an edge frame of width 0";
    emptied(m_edge, edgeWidth);
    const int32_t backgroundWidth = emptied(m_background, 0);
    pixels = DrawBox();
    EXPECT_EQ(Rgb(At(pixels, 20, 30)), 0xff0000u);
    EXPECT_EQ(Rgb(At(pixels, 28, 38)), 0u) << "no background tiles";
    emptied(m_background, backgroundWidth);

    m_tooltip->OnDeviceLost();
    pixels = DrawBox();
    EXPECT_EQ(Rgb(At(pixels, 20, 30)), 0xff0000u) << "resolved again at the next draw";
}

}  // namespace
}  // namespace mrv
