// The open console drawn on Mesa and read back: panel, separator, scroll bar, the opaque input
// row outside the default environment, the blinking cursor, byte-8 columns, the input line's
// horizontal scroll and masking, and the completion popup's place.
//
// Expected figures by hand (python3, from the console's drawing rules), lh = 12 + 3 = 15:
//   H = trunc(720 x 0.30769232) = 221, R = H - lh - 2 = 204, V = R / lh = 13.
//   a = 196 / 255 over the black clear colour, rounded:
//     panel 0x332277 -> 0x271a5b; a second panel layer over it -> 0x302071;
//     track 0x202040 -> 0x221f46, scrolled 0x282850 -> 0x282553;
//     thumb 0x404080 over the track -> 0x393873, scrolled 0x8080c0 over its track -> 0x6c6ba7.
//   40 rows: h = R - 8 = 196, s = max(1, 13 x 196 / 39) = 65; offset 0: t = 27 x 131 / 27 + 4
//   = 135, lowered to h - s = 131; offset T - V + 1 = 28: t = -131 / 27 + 4 = 0, raised to 4.
//   Columns of a three-piece line: c = (1280 - 20) / 3 = 420, pieces at 4, 424 and 844.
#include <gtest/gtest.h>

#include <string>

#include "client/dev/tests/ConsoleDrawSupport.h"

namespace mrv {
namespace {

constexpr uint32_t kPanel = 0x271a5b, kPanelTwice = 0x302071;
constexpr uint32_t kTrack = 0x221f46, kTrackScrolled = 0x282553;
constexpr uint32_t kThumb = 0x393873, kThumbScrolled = 0x6c6ba7;
constexpr int32_t kR = 204, kH = 221;

class ConsoleDrawTest : public ConsoleDrawFixture {
protected:
    void Lines(int n) {
        for (int i = 0; i < n; ++i) m_console->AddLine("row " + std::to_string(i), Result);
    }
};

TEST_F(ConsoleDrawTest, PanelSeparatorAndScrollBarFollowTheLayout) {
    Lines(40);
    ASSERT_EQ(m_console->Height(), kH);
    ASSERT_EQ(m_console->OutputLineTotal(), 40);
    DrawConsole();
    EXPECT_EQ(m_console->LineHeight(), 15);
    EXPECT_TRUE(Is(1000, 50, kPanel));
    EXPECT_TRUE(Is(1000, 213, kPanel));  // the input row, translucent in the default environment
    EXPECT_TRUE(Is(1000, kH + 2, 0));     // below the panel
    for (int32_t x : {2, 700, 1262, 1277}) EXPECT_TRUE(Is(x, kR, 0xffffff));
    EXPECT_TRUE(Is(1261, 100, kPanel));   // left of the bar
    EXPECT_TRUE(Is(1266, 6, kTrack));
    EXPECT_TRUE(Is(1272, 129, kTrack));
    EXPECT_TRUE(Is(1272, 133, kThumb));
    EXPECT_TRUE(Is(1278, 194, kThumb));
    EXPECT_TRUE(Is(1272, 198, kPanel));   // the track ends at R - 8

    m_console->SetScrollOffset(28);
    DrawConsole();
    EXPECT_TRUE(Is(1272, 6, kThumbScrolled));
    EXPECT_TRUE(Is(1272, 67, kThumbScrolled));
    EXPECT_TRUE(Is(1272, 71, kTrackScrolled));
    EXPECT_TRUE(Is(1272, 194, kTrackScrolled));
}

TEST_F(ConsoleDrawTest, OutsideTheDefaultEnvironmentTheInputRowIsOpaque) {
    MakeConsole(false);
    Lines(5);  // fewer than V: no scroll bar
    DrawConsole();
    EXPECT_TRUE(Is(1000, 50, kPanelTwice));
    EXPECT_TRUE(Is(1272, 150, kPanelTwice));
    EXPECT_TRUE(Is(700, kR, 0xffffff));
    for (int32_t y : {kR + 2, 213, kH - 2}) EXPECT_TRUE(Is(1000, y, 0x332277));
}

TEST_F(ConsoleDrawTest, TheCursorIsLitInFrames16To29OfEach30) {
    DrawConsole();
    int32_t box[4];
    m_console->InputBox(box);
    EXPECT_EQ(box[1], kR + 2);
    EXPECT_EQ(box[2], kViewWidth);
    EXPECT_EQ(box[3], kH - 1);
    // The cursor of the empty line stands at the box's left, from top + 1 to bottom - 1.
    for (uint64_t frame : {0, 15, 30, 45, 60}) {
        DrawConsole(frame);
        EXPECT_TRUE(Is(box[0], 213, kPanel)) << frame;
    }
    for (uint64_t frame : {16, 29, 46, 59}) {
        DrawConsole(frame);
        EXPECT_TRUE(Is(box[0], 213, 0xffffff)) << frame;
        EXPECT_TRUE(Is(box[0], box[1] + 1, 0xffffff)) << frame;
        EXPECT_TRUE(Is(box[0] + 2, 213, kPanel)) << frame;
    }
}

TEST_F(ConsoleDrawTest, ALineWithByte8SeparatorsIsDrawnInThreeColumns) {
    m_console->AddLine("HIJ\b\bKLM\bNOP", Result);
    DrawConsole();
    // The newest line's rows: bottom at R - 2, 15 high.
    const int32_t starts[] = {4, 424, 844};
    for (int piece = 0; piece < 3; ++piece) {
        int32_t first = -1;
        for (int32_t x = starts[piece] - 3; x < starts[piece] + 60 && first < 0; ++x) {
            for (int32_t y = kR - 17; y < kR - 2; ++y) {
                const uint32_t p = Pixel(x, y);
                if (((p >> 8) & 0xff) > 0x80) {
                    first = x;
                    break;
                }
            }
        }
        EXPECT_NEAR(first, starts[piece], 2) << piece;
    }
}

TEST_F(ConsoleDrawTest, TypingPastTheEdgeKeepsTheCursorAFifthOfTheBoxAway) {
    DrawConsole();
    int32_t box[4];
    m_console->InputBox(box);
    const int32_t bw = box[2] - box[0], m = bw / 5;
    for (int i = 0; i < 150; ++i) m_console->OnChar('W');
    DrawConsole(16);
    ConsoleLineEditor& line = m_console->InputLine();
    const std::string text = line.Text();
    const int32_t cx = Font::MeasureText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *m_font->Face(),
                                         -1, true);
    ASSERT_GT(cx, bw);
    EXPECT_EQ(line.m_scrollX, cx + 2 * m - bw);
    EXPECT_LE(cx - line.m_scrollX, bw - m);
    EXPECT_TRUE(Is(box[0] + cx - line.m_scrollX, 213, 0xffffff));
    // Back to the start: the text does not fit, so the scroll becomes max(0, cx - 2m) = 0.
    line.m_cursor = 0;
    DrawConsole();
    EXPECT_EQ(line.m_scrollX, 0);
    m_console->InputLine().SetText("short");
    line.m_scrollX = 40;
    line.m_cursor = 1;
    DrawConsole();
    EXPECT_EQ(line.m_scrollX, 0);  // it fits: back to 0
}

TEST_F(ConsoleDrawTest, AMaskedCommandsSecretIsDrawnAsStars) {
    m_console->RegisterCommand("dl", [](const std::vector<std::string>&) {}, 1);
    m_console->InputLine().SetText("dl alice secret");
    DrawConsole();
    const std::vector<test::Pixel> masked = m_pixels;
    MakeConsole(true);
    m_console->InputLine().SetText("dl alice ******");
    DrawConsole();
    int differing = 0;
    for (int32_t y = kR + 1; y < kH; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            differing += test::At(masked, kViewWidth, x, kViewHeight - 1 - y) !=
                         test::At(m_pixels, kViewWidth, x, kViewHeight - 1 - y);
        }
    }
    EXPECT_EQ(differing, 0);
    m_console->InputLine().SetText("dl alice secret");
    DrawConsole();
    differing = 0;
    for (int32_t y = kR + 1; y < kH; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            differing += test::At(masked, kViewWidth, x, kViewHeight - 1 - y) !=
                         test::At(m_pixels, kViewWidth, x, kViewHeight - 1 - y);
        }
    }
    EXPECT_GT(differing, 0);  // the secret in clear looks different
}

TEST_F(ConsoleDrawTest, ThePopupSitsOnTheSeparatorAtTheInputBoxsLeft) {
    for (const char* name : {"displayfps", "displayfpsfull", "displayfpssmall"}) {
        m_console->RegisterCommand(name, [](const std::vector<std::string>&) {});
    }
    m_console->InputLine().SetText("disp");
    m_console->InputLine().m_cursor = 4;
    m_console->OnKeyDown(48);
    m_console->Update();
    ASSERT_TRUE(m_console->CompletionMenu());
    DrawConsole();
    DrawConsole();
    int32_t box[4];
    m_console->InputBox(box);
    const DebugRect& rect = m_console->CompletionMenu()->ScreenRect();
    EXPECT_EQ(rect.x0, box[0]);
    EXPECT_EQ(rect.y1, kR);
    EXPECT_GT(rect.y1 - rect.y0, 0);
    // The selected first row is highlighted in 8080FF.
    const std::shared_ptr<DebugList> list = m_console->MatchesList();
    ASSERT_TRUE(list);
    const DebugRect& area = list->Area();
    int found = 0;
    for (int32_t y = area.y0; y < area.y0 + list->RowHeight() + 20 && y < kR; ++y) {
        for (int32_t x = area.x0; x < area.x1; ++x) found += Pixel(x, y) == 0x8080ff;
    }
    EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace mrv
