// The console's input handlers: key bindings, characters, the wheel, the pointer (cursor
// placement and the height drag), bound actions, copying the output, pasting and the history
// table's load. They run on the input thread under the console lock.
#include <algorithm>
#include <cmath>

#include "app/input/Input.h"
#include "app/system/Clipboard.h"
#include "client/dev/console/Console.h"
#include "client/dev/widgets/DebugMenu.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "storage/SettingsTable.h"

namespace mrv {
namespace {

// Routes keyboard, character, wheel and pointer events into the console's state. The handlers
// share one recursive mutex, so OnKeyDown can call Toggle or PasteClipboard while already holding
// it. A closed console declines key-downs, characters, wheel and pointer events; an open one
// offers them to the completion menu before the input line, the scrolling or the height drag.
// Pointer positions are multiplied by PointerScale before they are compared with the console's
// edges. Entered and multi-line pasted text leaves through QueueLine and does not run inside these
// handlers.
constexpr int kKeyC = 8;
constexpr int kKeyV = 9;
constexpr int kKeyReturn = 36;
constexpr int kKeyTab = 48;
constexpr int kKeyEscape = 53;
constexpr int kKeyShift = 56;
constexpr int kKeyControl = 59;
constexpr int kKeyUp = 0xF700;
constexpr int kKeyDown = 0xF701;
constexpr int kKeyPageUp = 0xF72C;
constexpr int kKeyPageDown = 0xF72D;
constexpr int kWheelLines = 3;
constexpr size_t kHistoryLoadLimit = 100;

// std::lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundHalfAway(double value) { return int32_t(std::lround(value)); }

}  // namespace

// Divides the back buffer by the interface scale: 1920 x 1080 at 1.5 gives 1280 x 720. Without a
// size callback the result is 0 x 0, without a scale callback the scale counts as 1, and a scale
// of zero or less gives 0 instead of a division.
void Console::ViewSize(int32_t& width, int32_t& height) const {
    int32_t w = 0, h = 0;
    if (m_setup.backBufferSize) {
        m_setup.backBufferSize(w, h);
    }
    const float scale = m_setup.interfaceScale ? m_setup.interfaceScale() : 1.0f;
    width = scale > 0.0f ? RoundHalfAway(double(w) / double(scale)) : 0;
    height = scale > 0.0f ? RoundHalfAway(double(h) / double(scale)) : 0;
}

float Console::PointerScale() const { return m_setup.pointerScale ? m_setup.pointerScale() : 1.0f; }

// One line height and 2 more units are set aside before counting rows: a height of 202 with
// 20-unit lines gives (202 - 20 - 2) / 20 = 9. A line height that is not yet positive gives 0
// instead of a division by zero.
int32_t Console::VisibleRows() const {
    return m_lineHeight > 0 ? (m_height - m_lineHeight - 2) / m_lineHeight : 0;
}

// With 50 wrapped rows and 9 visible this is 42. It goes negative when the output is much shorter
// than the view, which is why callers apply max(0, ...) last.
int32_t Console::LargestScrollOffset() const { return m_outputLineTotal - VisibleRows() + 1; }

bool Console::OnKeyDown(int key) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        return false;
    }
    // Tested ahead of the menu and the input line, so the console key toggles whichever of them
    // has the focus.
    if (key == kConsoleKey) {
        Toggle();
        return true;
    }
    // Escape closes the menu even when it lacks keyboard focus, while Tab and Return are claimed
    // here only with it. A key the menu does not take falls through to the normal bindings below.
    if (m_completionMenu) {
        if (key == kKeyEscape) {
            CloseCompletion();
            return true;
        }
        if (m_completionMenu->HasKeyboardFocus()) {
            if (key == kKeyTab) {
                m_completeRequested = true;
                return true;
            }
            if (key == kKeyReturn) {
                AcceptSelectedMatch();
                return true;
            }
            if (m_completionMenu->OnKeyDown(key)) {
                return true;
            }
        }
    }
    const bool control = IsKeyDown(kKeyControl);
    const int32_t v = VisibleRows();
    switch (key) {
    case kKeyC:
        // With an empty input line there can be no selection, so Control-C copies the whole output
        // instead. The key is reported as unconsumed either way.
        if (control) {
            if (m_inputLine.Text().empty()) {
                CopyOutputToClipboard();
            } else {
                m_inputLine.CopySelection();
            }
        }
        return false;
    case kKeyV:
        if (control) {
            PasteClipboard();
        }
        return false;
    case kKeyReturn:
        if (!m_inputLine.Text().empty()) {
            // The empty source and line -1 mark a typed line. It has to be queued before Clear,
            // because the pointer passed leads into the text that Clear empties.
            QueueLine(m_inputLine.Text().c_str(), "", -1);
            m_inputLine.Clear();
        }
        return true;
    case kKeyTab:
        m_completeRequested = true;
        return true;
    case kKeyEscape:
        m_historyBrowser.Cancel(m_inputLine);
        return true;
    case kKeyUp:
        m_historyBrowser.Older(m_inputLine);
        return true;
    case kKeyDown:
        m_historyBrowser.Newer(m_inputLine);
        return true;
    case kKeyPageUp:
        // PagingBrowsesHistory turns the page keys into a second pair of history keys, and then
        // neither of them scrolls, with Control or without.
        if (PagingBrowsesHistory()) {
            m_historyBrowser.Older(m_inputLine);
        } else if (control) {
            m_scrollOffset = std::max(0, LargestScrollOffset());
        } else {
            // A page is one row less than the view, so one row stays in sight: with 9 visible
            // rows, offset 10 goes to 18. The outer max keeps the offset at 0 when the largest
            // offset is negative.
            m_scrollOffset = std::max(0, std::min(m_scrollOffset + v - 1, LargestScrollOffset()));
        }
        return true;
    case kKeyPageDown:
        if (PagingBrowsesHistory()) {
            m_historyBrowser.Newer(m_inputLine);
        } else if (control) {
            m_scrollOffset = 0;
        } else {
            m_scrollOffset = std::max(0, m_scrollOffset - v + 1);
        }
        return true;
    default:
        return m_inputLine.HandleKey(key);
    }
}

bool Console::OnChar(int codeUnit) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        return false;
    }
    // The flag costs exactly one character. OnKeyUp clears it too, so a key-down that produced no
    // character cannot swallow a later one.
    if (m_swallowNextChar) {
        m_swallowNextChar = false;
        return true;
    }
    if (m_completionMenu && m_completionMenu->HasKeyboardFocus() && m_completionMenu->OnChar(codeUnit)) {
        return true;
    }
    // The event counts as consumed even when InsertChar drops the unit.
    m_inputLine.InsertChar(codeUnit);
    return true;
}

bool Console::OnKeyUp(int key) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_swallowNextChar = false;
    if (m_completionMenu && m_completionMenu->HasKeyboardFocus() && m_completionMenu->OnKeyUp(key)) {
        return true;
    }
    // Only the selecting state ends here. The anchor stays, so the selection survives the release
    // of Shift and can still be copied or replaced.
    if (key == kKeyShift && m_open) {
        m_inputLine.SetSelecting(false);
    }
    return false;
}

bool Console::OnScrollWheel(float x, float y, float delta) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        return false;
    }
    const float scale = PointerScale();
    x *= scale;
    y *= scale;
    if (m_completionMenu && m_completionMenu->OnWheel(x, y, delta)) {
        return true;
    }
    if (y > float(m_height)) {
        return false;
    }
    // Truncation towards zero loses small movements: a delta of 0.5 gives 1.5 and scrolls 1 row,
    // 0.2 gives 0.6 and scrolls none, yet the event is still consumed.
    const int32_t step = int32_t(std::trunc(float(kWheelLines) * delta));
    m_scrollOffset = std::max(0, std::min(m_scrollOffset + step, LargestScrollOffset()));
    return true;
}

bool Console::OnMouseDown(float x, float y) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        return false;
    }
    const float scale = PointerScale();
    x *= scale;
    y *= scale;
    if (m_completionMenu) {
        if (m_completionMenu->OnMouseDown(x, y)) {
            return true;
        }
        // A press outside the menu takes the keyboard focus from it, so the keys that follow reach
        // the input line.
        m_completionMenu->ClearFocus();
    }
    const int32_t ix = RoundHalfAway(x), iy = RoundHalfAway(y);
    if (ix >= m_inputBox[0] && ix <= m_inputBox[2] && iy >= m_inputBox[1] && iy <= m_inputBox[3]) {
        const std::string& text = m_inputLine.Text();
        int32_t index = 0;
        if (m_font && m_font->Face()) {
            // The horizontal scroll is added so that the hit is looked up in the whole text, not
            // just in its visible part. Without a font the index stays 0 and the click puts the
            // cursor at the start.
            index = Font::HitTestWrappedText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0,
                                             m_lineHeight, *m_font->Face(), ix - m_inputBox[0] + m_inputLine.m_scrollX,
                                             0, true);
        }
        const int32_t length = int32_t(text.size());
        m_inputLine.m_cursor = std::clamp(index, 0, length);
        if (m_inputLine.m_selectionAnchor > length) {
            m_inputLine.m_selectionAnchor = length;
        }
        return true;
    }
    if (iy >= m_height) {
        return false;
    }
    // A press elsewhere above the lower edge starts the height drag; m_dragY is the position from
    // which OnMouseMove measures.
    m_heightDrag = true;
    m_dragY = iy;
    return true;
}

bool Console::OnMouseUp(float x, float y) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cleared before the open check, so a drag does not outlive a console that was closed with the
    // button still down.
    m_heightDrag = false;
    if (!m_open) {
        return false;
    }
    const float scale = PointerScale();
    x *= scale;
    y *= scale;
    if (m_completionMenu && m_completionMenu->OnMouseUp(x, y)) {
        return true;
    }
    return int32_t(std::trunc(y)) < m_height;
}

bool Console::OnMouseMove(float x, float y) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open) {
        return false;
    }
    const float scale = PointerScale();
    x *= scale;
    y *= scale;
    if (m_completionMenu && m_completionMenu->OnMouseMove(x, y)) {
        return true;
    }
    if (!m_heightDrag) {
        return false;
    }
    int32_t viewWidth = 0, viewHeight = 0;
    ViewSize(viewWidth, viewHeight);
    const int32_t iy = int32_t(std::trunc(y));
    int32_t height = m_height + (iy - m_dragY);
    // The minimum leaves room for one output row: with 20-unit lines it is 44, and VisibleRows
    // gives (44 - 20 - 2) / 20 = 1. The view height is applied afterwards and therefore wins if it
    // is smaller.
    height = std::max(height, 2 * m_lineHeight + 4);
    height = std::min(height, viewHeight);
    m_height = height;
    const bool measured = m_font && m_font->Face();
    int32_t total = 0;
    // Wrapping is measured again for every output line at the current view width, and the new
    // total must replace the old one because LargestScrollOffset is computed from it. A line
    // counts as at least one row; Unwrapped lines pass a width of 0.
    for (ConsoleLine& line : m_output) {
        if (measured) {
            int32_t count = 1;
            line.height = Font::MeasureWrappedText(
                count, reinterpret_cast<const uint8_t*>(line.text.data()), line.text.size(),
                line.type == Unwrapped ? 0 : viewWidth - kWrapMargin, m_lineHeight, *m_font->Face(), false);
            line.wrappedLines = std::max(count, 1);
        } else {
            line.wrappedLines = 1;
            line.height = kNoFontLineHeight;
        }
        total += line.wrappedLines;
    }
    m_outputLineTotal = total;
    // Moving the reference along makes the next event add only its own distance; otherwise earlier
    // movement would be counted again.
    m_dragY = iy;
    return true;
}

bool Console::OnMouseDrag(float x, float y) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open || !m_completionMenu) {
        return false;
    }
    const float scale = PointerScale();
    return m_completionMenu->OnHover(x * scale, y * scale);
}

bool Console::OnPointerDown(bool flag, float x, float y) { return !flag && OnMouseDown(x, y); }
bool Console::OnPointerUp(bool flag, float x, float y) { return !flag && OnMouseUp(x, y); }
bool Console::OnPointerMove(bool flag, float x, float y) { return !flag && OnMouseMove(x, y); }

bool Console::OnInputAction(const InputAction& action) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Handled before the open check, since this action must also be able to open a closed console.
    // The function returns false on every path, so bound actions are never reported as consumed.
    if (action.group == 3 && action.action == 1) {
        Toggle();
        return false;
    }
    if (!m_open) {
        return false;
    }
    if (action.group == 1 && action.action == 1) {
        m_historyBrowser.Older(m_inputLine);
    } else if (action.group == 1 && action.action == 2) {
        m_historyBrowser.Newer(m_inputLine);
    } else if (action.group == 2 && action.action == 4) {
        Complete();
    }
    return false;
}

void Console::CopyOutputToClipboard() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_output.empty()) {
        return;
    }
    std::string text;
    text.reserve(1024);
    // Walks from the last element to the first and strips tags, so "<x>Hi</x>" is copied as "Hi".
    // A '>' outside a tag is kept, whereas an unclosed '<' drops the rest of its own line only,
    // because inTag starts afresh for each line. A backspace character stands for a line break
    // within an entry.
    for (auto it = m_output.rbegin(); it != m_output.rend(); ++it) {
        bool inTag = false;
        for (const char c : it->text) {
            if (c == '<') {
                inTag = true;
            } else if (c == '>' && inTag) {
                inTag = false;
            } else if (!inTag) {
                text.push_back(c == '\b' ? '\n' : c);
            }
        }
        text.push_back('\n');
    }
    if (!text.empty()) {
        SetClipboardText(text.c_str());
    }
}

void Console::PasteClipboard() {
    std::string text;
    GetClipboardText(text);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // One trailing line feed, then one trailing carriage return, each on its own.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    // Text without an inner break, including a single line whose ending was just removed, is only
    // inserted at the cursor, so the user can still edit it before Return.
    if (text.find_first_of("\r\n") == std::string::npos) {
        m_inputLine.InsertText(text);
        return;
    }
    int line = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        if (i > start) {
            QueueLine(text.substr(start, i - start).c_str(), "Clipboard", ++line);
        }
    }
}

void Console::LoadHistory(SettingsTable* table) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A table the console has let go of is not read.
    if (table == nullptr || table != m_historyTable.get()) {
        return;
    }
    std::vector<std::string> loaded;
    // Keys are "0", "1", "2" and so on. The first absent or empty entry ends the load, so entries
    // behind a gap are not reached.
    for (size_t i = 0; i < kHistoryLoadLimit; ++i) {
        const std::string key = std::to_string(i);
        const uint64_t size = table->GetSize(key);
        if (size == 0) {
            break;
        }
        // One byte more: the table writes a terminator and refuses a buffer without room for it.
        std::string value(size_t(size) + 1, '\0');
        uint64_t length = value.size();
        // A failed read or a length that differs from the announced size skips just this entry;
        // the later ones are still tried.
        if (!table->GetBytes(value.data(), length, key) || length != size) {
            continue;
        }
        value.resize(size_t(length));
        loaded.push_back(std::move(value));
    }
    std::vector<std::string>& history = m_historyBrowser.m_history;
    // The table has the newest entry at key 0 while m_history is oldest first, hence the reverse
    // iterators: keys 0, 1, 2 holding c, b, a are appended as a, b, c.
    history.insert(history.end(), loaded.rbegin(), loaded.rend());
}

}  // namespace mrv
