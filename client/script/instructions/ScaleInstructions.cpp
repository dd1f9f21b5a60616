// The interface scale and viewport instructions over the renderer's interface scaler, the
// display values of the system record, the long-press time, and the GPU test run's start and
// progress.
#include <cmath>
#include <cstdint>

#include "app/input/TouchHandlers.h"
#include "client/renderer/SceneRenderer.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/text/UiRenderParts.h"
#include "client/text/UiScaler.h"
#include "core/system/SystemInfo.h"

namespace mrv {
namespace {

// The run state that makes OpStartGpuRun leave a run alone.
constexpr int32_t kGpuRunning = 0;

// Pushes from left to right, so the last value ends on top of the stack. The fault check sits here
// for the instructions that pop nothing and have no check of their own; a faulted state receives
// no values.
ScriptStatus& PushInts(ScriptState& state, std::initializer_list<int32_t> values)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    for (int32_t v : values) state.PushInt(v);
    return ScriptStatus::Continue;
}

// Null without a renderer. The setters then do nothing and let the script go on, while the getters
// push zeros so the script still finds the number of values it expects.
UiScaler* Scaler(ScriptClient& client)
{
    SceneRenderer* renderer = client.Renderer();
    return renderer != nullptr ? GetUiScaler(*renderer) : nullptr;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(float v) { return int32_t(std::lround(v)); }

// The logical size: the scaler does nothing while the back buffer has no size.
ScriptStatus& FitLogicalSize(ScriptClient& client, ScriptState& state)
{
    // The script pushes width, then height, so height comes off first.
    const int32_t h = state.PopInt();
    const int32_t w = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (UiScaler* scaler = Scaler(client)) scaler->FitLogicalSize(w, h);
    return ScriptStatus::Continue;
}

}  // namespace

// This and the next instruction behave identically; both exist as separate entry points.
ScriptStatus& OpSetLogicalSize(ScriptClient& client, ScriptState& state) { return FitLogicalSize(client, state); }
ScriptStatus& OpSetLogicalSizeAgain(ScriptClient& client, ScriptState& state) { return FitLogicalSize(client, state); }

ScriptStatus& OpGetBackBufferSize(ScriptClient& client, ScriptState& state)
{
    SceneRenderer* renderer = client.Renderer();
    if (renderer == nullptr) return PushInts(state, {0, 0});
    return PushInts(state, {renderer->BackBufferWidth(), renderer->BackBufferHeight()});
}

ScriptStatus& OpGetDisplayDensity(ScriptClient&, ScriptState& state)
{
    // The system record may be absent, in which case the density reads as 0.
    return PushInts(state, {g_systemInfo ? g_systemInfo->displayDensity : 0});
}

// Truncated, then multiplied by 100.
ScriptStatus& OpGetDisplaySize(ScriptClient&, ScriptState& state)
{
    const float a = g_systemInfo ? g_systemInfo->displayWidth : 0.0f;
    const float b = g_systemInfo ? g_systemInfo->displayHeight : 0.0f;
    // Width and height are scaled before the cut and keep two decimals, but the diagonal is cut to
    // a whole number first. A display of 2.5 by 4.0 gives 250 and 400, and its diagonal of about
    // 4.72 gives 400, not 471.
    return PushInts(state, {int32_t(a * 100.0f), int32_t(b * 100.0f), int32_t(std::sqrt(a * a + b * b)) * 100});
}

ScriptStatus& OpSetScaleFromDisplay(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The popped value is handed to the scaler as a logical height.
    if (UiScaler* scaler = Scaler(client)) scaler->SetLogicalHeight(n, true);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetViewport(ScriptClient& client, ScriptState& state)
{
    UiScaler* scaler = Scaler(client);
    if (scaler == nullptr) return PushInts(state, {0, 0, 0, 0});
    const UiScaler::Rect& r = scaler->DesignRect();
    return PushInts(state, {r.x, r.y, r.w, r.h});
}

// Takes x, y, w, h in the order OpGetViewport pushes them, so a viewport that was read can be set
// again from the same four values.
ScriptStatus& OpSetViewport(ScriptClient& client, ScriptState& state)
{
    const int32_t h = state.PopInt();
    const int32_t w = state.PopInt();
    const int32_t y = state.PopInt();
    const int32_t x = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (UiScaler* scaler = Scaler(client)) scaler->SetDesignRect(x, y, w, h);
    return ScriptStatus::Continue;
}

ScriptStatus& OpClearViewport(ScriptClient& client, ScriptState&)
{
    if (UiScaler* scaler = Scaler(client)) scaler->ClearDesignRect();
    return ScriptStatus::Continue;
}

// The back buffer scaled without the design fit: left, top, and the right and bottom offsets
// the two single-precision roundings leave.
ScriptStatus& OpGetScaledScreenOffsets(ScriptClient& client, ScriptState& state)
{
    SceneRenderer* renderer = client.Renderer();
    UiScaler* scaler = Scaler(client);
    if (renderer == nullptr || scaler == nullptr) return PushInts(state, {0, 0, 0, 0});
    const int32_t W = renderer->BackBufferWidth(), H = renderer->BackBufferHeight();
    // ScaleRect changes r in place, so from here on r holds the scaled rectangle and W and H keep
    // the unscaled size.
    UiScaler::Rect r{0, 0, W, H};
    scaler->ScaleRect(r, false);
    const float s = 1.0f / scaler->Scale();
    // The far edges are rounded from the full size on their own and then compared with the scaled
    // rectangle. With W = 1001 and a scale of 2, the width rounds from 500.5 to 501; if r came
    // back as x = 0, w = 500, the right offset would be 1.
    return PushInts(state, {r.x, r.y, RoundHalfAway(float(W) * s) - (r.x + r.w), RoundHalfAway(float(H) * s) - (r.y + r.h)});
}

ScriptStatus& OpSetLongPressTime(ScriptClient&, ScriptState& state)
{
    const int32_t t = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The script's 32-bit value is widened and passed on as milliseconds.
    SetTouchLongPressThresholdMs(int64_t(t));
    return ScriptStatus::Continue;
}

// ---- the GPU test run ----

ScriptStatus& OpStartGpuRun(ScriptClient& client, ScriptState&)
{
    // A start requested while a run is in progress is ignored, so a script may repeat it without
    // restarting the tests.
    if (client.GpuRunState() != kGpuRunning) client.StartGpuRun();
    return ScriptStatus::Continue;
}

// A run whose first test has not ended yet shows 0, never a negative share.
ScriptStatus& OpGetGpuRunProgress(ScriptClient& client, ScriptState& state)
{
    int32_t count = 0;
    float percent = 100.0f;
    client.GpuRunProgress(count, percent);
    // With no tests counted the progress is 100, whatever share was reported.
    if (count == 0) percent = 100.0f;
    if (percent < 0.0f) percent = 0.0f;
    if (percent > 100.0f) percent = 100.0f;
    // Adding 0.5 before the cut rounds to the nearest whole percent: 49.6 gives 50 and 49.4 gives
    // 49. This relies on the clamp above, because the cut goes toward zero and would round
    // negative values wrongly. The state is pushed first and the percentage ends on top.
    return PushInts(state, {client.GpuRunState(), int32_t(percent + 0.5f)});
}

}  // namespace mrv
