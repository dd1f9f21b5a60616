// The interface pass of each rendered frame flies the world view's detached view by the frame
// clock's seconds while it is on.
#include <gtest/gtest.h>

#include <memory>

#include "app/input/Input.h"
#include "client/camera/PointControllers.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/InterfaceManager.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

class DetachedViewFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInputStateForTests();
        FrameClock::Reset();
        FrameClock::UpdateAt(5000000000ull);
    }
    void TearDown() override
    {
        ResetInputStateForTests();
        FrameClock::Reset();
    }

    Input input;
    WorldViewModule view;
};

// The interface pass flies the view by the frame clock's seconds, and only while it is on.
TEST_F(DetachedViewFramesTest, EachInterfacePassFliesTheViewByTheFrameTime)
{
    InterfaceManager interfaces;
    interfaces.SetWorldView(&view);
    view.ResetCamera(true);
    auto eye = std::make_shared<PointPositionController>();
    eye->m_active = true;
    eye->m_current = {0.0, 100.0, 0.0};
    auto look = std::make_shared<PointLookAtController>();
    look->m_active = true;
    look->m_current = {0.0, 100.0, 10.0};
    view.GetCamera().GetPositionControllerHandle() = eye;
    view.GetCamera().GetLookAtControllerHandle() = look;
    input.OnKeyDown(13);
    FrameClock::UpdateAt(5020000000ull);
    interfaces.RenderInterfaces();  // off: nothing moves
    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    EXPECT_FLOAT_EQ(view.DetachedView().m_position.y, 100.0f);
    EXPECT_FLOAT_EQ(view.DetachedView().m_position.z, 0.0f);
    // Frames of 20 ms, 5 ms and 50 ms: 2048 a second along +z.
    uint64_t t = 5020000000ull;
    for (uint64_t ms : {20ull, 5ull, 50ull}) {
        t += ms * 1000000ull;
        FrameClock::UpdateAt(t);
        interfaces.RenderInterfaces();
    }
    EXPECT_NEAR(view.DetachedView().m_position.z, 2048.0f * 0.075f, 1e-3f);  // 153.6
    EXPECT_FLOAT_EQ(view.DetachedView().m_position.x, 0.0f);
    EXPECT_FLOAT_EQ(view.DetachedView().m_position.y, 100.0f);
}

}  // namespace
}  // namespace mrv
