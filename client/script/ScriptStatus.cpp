// The six status records.
#include "client/script/ScriptStatus.h"

namespace mrv {

ScriptStatus ScriptStatus::Continue(kContinue);
ScriptStatus ScriptStatus::Suspend(kSuspend);
ScriptStatus ScriptStatus::BudgetExhausted(kBudgetExhausted);
ScriptStatus ScriptStatus::Unimplemented(kUnimplemented);
ScriptStatus ScriptStatus::Fault(kFault);
ScriptStatus ScriptStatus::Failed(kFailed);

ScriptStatus& ScriptStatus::FailHere(const char* message)
{
    auto backtrace = std::make_unique<ScriptBacktrace>();
    // This function's own frame goes too: the first address kept is in the failing code.
    CaptureCallStackRecord(*backtrace, 1);
    Failed.backtrace = std::move(backtrace);
    Failed.message = message;
    return Failed;
}

const char* ScriptStatus::NameOf(int32_t code)
{
    static const char* const names[] = {"Continue", "Suspend", "BudgetExhausted", "Unimplemented", "Fault", "Failed"};
    return code >= 0 && code <= kFailed ? names[code] : "Unknown";
}

}  // namespace mrv
