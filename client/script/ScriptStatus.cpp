// The six status records.
#include "client/script/ScriptStatus.h"

namespace mrv {

ScriptStatus ScriptStatus::Continue(kContinue);
ScriptStatus ScriptStatus::Suspend(kSuspend);
ScriptStatus ScriptStatus::BudgetExhausted(kBudgetExhausted);
ScriptStatus ScriptStatus::Unimplemented(kUnimplemented);
ScriptStatus ScriptStatus::Fault(kFault);
ScriptStatus ScriptStatus::Failed(kFailed);

const char* ScriptStatus::NameOf(int32_t code)
{
    static const char* const names[] = {"Continue", "Suspend", "BudgetExhausted", "Unimplemented", "Fault", "Failed"};
    return code >= 0 && code <= kFailed ? names[code] : "Unknown";
}

}  // namespace mrv
