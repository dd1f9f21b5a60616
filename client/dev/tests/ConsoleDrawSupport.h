// The drawing and completion tests' fixture: the debug widgets' GL fixture (2-D batch, text
// renderer, DejaVu Sans 12 with ascent 12 and descent 3, a graphics application) with a console
// over a 1280 x 720 target at interface scale 1, drawn and read back before the swap.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/dev/console/Console.h"
#include "client/dev/widgets/tests/WidgetTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kViewWidth = 1280;
constexpr int32_t kViewHeight = 720;

class ConsoleDrawFixture : public test::WidgetFixture {
protected:
    void SetUp() override {
        test::WidgetFixture::SetUp();
        if (HasFatalFailure()) return;
        m_target = test::MakeTarget(kViewWidth, kViewHeight, 7);
        MakeConsole(true);
    }
    void TearDown() override {
        m_console.reset();
        test::WidgetFixture::TearDown();
    }
    void MakeConsole(bool defaultEnvironment) {
        m_console.reset();
        ConsoleSetup setup;
        setup.backBufferSize = [](int32_t& w, int32_t& h) {
            w = kViewWidth;
            h = kViewHeight;
        };
        setup.interfaceScale = [] { return 1.0f; };
        setup.defaultEnvironment = [defaultEnvironment] { return defaultEnvironment; };
        setup.batch = m_batch;
        setup.textRenderer = &m_text;
        setup.app = m_app.get();
        m_console = std::make_unique<Console>(setup);
        m_console->SetFont(m_font);
        m_console->Toggle();
        m_console->OnKeyUp(50);  // the opening key's release: no character to swallow
    }
    // One frame of the console at frame counter `frame` into the target cleared black.
    void DrawConsole(uint64_t frame = 0) {
        m_app->m_frameCount = frame;
        EXPECT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, kViewWidth, kViewHeight);
        RenderItem item = TargetItem(0, 0, 0);
        m_batch->PushRenderItem(item);
        m_console->Draw(0);
        m_batch->PopRenderItem();
        m_main->EndFrame();
        m_renderer->FlushFrame();
        Settle();
        m_pixels = test::ReadTarget(*m_main, m_target.get(), kViewWidth, kViewHeight);
    }
    uint32_t Pixel(int32_t x, int32_t y) const {
        const test::Pixel p = test::At(m_pixels, kViewWidth, x, kViewHeight - 1 - y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    ::testing::AssertionResult Is(int32_t x, int32_t y, uint32_t rgb) const {
        const uint32_t got = Pixel(x, y);
        for (int shift = 0; shift <= 16; shift += 8) {
            const int32_t a = int32_t((got >> shift) & 0xFF), b = int32_t((rgb >> shift) & 0xFF);
            if (a - b > 2 || b - a > 2) {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << std::hex << got << ", expected " << rgb;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<Console> m_console;
};

}  // namespace
}  // namespace mrv
