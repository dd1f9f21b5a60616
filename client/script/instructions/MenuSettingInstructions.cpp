// The option menu's and the interface manager's settings that scripts set: the world pick margin,
// the mouse-over hooks and the click cross.
#include <cstdint>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/MinimenuSettings.h"

namespace mrv {

// A negative margin fails the script and keeps the margin.
ScriptStatus& OpSetPickMargin(ScriptClient&, ScriptState& state)
{
    const int32_t margin = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (margin < 0) return ScriptSystem::Fail();
    SetMinimenuPickMargin(margin);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetPickMargin(ScriptClient&, ScriptState& state)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(MinimenuPickMargin());
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetMouseOverHooks(ScriptClient& client, ScriptState& state)
{
    const int32_t on = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->SetMouseOverHooksEnabled(on == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetClickCross(ScriptClient&, ScriptState& state)
{
    const int32_t fade = state.PopInt();
    const int32_t ticks = state.PopInt();
    const int32_t spriteSet = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    SetClickCross(spriteSet, ticks, fade == 1);
    return ScriptStatus::Continue;
}

}  // namespace mrv
