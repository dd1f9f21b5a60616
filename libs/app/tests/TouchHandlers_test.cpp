// Touch handlers: taps, drags, long presses, two fingers and swipes, seen through a real Input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/input/Input.h"
#include "app/input/MouseCapture.h"
#include "app/input/TouchHandlers.h"

using namespace mrv;

namespace {

// Touches are fed in by hand, as ids and points, to an emulator that turns them into mouse events
// on a real Input. The fixture's base layer carries recording listeners, so the log shows each
// event's name, its place and its order, with coordinates cut to whole numbers. The listeners
// return false and so leave the events unconsumed. The swipe and two-finger recognisers are driven
// directly instead, with listeners of their own. Button flags, pointer position and the long-press
// threshold are process-wide, so they are reset around each test.
class AppTouch : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputStateForTests();
        SetTouchLongPressThresholdMs(600);
        input.SetBaseLayer(&layer);
        auto record = [this](const char* name) {
            return [this, name](float x, float y) {
                log.push_back(std::string(name) + "(" + std::to_string(int(x)) + "," + std::to_string(int(y)) + ")");
                return false;
            };
        };
        // The layer is given the addresses of these callbacks, so they are fixture members rather
        // than locals of SetUp, which would be gone before the first touch.
        down = record("down");
        up = record("up");
        move = record("move");
        rdown = record("rdown");
        rup = record("rup");
        layer.leftDown.Add(&down);
        layer.leftUp.Add(&up);
        layer.move.Add(&move);
        layer.rightDown.Add(&rdown);
        layer.rightUp.Add(&rup);
    }
    void TearDown() override {
        // Two tests change the threshold, to 500 and to 0. Without this the value would leak into
        // later tests of the process.
        SetTouchLongPressThresholdMs(600);
        ResetInputStateForTests();
    }

    Input input;
    InputLayer layer;
    std::vector<std::string> log;
    PointerListeners::Callback down, up, move, rdown, rup;
    TouchState touches;
};

TEST_F(AppTouch, TapClicksAtStartAndEnd) {
    TouchMouseEmulator emulator(&input);
    emulator.OnTouchDown(touches, 1, 100, 100);
    emulator.OnTouchMove(touches, 1, 105, 104);  // within 10 points
    emulator.OnTouchUp(touches, 1, 106, 105);
    // Touching down only moves the pointer. The finger drifts by (5,4), inside the limit, so the
    // press is held back until the lift, when it is sent at the starting point after a move back
    // there. The release follows at the lifting point, so a control is pressed where the finger
    // first landed.
    EXPECT_EQ(log, (std::vector<std::string>{"move(100,100)", "move(105,104)", "move(100,100)", "down(100,100)",
                                             "move(106,105)", "up(106,105)"}));
}

TEST_F(AppTouch, DragPressesWhenItPassesTenPoints) {
    TouchMouseEmulator emulator(&input);
    emulator.OnTouchDown(touches, 1, 0, 0);
    // Twenty points pass the limit, so the withheld press goes out here: first at the start (0,0),
    // then the pointer moves to (20,0). A drag therefore begins on what was touched, not on where
    // the limit was crossed. The next move passes straight through.
    emulator.OnTouchMove(touches, 1, 20, 0);
    emulator.OnTouchMove(touches, 1, 30, 0);
    emulator.OnTouchUp(touches, 1, 30, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"move(0,0)", "move(0,0)", "down(0,0)", "move(20,0)", "move(30,0)",
                                             "move(30,0)", "up(30,0)"}));
}

TEST_F(AppTouch, LongPressRightClicksAndSuppressesTheLeftClick) {
    // The threshold leaves a loaded machine room between the touch and the first update.
    SetTouchLongPressThresholdMs(500);
    TouchMouseEmulator emulator(&input);
    emulator.OnTouchDown(touches, 1, 50, 60);
    emulator.Update();
    // The single entry is the move sent by the touch itself.
    EXPECT_EQ(log.size(), 1u);  // too early
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    input.PollTouchHandlers();  // not registered: nothing
    // Polling reaches a handler through the layer's set. The same poll that did nothing one line
    // earlier now sends the right click, as the finger has been down for longer than 500 ms.
    layer.touchHandlers.insert(&emulator);
    input.PollTouchHandlers();
    emulator.OnTouchUp(touches, 1, 50, 60);
    // No left press or release appears even though the finger was lifted in place, which without
    // the long press would have been a tap.
    EXPECT_EQ(log, (std::vector<std::string>{"move(50,60)", "rdown(50,60)", "rup(50,60)"}));
    EXPECT_FALSE(IsMouseButtonDown(2));
}

// What the button listeners see of the process-wide button flags and pointer position when
// the emulator sends a button event.
TEST_F(AppTouch, EmulatedButtonsWriteMouseButtonStateAndMousePosition) {
    struct Seen {
        std::string event;
        MouseButtonState buttons;
        MousePosition position;
    };
    // Copies are taken inside the callback because the flags and the position are overwritten by
    // the next event; reading them after the gesture would show just the final state.
    std::vector<Seen> seen;
    auto snapshot = [&seen](const char* name) {
        return [&seen, name](float, float) {
            seen.push_back(Seen{name, GetMouseButtonState(), GetMousePositionState()});
            return false;
        };
    };
    PointerListeners::Callback sDown = snapshot("down"), sUp = snapshot("up"), sRdown = snapshot("rdown"),
                               sRup = snapshot("rup");
    layer.leftDown.Add(&sDown);
    layer.leftUp.Add(&sUp);
    layer.rightDown.Add(&sRdown);
    layer.rightUp.Add(&sRup);
    {
        TouchMouseEmulator emulator(&input);
        emulator.OnTouchDown(touches, 1, 100, 100);
        emulator.OnTouchUp(touches, 1, 106, 105);
    }
    // With no threshold a 5 ms wait is already a long press. Update is called directly here, so
    // the emulator needs no place in the layer's handler set.
    SetTouchLongPressThresholdMs(0);
    {
        TouchMouseEmulator emulator(&input);
        emulator.OnTouchDown(touches, 2, 50, 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        emulator.Update();
        emulator.OnTouchUp(touches, 2, 50, 60);
    }
    // The flags are written before the listeners run: a press listener already sees its button as
    // 1, a release listener already sees 0. The tap's position is the start (100,100) at the press
    // and the end (106,105) at the release.
    struct Want {
        const char* event;
        uint8_t left, right;
        float x, y;
    } want[] = {
        {"down", 1, 0, 100, 100},
        {"up", 0, 0, 106, 105},
        {"rdown", 0, 1, 50, 60},
        {"rup", 0, 0, 50, 60},
    };
    // The loop indexes the expected rows by the recorded ones, so a differing count has to stop
    // the test here.
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(want[i].event);
        EXPECT_EQ(seen[i].event, want[i].event);
        EXPECT_EQ(seen[i].buttons.left, want[i].left);
        EXPECT_EQ(seen[i].buttons.middle, 0);
        EXPECT_EQ(seen[i].buttons.right, want[i].right);
        EXPECT_EQ(seen[i].position.x, want[i].x);
        EXPECT_EQ(seen[i].position.y, want[i].y);
    }
    // These callbacks are locals while the layer belongs to the fixture, so they are taken off
    // before they go out of scope.
    layer.leftDown.Remove(&sDown);
    layer.leftUp.Remove(&sUp);
    layer.rightDown.Remove(&sRdown);
    layer.rightUp.Remove(&sRup);
}

// A tap reaches the mouse capture's listeners on the same layer as a click would.
TEST_F(AppTouch, TapReachesTheMouseCapture) {
    // The fixture's recorders go first, leaving the capture to listen alone. The order matters:
    // clearing after the capture is built would drop its listeners as well.
    layer.ClearListeners();
    UiScaleState scaler;
    MouseCapture capture(layer, scaler);
    TouchMouseEmulator emulator(&input);
    emulator.OnTouchDown(touches, 1, 30, 40);
    emulator.OnTouchUp(touches, 1, 32, 41);
    MouseEvent press;
    // The press record keeps the starting point (30,40), while the raw position has followed the
    // finger to (32,41).
    ASSERT_TRUE(capture.PeekPress(press));
    EXPECT_EQ(press.button, 0);
    EXPECT_EQ(press.rawX, 30);
    EXPECT_EQ(press.rawY, 40);
    float x = 0, y = 0;
    capture.GetRawPosition(x, y);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 41);
    EXPECT_FALSE(capture.IsButtonDown(0));
}

TEST_F(AppTouch, SecondFingerSuppressesButtonEvents) {
    TouchMouseEmulator emulator(&input);
    emulator.OnTouchDown(touches, 1, 10, 10);
    emulator.OnTouchDown(touches, 2, 200, 200);
    // Thirty points would start a drag for a lone finger. With a second finger down it must stay a
    // plain move, and lifting that finger first does not bring the button events back.
    emulator.OnTouchMove(touches, 1, 40, 10);
    emulator.OnTouchUp(touches, 2, 200, 200);
    emulator.OnTouchUp(touches, 1, 40, 10);
    for (const std::string& e : log) {
        EXPECT_EQ(e.rfind("move", 0), 0u) << e;
    }
    // The loop above would pass on an empty log, so moves must really have been sent.
    EXPECT_FALSE(log.empty());
}

TEST_F(AppTouch, TouchPressIsBroadcastToNamedLayersAndTheCurrentOne) {
    InputLayer console;
    std::vector<std::string> order;
    // Returning true does not stop a touch press: the base layer is still called after the
    // console. Key presses differ, as there a true result ends the walk through the layers.
    TouchPressListeners::Callback onConsole = [&](uint64_t, float, float) {
        order.push_back("console");
        return true;
    };
    TouchPressListeners::Callback onBase = [&](uint64_t id, float, float) {
        order.push_back("base" + std::to_string(id));
        return true;
    };
    console.touchDown.Add(&onConsole);
    layer.touchDown.Add(&onBase);
    input.AddLayer(kConsoleLayerName, &console);
    TouchMouseEmulator emulator(&input);
    emulator.OnTouchDown(touches, 7, 1, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"console", "base7"}));
}

// Runs one gesture through a fresh tracker, one path per finger with its index as the touch id.
// All fingers land before any moves, and none lifts until all have moved, so they count as one
// gesture. Each path needs at least one point. When nothing fires, the result is a default record
// and the count is 0.
SwipeRecord Swipe(const std::vector<std::vector<std::pair<float, float>>>& paths, int* fired) {
    TouchTracker tracker;
    SwipeRecord last;
    *fired = 0;
    std::function<bool(const SwipeRecord&)> listener = [&](const SwipeRecord& r) {
        last = r;
        ++*fired;
        return false;
    };
    tracker.listeners.Add(&listener);
    TouchState touches;
    for (size_t i = 0; i < paths.size(); ++i) {
        tracker.OnTouchDown(touches, i, paths[i][0].first, paths[i][0].second);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        for (size_t s = 1; s < paths[i].size(); ++s) {
            tracker.OnTouchMove(touches, i, paths[i][s].first, paths[i][s].second);
        }
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        tracker.OnTouchUp(touches, i, paths[i].back().first, paths[i].back().second);
    }
    return last;
}

TEST_F(AppTouch, SwipesNeedAgreeingFingers) {
    int fired = 0;
    // The fingers travel 200, 210 and 190 points to the left, which agree as direction 3. The
    // reported start height of 150 equals the mean of 100, 150 and 200.
    SwipeRecord r = Swipe({{{300, 100}, {100, 100}}, {{300, 150}, {90, 160}}, {{310, 200}, {120, 200}}}, &fired);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(r.direction, 3);
    EXPECT_EQ(r.fingers, 3);
    EXPECT_FLOAT_EQ(r.startY, 150);
    EXPECT_EQ(r.startMarker, -1);

    Swipe({{{300, 100}, {100, 100}}, {{300, 150}, {300, 0}}}, &fired);  // one went up instead
    EXPECT_EQ(fired, 0);

    // The second finger moves by (50,50), which favours neither axis. It is left out of the count,
    // so the upward swipe is reported with one finger.
    r = Swipe({{{100, 300}, {100, 100}}, {{0, 0}, {50, 50}}}, &fired);  // a diagonal neither blocks nor joins
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.fingers, 1);

    // Small sideways drift is tolerated: 200 across with 10 down is still direction 4, and 200
    // down with 5 across is direction 2.
    r = Swipe({{{0, 0}, {200, 10}}}, &fired);
    EXPECT_EQ(r.direction, 4);
    r = Swipe({{{0, 0}, {5, 200}}}, &fired);
    EXPECT_EQ(r.direction, 2);
}

TEST_F(AppTouch, TwoFingersReportDeltas) {
    TwoTouchGesture gesture;
    std::vector<TwoTouchRecord> records;
    std::function<bool(const TwoTouchRecord&)> listener = [&](const TwoTouchRecord& r) {
        records.push_back(r);
        return false;
    };
    gesture.listeners.Add(&listener);
    // The gesture reads the fingers from the touch state, so the slot and the count are filled in
    // before each call. One finger is not enough and the call returns false.
    touches.slots[0] = TouchSlot{11, 10, 10, 0};
    touches.count = 1;
    EXPECT_FALSE(gesture.OnTouchDown(touches, 11, 10, 10));
    touches.slots[1] = TouchSlot{12, 50, 50, 0};
    touches.count = 2;
    EXPECT_TRUE(gesture.OnTouchDown(touches, 12, 50, 50));
    // Touch 12 goes from (50,50) to (60,45), hence the deltas of 10 and -5. Touch 11 stays still
    // but is reported too, as the other finger of the pair.
    EXPECT_TRUE(gesture.OnTouchMove(touches, 12, 60, 45));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].deltaB.id, 12);
    EXPECT_FLOAT_EQ(records[1].deltaB.dx, 10);
    EXPECT_FLOAT_EQ(records[1].deltaB.dy, -5);
    EXPECT_EQ(records[1].touchA.id, 11);
    touches.count = 1;
    EXPECT_TRUE(gesture.OnTouchUp(touches, 12, 60, 45));
    // A free id in the last record tells the listener that the gesture has ended. The finger still
    // down cannot continue it, so its next move is not taken.
    EXPECT_EQ(records.back().touchA.id, TouchSlot::kFree);
    EXPECT_FALSE(gesture.OnTouchMove(touches, 11, 1, 1));
}

TEST_F(AppTouch, ClearingTheLayerResetsTouchesAndHandlers) {
    TouchMouseEmulator emulator(&input);
    layer.touchHandlers.insert(&emulator);
    // The touch data is written straight into the layer, since the count that Input reports is the
    // base layer's own. Clearing the listeners must wipe it, or fingers from before the clear
    // would still be counted.
    layer.touches.count = 3;
    layer.touches.slots[5].id = 9;
    EXPECT_EQ(input.GetTouchCount(), 3);
    layer.ClearListeners();
    EXPECT_EQ(input.GetTouchCount(), 0);
    EXPECT_EQ(layer.touches.slots[5].id, TouchSlot::kFree);
    EXPECT_TRUE(layer.touchHandlers.empty());
    EXPECT_EQ(layer.move.Count(), 0u);
}

}  // namespace
