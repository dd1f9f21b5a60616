// The console input line's editing operations.
#include "client/dev/console/ConsoleLineEditor.h"

#include <algorithm>

#include "app/input/Input.h"
#include "app/system/Clipboard.h"
#include "core/text/TextConvert.h"

namespace mrv {
namespace {

// Edits one line of bytes through a cursor and a selection anchor, where an anchor of -1 means
// none. The selection is the span between the two, whichever comes first. Pressing Shift sets
// m_selecting, and while it is set the movement keys leave the anchor standing and so stretch the
// selection. InsertChar and InsertText call TakeSelection first, so new bytes replace what was
// selected. The cursor has to stay within 0 and the text length, because insertion uses it
// unchecked.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool ControlHeld() { return IsKeyDown(ConsoleLineEditor::kKeyControl); }

}  // namespace

// A negative, empty or reversed range is ignored, which makes a forward delete at the end of the
// text harmless. The cursor is left to the caller.
void ConsoleLineEditor::EraseRange(int from, int to) {
    to = std::min(to, Length());
    if (from < 0 || from >= to) {
        return;
    }
    m_text.erase(size_t(from), size_t(to - from));
}

// The false for an empty selection lets Backspace and forward delete go on to remove a single
// byte.
bool ConsoleLineEditor::TakeSelection() {
    if (m_selectionAnchor < 0) {
        return false;
    }
    m_selecting = 0;
    if (m_selectionAnchor == m_cursor) {
        m_selectionAnchor = -1;
        return false;
    }
    DeleteSelection();
    return true;
}

void ConsoleLineEditor::DropAnchorUnlessSelecting() {
    if (!m_selecting) {
        m_selectionAnchor = -1;
    }
}

bool ConsoleLineEditor::InsertChar(int codeUnit) {
    // Control characters such as 8 for backspace or 13 for return would otherwise land in the
    // text; those keys act through key-down events.
    if (codeUnit < 32 || codeUnit > 191 || codeUnit == 128) {
        return true;
    }
    const char byte = char(UnicodeToCp1252(uint16_t(codeUnit)));
    TakeSelection();
    m_text.insert(m_text.begin() + m_cursor, byte);
    ++m_cursor;
    return true;
}

bool ConsoleLineEditor::HandleKey(int key) {
    const bool control = ControlHeld();
    switch (key) {
    case kKeyA:
        if (control) {
            SelectAll();
        }
        return true;
    case kKeyX:
        if (control) {
            CopySelection();
            TakeSelection();
        }
        return true;
    case kKeyBackspace:
        if (control) {
            // WordLeft finds the start of the range: in "one two" with the cursor at 7 it moves to
            // 4, and erasing 4 to 7 leaves "one ".
            const int c = m_cursor;
            WordLeft();
            if (m_cursor != c) {
                EraseRange(m_cursor, c);
            }
        } else {
            Backspace();
        }
        return true;
    case kKeyShift:
        m_selecting = 1;
        // An anchor that already exists is kept, so pressing Shift again extends the old selection
        // instead of starting a new one.
        if (m_selectionAnchor < 0) {
            m_selectionAnchor = m_cursor;
        }
        return false;
    case kKeyLeft:
        if (control) {
            WordLeft();
        } else if (!m_selecting && m_selectionAnchor >= 0) {
            // Without Shift, a selection collapses to its lower end and no step is taken: a span
            // of 2 to 6 leaves the cursor at 2. Right collapses to 6.
            m_cursor = std::min(m_selectionAnchor, m_cursor);
            m_selectionAnchor = -1;
        } else {
            m_cursor = std::max(0, m_cursor - 1);
            DropAnchorUnlessSelecting();
        }
        return true;
    case kKeyRight:
        if (control) {
            WordRight();
        } else if (m_selecting || m_selectionAnchor < 0) {
            m_cursor = std::min(Length(), m_cursor + 1);
            DropAnchorUnlessSelecting();
        } else {
            m_cursor = std::max(m_selectionAnchor, m_cursor);
            m_selectionAnchor = -1;
        }
        return true;
    case kKeyForwardDelete:
        if (control) {
            const int p = m_cursor;
            WordRight();
            if (m_cursor != p) {
                EraseRange(p, m_cursor);
                // WordRight was used only to find the end, so the cursor must return to where the
                // erased range began.
                m_cursor = p;
            }
        } else if (!TakeSelection()) {
            m_selectionAnchor = -1;
            EraseRange(m_cursor, m_cursor + 1);
        }
        return true;
    case kKeyHome:
        m_cursor = 0;
        DropAnchorUnlessSelecting();
        return true;
    case kKeyEnd:
        m_cursor = Length();
        DropAnchorUnlessSelecting();
        return true;
    default:
        return false;
    }
}

void ConsoleLineEditor::CopySelection() const {
    if (!HasSelection()) {
        return;
    }
    const int low = std::min(m_selectionAnchor, m_cursor);
    const int high = std::min(std::max(m_selectionAnchor, m_cursor), Length());
    if (low >= high) {
        return;
    }
    const std::string bytes = m_text.substr(size_t(low), size_t(high - low));
    SetClipboardText(bytes.c_str());
}

void ConsoleLineEditor::WordLeft() {
    DropAnchorUnlessSelecting();
    if (m_cursor <= 0) {
        m_cursor = 0;
        return;
    }
    // The first step back leaves the start of the current word, so repeated calls make progress.
    // In "one two", 7 goes to 4, and from 4 the space is skipped and the cursor reaches 0.
    m_cursor = std::min(m_cursor, Length()) - 1;
    while (m_cursor > 0 && IsWhite(m_text[size_t(m_cursor)])) {
        --m_cursor;
    }
    while (m_cursor > 0 && !IsWhite(m_text[size_t(m_cursor)])) {
        --m_cursor;
        if (IsWhite(m_text[size_t(m_cursor)])) {
            ++m_cursor;
            break;
        }
    }
    m_cursor = std::clamp(m_cursor, 0, Length());
}

// Skips the rest of the word and then the white space after it, ending at the next word or the
// text's end.
void ConsoleLineEditor::WordRight() {
    DropAnchorUnlessSelecting();
    if (m_cursor < Length()) {
        while (m_cursor < Length() && !IsWhite(m_text[size_t(m_cursor)])) {
            ++m_cursor;
        }
        while (m_cursor < Length() && IsWhite(m_text[size_t(m_cursor)])) {
            ++m_cursor;
        }
    }
    m_cursor = std::clamp(m_cursor, 0, Length());
}

void ConsoleLineEditor::Backspace() {
    if (TakeSelection()) {
        return;
    }
    if (m_cursor > 0) {
        EraseRange(m_cursor - 1, m_cursor);
        --m_cursor;
    }
}

void ConsoleLineEditor::DeleteSelection() {
    if (m_selectionAnchor < 0) {
        return;
    }
    const int low = std::clamp(std::min(m_selectionAnchor, m_cursor), 0, Length());
    const int high = std::max(m_selectionAnchor, m_cursor);
    EraseRange(low, high);
    m_cursor = low;
    m_selectionAnchor = -1;
}

void ConsoleLineEditor::InsertText(const std::string& bytes) {
    TakeSelection();
    m_text.insert(size_t(m_cursor), bytes);
    m_cursor += int(bytes.size());
}

void ConsoleLineEditor::SetText(const std::string& bytes) {
    m_text = bytes;
    // Positions are clamped, not reset: a cursor at 5 becomes 3 when the new text is "abc".
    m_cursor = std::clamp(m_cursor, 0, Length());
    if (m_selectionAnchor >= 0) {
        m_selectionAnchor = std::clamp(m_selectionAnchor, 0, Length());
    }
}

void ConsoleLineEditor::Clear() {
    m_cursor = 0;
    m_text.clear();
    m_selectionAnchor = -1;
    m_selecting = 0;
}

void ConsoleLineEditor::SelectAll() {
    m_cursor = Length();
    m_selectionAnchor = 0;
    // With selecting off, the next movement without Shift drops the selection. On empty text both
    // ends are 0, which HasSelection reports as none.
    m_selecting = 0;
}

}  // namespace mrv
