// The developer console's base: the output lines with their byte limit, the command registry,
// the script queue with its pause and includes, the input line and the persisted history.
// One recursive lock guards the state: the input thread, the "Main" thread's tick and any
// thread that prints take it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/input/InputBindingMap.h"
#include "app/input/InputLayer.h"
#include "client/dev/console/ConsoleCommandRegistry.h"
#include "client/dev/console/ConsoleHistoryBrowser.h"
#include "client/dev/console/ConsoleLineEditor.h"
#include "client/dev/console/ConsoleTypes.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Batch2D;
class DebugList;
class DebugMenu;
class DebugText;
class Font;
class GraphicsApp;
class Input;
class SettingsTable;
class TextRenderer;
struct DebugWidgetEvent;

// FNV-1 over the key's bytes (multiply by the prime, then XOR the byte).
struct Fnv1Hash {
    size_t operator()(const std::string& key) const;
};

// What the console is given by the client: the input stack, the view's size and interface
// scale, the language and the settings store.
struct ConsoleSetup {
    // Where the console's receiver is registered; may be null.
    Input* inputStack = nullptr;
    // Runs a change of the input stack on the thread that delivers input; null runs it at once.
    std::function<void(std::function<void()>)> postToInputThread;
    // Back-buffer size in pixels; null counts as 0 x 0.
    std::function<void(int32_t& width, int32_t& height)> backBufferSize;
    // Back-buffer pixels per interface pixel; null counts as 1.
    std::function<float()> interfaceScale;
    // 0 English, 1 German, 2 French, 3 Portuguese, 6 Spanish; null counts as 0.
    std::function<int32_t()> languageIndex;
    // Folder of the per-user "Settings" store holding the history; empty: no history table.
    std::string settingsFolder;
    // Interface pixels per pointer unit; null counts as 1.
    std::function<float()> pointerScale;
    // Whether the client runs in its default environment; null counts as yes.
    std::function<bool()> defaultEnvironment;
    // What the drawing and the completion popup use (not owned); without them nothing is drawn
    // and no popup opens. The application gives the frame counter and the popup's event queue.
    Batch2D* batch = nullptr;
    TextRenderer* textRenderer = nullptr;
    GraphicsApp* app = nullptr;
};

class Console : public IDeviceListener {
public:
    using ServerHook = ConsoleCommandRegistry::ServerHook;

    static constexpr uint32_t kInitialAlpha = 196;
    static constexpr int32_t kMaxOutputBytes = 0x100000;
    static constexpr int64_t kMaxScriptBytes = 0x100000;
    // Longer command lines are not run.
    static constexpr size_t kMaxRunBytes = 256;
    static constexpr size_t kMaxNameBytes = 127;
    static constexpr uint64_t kPlainPauseMs = 5000;
    static constexpr int32_t kNoFontLineHeight = 12;
    static constexpr int32_t kWrapMargin = 20;
    static constexpr size_t kHistorySaveLimit = 100;
    static constexpr const char* kHistoryTableName = "console";

    explicit Console(ConsoleSetup setup);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    virtual void Toggle();
    virtual bool PagingBrowsesHistory() { return false; }

    // Input handlers, called on the thread that delivers input; true when consumed. Pointer
    // positions are in pointer units.
    virtual bool OnChar(int codeUnit);
    virtual bool OnKeyDown(int key);
    virtual bool OnKeyUp(int key);
    virtual bool OnScrollWheel(float x, float y, float delta);
    virtual bool OnMouseDown(float x, float y);
    virtual bool OnMouseUp(float x, float y);
    virtual bool OnMouseMove(float x, float y);
    virtual bool OnMouseDrag(float x, float y);
    // Unless the flag is set, as the left-button handlers.
    virtual bool OnPointerDown(bool flag, float x, float y);
    virtual bool OnPointerUp(bool flag, float x, float y);
    virtual bool OnPointerMove(bool flag, float x, float y);
    // Always false.
    virtual bool OnInputAction(const InputAction& action);

    // Draws the open console over the top of the frame, on "Main".
    void Draw(int left);
    void DrawInputLine(ConsoleLineEditor& line, int left, int top, int right, int bottom, Font& font,
                       int highlightLength, const std::function<void(std::string&, const std::string&)>& mask);

    void CopyOutputToClipboard();
    void PasteClipboard();
    // The history table's load callback.
    void LoadHistory(SettingsTable* table);

    // Completion.
    void Complete();
    std::vector<std::string> CollectMatches(const std::string& prefix);
    void ShowMatches(std::vector<std::string> candidates, bool showDescriptions);
    void OnMatchesEvent(const DebugWidgetEvent& event, bool showDescriptions);
    void ShowMatchDescription();
    void AcceptSelectedMatch();
    void CloseCompletion();
    // The server's answer: prefix null when the reply had none (else ending with a space).
    void ShowCompletionReply(const char* prefix, int32_t total, std::vector<std::string> candidates);
    static void MergeCompletionCandidate(std::vector<std::string>& candidates, const std::string& text);
    static void TrimAtMarkup(std::string& text);
    // Candidates agreeing on this many bytes do not extend the line.
    static constexpr size_t kMaxCommonPrefix = 50;
    static size_t CommonPrefixLength(const std::vector<std::string>& candidates);

    void RegisterCommand(const char* name, const ConsoleHandler& handler, int visibleArgs = -1);
    void SetServerHook(ServerHook hook);
    void Printf(int type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Replaces the input line; the cursor goes to its end and a selection mark is kept inside it.
    void SetInputLine(const std::string& text);
    void PrintfV(int type, const char* format, va_list args);
    void AddLine(const std::string& text, int type);
    // Frees every output line and sets the line and byte totals back to 0.
    void ClearOutput();
    // The second font is accepted and not used.
    void SetFont(std::shared_ptr<Font> font, std::shared_ptr<Font> secondFont = nullptr);
    bool HasFont();
    // The font the lines are drawn with; empty while there is none.
    std::shared_ptr<Font> CurrentFont();
    // Writes the history when it changed since the last save.
    void SaveHistory(SettingsTable& table);

    void QueueLine(const char* text, const char* source, int line);
    // Once per logic tick: runs at most one queued line.
    virtual void Update();
    void ExecuteLine();
    // Runs the input line's text with echo and history.
    void SubmitLine(const char* source, int line);
    void Dispatch(const char* text, bool dispatchFlag, const char* source, int line);
    static bool ParseCommandLine(const char* text, std::string& name, std::string& rest,
                                 std::vector<std::string>& args);
    void MaskForDisplay(std::string& out, const std::string& text);

    // The localized texts of the language index (English beyond the table).
    static const char* ErrorText(int32_t language);
    static const char* UnknownText(int32_t language);

    // Takes the console lock for a caller that reads or edits several members at once.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    bool IsOpen();
    int32_t Height();
    int32_t LineHeight();
    int32_t ScrollOffset();
    void SetScrollOffset(int32_t offset);
    int32_t OutputLineTotal();
    int32_t OutputByteTotal();
    // The output lines, oldest first.
    std::vector<ConsoleLine> CopyOutput();
    std::vector<std::string> CopyHistory();
    std::vector<ConsoleScriptEntry> CopyQueue();
    uint64_t PauseUntil();
    bool HistoryDirty();
    std::string IncludeDirectory();
    // The input line and the registry; hold Lock() while using them.
    ConsoleLineEditor& InputLine() { return m_inputLine; }
    ConsoleCommandRegistry& Registry() { return m_registry; }
    // The table the history is saved to; null without a settings folder.
    SettingsTable* HistoryTable() { return m_historyTable.get(); }
    InputLayer& Receiver() { return *m_receiver; }
    ConsoleHistoryBrowser& HistoryBrowser() { return m_historyBrowser; }
    const std::shared_ptr<DebugMenu>& CompletionMenu() { return m_completionMenu; }
    std::shared_ptr<DebugList> MatchesList() { return m_matchesList.lock(); }
    std::shared_ptr<DebugText> MatchInfo() { return m_matchInfo.lock(); }
    bool CompleteRequested() { return m_completeRequested; }
    int32_t CompletionShown() { return m_completionShown; }
    void SetHeight(int32_t height) { m_height = height; }
    // Where the input line was last drawn: x0, y0, x1, y1 in interface pixels.
    void InputBox(int32_t box[4]) const {
        for (int i = 0; i < 4; ++i) box[i] = m_inputBox[i];
    }
    InputBindingMap& KeyBindings() { return m_keyBindings; }

protected:
    void PostToInputThread(std::function<void()> task);
    int32_t Language() const;
    void SaveHistoryLocked();
    // Visible output rows for the current height and line height.
    int32_t VisibleRows() const;
    int32_t LargestScrollOffset() const;
    // The view in interface pixels.
    void ViewSize(int32_t& width, int32_t& height) const;
    float PointerScale() const;
    void SetInputText(const std::string& text);

    std::recursive_mutex m_mutex;
    ConsoleSetup m_setup;

    bool m_open = false;
    uint32_t m_backgroundAlpha = kInitialAlpha;
    std::string m_label;
    int32_t m_height = 0;
    std::list<ConsoleLine> m_output;  // newest first
    int32_t m_outputLineTotal = 0;
    int32_t m_outputByteTotal = 0;
    ConsoleLineEditor m_inputLine;
    ConsoleHistoryBrowser m_historyBrowser;
    bool m_historyDirty = false;
    bool m_swallowNextChar = true;
    bool m_completeRequested = false;
    std::shared_ptr<DebugMenu> m_completionMenu;
    std::weak_ptr<DebugList> m_matchesList;
    std::weak_ptr<DebugText> m_matchInfo;
    std::unordered_map<std::string, std::string, Fnv1Hash> m_matchDescriptions;
    bool m_heightDrag = false;
    int32_t m_dragY = 0;
    int32_t m_inputBox[4] = {0, 0, 0, 0};
    int32_t m_scrollOffset = 0;
    int32_t m_lineHeight = 0;
    ConsoleCommandRegistry m_registry;
    int32_t m_completionShown = 0;
    InputBindingMap m_keyBindings;
    // The input callables subscribed to the receiver and the key bindings.
    KeyListeners::Callback m_onKeyDown, m_onKeyUp;
    CharListeners::Callback m_onChar;
    WheelListeners::Callback m_onWheel;
    PointerListeners::Callback m_onButtonDown, m_onButtonUp, m_onMove, m_onDrag;
    std::function<bool(bool, float, float)> m_onPointerDown, m_onPointerUp, m_onPointerMove;
    ActionListeners::Callback m_onAction;
    // MaskForDisplay bound to this console, for drawing the input line.
    std::function<void(std::string& out, const std::string& text)> m_displayMask;
    std::shared_ptr<Font> m_font;
    // Shared with posted input-stack changes, which may run after the console is gone.
    std::shared_ptr<InputLayer> m_receiver;
    std::list<ConsoleScriptEntry> m_scriptQueue;
    uint64_t m_pauseUntil = 0;
    std::unique_ptr<SettingsTable> m_historyTable;
    std::string m_includeDirectory;
    // Reached through weak references by the popup's posted events, which may outlive the console.
    std::shared_ptr<Console*> m_self = std::make_shared<Console*>(this);

private:
    void IncludeScript(const std::string& name);
    void RunEntry(const ConsoleScriptEntry& entry);
    void Report(const char* source, int line, const std::string& message);
};

}  // namespace mrv
