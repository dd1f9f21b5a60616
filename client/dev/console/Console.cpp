// The console's output, registry, history saving, toggling and lifecycle.
#include "client/dev/console/Console.h"

#include <cmath>
#include <cstdio>

#include "app/input/Input.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "core/log/Logger.h"
#include "storage/SettingsTable.h"

namespace mrv {

// Turns printed text into measured output rows, keeps them newest first under a byte limit, and
// ties the console to the input stack, device events and the history table. Printf formats and
// logs, then AddLine measures the text against the current font and updates the row and byte
// totals that trimming relies on. Construction subscribes the input handlers before the receiver
// is posted as a layer; destruction saves the history, detaches the listeners and only then drops
// the font and the table. The recursive lock lets locked methods call each other, as closing does
// when it saves the history.
uint32_t ConsoleMessageColour(int32_t type) {
    switch (type) {
    case Info: return 0xe0e0e0ff;
    case Result: return 0xa0ffa0ff;
    case Warning: return 0xc0c040ff;
    case Error: return 0xff6060ff;
    case Echo: return 0xc0c0a0ff;
    case Unwrapped: return 0xa0ffa0ff;
    default: return 0x808080ff;
    }
}

Console::Console(ConsoleSetup setup) : m_setup(std::move(setup)), m_receiver(std::make_shared<InputLayer>()) {
    Register(kDeviceGroupDefault);
    if (!m_setup.settingsFolder.empty()) {
        // Held until the table is stored, so that a load ending at once finds it.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_historyTable = std::make_unique<SettingsTable>(m_setup.settingsFolder.c_str(), SettingsTable::kUserScope,
                                                         kHistoryTableName,
                                                         [this](SettingsTable* table) { LoadHistory(table); });
    }
    int32_t width = 0, height = 0;
    if (m_setup.backBufferSize) {
        m_setup.backBufferSize(width, height);
    }
    const float scale = m_setup.interfaceScale ? m_setup.interfaceScale() : 1.0f;
    // The console takes 4/13 of the view in interface pixels: a back buffer 1080 high at scale 2
    // gives 540, and so a height of 166. A scale of zero or less would break the division and
    // leaves the height at 0.
    if (scale > 0.0f) {
        m_height = int32_t(float(std::lround(double(height) / double(scale))) * 0.30769232f);
    }
    m_onKeyDown = [this](int key) { return OnKeyDown(key); };
    m_onKeyUp = [this](int key) { return OnKeyUp(key); };
    m_onChar = [this](int codeUnit) { return OnChar(codeUnit); };
    m_onWheel = [this](float x, float y, float, float dy) { return OnScrollWheel(x, y, dy); };
    m_onButtonDown = [this](float x, float y) { return OnMouseDown(x, y); };
    m_onButtonUp = [this](float x, float y) { return OnMouseUp(x, y); };
    m_onMove = [this](float x, float y) { return OnMouseMove(x, y); };
    m_onDrag = [this](float x, float y) { return OnMouseDrag(x, y); };
    m_onPointerDown = [this](bool flag, float x, float y) { return OnPointerDown(flag, x, y); };
    m_onPointerUp = [this](bool flag, float x, float y) { return OnPointerUp(flag, x, y); };
    m_onPointerMove = [this](bool flag, float x, float y) { return OnPointerMove(flag, x, y); };
    m_onAction = [this](const InputAction& action) { return OnInputAction(action); };
    // The listener sets receive the addresses of this object's members, so the destructor has to
    // clear them before those members are destroyed.
    m_receiver->keyDown.Add(&m_onKeyDown);
    m_receiver->keyUp.Add(&m_onKeyUp);
    m_receiver->character.Add(&m_onChar);
    m_receiver->wheel.Add(&m_onWheel);
    m_receiver->leftDown.Add(&m_onButtonDown);
    m_receiver->leftUp.Add(&m_onButtonUp);
    m_receiver->move.Add(&m_onMove);
    m_receiver->move.Add(&m_onDrag);
    m_receiver->bindingMaps.Add(&m_keyBindings);
    m_keyBindings.actions.Add(&m_onAction);
    if (Input* input = m_setup.inputStack) {
        PostToInputThread([input, layer = m_receiver] { input->AddLayer(kConsoleLayerName, layer.get()); });
    }
    m_displayMask = [this](std::string& out, const std::string& text) { MaskForDisplay(out, text); };
}

Console::~Console() {
    // Drops the console's own reference first, so that weak references held by posted popup events
    // can expire before the state below is torn down.
    m_self.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Must come before the table is released further down, since the history is written
        // through it.
        SaveHistoryLocked();
    }
    // Not under the console lock: a listener running on the input thread may be waiting for it
    // while holding its set's mutex.
    m_receiver->ClearListeners();
    m_keyBindings.actions.Clear();
    if (Input* input = m_setup.inputStack) {
        PostToInputThread([input, layer = m_receiver] { input->RemoveLayer(kConsoleLayerName, layer.get()); });
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        CloseCompletion();
        m_font.reset();
        m_historyTable.reset();
    }
    Unregister();
}

void Console::PostToInputThread(std::function<void()> task) {
    if (m_setup.postToInputThread) {
        m_setup.postToInputThread(std::move(task));
    } else {
        task();
    }
}

int32_t Console::Language() const { return m_setup.languageIndex ? m_setup.languageIndex() : 0; }

void Console::OnDeviceLost() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_font.reset();
}

void Console::OnDeviceReset(int32_t phase) {
    // Phase 0 alone drops the font; other phases leave it in place.
    if (phase == 0) {
        OnDeviceLost();
    }
}

void Console::Toggle() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool wasOpen = m_open;
    m_open = !m_open;
    // An opening toggle without a font also takes this path, although m_open has already become
    // true by then.
    if (wasOpen || !m_font) {
        CloseCompletion();
        SaveHistoryLocked();
        if (Input* input = m_setup.inputStack) {
            PostToInputThread([input] { input->PopLayer(kConsoleLayerName); });
        }
    } else {
        m_swallowNextChar = true;
    }
}

void Console::RegisterCommand(const char* name, const ConsoleHandler& handler, int visibleArgs) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A null name is registered as the empty name, because std::string cannot be built from null.
    m_registry.Register(name ? name : "", handler, visibleArgs);
}

void Console::ClearOutput() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_output.clear();
    // The totals have to be cleared together with the list: AddLine adds to them and trims by the
    // byte total, so a stale value would drop new lines too early.
    m_outputLineTotal = 0;
    m_outputByteTotal = 0;
    m_scrollOffset = 0;
}

void Console::SetServerHook(ServerHook hook) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_registry.SetServerHook(std::move(hook));
}

void Console::SetInputLine(const std::string& text)
{
    // Set on the game thread (a server packet, a script) while the input thread edits the line.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_inputLine.SetText(text);
    // The cursor is a byte index, read from the stored text after SetText has replaced it.
    m_inputLine.m_cursor = int(m_inputLine.Text().size());
}

void Console::Printf(int type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintfV(type, format, args);
    va_end(args);
}

void Console::PrintfV(int type, const char* format, va_list args) {
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    std::string text;
    // A result of 1023 still fits beside the terminator; 1024 or more is formatted again into a
    // string one byte longer, which is then cut back to drop the terminator. On a formatting error
    // the text stays empty, and an empty line is still added.
    if (n >= int(sizeof buffer)) {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    } else if (n > 0) {
        text.assign(buffer, size_t(n));
    }
    Logger::Instance().Printf("Console(%d): %s", type, text.c_str());
    AddLine(text, type);
}

void Console::AddLine(const std::string& text, int type) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ConsoleLine line;
    line.text = text;
    line.type = type;
    // Without a usable font nothing can be measured, so the line counts as one row of the fixed
    // height.
    line.wrappedLines = 1;
    line.height = kNoFontLineHeight;
    if (m_font && m_font->Face()) {
        int32_t width = 0, height = 0;
        if (m_setup.backBufferSize) {
            m_setup.backBufferSize(width, height);
        }
        const float scale = m_setup.interfaceScale ? m_setup.interfaceScale() : 1.0f;
        // A back buffer 1920 wide at scale 1.5 is 1280 interface pixels, which leaves a wrap width
        // of 1260 after the margin. Unwrapped lines and a scale of zero or less pass 0 instead,
        // which also avoids the division.
        const int32_t wrapWidth =
            type == Unwrapped || scale <= 0.0f ? 0 : int32_t(std::lround(double(width) / double(scale))) - kWrapMargin;
        int32_t count = 1;
        line.height = Font::MeasureWrappedText(count, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                               wrapWidth, m_lineHeight, *m_font->Face(), false);
        // At least one row is counted, so even an empty line takes part in the row total and the
        // scrolling.
        line.wrappedLines = std::max(count, 1);
    }
    m_outputLineTotal += line.wrappedLines;
    // The offset counts rows from the newest line, so a scrolled view moves along to keep showing
    // the same text: at offset 5, a new line of 3 rows makes it 8. At 0 the view stays on the
    // newest line.
    if (m_scrollOffset > 0) {
        m_scrollOffset += line.wrappedLines;
    }
    m_outputByteTotal += int32_t(text.size());
    m_output.push_front(std::move(line));
    // Takes lines from the old end and subtracts exactly what was added for them, so the totals
    // keep matching the list. A single line above the limit removes every older line and then
    // itself, which is why the list is also tested for being empty.
    while (m_outputByteTotal > kMaxOutputBytes && !m_output.empty()) {
        const ConsoleLine& oldest = m_output.back();
        m_outputByteTotal -= int32_t(oldest.text.size());
        m_outputLineTotal -= oldest.wrappedLines;
        m_output.pop_back();
    }
}

void Console::SetFont(std::shared_ptr<Font> font, std::shared_ptr<Font>) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_font = std::move(font);
    // The line height keeps its former value when the font is empty or has no face. Lines already
    // stored keep the row counts measured when they were added.
    if (m_font && m_font->Face()) {
        m_lineHeight = int32_t(m_font->Face()->Ascent()) + int32_t(m_font->Face()->Descent());
    }
}

void Console::SaveHistory(SettingsTable& table) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_historyDirty) {
        return;
    }
    const std::vector<std::string>& history = m_historyBrowser.m_history;
    size_t i = 0;
    // Walks from the back of the history, so its last entry gets key "0". Lines whose first word
    // is a masked command are skipped, which keeps their hidden arguments out of the store, and
    // they use up no number: for the entries a, masked, c, the table gets c as "0" and a as "1".
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        const size_t end = it->find_first_of(" \t");
        if (m_registry.FindMasked(it->substr(0, end))) {
            continue;
        }
        table.SetBytes(std::to_string(i), it->data(), it->size());
        // Counted after the write, so the last key used is "99".
        if (++i == kHistorySaveLimit) {
            break;
        }
    }
    m_historyDirty = false;
}

void Console::SaveHistoryLocked() {
    // Without a table nothing is written and the history stays marked as changed.
    if (m_historyTable) {
        SaveHistory(*m_historyTable);
    }
}

bool Console::HasFont() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_font != nullptr;
}

std::shared_ptr<Font> Console::CurrentFont() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The returned reference keeps the font alive for the caller, even if a device loss resets
    // m_font right after the lock is released.
    return m_font;
}

bool Console::IsOpen() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_open;
}

int32_t Console::Height() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_height;
}

int32_t Console::LineHeight() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lineHeight;
}

int32_t Console::ScrollOffset() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_scrollOffset;
}

void Console::SetScrollOffset(int32_t offset) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Stored as given; callers must keep it within the scrollable range themselves.
    m_scrollOffset = offset;
}

int32_t Console::OutputLineTotal() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_outputLineTotal;
}

int32_t Console::OutputByteTotal() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_outputByteTotal;
}

std::vector<ConsoleLine> Console::CopyOutput() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::vector<ConsoleLine>(m_output.rbegin(), m_output.rend());
}

std::vector<std::string> Console::CopyHistory() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_historyBrowser.m_history;
}

std::vector<ConsoleScriptEntry> Console::CopyQueue() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Returns a copy, so the caller can walk the entries without the lock while the queue changes.
    return std::vector<ConsoleScriptEntry>(m_scriptQueue.begin(), m_scriptQueue.end());
}

uint64_t Console::PauseUntil() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pauseUntil;
}

bool Console::HistoryDirty() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_historyDirty;
}

}  // namespace mrv
