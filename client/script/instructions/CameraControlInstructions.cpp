// Camera control instructions: the scripted camera's controller types, moves and turns of the
// orbit camera to tiles, targets, resets, angles, keyboard steps, the focus-tile override,
// attaching the scripted camera to the player or the run's subject, the fields of view, the
// zoom range and the camera-mode queries.
#include <algorithm>
#include <cmath>
#include <memory>

#include "client/camera/CameraTarget.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/instructions/CameraInstructionSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Carries out script instructions that steer the two cameras of the world view: the scripted
// camera behind GetCamera() and the orbit camera. A handler takes its arguments off the run's int
// stack, checks that the stack did not fault, and hands the values to the view. Its status steers
// the run: Continue goes on, Failed ends it, and Suspend leaves it waiting to try the same
// instruction again. That retry works only if the stack looks as it did before, so handlers test
// readiness before popping or push their arguments back. Instructions that move or turn a camera
// mostly raise the view's cameraReportFlag as well.
constexpr int32_t kHeightScale = 4;
constexpr int32_t kTargetRaise = 200;
constexpr float kPi = 3.14159265f;

// Shared ending of the query instructions. A bool passed as value arrives as 1 or 0, and a state
// that has already faulted gets no push.
ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// The exact reverse of PopInts: pushing from index 0 upwards restores the stack a retried
// instruction expects.
void PushInts(ScriptState& state, const int32_t* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) state.PushInt(values[i]);
}

// Pops count ints into values in push order.
void PopInts(ScriptState& state, int32_t* values, int32_t count)
{
    // The last pushed int is on top, so the array fills from its end. With count 4 the first pop
    // lands in values[3], and values[0] is the int the script pushed first.
    for (int32_t i = count; i-- > 0;) values[i] = state.PopInt();
}

// A point in the world the orbit camera holds on to.
class FixedCameraTarget final : public ICameraTarget {
public:
    // The point is fixed at construction and nothing here changes it, so a camera holding this
    // target stays on one spot, unlike one that follows an entity.
    explicit FixedCameraTarget(const Vector3& point) : m_point(point) {}
    int32_t GetRefKind() const override { return -1; }
    int32_t GetRefId() const override { return -1; }
    int32_t GetLevel() const override { return 0; }
    int32_t GetRenderLevel() const override { return 0; }
    Vector3 GetLocalPosition() const override { return m_point; }
    Quaternion GetLocalRotation() const override { return Quaternion(); }

private:
    Vector3 m_point;
};

// The move or turn of the orbit camera to a tile: the four ints go back and the run waits while
// the ground there is not known.
template <typename Move>
ScriptStatus& CameraToTile(ScriptClient& client, ScriptState& state, Move move)
{
    WorldViewModule* view = WorldViewOf(client);
    // Tested before anything is popped, so suspending here needs no push back.
    if (!CameraReady(client, view)) return ScriptStatus::Suspend;
    int32_t v[4];
    PopInts(state, v, 4);
    // After a fault the popped values mean nothing, so they must not reach the view.
    if (state.Faulted()) return ScriptStatus::Failed;
    // v[0] is the packed tile coordinate and v[1] the height, which is scaled by 4: 100 becomes
    // 400. The product is formed in 64 bits because a signed 32-bit multiplication could overflow,
    // which is undefined; the cast then narrows it.
    if (!move(*view, TileCentreX(v[0]), TileCentreZ(v[0]), int32_t(int64_t(v[1]) * kHeightScale), v[2], v[3])) {
        // Without this the retry would pop four ints belonging to something else, or find the
        // stack short.
        PushInts(state, v, 4);
        return ScriptStatus::Suspend;
    }
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

// The keyboard step of the orbit camera.
ScriptStatus& CameraStep(ScriptClient& client, void (OrbitCamera::*step)())
{
    WorldViewModule* view = WorldViewOf(client);
    if (!CameraReady(client, view)) return ScriptStatus::Suspend;
    (view->GetOrbitCamera().*step)();
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

std::shared_ptr<ICameraTarget> LocalPlayerOf(ScriptClient& client)
{
    // Null without a client state; callers treat a null target as nothing to do.
    ScriptClientState* clientState = client.ClientState();
    return clientState != nullptr ? clientState->LocalPlayer() : nullptr;
}

std::shared_ptr<ICameraTarget> SubjectOf(ScriptState& state)
{
    // The subject is read from contextA, which this code reaches through the pooled kind of state.
    // Another kind of state, or an empty contextA, gives null.
    auto* pooled = dynamic_cast<PooledScriptState*>(&state);
    if (pooled == nullptr || !pooled->contextA) return nullptr;
    // The aliasing constructor shares ownership with contextA while pointing at its ICameraTarget
    // part, so whoever keeps the result keeps the entity alive after the run lets go of it.
    return std::shared_ptr<ICameraTarget>(pooled->contextA, static_cast<ICameraTarget*>(pooled->contextA.get()));
}

// The scripted camera's look-at attached to target: only while its position is script-controlled.
ScriptStatus& LookAtTarget(ScriptClient& client, ScriptState& state, bool subject)
{
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr || view->GetCamera().GetPositionType() != kPositionAnchored) return ScriptSystem::Fail();
    int32_t v[4];
    PopInts(state, v, 4);
    if (state.Faulted()) return ScriptStatus::Failed;
    // The login record matters for the local player only; a subject is looked up without it. The
    // ints are already popped, so skipping the work leaves the stack balanced.
    if (!subject && client.LoginRecord() == nullptr) return ScriptStatus::Continue;
    const std::shared_ptr<ICameraTarget> target = subject ? SubjectOf(state) : LocalPlayerOf(client);
    // A missing target is no error: the arguments are used up, the camera and its report flag stay
    // untouched, and the script goes on.
    if (!target) return ScriptStatus::Continue;
    // Just the value 1 switches the last argument on; 0, 2 or -1 all count as off.
    view->GetCamera().SetScriptedLookAt(target, v[0], v[1], v[2], v[3] == 1);
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

// Follows the same steps as LookAtTarget with eight ints, and likewise refuses before popping
// unless the position type is kPositionAnchored. The sixth int, a[5], is the on/off argument.
ScriptStatus& PlaceAtTarget(ScriptClient& client, ScriptState& state, bool subject)
{
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr || view->GetCamera().GetPositionType() != kPositionAnchored) return ScriptSystem::Fail();
    int32_t a[8];
    PopInts(state, a, 8);
    if (state.Faulted()) return ScriptStatus::Failed;
    if (!subject && client.LoginRecord() == nullptr) return ScriptStatus::Continue;
    const std::shared_ptr<ICameraTarget> target = subject ? SubjectOf(state) : LocalPlayerOf(client);
    if (!target) return ScriptStatus::Continue;
    view->GetCamera().SetScriptedPosition(target, a[0], a[1], a[2], a[3], a[4], a[5] == 1, a[6], a[7]);
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

// Pops an int; with a world view calls set on it.
template <typename Set>
ScriptStatus& WithViewInts(ScriptClient& client, ScriptState& state, int32_t count, Set set)
{
    // Room for eight ints, and PopInts does not check the bound, so count must stay at 8 or below.
    // The callers here pass 1 to 3.
    int32_t v[8];
    PopInts(state, v, count);
    if (state.Faulted()) return ScriptStatus::Failed;
    // With no world view the ints are still consumed and the run continues, so these instructions
    // do not wait for a view to appear.
    if (WorldViewModule* view = WorldViewOf(client)) return set(*view, v);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpSetCameraLookAtType(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 1, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        view.GetCamera().SetLookAtControllerType(v[0], false);
        view.cameraReportFlag = true;
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraPositionType(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 1, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        view.GetCamera().SetPositionControllerType(v[0], false);
        view.cameraReportFlag = true;
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpMoveCameraToTile(ScriptClient& client, ScriptState& state)
{
    // The lambda's result decides about a retry: false makes CameraToTile put the four ints back
    // and suspend.
    return CameraToTile(client, state, [](WorldViewModule& view, int32_t x, int32_t z, int32_t h, int32_t s, int32_t a) {
        return view.MoveCameraTo(x, z, h, s, a, 0);
    });
}

ScriptStatus& OpTurnCameraToTile(ScriptClient& client, ScriptState& state)
{
    return CameraToTile(client, state, [](WorldViewModule& view, int32_t x, int32_t z, int32_t h, int32_t s, int32_t a) {
        return view.TurnCameraTo(x, z, h, s, a);
    });
}

// The orbit camera holds on to a point 200 units above the ground at the tile's centre.
ScriptStatus& OpHoldCameraAtTile(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    if (!CameraReady(client, view)) return ScriptStatus::Suspend;
    const int32_t coord = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const int32_t x = TileCentreX(coord), z = TileCentreZ(coord);
    const int32_t ground = view->GetGroundHeightAtTile(x, z);
    // -1 stands for ground that is not known yet. The coordinate goes back on the stack so that
    // the next attempt can pop it again.
    if (ground == -1) {
        state.PushInt(coord);
        return ScriptStatus::Suspend;
    }
    // The raise is added in 64 bits so that a very large ground height cannot overflow before the
    // conversion to float. Ground at 1000 gives a point at 1200.
    const Vector3 point(float(x), float(int64_t(ground) + kTargetRaise), float(z));
    view->GetOrbitCamera().RetargetAndHold(std::make_shared<FixedCameraTarget>(point), uint64_t(FrameClock::NowMs()));
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

ScriptStatus& OpRetargetCamera(ScriptClient& client, ScriptState&)
{
    WorldViewModule* view = WorldViewOf(client);
    // Suspends until the view reports success. No arguments are involved, so the retry needs
    // nothing restored.
    return view != nullptr && view->RetargetCamera() ? ScriptStatus::Continue : ScriptStatus::Suspend;
}

ScriptStatus& OpResetCameraToDefault(ScriptClient& client, ScriptState&)
{
    // Passes the view's own free-camera switch back to the reset, where OpResetCamera takes that
    // argument from the script.
    if (WorldViewModule* view = WorldViewOf(client)) view->ResetCamera(view->FreeCameraSwitch());
    return ScriptStatus::Continue;
}

ScriptStatus& OpResetCamera(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 1, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        view.ResetCamera(v[0] == 1);
        return ScriptStatus::Continue;
    });
}

// Pitch and yaw in 2048ths; the world view holds them to the scripted range while the active
// camera's scripted position is on.
ScriptStatus& OpSetCameraAngles(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    // All three conditions come before the pops, so both angles stay on the stack while the run
    // waits.
    if (view == nullptr || client.LoginRecord() == nullptr || !ActiveCameraOf(*view).HasTargets())
        return ScriptStatus::Suspend;
    // Yaw is popped first because the script pushes pitch before it; swapping these two lines
    // would exchange the angles.
    const int32_t yaw = state.PopInt();
    const int32_t pitch = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    view->SetCameraAngles(pitch, yaw);
    return ScriptStatus::Continue;
}

ScriptStatus& OpStepCameraYawPlus(ScriptClient& client, ScriptState&)
{
    return CameraStep(client, &OrbitCamera::YawStepPositive);
}
ScriptStatus& OpStepCameraYawMinus(ScriptClient& client, ScriptState&)
{
    return CameraStep(client, &OrbitCamera::YawStepNegative);
}
ScriptStatus& OpStepCameraPitchPlus(ScriptClient& client, ScriptState&)
{
    return CameraStep(client, &OrbitCamera::PitchStepPositive);
}
ScriptStatus& OpStepCameraPitchMinus(ScriptClient& client, ScriptState&)
{
    return CameraStep(client, &OrbitCamera::PitchStepNegative);
}

// -1 clears the override; another coordinate sets it to its tile (tile units).
ScriptStatus& OpSetCameraFocusTile(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 1, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        const int32_t c = v[0];
        // The coordinate packs two bits at 28 and two 14-bit fields at 14 and 0. For example
        // 320867456 splits into 1, 3200 and 3200. For -1 the fields come out as 3, 16383 and
        // 16383, but the first argument is then false.
        view.SetHiddenAreaFocus(c != -1, (c >> 28) & 3, (c >> 14) & 0x3FFF, c & 0x3FFF);
        return ScriptStatus::Continue;
    });
}

// The last argument picks the target: false is the local player, true the run's subject.
ScriptStatus& OpLookAtLocalPlayer(ScriptClient& client, ScriptState& state) { return LookAtTarget(client, state, false); }
ScriptStatus& OpLookAtSubject(ScriptClient& client, ScriptState& state) { return LookAtTarget(client, state, true); }
ScriptStatus& OpPlaceCameraAtLocalPlayer(ScriptClient& client, ScriptState& state)
{
    return PlaceAtTarget(client, state, false);
}
ScriptStatus& OpPlaceCameraAtSubject(ScriptClient& client, ScriptState& state) { return PlaceAtTarget(client, state, true); }

ScriptStatus& OpSetCameraViewDistance(ScriptClient& client, ScriptState& state)
{
    // Two ints are popped although only the first is used; popping one would leave the other
    // behind for the next instruction.
    return WithViewInts(client, state, 2, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        view.GetCamera().SetViewDistance(v[0]);
        return ScriptStatus::Continue;
    });
}

// The vertical field of view as an angle; the horizontal one follows the viewport's shape.
ScriptStatus& OpSetCameraVerticalFov(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 2, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        const OrbitCamera::ViewportSize& viewport = view.GetOrbitCamera().GetViewportSize();
        // The height divides below, so a viewport without one ends the run with an error.
        if (viewport.height == 0) return ScriptSystem::Fail();
        float vertical = AngleToRadians(v[1]);
        // Negative angles move up by half a turn: -0.5 becomes about 2.64 radians.
        if (vertical < 0.0f) vertical += kPi;
        // The horizontal angle is scaled in direct proportion to the sides, not through the
        // tangent: a 1600 x 800 viewport with 1.0 vertical gets 2.0 horizontal.
        view.GetCamera().SetFov(vertical, float(viewport.width) * vertical / float(viewport.height));
        return ScriptStatus::Continue;
    });
}

// The fields of view of a screen of width x height seen from distance; a height of 0 or less
// fails like a zero distance, as it would give no field of view.
ScriptStatus& OpSetCameraFovFromScreen(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 3, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        const int32_t width = v[0], height = v[1], distance = v[2];
        if (distance == 0 || height <= 0) return ScriptSystem::Fail();
        const float aspect = float(width) / float(height);
        // The factor is 1/1080. Above that height the distance grows with the height, so t stops
        // changing: distance 540 gives t = 0.5 at height 1080 and again at 2160, where d becomes
        // 1080. Both branches agree at 1080, so there is no jump.
        const float d = height <= 1080 ? float(distance) : float(distance) * float(height) * 0.0009259259f;
        const float t = (float(height) * 0.5f) / (d * 2.0f);
        Camera& camera = view.GetCamera();
        camera.SetFov(4.0f * std::atan(t), 4.0f * std::atan(t * aspect));
        camera.SetAspectRatio(aspect);
        return ScriptStatus::Continue;
    });
}

// Pushes no answer. A missing or inactive position controller ends the run with an error, and
// otherwise the script simply goes on with the report flag raised.
ScriptStatus& OpIsCameraPositionReady(ScriptClient& client, ScriptState&)
{
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr) return ScriptSystem::Fail();
    const std::shared_ptr<IPositionController>& position = view->GetCamera().GetPositionControllerHandle();
    if (!position || !position->IsActive()) return ScriptSystem::Fail();
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

ScriptStatus& OpIsCameraLookAtOnPath(ScriptClient& client, ScriptState&)
{
    WorldViewModule* view = WorldViewOf(client);
    // -1 stands in for a missing view; it matches none of the accepted types, so that case fails
    // in the same test below.
    const int32_t type = view != nullptr ? view->GetCamera().GetLookAtType() : -1;
    if (type != 2 && type != 4 && type != 5 && type != 6) return ScriptSystem::Fail();
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

// Degrees from the script's values (23040 / value); 0 or less gives the defaults.
ScriptStatus& OpSetOrbitFovRange(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 2, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        // The division is inverse, so larger script values give narrower angles: 256 gives 90
        // degrees and 320 gives 72. The defaults equal what 256 and 205 would give, and the test
        // for 0 or less also keeps zero out of the divisor.
        view.GetOrbitCamera().SetFovRange(v[0] <= 0 ? 90.0f : 23040.0f / float(v[0]),
                                          v[1] <= 0 ? 112.39024f : 23040.0f / float(v[1]));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetOrbitZoomRange(ScriptClient& client, ScriptState& state)
{
    return WithViewInts(client, state, 2, [](WorldViewModule& view, const int32_t* v) -> ScriptStatus& {
        // Each bound falls back on its own: 0 and 512 give the range 256 to 512.
        view.GetOrbitCamera().SetZoomRange(v[0] > 0 ? v[0] : 256, v[1] > 0 ? v[1] : 320);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpIsScriptedCameraInCharge(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    // Without a world view the script gets 0 rather than a wait or an error; the two queries below
    // do the same.
    return PushInt(state, view != nullptr && view->GetOrbitCamera().GetControlMode() == OrbitCamera::kModePlainCamera);
}

ScriptStatus& OpIsOrbitCameraFollowing(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    return PushInt(state, view != nullptr && view->GetOrbitCamera().GetControlMode() == OrbitCamera::kModeFollow);
}

ScriptStatus& OpOrbitCameraHasTargets(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    // Asks the orbit camera itself, whereas OpSetCameraAngles asks whichever camera is active.
    return PushInt(state, view != nullptr && view->GetOrbitCamera().HasTargets());
}

}  // namespace mrv
