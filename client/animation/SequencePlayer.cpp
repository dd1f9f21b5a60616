/*
 * Steps a sequence along in logic ticks and keeps a matching start time on the animation clock.
 * Init stores the sequence and its loop settings, Play or PlayFromTick sets the position,
 * AdvanceToTick moves it, and WriteToAnimator hands the start time and loop settings to an
 * animator slot. Frame-list sequences walk through per-frame durations, while in skeletal ones
 * m_frame itself counts ticks. m_frameStartTick is the base from which elapsed ticks and delays
 * are measured, so code that consumes ticks must move it too.
 */
#include "client/animation/SequencePlayer.h"

#include <algorithm>

#include "client/animation/KeyframeSet.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "core/math/Noise.h"

namespace mrv {

namespace {
constexpr uint64_t kTickNs = AnimationClock::kTickNs;
}  // namespace

uint32_t SequencePlayer::DurationSum(uint32_t from, uint32_t to) const
{
    if (!m_sequence) return 0;
    const uint32_t end = std::min<uint32_t>(to, uint32_t(m_sequence->durations.size()));
    uint32_t sum = 0;
    for (uint32_t i = from; i < end; ++i) sum += Duration(i);
    return sum;
}

uint32_t SequencePlayer::NextFrameAfter(uint32_t frame) const
{
    const uint32_t count = FrameCount();
    uint32_t n = frame + 1;
    if (n >= count) {
        if (m_loopBackFrames != -1) {
            // With 10 frames and a loop back of 4, frame 9 is followed by 10 - 4 = 6. A result
            // outside the sequence makes the last line return the frame itself, so the last frame
            // is held.
            n = frame + 1 - uint32_t(m_loopBackFrames);
        } else {
            n = m_wrapToStart ? 0 : frame + 2;
        }
    }
    return n >= count ? frame : n;
}

bool SequencePlayer::PassEnd(uint32_t& frame)
{
    const uint32_t count = FrameCount();
    bool looped = false;
    if (m_loopBackFrames != -1 && m_mode != kPlayOnce) {
        // The frame arrives one past the end: with 10 frames and a loop back of 4, 10 becomes 6.
        // The loop is counted before the limit test, so playback that ends at the limit has
        // already moved back to the loop start.
        frame -= uint32_t(m_loopBackFrames);
        if (m_mode == kCountedLoops) ++m_loopCount;
        looped = true;
    }
    if (frame >= count || m_loopCount >= m_loopLimit) return true;
    // A loop section without ticks is never left again.
    return looped && DurationSum(count - uint32_t(m_loopBackFrames), count) == 0;
}

void SequencePlayer::Init(std::shared_ptr<SequenceAnimData> sequence, uint32_t mode, uint32_t delayTicks, int32_t tick,
                          bool randomStart, int32_t loopBackFrames, uint32_t loopLimit, bool wrapToStart)
{
    m_sequence = std::move(sequence);
    m_mode = mode;
    m_loopBackFrames = loopBackFrames;
    m_wrapToStart = wrapToStart;
    m_loopLimit = loopLimit;
    m_delayTicks = delayTicks;
    m_loopCount = 0;
    m_finished = false;
    m_totalTicks = m_sequence ? uint32_t(m_sequence->totalTicks) : 0;
    m_frameStartTick = m_lastTick = tick;
    m_frame = 0;
    m_nextFrame = 1;
    m_randomStartPending = randomStart;
    const uint64_t clock = AnimationClock::NowNs();
    m_startTimeNs = clock;
    const uint32_t length = Length();
    if (randomStart) {
        // The random value is scaled by 2^15: with length 10 and a value of 16384, 9 * 16384 >> 15
        // picks frame 4.
        const uint32_t u1 = uint32_t(GameRandom::Next());
        // A sequence of no length starts at frame 0.
        const int32_t f = length == 0 ? 0 : int32_t((length - 1) * u1) >> 15;
        m_frame = uint32_t(f);
        uint32_t sum = DurationSum(0, m_frame);
        if (!Skeletal()) {
            const uint32_t u2 = uint32_t(GameRandom::Next());
            const int32_t extra = int32_t(u2 * Duration(m_frame)) >> 15;
            m_frameStartTick = int32_t(uint32_t(tick) + uint32_t(extra));
            sum += uint32_t(extra);
        }
        // Moving the clock start back by the summed ticks makes the animator treat them as already
        // played.
        m_startTimeNs = clock - uint64_t(int64_t(int32_t(sum)) * int64_t(kTickNs));
    }
    m_nextFrame = m_frame + 1 >= length ? m_frame : m_frame + 1;
}

void SequencePlayer::Play(int32_t tick, uint32_t delayTicks)
{
    const uint32_t length = Length();
    // The position chosen by a random Init survives just the first Play. Later calls start from
    // frame 0.
    if (m_randomStartPending) {
        m_randomStartPending = false;
        if (length > 0 && m_frame == length) m_frame = length - 1;
    } else {
        m_frame = 0;
        m_nextFrame = length > 1 ? 1 : 0;
        m_frameStartTick = m_lastTick = tick;
        m_startTimeNs = uint64_t(delayTicks) * kTickNs + AnimationClock::NowNs();
    }
    m_loopCount = 0;
    m_finished = false;
    m_delayTicks = delayTicks;
}

void SequencePlayer::PlayFromTick(int32_t now, uint32_t elapsedTicks, uint32_t loops, uint32_t delayTicks)
{
    m_loopCount = loops;
    m_finished = false;
    m_frame = 0;
    // Splits the elapsed time into delay and playback without going below zero. Elapsed 30 with
    // delay 10 leaves no delay and e = 20; elapsed 4 with delay 10 leaves 6 ticks of delay and e =
    // 0.
    const uint32_t m = std::max(elapsedTicks, delayTicks);
    m_delayTicks = m - elapsedTicks;
    const uint32_t e = m - delayTicks;
    const uint64_t delayNs = uint64_t(m_delayTicks) * kTickNs;
    const uint64_t clock = AnimationClock::NowNs();
    const int32_t lb = m_loopBackFrames;

    if (Skeletal()) {
        const uint32_t length = Length();
        uint32_t s = 0;
        m_frame = e;
        if (lb == -1) {
            s = m_totalTicks;
        } else {
            s = length - uint32_t(lb);
            if (int32_t(e) >= int32_t(s) && m_mode != kPlayOnce) {
                if (lb <= 0) {
                    // A loop section of no frames is never left.
                    m_finished = true;
                } else {
                    // With length 100 and a loop back of 40, s is 60. For e = 130, into is 70, so
                    // the frame is 60 + 30 = 90 and one loop is counted. Before the first pass
                    // ends, as at e = 70, the formula leaves the frame at 70 and adds no loop.
                    const int64_t into = int64_t(int32_t(e)) - int64_t(int32_t(s));
                    m_frame = s + uint32_t(into % lb);
                    if (m_mode == kCountedLoops) m_loopCount += uint32_t(into / lb);
                }
            }
        }
        if (m_loopCount >= m_loopLimit || m_frame >= length) m_finished = true;
        m_frameStartTick = m_lastTick = now;
        uint32_t x = e;
        if (!(e <= m_totalTicks || m_mode == kPlayOnce)) {
            const uint32_t p = lb != -1 ? uint32_t(lb) : m_totalTicks;
            // Without a usable period the clock stays at the loop start, which also keeps zero out
            // of the division below.
            if (p == 0 || lb < -1) {
                x = s;
            } else {
                const uint32_t q = (e - s) / p;
                x = s + (e - s) % p;
                if (m_mode == kCountedLoops && q > m_loopLimit) x = m_totalTicks;
            }
        }
        m_startTimeNs = clock + delayNs - uint64_t(x) * kTickNs;
        return;
    }

    const uint32_t count = FrameCount();
    const uint32_t listed = m_sequence ? uint32_t(m_sequence->durations.size()) : 0;
    uint32_t rem = e;
    uint32_t passed = 0;
    uint32_t frame = 0;
    while (frame < listed) {
        const uint32_t duration = Duration(frame);
        // A frame still holds at exactly its duration. With durations of 4 and e = 10, the walk
        // stops in frame 2 with rem = 2. AdvanceToTick uses the same boundary, so both agree on
        // the current frame.
        if (rem <= duration) break;
        rem -= duration;
        passed += duration;
        frame += 1;
        m_frame = frame;
        if (frame >= count) {
            const bool finished = PassEnd(frame);
            m_frame = frame;
            if (finished) {
                m_finished = true;
                break;
            }
        }
    }
    m_nextFrame = NextFrameAfter(m_frame);
    m_startTimeNs = clock + delayNs - uint64_t(passed) * kTickNs;
    // Dates the frame start back by the ticks already spent in it, so the next AdvanceToTick
    // counts on from there.
    m_frameStartTick = m_lastTick = int32_t(uint32_t(now) - rem);
}

void SequencePlayer::AdvanceSkeletal(int32_t tick, uint32_t d)
{
    if (d == 0) return;
    const float last = float(m_sequence->keyframeSet->endTick);
    uint32_t frame = m_frame;
    for (uint32_t i = 0; i < d; ++i) {
        frame += 1;
        // With an end tick of 100 and a loop back of 40, the step from 99 to 100 lands on 60.
        // Without a loop, or when playing once, it stops at 100 and finishes.
        if (float(frame) >= last) {
            if (m_loopBackFrames == -1 || m_mode == kPlayOnce) {
                m_frame = frame;
                m_finished = true;
                return;
            }
            frame -= uint32_t(m_loopBackFrames);
            if (m_mode == kCountedLoops) ++m_loopCount;
        }
        // Skeletal playback has used up every tick so far, so the next call must measure from this
        // one.
        m_frameStartTick = tick;
    }
    m_frame = frame;
}

void SequencePlayer::AdvanceToTick(int32_t tick)
{
    if (tick == m_lastTick || m_finished) return;
    // Measured from the start of the current frame rather than from the last call, so it includes
    // ticks already spent in that frame.
    uint32_t d = uint32_t(tick) - uint32_t(m_frameStartTick);
    m_lastTick = tick;
    if (m_delayTicks != 0) {
        if (m_delayTicks >= d) {
            m_delayTicks -= d;
            // Moves the base along with the reduced delay, or the same ticks would be taken off
            // again next time.
            m_frameStartTick = tick;
            return;
        }
        d -= m_delayTicks;
        m_delayTicks = 0;
    }
    if (Skeletal()) {
        AdvanceSkeletal(tick, d);
        return;
    }
    const uint32_t count = FrameCount();
    const int32_t lb = m_loopBackFrames;
    // Shortens long jumps: it walks up to the loop section, then drops whole loops at once. With
    // 30 loop ticks, d = 130 counts 4 loops and leaves 10 ticks for the frame walk below.
    if (d >= 101 && lb > 0 && uint32_t(lb) <= count) {
        const uint32_t s = count - uint32_t(lb);
        bool inFrame = false;
        while (m_frame < s) {
            if (d <= Duration(m_frame)) {
                inFrame = true;
                break;
            }
            d -= Duration(m_frame);
            m_frame += 1;
        }
        if (!inFrame) {
            // A loop section without ticks is left to the frame walk, which finishes on it.
            const uint32_t loopTicks = DurationSum(s, count);
            if (loopTicks != 0) {
                if (m_mode == kCountedLoops) m_loopCount += d / loopTicks;
                d %= loopTicks;
            }
        }
        m_nextFrame = NextFrameAfter(m_frame);
    }
    while (d > Duration(m_frame)) {
        // PassEnd may move m_frame back to the loop start, so the frame being left is remembered
        // for its duration.
        const uint32_t left = m_frame;
        m_frame += 1;
        if (m_frame >= count && PassEnd(m_frame)) {
            m_finished = true;
            return;
        }
        d -= Duration(left);
        m_nextFrame = NextFrameAfter(m_frame);
    }
    m_frameStartTick = int32_t(uint32_t(tick) - d);
}

void SequencePlayer::WriteToAnimator(AnimatorState& animator, int32_t channel) const
{
    if (channel < 0 || channel >= AnimatorState::kChannels) return;
    // Comes before the first write, so a pending evaluation does not meet a half-changed slot.
    animator.WaitForEvaluation();
    const bool ready = m_sequence && (m_sequence->frameCount != 0 || m_sequence->keyframeSet);
    AnimatorSlot& slot = animator.m_requested[channel];
    if (ready) {
        // The part settings belong to the animator, not the slot, so the channel written last
        // decides them.
        animator.m_partFlag = m_sequence->partFlag;
        animator.m_partBlendMode = m_sequence->partBlendMode;
        slot.startTimeNs = m_startTimeNs;
    } else {
        animator.m_partFlag = 0;
        animator.m_partBlendMode = 2;
        slot.startTimeNs = AnimatorSlot::kNotStarted;
    }
    slot.sequence = m_sequence;
    slot.loopBackFrames = m_loopBackFrames;
    slot.mode = m_mode;
    slot.wrapToStart = m_wrapToStart ? 1 : 0;
    animator.m_channelActive[channel] = 1;
}

uint32_t SequencePlayer::GetElapsedTicks() const
{
    if (Skeletal()) return m_frame;
    // Whole frames before the current one plus the ticks spent in it: two earlier frames of 4 and
    // 3 ticks into the third give 11.
    return DurationSum(0, m_frame) + (uint32_t(m_lastTick) - uint32_t(m_frameStartTick));
}

uint32_t SequencePlayer::GetLoopStartTicks() const
{
    const int32_t lb = m_loopBackFrames;
    if (lb == -1) return m_totalTicks;
    if (Skeletal()) return Length() - uint32_t(lb);
    const uint32_t count = FrameCount();
    if (uint32_t(lb) == count) return 0;
    // With 10 frames and a loop back of 4, this adds up frames 0 to 5.
    return DurationSum(0, count - uint32_t(lb));
}

void SequencePlayer::DelayUntilTick(int32_t tick)
{
    // Counted from m_frameStartTick because AdvanceToTick takes the delay off ticks measured from
    // there. The given tick must not lie before it, since the unsigned difference would wrap.
    m_delayTicks = uint32_t(tick) - uint32_t(m_frameStartTick);
    m_startTimeNs = AnimationClock::NowNs() + uint64_t(m_delayTicks) * kTickNs;
}

}  // namespace mrv
