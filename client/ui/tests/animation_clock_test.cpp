// The animation clock under the frame loop: each rendered frame's interface pass adds the
// frame's elapsed nanoseconds.
#include <gtest/gtest.h>

#include "client/renderer/core/AnimationClock.h"
#include "client/ui/InterfaceManager.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

TEST(AnimationClockTest, RenderedFramesAdvanceItByTheirElapsedNanoseconds)
{
    AnimationClock::Destroy();
    InterfaceManager interfaces;
    FrameClock::Reset();
    FrameClock::UpdateAt(5000000000ull);
    interfaces.RenderInterfaces();
    EXPECT_EQ(AnimationClock::NowNs(), 0u) << "no clock before the renderer creates it";

    AnimationClock::Create();
    EXPECT_TRUE(AnimationClock::Exists());
    // Frames of 16.6 ms, 3.4 ms and 20 ms: one 20 ms tick after the first two, two after all.
    uint64_t t = 5000000000ull;
    for (uint64_t frame : {16600000ull, 3400000ull}) {
        t += frame;
        FrameClock::UpdateAt(t);
        interfaces.RenderInterfaces();
    }
    EXPECT_EQ(AnimationClock::NowNs(), 20000000u);
    EXPECT_EQ(AnimationClock::NowNs(), AnimationClock::kTickNs);
    t += 20000000;
    FrameClock::UpdateAt(t);
    interfaces.RenderInterfaces();
    EXPECT_EQ(AnimationClock::NowNs(), 2 * AnimationClock::kTickNs);

    AnimationClock::Create();
    EXPECT_EQ(AnimationClock::NowNs(), 2 * AnimationClock::kTickNs) << "an existing clock is kept";
    AnimationClock::Destroy();
    EXPECT_FALSE(AnimationClock::Exists());
    EXPECT_EQ(AnimationClock::NowNs(), 0u);
    AnimationClock::Create();
    EXPECT_EQ(AnimationClock::NowNs(), 0u) << "a new clock starts at 0";
    AnimationClock::Destroy();
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
