// The movement queue of a character: a fixed ring of steps (the oldest dropped when full) and
// the per-tick step toward its front, in a simple variant (straight moves at a fixed speed) and
// a smooth one (sub-steps of at most 256 units, a speed ramp and curved corners). Positions are
// world units (1/512 tile); a tick is one 20 ms logic tick. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "client/camera/TurnController.h"

namespace mrv {

class SceneEntity;

// The kind of a queued step; tokens compared by identity.
class MoveSpeed {
public:
    static const MoveSpeed Instant;   // -1: placed without walking, stationary for animations
    static const MoveSpeed Crawl;     // 0
    static const MoveSpeed Walk;      // 1
    static const MoveSpeed Run;       // 2
    static const MoveSpeed Teleport;  // 3: never queued

    const int32_t value;

    MoveSpeed(const MoveSpeed&) = delete;
    MoveSpeed& operator=(const MoveSpeed&) = delete;

private:
    constexpr explicit MoveSpeed(int32_t v) : value(v) {}
};

// A queued step, or a position with its level (kind unused there). Unset: level -1, x and z -1.
struct MoveStepEntry {
    int32_t level = -1;
    float x = -1.0f;
    float y = 0.0f;
    float z = -1.0f;
    const MoveSpeed* kind = nullptr;
};

struct StepResult {
    enum Code : int32_t { kIdle = 0, kMoved = 1, kJump = 2 };
    int32_t code = kIdle;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const MoveSpeed* kind = &MoveSpeed::Instant;
    float angle = 0.0f;
};

// A character's facing and turn control. -999 marks an unset target.
struct CharacterTurnState {
    static constexpr float kUnset = -999.0f;
    static constexpr uint8_t kNoTargetKind = 255;

    float turnRate = 3.1415927f / 32.0f;  // radians per tick
    float rateFactor = 1.0f;
    int32_t turnMode = -1;  // 0 follow an entity, 1 face a point, 2 or 3 face an angle
    int32_t faceTargetIndex = -1;
    TurnController turn;
    // Resolved each tick by the world tick from kind and index; null when none or gone.
    SceneEntity* faceTarget = nullptr;
    uint8_t faceTargetKind = kNoTargetKind;  // 1 NPC, 2 player
    float facePointX = kUnset, facePointY = kUnset, facePointZ = kUnset;  // tile units
    float faceAngle = kUnset;
    float instantFaceAngle = kUnset;
};

class CharacterMover {
public:
    static constexpr int32_t kRingEntries = 21;
    static constexpr uint64_t kMaxSteps = kRingEntries - 1;
    static constexpr float kJumpDistance = 1024.0f;

    explicit CharacterMover(bool smoothVariant) : smooth(smoothVariant ? 1 : 0) {}
    virtual ~CharacterMover() = default;
    CharacterMover(const CharacterMover&) = delete;
    CharacterMover& operator=(const CharacterMover&) = delete;

    virtual void QueueStep(const MoveStepEntry& from, const MoveStepEntry& to, const MoveSpeed* kind) = 0;
    virtual void PopFront();
    // The last step becomes the only one.
    virtual void CollapseToLast();
    virtual void ShiftForSize(int32_t oldSize, int32_t newSize);
    virtual StepResult Step(const MoveStepEntry& current, CharacterTurnState& turnState, int32_t size) = 0;
    virtual void Clear();

    uint64_t Count() const { return count; }
    // Queued step i from the front; i below Count.
    const MoveStepEntry& At(uint64_t i) const
    {
        const uint64_t at = front + i;
        return ring[at < uint64_t(kRingEntries) ? at : at % kRingEntries];
    }
    const MoveStepEntry& Front() const { return At(0); }
    const MoveStepEntry& Last() const { return At(count - 1); }

    uint8_t smooth = 0;
    int32_t stalled = 0;
    std::function<void()> onStepConsumed;

protected:
    // Appends at the back; a full ring drops its oldest step.
    void Append(const MoveStepEntry& step)
    {
        if (count == kMaxSteps) DropFront();
        ring[back] = step;
        back = back + 1 == kRingEntries ? 0 : back + 1;
        ++count;
    }
    void DropFront()
    {
        if (count == 0) return;
        front = front + 1 == kRingEntries ? 0 : front + 1;
        --count;
    }
    // Code 2 toward the last queued step.
    StepResult JumpResult() const;

    MoveStepEntry ring[kRingEntries];
    uint64_t front = 0;
    uint64_t back = 0;
    uint64_t count = 0;
};

class SimpleCharacterMover final : public CharacterMover {
public:
    SimpleCharacterMover() : CharacterMover(false) {}
    void QueueStep(const MoveStepEntry& from, const MoveStepEntry& to, const MoveSpeed* kind) override;
    StepResult Step(const MoveStepEntry& current, CharacterTurnState& turnState, int32_t size) override;
};

class SmoothCharacterMover final : public CharacterMover {
public:
    static constexpr float kSubStep = 256.0f;
    static constexpr uint64_t kRampMs = 200;

    // clock: milliseconds of the client's clock, read for the speed ramp.
    explicit SmoothCharacterMover(std::function<uint64_t()> clockMs);

    void QueueStep(const MoveStepEntry& from, const MoveStepEntry& to, const MoveSpeed* kind) override;
    void PopFront() override;
    void CollapseToLast() override;
    void ShiftForSize(int32_t oldSize, int32_t newSize) override;
    StepResult Step(const MoveStepEntry& current, CharacterTurnState& turnState, int32_t size) override;
    void Clear() override;

    // The ramp's speed at a time: the start speed up to its start, the target from its end.
    float SpeedAt(uint64_t ms) const;

    uint64_t rampStartMs = 0;
    float rampStartSpeed = 0.0f;
    uint64_t rampEndMs = 0;
    float targetSpeed = 0.0f;
    float progress = 0.0f;
    float scale = 1.0f;
    MoveStepEntry segmentStart;
    float lastOffset[3] = {0.0f, 0.0f, 0.0f};

private:
    static bool IsValid(const MoveStepEntry& step);
    // The segment start from a position, kind Instant, with target speed, progress and offset
    // cleared; the queued steps are queued again from it.
    void ResetSegment(const MoveStepEntry& from);
    void UnsetSegment();

    std::function<uint64_t()> clock;
};

}  // namespace mrv
