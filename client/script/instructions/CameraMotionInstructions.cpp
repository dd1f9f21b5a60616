// Camera motion, target point, effect and path instructions: how the scripted camera's two
// channels move toward their targets, their target points as world points, the free-look
// controller's direction, settings and box, effects kept by id, angles and distances from the
// camera's geometry, and the orbit camera's flights along the two scripted paths.
#include <cmath>
#include <limits>
#include <memory>

#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraPath.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/TurnController.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/CameraInstructionSupport.h"

namespace mrv {
namespace {

// Carries values between the script's stacks and the scripted camera. The setters mostly run
// through small templates that pop the operands, check the state for a fault, look up the world
// view and then call a lambda with the camera. What happens when the view or the expected
// controller type is absent depends on the template: some let the script go on, others fail it.
// Effects share ids handed out by the world view, so the id pushed by an adding instruction is
// what the later change and removal need. Paths live in the client state instead and are reset,
// given keyframes and then flown by the orbit camera.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr float kTwoPi = 6.2831855f;

// Fills the array from its end, because the last value pushed is the first popped: after a script
// pushes 7, 8, 9, a count of 3 gives values[0] = 7 and values[2] = 9. The array needs at least
// count slots, and a count of 0 pops nothing.
void PopInts(ScriptState& state, int32_t* values, int32_t count)
{
    for (int32_t i = count; i-- > 0;) values[i] = state.PopInt();
}

// Pops count ints; with a world view calls set with its scripted camera.
template <typename Set>
ScriptStatus& WithCamera(ScriptClient& client, ScriptState& state, int32_t count, Set set)
{
    // Eight slots are the upper bound for count, since PopInts does no bounds check; the callers
    // here ask for at most four.
    int32_t v[8] = {};
    PopInts(state, v, count);
    // One check after all the pops covers every one of them, so set never sees operands from a
    // faulted state.
    if (state.Faulted()) return ScriptStatus::Failed;
    // The operands are already off the stack here, so without a world view the instruction has no
    // effect but the stack stays balanced. With one, the status of set is the result, which lets a
    // lambda fail the script.
    if (WorldViewModule* view = WorldViewOf(client)) return set(*view, view->GetCamera(), v);
    return ScriptStatus::Continue;
}

// -1 lifts the limit on this axis. Other values, 0 included, pass through float first, so large
// ones are rounded: 16777217 becomes 16777216.
double Limit(int32_t value) { return value == -1 ? kUnbounded : double(float(value)); }

// Scripts give times in milliseconds and the camera takes seconds: 250 becomes 0.25.
double Seconds(int32_t ms) { return double(ms) * 0.001; }

// The same limit on all three axes; a limit of 0 fails.
template <typename Set>
ScriptStatus& OneLimit(ScriptClient& client, ScriptState& state, Set set)
{
    return WithCamera(client, state, 2, [&](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        // Tested before set runs, so a failing call changes neither the limit nor the blend time.
        if (v[0] == 0) return ScriptSystem::Fail();
        // Converted straight from int to double, which is exact, unlike Limit with its step
        // through float.
        const double limit = v[0] == -1 ? kUnbounded : double(v[0]);
        set(camera, Vector3d{limit, limit, limit}, Seconds(v[1]));
        return ScriptStatus::Continue;
    });
}

// The free-look controller's setting; the look-at channel must hold it (type 3).
template <typename Set>
ScriptStatus& FreeLookSetting(ScriptClient& client, ScriptState& state, Set set)
{
    // The value is popped before the controller is looked at, so a failing call has still consumed
    // its operand. Unlike WithCamera, a lack of a world view fails the script here instead of
    // being passed over.
    const int32_t value = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr || view->GetCamera().GetLookAtType() != kLookAtFree) return ScriptSystem::Fail();
    set(view->GetCamera(), value);
    return ScriptStatus::Continue;
}

// Both channels anchored (type 1); their points P (position) and L (look-at).
bool AnchoredPoints(ScriptClient& client, Vector3d& p, Vector3d& l, Camera** camera)
{
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr) return false;
    Camera& scripted = view->GetCamera();
    // Both channels are tested before anything is written, so on false the caller's points and
    // camera pointer are unchanged. Callers must not read them then.
    if (scripted.GetLookAtType() != kLookAtAnchored || scripted.GetPositionType() != kPositionAnchored) return false;
    scripted.GetPositionPoint(p);
    scripted.GetLookAtPoint(l);
    // The camera is optional: callers that need just the two points pass null.
    if (camera != nullptr) *camera = &scripted;
    return true;
}

// Heading in the x/z plane as a script angle; the heights play no part. From (0, 0, 0) to (100, 0,
// 0) atan2(-100, 0) is -pi/2, its negation pi/2, and the result 4096. A target toward negative z
// gives 0, and so do two equal points. Negative angles are folded into the turn by
// RadiansToScriptAngle.
int32_t YawBetween(const Vector3d& from, const Vector3d& to)
{
    return RadiansToScriptAngle(std::fmod(-std::atan2(from.x - to.x, from.z - to.z), 2.0 * M_PI));
}

LevelPoint ToLevelPoint(const WorldPoint& p)
{
    LevelPoint out;
    out.level = p.level;
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    return out;
}

// The target point of one channel, from a world point, while that channel holds its point
// controller (type 0).
template <typename Set>
ScriptStatus& ChannelPoint(ScriptClient& client, ScriptState& state, bool lookAt, Set set)
{
    // The point leaves the string stack before any camera test, so the stack ends up the same
    // whether or not the target is used. Only a bad entry fails; a channel of another type lets
    // the script go on.
    WorldPoint point;
    if (!PopWorldPoint(state, point)) return ScriptSystem::Fail();
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr) return ScriptStatus::Continue;
    Camera& camera = view->GetCamera();
    if ((lookAt ? camera.GetLookAtType() : camera.GetPositionType()) != 0) return ScriptStatus::Continue;
    set(camera, ToLevelPoint(point));
    // Raised only once a target has been handed over; the early returns above leave it as it was.
    view->cameraReportFlag = true;
    return ScriptStatus::Continue;
}

}  // namespace

// Operands are the limit, then the time in milliseconds: 800 and 250 set 800 on all three axes and
// a blend of 0.25 seconds. A limit of -1 becomes infinity.
ScriptStatus& OpSetCameraPositionLimit(ScriptClient& client, ScriptState& state)
{
    return OneLimit(client, state, [](Camera& camera, const Vector3d& limits, double seconds) {
        camera.SetPositionAcceleration(limits);
        camera.SetPositionBlend(seconds);
    });
}

ScriptStatus& OpSetCameraLookAtLimit(ScriptClient& client, ScriptState& state)
{
    return OneLimit(client, state, [](Camera& camera, const Vector3d& limits, double seconds) {
        camera.SetLookAtAcceleration(limits);
        camera.SetLookAtBlend(seconds);
    });
}

// Takes x, y and z limits and then the time. Each axis can be opened on its own with -1, and a 0
// is passed on here, whereas the single-limit form fails on it.
ScriptStatus& OpSetCameraPositionLimits(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetPositionAcceleration({Limit(v[0]), Limit(v[1]), Limit(v[2])});
        camera.SetPositionBlend(Seconds(v[3]));
        return ScriptStatus::Continue;
    });
}

// The look-at counterpart, with the same operand order and the same treatment of -1 and 0; the
// position channel is untouched.
ScriptStatus& OpSetCameraLookAtLimits(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetLookAtAcceleration({Limit(v[0]), Limit(v[1]), Limit(v[2])});
        camera.SetLookAtBlend(Seconds(v[3]));
        return ScriptStatus::Continue;
    });
}

// -1 has no special meaning for rates, unlike for the acceleration limits: any value but 0 goes to
// all three axes as it is.
ScriptStatus& OpSetCameraPositionRate(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 2, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        if (v[0] == 0) return ScriptSystem::Fail();
        camera.SetPositionMaxSpeed({double(v[0]), double(v[0]), double(v[0])});
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraLookAtRate(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 2, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        if (v[0] == 0) return ScriptSystem::Fail();
        camera.SetLookAtMaxSpeed({double(v[0]), double(v[0]), double(v[0])});
        return ScriptStatus::Continue;
    });
}

// The count of 4 has to stay: the three rates lie below a fourth int, and popping just three would
// take the wrong values and leave one behind.
ScriptStatus& OpSetCameraPositionRates(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetPositionMaxSpeed({double(v[0]), double(v[1]), double(v[2])});
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraLookAtRates(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetLookAtMaxSpeed({double(v[0]), double(v[1]), double(v[2])});
        return ScriptStatus::Continue;
    });
}

// Changes the blend time alone, so an acceleration limit set earlier by one of the limit
// instructions stays in force.
ScriptStatus& OpSetCameraPositionTimeConstant(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 1, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetPositionBlend(Seconds(v[0]));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraLookAtTimeConstant(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 1, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetLookAtBlend(Seconds(v[0]));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraMotionMode(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 1, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        // The unsigned cast folds both range tests into one: -1 turns into 4294967295 and is
        // rejected along with 3 and up. A rejected mode keeps the current one and the script goes
        // on.
        if (uint32_t(v[0]) <= 2) camera.SetSmoothingMode(v[0]);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraMode1Values(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 2, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        // The settings are read, changed and written back as a whole, so the fields that other
        // instructions set, such as the snap distances, keep their values.
        SmoothingSettings settings = camera.GetSmoothingSettings();
        settings.accelReferenceDistance = v[0];
        settings.accelScale = Seconds(v[1]);
        camera.SetSmoothingSettings(settings);
        return ScriptStatus::Continue;
    });
}

// Three per-axis values and a time in milliseconds go to both channels through one call; the next
// two instructions take the same operands for a single channel.
ScriptStatus& OpSetCameraMode2Values(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetSpring({double(v[0]), double(v[1]), double(v[2])}, Seconds(v[3]));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraMode2PositionValues(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetPositionSpring({double(v[0]), double(v[1]), double(v[2])}, Seconds(v[3]));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraMode2LookAtValues(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 4, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetLookAtSpring({double(v[0]), double(v[1]), double(v[2])}, Seconds(v[3]));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraSnapDistances(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 3, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        SmoothingSettings settings = camera.GetSmoothingSettings();
        settings.maxFollowDistance = v[0];
        settings.snapDistance = v[1];
        // Keeps the low eight bits only: 256 is stored as 0, 257 as 1 and -1 as 255.
        settings.springSnapDistance = int32_t(uint8_t(v[2]));
        camera.SetSmoothingSettings(settings);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpResetCameraSnapDistances(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 0, [](WorldViewModule&, Camera& camera, const int32_t*) -> ScriptStatus& {
        // Starting from the current settings limits the reset to the three distances; the
        // acceleration values from OpSetCameraMode1Values survive it.
        SmoothingSettings settings = camera.GetSmoothingSettings();
        settings.maxFollowDistance = 5120;
        settings.snapDistance = 10;
        settings.springSnapDistance = 1;
        camera.SetSmoothingSettings(settings);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraChannelFlags(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 2, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        // Exactly 1 switches a flag on. Every other value, 2 and -1 included, switches it off, so
        // each call sets both flags.
        camera.SetGroundQueryFlag(v[0] == 1);
        camera.SetAvoidGround(v[1] == 1);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraPositionFlag(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 1, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.SetPositionGroundClamp(v[0] == 1);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraLookAtPoint(ScriptClient& client, ScriptState& state)
{
    // The bool selects which channel's type is tested and must agree with the setter in the
    // lambda, or a target could be set on a channel that was never checked.
    return ChannelPoint(client, state, true,
                        [](Camera& camera, const LevelPoint& point) { camera.SetPointLookAtTarget(point); });
}

ScriptStatus& OpSetCameraPositionPoint(ScriptClient& client, ScriptState& state)
{
    return ChannelPoint(client, state, false,
                        [](Camera& camera, const LevelPoint& point) { camera.SetPointPositionTarget(point); });
}

// The position channel's point; a channel of another type gives a level -1 point of zeros, so
// that the caller always finds its result.
ScriptStatus& OpGetCameraPositionPoint(ScriptClient& client, ScriptState& state)
{
    LevelPoint point;
    WorldViewModule* view = WorldViewOf(client);
    if (view != nullptr && view->GetCamera().GetPositionType() == kPositionPoint)
        view->GetCamera().GetPositionPointOnLevel(point);
    if (state.Faulted()) return ScriptStatus::Failed;
    PushWorldPoint(state, WorldPoint{point.level, point.x, point.y, point.z});
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetCameraFreeLookDirection(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 3, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        // Another controller type fails the script, but with no world view at all WithCamera lets
        // it continue, which differs from the single settings that follow.
        if (camera.GetLookAtType() != kLookAtFree) return ScriptSystem::Fail();
        camera.SetFreeLookDirection(Vector3(float(v[0]), float(v[1]), float(v[2])));
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpSetCameraFreeLookSetting1(ScriptClient& client, ScriptState& state)
{
    return FreeLookSetting(client, state, [](Camera& camera, int32_t v) { camera.SetFreeLookYaw(v); });
}
ScriptStatus& OpSetCameraFreeLookSetting2(ScriptClient& client, ScriptState& state)
{
    return FreeLookSetting(client, state, [](Camera& camera, int32_t v) { camera.SetFreeLookPitch(v); });
}
ScriptStatus& OpSetCameraFreeLookSetting3(ScriptClient& client, ScriptState& state)
{
    return FreeLookSetting(client, state, [](Camera& camera, int32_t v) { camera.SetFreeLookValueA(float(v)); });
}
ScriptStatus& OpSetCameraFreeLookSetting4(ScriptClient& client, ScriptState& state)
{
    return FreeLookSetting(client, state, [](Camera& camera, int32_t v) { camera.SetFreeLookValueB(float(v)); });
}

// The free-look box around a world point, the six extents in tiles; -1 leaves a side open.
ScriptStatus& OpSetCameraFreeLookBox(ScriptClient& client, ScriptState& state)
{
    // The centre comes from the string stack and the six extents from the int stack. The level of
    // the point is not passed on, so the box depends on its x, y and z alone.
    WorldPoint centre;
    if (!PopWorldPoint(state, centre)) return ScriptSystem::Fail();
    int32_t v[6];
    PopInts(state, v, 6);
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr || view->GetCamera().GetLookAtType() != kLookAtFree) return ScriptSystem::Fail();
    view->GetCamera().SetFreeLookBounds(Vector3(centre.x, centre.y, centre.z), v[0], v[1], v[2], v[3], v[4], v[5]);
    return ScriptStatus::Continue;
}

// A timed value effect under a new id: types 3 to 5 take the value as an angle (radians in
// [0, 2 pi)), the others as it is; the duration in seconds.
ScriptStatus& OpAddCameraValueEffect(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];
    PopInts(state, v, 3);
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr) return ScriptSystem::Fail();
    const int32_t type = v[0];
    float value = float(v[1]);
    if (type >= 3 && type <= 5) {
        value = AngleToRadians(v[1]);
        // AngleToRadians answers in (-pi, pi], so negative results are moved up by a turn: 12288
        // gives about -1.571 and then about 4.712.
        if (value < 0.0f) value += kTwoPi;
    }
    // Taken after the checks, so a failing call uses up no id. The pushed id is the script's
    // handle for removing the effect later.
    const int32_t id = view->NextCameraEffectId();
    view->GetCamera().SetEffect(std::make_shared<CameraOscillation>(id, type, value, float(v[2]) * 0.001f));
    state.PushInt(id);
    return ScriptStatus::Continue;
}

ScriptStatus& OpAddCameraAngleEffect(ScriptClient& client, ScriptState& state)
{
    const int32_t angle = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr) return ScriptSystem::Fail();
    const int32_t id = view->NextCameraEffectId();
    // The angle stays in (-pi, pi] here, without the shift to positive values that the value
    // effects get.
    view->GetCamera().SetEffect(std::make_shared<CameraRoll>(id, AngleToRadians(angle)));
    state.PushInt(id);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetCameraEffectAngle(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 2, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        ICameraEffect* effect = camera.FindEffect(v[0]);
        // The kind has to be tested before the cast, because all effects share one id space: the
        // id of a value effect would otherwise be treated as a CameraRoll.
        if (effect == nullptr || effect->m_kind != kCameraEffectRoll) return ScriptSystem::Fail();
        static_cast<CameraRoll*>(effect)->m_angle = AngleToRadians(v[1]);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpRemoveCameraEffect(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 1, [](WorldViewModule&, Camera& camera, const int32_t* v) -> ScriptStatus& {
        camera.RemoveEffect(v[0]);
        return ScriptStatus::Continue;
    });
}

ScriptStatus& OpRemoveCameraEffects(ScriptClient& client, ScriptState& state)
{
    return WithCamera(client, state, 0, [](WorldViewModule& view, Camera&, const int32_t*) -> ScriptStatus& {
        // Every effect the scripted camera keeps, by its ids.
        std::vector<int32_t> ids;
        // The ids are copied out first because RemoveEffect alters the collection this loop walks;
        // removing inside the loop could invalidate its iteration.
        for (const CameraEffectMap::Entry& entry : view.GetCamera().Effects()) ids.push_back(entry.id);
        for (int32_t id : ids) view.GetCamera().RemoveEffect(id);
        return ScriptStatus::Continue;
    });
}

// Pitch and yaw of the anchored position's turn: its forward axis (0, 0, 1) turned.
ScriptStatus& OpGetCameraPitchAndYaw(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    if (view == nullptr || view->GetCamera().GetPositionType() != kPositionAnchored) return ScriptSystem::Fail();
    Quaterniond rotation;
    view->GetCamera().GetOrbitRotation(rotation);
    const Vector3d f = Rotate(Vector3d{0.0, 0.0, 1.0}, rotation);
    // Rounding in the rotation can leave y slightly beyond 1, where acos returns NaN and the
    // conversion to int has no defined result.
    const double y = std::fmax(-1.0, std::fmin(1.0, f.y));
    // pi/2 - acos(y) is the elevation of the axis: 0 when level, a quarter turn (4096) at y = 1.
    // Negative elevations wrap round, so y = -0.5 gives -pi/6 and the script gets 15018. The pitch
    // is pushed first, which leaves the yaw on top.
    state.PushInt(RadiansToScriptAngle(M_PI / 2.0 - std::acos(y)));
    state.PushInt(RadiansToScriptAngle(std::atan2(f.x, f.z)));
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetCameraYawToLookAt(ScriptClient& client, ScriptState& state)
{
    Vector3d p, l;
    if (!AnchoredPoints(client, p, l, nullptr)) return ScriptSystem::Fail();
    state.PushInt(YawBetween(p, l));
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetCameraLookAtDistance(ScriptClient& client, ScriptState& state)
{
    Vector3d p, l;
    if (!AnchoredPoints(client, p, l, nullptr)) return ScriptSystem::Fail();
    // The fraction is cut off, not rounded: a distance of 99.9 is reported as 99.
    state.PushInt(int32_t(Length(p - l)));
    return ScriptStatus::Continue;
}

// Where the line from the look-at point toward the eye raised by k meets the sphere the eye
// orbits on: its yaw seen from the eye.
ScriptStatus& OpGetCameraSphereYaw(ScriptClient& client, ScriptState& state)
{
    const int32_t k = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    Vector3d p, l;
    Camera* camera = nullptr;
    if (!AnchoredPoints(client, p, l, &camera)) return ScriptSystem::Fail();
    const Vector3d q{p.x, p.y + k, p.z};
    const Vector3d d = l - q;
    const double length = Length(d);
    // If the raised eye coincides with the look-at point the length is 0; the zero vector avoids a
    // division by it.
    const Vector3d direction = length > 0.0 ? d * (1.0 / length) : Vector3d{};
    double radius = 0.0;
    // The radius is the length of the controller's target offset and stays 0 when there is no
    // controller.
    if (const std::shared_ptr<IPositionController>& position = camera->GetPositionControllerHandle()) {
        Vector3d offset;
        position->GetTargetOffset(offset);
        radius = Length(offset);
    }
    SphereIntersection hit;
    if (!IntersectRaySphere(hit, l, direction, p, radius)) return ScriptSystem::Fail();
    Vector3d x = hit.first;
    // Of two intersections the one farther from the look-at point wins: at distances 200 and 700
    // the second is used. Equal distances keep the first.
    if (hit.count > 1 && Length(hit.first - l) < Length(hit.second - l)) x = hit.second;
    // Two ints are pushed, a constant 0 with the yaw on top, the same layout as
    // OpGetCameraPitchAndYaw.
    state.PushInt(0);
    state.PushInt(YawBetween(p, x));
    return ScriptStatus::Continue;
}

// Starts a path over with its declared keyframe count (the count only bounds the key index).
ScriptStatus& OpResetCameraPath(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    PopInts(state, v, 2);
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptClientState* clientState = client.ClientState();
    CameraPathSet* paths = clientState != nullptr ? clientState->CameraPaths() : nullptr;
    if (paths == nullptr) return ScriptStatus::Continue;
    paths->Reset(v[0], v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetCameraPathKeyframe(ScriptClient& client, ScriptState& state)
{
    int32_t v[7];
    PopInts(state, v, 7);
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptClientState* clientState = client.ClientState();
    CameraPathSet* paths = clientState != nullptr ? clientState->CameraPaths() : nullptr;
    if (paths == nullptr) return ScriptStatus::Continue;
    // A tile's centre serves as x and z: tile 10 becomes 10 * 512 + 256 = 5376. The height is
    // widened to 64 bits before the multiplication by 4, since a large script value would overflow
    // an int32_t.
    const Vector3 position(float(TileCentreX(v[2])), float(int64_t(v[3]) * 4), float(TileCentreZ(v[2])));
    const Vector3 lookAt(float(TileCentreX(v[4])), float(int64_t(v[5]) * 4), float(TileCentreZ(v[4])));
    // The operands in order are path, key index, eye tile and height, look-at tile and height, and
    // an angle.
    paths->SetKeyframe(v[0], v[1], position, lookAt, AngleToRadians(v[6]));
    return ScriptStatus::Continue;
}

// The orbit camera flies the eye along one segment of path A and the look-at along one of
// path B; a path without segments fails.
ScriptStatus& OpFlyCameraPaths(ScriptClient& client, ScriptState& state)
{
    WorldViewModule* view = WorldViewOf(client);
    // This must come before the pops: when the instruction suspends, its six operands are still on
    // the stack.
    if (!CameraReady(client, view)) return ScriptStatus::Suspend;
    int32_t v[6];
    PopInts(state, v, 6);
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptClientState* clientState = client.ClientState();
    CameraPathSet* paths = clientState != nullptr ? clientState->CameraPaths() : nullptr;
    if (paths == nullptr) return ScriptSystem::Fail();
    const CameraPath& sourceA = paths->GetPath(v[0]);
    if (sourceA.Segments().empty()) return ScriptSystem::Fail();
    // The slice from v[1] to v[1] + 1 takes out the one segment the script names.
    const CameraPath a = CameraPath::Slice(sourceA, v[1], v[1] + 1);
    const CameraPath& sourceB = paths->GetPath(v[4]);
    if (sourceB.Segments().empty()) return ScriptSystem::Fail();
    const CameraPath b = CameraPath::Slice(sourceB, v[5], v[5] + 1);
    // Speeds are fixed-point ints scaled by about 1/65535, so 65535 means roughly 1.0 and 32768
    // roughly 0.5. They sit between the two path operands: path A, its segment, speed A, speed B,
    // path B, its segment.
    const float speedA = float(v[2]) * 1.5259022e-5f, speedB = float(v[3]) * 1.5259022e-5f;
    // Reached only when both paths have segments, so a failure on path B leaves the orbit camera's
    // mode alone. Each path's speed is passed twice.
    view->GetOrbitCamera().StartPathMode(a, b, speedA, speedB, speedA, speedB);
    return ScriptStatus::Continue;
}

}  // namespace mrv
