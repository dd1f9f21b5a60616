// The exception the crash and fatal-report roads hand to the error reporter: a one-line message
// and the raw call stack; what() adds the readable call-stack report on demand.
#pragma once

#include <exception>

#include "core/crash/CallStack.h"
#include "core/text/TextBuffer.h"

namespace mrv {

class CrashException : public std::exception {
public:
    // Signal form: "Signal %s (%s)".
    CrashException(const CallStackRecord& callStack, const char* signalText, const char* signalDescription);
    // Fatal-error form: "%s(%d): " with the cleaned source path and line (when sourcePath is
    // given), then format applied to the arguments.
    CrashException(const CallStackRecord& callStack, const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    struct FinishedText {};
    // Fatal-error form whose text is taken as it is, never as a format.
    CrashException(FinishedText, const CallStackRecord& callStack, const char* sourcePath, int line,
                   const char* text);

    CrashException(const CrashException& other);
    // The same crash told under another message (at most 511 bytes kept), with its call stack
    // and form. Made from a reserved one it takes the reserved report room, so the crash it
    // retells is not read after.
    CrashException(const CrashException& crash, const char* message);
    CrashException& operator=(const CrashException&) = delete;
    ~CrashException() override;

    // The message, followed by "\n" and the call-stack report when there is a call stack.
    const char* what() const noexcept override;
    const char* Message() const { return m_message.c_str(); }
    const CallStackRecord& CallStack() const { return m_callStack; }

    // The crash road's form: message and report live in the process's reserved crash memory
    // and what() resolves without lock, cache or allocation. Only the holder of the crash
    // road lock may build one.
    struct Reserved {};
    CrashException(Reserved, const CallStackRecord& callStack, const char* signalText,
                   const char* signalDescription);
    CrashException(Reserved, FinishedText, const CallStackRecord& callStack, const char* sourcePath, int line,
                   const char* text);
    bool UsesReservedMemory() const { return m_reserved; }
    // Made by the crash signal handler: whoever receives it is inside the handler.
    bool IsSignalForm() const { return m_firstFrameExact; }

private:
    void SetLocationPrefix(const char* sourcePath, int line);
    void BindReserved();

    InlineText<512> m_message;
    mutable InlineText<8192> m_whatText;
    CallStackRecord m_callStack;
    bool m_reserved = false;
    // Signal form: the first address is the faulting instruction, not a return address.
    bool m_firstFrameExact = false;
};

}  // namespace mrv
