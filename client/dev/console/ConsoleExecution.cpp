// Running console lines: the script queue with its pause and include words, echo and history,
// command-line parsing, dispatch to the registered handlers and masking for display.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/dev/console/Console.h"
#include "core/file/Path.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimBlanks(const char* text, size_t length) {
    size_t begin = 0;
    while (begin < length && IsBlank(text[begin])) {
        ++begin;
    }
    size_t end = length;
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return std::string(text + begin, end - begin);
}

uint64_t NowMs() { return uint64_t(FrameClock::NowMs()); }

std::string SystemErrorText(int error) {
    char buffer[512];
    // GNU strerror_r: the text may be the buffer or a static string.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    if (text == nullptr || *text == '\0') {
        std::snprintf(buffer, sizeof buffer, "Error (%d)", error);
        return buffer;
    }
    return std::string(text).substr(0, 511);
}

// Closes the descriptor when it goes out of scope.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Non-blocking, so that a named pipe cannot hold the tick waiting for a writer.
int OpenReadOnly(const char* path, int& error) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    error = fd < 0 ? errno : 0;
    return fd;
}

}  // namespace

const char* Console::ErrorText(int32_t language) {
    switch (language) {
    case 1: return "Es gab einen Fehler beim Ausführen des Befehls.";
    case 2: return "Une erreur s'est produite lors de l'exécution de la commande.";
    case 3: return "Houve um erro quando o comando foi executado.";
    case 4:
    case 5: return "";
    case 6: return "Se produjo un error al ejecutar el comando.";
    default: return "There was an error executing the command.";
    }
}

const char* Console::UnknownText(int32_t language) {
    switch (language) {
    case 1: return "Unbekannter Befehl: ";
    case 2: return "Commande inconnue : ";
    case 3: return "Comando desconhecido: ";
    case 4:
    case 5: return "";
    case 6: return "Comando desconocido: ";
    default: return "Unknown developer command: ";
    }
}

std::string Console::IncludeDirectory() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_includeDirectory;
}

void Console::QueueLine(const char* text, const char* source, int line) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ConsoleScriptEntry entry;
    entry.text = text ? TrimBlanks(text, std::strlen(text)) : std::string();
    entry.source = source ? source : "";
    entry.line = line;
    m_scriptQueue.push_back(std::move(entry));
}

void Console::Update() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A completion request takes the tick: the queue waits for the next one.
    if (m_completeRequested) {
        m_completeRequested = false;
        Complete();
        return;
    }
    ExecuteLine();
}

void Console::ExecuteLine() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_scriptQueue.empty()) {
        m_pauseUntil = 0;
        return;
    }
    if (m_pauseUntil != 0) {
        if (NowMs() < m_pauseUntil) {
            return;
        }
        m_pauseUntil = 0;
    }
    const ConsoleScriptEntry entry = std::move(m_scriptQueue.front());
    m_scriptQueue.pop_front();
    const std::string& text = entry.text;
    if (text == "pause") {
        m_pauseUntil = NowMs() + kPlainPauseMs;
        return;
    }
    if (text.compare(0, 6, "pause ") == 0) {
        std::vector<std::string> pieces;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && IsBlank(text[i])) ++i;
            const size_t start = i;
            while (i < text.size() && !IsBlank(text[i])) ++i;
            if (i > start) pieces.push_back(text.substr(start, i - start));
        }
        if (pieces.size() >= 2) {
            const long seconds = std::strtol(pieces[1].c_str(), nullptr, 10);
            if (seconds >= 1 && seconds <= 59) {
                m_pauseUntil = NowMs() + uint64_t(seconds) * 1000;
            }
        }
        return;
    }
    if (text.compare(0, 8, "include ") == 0) {
        IncludeScript(text.substr(8));
        return;
    }
    RunEntry(entry);
}

void Console::RunEntry(const ConsoleScriptEntry& entry) {
    if (entry.text.empty()) {
        return;
    }
    ConsoleLineEditor& in = m_inputLine;
    const std::string keptText = in.m_text;
    const int keptCursor = in.m_cursor;
    const int keptAnchor = in.m_selectionAnchor;
    const uint8_t keptSelecting = in.m_selecting;
    in.Clear();
    in.SetText(entry.text);
    SubmitLine(entry.source.c_str(), entry.line);
    in.m_text = keptText;
    in.m_cursor = keptCursor;
    in.m_selectionAnchor = keptAnchor;
    in.m_selecting = keptSelecting;
}

void Console::IncludeScript(const std::string& name) {
    int error = 0;
    std::string opened = name;
    int fd = OpenReadOnly(name.c_str(), error);
    if (fd < 0 && !m_includeDirectory.empty()) {
        opened = Path::Join(Path(m_includeDirectory), name.c_str()).str();
        fd = OpenReadOnly(opened.c_str(), error);
    } else if (fd >= 0) {
        m_includeDirectory = GetParentPath(Path(name)).str();
    }
    FileCloser closer{fd};
    if (fd < 0) {
        Printf(Warning, "Error reading %s: %s", name.c_str(), SystemErrorText(error).c_str());
        return;
    }
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (here < 0 || size < 0 || ::lseek(fd, here, SEEK_SET) < 0 || size == 0 || size > kMaxScriptBytes) {
        return;
    }
    std::string bytes(size_t(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        got += size_t(n);
    }
    std::list<ConsoleScriptEntry> lines;
    int32_t number = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n')) ++i;
        const size_t start = i;
        while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') ++i;
        if (i > start) {
            lines.push_back(ConsoleScriptEntry{TrimBlanks(bytes.data() + start, i - start), opened, ++number});
        }
    }
    m_scriptQueue.splice(m_scriptQueue.begin(), lines);
}

void Console::SubmitLine(const char* source, int line) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string text = m_inputLine.Text();
    if (text.empty()) {
        return;
    }
    std::string echo;
    MaskForDisplay(echo, text);
    std::vector<std::string>& history = m_historyBrowser.m_history;
    for (auto it = history.begin(); it != history.end(); ++it) {
        if (*it == text) {
            history.erase(it);
            break;
        }
    }
    history.push_back(text);
    m_historyBrowser.m_historyIndex = -1;
    m_historyBrowser.m_highlightLength = 0;
    m_historyDirty = true;
    AddLine(echo, Echo);
    Dispatch(text.c_str(), false, source, line);
}

void Console::Report(const char* source, int line, const std::string& message) {
    if (source != nullptr && line != -1) {
        Printf(Error, "%s(%d): %s", source, line, message.c_str());
    } else {
        Printf(Error, "%s", message.c_str());
    }
}

void Console::Dispatch(const char* text, bool dispatchFlag, const char* source, int line) {
    if (text == nullptr || *text == '\0') {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const size_t length = std::strlen(text);
    if (length > kMaxRunBytes) {
        // Cutting the line would run the command with a cut argument.
        Report(source, line,
               "Command line of " + std::to_string(length) + " bytes not run: at most " +
                   std::to_string(kMaxRunBytes) + " bytes are accepted.");
        return;
    }
    std::string name, rest;
    std::vector<std::string> args;
    if (!ParseCommandLine(text, name, rest, args)) {
        Printf(Error, "%s", ErrorText(Language()));
        return;
    }
    m_completionShown = 0;
    if (name.empty()) {
        return;
    }
    const ConsoleCommand* command = m_registry.Find(name);
    if (command != nullptr) {
        if (command->handler) {
            // A copy: the handler may register or clear commands.
            const ConsoleHandler handler = command->handler;
            handler(args);
            return;
        }
        Report(source, line, std::string(ErrorText(Language())) + name);
        return;
    }
    if (const ServerHook& hook = m_registry.Hook()) {
        const ServerHook copy = hook;
        copy(text, dispatchFlag, false);
        return;
    }
    Report(source, line, std::string(UnknownText(Language())) + name);
}

bool Console::ParseCommandLine(const char* text, std::string& name, std::string& rest,
                               std::vector<std::string>& args) {
    name.clear();
    rest.clear();
    args.clear();
    const size_t length = text ? std::strlen(text) : 0;
    if (length > kMaxRunBytes) {
        return false;
    }
    const std::string line = TrimBlanks(text ? text : "", length);
    size_t pos = 0;
    while (pos < line.size() && !IsBlank(line[pos])) {
        ++pos;
    }
    if (pos > kMaxNameBytes) {
        return false;
    }
    name = line.substr(0, pos);
    const std::string remaining = pos < line.size() ? line.substr(pos + 1) : std::string();
    size_t i = 0;
    while (true) {
        while (i < remaining.size() && IsWhite(remaining[i])) ++i;
        if (i >= remaining.size()) {
            break;
        }
        const char c = remaining[i];
        if (c == '"' || c == '\'') {
            const size_t close = remaining.find(c, i + 1);
            if (close == std::string::npos) {
                args.push_back(remaining.substr(i));
                break;
            }
            args.push_back(remaining.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const size_t start = i;
        while (i < remaining.size() && !IsBlank(remaining[i])) ++i;
        args.push_back(remaining.substr(start, i - start));
    }
    return true;
}

void Console::MaskForDisplay(std::string& out, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    out = m_registry.Mask(text);
}

}  // namespace mrv
