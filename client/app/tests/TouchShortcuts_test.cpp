// Touch shortcuts through the game client's real touch handlers with synthetic touches: four
// finger swipes toggle the console or run the direct login, other swipes do nothing, and two
// touch records reach the interface manager or clear its two-touch state.
#include <gtest/gtest.h>

#include "client/app/tests/ClientTickTestSupport.h"

namespace mrv {
namespace {

// Swipes with `fingers` touches, each moved 150 points in the direction (1 up, 2 down, 3
// left, 4 right), delivered to the client's touch tracker.
void Swipe(GameClient& client, int fingers, int direction) {
    const float dx = direction == 3 ? -150.0f : direction == 4 ? 150.0f : 0.0f;
    const float dy = direction == 1 ? -150.0f : direction == 2 ? 150.0f : 0.0f;
    TouchState touches;
    for (int i = 0; i < fingers; ++i) {
        client.touchTracker.OnTouchDown(touches, uint64_t(i), 400.0f + 30 * i, 400.0f);
    }
    for (int i = 0; i < fingers; ++i) {
        client.touchTracker.OnTouchMove(touches, uint64_t(i), 400.0f + 30 * i + dx / 2, 400.0f + dy / 2);
        client.touchTracker.OnTouchMove(touches, uint64_t(i), 400.0f + 30 * i + dx, 400.0f + dy);
    }
    for (int i = 0; i < fingers; ++i) {
        client.touchTracker.OnTouchUp(touches, uint64_t(i), 400.0f + 30 * i + dx, 400.0f + dy);
    }
}

TEST(TouchShortcuts, SwipesByFingersDirectionEnvironmentAndState) {
    struct Case {
        int fingers;
        int direction;
        int environment;
        MainState state;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> toggle = {"host.ToggleConsole"};
    const std::vector<std::string> login = {"host.DirectLogin", "host.ToggleConsole"};
    const Case cases[] = {
        {4, 2, 0, MainState::LoginScreen, toggle},
        {4, 2, 4, MainState::InWorld, toggle},
        {4, 3, 4, MainState::LoginScreen, login},
        {4, 3, 1, MainState::LoginScreen, login},
        {4, 3, 0, MainState::LoginScreen, {}},  // default environment
        {4, 3, 4, MainState::Lobby, {}},        // not at the login screen
        {4, 3, 4, MainState::InWorld, {}},
        {3, 2, 4, MainState::LoginScreen, {}},  // three fingers
        {3, 3, 4, MainState::LoginScreen, {}},
        {5, 2, 4, MainState::LoginScreen, {}},
        {4, 1, 4, MainState::LoginScreen, {}},
        {4, 4, 4, MainState::LoginScreen, {}},
    };
    for (const Case& c : cases) {
        test::ClientRig rig;
        rig.host.SetParameters({"25", std::to_string(c.environment)});
        ASSERT_EQ(rig.host.parameters.EnvironmentValue(), c.environment);
        rig.host.state = c.state;
        Swipe(*rig.client, c.fingers, c.direction);
        // Nothing runs on the input thread: only the queued tasks act.
        EXPECT_TRUE(rig.log.empty());
        rig.host.RunTasks();
        EXPECT_EQ(rig.log, c.expected) << c.fingers << " fingers, direction " << c.direction << ", environment "
                                       << c.environment << ", state " << int(c.state);
    }
}

TEST(TouchShortcuts, TheSwipeListenerConsumesEverySwipe) {
    test::ClientRig rig;
    SwipeRecord record;
    record.direction = 1;
    record.fingers = 2;
    EXPECT_TRUE(rig.client->swipeCallback(record));
    EXPECT_EQ(rig.client->touchTracker.listeners.Count(), 1u);
    EXPECT_EQ(rig.layer.touchHandlers.size(), 3u);
    EXPECT_TRUE(rig.layer.touchHandlers.count(&rig.client->touchTracker));
    EXPECT_TRUE(rig.layer.touchHandlers.count(&rig.client->touchMouseEmulator));
    EXPECT_TRUE(rig.layer.touchHandlers.count(&rig.client->twoTouchGesture));
}

TEST(TouchShortcuts, TwoTouchRecordsReachTheInterfaceManagerOrClearIt) {
    test::ClientRig rig;
    TouchState touches;
    touches.count = 1;
    touches.slots[0] = TouchSlot{5, 10, 20, 0};
    rig.client->twoTouchGesture.OnTouchDown(touches, 5, 10, 20);
    touches.count = 2;
    touches.slots[1] = TouchSlot{9, 60, 70, 0};
    rig.client->twoTouchGesture.OnTouchDown(touches, 9, 60, 70);
    rig.client->twoTouchGesture.OnTouchMove(touches, 9, 65, 75);
    // The gesture is still running when one touch lifts: its record names no second touch.
    touches.count = 1;
    rig.client->twoTouchGesture.OnTouchUp(touches, 9, 65, 75);
    EXPECT_TRUE(rig.log.empty());
    rig.host.RunTasks();
    EXPECT_EQ(rig.log, (test::Log{"ui.ApplyTwoTouch 5 9", "ui.ApplyTwoTouch 5 9", "ui.ClearTwoTouchState"}));

    rig.log.clear();
    TwoTouchRecord oneSided;
    oneSided.touchA.id = 3;
    EXPECT_TRUE(rig.client->twoTouchCallback(oneSided));
    oneSided.touchA.id = TouchSlot::kFree;
    oneSided.touchB.id = 4;
    EXPECT_TRUE(rig.client->twoTouchCallback(oneSided));
    rig.host.RunTasks();
    EXPECT_EQ(rig.log, (test::Log{"ui.ClearTwoTouchState", "ui.ClearTwoTouchState"}));

    // Without an interface manager the task does nothing.
    rig.log.clear();
    rig.host.interfaces = nullptr;
    rig.client->twoTouchCallback(oneSided);
    rig.host.RunTasks();
    EXPECT_TRUE(rig.log.empty());
}

}  // namespace
}  // namespace mrv
