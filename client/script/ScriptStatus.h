// The results an instruction handler returns: six process-wide records (Continue 0, Suspend 1,
// BudgetExhausted 2, Unimplemented 3, Fault 4, Failed 5), each with a message (appended to the
// error report when not empty) and, for Failed only, the native call stack where it failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/crash/CallStack.h"

namespace mrv {

// Return addresses of the native frames, innermost first (up to 100).
using ScriptBacktrace = CallStackRecord;

class ScriptStatus {
public:
    enum Code : int32_t {
        kContinue = 0,
        kSuspend = 1,
        kBudgetExhausted = 2,
        kUnimplemented = 3,
        kFault = 4,
        kFailed = 5,
    };

    explicit ScriptStatus(int32_t code) : code(code) {}
    ScriptStatus(const ScriptStatus&) = delete;
    ScriptStatus& operator=(const ScriptStatus&) = delete;

    static ScriptStatus Continue;
    static ScriptStatus Suspend;
    static ScriptStatus BudgetExhausted;
    static ScriptStatus Unimplemented;
    static ScriptStatus Fault;
    static ScriptStatus Failed;

    // The record's name ("Continue" ...), "Unknown" for another code.
    static const char* NameOf(int32_t code);

    // The error exit: a new backtrace of the caller's native frames replaces Failed's previous
    // one, message becomes Failed's message; answers Failed.
    [[gnu::noinline]] static ScriptStatus& FailHere(const char* message = "");

    int32_t code;
    std::string message;
    std::unique_ptr<ScriptBacktrace> backtrace;
};

}  // namespace mrv
