// Output lines: wrapped counts and heights from the font at the view's width, the unwrapped
// type, lines without a font, the scroll offset and the byte limit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/input/Input.h"
#include "client/dev/console/Console.h"
#include "client/dev/tests/ConsoleTestSupport.h"

namespace mrv {
namespace {

// Adds lines to a console and checks how they are measured, counted, scrolled and discarded, then
// covers the panel height, opening and closing, Printf, and the console's place on the input
// stack. Line counts here are wrapped lines, so a single entry can add several to the total and to
// the scroll offset; without a font an entry counts as one. The last test collects the tasks meant
// for the input thread and runs them by hand, which makes the moment of each change to the stack
// visible.
const std::string kLongText =
    "The quick brown fox jumps over the lazy dog while the console keeps every line it was given, "
    "wrapped at the width of the view less its margin, and counts the wrapped lines of each.";

// The expected values come from the same Font::MeasureWrappedText, so this checks the width, line
// height and text the console measures with, not the wrapping algorithm itself.
TEST(ConsoleOutput, LinesAreMeasuredByTheFontAtTheViewWidth) {
    DejaVuFont dejavu;
    ASSERT_TRUE(dejavu.Get());
    const int32_t lineHeight = int32_t(dejavu.Face().Ascent()) + int32_t(dejavu.Face().Descent());
    struct Case {
        int32_t width;
        float scale;
        int type;
        int32_t wrapWidth;  // round(width / scale) - 20 by hand; 0 = not wrapped
    } cases[] = {
        {300, 1.0f, Result, 280},
        {1001, 2.0f, Info, 481},    // 500.5 rounds away from zero
        {1000, 1.5f, Error, 647},   // 666.67
        {500, 1.25f, Warning, 380},
        {300, 1.0f, Unwrapped, 0},
    };
    for (const Case& c : cases) {
        // A new console for each case keeps OutputLineTotal equal to the count of the one line
        // added.
        Console console(ViewSetup(c.width, 600, c.scale));
        console.SetFont(dejavu.Get());
        EXPECT_EQ(console.LineHeight(), lineHeight);
        console.AddLine(kLongText, c.type);
        // Filled by MeasureWrappedText through its first argument; the return value is the height.
        int32_t expectedLines = 0;
        const int32_t expectedHeight =
            Font::MeasureWrappedText(expectedLines, reinterpret_cast<const uint8_t*>(kLongText.data()),
                                     kLongText.size(), c.wrapWidth, lineHeight, dejavu.Face(), false);
        const std::vector<ConsoleLine> out = console.CopyOutput();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].wrappedLines, expectedLines) << c.width << " " << c.scale;
        EXPECT_EQ(out[0].height, expectedHeight) << c.width << " " << c.scale;
        EXPECT_EQ(console.OutputLineTotal(), expectedLines);
        // Unwrapped stays one line at any length. The other types must really wrap, or the case
        // could not tell a right width from one that is merely too large.
        if (c.type == Unwrapped) {
            EXPECT_EQ(out[0].wrappedLines, 1);
        } else {
            EXPECT_GT(out[0].wrappedLines, 1) << "the case should wrap";
        }
    }
}

// Covers both ways of having no font: none set yet, and one dropped by OnDeviceLost. The text is
// long enough to wrap at this width, so a count of 1 comes from the missing font.
TEST(ConsoleOutput, WithoutAFontEveryLineIsOneLineOf12Pixels) {
    DejaVuFont dejavu;
    Console console(ViewSetup(300, 600, 1.0f));
    console.AddLine(kLongText, Result);
    console.SetFont(dejavu.Get());
    console.OnDeviceLost();  // drops the font again
    console.AddLine(kLongText, Info);
    for (const ConsoleLine& line : console.CopyOutput()) {
        EXPECT_EQ(line.wrappedLines, 1);
        EXPECT_EQ(line.height, 12);
    }
    EXPECT_EQ(console.OutputLineTotal(), 2);
}

TEST(ConsoleOutput, NewLinesRaiseTheOffsetOfAScrolledView) {
    DejaVuFont dejavu;
    Console console(ViewSetup(300, 600, 1.0f));
    console.SetFont(dejavu.Get());
    console.AddLine("one", Info);
    console.AddLine("two", Info);
    // Accepted as it is, although only two lines exist.
    console.SetScrollOffset(5);
    console.AddLine(kLongText, Result);
    const int32_t wrapped = console.CopyOutput().back().wrappedLines;
    // With a single-line text, raising the offset per entry and per wrapped line would give the
    // same result.
    ASSERT_GT(wrapped, 1);
    EXPECT_EQ(console.ScrollOffset(), 5 + wrapped);
    console.AddLine("short", Result);
    EXPECT_EQ(console.ScrollOffset(), 6 + wrapped);
    // At the bottom the view follows the newest line.
    console.SetScrollOffset(0);
    console.AddLine("more", Result);
    EXPECT_EQ(console.ScrollOffset(), 0);
}

TEST(ConsoleOutput, BeyondOneMebibyteTheOldestLinesGoOneByOne) {
    Console console(ViewSetup(300, 600, 1.0f));
    console.AddLine(std::string(100, 'A'), Info);
    // Neighbouring lines use different letters, so the front line shows how many have gone. 255 x
    // 4096 + 100 is 1044580 bytes, still under the limit of 1048576.
    for (int i = 0; i < 255; ++i) console.AddLine(std::string(4096, char('a' + i % 26)), Info);
    EXPECT_EQ(console.OutputByteTotal(), 100 + 255 * 4096);
    EXPECT_EQ(console.OutputLineTotal(), 256);
    // 100 + 256 x 4096 bytes: 100 over the limit, so the first line goes.
    console.AddLine(std::string(4096, 'z'), Info);
    EXPECT_EQ(console.OutputByteTotal(), 1048576);
    EXPECT_EQ(console.OutputLineTotal(), 256);
    EXPECT_EQ(console.CopyOutput().front().text, std::string(4096, 'a'));
    // Exactly at the limit nothing goes; one byte more takes the oldest 4096-byte line.
    console.AddLine("!", Info);
    EXPECT_EQ(console.OutputByteTotal(), 1048576 + 1 - 4096);
    EXPECT_EQ(console.OutputLineTotal(), 256);
    EXPECT_EQ(console.CopyOutput().front().text, std::string(4096, 'b'));
    EXPECT_EQ(console.CopyOutput().back().text, "!");
}

// Rounding comes before the factor: 1000 / 1.5 becomes 667, which gives 205, while 666 would give
// 204. The factor lies slightly above 4/13, so a height of 13 yields 4 and is not truncated to 3.
TEST(ConsoleOutput, PanelHeightIsFourThirteenthsOfTheViewHeight) {
    struct Case {
        int32_t height;
        float scale;
        int32_t expected;  // trunc(round(height / scale) x 0.30769232) by hand
    } cases[] = {{1080, 1.0f, 332}, {1000, 1.5f, 205}, {13, 1.0f, 4}, {0, 1.0f, 0}};
    for (const Case& c : cases) {
        Console console(ViewSetup(800, c.height, c.scale));
        EXPECT_EQ(console.Height(), c.expected) << c.height;
    }
}

TEST(ConsoleOutput, ToggleOpensAndClosesWithOrWithoutAFont) {
    DejaVuFont dejavu;
    Console console(ViewSetup(800, 600, 1.0f));
    console.Toggle();
    EXPECT_TRUE(console.IsOpen());  // open before the font arrives
    console.Toggle();
    EXPECT_FALSE(console.IsOpen());
    console.SetFont(dejavu.Get());
    console.Toggle();
    EXPECT_TRUE(console.IsOpen());
}

TEST(ConsoleOutput, PrintfFormatsLongLinesWhole) {
    Console console(ViewSetup(800, 600, 1.0f));
    // Long enough to show a cut if formatting went through a small fixed buffer.
    const std::string longText(3000, 'q');
    console.Printf(Warning, "%s %d", "warning", 7);
    console.Printf(Result, "%s", longText.c_str());
    EXPECT_EQ(Texts(console), (std::vector<std::string>{"warning 7", longText}));
    EXPECT_EQ(console.CopyOutput()[0].type, Warning);
}

TEST(ConsoleOutput, TheReceiverJoinsAndLeavesTheInputStackOnTheInputThread) {
    Input input;
    std::vector<std::function<void()>> posted;
    ConsoleSetup setup = ViewSetup(800, 600, 1.0f);
    setup.inputStack = &input;
    // Tasks are only stored here. They are run by index and stay in the vector, so its size counts
    // the posts made so far.
    setup.postToInputThread = [&](std::function<void()> task) { posted.push_back(std::move(task)); };
    std::vector<int> keys;
    // Declared before the console, so it still exists when the console is destroyed.
    KeyListeners::Callback listener = [&](int key) {
        keys.push_back(key);
        return true;
    };
    auto console = std::make_unique<Console>(setup);
    console->Receiver().keyDown.Add(&listener);
    input.OnKeyDown(1);  // not registered until the posted change runs
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    input.OnKeyDown(2);
    input.ActiveLayerNames().push_back(kConsoleLayerName);
    console->Toggle();  // without a font even opening drops it from the active layers
    ASSERT_EQ(posted.size(), 2u);
    posted[1]();
    EXPECT_TRUE(input.ActiveLayerNames().empty());
    // The layer is still on the stack at this point, since its removal is only posted. Key 3 can
    // therefore reach it, and is not recorded because the listener is gone.
    console.reset();
    input.OnKeyDown(3);  // the listener sets were cleared with the console
    ASSERT_EQ(posted.size(), 3u);
    posted[2]();  // the layer lives until it leaves the stack
    input.OnKeyDown(4);
    posted.clear();
    EXPECT_EQ(keys, (std::vector<int>{2}));
    // Keys 1 and 4 met no layer and were not released, so they would remain held for later tests.
    ResetInputStateForTests();
}

}  // namespace
}  // namespace mrv
