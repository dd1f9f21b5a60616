// The open console's keys, characters, wheel, pointer and bound actions, and browsing the
// history: handlers called as the input stack calls them, with DejaVu Sans 13 as the font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/Input.h"
#include "client/dev/console/Console.h"
#include "client/dev/tests/ConsoleTestSupport.h"

namespace mrv {
namespace {

constexpr int kReturn = 36, kTab = 48, kEscape = 53, kShift = 56, kControl = 59;
constexpr int kUp = 0xF700, kDown = 0xF701, kPageUp = 0xF72C, kPageDown = 0xF72D;

class ConsoleInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputStateForTests();
        ASSERT_TRUE(m_font.Get());
        m_console = std::make_unique<Console>(ViewSetup(800, 600, 1.0f));
        m_console->SetFont(m_font.Get());
        m_console->Toggle();
        ASSERT_TRUE(m_console->IsOpen());
        EXPECT_TRUE(m_console->OnChar('`'));  // the opening key's character
        EXPECT_EQ(Text(), "");
    }
    void TearDown() override { ResetInputStateForTests(); }

    void Type(const std::string& text) {
        for (const char c : text) m_console->OnChar(uint8_t(c));
    }
    std::string Text() { return m_console->InputLine().Text(); }
    void History(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            m_console->QueueLine(line.c_str(), "", -1);
            m_console->Update();
        }
    }
    void WithControl(int key) {
        Input input;
        input.OnKeyDown(kControl);
        m_console->OnKeyDown(key);
        input.OnKeyUp(kControl);
    }

    DejaVuFont m_font;
    std::unique_ptr<Console> m_console;
};

TEST_F(ConsoleInputTest, ReturnQueuesTheLineForTheNextTickAndAnEmptyOneIsConsumed) {
    Recorder say;
    m_console->RegisterCommand("say", say.Handler());
    EXPECT_TRUE(m_console->OnKeyDown(kReturn));
    EXPECT_TRUE(m_console->CopyQueue().empty());
    Type("say hi");
    EXPECT_TRUE(m_console->OnKeyDown(kReturn));
    EXPECT_EQ(Text(), "");
    ASSERT_EQ(m_console->CopyQueue().size(), 1u);
    EXPECT_EQ(m_console->CopyQueue()[0].source, "");
    EXPECT_EQ(m_console->CopyQueue()[0].line, -1);
    EXPECT_TRUE(say.calls.empty());
    m_console->Update();
    EXPECT_EQ(say.calls, (std::vector<std::string>{"hi"}));
    EXPECT_TRUE(m_console->OnKeyDown(kTab));
    EXPECT_TRUE(m_console->CompleteRequested());
    m_console->Update();
    EXPECT_FALSE(m_console->CompleteRequested());
}

TEST_F(ConsoleInputTest, UpAndDownWalkTheHistoryAndAPrefixSearchesIgnoringCase) {
    History({"alpha one", "Beta two", "alpha three"});
    m_console->InputLine().SetText("");
    struct Step {
        int key;
        std::string text;
        int index, highlight;
    };
    // Empty line: newest to oldest, stopping there, and back to the empty line.
    const Step walk[] = {{kUp, "alpha three", 0, 0}, {kUp, "Beta two", 1, 0},      {kUp, "alpha one", 2, 0},
                         {kUp, "alpha one", 2, 0},   {kDown, "Beta two", 1, 0},    {kDown, "alpha three", 0, 0},
                         {kDown, "", -1, 0},         {kDown, "", -1, 0}};
    for (const Step& s : walk) {
        EXPECT_TRUE(m_console->OnKeyDown(s.key));
        EXPECT_EQ(Text(), s.text);
        EXPECT_EQ(m_console->HistoryBrowser().m_historyIndex, s.index);
        EXPECT_EQ(m_console->HistoryBrowser().m_highlightLength, s.highlight);
    }
    // "bE" matches "Beta two" only; a second Up finds nothing older and keeps it.
    Type("bE");
    m_console->OnKeyDown(kUp);
    EXPECT_EQ(Text(), "Beta two");
    EXPECT_EQ(m_console->HistoryBrowser().m_highlightLength, 2);
    EXPECT_EQ(m_console->InputLine().Cursor(), 8);
    m_console->OnKeyDown(kUp);
    EXPECT_EQ(Text(), "Beta two");
    m_console->OnKeyDown(kDown);  // no newer match: the typed line returns
    EXPECT_EQ(Text(), "bE");
    EXPECT_EQ(m_console->HistoryBrowser().m_historyIndex, -1);
    EXPECT_EQ(m_console->HistoryBrowser().m_highlightLength, 0);
    // A prefix no entry starts with leaves the line, its cursor and selection as they were.
    m_console->InputLine().SetText("zz");
    m_console->InputLine().m_cursor = 1;
    m_console->InputLine().m_selectionAnchor = 0;
    m_console->OnKeyDown(kUp);
    EXPECT_EQ(Text(), "zz");
    EXPECT_EQ(m_console->InputLine().Cursor(), 1);
    EXPECT_EQ(m_console->InputLine().SelectionAnchor(), 0);
}

TEST_F(ConsoleInputTest, EscapeWhileBrowsingRestoresTheTypedLineAndASecondClearsIt) {
    History({"first", "second"});
    m_console->InputLine().Clear();
    Type("s");
    m_console->InputLine().m_cursor = 0;
    // Through the bound actions: group 1 action 1 is Up.
    EXPECT_FALSE(m_console->OnInputAction({1, 1}));
    EXPECT_EQ(Text(), "second");
    EXPECT_TRUE(m_console->OnKeyDown(kEscape));
    EXPECT_EQ(Text(), "s");
    EXPECT_EQ(m_console->InputLine().Cursor(), 0);
    EXPECT_EQ(m_console->HistoryBrowser().m_historyIndex, -1);
    EXPECT_TRUE(m_console->OnKeyDown(kEscape));
    EXPECT_EQ(Text(), "");
    // A line run while browsing ends it.
    m_console->OnInputAction({1, 1});
    m_console->OnInputAction({1, 2});
    EXPECT_EQ(Text(), "");
    m_console->OnKeyDown(kUp);
    m_console->OnKeyDown(kReturn);
    m_console->Update();
    EXPECT_EQ(m_console->HistoryBrowser().m_historyIndex, -1);
    EXPECT_EQ(m_console->CopyHistory(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ConsoleInputTest, PagingAndTheWheelMoveTheOffsetWithinTheOutput) {
    const int32_t lh = m_console->LineHeight();
    ASSERT_GT(lh, 0);
    m_console->SetHeight(100);
    for (int i = 0; i < 40; ++i) m_console->AddLine("line " + std::to_string(i), Result);
    ASSERT_EQ(m_console->OutputLineTotal(), 40);
    // By hand: V = (100 - lh - 2) / lh; largest offset 40 - V + 1.
    const int32_t v = (100 - lh - 2) / lh;
    const int32_t largest = 40 - v + 1;
    m_console->OnKeyDown(kPageUp);
    EXPECT_EQ(m_console->ScrollOffset(), v - 1);
    m_console->OnKeyDown(kPageDown);
    EXPECT_EQ(m_console->ScrollOffset(), 0);
    WithControl(kPageUp);
    EXPECT_EQ(m_console->ScrollOffset(), largest);
    m_console->OnKeyDown(kPageUp);
    EXPECT_EQ(m_console->ScrollOffset(), largest);
    WithControl(kPageDown);
    EXPECT_EQ(m_console->ScrollOffset(), 0);
    // The wheel: 3 lines a step, fractions toward zero, only over the console.
    EXPECT_TRUE(m_console->OnScrollWheel(10, 50, 1.0f));
    EXPECT_EQ(m_console->ScrollOffset(), 3);
    EXPECT_TRUE(m_console->OnScrollWheel(10, 100, 0.9f));  // trunc(2.7) = 2
    EXPECT_EQ(m_console->ScrollOffset(), 5);
    EXPECT_TRUE(m_console->OnScrollWheel(10, 50, -0.5f));  // trunc(-1.5) = -1
    EXPECT_EQ(m_console->ScrollOffset(), 4);
    EXPECT_FALSE(m_console->OnScrollWheel(10, 101, 1.0f));
    EXPECT_EQ(m_console->ScrollOffset(), 4);
    EXPECT_TRUE(m_console->OnScrollWheel(10, 50, -9.0f));
    EXPECT_EQ(m_console->ScrollOffset(), 0);
    EXPECT_TRUE(m_console->OnScrollWheel(10, 50, 100.0f));
    EXPECT_EQ(m_console->ScrollOffset(), largest);
}

TEST(ConsolePaging, AHundredPixelConsoleWithSeventeenPixelLinesShowsFourRows) {
    // DejaVu Sans 13: lh 17, so V = (100 - 17 - 2) / 17 = 4; PageUp from the bottom moves
    // V - 1 = 3 rows, Control+PageUp to 40 - 4 + 1 = 37.
    DejaVuFont font;
    ResetInputStateForTests();
    Console console(ViewSetup(800, 600, 1.0f));
    console.SetFont(font.Get());
    ASSERT_EQ(console.LineHeight(), 17);
    console.Toggle();
    console.SetHeight(100);
    for (int i = 0; i < 40; ++i) console.AddLine("x", Result);
    console.OnKeyDown(kPageUp);
    EXPECT_EQ(console.ScrollOffset(), 3);
    Input input;
    input.OnKeyDown(kControl);
    console.OnKeyDown(kPageUp);
    input.OnKeyUp(kControl);
    EXPECT_EQ(console.ScrollOffset(), 37);
    ResetInputStateForTests();
}

TEST(ConsolePaging, SixteenPixelLinesPageByTheVisibleRowsLessOne) {
    // DejaVu Math TeX Gyre at 15 pixels: ascent 12 and descent 4, lh 16. By hand, with
    // V = (height - 18) / 16 and the largest offset L = max(0, T - V + 1): PageUp from 0 gives
    // max(0, min(V - 1, L)), twice max(0, min(2V - 2, L)); Control+PageUp L; PageDown from there
    // max(0, L - V + 1).
    struct Case {
        int32_t height, lines;
        int32_t pageUp, pageUpTwice, controlPageUp, pageDownFromOldest;
    };
    const Case cases[] = {
        {100, 40, 4, 8, 36, 32},   // V = 5
        {221, 40, 11, 22, 29, 18}, // V = 12
        {36, 40, 0, 0, 40, 40},    // V = 1: the smallest drag height, paging does not move
        {50, 40, 1, 2, 39, 38},    // V = 2
        {221, 5, 0, 0, 0, 0},      // fewer lines than V
    };
    DejaVuFont font("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf", 15);
    ASSERT_TRUE(font.Get());
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height) + ", " + std::to_string(c.lines) + " lines");
        ResetInputStateForTests();
        Console console(ViewSetup(800, 600, 1.0f));
        console.SetFont(font.Get());
        ASSERT_EQ(console.LineHeight(), 16);
        console.Toggle();
        console.SetHeight(c.height);
        for (int i = 0; i < c.lines; ++i) console.AddLine("x", Result);
        ASSERT_EQ(console.OutputLineTotal(), c.lines);
        console.OnKeyDown(kPageUp);
        EXPECT_EQ(console.ScrollOffset(), c.pageUp);
        console.OnKeyDown(kPageUp);
        EXPECT_EQ(console.ScrollOffset(), c.pageUpTwice);
        Input input;
        input.OnKeyDown(kControl);
        console.OnKeyDown(kPageUp);
        input.OnKeyUp(kControl);
        EXPECT_EQ(console.ScrollOffset(), c.controlPageUp);
        console.OnKeyDown(kPageDown);
        EXPECT_EQ(console.ScrollOffset(), c.pageDownFromOldest);
    }
    ResetInputStateForTests();
}

TEST_F(ConsoleInputTest, DraggingResizesBetweenTwoLinesAndTheViewAndRewrapsTheOutput) {
    const int32_t lh = m_console->LineHeight();
    const std::string longLine(400, 'w');
    m_console->AddLine(longLine, Result);
    const int32_t before = m_console->OutputLineTotal();
    const int32_t start = m_console->Height();
    EXPECT_FALSE(m_console->OnMouseDown(10, float(start)));  // at the height: below the console
    EXPECT_TRUE(m_console->OnMouseDown(10, 20));
    EXPECT_TRUE(m_console->OnMouseMove(10, 70));
    EXPECT_EQ(m_console->Height(), start + 50);
    EXPECT_TRUE(m_console->OnMouseMove(10, -1000));
    EXPECT_EQ(m_console->Height(), 2 * lh + 4);
    EXPECT_TRUE(m_console->OnMouseMove(10, 5000));
    EXPECT_EQ(m_console->Height(), 600);
    EXPECT_EQ(m_console->OutputLineTotal(), before);  // the view width has not changed
    EXPECT_TRUE(m_console->OnMouseUp(10, 20));
    EXPECT_FALSE(m_console->OnMouseMove(10, 30));  // the drag ended
    EXPECT_EQ(m_console->Height(), 600);
    EXPECT_FALSE(m_console->OnMouseUp(10, 600));
}

TEST_F(ConsoleInputTest, ClosedTheHandlersTakeNothingButTheToggleActionAndReleases) {
    m_console->Toggle();
    ASSERT_FALSE(m_console->IsOpen());
    EXPECT_FALSE(m_console->OnKeyDown(kReturn));
    EXPECT_FALSE(m_console->OnChar('a'));
    EXPECT_FALSE(m_console->OnScrollWheel(1, 1, 1));
    EXPECT_FALSE(m_console->OnMouseDown(1, 1));
    EXPECT_FALSE(m_console->OnInputAction({1, 1}));
    EXPECT_FALSE(m_console->OnInputAction({3, 1}));
    EXPECT_TRUE(m_console->IsOpen());
    // The swallowed character is forgotten on the next key release.
    EXPECT_FALSE(m_console->OnKeyUp(50));
    EXPECT_TRUE(m_console->OnChar('a'));
    EXPECT_EQ(Text(), "a");
    // Shift released ends a keyboard selection.
    m_console->InputLine().SetSelecting(true);
    m_console->OnKeyUp(kShift);
    EXPECT_FALSE(m_console->InputLine().Selecting());
    // The console key toggles once a press.
    EXPECT_TRUE(m_console->OnKeyDown(kConsoleKey));
    EXPECT_FALSE(m_console->IsOpen());
}

TEST(ConsoleInputStack, TheReceiverAndItsKeyBindingsReachTheHandlers) {
    DejaVuFont font;
    ResetInputStateForTests();
    Input input;
    InputLayer base;
    input.SetBaseLayer(&base);
    ConsoleSetup setup = ViewSetup(800, 600, 1.0f);
    setup.inputStack = &input;
    Console console(setup);
    console.SetFont(font.Get());
    console.KeyBindings().Bind(96, true, {3, 1});
    input.OnKeyDown(96);  // the toggle action, bound to a key
    EXPECT_TRUE(console.IsOpen());
    input.OnChar('`');
    input.OnKeyUp(96);
    for (const char c : std::string("ab")) input.OnChar(c);
    EXPECT_EQ(console.InputLine().Text(), "ab");
    input.OnKeyDown(kReturn);
    EXPECT_EQ(console.CopyQueue().size(), 1u);
    input.OnMouseDown(10, 10);
    input.OnMouseMoved(10, 30);
    input.OnMouseUp(10, 30);
    EXPECT_EQ(console.Height(), int32_t(600 * 0.30769232f) + 20);
    input.OnKeyDown(96);
    EXPECT_FALSE(console.IsOpen());
    ResetInputStateForTests();
}

TEST_F(ConsoleInputTest, SetInputLineReplacesTheLineWithTheCursorAtItsEndAndTheMarkInside) {
    Type("a longer line");
    m_console->InputLine().m_cursor = 3;
    m_console->InputLine().m_selectionAnchor = 12;
    m_console->SetInputLine("short");
    EXPECT_EQ(Text(), "short");
    EXPECT_EQ(m_console->InputLine().Cursor(), 5);
    EXPECT_EQ(m_console->InputLine().SelectionAnchor(), 5);
    m_console->InputLine().m_selectionAnchor = -1;
    m_console->SetInputLine("");
    EXPECT_EQ(m_console->InputLine().Cursor(), 0);
    EXPECT_EQ(m_console->InputLine().SelectionAnchor(), -1) << "no mark stays none";
}

}  // namespace
}  // namespace mrv
