// Client input, camera state, client state and world view instructions: the window's key
// focus, the game client's input and mouse, the cameras' types, orientation and ranges, the
// path keyframe counts, the login records' values, the tick counter, the local player's values
// and heading, the world view's focus, progress and size, the interpreter's instruction count
// and the renderer's shader pre-load.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/window/OpenGLView.h"
#include "client/camera/CameraPath.h"
#include "client/camera/TurnController.h"
#include "client/login/LoginRecords.h"
#include "client/renderer/SceneRenderer.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/CameraInstructionSupport.h"
#include "client/state/CellStateArray.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Component.h"

namespace mrv {
namespace {

// Gives scripts single values from the client's state, login records, cameras and scene, and lets
// them change a few view settings. The objects behind these values may be absent, and most reads
// then push a fixed default. The push helper tests for a fault first, so an instruction that only
// pops and then returns through it needs no check of its own; those that change something or push
// several values check themselves. A few reads suspend the run instead of giving a default, and
// they do so before they push anything.
ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptClientState* StateOf(ScriptClient& client) { return client.ClientState(); }

// The flag word is shifted down and masked to one bit, so the result is 0 or 1. The bit number
// must be from 0 to 31.
int32_t InputBit(ScriptClient& client, int32_t bit)
{
    ScriptClientState* s = StateOf(client);
    return s != nullptr ? int32_t((s->InputFlags() >> bit) & 1u) : 0;
}

// Truncated toward zero; values outside the int range give its nearest end, NaN 0.
int32_t Truncate(float value)
{
    // NaN is the only value that differs from itself. It would fail both range tests below and
    // reach the cast, whose result is undefined for it, so it is caught first.
    if (!(value == value)) return 0;
    // The bound is 2 to the power of 31, which a float holds exactly while INT32_MAX it does not.
    // Values from there on are clamped, and inside the range -3.7 becomes -3.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// The active camera's orientation in 2048ths; the run waits while the camera cannot be steered.
bool OrientationAngles(ScriptClient& client, std::pair<int32_t, int32_t>& angles)
{
    WorldViewModule* view = WorldViewOf(client);
    // The check must stand before the view is dereferenced below. False tells the caller to
    // suspend.
    if (!CameraReady(client, view)) return false;
    Quaterniond rotation;
    std::pair<int32_t, int32_t> found{0, 0};
    // When the camera has no orbit angles the caller's pair is left as it was, yet the result is
    // true, so the script reads 0 instead of waiting.
    if (ActiveCameraOf(*view).GetOrbitAngles(rotation, found)) angles = found;
    return true;
}

// The local player's turn target heading in 16384ths of a turn; 0 while it does not turn.
int32_t TurnHeading(ScriptClient& client)
{
    ScriptClientState* s = StateOf(client);
    if (s == nullptr || client.LoginRecord() == nullptr) return 0;
    const TurnController* turn = s->LocalPlayerTurn();
    // The turn is over once the step index reaches the step count. The negated comparison also
    // treats a NaN count as no turn.
    if (turn == nullptr || !(float(turn->StepIndex()) < turn->StepCount())) return 0;
    const Quaternion& q = turn->TargetRotation();
    // For a unit quaternion, y and x are the sideways and forward parts of the rotated z axis,
    // both with their sign turned round. The half turn added below undoes that.
    const float y = -2.0f * (q.w * q.y + q.x * q.z);
    const float x = 2.0f * (q.x * q.x + q.y * q.y) - 1.0f;
    float angle = 0.0f;
    // With both parts 0 there is no direction, and the angle stays 0. Without this test the shift
    // below would make it half a turn.
    if (y != 0.0f || x != 0.0f) {
        angle = std::atan2(y, x);
        // Half a turn is taken off or added by sign, which keeps the angle within half a turn of
        // 0. With no rotation, atan2 gives minus half a turn and the sum is 0.
        angle = angle > 0.0f ? angle - 3.14159265f : angle + 3.14159265f;
    }
    // The remainder keeps the angle's sign, so a negative one is raised by a full turn.
    float r = std::fmod(angle, 6.2831855f);
    if (r < 0.0f) r += 6.2831855f;
    // The factor is 16384 divided by two pi. A quarter turn about the y axis, 1.5708, comes to
    // about 4096.
    return int32_t(r * 2607.5945f);
}

}  // namespace

ScriptStatus& OpHasKeyFocus(ScriptClient& client, ScriptState& state)
{
    OpenGLView* view = client.View();
    return PushInt(state, view != nullptr && view->IsFocused() ? 1 : 0);
}

ScriptStatus& OpInputFlagBit0(ScriptClient& client, ScriptState& state) { return PushInt(state, InputBit(client, 0)); }
ScriptStatus& OpInputFlagBit1(ScriptClient& client, ScriptState& state) { return PushInt(state, InputBit(client, 1)); }
ScriptStatus& OpInputFlagBit2(ScriptClient& client, ScriptState& state) { return PushInt(state, InputBit(client, 2)); }

ScriptStatus& OpGetMouseButtons(ScriptClient& client, ScriptState& state)
{
    uint8_t buttons[3] = {0, 0, 0};
    // The array starts as zeros, so without a client state the script still gets three values.
    if (ScriptClientState* s = StateOf(client)) s->MouseButtons(buttons);
    if (state.Faulted()) return ScriptStatus::Failed;
    // Pushed in array order, so the third button's value is on top.
    for (uint8_t b : buttons) state.PushInt(b);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetMouseX(ScriptClient& client, ScriptState& state)
{
    // The position is read as a pair, and only x is used here. Both start at 0, which is the
    // answer without a client state.
    float x = 0.0f, y = 0.0f;
    if (ScriptClientState* s = StateOf(client)) s->MousePosition(x, y);
    return PushInt(state, Truncate(x));
}

ScriptStatus& OpGetMouseY(ScriptClient& client, ScriptState& state)
{
    float x = 0.0f, y = 0.0f;
    if (ScriptClientState* s = StateOf(client)) s->MousePosition(x, y);
    return PushInt(state, Truncate(y));
}

ScriptStatus& OpGetCameraScriptControl(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    return PushInt(state, view != nullptr && view->GetCamera().IsEnabled() ? 1 : 0);
}

ScriptStatus& OpGetCameraLookAtType(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    return PushInt(state, view != nullptr ? view->GetCamera().GetLookAtType() : 0);
}

ScriptStatus& OpGetCameraPositionType(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    return PushInt(state, view != nullptr ? view->GetCamera().GetPositionType() : 0);
}

ScriptStatus& OpGetCameraPathKeyframeCount(ScriptClient& client, ScriptState& state)
{
    const int32_t path = state.PopInt();
    ScriptClientState* s = StateOf(client);
    CameraPathSet* paths = s != nullptr ? s->CameraPaths() : nullptr;
    // The unsigned comparison accepts paths 0 and 1 and also rejects negative numbers, since -1
    // becomes a very large value. A failed pop needs no check of its own because the push helper
    // tests for it.
    return PushInt(state, paths != nullptr && uint32_t(path) <= 1 ? paths->GetDeclaredCount(path) : 0);
}

ScriptStatus& OpGetCameraOrientationPitch(ScriptClient& client, ScriptState& state)
{
    std::pair<int32_t, int32_t> angles{0, 0};
    // Nothing has been pushed yet, so the waiting run can repeat the instruction with its stack
    // unchanged.
    if (!OrientationAngles(client, angles)) return ScriptStatus::Suspend;
    return PushInt(state, angles.first);
}

// (3072 - the second angle) mod 2048, the remainder with the dividend's sign.
ScriptStatus& OpGetCameraOrientationYaw(ScriptClient& client, ScriptState& state)
{
    std::pair<int32_t, int32_t> angles{0, 0};
    if (!OrientationAngles(client, angles)) return ScriptStatus::Suspend;
    // The subtraction is done in 64 bits so that a very low angle cannot overflow. An angle of 512
    // gives 2560 and so 512, 1024 gives 0, and 4000 gives -928.
    return PushInt(state, int32_t((3072 - int64_t(angles.second)) % 2048));
}

// Hands over to the other instruction, so the two always give the same answer.
ScriptStatus& OpLoginAddressAgain(ScriptClient& client, ScriptState& state) { return OpLoginAddress(client, state); }

ScriptStatus& OpGetTickCount(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr ? int32_t(s->TickCount()) : 0);
}

ScriptStatus& OpGetLoginReplyByte0(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    // The instruction's name counts from 0 and the record's field from 1, so byte 0 is replyByte1.
    // The next two instructions are shifted in the same way.
    return PushInt(state, record != nullptr ? record->replyByte1 : 0);
}

ScriptStatus& OpGetLoginReplyByte1(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    return PushInt(state, record != nullptr ? record->replyByte2 : 0);
}

ScriptStatus& OpIsLoginReplyByte1From5To9(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    // Both ends belong to the range: 5 and 9 give 1, 4 and 10 give 0.
    return PushInt(state, record != nullptr && record->replyByte2 >= 5 && record->replyByte2 <= 9 ? 1 : 0);
}

ScriptStatus& OpGetLoginReplyFlag8(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    return PushInt(state, record != nullptr && record->lobbyBit0 ? 1 : 0);
}

ScriptStatus& OpIsMembersWorldLogin(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    const LoginFlagsRecord* flags = s != nullptr ? s->LoginFlags() : nullptr;
    return PushInt(state, flags != nullptr && flags->m_contentFlag ? 1 : 0);
}

ScriptStatus& OpGetLoginFlag5(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    const LoginFlagsRecord* flags = s != nullptr ? s->LoginFlags() : nullptr;
    // This is the same field that closes typed chat in ChatGateClosed. That gate stays open for a
    // first reply byte other than 0, so a 1 here does not by itself mean that chat is blocked.
    return PushInt(state, flags != nullptr && flags->m_typedChatOff ? 1 : 0);
}

ScriptStatus& OpGetLoginCounter(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    const LoginFlagsRecord* flags = s != nullptr ? s->LoginFlags() : nullptr;
    return PushInt(state, flags != nullptr ? flags->m_countdown : 0);
}

ScriptStatus& OpGetCurrentWorldNode(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    // The default is -1 here, not the 0 that most neighbouring reads give.
    return PushInt(state, s != nullptr ? s->CurrentWorldNode() : -1);
}

ScriptStatus& OpGetLanguageIndex(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr ? s->LanguageIndex() : 0);
}

ScriptStatus& OpGetStatServerByte(ScriptClient& client, ScriptState& state)
{
    const CellStateArray* stats = client.Stats();
    // The cast reads the byte as unsigned, so a stored -1 comes out as 255.
    return PushInt(state, stats != nullptr ? int32_t(uint8_t(stats->statusValue1)) : 0);
}

ScriptStatus& OpGetStatServerValue(ScriptClient& client, ScriptState& state)
{
    const CellStateArray* stats = client.Stats();
    // Here the low 16 bits are read as signed, so 65535 comes out as -1.
    return PushInt(state, stats != nullptr ? int32_t(int16_t(stats->statusValue2)) : 0);
}

ScriptStatus& OpGetChatFilterMode(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr ? s->ChatFilterMode() : 0);
}

ScriptStatus& OpHasDomain6Store(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr && s->HasDomain6() ? 1 : 0);
}

ScriptStatus& OpGetClientFlag(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr && s->ClientFlag() ? 1 : 0);
}

ScriptStatus& OpGetClientValue(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr ? s->ClientValue() : 0);
}

// Byte for byte: the same length and the same bytes.
ScriptStatus& OpIsClientText(ScriptClient& client, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptClientState* s = StateOf(client);
    // Without a client state the answer is 0 even when the script compares with an empty text.
    return PushInt(state, s != nullptr && s->ClientText() == text ? 1 : 0);
}

// The run waits until the local player entity exists.
ScriptStatus& OpGetLocalPlayerMenuValue(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    int32_t value = 0;
    // The tests run from left to right, so the player is asked only once a login record and a
    // client state are there. The value is used only after that call has succeeded.
    if (client.LoginRecord() == nullptr || s == nullptr || !s->LocalPlayerMenuValue(value))
        return ScriptStatus::Suspend;
    return PushInt(state, value);
}

ScriptStatus& OpGetLocalPlayerAppearanceValue(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    if (record == nullptr) return ScriptStatus::Suspend;
    ScriptClientState* s = StateOf(client);
    int32_t value = 0;
    // Unlike the menu value, this one does not wait for the player: until the player can give a
    // value, the login record's own value stands in. Only a missing record suspends the run.
    if (s == nullptr || !s->LocalPlayerAppearanceValue(value)) value = record->clientWideValue;
    return PushInt(state, value);
}

ScriptStatus& OpGetLocalPlayerTurnHeading(ScriptClient& client, ScriptState& state)
{
    return PushInt(state, TurnHeading(client));
}

ScriptStatus& OpGetLocalPlayerTurnHeading2048(ScriptClient& client, ScriptState& state)
{
    // Shifting by 3 divides by 8 and turns 16384ths into 2048ths, so a quarter turn of 4096
    // becomes 512.
    return PushInt(state, TurnHeading(client) >> 3);
}

// -1 and the current focus change nothing; another focus releases the cached environment.
ScriptStatus& OpSetWorldViewFocus(ScriptClient& client, ScriptState& state)
{
    const int32_t coord = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldViewModule* view = WorldViewOf(client);
    // The coordinate packs 2 bits above two fields of 14 bits each: 320867456 unpacks to 1, 3200
    // and 3200. The test for -1 is needed because its bits would otherwise unpack to 3, 16383 and
    // 16383.
    if (view != nullptr && coord != -1) view->SetSceneFocus((coord >> 28) & 3, (coord >> 14) & 0x3FFF, coord & 0x3FFF);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetSceneProgress(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    // The smaller of the two readiness values is reported, so the progress is never ahead of
    // either.
    return PushInt(state, view != nullptr ? std::min(view->m_lastReadiness, view->m_minReadiness) : 0);
}

// The waiting flag stays set only while the progress is below the new threshold B.
ScriptStatus& OpSetSceneProgressThresholds(ScriptClient& client, ScriptState& state)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (WorldViewModule* view = WorldViewOf(client)) {
        view->m_loadingLow = a;
        view->m_loadingHigh = b;
        // This can clear the flag but not set it. With a readiness of 60, a new upper threshold of
        // 50 ends the wait, while 80 leaves the flag as it was.
        view->m_loading = view->m_loading && view->m_lastReadiness < b;
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpIsSceneWaiting(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    return PushInt(state, view != nullptr && view->m_loading ? 1 : 0);
}

// Degrees from the script's values for the active camera; 0 or less gives 0, and a first value
// of 0 no limits.
ScriptStatus& OpSetCameraFovLimits(ScriptClient& client, ScriptState& state)
{
    int32_t v[4];
    // The loop runs from 3 down to 0, so v[0] holds the value the script pushed first.
    for (int32_t i = 4; i-- > 0;) v[i] = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The script's values are inverse to the angle: with 23040, a value of 256 gives 90 degrees
    // and 512 gives 45. Testing the divisor first avoids a division by 0.
    auto quotient = [](float n, int32_t d) { return d <= 0 ? 0.0f : n / float(d); };
    if (WorldViewModule* view = WorldViewOf(client))
        ActiveCameraOf(*view).SetFovLimits(quotient(23040.0f, v[0]), quotient(23040.0f, v[1]),
                                            quotient(35318.805f, v[2]), quotient(35318.805f, v[3]));
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetWorldViewSize(ScriptClient& client, ScriptState& state)
{
    InterfaceManager* manager = client.InterfaceRuntime();
    const Component* component = manager != nullptr ? manager->WorldViewComponent().get() : nullptr;
    if (state.Faulted()) return ScriptStatus::Failed;
    // A missing component is reported as -1 for both width and height, which a script can tell
    // from a size of 0.
    state.PushInt(component != nullptr ? component->width : -1);
    state.PushInt(component != nullptr ? component->height : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetOrbitZoomRange(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    if (state.Faulted()) return ScriptStatus::Failed;
    // The minimum is pushed before the maximum, which ends on top. Without a world view the fixed
    // range 256 to 320 is given.
    state.PushInt(view != nullptr ? view->GetOrbitCamera().GetZoomMin() : 256);
    state.PushInt(view != nullptr ? view->GetOrbitCamera().GetZoomMax() : 320);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetOrbitFovRange(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    if (state.Faulted()) return ScriptStatus::Failed;
    // The limits are floats and lose their fraction on the way to the script, so 89.9 reads as 89.
    // Without a view both ends are 90.
    state.PushInt(view != nullptr ? Truncate(view->GetOrbitCamera().GetMinFov()) : 90);
    state.PushInt(view != nullptr ? Truncate(view->GetOrbitCamera().GetMaxFov()) : 90);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetInstructionCount(ScriptClient& client, ScriptState& state)
{
    return PushInt(state, int32_t(client.ExecutedInstructions()));
}

ScriptStatus& OpIsFocusSquareBuilding(ScriptClient& client, ScriptState& state)
{
    ScriptClientState* s = StateOf(client);
    return PushInt(state, s != nullptr && s->FocusSquareBuilding() ? 1 : 0);
}

ScriptStatus& OpSetShaderPreload(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Only the exact value 1 turns the display on; other values turn it off.
    if (SceneRenderer* renderer = client.Renderer()) renderer->shaderPreloadShown = flag == 1 ? 1 : 0;
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetShaderPreloadProgress(ScriptClient& client, ScriptState& state)
{
    int32_t done = 0;
    uint32_t total = 0;
    if (ScriptClientState* s = StateOf(client)) s->ShaderPreloadProgress(done, total);
    // A total of 0 is answered before the division. Multiplying by 100 first keeps the percentage:
    // 37 of 120 gives 3700 / 120, so 30, whereas dividing first would give 0 until the end.
    return PushInt(state, total == 0 ? 0 : int32_t(uint32_t(done) * 100u / total));
}

}  // namespace mrv
