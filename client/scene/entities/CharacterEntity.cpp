/*
 * Drives one character in the scene, from game ticks and from frames. Tick takes a queued step or
 * advances a forced move, which changes the logical position and the glide from renderStart to
 * renderEnd, then refreshes the ground tilt and may turn the node. TickUpdate advances the model
 * component and the effect slots, and Update puts the node on the glide for the frame and gives
 * the model its transform, light and tint. Actions play on the component's base layer and movement
 * on its primary layer; movesPending ties an action to the steps that were queued when it began.
 */
#include "client/scene/entities/CharacterEntity.h"

#include <algorithm>
#include <cmath>

#include "client/animation/SequencePlayer.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/TimedEntrySlots.h"
#include "core/math/Projection.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kTurnUnit = 0.0003834952f;  // one 16384th of a turn
constexpr int32_t kSupportTileFlag = SquareGridView::kHiddenStart;
constexpr int32_t kMoveAnimSetListRow = 13;  // the definition table's row of the movement sets

// Brings an angle into (-pi, pi] by whole turns, so that differences of two yaws can be compared
// with plain limits: 3.5 becomes about -2.78.
float Wrap(float angle) {
    while (angle > kPi) angle -= kTwoPi;
    while (angle <= -kPi) angle += kTwoPi;
    return angle;
}

// The quaternion of a turn about the y axis, in x, y, z, w order, built from half the angle: a
// half turn gives (0, 1, 0, 0) but for rounding.
Quaternion AboutUp(float angle) { return {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)}; }

Matrix4x4 Rotation(const Quaternion& q) { return Matrix4x4::FromRotation(Matrix3x3::FromQuaternion(q)); }

// A tilt angle in [0, 2 pi) (above pi: a negative tilt) limited by a limit in 16384ths of a
// turn; a negative limit counts from the top.
float LimitTilt(float angle, int32_t limit) {
    // A limit of -1000 becomes 15384. Limits from -8192 to -1 so end at half a turn or more, where
    // neither branch below changes the angle.
    if (limit < 0) limit = 16384 - (-limit % 16384);
    const float bound = float(limit) * kTurnUnit;
    // With a limit of 1024 the bound is about 0.393. An angle of 5.5, which is a tilt of -0.783,
    // is raised to 5.890, a tilt of -0.393, while 6.0 lies within the bound and stays.
    if (angle > kPi) return std::max(angle, kTwoPi - bound);
    return std::min(angle, bound);
}

// The tilt over a span from the rise between the higher corners of two sides, taken into
// [0, 2 pi) and limited; 0 on level ground.
float TiltAngle(float rise, int32_t span, int32_t limit) {
    // A fall of 100 over a span of 100 gives -0.785, which is passed on as 5.498, the form in
    // which LimitTilt recognises a negative tilt.
    const float angle = std::fmod(std::atan2(rise, float(span)), kTwoPi);
    if (angle == 0.0f) return 0.0f;
    return LimitTilt(angle < 0.0f ? angle + kTwoPi : angle, limit);
}

// Just the low byte of the record's priority counts, and a sequence that could not be fetched
// ranks as 0, level with the lowest.
int32_t Priority(const AnimSequenceType* sequence) { return sequence != nullptr ? (sequence->priority & 0xFF) : 0; }

}  // namespace

// TickUpdate and Update both append the displayed model, so a model can be in the list twice. The
// list shares ownership and keeps its models alive until it is emptied.
std::vector<std::shared_ptr<Model>>& FrameCharacterModels() {
    static std::vector<std::shared_ptr<Model>> models;
    return models;
}

// Sorts the record's fields by use, so that ChooseMovementAnimation can treat walk, run and crawl
// alike. Walk and run come from groups of six in the order forward, back, two sides, two turns;
// crawl has no such group and is put together from six single fields.
MoveAnimSetView MoveAnimSetView::Of(const MoveAnimSetType& set) {
    MoveAnimSetView v;
    v.turnInPlace[0] = set.op38Animation;
    v.turnInPlace[1] = set.op39Animation;
    const auto group = [](const std::array<int32_t, 6>& g) {
        MoveAnimGroup out;
        out.forward = g[0];
        out.back = g[1];
        out.sideA = g[2];
        out.sideB = g[3];
        out.turn[0] = g[4];
        out.turn[1] = g[5];
        return out;
    };
    v.walk = group(set.animationGroupB);
    v.run = group(set.animationGroupA);
    v.crawl.forward = set.op40Animation;
    v.crawl.back = set.op41Animation;
    v.crawl.sideA = set.op42Animation;
    v.crawl.sideB = set.op50Animation;
    v.crawl.turn[0] = set.op51Animation;
    v.crawl.turn[1] = set.op1SecondAnimation;
    v.height = set.op45Value;
    v.tiltWidth = set.op26Values[0];
    v.tiltLength = set.op26Values[1];
    v.maxPitch = set.op54Values[0];
    v.maxRoll = set.op54Values[1];
    return v;
}

// The order in the body matters: the first QueueStep below goes through the mover and the model
// component, so the mover with its callback has to be in place before it.
CharacterEntity::CharacterEntity(const CharacterCreation& creation, SceneNode* sceneNode,
                                 std::shared_ptr<EntityWorld> sharedResource, int32_t entityKind, int32_t entityLevel)
    : SceneEntity(sceneNode, std::move(sharedResource), entityKind, entityLevel),
      renderContext(creation.renderContext),
      frameSource(creation.frameSource),
      definitions(creation.definitions),
      worldView(creation.worldView),
      index(creation.index),
      modelComponent(*this, creation.renderContext, creation.frameSource, creation.definitions, soundEventHandler),
      clock(creation.clock ? creation.clock : std::function<uint64_t()>([] { return AnimationClock::NowNs(); })) {
    Register(kDeviceGroupDefault);
    name.reserve(64);
    actionAnimation.reserve(4);
    // The mover's clock runs in milliseconds, taken from the entity's own nanosecond clock, so
    // that steps and the glide follow the same time.
    auto smooth = std::make_unique<SmoothCharacterMover>([this] { return Now() / 1000000; });
    // Counts down the steps an action has to wait for; held at 0 because steps are also consumed
    // when no action set the counter.
    smooth->onStepConsumed = [this] { movesPending = std::max(movesPending - 1, 0); };
    mover = std::move(smooth);
    if (node != nullptr) node->SetSizeCulled(false);
    QueueStep(MoveStepEntry{0, 0.0f, 0.0f, 0.0f, nullptr}, &MoveSpeed::Instant, false);
    turnState.turnRate = kPi / 32.0f;
    RegisterBuildCountDown();
}

void CharacterEntity::RegisterBuildCountDown() {
    modelComponent.RegisterCountDown(this, [this] { return CountDownPendingBuilds(); });
}

// Gives up the effects from the highest slot down, then what hangs on the model. The mover
// outlives the component's Reset, since OnActionSequenceStopped dereferences it and would need it
// if a sequence were stopped at that point.
CharacterEntity::~CharacterEntity() {
    for (int32_t slot = kEffectSlots - 1; slot >= 0; --slot) effectSlots[size_t(slot)].reset();
    moveAnimSet.reset();
    timedEntries.reset();
    for (HeadIcon& icon : headIcons) icon = HeadIcon{};
    modelComponent.Reset();
    mover.reset();
    self.reset();
    Unregister();
}

EntityWorld* CharacterEntity::CurrentScene() const {
    return worldView != nullptr ? worldView->currentScene.get() : nullptr;
}

std::shared_ptr<AnimSequenceType> CharacterEntity::FetchSequence(int32_t id) const {
    return FetchSequenceRecord(definitions, id);
}

// Empty when the definitions are not ready yet, when the row holds another kind of list or when
// there is no such record. The caller gets a shared reference, which keeps the record alive by
// itself.
std::shared_ptr<MoveAnimSetType> CharacterEntity::FetchMoveAnimSet(int32_t id) const {
    if (definitions == nullptr || id < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    auto* list = dynamic_cast<MoveAnimSetTypeList*>(definitions->RowList(kMoveAnimSetListRow));
    if (list == nullptr) return {};
    const std::shared_ptr<MoveAnimSetType>* record = list->Get(id);
    return record != nullptr ? *record : std::shared_ptr<MoveAnimSetType>();
}

// Fetches the set on first use and keeps it. A failed fetch leaves the pointer null, so the next
// call tries again, which covers definitions that become ready later. SetMoveAnimSetId and
// ResetModel drop the kept set.
const MoveAnimSetType* CharacterEntity::MoveAnimSet() {
    if (moveAnimSet == nullptr) moveAnimSet = FetchMoveAnimSet(GetMoveAnimSetId());
    return moveAnimSet.get();
}

// The ground under a point, without the clearance that callers add. A tile is 512 units wide, so x
// 1300 lies on tile 2, whose bridge flag may raise the level that is asked. Ground that is not
// ready counts as height 0.
float CharacterEntity::GroundHeightAt(int32_t onLevel, float x, float z) const {
    const int32_t ix = int32_t(x), iz = int32_t(z);
    const EntityWorld* world = scene.get();
    const int32_t renderLevel = world != nullptr ? onLevel + world->GetBridgeFlag(ix >> 9, iz >> 9) : onLevel;
    const GroundHeightResult ground = mrv::GetGroundHeightAt(world, renderLevel, ix, iz, 1, 0);
    return ground.status == ArchiveStatus::Ready ? float(ground.height) : 0.0f;
}

// Unlike GroundHeightAt, the result already includes kHeightAboveGround. Without a scene it is
// plain 0; with a scene whose ground is not ready it is the clearance alone.
float CharacterEntity::ForcedHeight(int32_t onLevel, float x, float z) const {
    const EntityWorld* world = scene.get();
    if (world == nullptr) return 0.0f;
    // A bridge tile lifts the ground a level, up to the top level.
    const int32_t ix = int32_t(x), iz = int32_t(z);
    const int32_t groundLevel = onLevel <= 2 ? onLevel + world->GetBridgeFlag(ix >> 9, iz >> 9) : onLevel;
    const GroundHeightResult ground = mrv::GetGroundHeightAt(world, groundLevel, ix, iz, 1, 0);
    return (ground.status == ArchiveStatus::Ready ? float(ground.height) : 0.0f) + kHeightAboveGround;
}

// Where the character is drawn at a time. The end is tested first, so an end time of 0 means
// already arrived; callers write that to cancel a glide and show the character at the end point at
// once. It also means the division below is reached only with b.time above a.time. Halfway in time
// from x 256 to x 768 gives 512.
Vector3 CharacterEntity::GlidedPosition(uint64_t now) const {
    const GlidePoint& a = renderStart;
    const GlidePoint& b = renderEnd;
    if (now >= b.time) return {float(b.x), float(b.y), float(b.z)};
    if (now < a.time) return {float(a.x), float(a.y), float(a.z)};
    const double t = double(now - a.time) / double(b.time - a.time);
    return {float(a.x + (b.x - a.x) * t), float(a.y + (b.y - a.y) * t), float(a.z + (b.z - a.z) * t)};
}

// How the action on the base layer restricts movement, or -1 without one. The playing record is
// preferred, then the current id, then the pending one. While movesPending is above 0 the answer
// is opcode9Mode, afterwards opcode10Mode. Mode 0 holds the character: MoveStep takes no step and
// SetPosition leaves the drawn point alone.
int32_t CharacterEntity::ActionMovementMode() const {
    const SequenceLayer& base = const_cast<CharacterModelComponent&>(modelComponent).BaseLayer();
    std::shared_ptr<AnimSequenceType> sequence;
    if (base.current.state != nullptr && base.current.state->sequence != nullptr) {
        sequence = base.current.state->sequence;
    } else if (base.current.sequenceId != -1) {
        sequence = FetchSequence(base.current.sequenceId);
    } else if (base.pending.sequenceId != -1) {
        sequence = FetchSequence(base.pending.sequenceId);
    }
    if (sequence == nullptr) return -1;
    return movesPending > 0 ? sequence->opcode9Mode : sequence->opcode10Mode;
}

// True only for a forced move between two levels whose ticks have not both been reached. A move
// that stays on its level reports false, so Tick goes on fitting the node to the ground during it.
bool CharacterEntity::ForcedMoveActive(int32_t tick) const {
    const bool over = tick >= forcedMove.startTick && tick >= forcedMove.endTick;
    return !(over || forcedMove.startLevel == forcedMove.endLevel);
}

// Sets the logical position and starts the glide towards it. The given height is ignored: it is
// replaced by the ground at x and z plus the clearance.
void CharacterEntity::SetPosition(float x, float, float z) {
    position = {x, GroundHeightAt(level, x, z) + kHeightAboveGround, z};
    // In mode 0 the logical position has moved but the drawn one stays where it is;
    // OnActionSequenceStopped brings the two together when the action ends.
    if (ActionMovementMode() == 0) return;
    const uint64_t now = Now();
    const Vector3 p = GlidedPosition(now);
    const float dx = position.x - p.x, dz = position.z - p.z;
    // A glide needs a point to start from. A drawn point at x 0 and z 0 counts as not placed yet,
    // and a distance of kSnapDistance or more is jumped rather than glided.
    if ((p.x != 0.0f || p.z != 0.0f) && std::sqrt(dx * dx + dz * dz) < kSnapDistance && kTickMs != 0) {
        renderStart = {now, p.x, p.y, p.z};
        // The glide spans two ticks but starts anew from the point reached so far, so a step that
        // arrives on the next tick bends the path instead of finding the character at a
        // standstill.
        renderEnd = {now + 2 * kTickNs, position.x, position.y, position.z};
    } else {
        renderEnd = {0, position.x, position.y, position.z};
    }
    // Makes the next Update look again for the level that supports the character.
    positionChanged = 1;
}

Vector3 CharacterEntity::GetInterpolatedPosition() const {
    Vector3 p;
    const int32_t ahead = forcedMove.startTick - currentTick;
    // On the tick before a forced move and on its first tick the character is shown at the start
    // point, whatever the glide says. The height is taken from the ground below in both cases.
    if (forcedMove.startTick != -1 && (ahead == 0 || ahead == 1)) {
        p = {forcedMove.startX, 0.0f, forcedMove.startZ};
    } else {
        p = GlidedPosition(Now());
    }
    const GroundHeight ground = GetGroundHeightAt(p, 0);
    p.y = (ground.status == ArchiveStatus::Ready ? ground.height : 0.0f) + kHeightAboveGround;
    return p;
}

// Tests the ray against the node's local box, slab by slab. The point to gives just the direction:
// a box beyond it is still hit, a box wholly behind from is not.
bool CharacterEntity::IntersectsRay(const Vector3& from, const Vector3& to) {
    if (node == nullptr || (node->Flags() & NodeHasBounds) == 0) return false;
    Matrix4x4 inverse = node->GetWorldTransform();
    float determinant = 0.0f;
    Matrix4x4::Invert(inverse, &determinant);
    // A node flattened to nothing on some axis has no inverse, and no ray can be taken into its
    // space.
    if (determinant == 0.0f || std::isnan(determinant)) return false;
    Vector3 d = to - from;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length == 0.0f) return false;
    d = d / length;
    const Vector3 o = TransformPointAffine(from, inverse);
    // The direction is not made unit length again after the transform, so near and far remain
    // distances in world units.
    const Vector3 u = TransformDirection(d, inverse);
    const AABB& box = node->GetLocalBounds();
    float near = -INFINITY, far = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of faces never crosses them: it misses when it starts
        // outside them, otherwise the axis sets no limit. This also avoids dividing by 0.
        if (u[axis] == 0.0f) {
            if (o[axis] < box.min[axis] || o[axis] > box.max[axis]) return false;
            continue;
        }
        float t0 = (box.min[axis] - o[axis]) / u[axis], t1 = (box.max[axis] - o[axis]) / u[axis];
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far && far >= 0.0f;
}

// The share of finished stages. The model itself is always one; two scene flags add the material
// sets and the readiness to draw. With both flags set and just the materials done the result is
// 2/3. A component that is ready without a model counts as complete.
float CharacterEntity::GetLoadProgress() const {
    auto& component = const_cast<CharacterModelComponent&>(modelComponent);
    if (!component.IsReady()) return 0.0f;
    const std::shared_ptr<Model>& model = component.DisplayedModel();
    if (model == nullptr) return 1.0f;
    int32_t counted = 1, done = 1;
    const uint64_t flags = scene != nullptr ? scene->loadFlags : 0;
    if ((flags & 0x8) != 0) {
        ++counted;
        if (model->AreMaterialSetsReady()) ++done;
    }
    if ((flags & 0x10) != 0) {
        ++counted;
        if (model->IsReadyToDraw()) ++done;
    }
    return float(done) / float(counted);
}

// Takes the movement set's height, then the model's extent, then the default. A height of -1 in
// the set means none. The kept set is read directly and not fetched, so the answer can change once
// MoveAnimSet has loaded it.
int32_t CharacterEntity::GetHeight() const {
    if (moveAnimSet != nullptr) {
        const int32_t h = MoveAnimSetView::Of(*moveAnimSet).height;
        if (h != -1) return h;
    }
    const std::shared_ptr<Model>& model = modelComponent.DisplayedModel();
    if (model != nullptr) return int32_t(model->bounds.max.y - model->bounds.min.y);
    return kDefaultHeight;
}

void CharacterEntity::OnRemove() {
    ResetModel();
    modelComponent.Reset();
    ClearEffects();
}

// Takes over the effect. The slot's previous effect is destroyed by the assignment, and an effect
// given for a slot out of range is destroyed on return.
void CharacterEntity::SetEffectSlot(PooledUnique<EffectEntity> effect, int32_t slot) {
    if (slot < 0 || slot >= kEffectSlots) return;
    effectSlots[size_t(slot)] = std::move(effect);
}

void CharacterEntity::ClearEffectSlot(int32_t slot) {
    if (slot < 0 || slot >= kEffectSlots) return;
    effectSlots[size_t(slot)].reset();
}

void CharacterEntity::ClearEffects() {
    for (PooledUnique<EffectEntity>& effect : effectSlots) effect.reset();
}

EffectEntity* CharacterEntity::GetEffectSlot(int32_t slot) const {
    if (slot < 0 || slot >= kEffectSlots) return nullptr;
    return effectSlots[size_t(slot)].get();
}

// Advances the effects after the model component, frees those that finished and hides the rest
// while the character itself is not drawn.
void CharacterEntity::TickEffectSlots(int32_t tick) {
    const bool hide = pickPriority == -1 || suppressed != 0;
    for (PooledUnique<EffectEntity>& slot : effectSlots) {
        if (slot == nullptr) continue;
        EffectEntity& effect = *slot;
        effect.Tick(tick);
        effect.hidden = hide;
        if (effect.IsFinished()) {
            slot.reset();
            // The reset above destroyed the object that effect refers to, so the loop must leave
            // this slot here.
            continue;
        }
        // An effect whose node has no parent yet is hung under the character, which it then
        // follows, and takes on the view's current scene.
        if (effect.node != nullptr && effect.node->GetParent() == nullptr && node != nullptr) {
            node->AddChild(effect.node);
            if (worldView != nullptr) effect.scene = worldView->currentScene;
        }
    }
}

bool CharacterEntity::IsVisible() const {
    const std::shared_ptr<Model>& model = modelComponent.DisplayedModel();
    if (model == nullptr || IsHiddenFromView() || (model->parts.empty() && model->pieces.empty())) return false;
    const EntityWorld* world = scene.get();
    if (world == nullptr) return true;
    // While an area of marked tiles is hidden, that test alone decides, using the drawn tile.
    // Otherwise it depends on the character's level and on the supporting level that Update found.
    if (world->hiddenArea.active && world->hiddenArea.markedTiles > 0) {
        const Vector3 at = node != nullptr ? node->GetPosition() : position;
        return !world->IsTileHidden(level, int32_t(at.x) >> 9, int32_t(at.z) >> 9);
    }
    return !world->IsCutAway(level, supportLevel);
}

void CharacterEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                             EffectBlockSet& effects) {
    if (!IsVisible() || pickPriority == -1 || suppressed != 0) return;
    // Between tile centres the character reaches over one more tile, so a size of 1 is then given
    // as 2 by 2 tiles of ground bounds.
    const int32_t n = size + (IsOffTileCentre() ? 1 : 0);
    modelComponent.SetGroundBounds(node != nullptr ? node->GetPosition() : position, n, n);
    modelComponent.Render(slots, renderer, view, effects, nullptr);
}

// Projects the node's box to a rectangle and a circle on screen and enters the character among the
// view's pickables. Being on screen by either shape is enough, but the level must be the view's
// current one.
void CharacterEntity::UpdateScreenBounds(RenderView* view, const Matrix4x4&) {
    if (view == nullptr || node == nullptr || !IsVisible() || pickPriority == -1 || suppressed != 0) return;
    // Changed bounds are brought up to date first, since both projections read the world box.
    if ((node->Flags() & NodeBoundsChanged) != 0) node->UpdateBounds();
    if ((node->Flags() & NodeHasBounds) == 0) return;
    const ViewCamera& camera = view->desc.camera;
    BoxProjection projected;
    const bool onScreen =
        ProjectBoxToScreenRect(projected, camera.projection, camera.viewProjection, view->width, view->height,
                               node->GetWorldBounds());
    screenRect = {projected.bottomX, projected.bottomY, projected.topX, projected.topY, projected.radius, onScreen};
    AABB box = node->GetWorldBounds();
    ScreenCircle circle;
    const bool inView = ProjectBoxToScreenCircle(circle, camera.view, camera.projection, camera.viewProjection,
                                                 view->width, view->height, box);
    screenCircle = {circle.x, circle.y, circle.radius, inView};
    if (!onScreen && !inView) return;
    // The pickables share ownership, so the entry is made through the weak self reference; it is
    // left out when that no longer leads to an owner.
    std::shared_ptr<CharacterEntity> locked = self.lock();
    if (locked != nullptr && level == view->currentLevel) view->pickables.push_back(std::move(locked));
}

bool CharacterEntity::UpdateCharacterSounds() {
    if (SoundManager::Instance() == nullptr) return false;
    SoundEmitter::UpdateSounds();
    return true;
}

void CharacterEntity::Tick(int32_t tick) {
    // Stored before anything else because GetInterpolatedPosition and OnActionSequenceStopped
    // compare a forced move with it.
    currentTick = tick;
    MoveStep(tick);
    // A node at exactly the origin counts as not placed, so it is not lifted to the ground there.
    // During a forced move between levels the height belongs to that move.
    if (node != nullptr && !ForcedMoveActive(tick) && node->GetParent() != nullptr &&
        !(node->GetPosition() == Vector3{0.0f, 0.0f, 0.0f})) {
        const GroundHeight ground = GetGroundHeightAt(node->GetWorldPosition(), 0);
        if (ground.status == ArchiveStatus::Ready) SetHeight(ground.height + kHeightAboveGround);
    }
    RefreshTilt();
    // Runs after MoveStep, which leaves the walking direction in turnState.faceAngle for
    // StepFacing to use up.
    if (ShouldFace()) {
        const bool moving = mover->Count() > 0 && mover->stalled == 0;
        StepFacing(moving);
    }
}

// Leans the character with the slope. It takes the ground at four corners of a box of tiltWidth by
// tiltLength, turned with the character, and makes a pitch from front against back and a roll from
// right against left.
void CharacterEntity::RefreshTilt() {
    const MoveAnimSetType* set = MoveAnimSet();
    const MoveAnimSetView view = set != nullptr ? MoveAnimSetView::Of(*set) : MoveAnimSetView{};
    tiltTransform = Matrix4x4::Identity();
    tiltActive = 0;
    if (view.tiltWidth == 0 && view.tiltLength == 0) return;
    const float yaw = node != nullptr ? RotationYaw(node->GetRotation()) : 0.0f;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float hw = float(view.tiltWidth) * 0.5f, hl = float(view.tiltLength) * 0.5f;
    // Corner heights at (side x, front z) turned by the yaw: left/right by sign of x, back/front by z.
    const auto at = [&](float x, float z) {
        // Turns a corner offset by the yaw: at a quarter turn the offset (0, 1), straight ahead,
        // becomes (1, 0).
        return GetGroundHeightNear(x * c + z * s, -x * s + z * c, 0).height;
    };
    const float frontLeft = at(-hw, hl), frontRight = at(hw, hl), backLeft = at(-hw, -hl), backRight = at(hw, -hl);
    bool rotated = false;
    if (view.tiltLength != 0) {
        // The higher corner of a side stands for that side. With frontLeft at 40 and the others at
        // 0, the front rises by 40 and the right falls by 40, so one raised corner gives both a
        // pitch and a roll. Over a length of 128 the pitch is about 0.303 before its limit.
        const float pitch = TiltAngle(std::max(frontLeft, frontRight) - std::max(backLeft, backRight), view.tiltLength,
                                      view.maxPitch);
        if (pitch != 0.0f) {
            tiltTransform = tiltTransform * Rotation({std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f)});
            rotated = true;
        }
    }
    if (view.tiltWidth != 0) {
        const float roll = TiltAngle(std::max(frontRight, backRight) - std::max(frontLeft, backLeft), view.tiltWidth,
                                     view.maxRoll);
        if (roll != 0.0f) {
            tiltTransform = tiltTransform * Rotation({0.0f, 0.0f, std::sin(-roll * 0.5f), std::cos(-roll * 0.5f)});
            rotated = true;
        }
    }
    if (rotated) {
        tiltDirty = 1;
        tiltActive = 1;
    }
}

// The node's world transform with the tilt applied. The reference leads to a shared identity, to
// the node's own matrix or to a member that the next call overwrites, so use it at once.
const Matrix4x4& CharacterEntity::GetTiltedTransform() {
    static const Matrix4x4 identity;
    if (node == nullptr) return identity;
    if (tiltDirty == 0) return node->GetWorldTransform();
    tiltedWorldTransform = tiltTransform * node->GetWorldTransform();
    tiltedValid = 1;
    return tiltedWorldTransform;
}

void CharacterEntity::RefreshRenderTransform() {
    if (node == nullptr) return;
    // The node must be moved first, because the tilted transform is made from its world transform.
    node->SetPosition(GetInterpolatedPosition());
    modelComponent.SetTransform(GetTiltedTransform(), int32_t(EntityFrameCounter()));
}

void CharacterEntity::WriteRotation(const Quaternion& rotation) {
    if (node == nullptr) return;
    node->SetRotation(rotation);
    node->MarkDirty(0x45);
}

void CharacterEntity::SetFacingNow(float angle) { WriteRotation(AboutUp(angle)); }

// Chooses what the character turns to and advances the turn by one call. An entity to face comes
// first; standing still, a point comes next; after that an angle. turnMode records the source: 0
// entity, 1 point, 2 movement angle, 3 instantFaceAngle.
void CharacterEntity::StepFacing(bool moving) {
    if (node == nullptr) return;
    CharacterTurnState& ts = turnState;
    const float faceAngle = ts.faceAngle;
    // The movement angle is valid for one call, even if a target entity makes it unused; a step
    // has to set it again.
    ts.faceAngle = CharacterTurnState::kUnset;
    const float rate = ts.turnRate * ts.rateFactor;
    const Vector3 at = node->GetPosition();
    const Quaternion rotation = node->GetRotation();
    if (ts.faceTarget != nullptr) {
        const Vector3 target = ts.faceTarget->GetWorldPosition();
        const int32_t targetIndex = ts.faceTarget->GetIndex() & 0xFFFF;
        const bool changed = targetIndex != ts.faceTargetIndex && ts.faceTargetKind != CharacterTurnState::kNoTargetKind;
        // The turn is started anew for another target or when coming from another source.
        // Otherwise it runs on and TurnToward follows the target's present place.
        if (ts.turnMode != 0 || changed) {
            ts.turn.Start(at, rotation, target, rate);
            ts.turnMode = 0;
            ts.faceTargetIndex = targetIndex;
        }
        WriteRotation(ts.turn.TurnToward(target, at, rotation));
        return;
    }
    const bool noPoint = ts.facePointX == CharacterTurnState::kUnset || ts.facePointZ == CharacterTurnState::kUnset;
    const auto turnTo = [&](float yaw) {
        if (rate > 0.0f) {
            // At a rate above 0 the turn is spread over later Step calls; otherwise the rotation
            // is written at once. The controller is started in both cases, since
            // ChooseMovementAnimation reads its target yaw.
            ts.turn.StartToYaw(rotation, rate, yaw);
        } else {
            ts.turn.StartToYaw(rotation, 0.0f, yaw);
            WriteRotation(AboutUp(yaw));
        }
    };
    // While moving, a face point is passed over but not cleared, so the character turns to it once
    // it stands. instantFaceAngle waits in the same way.
    if (noPoint || moving) {
        if (faceAngle != CharacterTurnState::kUnset) {
            turnTo(faceAngle);
            ts.turnMode = 2;
        } else if (!moving && ts.instantFaceAngle != CharacterTurnState::kUnset) {
            turnTo(ts.instantFaceAngle);
            ts.turnMode = 3;
            ts.instantFaceAngle = CharacterTurnState::kUnset;
        }
    } else {
        // The point is stored in tiles: 10.5, the middle of tile 10, becomes 5376.
        const Vector3 point{ts.facePointX * 512.0f, at.y, ts.facePointZ * 512.0f};
        ts.turn.Start(at, rotation, point, rate);
        ts.turnMode = 1;
        ts.facePointX = ts.facePointY = ts.facePointZ = CharacterTurnState::kUnset;
    }
    // Also carries on a turn that an earlier call began, when nothing new was set.
    if (ts.turn.IsActive()) WriteRotation(ts.turn.Step());
}

// Moves the character for one tick: a forced move first, both before and during its time, else the
// next queued step. Returns true when a forced move ran or a step was taken, and false without a
// scene, while an action holds the character or when it is idle.
bool CharacterEntity::MoveStep(int32_t tick) {
    EntityWorld* world = CurrentScene();
    if (world == nullptr) return false;
    if (node != nullptr && node->GetParent() == nullptr) AttachToScene(node, worldView->currentScene);
    SequenceLayer& base = modelComponent.BaseLayer();
    const bool forced = forcedMove.startTick != -1 && (tick < forcedMove.startTick || tick < forcedMove.endTick);
    // The forced paths below return before RequestActionEntry, so a waiting action is requested
    // here, by its first entry. It has to rank at least as high as the sequence that is playing.
    if (forced && IsVisible() && !actionAnimation.empty() && base.pending.sequenceId == -1) {
        const int32_t current = Priority(base.current.state != nullptr ? base.current.state->sequence.get() : nullptr);
        if (!base.current.HasStateOrId() || base.pending.priority >= current) {
            ChooseMovementAnimation(&MoveSpeed::Instant, 0.0f);
            modelComponent.RequestBaseSequence(true, actionAnimation[0], 0, true);
        }
    }
    if (forcedMove.startTick != -1 && tick < forcedMove.startTick) {
        // Each tick before the start covers an equal part of what is left. Over 300 units with 3
        // ticks to go that is 300/3, then 200/2, then 100/1, so the approach is even and ends on
        // the start point.
        const float steps = float(forcedMove.startTick - tick);
        const Vector3 p = GlidedPosition(Now());
        const float x = p.x + (forcedMove.startX - p.x) / steps;
        const float z = p.z + (forcedMove.startZ - p.z) / steps;
        const float nodeY = node != nullptr ? node->GetPosition().y : p.y;
        const float y = ForcedHeight(forcedMove.startLevel, x, z) + (forcedMove.startY - nodeY) / steps;
        renderEnd = {0, x, y, z};
        // The logical position is already the end of the move, while just renderEnd follows the
        // path.
        position = {forcedMove.endX, forcedMove.endY, forcedMove.endZ};
        mover->stalled = 0;
        turnState.faceAngle = forcedMove.angle;
        StepFacing(mover->Count() > 0);
        return true;
    }
    if (forcedMove.endTick != -1 && tick >= forcedMove.startTick && tick <= forcedMove.endTick) {
        const int32_t span = forcedMove.endTick - forcedMove.startTick;
        // On the start tick the drawn point is left alone, unless the move has no length, in which
        // case t is 1 and it finishes at once. With ticks 100 to 104, tick 101 gives t 0.25.
        if (tick > forcedMove.startTick || span == 0) {
            const float sy = ForcedHeight(forcedMove.startLevel, forcedMove.startX, forcedMove.startZ);
            const float ey = ForcedHeight(forcedMove.endLevel, forcedMove.endX, forcedMove.endZ);
            const float t = span == 0 ? 1.0f : float(tick - forcedMove.startTick) / float(span);
            renderEnd = {0, forcedMove.startX + (forcedMove.endX - forcedMove.startX) * t, sy + (ey - sy) * t,
                         forcedMove.startZ + (forcedMove.endZ - forcedMove.startZ) * t};
            position = {forcedMove.endX, ey, forcedMove.endZ};
            mover->stalled = 0;
            WriteRotation(AboutUp(forcedMove.angle));
            // At the end, a movement layer that plays the same sequence as the action takes over
            // its elapsed time and loop count, so the motion runs on without starting over. Both
            // ticks then go back to -1, which means no forced move.
            if (tick == forcedMove.endTick) {
                SequenceLayer& primary = modelComponent.PrimaryLayer();
                if (primary.current.state != nullptr && base.current.state != nullptr &&
                    primary.current.sequenceId == base.current.sequenceId && primary.current.state->player &&
                    base.current.state->player) {
                    const SequencePlayer& from = *base.current.state->player;
                    primary.current.state->player->PlayFromTick(tick, uint32_t(from.GetElapsedTicks()),
                                                                from.m_loopCount, 0);
                }
                forcedMove.startTick = forcedMove.endTick = -1;
            }
        }
        return true;
    }

    StepResult result;
    result.x = position.x;
    result.y = position.y;
    result.z = position.z;
    // Held steps stay in the queue, and the mover counts the ticks they were held in stalled.
    bool held = modelComponent.IsBaseSequenceExclusive(movesPending) || ActionMovementMode() == 0;
    if (held) {
        ++mover->stalled;
    } else {
        result = mover->Step({level, position.x, position.y, position.z, nullptr}, turnState, size);
        if (result.code == StepResult::kJump) {
            // Copied, because Teleport clears the queue that the entry comes from before it has
            // finished with it.
            const MoveStepEntry last = mover->Last();
            JumpToStep(tick, last, true);
        } else if (result.code == StepResult::kMoved) {
            turnState.faceAngle = result.angle;
            SetPosition(result.x, result.y, result.z);
        } else {
            mover->stalled = 0;
            // Setting the same place again refreshes the ground height and lets the glide run out
            // towards it.
            SetPosition(position.x, position.y, position.z);
        }
    }
    // A held character is animated as if it stood still, even with steps in its queue.
    const MoveSpeed* kind = held ? &MoveSpeed::Instant : result.kind;
    ChooseMovementAnimation(kind, held ? 0.0f : result.angle);
    RequestActionEntry(kind);
    return !held && result.code != StepResult::kIdle;
}

void CharacterEntity::RequestActionEntry(const MoveSpeed* kind) {
    if (actionAnimation.size() != 4 || kind == nullptr) return;
    // The four entries follow the speed's value, shifted by one: a value of -1 takes entry 0, and
    // 2 or more takes entry 3.
    const int32_t entry = std::clamp(kind->value + 1, 0, 3);
    const int32_t id = actionAnimation[size_t(entry)];
    SequenceLayer& base = modelComponent.BaseLayer();
    if (id == -1 || base.current.sequenceId == id || base.pending.sequenceId == id) return;
    // The steps now in the queue are those the action counts as pending. The mover's callback
    // takes them off, and ActionMovementMode changes to its second mode when none are left.
    if (modelComponent.RequestBaseSequence(true, id, 0, false)) movesPending = int32_t(mover->Count());
}

// Queues a step and ends what must not outlast a movement. With keepEffects the running action is
// left alone, except for an NPC, whose action is checked in either case.
void CharacterEntity::QueueStep(const MoveStepEntry& destination, const MoveSpeed* speed, bool keepEffects) {
    mover->QueueStep({level, position.x, position.y, position.z, nullptr}, destination, speed);
    // An effect whose sequence stops when the character moves goes once that sequence ended.
    for (PooledUnique<EffectEntity>& slot : effectSlots) {
        if (slot == nullptr || slot->sequence == nullptr || slot->sequence->sequence == nullptr) continue;
        const SequenceState& state = *slot->sequence;
        const bool ended = state.finished != 0 || (state.player && state.player->m_finished);
        if (ended && state.sequence->opcode10Mode == 1) slot.reset();
    }
    if (keepEffects && kind != kEntityNpc) return;
    if (CancelActionOnMove()) actionAnimation.clear();
}

// Stops the pending and the playing action whose opcode10Mode is 1 and tells whether there was
// one. The list actionAnimation is left as it is; callers clear it, or MoveStep would request the
// action again.
bool CharacterEntity::CancelActionOnMove() {
    SequenceLayer& base = modelComponent.BaseLayer();
    bool cancelled = false;
    if (base.pending.sequenceId != -1) {
        const std::shared_ptr<AnimSequenceType> pending = FetchSequence(base.pending.sequenceId);
        if (pending != nullptr && pending->opcode10Mode == 1) {
            modelComponent.CancelPendingSequence(1);
            cancelled = true;
        }
    }
    if (base.current.state != nullptr && base.current.state->sequence != nullptr &&
        base.current.state->sequence->opcode10Mode == 1) {
        modelComponent.StopBaseLayer();
        cancelled = true;
    }
    return cancelled;
}

// Sets up a scripted move whose tile offsets count from the last queued step, or from the node
// when the queue is empty. A start offset of 2 from x 1280 gives 2304. The ticks are delays added
// to now.
void CharacterEntity::SetForcedMove(int32_t startDx, int32_t startDz, int32_t endDx, int32_t endDz,
                                    int32_t startLevelDelta, float angle, int32_t endLevelDelta, int32_t startDelay,
                                    int32_t endDelay, int32_t now) {
    forcedMove.startTick = now + startDelay;
    forcedMove.endTick = now + endDelay;
    forcedMove.angle = angle;
    Vector3 reference = node != nullptr ? node->GetPosition() : position;
    if (mover->Count() > 0) {
        // The queue is cut down to its last step, so the steps in between are not walked before
        // the forced move or after it.
        mover->CollapseToLast();
        reference = {mover->Last().x, mover->Last().y, mover->Last().z};
    }
    forcedMove.startLevel = level + startLevelDelta;
    forcedMove.startX = reference.x + float(startDx * 512);
    forcedMove.startZ = reference.z + float(startDz * 512);
    forcedMove.endLevel = level + endLevelDelta;
    forcedMove.endX = reference.x + float(endDx * 512);
    forcedMove.endZ = reference.z + float(endDz * 512);
    // The heights depend on the levels and places set above, so they come last.
    forcedMove.startY = ForcedHeight(forcedMove.startLevel, forcedMove.startX, forcedMove.startZ);
    forcedMove.endY = ForcedHeight(forcedMove.endLevel, forcedMove.endX, forcedMove.endZ);
    movesPending = 0;
}

// Puts the character at a destination. Unless forced, a near destination on the same level is
// queued as a walking step instead, measured from the last queued step and not from where the
// character stands.
void CharacterEntity::Teleport(const MoveStepEntry& destination, bool force) {
    if (!force) {
        const bool queued = mover->Count() > 0;
        const float rx = queued ? mover->Last().x : position.x;
        const float rz = queued ? mover->Last().z : position.z;
        if (destination.level == level && std::fabs(destination.x - rx) <= kTeleportWalkDistance &&
            std::fabs(destination.z - rz) <= kTeleportWalkDistance) {
            QueueStep(destination, &MoveSpeed::Walk, true);
            return;
        }
    }
    // Both old places are kept before they are overwritten: the distance test uses the logical
    // one, the emitter shift the drawn one.
    const Vector3 oldPosition = position;
    const Vector3 oldGlided = GlidedPosition(Now());
    const bool endWasSet = renderEnd.x != 0.0 || renderEnd.z != 0.0;
    mover->Clear();
    movesPending = 0;
    mover->stalled = 0;
    level = destination.level;
    position = {destination.x, GroundHeightAt(level, destination.x, destination.z) + kHeightAboveGround,
                destination.z};
    // The queue was emptied and the position set beforehand, because QueueStep hands the present
    // position to the mover as the start.
    QueueStep(destination, &MoveSpeed::Instant, true);
    bool stopped = false;
    if (force) {
        SequenceLayer& base = modelComponent.BaseLayer();
        // movesPending was set to 0 above, so this reads the action's opcode10Mode. An action in
        // mode 0 is stopped only if it has played through; in other modes CancelActionOnMove
        // decides.
        if (ActionMovementMode() != 0) {
            stopped = CancelActionOnMove();
            if (stopped) actionAnimation.clear();
        } else if (base.current.state != nullptr && EntityModelComponent::HasPlayedThrough(*base.current.state)) {
            modelComponent.StopBaseLayer();
            stopped = true;
        }
    }
    // A short jump of a character that was already placed leaves renderEnd alone, so drawing goes
    // on from there. After a long jump or a stopped action, the else branch shows the character at
    // the new place at once.
    if (endWasSet && std::fabs(destination.x - oldPosition.x) <= CharacterMover::kJumpDistance &&
        std::fabs(destination.z - oldPosition.z) <= CharacterMover::kJumpDistance && !stopped) {
        // The particles already emitted keep their place relative to the character.
        const Vector3 displacement = position - oldGlided;
        modelComponent.MoveEmitters(displacement);
        for (const PooledUnique<EffectEntity>& slot : effectSlots) {
            if (slot != nullptr) TranslateEmitters(slot->emitters, displacement);
        }
    } else {
        renderEnd = {0, position.x, position.y, position.z};
    }
}

// Teleports, then lines up the movement layer with the action when both play the same sequence, so
// that the two do not drift apart in time.
void CharacterEntity::JumpToStep(int32_t tick, const MoveStepEntry& step, bool force) {
    Teleport(step, force);
    SequenceLayer& primary = modelComponent.PrimaryLayer();
    SequenceLayer& base = modelComponent.BaseLayer();
    if (primary.current.state != nullptr && base.current.state != nullptr &&
        primary.current.sequenceId == base.current.sequenceId && primary.current.sequenceId != -1 &&
        primary.current.state->player && base.current.state->player) {
        const SequencePlayer& from = *base.current.state->player;
        primary.current.state->player->PlayFromTick(tick, uint32_t(from.GetElapsedTicks()), from.m_loopCount, 0);
    }
}

void CharacterEntity::AttachToScene(SceneNode* sceneNode, const std::shared_ptr<EntityWorld>& worldScene) {
    if (sceneNode == nullptr || worldScene == nullptr) return;
    if (worldScene->entityRoot != nullptr) worldScene->entityRoot->AddChild(sceneNode);
    // The scene is set even if it has no entity root. The node then still has no parent, and
    // MoveStep tries again on the next tick.
    scene = worldScene;
}

// Prepares for another model while remembering what was playing: resumeAction makes TickUpdate
// queue the action again, and the movement sequence is copied back to pending.
void CharacterEntity::ResetModel() {
    moveAnimSet.reset();
    for (HeadIcon& icon : headIcons) icon = HeadIcon{};
    SequenceLayer& base = modelComponent.BaseLayer();
    if (base.current.state != nullptr) resumeAction = 1;
    if (modelComponent.DisplayedModel() == nullptr && base.pending.ticket.IsRegistered()) {
        TickSyncTable::RemoveTicket(base.pending.ticket);
    }
    modelDirty = 1;
    StopAllSounds();
    SequenceLayer& primary = modelComponent.PrimaryLayer();
    // A movement sequence already pending is newer than the current one and must not be
    // overwritten.
    if (primary.current.sequenceId != -1 && primary.pending.sequenceId == -1) {
        primary.pending.sequenceId = primary.current.sequenceId;
        primary.pending.yieldsToBase = primary.current.yieldsToBase;
        primary.pending.wrapToStart = primary.current.wrapToStart;
    }
}

// Forgets the action when the stopped sequence was one of its four entries, so that MoveStep does
// not request it again.
void CharacterEntity::OnActionSequenceStopped(int32_t sequenceId) {
    if (std::find(actionAnimation.begin(), actionAnimation.end(), sequenceId) != actionAnimation.end()) {
        actionAnimation.clear();
    }
    const bool queueSettled = mover->Count() == 0 || mover->Last().kind == &MoveSpeed::Instant;
    // An action in mode 0 may have left the drawn point behind the logical one. With no forced
    // move between levels and no real steps queued, the drawn point is put on the logical one
    // here.
    if (!ForcedMoveActive(currentTick) && queueSettled) {
        renderEnd = {0, position.x, position.y, position.z};
        mover->stalled = 0;
    }
}

void CharacterEntity::ApplyModelEnvironment(Model& model) {
    // The lighting of the map square under the character, blended while the square's blend
    // runs (on the frame clock, which the squares' blends keep).
    const EntityWorld* world = CurrentScene();
    // When no lighting is found for the place, the model keeps the light it had.
    SHIrradianceTerms terms;
    if (world != nullptr && world->GetEnvironmentAt(position.x, position.z, uint64_t(FrameClock::NowMs()), terms)) {
        model.irradiance = terms;
    }
}

// Advances the model and the effects for a tick. The pick priority comes first because
// TickEffectSlots hides effects by it, and the resumed action is queued before the component
// updates so that this update sees it.
bool CharacterEntity::TickUpdate(int32_t tick, bool, uint64_t flags) {
    pickPriority = ComputePickPriority(tick, flags);
    if (resumeAction != 0) {
        modelComponent.RequeueCurrentAtPosition(1);
        resumeAction = 0;
    }
    modelComponent.Update(int32_t(EntityFrameCounter()), tick, IsAwaitingDefinition(), movesPending);
    const std::shared_ptr<Model>& model = modelComponent.DisplayedModel();
    // Work that is needed once per model, done when another model is first displayed: light,
    // bounds and highlight marks.
    if (model != nullptr && model != lastDisplayed) {
        lastDisplayed = model;
        ApplyModelEnvironment(*model);
        modelDirty = 1;
        ApplyModelBounds();
        UpdateHighlightMarks();
    }
    // The request waits until there is a model. The fade then runs from -1 to 0 over kFadeInMs,
    // counted from the first tick the model is there and not from when it was asked for.
    if (model != nullptr && fadeInPending != 0) {
        // Frame-clock milliseconds, the time the frame's AnimateWithFade reads.
        const uint64_t now = uint64_t(FrameClock::NowMs());
        model->fadeStartTime = now;
        model->fadeStartValue = -1.0f;
        model->fadeEndTime = now + uint64_t(kFadeInMs);
        model->fadeEndValue = 0.0f;
        fadeInPending = 0;
    }
    if (model != nullptr) FrameCharacterModels().push_back(model);
    TickEffectSlots(tick);
    if (overheadText.endTime != 0 && OverheadChatNowMs() >= overheadText.endTime) overheadText.Clear();
    return model != nullptr ? UpdateHighlightColour(tick) : false;
}

// Brings the character to its place for this frame. The node is placed even when the character is
// hidden; the bounds, light, support search and tint are left out then.
void CharacterEntity::Update(uint64_t, int32_t tick, const Matrix4x4&) {
    UpdateCharacterSounds();
    if (node != nullptr) {
        node->SetPosition(GetInterpolatedPosition());
        node->MarkDirty(7);
    }
    if (IsHiddenFromView()) return;
    ApplyModelBounds();
    const Matrix4x4& tilted = GetTiltedTransform();
    const std::shared_ptr<Model>& model = modelComponent.DisplayedModel();
    if (model != nullptr) {
        ApplyModelEnvironment(*model);
        model->drawLevel = level;
        modelComponent.SetTransform(tilted, int32_t(EntityFrameCounter()));
    }
    if (positionChanged != 0) {
        EntityWorld* world = scene.get();
        const int32_t tileX = int32_t(position.x) >> 9, tileZ = int32_t(position.z) >> 9;
        bool searched = world != nullptr;
        int32_t found = -1;
        // Looks below the character, from the next level down to 0, for a tile under its footprint
        // with the support flag; the nearest level wins and -1 means none.
        for (int32_t l = level - 1; searched && l >= 0 && found == -1; --l) {
            for (int32_t dz = 0; searched && dz < size && found == -1; ++dz) {
                for (int32_t dx = 0; dx < size; ++dx) {
                    const int32_t tx = tileX + dx, tz = tileZ + dz;
                    // A map square is 64 tiles wide: tile 3222 is tile 22 of square 50.
                    SquareGround* square = world->SquareAtGrid(tx >> 6, tz >> 6);
                    const int32_t tileFlags = square != nullptr ? square->GetTileFlags(l, tx & 63, tz & 63) : -1;
                    // Without flags for a tile the search proves nothing, so it stops and
                    // supportLevel keeps its old value.
                    if (tileFlags == -1) {
                        searched = false;
                        break;
                    }
                    if ((tileFlags & kSupportTileFlag) != 0) {
                        found = l;
                        break;
                    }
                }
            }
        }
        if (searched) supportLevel = found;
        positionChanged = 0;
    }
    if (model != nullptr) {
        // Both ends are exclusive: a tint from tick 100 to 103 shows on 101 and 102. Outside that
        // span the model's tint is zeroed, so an old colour does not stay on it.
        const bool shows = tint.strength > 0.0f && tint.startTick < uint32_t(tick) && uint32_t(tick) < tint.endTick;
        if (shows) {
            model->tint[0] = tint.red;
            model->tint[1] = tint.green;
            model->tint[2] = tint.blue;
            model->tint[3] = tint.strength;
        } else {
            std::fill(std::begin(model->tint), std::end(model->tint), 0.0f);
        }
        FrameCharacterModels().push_back(model);
    }
}

void CharacterEntity::SetOverheadTextUntil(const std::string& text, int32_t colour, int32_t effect, uint64_t expiryMs) {
    // A new message starts its effects from the beginning.
    overheadText.Clear();
    overheadText.Set(text, colour, effect, expiryMs);
}

// Null when there is no text or when it is suppressed. The pointer leads into the entity and holds
// until the text is next set or cleared.
const std::string* CharacterEntity::GetOverheadText() const {
    if (IsOverheadTextSuppressed() || overheadText.endTime == 0) return nullptr;
    return &overheadText.text;
}

// The colour is packed as red, green, blue from the high byte down, and a strength of 64 becomes
// 0.5. For 0xFF8000 red is 1.0, green about 0.502 and blue 0, and the returned red byte is 255.
int32_t CharacterEntity::SetTint(uint32_t startTick, uint32_t endTick, uint32_t packedColour, int32_t strength) {
    const int32_t red = int32_t(packedColour >> 16 & 0xFF);
    tint.red = float(red) / 255.0f;
    tint.green = float(packedColour >> 8 & 0xFF) / 255.0f;
    tint.blue = float(packedColour & 0xFF) / 255.0f;
    tint.strength = float(strength) / 128.0f;
    tint.startTick = startTick;
    tint.endTick = endTick;
    return red;
}

void CharacterEntity::SetSize(int32_t newSize) {
    if (newSize == size) return;
    // The position is the middle of the footprint, so it moves by half a tile per step in size and
    // the lowest corner tile stays. From size 1 to 3, x 5376 becomes 5888: tile 11 is now the
    // middle and the corner is still tile 10.
    const float shift = float((newSize - size) * 256);
    SetPosition(position.x + shift, position.y, position.z + shift);
    mover->ShiftForSize(size, newSize);
    size = newSize;
}

void CharacterEntity::SetMoveAnimSetId(int32_t id) {
    // The old set is dropped only for another id; MoveAnimSet fetches the new one when it is next
    // needed.
    if (id != moveAnimSetId) moveAnimSet.reset();
    moveAnimSetId = id;
}

// Answers in tiles, not units, with y 0. Unless exact, it is the lowest corner of the footprint:
// size 3 at x 5888 gives 11 - 1 = 10.
MoveStepEntry CharacterEntity::GetStepTile(bool exact) const {
    const int32_t half = exact ? 0 : size / 2;
    return {level, float((int32_t(position.x) >> 9) - half), 0.0f, float((int32_t(position.z) >> 9) - half), nullptr};
}

MoveStepEntry CharacterEntity::GetDestinationTile() const {
    const MoveStepEntry d = GetDestination();
    const int32_t half = size / 2;
    return {d.level, float((int32_t(d.x) >> 9) - half), 0.0f, float((int32_t(d.z) >> 9) - half), nullptr};
}

// The last queued step is where the character will end up; with an empty queue it is already
// there.
MoveStepEntry CharacterEntity::GetDestination() const {
    if (mover->Count() > 0) return mover->Last();
    return {level, position.x, position.y, position.z, nullptr};
}

const MoveStepEntry& CharacterEntity::DefaultQueueEntry() {
    static const MoveStepEntry entry;
    return entry;
}

// The reference may lead into the mover's queue, so copy the entry before changing that queue.
const MoveStepEntry& CharacterEntity::GetCurrentQueueEntry() const {
    return mover != nullptr && mover->Count() > 0 ? mover->Last() : DefaultQueueEntry();
}

const MoveSpeed* CharacterEntity::GetDestinationSpeed() const {
    return mover->Count() > 0 ? mover->Last().kind : &MoveSpeed::Instant;
}

// An odd size stands on the middle of a tile, 256 of 512 units, an even size on the line between
// two. The node's drawn place is tested, so this is also true partway through a glide.
bool CharacterEntity::IsOffTileCentre() const {
    const Vector3 at = node != nullptr ? node->GetPosition() : position;
    const int32_t want = size % 2 == 1 ? 256 : 0;
    return (int32_t(at.x) & 511) != want || (int32_t(at.z) & 511) != want;
}

// Until this has run there are no entries, and the calls below that add or remove one do nothing.
void CharacterEntity::InitTimedEntries() {
    timedEntries = TimedEntries::s_factory ? TimedEntries::s_factory() : std::make_unique<TimedEntrySlots>();
    if (timedEntries != nullptr) timedEntries->Init(definitions);
}

void CharacterEntity::AddTimedEntry(int32_t type, int32_t value, int32_t type2, int32_t value2, int32_t tick,
                                    int32_t delay) {
    if (timedEntries != nullptr) timedEntries->AddEntry(definitions, type, value, type2, value2, tick, delay);
}

void CharacterEntity::StartTimedEntry(int32_t barType, int32_t startTick, int32_t startValue, int32_t targetValue,
                                      int32_t transitionTicks) {
    if (timedEntries != nullptr) {
        timedEntries->AddBarEntry(definitions, barType, startTick, startValue, targetValue, transitionTicks);
    }
}

void CharacterEntity::RemoveTimedEntry(int32_t barType) {
    if (timedEntries != nullptr) timedEntries->RemoveBarType(barType);
}

std::string CharacterEntity::GetTitledName(bool usePlainName) const {
    const std::string& shown = usePlainName ? name : listName;
    // A position past the end would make replace throw, so the plain name is returned for it; a
    // position equal to the length is allowed and appends the name.
    if (titleTemplate.size() < 2 || titleNamePos < 0 || uint64_t(titleNamePos) > titleTemplate.size()) return shown;
    std::string titled = titleTemplate;
    // Six characters of the template give way to the name: "Sir <name>" with position 4 and the
    // name Ann becomes "Sir Ann".
    titled.replace(size_t(titleNamePos), 6, shown);
    return titled;
}

int32_t CharacterEntity::SequencePriority(int32_t id) const {
    if (id == -1) return 0;
    return Priority(FetchSequence(id).get());
}

// Chooses the four sequences of an action, one for each speed entry. It just records them with
// their delay and priority; MoveStep requests the fitting one on a later tick.
void CharacterEntity::SetActionAnimation(const std::array<int32_t, 4>& ids, int32_t delay, bool keepQueue,
                                         int32_t startTick, int32_t syncTick) {
    SequenceLayer& base = modelComponent.BaseLayer();
    // The same action again does not replace itself. By its repeatMode the running sequence starts
    // over (1), has its loop count set back (2) or goes on untouched.
    if (actionAnimation.size() == 4 && std::equal(ids.begin(), ids.end(), actionAnimation.begin())) {
        SequenceState* state = base.current.state.get();
        if (state != nullptr && state->sequence != nullptr && state->player) {
            if (state->sequence->repeatMode == 1) {
                state->player->Play(startTick, uint32_t(std::max(delay, 0)));
            } else if (state->sequence->repeatMode == 2) {
                state->player->m_loopCount = 0;
            }
        }
        return;
    }
    const bool allNone = std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id == -1; });
    // A new action replaces the old one when at least one of its entries ranks no lower than the
    // old entry in the same place; equal rank is enough. Four entries of -1 skip this test and
    // stop the action.
    if (!actionAnimation.empty() && !allNone) {
        bool take = false;
        for (size_t i = 0; i < 4 && !take; ++i) {
            if (ids[i] == -1) continue;
            take = SequencePriority(ids[i]) >= SequencePriority(actionAnimation[i]);
        }
        if (!take) return;
    }
    if (keepQueue) movesPending = int32_t(mover->Count());
    if (allNone) {
        actionAnimation.clear();
        modelComponent.StopBaseLayer();
        return;
    }
    // The highest of the four priorities stands for the whole action, and MoveStep compares it
    // with that of the playing sequence.
    int32_t highest = 0;
    for (int32_t id : ids) highest = std::max(highest, SequencePriority(id));
    base.pending.delay = delay;
    base.pending.priority = highest;
    modelComponent.SetBaseSyncTicks(startTick, syncTick);
    actionAnimation.assign(ids.begin(), ids.end());
}

// Picks the movement layer's sequence for the tick from the speed, the turn in progress and the
// direction of travel relative to the facing.
void CharacterEntity::ChooseMovementAnimation(const MoveSpeed* kind, float angle) {
    const MoveAnimSetType* set = MoveAnimSet();
    if (set == nullptr || kind == nullptr) return;
    const MoveAnimSetView v = MoveAnimSetView::Of(*set);
    const TurnController& turn = turnState.turn;
    const bool turning = turn.IsActive() && float(turn.StepIndex()) < turn.StepCount();
    const int32_t dir = turn.IsNegative() ? 0 : 1;
    SequenceLayer& primary = modelComponent.PrimaryLayer();
    int32_t id = -1;
    bool idle = false;
    if (kind == &MoveSpeed::Instant) {
        if (turning && v.turnInPlace[dir] != -1) {
            id = v.turnInPlace[dir];
        } else {
            idle = true;
            const int32_t current = primary.current.sequenceId;
            // An idle sequence of this set plays at least one full loop before another is picked;
            // without this a new one would be picked on each tick spent standing.
            if (current != -1 && set->ListsAnimation(current)) {
                const SequenceState* state = primary.current.state.get();
                const bool loopEnded = primary.current.playCount > 0 ||
                                       (state != nullptr && state->player && state->player->m_loopCount > 0);
                if (!loopEnded) return;
                id = set->PickAnimation(current);
            } else {
                id = set->PickAnimation(-1);
                if (id != -1 && id == current) return;
            }
            if (id == -1) {
                // The set offers nothing to play, so the layer stops, unless a sequence is already
                // waiting to start.
                if (primary.pending.sequenceId == -1) modelComponent.StopPrimaryLayer();
                return;
            }
        }
    } else {
        const MoveAnimGroup& group = kind == &MoveSpeed::Run ? v.run : (kind == &MoveSpeed::Crawl ? v.crawl : v.walk);
        // Gives the first sequence that exists: the wanted one, the group's forward one, then
        // walking forward. A missing run turn so falls back to running straight.
        const auto orForward = [&](int32_t a, const MoveAnimGroup& g) {
            return a != -1 ? a : (g.forward != -1 ? g.forward : v.walk.forward);
        };
        const float facingYaw = node != nullptr ? RotationYaw(node->GetRotation()) : 0.0f;
        const float yawLeft = std::fabs(Wrap(turn.GetTargetYaw() - facingYaw));
        // Sideways and backward movement needs an entity to face and a facing within 45 degrees of
        // the turn's target yaw. In other cases the character looks where it goes and plays a
        // forward or turning sequence.
        if (turnState.turnMode != 0 || yawLeft > kPi / 4 || turnState.faceTarget == nullptr) {
            if (!turning) {
                id = orForward(-1, group);
            } else if (kind == &MoveSpeed::Run && v.run.forward != -1) {
                id = orForward(v.run.turn[dir], v.run);
            } else if (kind == &MoveSpeed::Crawl && v.crawl.forward != -1) {
                id = orForward(v.crawl.turn[dir], v.crawl);
            } else {
                id = orForward(v.walk.turn[dir], v.walk);
            }
        } else {
            // The travel direction as seen from the character: moving at yaw 0 while facing pi/2
            // gives -pi/2 and so sideB. Beyond 135 degrees to either side it walks backwards.
            const float b = Wrap(angle - facingYaw);
            int32_t side;
            if (b > -kPi / 4 && b < kPi / 4) {
                side = group.forward;
            } else if (b >= kPi / 4 && b <= 3 * kPi / 4) {
                side = group.sideA;
            } else if (b >= -3 * kPi / 4 && b <= -kPi / 4) {
                side = group.sideB;
            } else {
                side = group.back;
            }
            id = orForward(side, group);
        }
    }
    if (id == -1) return;
    modelComponent.RequestPrimarySequence(id, true, false);
    // Moving and turning sequences clear wrapToStart, and only while the request has no state yet;
    // an idle sequence keeps what the request set.
    if (!idle && primary.pending.sequenceId == id && primary.pending.state == nullptr) primary.pending.wrapToStart = 0;
}

}  // namespace mrv
