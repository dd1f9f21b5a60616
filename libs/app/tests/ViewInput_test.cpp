// Typing and clicking into a real window with xdotool reaches the Input, its layers and the
// captures' rings as the game's key codes, characters and mouse records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/BaseApp.h"
#include "app/input/Input.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "core/thread/Thread.h"
#include "core/time/FrameClock.h"
#include "platform/Video.h"

using namespace mrv;
using namespace mrv::test;

namespace {

using TestApp = InputTestApp<LoggingInput>;

// Keys, clicks and pointer moves come from xdotool, a separate process, and pass through the X
// server into a focused window. The tests then run the event loop until the effect shows in
// Input's log, the captures or the listeners. Setup fixes the frame clock and waits for focus, as
// typed keys go to the active window, and empties the log last so that it starts with the test's
// own events. Teardown detaches the view before the window is destroyed and resets the
// process-wide input state and clock.
class AppViewInput : public VideoSuite {
protected:
    void SetUp() override {
        ResetInputStateForTests();
        FrameClock::Reset();
        // Seven thousand million nanoseconds, which the event records carry as a time of 7000
        // milliseconds.
        FrameClock::UpdateAt(7'000'000'000ull);
        WindowInitParams params;
        params.width = 640;
        params.height = 480;
        params.title = "mrv view input";
        params.minWidth = 160;
        params.minHeight = 100;
        window = std::make_unique<Window>(&app, params);
        view = OpenGLView::Create(window.get(), &app.input);
        window->SetView(view);
        xid = FindXWindow(params.title);
        ASSERT_FALSE(xid.empty());
        ASSERT_TRUE(RunOk({"xdotool", "windowactivate", "--sync", xid}));
        // xdotool's own wait covers the activation of the window; the view learns of its focus
        // only once the event loop has handled the event.
        ASSERT_TRUE(PumpUntil([&] { return view->IsFocused(); }, 10000));
        // Events that trail behind the focus change are handled here, so that clearing the log
        // removes them too.
        PumpFor(100);
        app.input.log.clear();
    }

    void TearDown() override {
        window->SetView(nullptr);
        view.reset();
        window.reset();
        ResetInputStateForTests();
        FrameClock::Reset();
    }

    // Waits for at least this many entries. A caller that needs an exact match has to pump a
    // little longer and then compare, or surplus entries would go unnoticed.
    bool LogHas(size_t count) {
        return PumpUntil([&] { return app.input.log.size() >= count; }, 5000);
    }

    TestApp app;
    std::unique_ptr<Window> window;
    std::shared_ptr<OpenGLView> view;
    std::string xid;
};

TEST_F(AppViewInput, TypingReachesInputAsKeyCodesAndCharacters) {
    KeyboardCapture keyboard(app.base);
    ASSERT_TRUE(RunOk({"xdotool", "type", "--delay", "30", "aB"}));
    ASSERT_TRUE(RunOk({"xdotool", "key", "--delay", "30", "Return", "Tab", "Escape", "BackSpace", "Up", "F1",
                       "grave"}));
    // a: 0 + 'a'; B: Shift down, 11 + 'B' (xdotool lets Shift go first); Return..grave with
    // their characters.
    const std::vector<std::string> expected = {
        "kd0",  "ch97", "ku0",   "kd56",   "kd11",  "ch66",  "ku56",    "ku11", "kd36",
        "ch13", "ku36", "kd48",  "ch9",    "ku48",  "kd53",  "ch27",    "ku53", "kd51",
        "ch8",  "ku51", "kd63232", "ku63232", "kd63236", "ku63236", "kd7331", "kd50", "ch96",
        "ku7331", "ku50"};
    ASSERT_TRUE(LogHas(expected.size()));
    PumpFor(100);
    EXPECT_EQ(app.input.log, expected);

    // The rings hold the game's records, stamped with the frame clock.
    std::vector<int> keys;
    KeyEvent e;
    while (keyboard.PeekKeyEvent(e)) {
        EXPECT_EQ(e.time, 7000);
        keys.push_back(e.key);
        keyboard.PopKeyEvent();
    }
    // One record per press and none for releases: a, Shift, B, Return, Tab, Escape, BackSpace, Up,
    // F1 and grave. These are the capture's codes, not the ones in the log above. The grave key
    // logs two presses, 7331 and 50, but leaves a single record, 28.
    EXPECT_EQ(keys, (std::vector<int>{48, 81, 68, 84, 80, 13, 85, 98, 1, 28}));
    std::vector<int> chars;
    std::vector<uint32_t> charModifiers;
    while (keyboard.PeekCharEvent(e)) {
        chars.push_back(e.character);
        charModifiers.push_back(e.modifiers);
        keyboard.PopCharEvent();
    }
    // Up and F1 produce no character, so ten presses leave seven characters.
    EXPECT_EQ(chars, (std::vector<int>{97, 66, 13, 9, 27, 8, 96}));
    EXPECT_EQ(charModifiers[1], 1u);  // 'B' was typed with Shift
    EXPECT_EQ(keyboard.KeysHeld(), 0u);
}

TEST_F(AppViewInput, ControlWithALetterTypesItsControlCharacter) {
    // The letter's key code and its ASCII control character (the letter's code & 0x1F).
    struct Case {
        const char* keys;
        int keyCode;
        int character;
    };
    // Worked out for c: its code is 0x63, and 0x63 & 0x1F is 0x03. A capital A is 0x41 and a small
    // one 0x61; both give 0x01, so adding Shift changes nothing.
    const Case cases[] = {
        {"ctrl+a", 0, 0x01}, {"ctrl+c", 8, 0x03}, {"ctrl+v", 9, 0x16},
        {"ctrl+x", 7, 0x18}, {"ctrl+z", 6, 0x1A}, {"ctrl+shift+a", 0, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        app.input.log.clear();
        const std::string up = "ku" + std::to_string(c.keyCode);
        ASSERT_TRUE(RunOk({"xdotool", "key", c.keys}));
        // A reference, so the checks below see entries that arrive while the loop is being pumped.
        const std::vector<std::string>& log = app.input.log;
        const auto has = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); };
        // Both releases are awaited, Control's being 59, because the test does not rely on which
        // of them comes first.
        ASSERT_TRUE(PumpUntil([&] { return has("ku59") && has(up); }, 5000));
        PumpFor(50);
        std::vector<std::string> chars;
        for (const std::string& entry : log) {
            if (entry.rfind("ch", 0) == 0) chars.push_back(entry);
        }
        // One character, right after the letter's press.
        EXPECT_EQ(chars, std::vector<std::string>{"ch" + std::to_string(c.character)});
        const auto press = std::find(log.begin(), log.end(), "kd" + std::to_string(c.keyCode));
        ASSERT_NE(press, log.end());
        // The press must not be the last entry, since the next line reads the one after it.
        ASSERT_NE(press + 1, log.end());
        EXPECT_EQ(*(press + 1), "ch" + std::to_string(c.character));
    }
}

TEST_F(AppViewInput, ClicksMovesAndWheelReachInputAndTheMouseCapture) {
    UiScaleState scaler;
    // Raw positions are halved for the interface, so (100,50) is recorded as (50,25) beside the
    // raw values.
    scaler.renderToUiFactor = 0.5f;
    MouseCapture mouse(app.base, scaler);
    ASSERT_TRUE(RunOk({"xdotool", "mousemove", "--window", xid, "100", "50"}));
    ASSERT_TRUE(PumpUntil([&] {
        float x = 0, y = 0;
        mouse.GetRawPosition(x, y);
        return x == 100 && y == 50;
    }));
    ASSERT_TRUE(RunOk({"xdotool", "click", "1"}));
    ASSERT_TRUE(RunOk({"xdotool", "click", "3"}));
    ASSERT_TRUE(RunOk({"xdotool", "click", "2"}));
    ASSERT_TRUE(RunOk({"xdotool", "click", "4"}));
    ASSERT_TRUE(RunOk({"xdotool", "click", "4"}));
    ASSERT_TRUE(RunOk({"xdotool", "click", "5"}));
    // X reports the wheel as buttons 4 for up and 5 for down, and the capture adds the steps: two
    // up and one down leave 1. Wheel steps leave no press records, so the ring holds just the
    // three clicks.
    ASSERT_TRUE(PumpUntil([&] { return mouse.GetWheel() == 1.0f; }));

    std::vector<MouseEvent> presses;
    MouseEvent e;
    while (mouse.PeekPress(e)) {
        presses.push_back(e);
        mouse.PopPress();
    }
    ASSERT_EQ(presses.size(), 3u);
    // X numbers the buttons 1 left, 2 middle and 3 right, while the records use 0 left, 1 middle
    // and 2 right. Clicking 1, 3, 2 therefore reads as 0, 2, 1.
    const int buttons[] = {0, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(presses[i].button, buttons[i]);
        EXPECT_EQ(presses[i].rawX, 100);
        EXPECT_EQ(presses[i].rawY, 50);
        EXPECT_EQ(presses[i].x, 50);
        EXPECT_EQ(presses[i].y, 25);
        EXPECT_EQ(presses[i].time, 7000);
    }
    EXPECT_FALSE(mouse.IsButtonDown(0));
    EXPECT_FALSE(IsMouseButtonDown(2));
    bool sawMove = false;
    while (mouse.PeekMove(e)) {
        // Movement records carry -1 as their button. The whole ring is drained because the pointer
        // may have passed other positions on its way.
        sawMove = sawMove || (e.button == -1 && e.rawX == 100 && e.rawY == 50 && e.x == 50);
        mouse.PopMove();
    }
    EXPECT_TRUE(sawMove);

    // The top left corner of the content is (0, 0).
    ASSERT_TRUE(RunOk({"xdotool", "mousemove", "--window", xid, "0", "0"}));
    ASSERT_TRUE(PumpUntil([&] {
        // Starting at -1 keeps the condition from passing on values that were never filled in.
        float x = -1, y = -1;
        mouse.GetRawPosition(x, y);
        return x == 0 && y == 0;
    }));
}

TEST_F(AppViewInput, ConsoleLayerSeesEventsBeforeTheCurrentLayer) {
    InputLayer console;
    std::vector<std::string> order;
    // Captured by reference, so the console listener can be switched from passing keys on to
    // consuming them without being registered again.
    bool consume = false;
    KeyListeners::Callback consoleKey = [&](int key) {
        order.push_back("console" + std::to_string(key));
        return consume;
    };
    KeyListeners::Callback baseKey = [&](int key) {
        order.push_back("base" + std::to_string(key));
        return false;
    };
    console.keyDown.Add(&consoleKey);
    app.base.keyDown.Add(&baseKey);
    app.input.AddLayer(kConsoleLayerName, &console);

    ASSERT_TRUE(RunOk({"xdotool", "key", "q"}));
    ASSERT_TRUE(PumpUntil([&] { return order.size() >= 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"console12", "base12"}));

    consume = true;
    order.clear();
    ASSERT_TRUE(RunOk({"xdotool", "key", "w"}));
    ASSERT_TRUE(PumpUntil([&] { return !order.empty(); }));
    // The wait above ends with the first call. This extra time would let a call to the base layer
    // show up, if the consumed key still reached it.
    PumpFor(100);
    EXPECT_EQ(order, (std::vector<std::string>{"console13"}));
    // The base layer belongs to the fixture and outlives this local callback.
    app.base.keyDown.Remove(&baseKey);
}

TEST_F(AppViewInput, FocusLossReleasesEveryHeldKeyAndButton) {
    KeyboardCapture keyboard(app.base);
    UiScaleState scaler;
    MouseCapture mouse(app.base, scaler);
    ASSERT_TRUE(RunOk({"xdotool", "mousemove", "--window", xid, "20", "20"}));
    ASSERT_TRUE(RunOk({"xdotool", "keydown", "s"}));
    ASSERT_TRUE(RunOk({"xdotool", "mousedown", "1"}));
    // Held state is kept in two places, the process-wide flags and each capture, and both must
    // show the press before the focus moves. S is 1 for the flags and 49 for the capture.
    ASSERT_TRUE(PumpUntil([&] { return IsKeyDown(1) && IsMouseButtonDown(0) && mouse.IsButtonDown(0); }));
    EXPECT_TRUE(keyboard.IsHeld(49));

    WindowInitParams params;
    params.width = 200;
    params.height = 200;
    params.title = "mrv view other";
    // Activating a second window takes the focus away while xdotool still holds S and the left
    // button, so no release event can account for the cleared state.
    Window other(&app, params);
    const std::string otherId = FindXWindow(params.title);
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(RunOk({"xdotool", "windowactivate", "--sync", otherId}));
    ASSERT_TRUE(PumpUntil([&] { return !view->IsFocused(); }));
    PumpFor(100);
    EXPECT_FALSE(IsKeyDown(1));
    EXPECT_FALSE(IsMouseButtonDown(0));
    EXPECT_FALSE(keyboard.IsHeld(49));
    EXPECT_EQ(keyboard.KeysHeld(), 0u);
    EXPECT_FALSE(mouse.IsButtonDown(0));
    // The X server still regards both as pressed, and that would carry over into later tests. This
    // is cleanup, so the results are not checked.
    RunOk({"xdotool", "keyup", "s"});
    RunOk({"xdotool", "mouseup", "1"});
}

}  // namespace
