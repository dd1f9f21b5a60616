// The sequence player against the reference player (sequence_player_reference.py) over seeded
// cases, the hand-worked cases of its rules, and what it writes into an Animator.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "client/animation/KeyframeSet.h"
#include "client/animation/SequencePlayer.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "core/math/Noise.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Tests give ticks to the player and nanoseconds to the clock. This factor joins the two, so 1000
// * kTick is the clock time 1000 ticks after zero.
constexpr uint64_t kTick = AnimationClock::kTickNs;

// Leaves keyframeSet unset, so the sequence is described by its frame durations alone.
std::shared_ptr<SequenceAnimData> FrameList(const std::vector<int32_t>& durations)
{
    auto data = std::make_shared<SequenceAnimData>();
    data->SetDurations(durations);
    return data;
}

// A skeletal sequence from first to last keyframe: one tick a frame.
std::shared_ptr<SequenceAnimData> Skeletal(uint16_t first, uint16_t last)
{
    // Needs first <= last. The subtraction is done in int, and a negative result would turn into
    // an enormous vector size. Equal bounds give a sequence with no frames, which
    // RandomStartsAndTheirGuards uses.
    auto data = FrameList(std::vector<int32_t>(size_t(last - first), 1));
    data->keyframeSet = std::make_shared<KeyframeSet>();
    data->keyframeSet->startTick = first;
    data->keyframeSet->endTick = last;
    return data;
}

// Puts the clock at ns (it exists for the whole test program).
void SetClock(uint64_t ns)
{
    AnimationClock::Create();
    // The clock accepts a distance, not a position. When ns lies behind the present time, as when
    // one test ends at 1000 ticks and the next asks for 0, the unsigned difference wraps around
    // 2^64, and adding it leads back to ns.
    AnimationClock::Advance(ns - AnimationClock::NowNs());
}

// Evaluation does nothing here, so whatever a test finds in the animator's fields was put there by
// WriteToAnimator or by the test itself.
class StubAnimator final : public AnimatorState {
public:
    void EvaluateAsync(int32_t, const LabelCentroids&) override {}
};

// Arithmetic modulo 2^32. The script has to draw the same sequence, because each draw decides the
// ticks, the clock jitter and the replays of a case.
uint32_t Step(uint32_t x) { return x * 1664525u + 1013904223u; }

// The multiplication follows the xor, so the result depends on the order of the values as well as
// on the values.
uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

// Plays one reference case the way the script does; the hash of the states after every tick.
uint64_t PlayCase(std::istringstream& in)
{
    uint64_t seed, clock, steps;
    int skeletal, first, last, count;
    in >> seed >> skeletal >> first >> last >> count;
    // The durations stand in the middle of the line and are read for skeletal cases too, although
    // those ignore them. Otherwise the fields after them would be read from the wrong place.
    std::vector<int32_t> durations(static_cast<size_t>(count));
    for (int32_t& d : durations) in >> d;
    int64_t lb, mode, limit, delay, wrap, rnd, tick, op, a, b, c, unused;
    in >> lb >> mode >> limit >> delay >> wrap >> rnd >> tick >> clock >> op >> a >> b >> c >> unused >> steps;
    std::shared_ptr<SequenceAnimData> data = skeletal ? Skeletal(uint16_t(first), uint16_t(last)) : FrameList(durations);
    // The generator is shared by all players and Init may draw a random start from it, so the
    // state is set before Init. The clock is set early for the same reason: start times are taken
    // from it.
    SharedLcg30().state = uint32_t(seed);
    SetClock(clock);
    SequencePlayer p;
    int32_t t = int32_t(tick);
    p.Init(data, uint32_t(mode), uint32_t(delay), t, rnd != 0, int32_t(lb), uint32_t(limit), wrap != 0);
    // Operation 0 uses only b, as the delay. Any other value starts at an offset and passes a, b
    // and c.
    if (op == 0) {
        p.Play(t, uint32_t(b));
    } else {
        p.PlayFromTick(t, uint32_t(a), uint32_t(b), uint32_t(c));
    }
    // Despite its name, steps is the seed of the per-tick draws. The number of rounds is fixed at
    // 300.
    uint32_t x = uint32_t(steps);
    uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 300; ++i) {
        x = Step(x);
        const uint32_t r = x >> 24;
        // The top byte picks the advance: below 200 one tick, 200 to 214 none, 215 to 244 a short
        // jump of 2 to 11, and from 245 a long jump of 101 to 356. For example, r = 237 gives 2 +
        // 7 = 9 ticks.
        const uint32_t dt = r < 200 ? 1 : r < 215 ? 0 : r < 245 ? 2 + r % 10 : 101 + ((x >> 8) & 0xFF);
        // Added as unsigned because a start tick near the int32_t maximum may pass it, and signed
        // overflow is undefined.
        t = int32_t(uint32_t(t) + dt);
        // Up to 0xFFFFF ns are added on top of the whole ticks, even when dt is 0, so the clock
        // drifts away from the tick count and a mix-up of the two time bases shows in the hash.
        SetClock(AnimationClock::NowNs() + dt * kTick + ((x >> 4) & 0xFFFFF));
        // A finished player is restarted in about one of eight rounds. This happens after the
        // clock has moved and before the advance, so Play sees the new time and AdvanceToTick gets
        // the tick it was started on.
        if (p.m_finished && ((x >> 16) & 7) == 0) p.Play(t, 0);
        p.AdvanceToTick(t);
        // The order of this list is part of the digest. m_frameStartTick goes through uint32_t so
        // that a negative tick is not sign-extended: -1 is mixed in as 0xFFFFFFFF.
        for (uint64_t v : {uint64_t(p.m_frame), uint64_t(p.m_nextFrame), uint64_t(p.m_loopCount),
                           uint64_t(p.m_finished), p.m_startTimeNs, uint64_t(uint32_t(p.m_frameStartTick)),
                           uint64_t(p.m_delayTicks), uint64_t(p.GetElapsedTicks())}) {
            h = Mix(h, v);
        }
    }
    return h;
}

TEST(SequencePlayerTest, EveryTickOfTheSeededCasesMatchesTheReferencePlayer)
{
    int status = -1;
    const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " MRV_ANIMATION_TESTS
                                             "/sequence_player_reference.py 10000", &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    int cases = 0, mismatches = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t digestAt = line.find(" DIGEST ");
        ASSERT_NE(digestAt, std::string::npos) << line;
        // Skips a prefix of five characters and stops before the marker. The digest begins 8
        // characters after digestAt, the length of " DIGEST " with both spaces.
        std::istringstream in(line.substr(5, digestAt - 5));
        const uint64_t expected = std::stoull(line.substr(digestAt + 8));
        // The right side of && runs only on a difference, so each mismatch is counted but only the
        // first five are printed.
        if (PlayCase(in) != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "case " << cases << " differs (--trace " << cases << " prints its states): " << line;
        }
        ++cases;
    }
    // Catches a script that exits with status 0 after printing too few cases, which would
    // otherwise pass with no mismatches.
    EXPECT_EQ(cases, 10000);
    EXPECT_EQ(mismatches, 0);
}

TEST(SequencePlayerTest, TicksDelaysAndFrameBoundaries)
{
    SetClock(1000 * kTick);
    SequencePlayer p;
    p.Init(FrameList({4, 2, 3}), 1, 0, 100, false, -1, 99, false);
    p.Play(100, 0);
    EXPECT_EQ(p.m_startTimeNs, 1000 * kTick);
    p.AdvanceToTick(104);
    EXPECT_EQ(p.m_frame, 0u) << "a 4-tick frame from tick 100 is current at 104";
    EXPECT_EQ(p.m_frameStartTick, 100);
    p.AdvanceToTick(105);
    EXPECT_EQ(p.m_frame, 1u) << "and left at 105";
    EXPECT_EQ(p.m_nextFrame, 2u);
    EXPECT_EQ(p.m_frameStartTick, 104) << "the next frame has 1 tick in it";
    // Counted from the start of playback and not of the frame: 105 - 100 = 5, while frame 1 has
    // run for 1 tick. The clock has stood still since Play, so the value comes from the ticks.
    EXPECT_EQ(p.GetElapsedTicks(), 5u);
    // Sets a trap: with its start moved back to 100, the 2-tick frame 1 would look 5 ticks old,
    // and a second pass over tick 105 would leave it.
    p.m_frameStartTick = 100;
    p.AdvanceToTick(105);
    EXPECT_EQ(p.m_frameStartTick, 100) << "the same tick again changes nothing";

    p.Play(200, 3);
    EXPECT_EQ(p.m_startTimeNs, 1003 * kTick);
    // While the delay runs, the frame's start moves along with the tick, so no waiting time is
    // charged to frame 0. The remaining delay goes 2, 1, 0.
    for (int32_t t = 201; t <= 203; ++t) {
        p.AdvanceToTick(t);
        EXPECT_EQ(p.m_frame, 0u);
        EXPECT_EQ(p.m_frameStartTick, t) << "the delay only counts down";
        EXPECT_EQ(p.m_delayTicks, uint32_t(203 - t));
    }
    // Frame 0 starts at 203, when the delay ends. Five ticks later its 4 ticks are used up, so
    // frame 1 starts at 203 + 4 = 207.
    p.AdvanceToTick(208);
    EXPECT_EQ(p.m_frame, 1u);
    EXPECT_EQ(p.m_frameStartTick, 207);

    // Without a loop section the last frame's successor is frame 0 with the wrap flag, else itself.
    for (bool wrap : {true, false}) {
        SequencePlayer w;
        w.Init(FrameList({1, 1}), 1, 0, 0, false, -1, 99, wrap);
        w.Play(0, 0);
        w.AdvanceToTick(2);
        EXPECT_EQ(w.m_frame, 1u);
        EXPECT_EQ(w.m_nextFrame, wrap ? 0u : 1u);
    }
}

TEST(SequencePlayerTest, ModesAndLoopLimitsDecideWhenPlaybackFinishes)
{
    SetClock(0);
    // Steps one tick at a time and returns a copy of the player with the tick it finished on. The
    // ticks argument bounds the loop if playback never finishes.
    const auto run = [](uint32_t mode, int32_t lb, uint32_t limit, int32_t ticks) {
        SequencePlayer p;
        p.Init(FrameList({2, 2, 2}), mode, 0, 0, false, lb, limit, false);
        p.Play(0, 0);
        int32_t t = 0;
        while (!p.m_finished && t < ticks) p.AdvanceToTick(++t);
        return std::make_pair(p, t);
    };
    // The three frames take 6 ticks, and a frame is left only once its duration is exceeded, hence
    // tick 7. Mode 2 ignores the loop section it is given.
    auto [once, onceAt] = run(2, 2, 99, 100);
    EXPECT_TRUE(once.m_finished);
    EXPECT_EQ(once.m_frame, 3u) << "play once ends on frame = count";
    EXPECT_EQ(onceAt, 7);
    // Loop section of frames 1 and 2 (4 ticks): ends passed at ticks 7, 11 and 15.
    auto [counted, countedAt] = run(0, 2, 3, 100);
    EXPECT_TRUE(counted.m_finished);
    EXPECT_EQ(counted.m_loopCount, 3u);
    EXPECT_EQ(countedAt, 15) << "mode 0, limit 3: the third passage of the end";
    auto [endless, endlessAt] = run(1, 2, 0, 100);
    EXPECT_TRUE(endless.m_finished);
    EXPECT_EQ(endlessAt, 7) << "mode 1, limit 0: the first passage of the end";
    EXPECT_EQ(endless.m_loopCount, 0u);

    // Skeletal, mode 0, limit 1: loops are counted but the limit is not applied tick by tick.
    SequencePlayer s;
    // Ten frames of one tick, of which the last 4 loop. 40 ticks leave room for about (40 - 10) /
    // 4 = 7 returns, well over the limit of 1.
    s.Init(Skeletal(0, 10), 0, 0, 0, false, 4, 1, false);
    s.Play(0, 0);
    for (int32_t t = 1; t <= 40; ++t) s.AdvanceToTick(t);
    EXPECT_FALSE(s.m_finished);
    EXPECT_GE(s.m_loopCount, 5u);
    // 12 ticks in, the loop section began 6 ticks ago: 6 / 4 = 1 loop with 2 ticks left over,
    // which is frame 6 + 2 = 8.
    s.PlayFromTick(50, 12, 0, 0);
    EXPECT_TRUE(s.m_finished) << "PlayFromTick applies the limit";
    EXPECT_EQ(s.m_frame, 8u);
    EXPECT_EQ(s.m_loopCount, 1u);
}

TEST(SequencePlayerTest, ALongAdvanceLandsWhereSingleTicksDo)
{
    SetClock(0);
    for (uint32_t mode : {0u, 1u}) {
        SequencePlayer bulk, single;
        for (SequencePlayer* p : {&bulk, &single}) {
            // The limit of 1000 is far above the 54 loops reached, so neither player finishes.
            // Frame 2 lasts 0 ticks and has to be stepped over inside the loop section.
            p->Init(FrameList({3, 5, 0, 2, 7}), mode, 0, 10, false, 3, 1000, false);
            p->Play(10, 0);
        }
        bulk.AdvanceToTick(510);
        for (int32_t t = 11; t <= 510; ++t) single.AdvanceToTick(t);
        EXPECT_EQ(bulk.m_frame, single.m_frame);
        EXPECT_EQ(bulk.m_nextFrame, single.m_nextFrame);
        EXPECT_EQ(bulk.m_frameStartTick, single.m_frameStartTick);
        EXPECT_EQ(bulk.m_loopCount, single.m_loopCount);
        // 8 ticks to the loop section of 9 ticks: (500 - 8) / 9 = 54 loops, 6 ticks in, which
        // is past frames 2 (0 ticks) and 3 (2 ticks): 4 ticks into frame 4.
        EXPECT_EQ(bulk.m_loopCount, mode == 0 ? 54u : 0u);
        EXPECT_EQ(bulk.m_frame, 4u);
        EXPECT_EQ(bulk.m_frameStartTick, 510 - 4);
    }
}

TEST(SequencePlayerTest, RandomStartsAndTheirGuards)
{
    // Late enough for a random start to be subtracted without wrapping below zero: all durations
    // together are 55 ticks.
    SetClock(500 * kTick);
    SharedLcg30().state = 123456789u;
    // The draws: state (s x 31415821 + 1) mod 2^30, value s >> 15.
    uint32_t s = 123456789u;
    s = uint32_t((uint64_t(s) * 31415821u + 1) & 0x3FFFFFFF);
    const uint32_t u1 = s >> 15;
    s = uint32_t((uint64_t(s) * 31415821u + 1) & 0x3FFFFFFF);
    const uint32_t u2 = s >> 15;
    // u1 is below 2^15, so f is 0 to 8 and the last frame is never drawn. With this seed u1 =
    // 7812, and 9 * 7812 >> 15 = 2.
    const uint32_t f = (9 * u1) >> 15;
    SequencePlayer p;
    const std::vector<int32_t> durations{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    p.Init(FrameList(durations), 1, 0, 40, true, -1, 99, false);
    // Always less than the chosen frame's duration, so the start falls inside that frame. Here u2
    // = 8096 and frame 2 lasts 3 ticks: 24288 >> 15 = 0.
    const int32_t extra = int32_t(u2 * uint32_t(durations[f])) >> 15;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < f; ++i) sum += uint32_t(durations[i]);
    EXPECT_EQ(p.m_frame, f);
    EXPECT_EQ(p.m_frameStartTick, 40 + extra);
    // The start time is moved back by the frames skipped and the part of the current one, so that
    // elapsed time agrees with the frame. Here that is 500 - (1 + 2 + 0) = 497 ticks.
    EXPECT_EQ(p.m_startTimeNs, 500 * kTick - (sum + uint32_t(extra)) * kTick);
    const uint64_t start = p.m_startTimeNs;
    p.Play(60, 0);
    EXPECT_EQ(p.m_frame, f) << "Play keeps the random frame";
    EXPECT_EQ(p.m_startTimeNs, start);
    EXPECT_FALSE(p.m_randomStartPending);

    SequencePlayer empty;
    empty.Init(Skeletal(4, 4), 1, 0, 0, true, -1, 99, false);
    EXPECT_EQ(empty.m_frame, 0u) << "a sequence of no length starts at frame 0";
    empty.Play(0, 0);
    EXPECT_EQ(empty.m_frame, 0u);

    // A loop section of no ticks: both the fast-forward and the frame walk finish on it.
    for (int32_t ticks : {1, 300}) {
        SequencePlayer z;
        z.Init(FrameList({2, 0, 0}), 0, 0, 0, false, 2, 99, false);
        z.Play(0, 0);
        z.AdvanceToTick(ticks);
        for (int32_t t = ticks + 1; t < ticks + 5; ++t) z.AdvanceToTick(t);
        EXPECT_TRUE(z.m_finished) << ticks;
        EXPECT_EQ(z.m_frame, 1u);
    }
}

TEST(SequencePlayerTest, WriteToAnimatorFillsTheRequestedSlotAfterThePendingEvaluation)
{
    SetClock(77 * kTick);
    StubAnimator animator;
    auto data = FrameList({2, 2});
    data->partFlag = 5;
    data->partBlendMode = 1;
    SequencePlayer p;
    p.Init(data, 1, 0, 0, false, 1, 99, true);
    p.Play(0, 4);
    std::atomic<bool> evaluated{false};
    // The async policy forces a separate thread, and the pause makes it very likely that a
    // WriteToAnimator that did not wait would return while evaluated is still false.
    animator.m_pendingEvaluation = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        evaluated = true;
    });
    p.WriteToAnimator(animator, 1);
    EXPECT_TRUE(evaluated) << "the held evaluation is waited for";
    const AnimatorSlot& slot = animator.m_requested[1];
    EXPECT_EQ(slot.startTimeNs, 81 * kTick);
    EXPECT_EQ(slot.sequence, data);
    // The three owners are data, the player p and the slot.
    EXPECT_EQ(data.use_count(), 3) << "the slot holds its own reference";
    EXPECT_EQ(slot.loopBackFrames, 1);
    EXPECT_EQ(slot.mode, 1u);
    EXPECT_EQ(slot.wrapToStart, 1);
    EXPECT_EQ(animator.m_partFlag, 5);
    EXPECT_EQ(animator.m_partBlendMode, 1);
    EXPECT_EQ(animator.m_channelActive[1], 1);
    EXPECT_EQ(animator.m_channelActive[0], 0);
    EXPECT_EQ(animator.m_requested[0].startTimeNs, AnimatorSlot::kNotStarted);

    SequencePlayer unloaded;
    // No durations and no keyframe set. The animator is reused on purpose: its part flag 5 and
    // blend mode 1 from the first write have to be replaced, while the channel still becomes
    // active and the slot still gets the sequence.
    unloaded.Init(std::make_shared<SequenceAnimData>(), 1, 0, 0, false, -1, 99, false);
    unloaded.Play(0, 0);
    unloaded.WriteToAnimator(animator, 0);
    EXPECT_EQ(animator.m_requested[0].startTimeNs, ~uint64_t(0));
    EXPECT_EQ(animator.m_partFlag, 0);
    EXPECT_EQ(animator.m_partBlendMode, 2);
    EXPECT_EQ(animator.m_channelActive[0], 1);
    EXPECT_NE(animator.m_requested[0].sequence, nullptr);
}

}  // namespace
}  // namespace mrv
