// Control+X copies the selection to the system clipboard; Control+C on an empty line copies the
// whole output and Control+V pastes one or many lines. The clipboard is set and read back with
// xclip on the test display.
#include <gtest/gtest.h>
#include <unistd.h>

#include "GuiTestSupport.h"
#include "app/input/Input.h"
#include "app/system/Clipboard.h"
#include "client/dev/console/Console.h"
#include "client/dev/console/ConsoleLineEditor.h"

namespace mrv {
namespace {

class ConsoleClipboard : public test::VideoSuite {};

// xclip serves the selection from a child it leaves behind: wait until it owns it.
bool SetClipboard(const std::string& text) {
    if (!test::RunTool({"xclip", "-selection", "clipboard", "-i"}, 5000, text).exited) return false;
    for (int i = 0; i < 100; ++i) {
        if (test::RunTool({"xclip", "-o", "-selection", "clipboard"}).out == text) return true;
        usleep(20000);
    }
    return false;
}

// The clipboard's text once it equals expected, or what it holds after a second: a new owner's
// claim reaches the X server a little after the call that made it.
std::string ClipboardAfterChange(const std::string& expected) {
    std::string out;
    for (int i = 0; i < 50; ++i) {
        out = test::RunTool({"xclip", "-o", "-selection", "clipboard"}).out;
        if (out == expected) break;
        usleep(20000);
    }
    return out;
}

TEST_F(ConsoleClipboard, ControlXCutsTheSelectionToTheClipboard) {
    ASSERT_TRUE(SetClipboard("before"));
    Input input;
    ResetInputStateForTests();
    ConsoleLineEditor editor;
    editor.SetText("dl alice secret");
    editor.m_cursor = 8;
    input.OnKeyDown(ConsoleLineEditor::kKeyShift);
    editor.HandleKey(ConsoleLineEditor::kKeyShift);
    editor.HandleKey(ConsoleLineEditor::kKeyHome);
    input.OnKeyUp(ConsoleLineEditor::kKeyShift);
    editor.SetSelecting(false);
    input.OnKeyDown(ConsoleLineEditor::kKeyControl);
    EXPECT_TRUE(editor.HandleKey(ConsoleLineEditor::kKeyX));
    input.OnKeyUp(ConsoleLineEditor::kKeyControl);
    EXPECT_EQ(editor.Text(), " secret");
    EXPECT_EQ(editor.Cursor(), 0);
    EXPECT_EQ(ClipboardAfterChange("dl alice"), "dl alice");

    // Nothing selected: the clipboard keeps its text.
    input.OnKeyDown(ConsoleLineEditor::kKeyControl);
    editor.HandleKey(ConsoleLineEditor::kKeyX);
    input.OnKeyUp(ConsoleLineEditor::kKeyControl);
    EXPECT_EQ(ClipboardAfterChange("dl alice"), "dl alice");
    ResetInputStateForTests();
}

// An open console without a font; Control is held while the key goes down.
void ControlKey(Console& console, int key) {
    Input input;
    input.OnKeyDown(ConsoleLineEditor::kKeyControl);
    console.OnKeyDown(key);
    input.OnKeyUp(ConsoleLineEditor::kKeyControl);
}


TEST_F(ConsoleClipboard, ControlCOnAnEmptyLineCopiesTheOutputWithoutMarkup) {
    ResetInputStateForTests();
    Console console(ConsoleSetup{});
    console.Toggle();
    ASSERT_TRUE(SetClipboard("before"));
    ControlKey(console, 8);  // no output: the clipboard keeps its text
    EXPECT_EQ(ClipboardAfterChange("before"), "before");
    console.AddLine("<col=ff0000>red</col> plain", Result);
    console.AddLine("a\bb 1 > 2", Info);
    console.AddLine("<unclosed tail", Error);
    ControlKey(console, 8);
    EXPECT_EQ(ClipboardAfterChange("red plain\na\nb 1 > 2\n\n"), "red plain\na\nb 1 > 2\n\n");
    // With text in the input line it is the line's selection that is copied.
    console.InputLine().SetText("keep me");
    console.InputLine().m_selectionAnchor = 0;
    console.InputLine().m_cursor = 4;
    ControlKey(console, 8);
    EXPECT_EQ(ClipboardAfterChange("keep"), "keep");
    ResetInputStateForTests();
}

TEST_F(ConsoleClipboard, PastingQueuesEachLineOrInsertsASingleOne) {
    ResetInputStateForTests();
    struct Case {
        std::string clip;
        std::vector<std::string> queued;  // "text@line"
        std::string input;
    };
    const Case cases[] = {
        {"a\nb\r\n", {"a@1", "b@2"}, "xy"},
        {"one line\r\n", {}, "xone liney"},
        {"\nonly", {"only@1"}, "xy"},
        {"p\r\r\n\nq\rr", {"p@1", "q@2", "r@3"}, "xy"},
        // A lone trailing carriage return goes too, so a single line is inserted, not run.
        {"help\r", {}, "xhelpy"},
        {"a\rb\r", {"a@1", "b@2"}, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        Console console(ConsoleSetup{});
        console.Toggle();
        console.InputLine().SetText("xy");
        console.InputLine().m_cursor = 1;
        ASSERT_TRUE(SetClipboard(c.clip));
        ControlKey(console, 9);
        std::vector<std::string> queued;
        for (const ConsoleScriptEntry& e : console.CopyQueue()) {
            EXPECT_EQ(e.source, "Clipboard");
            queued.push_back(e.text + "@" + std::to_string(e.line));
        }
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(console.InputLine().Text(), c.input);
    }
    // Taking the clipboard back ends the xclip that served it, which holds the test's output open.
    EXPECT_TRUE(SetClipboardText(""));
    ResetInputStateForTests();
}

}  // namespace
}  // namespace mrv
