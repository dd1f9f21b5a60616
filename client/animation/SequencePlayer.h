// Plays one animation sequence for one owner on the game's 20 ms logic ticks: which frame is
// current, which follows it, how many loops have passed and when playback has finished, and
// the start time on the animation clock that the Animator evaluates between ticks. Tick
// arithmetic is modulo 2^32.
#pragma once

#include <cstdint>
#include <memory>

#include "client/animation/FrameSetLoadTask.h"

namespace mrv {

class AnimatorState;

class SequencePlayer {
public:
    // Loop modes: 0 counts loops; 2 plays once; any other loops back without counting.
    static constexpr uint32_t kCountedLoops = 0;
    static constexpr uint32_t kPlayOnce = 2;

    void Init(std::shared_ptr<SequenceAnimData> sequence, uint32_t mode, uint32_t delayTicks, int32_t tick,
              bool randomStart, int32_t loopBackFrames, uint32_t loopLimit, bool wrapToStart);
    void Play(int32_t tick, uint32_t delayTicks);
    // Starts as if started elapsedTicks ago, delayTicks of which were the delay, with loops
    // already counted.
    void PlayFromTick(int32_t now, uint32_t elapsedTicks, uint32_t loops, uint32_t delayTicks);
    void AdvanceToTick(int32_t tick);
    // Channel 0 (primary) or 1 (secondary); waits for the animator's pending evaluation first.
    void WriteToAnimator(AnimatorState& animator, int32_t channel) const;
    uint32_t GetElapsedTicks() const;
    uint32_t GetLoopStartTicks() const;
    void DelayUntilTick(int32_t tick);

    std::shared_ptr<SequenceAnimData> m_sequence;
    uint32_t m_mode = 0;
    int32_t m_loopBackFrames = -1;
    bool m_wrapToStart = false;
    uint32_t m_loopCount = 0;
    uint32_t m_loopLimit = 0;
    bool m_finished = false;
    uint32_t m_delayTicks = 0;
    uint32_t m_totalTicks = 0;
    int32_t m_frameStartTick = 0;
    int32_t m_lastTick = 0;
    uint32_t m_frame = 0;
    uint32_t m_nextFrame = 0;
    bool m_randomStartPending = false;
    uint64_t m_startTimeNs = 0;

private:
    bool Skeletal() const { return m_sequence && m_sequence->IsSkeletal(); }
    uint32_t Length() const { return m_sequence ? m_sequence->Length() : 0; }
    uint32_t FrameCount() const { return m_sequence ? m_sequence->frameCount : 0; }
    uint32_t Duration(uint32_t i) const { return m_sequence ? m_sequence->Duration(i) : 0; }
    // The durations of frames [from, to).
    uint32_t DurationSum(uint32_t from, uint32_t to) const;
    // The frame-list next-frame rule from frame.
    uint32_t NextFrameAfter(uint32_t frame) const;
    // Moves past the last frame: loops back (counting in mode 0) when there is a loop section;
    // true when playback finishes there (past the end, at the loop limit, or on a loop section
    // that takes no ticks and so could never be left).
    bool PassEnd(uint32_t& frame);
    void AdvanceSkeletal(int32_t tick, uint32_t d);
};

}  // namespace mrv
