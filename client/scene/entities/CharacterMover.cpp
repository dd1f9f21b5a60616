/*
 * Turns queued waypoints into one position and heading per Step call. The simple mover approaches
 * the front waypoint on each axis at a speed set by the queue length, while the smooth one cuts
 * moves into sub-steps and follows lines and curves with a ramped speed. Both answer a level
 * change or a large gap with a jump to the last waypoint. The smooth mover measures its progress
 * from segmentStart, so segment, progress, scale and last offset have to change together.
 */
#include "client/scene/entities/CharacterMover.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mrv {

// Kinds are told apart by address, not by value: a copy of Walk would match none of the
// comparisons below.
const MoveSpeed MoveSpeed::Instant{-1};
const MoveSpeed MoveSpeed::Crawl{0};
const MoveSpeed MoveSpeed::Walk{1};
const MoveSpeed MoveSpeed::Run{2};
const MoveSpeed MoveSpeed::Teleport{3};

namespace {

constexpr float kPi = 3.1415927f;

// Moves value toward target by at most limit, landing on it exactly.
float Approach(float value, float target, float limit) {
    if (value < target) return std::min(value + limit, target);
    if (value > target) return std::max(value - limit, target);
    return value;
}

// The heading of a move, turned by pi so that the character's back leads; 0 without a move.
float MoveAngle(float dx, float dz) {
    if (dx == 0.0f && dz == 0.0f) return 0.0f;
    const float a = std::atan2(dx, dz);
    // Keeps the result within -pi to pi: a move along +x has a = pi/2 and gives -pi/2.
    return a > 0.0f ? a - kPi : a + kPi;
}

bool FarApart(const MoveStepEntry& a, const MoveStepEntry& b) {
    return std::fabs(a.x - b.x) > CharacterMover::kJumpDistance || std::fabs(a.z - b.z) > CharacterMover::kJumpDistance;
}

}  // namespace

void CharacterMover::PopFront() {
    if (count == 0) return;
    DropFront();
    if (onStepConsumed) onStepConsumed();
}

// The dropped steps don't reach onStepConsumed. The last one is copied first because ring[0] may
// be overwritten.
void CharacterMover::CollapseToLast() {
    if (count == 0) return;
    const MoveStepEntry last = Last();
    front = 0;
    ring[0] = last;
    back = 1;
    count = 1;
}

void CharacterMover::ShiftForSize(int32_t oldSize, int32_t newSize) {
    // Half a tile for each size unit: going from size 1 to 2 moves each waypoint by 256.
    const float shift = float((newSize - oldSize) * 256);
    for (uint64_t i = 0; i < count; ++i) {
        MoveStepEntry& step = ring[(front + i) % kRingEntries];
        step.x += shift;
        step.z += shift;
    }
}

void CharacterMover::Clear() {
    front = back = count = 0;
}

// Skips all waypoints before the last one. The queue itself is left as it is.
StepResult CharacterMover::JumpResult() const {
    const MoveStepEntry& last = Last();
    StepResult result;
    result.code = StepResult::kJump;
    result.x = last.x;
    result.y = last.y;
    result.z = last.z;
    result.kind = last.kind;
    return result;
}

void SimpleCharacterMover::QueueStep(const MoveStepEntry&, const MoveStepEntry& to, const MoveSpeed* kind) {
    MoveStepEntry step = to;
    step.kind = kind;
    Append(step);
}

StepResult SimpleCharacterMover::Step(const MoveStepEntry& current, CharacterTurnState&, int32_t) {
    StepResult result;
    result.x = current.x;
    result.y = current.y;
    result.z = current.z;
    if (count == 0) return result;
    const MoveStepEntry& target = Front();
    if (target.level != current.level || std::fabs(target.x - current.x) > kJumpDistance ||
        std::fabs(target.z - current.z) >= kJumpDistance + 1.0f) {
        return JumpResult();
    }
    // World units per call and axis: one waypoint gives 16, two give 24, more give 32. A run with
    // three queued thus moves 64, a crawl 16.
    float speed = count == 1 ? 16.0f : (count == 2 ? 24.0f : 32.0f);
    if (count >= 2 && stalled > 0) speed = 32.0f;
    if (target.kind == &MoveSpeed::Crawl) speed *= 0.5f;
    if (target.kind == &MoveSpeed::Run) speed *= 2.0f;
    const float x = Approach(current.x, target.x, speed);
    const float z = Approach(current.z, target.z, speed);
    // Read before the pop, since target may refer to the entry that PopFront drops.
    const MoveSpeed* kind = target.kind;
    if (x == target.x && z == target.z) PopFront();
    result.code = StepResult::kMoved;
    result.x = x;
    result.z = z;
    result.kind = kind;
    result.angle = MoveAngle(x - current.x, z - current.z);
    stalled = std::max(stalled - 1, 0);
    return result;
}

SmoothCharacterMover::SmoothCharacterMover(std::function<uint64_t()> clockMs)
    : CharacterMover(true), clock(std::move(clockMs)) {}

bool SmoothCharacterMover::IsValid(const MoveStepEntry& step) {
    return step.level <= 3 && step.x >= 0.0f && step.z >= 0.0f && step.kind != nullptr;
}

void SmoothCharacterMover::UnsetSegment() {
    segmentStart = MoveStepEntry{};
    lastOffset[0] = lastOffset[1] = lastOffset[2] = 0.0f;
}

void SmoothCharacterMover::ResetSegment(const MoveStepEntry& from) {
    segmentStart = from;
    segmentStart.kind = &MoveSpeed::Instant;
    targetSpeed = 0.0f;
    progress = 0.0f;
    lastOffset[0] = lastOffset[1] = lastOffset[2] = 0.0f;
    // The waypoints were cut up from the old start, so they are copied out and queued again from
    // the new one. The base Clear is called by name because the override would unset the segment
    // just written.
    MoveStepEntry queued[kRingEntries];
    const uint64_t n = count;
    for (uint64_t i = 0; i < n; ++i) queued[i] = At(i);
    CharacterMover::Clear();
    for (uint64_t i = 0; i < n; ++i) QueueStep(from, queued[i], queued[i].kind);
}

void SmoothCharacterMover::QueueStep(const MoveStepEntry& from, const MoveStepEntry& to, const MoveSpeed* kind) {
    if (!IsValid(segmentStart)) ResetSegment(from);
    if (count == 1 && (to.x != Front().x || to.z != Front().z)) {
        segmentStart = from;
        segmentStart.kind = kind;
        // A lone waypoint gets a follower while under way: the curve restarts at from with only
        // the rest of the progress to cover. With 0.2 done, scale is 0.8 and the curve ends when
        // progress reaches 0.8.
        scale = 1.0f - progress;
        progress = 0.0f;
        lastOffset[0] = lastOffset[1] = lastOffset[2] = 0.0f;
    }
    const MoveStepEntry& reference = count > 0 ? Last() : segmentStart;
    // A far destination is queued whole, without sub-steps.
    if (FarApart(reference, to)) {
        MoveStepEntry step = to;
        step.kind = kind;
        Append(step);
        return;
    }
    float x = reference.x;
    float z = reference.z;
    // With an empty queue one entry is added even if the destination equals the start. Otherwise a
    // repeat of the last waypoint adds nothing.
    bool once = count == 0;
    while (once || x != to.x || z != to.z) {
        once = false;
        x = Approach(x, to.x, kSubStep);
        z = Approach(z, to.z, kSubStep);
        Append({to.level, x, 0.0f, z, kind});
    }
}

float SmoothCharacterMover::SpeedAt(uint64_t ms) const {
    if (ms >= rampEndMs) return targetSpeed;
    if (ms <= rampStartMs) return rampStartSpeed;
    const float t = float(ms - rampStartMs) / float(rampEndMs - rampStartMs);
    return rampStartSpeed + (targetSpeed - rampStartSpeed) * t;
}

StepResult SmoothCharacterMover::Step(const MoveStepEntry& current, CharacterTurnState& turnState, int32_t size) {
    StepResult result;
    result.x = current.x;
    result.y = current.y;
    result.z = current.z;
    if (!IsValid(segmentStart)) ResetSegment(current);
    // Nothing to walk to: the ramp is zeroed so that the next move starts from rest.
    if (count == 0 || !IsValid(Front()) || (count >= 2 && !IsValid(At(1)))) {
        rampStartSpeed = targetSpeed = 0.0f;
        rampStartMs = rampEndMs = 0;
        return result;
    }
    const MoveStepEntry target = Front();
    if (target.level != current.level || FarApart(target, current)) {
        return JumpResult();
    }
    if (current.x == target.x && current.z == target.z) {
        PopFront();
        return result;
    }
    const bool two = count >= 2;
    const MoveStepEntry second = two ? At(1) : target;
    const MoveSpeed* kind = second.kind;
    const uint64_t now = clock ? clock() : 0;
    const float speed = SpeedAt(now);
    // The target speed is chosen only at a segment's start or at rest, and the ramp continues from
    // the present speed. Walking with five queued gives s = 1.2 and 19.2; when stalled, 2.4 is
    // capped to 2 and gives 32. From rest, this call still returns without moving.
    if (progress == 0.0f || speed == 0.0f) {
        const float c = float(count) + (kind == &MoveSpeed::Crawl ? 1.0f : 0.0f);
        float s = 1.0f + 0.1f * (c - 3.0f);
        if (stalled > 0) s *= 2.0f;
        s = std::min(s, 2.0f);
        if (kind == &MoveSpeed::Walk || kind == &MoveSpeed::Instant) {
            targetSpeed = s * 16.0f;
        } else if (kind == &MoveSpeed::Run) {
            targetSpeed = s * 32.0f;
        } else if (kind == &MoveSpeed::Crawl) {
            targetSpeed = s * 8.0f;
        }
        rampStartMs = now;
        rampStartSpeed = speed;
        rampEndMs = now + kRampMs;
    }
    // Slow movers get a higher factor: speed 16 gives 1.5, 32 gives 1.0, and from 38.4 on it stays
    // at 0.8.
    turnState.rateFactor = size < 2 ? std::max(2.0f - speed / 32.0f, 0.8f) : 1.0f;
    if (speed == 0.0f) return result;

    const MoveStepEntry& start = segmentStart;
    // Straight means that target lies exactly midway between start and second. Half the progress
    // then reaches target, hence the cap of 0.5.
    const bool straight = two && start.x - target.x == target.x - second.x && start.z - target.z == target.z - second.z;
    const float cap = !two || straight ? 0.5f : 1.0f;
    progress = std::min(progress + speed / 512.0f, cap);
    const float y = std::clamp(progress / scale, 0.0f, 1.0f);
    float ox, oz;
    if (!two) {
        ox = y * (target.x - start.x);
        oz = y * (target.z - start.z);
    } else if (straight) {
        ox = y * (second.x - start.x);
        oz = y * (second.z - start.z);
    } else {
        // A quadratic Bezier curve with target as its control point, written as offsets from
        // start. At y = 0.5 the weights are 0.5 and 0.25, so the path rounds the corner without
        // touching target.
        const float a = 2.0f * y * (1.0f - y), b = y * y;
        ox = a * (target.x - start.x) + b * (second.x - start.x);
        oz = a * (target.z - start.z) + b * (second.z - start.z);
    }
    // The heading comes from the change since the last call, so it follows the curve. A stale
    // lastOffset from another segment would twist it.
    result.angle = MoveAngle(ox - lastOffset[0], oz - lastOffset[2]);
    lastOffset[0] = ox;
    lastOffset[1] = 0.0f;
    lastOffset[2] = oz;
    result.code = StepResult::kMoved;
    result.x = start.x + ox;
    result.y = start.y;
    result.z = start.z + oz;
    result.kind = kind;

    const float reached = progress / scale;
    // Has to follow the position above, because PopFront overwrites segmentStart. A straight pair
    // uses up one waypoint, a finished curve both.
    if (two && reached >= 0.5f && straight) {
        PopFront();
    } else if (reached >= 1.0f) {
        PopFront();
        if (count > 0) PopFront();
    }
    stalled = std::max(stalled - 1, 0);
    return result;
}

void SmoothCharacterMover::PopFront() {
    if (count == 0) return;
    // Copied before the drop, as it becomes the next segment's start. onStepConsumed runs inside
    // the base call and still sees the old segment.
    const MoveStepEntry popped = Front();
    CharacterMover::PopFront();
    segmentStart = popped;
    progress = 0.0f;
    // A lone waypoint stops at progress 0.5, so scale 0.5 makes y reach 1 there.
    scale = count == 1 ? 0.5f : 1.0f;
    lastOffset[0] = lastOffset[1] = lastOffset[2] = 0.0f;
}

// Unlike Clear, this leaves the speed ramp as it is.
void SmoothCharacterMover::CollapseToLast() {
    if (count == 0) return;
    CharacterMover::CollapseToLast();
    progress = 0.0f;
    UnsetSegment();
}

void SmoothCharacterMover::ShiftForSize(int32_t oldSize, int32_t newSize) {
    CharacterMover::ShiftForSize(oldSize, newSize);
    // The start moves with the waypoints, or the offsets measured from it would be wrong. An unset
    // segment has no position to shift.
    if (segmentStart.level != -1 || segmentStart.kind != nullptr) {
        const float shift = float((newSize - oldSize) * 256);
        segmentStart.x += shift;
        segmentStart.z += shift;
    }
}

void SmoothCharacterMover::Clear() {
    CharacterMover::Clear();
    UnsetSegment();
    rampStartMs = rampEndMs = 0;
    rampStartSpeed = targetSpeed = 0.0f;
    progress = 0.0f;
    scale = 1.0f;
}

}  // namespace mrv
