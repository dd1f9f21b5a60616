// Control+X copies the selection to the system clipboard, read back with xclip on the test
// display.
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/input/Input.h"
#include "client/dev/console/ConsoleLineEditor.h"

namespace mrv {
namespace {

class ConsoleClipboard : public test::VideoSuite {};

TEST_F(ConsoleClipboard, ControlXCutsTheSelectionToTheClipboard) {
    ASSERT_TRUE(test::RunTool({"xclip", "-selection", "clipboard", "-i"}, 5000, "before").exited);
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
    const test::ToolResult read = test::RunTool({"xclip", "-o", "-selection", "clipboard"});
    ASSERT_TRUE(read.exited);
    EXPECT_EQ(read.out, "dl alice");

    // Nothing selected: the clipboard keeps its text.
    input.OnKeyDown(ConsoleLineEditor::kKeyControl);
    editor.HandleKey(ConsoleLineEditor::kKeyX);
    input.OnKeyUp(ConsoleLineEditor::kKeyControl);
    EXPECT_EQ(test::RunTool({"xclip", "-o", "-selection", "clipboard"}).out, "dl alice");
    ResetInputStateForTests();
}

}  // namespace
}  // namespace mrv
