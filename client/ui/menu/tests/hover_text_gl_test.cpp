// The hover text over a button with options, drawn on Mesa: the menu's default entry for the
// button becomes the text, and its ink spans what the text tests' python measure gives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/renderer/materials/TextureManager.h"
#include "client/text/FontRegistry.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/menu/tests/MenuTestSupport.h"

namespace mrv {
namespace {

// Answers with fixed values: no attached list, nothing pending or dragged, language 0. The hover
// component is drawn on its own, with no component tree behind it.
class Runtime final : public IComponentRuntime {
public:
    void DrawChildList(const std::vector<ComponentSlot>&, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                       int32_t) override
    {
    }
    const std::vector<ComponentSlot>* AttachedRootList(int32_t) override { return nullptr; }
    bool IsPendingComponent(const Component&) const override { return false; }
    bool IsDragDrawn(const Component&) const override { return false; }
    int32_t ComponentLanguage() const override { return 0; }
    void DropDeferredOps(const Component&) override {}
};

// Hands out the menu, the fonts and the text renderer that the fixture fills in, and null for the
// other services.
class Services final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return menu; }
    Input* ComponentInput() override { return nullptr; }
    FontRegistry* ComponentFonts() const override { return fonts.get(); }
    TextRenderer* ComponentTextRenderer() override { return &text; }

    std::unique_ptr<FontRegistry> fonts;
    TextRenderer text;
    // Borrowed from the fixture, where m_menu is declared before m_services and so outlives it.
    IInterfaceMenu* menu = nullptr;
};

// What the registered getter returns whatever ClientApp it is given. It points into the running
// fixture, so TearDown clears it before that fixture is destroyed.
Services* g_services = nullptr;

class HoverTextDrawing : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with fonts and a getter that were never set.
        ASSERT_TRUE(m_font.Load());
        std::shared_ptr<FontFace> face = m_font.font->Face();
        // The provider knows font id 0 and gives null for other ids, so a component drawn here
        // must have fontId 0. The lambda holds its own reference to the face.
        m_services.fonts =
            std::make_unique<FontRegistry>(&textures, nullptr, [face](int32_t id) { return id == 0 ? face : nullptr; });
        m_services.text.m_batch = m_batch;
        m_services.menu = &m_menu;
        g_services = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_services; });
        m_menu.OnMainStateChange(0, 30);
    }
    void TearDown() override
    {
        // The getter goes before the pointer it reads. The registry was built on the renderer's
        // texture manager, so it is dropped before the pages are reset and the base fixture ends.
        RegisterComponentServices(nullptr);
        g_services = nullptr;
        m_services.fonts.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    test::MenuFont m_font;
    test::MenuTestHost m_host;
    // Keeps the address of m_host, so m_host has to stay declared above it.
    Minimenu m_menu{nullptr, &m_host};
    Services m_services;
    Runtime m_runtime;
};

TEST_F(HoverTextDrawing, TheButtonsDefaultEntryIsDrawnWhereTheMeasurePutsIt)
{
    auto button = std::make_shared<ButtonComponent>(nullptr, 0);
    button->interfaceId = 1;
    button->componentIndex = 2;
    button->opBase = "Lever";
    button->opTexts = {"Pull", "Push"};
    m_menu.AddComponentEntries(button);
    m_menu.Build();
    ASSERT_NE(m_menu.DefaultEntry(), nullptr);
    EXPECT_EQ(m_menu.DefaultEntry()->m_verb, "Pull") << "option 0 heads the button's group";

    HoverTextComponent hover(nullptr, 1406);
    hover.minimenu = m_services.ComponentMinimenu();
    // The getter registered in SetUp ignores its argument and returns g_services, so this
    // pointer's value does not decide which services are found.
    hover.client = reinterpret_cast<ClientApp*>(&m_services);
    hover.width = 240;
    hover.height = 30;
    hover.textStyle.fontId = 0;
    ComponentInput input;
    // The text is composed here and not in Draw: the assertion below reads it before any frame is
    // drawn.
    hover.HandleInput(input, 0, 0);
    // Two options, one of them shown, leave 1 for the count; the wording stays plural for it.
    const std::string want = "Pull Lever<col=ffffff> / 1 more options";
    ASSERT_EQ(hover.textStyle.text, want);

    constexpr int32_t kX = 8, kY = 20;
    // Twice: the glyph page is uploaded by the first frame.
    for (int i = 0; i < 2; ++i) {
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            ComponentDrawArgs args;
            args.batch = &batch;
            args.x = kX;
            args.y = kY;
            args.runtime = &m_runtime;
            hover.Draw(args);
        });
    }
    const std::vector<test::Pixel> pixels = Pixels();
    // Bounds start inverted, so the first lit pixel sets all four, and a maxX still at -1 means
    // that no pixel was lit.
    int32_t minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    for (int32_t y = 0; y < test::kSize; ++y) {
        for (int32_t x = 0; x < test::kSize; ++x) {
            const test::Pixel p = At(pixels, x, y);
            // The brightest channel decides, so coloured and white text count alike and faint
            // glyph edges do not.
            if (std::max({p[0], p[1], p[2]}) <= 64) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // The measure of the text (tags take no width), with the side bearings of its first and
    // last glyphs inside a pixel or two.
    const std::vector<int> widths = m_font.Widths({want, "Pull Lever"});
    ASSERT_EQ(widths.size(), 2u);
    ASSERT_GE(maxX, 0) << "nothing drawn";
    EXPECT_GE(minX, kX);
    EXPECT_LE(minX, kX + 2);
    EXPECT_LE(maxX, kX + widths[0]);
    // With a measure of 200, say, the last inked column must lie from 205 to 208.
    EXPECT_GE(maxX, kX + widths[0] - 3);
    // Vertically within the component, a glyph's top reaching a pixel above the face's ascent.
    EXPECT_GE(minY, kY - 1);
    EXPECT_LT(maxY, kY + hover.height);
    // The entry's own text ends where "Pull Lever" ends: a gap before the white " / 1 more".
    int32_t gapInk = 0;
    for (int32_t y = minY; y <= maxY; ++y) {
        // One column past the measure of "Pull Lever": for a width of 60 that is x = 69. Just the
        // rows that hold ink are looked at.
        const test::Pixel p = At(pixels, kX + widths[1] + 1, y);
        if (std::max({p[0], p[1], p[2]}) > 64) ++gapInk;
    }
    EXPECT_EQ(gapInk, 0) << "the space after \"Lever\"";

    // While the box is open the hover text is not drawn.
    m_host.font = m_font.font;
    m_menu.Open(50, 50);
    // Tells a box that failed to open apart from hover text drawn over an open one.
    ASSERT_TRUE(m_menu.IsOpen());
    Frame([&](Batch2D& batch) {
        // Keeps the frame from being empty. The hover text should add nothing, and a frame without
        // draws would leave the earlier text in the target to be read back.
        batch.DrawQuad(255, 255, 256, 256, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
        ComponentDrawArgs args;
        args.batch = &batch;
        args.x = kX;
        args.y = kY;
        args.runtime = &m_runtime;
        // HandleInput is not called again, so the component still holds its text and Draw itself
        // has to notice the open box.
        hover.Draw(args);
    });
    const std::vector<test::Pixel> hidden = Pixels();
    int32_t lit = 0;
    for (int32_t y = kY; y < kY + 30; ++y) {
        // The component's own 240 x 30 area, columns 8 to 247 and rows 20 to 49, with the columns
        // cut at the target's edge.
        for (int32_t x = kX; x < kX + 240 && x < test::kSize; ++x) {
            const test::Pixel p = At(hidden, x, y);
            lit += std::max({p[0], p[1], p[2]}) > 64;
        }
    }
    EXPECT_EQ(lit, 0);
}

}  // namespace
}  // namespace mrv
