// The debug widget tests' fixture: a render device with a scene renderer and its 2-D batch, a
// 512 x 512 target, DejaVu Sans at 12 pixels (the standard content's font 0) over FreeType, a
// text renderer, and a graphics application on a stand-in device whose frames run the posted
// widget events and draw the menu into the target. Pixels are read back after each frame.
//
// Font figures the expected values use, from FreeType apart from the client
// (client/text/tests/text_expected.py freetype ... 12 and its "measure" layout cases):
// ascent 12, descent 3 (control height 15, text offset 12 - (12 - 3) - 1 = 2); text widths
// "Options" 47, "Apply" 34, "Enabled" 48, "Scale" 33, "Items" 33, "Item 0".."Item 9" 38,
// "Item 10".."Item 24" 46, "Long button label" 104.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/GraphicsApp.h"
#include "app/input/Input.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/dev/widgets/DebugFloatSlider.h"
#include "client/dev/widgets/DebugList.h"
#include "client/dev/widgets/DebugMenu.h"
#include "client/dev/widgets/DebugWidget.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"

namespace mrv::test {

constexpr int32_t kWidgetTarget = 512;
constexpr int32_t kFontAscent = 12;
constexpr int32_t kFontDescent = 3;

class WidgetTestApp final : public GraphicsApp {
public:
    WidgetTestApp() : GraphicsApp(std::make_unique<test::NullDevice>(true, true)) {}
    void Tick(bool) override {}
    void Render(float, float) override
    {
        if (render) render();
    }
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}

    std::function<void()> render;
};

// An event as the test's callbacks record it.
struct SeenEvent {
    const DebugWidget* widget;
    int32_t kind;
    bool operator==(const SeenEvent& other) const { return widget == other.widget && kind == other.kind; }
};

class WidgetFixture : public Batch2DFixture {
protected:
    void SetUp() override
    {
        Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        ResetInputStateForTests();
        m_target = MakeTarget(kWidgetTarget, kWidgetTarget, 7);
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        m_face = std::make_shared<FontFace>();
        auto record = PacketOf({2, 0, 0, 0, 0, 12});
        ASSERT_TRUE(m_face->Decode(0, *record));
        std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_face->InstallFace(FreeTypeFace::Open(m_library, 0, PacketOf(bytes), 12));
        m_face->BuildGlyphs();
        ASSERT_EQ(m_face->Ascent(), kFontAscent);
        ASSERT_EQ(m_face->Descent(), kFontDescent);
        m_font = std::make_shared<Font>(&textures, m_face, nullptr);
        m_text.m_batch = m_batch;
        m_app = std::make_unique<WidgetTestApp>();
        m_menu = std::make_shared<DebugMenu>(*m_batch, m_text, *m_app);
        m_menu->SetFont(m_font);
        // The first frame starts the application; the menu is first drawn in a later one.
        m_app->RunFrame(1.0f / 60);
    }
    void TearDown() override
    {
        m_menu.reset();
        m_app.reset();
        m_font.reset();
        if (m_renderer) m_renderer->Textures().ResetPages();
        ResetInputStateForTests();
        Batch2DFixture::TearDown();
    }

    // A callback that records what reaches it and when.
    DebugWidgetCallback Recorder()
    {
        return [this](const DebugWidgetEvent& event) { seen.push_back({event.widget.get(), event.kind}); };
    }
    int32_t Count(const DebugWidget* widget, int32_t kind) const
    {
        int32_t n = 0;
        for (const SeenEvent& e : seen) n += e.widget == widget && e.kind == kind ? 1 : 0;
        return n;
    }

    // One application frame: posted events first, then (when draw is set) the menu drawn at
    // (x, y) with the bounds (w, h) into the cleared target, whose pixels are then read.
    void Frame(bool draw = true, int32_t x = 100, int32_t y = 100, int32_t w = 412, int32_t h = 412)
    {
        m_app->render = [&] {
            if (!draw) return;
            EXPECT_TRUE(m_main->BeginFrame());
            m_batch->SetTargetMode(2, kWidgetTarget, kWidgetTarget);
            RenderItem item = TargetItem(0, 0, 0);
            m_batch->PushRenderItem(item);
            m_menu->Draw(x, y, w, h);
            m_batch->PopRenderItem();
            m_main->EndFrame();
            m_renderer->FlushFrame();
            Settle();
            m_pixels = ReadTarget(*m_main, m_target.get(), kWidgetTarget, kWidgetTarget);
        };
        m_app->RunFrame(1.0f / 60);
        m_app->render = nullptr;
    }

    // The read-back pixel at target (x, y), y downwards, as 0xRRGGBB.
    uint32_t Rgb(int32_t x, int32_t y) const
    {
        const Pixel p = test::At(m_pixels, kWidgetTarget, x, kWidgetTarget - 1 - y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Every channel within 2 of the expected colour.
    ::testing::AssertionResult Near(int32_t x, int32_t y, uint32_t rgb) const
    {
        const uint32_t got = Rgb(x, y);
        for (int shift = 0; shift <= 16; shift += 8) {
            const int32_t a = int32_t((got >> shift) & 0xFF), b = int32_t((rgb >> shift) & 0xFF);
            if (a - b > 2 || b - a > 2) {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << std::hex << got << ", expected " << rgb;
            }
        }
        return ::testing::AssertionSuccess();
    }

    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::shared_ptr<Font> m_font;
    TextRenderer m_text;
    std::unique_ptr<WidgetTestApp> m_app;
    std::shared_ptr<DebugMenu> m_menu;
    std::vector<Pixel> m_pixels;
    std::vector<SeenEvent> seen;
    Input m_input;
};

}  // namespace mrv::test
