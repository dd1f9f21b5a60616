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
#include <vector>

#include "app/input/InputBindingMap.h"
#include "app/input/InputLayer.h"
#include "client/dev/console/ConsoleCommandRegistry.h"
#include "client/dev/console/ConsoleHistoryBrowser.h"
#include "client/dev/console/ConsoleLineEditor.h"
#include "client/dev/console/ConsoleTypes.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Font;
class Input;
class SettingsTable;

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

    void RegisterCommand(const char* name, const ConsoleHandler& handler, int visibleArgs = -1);
    void SetServerHook(ServerHook hook);
    void Printf(int type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void PrintfV(int type, const char* format, va_list args);
    void AddLine(const std::string& text, int type);
    // The second font is accepted and not used.
    void SetFont(std::shared_ptr<Font> font, std::shared_ptr<Font> secondFont = nullptr);
    // Writes the history when it changed since the last save.
    void SaveHistory(SettingsTable& table);

    void QueueLine(const char* text, const char* source, int line);
    // Once per logic tick: runs at most one queued line.
    void Update();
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
    InputBindingMap& KeyBindings() { return m_keyBindings; }

protected:
    void PostToInputThread(std::function<void()> task);
    int32_t Language() const;
    void SaveHistoryLocked();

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
    int32_t m_scrollOffset = 0;
    int32_t m_lineHeight = 0;
    ConsoleCommandRegistry m_registry;
    int32_t m_completionShown = 0;
    InputBindingMap m_keyBindings;
    // MaskForDisplay bound to this console, for drawing the input line.
    std::function<void(std::string& out, const std::string& text)> m_displayMask;
    std::shared_ptr<Font> m_font;
    // Shared with posted input-stack changes, which may run after the console is gone.
    std::shared_ptr<InputLayer> m_receiver;
    std::list<ConsoleScriptEntry> m_scriptQueue;
    uint64_t m_pauseUntil = 0;
    std::unique_ptr<SettingsTable> m_historyTable;
    std::string m_includeDirectory;

private:
    void IncludeScript(const std::string& name);
    void RunEntry(const ConsoleScriptEntry& entry);
    void Report(const char* source, int line, const std::string& message);
};

}  // namespace mrv
