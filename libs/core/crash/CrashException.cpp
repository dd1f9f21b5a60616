// The crash exception: message, raw call stack and the readable report made on demand.
#include "core/crash/CrashException.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/crash/CrashReserve.h"

namespace mrv {

namespace {
// Constant-initialised (zeroed in place at load), so the crash road never constructs it.
constinit CrashReserve g_crashReserve{};
}  // namespace

CrashReserve& GetCrashReserve() { return g_crashReserve; }

CrashException::CrashException(const CallStackRecord& callStack, const char* signalText,
                               const char* signalDescription)
    : m_callStack(callStack), m_firstFrameExact(true)
{
    m_message.Append("Signal ");
    m_message.Append(signalText);
    m_message.Append(" (");
    m_message.Append(signalDescription);
    m_message.AppendChar(')');
}

CrashException::CrashException(const CallStackRecord& callStack, const char* sourcePath, int line,
                               const char* format, ...)
    : m_callStack(callStack)
{
    SetLocationPrefix(sourcePath, line);
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        m_message.AppendFormatV(format, args);
        va_end(args);
    }
}

CrashException::CrashException(FinishedText, const CallStackRecord& callStack, const char* sourcePath, int line,
                               const char* text)
    : m_callStack(callStack)
{
    SetLocationPrefix(sourcePath, line);
    // Appended verbatim, so a percent sign in the text stays a character and can't fetch a missing
    // argument.
    m_message.Append(text);
}

CrashException::CrashException(Reserved, const CallStackRecord& callStack, const char* signalText,
                               const char* signalDescription)
    : m_callStack(callStack), m_reserved(true), m_firstFrameExact(true)
{
    // Bound before the first append, so that the text is written into the reserve. Each reserved
    // exception binds the same bytes, which is why the lock must be held.
    BindReserved();
    // OnCrashSignal comes here: SIGSEGV gives "Signal Segmentation fault (Invalid pointer
    // access)".
    m_message.Append("Signal ");
    m_message.Append(signalText);
    m_message.Append(" (");
    m_message.Append(signalDescription);
    m_message.AppendChar(')');
}

CrashException::CrashException(Reserved, FinishedText, const CallStackRecord& callStack, const char* sourcePath,
                               int line, const char* text)
    : m_callStack(callStack), m_reserved(true)
{
    BindReserved();
    SetLocationPrefix(sourcePath, line);
    m_message.Append(text);
}

// m_reserved is left at false, so a copy of a reserved crash holds its own text and can be kept
// after the crash road lock is released. A report already built is carried over and not resolved
// again.
CrashException::CrashException(const CrashException& other)
    : std::exception(other),
      m_message(),
      m_whatText(),
      m_callStack(other.m_callStack),
      m_firstFrameExact(other.m_firstFrameExact)
{
    m_message.Append(other.m_message.c_str(), other.m_message.size());
    m_whatText.Append(other.m_whatText.c_str(), other.m_whatText.size());
}

CrashException::CrashException(const CrashException& crash, const char* message)
    : m_callStack(crash.m_callStack), m_reserved(crash.m_reserved), m_firstFrameExact(crash.m_firstFrameExact)
{
    if (m_reserved) {
        CrashReserve& reserve = GetCrashReserve();
        // Only the report is bound here. The new message stays in this object, so message may
        // point at the old crash's reserved text without being overwritten while it is read.
        m_whatText.Rebind(reserve.report, sizeof(reserve.report), true);
    }
    // Kept within the inline room: no allocation on the crash road.
    m_message.Append(message, strnlen(message, 511));
}

CrashException::~CrashException() = default;

void CrashException::BindReserved()
{
    CrashReserve& reserve = GetCrashReserve();
    m_message.Rebind(reserve.message, sizeof(reserve.message), true);
    // The report room is 100 * (512 + 256 + 64) + 4096 = 87296 bytes.
    m_whatText.Rebind(reserve.report, sizeof(reserve.report), true);
}

void CrashException::SetLocationPrefix(const char* sourcePath, int line)
{
    // OnTerminate passes a null path, so its headline stands without a prefix.
    if (sourcePath == nullptr) {
        return;
    }
    char cleaned[1024];
    CleanPath(sourcePath, cleaned, sizeof(cleaned));
    m_message.Append(cleaned);
    m_message.AppendChar('(');
    m_message.AppendSigned(line);
    m_message.Append("): ");
}

const char* CrashException::what() const noexcept
{
    if (m_callStack.count <= 0) {
        return m_message.c_str();
    }
    // Empty means not built yet. The newline below makes the text non-empty even for an empty
    // message, so later calls return the first result.
    if (m_whatText.empty()) {
        m_whatText.Append(m_message.c_str(), m_message.size());
        m_whatText.AppendChar('\n');
        if (m_reserved) {
            CrashReserve& reserve = GetCrashReserve();
            // The frames go into the reserve because 100 of them take about 79 KB, too much for a
            // small signal stack.
            const size_t count = ResolveCallStackUnlocked(m_callStack, reserve.frames, m_firstFrameExact);
            FormatCallStack(reserve.frames, count, m_whatText);
        } else {
            std::vector<StackFrame> frames;
            ResolveCallStack(m_callStack, frames, m_firstFrameExact);
            InlineText<8192> report;
            FormatCallStack(frames.data(), frames.size(), report);
            m_whatText.Append(report.c_str(), report.size());
        }
    }
    return m_whatText.c_str();
}

}  // namespace mrv
