// Small client-state instructions: the main state, the clipboard, stopping the client, the
// client kind, the launch value, the local player's index and name, the frame statistics, the HSV colour table, the paired
// sort of two of the run's int arrays and the instruction that reports itself as having no
// handler.
#include <cstdint>
#include <string>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "core/container/Array.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

constexpr int32_t kLoginKindA = 7;
constexpr int32_t kLoginKindB = 8;
constexpr int32_t kInWorldState = 30;

ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGetClientKind(ScriptClient& client, ScriptState& state) { return PushInt(state, client.ClientKind()); }

ScriptStatus& OpGetClientKindCode(ScriptClient& client, ScriptState& state)
{
    const int32_t kind = client.ClientKind();
    return PushInt(state, kind == kLoginKindA ? 2 : kind == kLoginKindB ? 3 : 0);
}

ScriptStatus& OpGetLaunchValue(ScriptClient& client, ScriptState& state) { return PushInt(state, client.LaunchValue()); }

ScriptStatus& OpGetLocalPlayerIndex(ScriptClient& client, ScriptState& state)
{
    return PushInt(state, client.LocalPlayerIndex());
}

ScriptStatus& OpGetFrameStatistics(ScriptClient& client, ScriptState& state)
{
    int32_t fps = 0, averageFps = 0, samples = 0;
    client.FrameStatistics(fps, averageFps, samples);
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(fps);
    state.PushInt(averageFps);
    state.PushInt(samples);
    return ScriptStatus::Continue;
}

ScriptStatus& OpIsInWorld(ScriptClient& client, ScriptState& state)
{
    return PushInt(state, client.CurrentMainState() == kInWorldState ? 1 : 0);
}

// Scripts of the server may write the clipboard but read it only while the player works in the
// client's window: else the text is "".
ScriptStatus& OpGetClipboardText(ScriptClient& client, ScriptState& state)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(client.WindowFocused() ? client.ClipboardText() : std::string());
    return ScriptStatus::Continue;
}

// Nothing happens, and nothing is kept for later, while the content cache is being written.
ScriptStatus& OpStopClient(ScriptClient& client, ScriptState&)
{
    client.StopClient();
    return ScriptStatus::Continue;
}

ScriptStatus& OpNoHandler(ScriptClient&, ScriptState&) { return ScriptStatus::Unimplemented; }

// A colour value outside the table fails the script.
ScriptStatus& OpGetHsvColour(ScriptClient&, ScriptState& state)
{
    const int32_t colour = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (colour < 0 || uint32_t(colour) >= kColourTableSize) return ScriptSystem::Fail();
    return PushInt(state, int32_t(GetHsvToRgbTable()[colour]));
}

// Sorts entries 0..n-1 of array a and moves array b's entries with them. Fails, moving nothing,
// for an array number outside 0..4, the same array twice or an array shorter than n.
ScriptStatus& OpSortArrayPair(ScriptClient&, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (a < 0 || b < 0 || uint32_t(a) >= ScriptState::kArrayCount || uint32_t(b) >= ScriptState::kArrayCount || a == b)
        return ScriptSystem::Fail();
    if (n > state.ArraySize(uint32_t(a)) || n > state.ArraySize(uint32_t(b))) return ScriptSystem::Fail();
    if (n <= 1) return ScriptStatus::Continue;
    Array<int32_t> keys, values;
    if (!keys.Resize(size_t(n), kArrayNoZero) || !values.Resize(size_t(n), kArrayNoZero)) return ScriptSystem::Fail();
    for (int32_t i = 0; i < n; ++i) {
        keys[size_t(i)] = state.ArrayElement(uint32_t(a), i);
        values[size_t(i)] = state.ArrayElement(uint32_t(b), i);
    }
    QuickSortKeysWithValues(keys, values, 0, n - 1);
    for (int32_t i = 0; i < n; ++i) {
        state.ArrayElement(uint32_t(a), i) = keys[size_t(i)];
        state.ArrayElement(uint32_t(b), i) = values[size_t(i)];
    }
    return ScriptStatus::Continue;
}

}  // namespace mrv
