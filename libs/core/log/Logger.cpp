// The process Logger and the thread label every log line starts with.
#include "core/log/Logger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text/TextBuffer.h"
#include "core/thread/Thread.h"

namespace mrv {

void FormatThreadLabel(std::string& text, bool isMain, const char* name, uint64_t threadId)
{
    if (isMain) {
        text.assign("[MAIN]");
        return;
    }
    if (name != nullptr && name[0] != '\0') {
        text.assign("[");
        text.append(name);
        text.append("]");
        return;
    }
    char label[16];
    // The mask and the cast both keep the low 32 bits, so at most eight hex digits plus brackets
    // go into the 16-byte buffer. Short ids are zero-padded to four digits: 0x1A gives "[001A]".
    std::snprintf(label, sizeof(label), "[%04X]", static_cast<unsigned>(threadId & 0xFFFFFFFFu));
    text.assign(label);
}

void GetThreadLabel(std::string& text)
{
    FormatThreadLabel(text, IsMainThread(), GetCurrentThreadName(), GetCurrentThreadId());
}

// Reads MRV_LOG once, when Instance first runs, so a later change of the variable has no effect
// and SetOutputEnabled is the way to switch output at run time.
Logger::Logger() : m_prefix(&GetThreadLabel), m_outputEnabled(false)
{
    const char* flag = std::getenv("MRV_LOG");
    m_outputEnabled.store(flag != nullptr && std::strcmp(flag, "1") == 0);
}

Logger& Logger::Instance()
{
    static Logger logger;
    return logger;
}

// Earlier content of out is dropped even without a prefix function; the line then begins with the
// space. A null text counts as empty.
void Logger::FormatLine(std::string& out, const char* text) const
{
    out.clear();
    if (m_prefix != nullptr) {
        m_prefix(out);
    }
    out.push_back(' ');
    out.append(text != nullptr ? text : "");
}

void Logger::Write(const char* text)
{
    if (!OutputEnabled()) {
        return;
    }
    std::string line;
    FormatLine(line, text);
    line.push_back('\n');
    // One write per line keeps lines of different threads whole.
    size_t done = 0;
    // A short write resumes at the first unsent byte; a failed or zero-length write drops the rest
    // of the line.
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
}

void Logger::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void Logger::VPrintf(const char* format, va_list args)
{
    // Tested before formatting so that disabled output costs no text building.
    if (!OutputEnabled()) {
        return;
    }
    InlineText<1024> text;
    text.AppendFormatV(format, args);
    Write(text.c_str());
}

}  // namespace mrv
