// Keyboard, mouse and controller captures fed through a real Input and layer.
#include <gtest/gtest.h>

#include <vector>

#include "app/input/ControllerCapture.h"
#include "app/input/Input.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "app/window/RenderDeviceHooks.h"
#include "core/time/FrameClock.h"

using namespace mrv;

namespace {

// Sends raw events into a real Input whose base layer the captures listen on, then checks what
// each capture queues and what it reports as held. The frame clock is set by hand to 5,000,000,000
// ns, so event times are exact: 5000 ms until a test moves it. Queued events are read by a peek
// and a pop, apart from the held state, which follows presses and releases at once. Input state
// and clock are reset before and after each test because they live outside the fixture.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputStateForTests();
        FrameClock::Reset();
        FrameClock::UpdateAt(5'000'000'000ull);
        input.SetBaseLayer(&layer);
    }
    void TearDown() override {
        ResetInputStateForTests();
        FrameClock::Reset();
    }

    std::vector<KeyEvent> DrainKeys(KeyboardCapture& capture) {
        std::vector<KeyEvent> out;
        KeyEvent e;
        // A peek leaves the event in the queue; without the pop this loop would never end.
        while (capture.PeekKeyEvent(e)) {
            out.push_back(e);
            capture.PopKeyEvent();
        }
        return out;
    }

    Input input;
    InputLayer layer;
};

using AppKeyboardCapture = CaptureTest;
using AppMouseCapture = CaptureTest;
using AppControllerCapture = CaptureTest;

TEST_F(AppKeyboardCapture, TranslatesKeyValuesToGameKeys) {
    struct Case {
        int value;
        int game;
    };
    // Different values may share a game key: 36 and 76 both give 84, 23 and 87 both give 20. A
    // result of 0 means no game key, yet -1 gives 91.
    const Case cases[] = {{0, 48},      {36, 84},     {48, 80},     {53, 13},    {76, 84},   {87, 20},
                          {23, 20},     {7331, 28},   {0xF700, 98}, {0xF703, 97}, {0xF704, 1}, {0xF70F, 12},
                          {0xF728, 101}, {0xF72D, 105}, {55, 0},     {10, 0},      {50, 0},    {0xF710, 0},
                          {60, 0},      {-1, 91}};
    for (const Case& c : cases) {
        EXPECT_EQ(GameKeyForKeyValue(c.value), c.game) << c.value;
    }
}

TEST_F(AppKeyboardCapture, QueuesPressesWithModifiersRepeatAndTime) {
    KeyboardCapture capture(layer);
    input.OnKeyDown(56);  // Shift
    auto keys = DrainKeys(capture);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, 81);
    // The Shift press already carries its own modifier bit.
    EXPECT_EQ(keys[0].modifiers, 1u);
    EXPECT_EQ(keys[0].time, 5000);
    input.OnKeyUp(56);

    input.OnKeyDown(55);  // Command: no record, but the modifier bit
    EXPECT_TRUE(DrainKeys(capture).empty());
    EXPECT_EQ(capture.Modifiers(), 8u);
    EXPECT_EQ(capture.ModifiersThisTick() & 8u, 8u);
    input.OnChar(97);
    KeyEvent ch;
    ASSERT_TRUE(capture.PeekCharEvent(ch));
    // Character records have no key, marked by -1.
    EXPECT_EQ(ch.key, -1);
    EXPECT_EQ(ch.character, 97);
    EXPECT_EQ(ch.modifiers, 0u);  // no Command bit in a character record
    capture.PopCharEvent();
    EXPECT_FALSE(capture.PeekCharEvent(ch));
    input.OnKeyUp(55);

    FrameClock::UpdateAt(6'000'000'000ull);
    // Repeat compares a press with the last key pressed, not with the keys held. In A, A, B, A
    // only the second A is a repeat, though A was never released.
    input.OnKeyDown(0);   // A
    input.OnKeyDown(0);   // auto-repeat
    input.OnKeyDown(11);  // B
    input.OnKeyDown(0);   // A again: no longer the last key
    keys = DrainKeys(capture);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FALSE(keys[0].repeat);
    EXPECT_TRUE(keys[1].repeat);
    EXPECT_FALSE(keys[3].repeat);
    EXPECT_EQ(keys[3].time, 6000);
    // Pressing a held key again does not count twice: four presses, two keys.
    EXPECT_EQ(capture.KeysHeld(), 2u);
    EXPECT_EQ(capture.LastKey(), 48);
}

TEST_F(AppKeyboardCapture, ConsoleKeyAndSharedKeypadCodes) {
    KeyboardCapture capture(layer);
    input.OnKeyDown(kConsoleKey);
    input.OnKeyDown(50);
    auto keys = DrainKeys(capture);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, 28);

    input.OnKeyDown(87);  // keypad 5
    input.OnKeyDown(23);  // main 5
    EXPECT_EQ(capture.KeysHeld(), 2u);  // 28 and 20
    // Held state is kept per game key, so releasing 87 clears key 20 even though 23 is still down.
    // Key 28 remains, hence the count of 1.
    input.OnKeyUp(87);
    EXPECT_FALSE(capture.IsHeld(20));
    EXPECT_EQ(capture.KeysHeld(), 1u);
}

TEST_F(AppKeyboardCapture, RingKeepsTheNewest254) {
    KeyboardCapture capture(layer);
    // Each pass queues one record, since releases add none, and press i is stamped 5000 + i ms.
    // With 300 presses and room for 254, the first 46 (0 to 45) are lost, so the oldest left is
    // 5046.
    for (int i = 0; i < 300; ++i) {
        FrameClock::UpdateAt(5'000'000'000ull + uint64_t(i) * 1'000'000ull);
        input.OnKeyDown(0);
        input.OnKeyUp(0);
    }
    auto keys = DrainKeys(capture);
    ASSERT_EQ(keys.size(), 254u);
    EXPECT_EQ(keys.front().time, 5000 + 46);
    EXPECT_EQ(keys.back().time, 5000 + 299);
}

TEST_F(AppKeyboardCapture, TickStateAndFocusLoss) {
    KeyboardCapture capture(layer);
    input.OnKeyDown(1);
    input.OnKeyUp(1);
    // The key went down and up within one tick. The tick state remembers it until EndTick, so a
    // reader that looks once per tick still sees a short tap.
    EXPECT_FALSE(capture.IsHeld(49));
    EXPECT_TRUE(capture.WasHeldThisTick(49));
    EXPECT_EQ(capture.KeysHeldThisTick(), 1u);
    capture.EndTick();
    EXPECT_FALSE(capture.WasHeldThisTick(49));
    EXPECT_EQ(capture.KeysHeldThisTick(), 0u);

    input.OnKeyDown(2);
    input.OnKeyDown(58);
    // Emptying the queue here lets the last check prove that releasing everything adds no records.
    DrainKeys(capture);
    ReleaseAllInput(&input);
    EXPECT_EQ(capture.KeysHeld(), 0u);
    EXPECT_FALSE(capture.IsHeld(50));
    EXPECT_EQ(capture.Modifiers(), 0u);
    EXPECT_TRUE(DrainKeys(capture).empty());
}

TEST_F(AppKeyboardCapture, DestructionRemovesItsListeners) {
    {
        KeyboardCapture capture(layer);
        // The layer outlives the capture, so listeners left behind would be called on a destroyed
        // object.
        EXPECT_EQ(layer.keyDown.Count(), 1u);
    }
    EXPECT_EQ(layer.keyDown.Count(), 0u);
    EXPECT_EQ(layer.keyUp.Count(), 0u);
    EXPECT_EQ(layer.character.Count(), 0u);
    input.OnKeyDown(0);  // reaches no capture
}

// A render device stand-in reporting a fixed render size.
struct FixedRenderSize : IRenderDeviceHooks {
    int32_t width, height;
    FixedRenderSize(int32_t w, int32_t h) : width(w), height(h) {}
    void GetMainRenderSize(int32_t& w, int32_t& h) override {
        w = width;
        h = height;
    }
    void OnViewDrawableChanged(OpenGLView&) override {}
};

TEST_F(AppMouseCapture, PositionsAndInterfaceCoordinates) {
    UiScaleState scaler;
    scaler.renderToUiFactor = 0.5f;
    MouseCapture capture(layer, scaler);
    float x = 0, y = 0;
    // Before the first event the raw position is -1, -1 but the interface position is 0, 0, not
    // the scaled -0.5.
    capture.GetRawPosition(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    capture.GetUiPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    input.OnMouseDown(200, 100);
    MouseEvent press;
    ASSERT_TRUE(capture.PeekPress(press));
    EXPECT_EQ(press.button, 0);
    EXPECT_EQ(press.rawX, 200);
    // With no design size set, the factor alone applies: 200 * 0.5 = 100 and 100 * 0.5 = 50.
    EXPECT_EQ(press.x, 100);
    EXPECT_EQ(press.y, 50);
    EXPECT_EQ(press.time, 5000);
    EXPECT_EQ(press.count, 1);
    input.OnMouseUp(200, 100);
    EXPECT_FALSE(capture.IsButtonDown(0));
    ASSERT_TRUE(capture.PeekPress(press));  // still queued after the release

    // 800 x 600 design letter-boxed into a 1600 x 900 render area.
    FixedRenderSize size(1600, 900);
    SetRenderDeviceHooks(&size);
    scaler.designWidth = 800;
    scaler.designHeight = 600;
    struct Case {
        float px, py, x, y;
    };
    // The scale is the smaller of 1600 / 800 = 2 and 900 / 600 = 1.5. The design is then 1200
    // pixels wide, leaving bars of (1600 - 1200) / 2 = 200 on each side, so x = 800 maps to (800 -
    // 200) / 1.5 = 400.
    const Case cases[] = {{200, 0, 0, 0}, {1400, 900, 800, 600}, {800, 450, 400, 300}};
    for (const Case& c : cases) {
        float ux = 0, uy = 0;
        capture.ToInterface(c.px, c.py, ux, uy);
        EXPECT_FLOAT_EQ(ux, c.x);
        EXPECT_FLOAT_EQ(uy, c.y);
    }
    // The origin is added after scaling: 800 + 10 = 810.
    scaler.designOriginX = 10;
    input.OnMouseMoved(1400, 900);
    MouseEvent move;
    ASSERT_TRUE(capture.PeekMove(move));
    EXPECT_EQ(move.button, -1);
    EXPECT_FLOAT_EQ(move.x, 810);
    EXPECT_FLOAT_EQ(move.y, 600);
    // The hooks point at a local object, so they must be cleared before it goes out of scope.
    SetRenderDeviceHooks(nullptr);
}

TEST_F(AppMouseCapture, RingsDropTheOldestAndWheelAccumulates) {
    UiScaleState scaler;
    MouseCapture capture(layer, scaler);
    for (int i = 0; i < 60; ++i) {
        input.OnRightMouseDown(float(i), 0);
    }
    std::vector<float> xs;
    MouseEvent e;
    while (capture.PeekPress(e)) {
        xs.push_back(e.rawX);
        capture.PopPress();
    }
    // Of 60 presses the newest 49 stay, x from 11 to 59.
    ASSERT_EQ(xs.size(), 49u);
    EXPECT_EQ(xs.front(), 11);
    // The peek that ended the loop found nothing, so e still describes the last press read; 2 is
    // the right button.
    EXPECT_EQ(e.button, 2);
    for (int i = 0; i < 250; ++i) {
        input.OnMouseMoved(float(i), 1);
    }
    int moves = 0;
    while (capture.PeekMove(e)) {
        ++moves;
        capture.PopMove();
    }
    // Moves have a ring of their own, which keeps 199 of the 250.
    EXPECT_EQ(moves, 199);

    for (int i = 0; i < 3; ++i) {
        input.OnScrollWheel(0, 0.4f);
    }
    // Wheel steps add up, 3 * 0.4, with a tolerance for float rounding.
    EXPECT_NEAR(capture.GetWheel(), 1.2f, 1e-6);
    input.OnOtherMouseDown(3, 3);
    EXPECT_TRUE(capture.IsButtonDown(1));
    // Reset clears both the held buttons and the queued presses.
    capture.Reset();
    EXPECT_FALSE(capture.IsButtonDown(1));
    EXPECT_FALSE(capture.PeekPress(e));
}

TEST_F(AppMouseCapture, ConsumesEventsAndRemovesListenersOnDestruction) {
    UiScaleState scaler;
    int later = 0;
    PointerListeners::Callback after = [&](float, float) { ++later; return false; };
    {
        MouseCapture capture(layer, scaler);
        layer.leftDown.Add(&after);
        input.OnMouseDown(1, 1);
        // Either order is possible; the capture consumes, so at most one call reaches 'after'.
        EXPECT_LE(later, 1);
        EXPECT_EQ(layer.move.Count(), 1u);
    }
    EXPECT_EQ(layer.move.Count(), 0u);
    // Only the capture's own listeners went away; the one added by the test is still there.
    EXPECT_EQ(layer.leftDown.Count(), 1u);
    // Listeners are registered by address and this one is local, while the layer belongs to the
    // fixture, so it has to be removed before the test returns.
    layer.leftDown.Remove(&after);
}

TEST_F(AppControllerCapture, ButtonsAxesTriggersAndTheRing) {
    ControllerCapture capture(layer);
    input.OnControllerButton(0, 3, true);
    input.OnControllerButton(1, 3, true);
    // The same button on controllers 0 and 1 counts as two.
    EXPECT_EQ(capture.ButtonsHeld(), 2);
    EXPECT_TRUE(capture.IsButtonDown(3));
    input.OnControllerAxis(0, 2, -32768);
    EXPECT_EQ(capture.Axis(2), -32768);
    input.OnControllerTrigger(0, 1, 200);
    EXPECT_EQ(capture.Trigger(1), 200);
    // These 18 events follow the 2 above, making 20. The ring drops 5: those 2 and passes 0 to 2,
    // so pass 3 is the oldest left, and the last, pass 17, is button 17 % 16 = 1.
    for (int i = 0; i < 18; ++i) {
        input.OnControllerButton(0, i % 16, i % 2 == 0);
    }
    std::vector<int> buttons;
    ControllerButtonEvent e;
    while (capture.PeekButtonEvent(e)) {
        buttons.push_back(e.button);
        capture.PopButtonEvent();
    }
    ASSERT_EQ(buttons.size(), 15u);  // 20 events, the newest 15 kept
    EXPECT_EQ(buttons.front(), 3);  // the 6th event: the 4th of the loop
    EXPECT_EQ(buttons.back(), 1);

    // Indexes the tables do not have are ignored, by the capture too.
    EXPECT_FALSE(capture.OnButton(0, 16, true));
    EXPECT_FALSE(capture.OnButton(0, -1, true));
    EXPECT_FALSE(capture.OnAxis(0, 4, 1));
    EXPECT_FALSE(capture.OnTrigger(0, 2, 1));
    EXPECT_EQ(capture.Axis(4), 0);
    // The refused buttons queued nothing either.
    EXPECT_FALSE(capture.PeekButtonEvent(e));
}

}  // namespace
