// The input line editor driven by key sequences, with Control held through the input
// subsystem's key-down map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/Input.h"
#include "client/dev/console/ConsoleLineEditor.h"

namespace mrv {
namespace {

// Plays scripted key presses and typed characters into a line editor and checks the text, cursor
// and selection anchor they leave behind. A table of cases goes through Play, which feeds the
// input subsystem first and the editor second, because the editor is built without a reference to
// Input and Control reaches it through shared key state. That state outlives a single case, so it
// is reset before each one and again after the table. Two smaller tests call the editor directly,
// for the keys it consumes and for replacing or inserting whole strings.
constexpr int kCtrl = ConsoleLineEditor::kKeyControl;
constexpr int kShift = ConsoleLineEditor::kKeyShift;
constexpr int kLeft = ConsoleLineEditor::kKeyLeft;
constexpr int kRight = ConsoleLineEditor::kKeyRight;
constexpr int kBack = ConsoleLineEditor::kKeyBackspace;
constexpr int kDel = ConsoleLineEditor::kKeyForwardDelete;
constexpr int kHome = ConsoleLineEditor::kKeyHome;
constexpr int kEnd = ConsoleLineEditor::kKeyEnd;
constexpr int kA = ConsoleLineEditor::kKeyA;
constexpr int kX = ConsoleLineEditor::kKeyX;

// One step of a sequence: a key down or up (Control and Shift reach the key-down map, as
// the input stack records them), or a typed code unit.
struct Step {
    enum Kind { Down, Up, Char } kind;
    // A key code for Down and Up, a code unit for Char.
    int value;
};
Step D(int key) { return {Step::Down, key}; }
Step U(int key) { return {Step::Up, key}; }
// The unit stays an int so that values beyond a byte, such as 8364, reach InsertChar unchanged and
// can be refused there.
Step C(int unit) { return {Step::Char, unit}; }

struct Case {
    const char* what;
    std::string text;  // the line before
    int cursor;
    std::vector<Step> steps;
    std::string expectText;
    int expectCursor;
    // -1 means that no anchor is set. An anchor equal to the cursor is a different state: an empty
    // selection.
    int expectAnchor;
};

// Shift and Control are released differently. The editor has to be told that Shift went up, while
// for Control the key-down map alone carries the change.
void Play(Input& input, ConsoleLineEditor& editor, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Down:
            input.OnKeyDown(s.value);  // no layer: the key lands in the held-key map
            editor.HandleKey(s.value);
            break;
        case Step::Up:
            input.OnKeyUp(s.value);
            if (s.value == kShift) editor.SetSelecting(false);
            break;
        case Step::Char:
            editor.InsertChar(s.value);
            break;
        }
    }
}

TEST(ConsoleLineEditor, KeySequences) {
    // Worked example: Shift with three Lefts from 5 in "abcdef" gives cursor 2 and anchor 5. Once
    // Shift is up, Right goes to the selection's right end, 5, and Left to its left end, 2,
    // instead of moving one character. By words, "one two  three" goes from 14 to 9, to 4, and
    // back to 9. Unit 150 is stored as '?', whereas 128 and 233 insert nothing.
    const Case cases[] = {
        {"e acute and euro insert nothing", "ab", 1, {C(233), C(8364), C(31), C(128)}, "ab", 1, -1},
        {"191 is the last accepted unit", "", 0, {C(191), C(32), C(150)}, "\xbf ?", 3, -1},
        {"typing over a selection", "hello world", 11, {D(kShift), D(kLeft), D(kLeft), D(kLeft), D(kLeft), D(kLeft),
                                                       U(kShift), C('X')}, "hello X", 7, -1},
        {"typing with the anchor on the cursor", "ab", 1, {D(kShift), U(kShift), C('c')}, "acb", 2, -1},
        {"shift left x3, shift up, right", "abcdef", 5, {D(kShift), D(kLeft), D(kLeft), D(kLeft), U(kShift),
                                                        D(kRight)}, "abcdef", 5, -1},
        {"shift left x3, shift up, left", "abcdef", 5, {D(kShift), D(kLeft), D(kLeft), D(kLeft), U(kShift),
                                                       D(kLeft)}, "abcdef", 2, -1},
        {"control backspace, two words", "ab cd", 5, {D(kCtrl), D(kBack), U(kCtrl)}, "ab ", 3, -1},
        {"control backspace, word then spaces", "abc   ", 6, {D(kCtrl), D(kBack), U(kCtrl)}, "", 0, -1},
        {"control forward delete at 0", "ab cd", 0, {D(kCtrl), D(kDel), U(kCtrl)}, "cd", 0, -1},
        {"control forward delete at the end", "ab cd", 5, {D(kCtrl), D(kDel), U(kCtrl)}, "ab cd", 5, -1},
        {"shift home", "abcd", 2, {D(kShift), D(kHome)}, "abcd", 0, 2},
        {"shift end", "abcd", 1, {D(kShift), D(kEnd), U(kShift)}, "abcd", 4, 1},
        {"home then end drop the anchor", "abcd", 1, {D(kShift), U(kShift), D(kHome), D(kEnd)}, "abcd", 4, -1},
        {"control A then a character", "some line", 3, {D(kCtrl), D(kA), U(kCtrl), C('z')}, "z", 1, -1},
        {"A without control does nothing", "ab", 1, {D(kA)}, "ab", 1, -1},
        {"control X without a selection", "abc", 2, {D(kCtrl), D(kX), U(kCtrl)}, "abc", 2, -1},
        {"control X with an empty selection", "abc", 2, {D(kShift), U(kShift), D(kCtrl), D(kX), U(kCtrl)}, "abc", 2,
         -1},
        {"control left and right by words", "one two  three", 14, {D(kCtrl), D(kLeft), D(kLeft), D(kRight), U(kCtrl)},
         "one two  three", 9, -1},
        {"backspace at 0", "ab", 0, {D(kBack)}, "ab", 0, -1},
        {"backspace deletes a selection only", "abcd", 3, {D(kShift), D(kLeft), D(kLeft), U(kShift), D(kBack)}, "ad",
         1, -1},
        {"forward delete at the end", "ab", 2, {D(kDel)}, "ab", 2, -1},
        {"forward delete in the middle", "abc", 1, {D(kDel)}, "ac", 1, -1},
        {"left and right stop at the ends", "ab", 0, {D(kLeft), D(kRight), D(kRight), D(kRight)}, "ab", 2, -1},
    };
    Input input;
    for (const Case& c : cases) {
        // Some cases end with Shift still down, as "shift home" does; without the reset the key
        // would stay held in the next case.
        ResetInputStateForTests();
        ConsoleLineEditor editor;
        editor.SetText(c.text);
        editor.m_cursor = c.cursor;
        Play(input, editor, c.steps);
        EXPECT_EQ(editor.Text(), c.expectText) << c.what;
        EXPECT_EQ(editor.Cursor(), c.expectCursor) << c.what;
        EXPECT_EQ(editor.SelectionAnchor(), c.expectAnchor) << c.what;
    }
    ResetInputStateForTests();
}

TEST(ConsoleLineEditor, ConsumedKeys) {
    ConsoleLineEditor editor;
    // The editor is empty and Control is up, so these keys are consumed even when they have
    // nothing to move, delete or select.
    for (int key : {kA, kX, kBack, kLeft, kRight, kDel, kHome, kEnd}) EXPECT_TRUE(editor.HandleKey(key)) << key;
    // Shift is reported as not consumed although it starts a selection.
    for (int key : {kShift, 1, 36, 0xF700}) EXPECT_FALSE(editor.HandleKey(key)) << key;
}

TEST(ConsoleLineEditor, SetTextAndInsertTextClampAndReplace) {
    ConsoleLineEditor editor;
    editor.SetText("abcdef");
    editor.m_cursor = 6;
    editor.m_selectionAnchor = 5;
    // Cursor and anchor are each clamped to the new length: 6 and 5 both become 2.
    editor.SetText("ab");
    EXPECT_EQ(editor.Cursor(), 2);
    EXPECT_EQ(editor.SelectionAnchor(), 2);
    editor.m_selectionAnchor = 0;
    // Anchor 0 and cursor 2 select the whole "ab", which the insertion replaces. The cursor counts
    // bytes, hence 4. Byte 0xE9 is 233, a unit that InsertChar refuses, so InsertText does not
    // apply that filter.
    editor.InsertText("\xc3\xa9t\xe9");  // bytes as they come
    EXPECT_EQ(editor.Text(), "\xc3\xa9t\xe9");
    EXPECT_EQ(editor.Cursor(), 4);
    editor.Clear();
    EXPECT_EQ(editor.Text(), "");
    EXPECT_EQ(editor.Cursor(), 0);
    EXPECT_EQ(editor.SelectionAnchor(), -1);
}

}  // namespace
}  // namespace mrv
