// The scene renderer owns the animation clock: it creates it at 0 when absent and frees it.
#include <gtest/gtest.h>

#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/core/tests/CoreTestSupport.h"

namespace mrv {
namespace {

TEST(AnimationClockRootTest, TheRendererCreatesTheClockAtZeroAndFreesIt)
{
    AnimationClock::Destroy();
    {
        std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
        EXPECT_TRUE(AnimationClock::Exists());
        EXPECT_EQ(AnimationClock::NowNs(), 0u);
        AnimationClock::Advance(3 * AnimationClock::kTickNs);
        EXPECT_EQ(AnimationClock::NowNs(), 60000000u);
    }
    EXPECT_FALSE(AnimationClock::Exists());
    AnimationClock::Advance(AnimationClock::kTickNs);
    EXPECT_EQ(AnimationClock::NowNs(), 0u) << "nothing advances a freed clock";
}

}  // namespace
}  // namespace mrv
