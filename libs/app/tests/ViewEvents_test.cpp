// The view over a real window: raw SDL events through the event loop, view, Input and captures
// without a single allocation; the backing's key, modifier and wheel rules; the cursor image;
// the drawable size and display modes it reports.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "GuiTestSupport.h"
#include "app/BaseApp.h"
#include "app/input/Input.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "app/window/OpenGLView.h"
#include "app/window/RenderDeviceHooks.h"
#include "app/window/Window.h"
#include "core/thread/Thread.h"
#include "heap/tests/AllocationCounter.h"
#include "platform/Video.h"

using namespace mrv;

namespace {

using TestApp = test::InputTestApp<>;

// Window tests queue SDL events or change the window from outside, then run the event loop, which
// carries the events to the view, on to Input and its base layer, and into the rings of the
// captures. Cursor and size changes take effect while the loop runs, so those tests pump until the
// result shows. The backing test needs no window: it calls the key, modifier and wheel handlers
// directly and reads what they passed to Input. Tests that make a window detach the view before
// the window is destroyed.
void PushKey(uint32_t windowId, Uint32 type, SDL_Scancode scancode, Uint16 mod) {
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.key.windowID = windowId;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// One round presses five keys, types two characters, moves, clicks three buttons and turns the
// wheel. S goes down last with no key-up event, so its release has to come from the focus loss.
void PushRound(uint32_t windowId, int round) {
    SDL_Event e;
    PushKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_A, 0);
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    e.text.windowID = windowId;
    // UTF-8 text of three bytes that makes two characters, so a single text event has to be split
    // by character and not by byte.
    std::strcpy(e.text.text, "a\xC3\xA9");
    SDL_PushEvent(&e);
    PushKey(windowId, SDL_KEYUP, SDL_SCANCODE_A, 0);
    PushKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    PushKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
    PushKey(windowId, SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
    PushKey(windowId, SDL_KEYUP, SDL_SCANCODE_LSHIFT, 0);
    PushKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_UP, 0);
    PushKey(windowId, SDL_KEYUP, SDL_SCANCODE_UP, 0);
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    // The round number shifts the pointer by a point, so each round brings a real movement rather
    // than a repeat of the same position.
    e.motion.x = 10 + round;
    e.motion.y = 20;
    SDL_PushEvent(&e);
    for (Uint8 button : {Uint8(SDL_BUTTON_LEFT), Uint8(SDL_BUTTON_RIGHT), Uint8(SDL_BUTTON_MIDDLE)}) {
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            std::memset(&e, 0, sizeof(e));
            e.type = type;
            e.button.windowID = windowId;
            e.button.button = button;
            e.button.x = 10 + round;
            e.button.y = 20;
            SDL_PushEvent(&e);
        }
    }
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = windowId;
    e.wheel.y = 1;
    e.wheel.preciseY = 1.0f;
    SDL_PushEvent(&e);
    PushKey(windowId, SDL_KEYDOWN, SDL_SCANCODE_S, 0);
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;  // releases the held S
    SDL_PushEvent(&e);
}

class AppEventAllocation : public test::VideoSuite {};

TEST_F(AppEventAllocation, EventsReachTheCapturesWithoutAllocating) {
    if (!test::AllocationCounter::Available()) {
        GTEST_SKIP() << "needs the runtime floor's allocator stack";
    }
    {
        TestApp app;
        WindowInitParams params;
        params.width = 320;
        params.height = 240;
        params.title = "mrv event allocation";
        Window window(&app, params);
        auto view = OpenGLView::Create(&window, &app.input);
        window.SetView(view);
        KeyboardCapture keyboard(app.base);
        UiScaleState scaler;
        MouseCapture mouse(app.base, scaler);
        // Events from the window's own creation are handled here, ahead of the counted part.
        test::PumpFor(200);
        const uint32_t id = window.Native()->Id();

        // Warm-up round: first uses inside SDL and the table's first keys.
        PushRound(id, 0);
        platform::ProcessEvents(0);

        ASSERT_TRUE(test::AllocationCounter::Available());
        // -1: the counter did not see this thread's allocations.
        EXPECT_EQ(test::CountAllocations([&] {
                      for (int round = 1; round <= 20; ++round) {
                          PushRound(id, round);
                          platform::ProcessEvents(0);
                      }
                  }),
                  0);

        // The events did arrive.
        int presses = 0;
        MouseEvent m;
        while (mouse.PeekPress(m)) {
            ++presses;
            mouse.PopPress();
        }
        // The 63 presses are 21 rounds, warm-up included, of three buttons each. Nothing is popped
        // during the rounds, so the ring overflows and holds one record less than its slot count.
        EXPECT_EQ(presses, int(MouseCapture::kPressSlots) - 1);  // 63 presses, the ring keeps 49
        KeyEvent k;
        int keys = 0;
        while (keyboard.PeekKeyEvent(k)) {
            ++keys;
            keyboard.PopKeyEvent();
        }
        // A, Shift, Return, Up and S go down in each round, which makes 100 presses in the 20
        // counted rounds; the warm-up round may add to them.
        EXPECT_GE(keys, 20 * 5);
        // The capture has its own key codes: S is 49 here, while Input knows it as 1.
        EXPECT_FALSE(keyboard.IsHeld(49));  // S released by the focus loss
        window.SetView(nullptr);
    }
}

}  // namespace

namespace {

class AppViewCursor : public test::VideoSuite {};

TEST_F(AppViewCursor, CursorImageIsShownAndCleared) {
    {
        TestApp app;
        WindowInitParams params;
        params.width = 200;
        params.height = 150;
        params.title = "mrv view cursor";
        auto window = std::make_unique<Window>(&app, params);
        auto view = OpenGLView::Create(window.get(), &app.input);
        window->SetView(view);
        // Four bytes for each of the 16 by 16 pixels, 1024 in all.
        std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
        SDL_Cursor* systemCursor = SDL_GetCursor();
        view->SetCursorImage(pixels.data(), 16, 16, 3, 4);
        EXPECT_TRUE(view->HasCursorImage());
        // The view reports the image at once, but SDL's cursor is replaced later, from the event
        // loop. The cursor saved beforehand is what shows the change.
        ASSERT_TRUE(test::PumpUntil([&] { return SDL_GetCursor() != systemCursor; }, 10000));
        view->ClearCursorImage();
        EXPECT_FALSE(view->HasCursorImage());
        ASSERT_TRUE(test::PumpUntil([&] { return SDL_GetCursor() == SDL_GetDefaultCursor(); }, 10000));

        // A cursor change still queued when the window goes is dropped, not applied to it.
        view->SetCursorImage(pixels.data(), 16, 16, 0, 0);
        window->SetView(nullptr);
        window.reset();
        // Pumping gives a change that was still queued its chance to run. The cursor must remain
        // the default one left by the clear above.
        test::PumpFor(50);
        EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    }
}

}  // namespace

namespace {

// Stands in for the render device: counts drawable changes of the view.
struct CountingDevice : IRenderDeviceHooks {
    // Atomic, so the count stays right whichever thread the view reports from.
    std::atomic<int> changes{0};
    void GetMainRenderSize(int32_t& w, int32_t& h) override { w = h = 0; }
    void OnViewDrawableChanged(OpenGLView&) override { ++changes; }
};

class AppViewSurface : public test::VideoSuite {};

TEST_F(AppViewSurface, ReportsItsDrawableSizeAndDisplayModes) {
    {
        CountingDevice device;
        // Installed before the window and the view exist, so their first changes already find it.
        // The device is declared first and therefore outlives both of them.
        SetRenderDeviceHooks(&device);
        TestApp app;
        WindowInitParams params;
        params.width = 400;
        params.height = 300;
        params.title = "mrv view surface";
        params.minWidth = 160;
        params.minHeight = 100;
        Window window(&app, params);
        auto view = OpenGLView::Create(&window, &app.input);
        window.SetView(view);

        ViewSurfaceDesc desc;
        // The result says whether the description changed: the first call fills it in and returns
        // true, the second finds the same size and returns false. That makes the call usable as a
        // wait condition after the resize below.
        EXPECT_TRUE(view->UpdateSurfaceDesc(desc));
        EXPECT_EQ(desc.width, 400);
        EXPECT_EQ(desc.height, 300);
        EXPECT_EQ(desc.view, view);
        EXPECT_FALSE(view->UpdateSurfaceDesc(desc));

        std::vector<std::pair<int32_t, int32_t>> modes;
        view->GetDisplayModes(modes);
        // The display's full size comes first, followed by half of it in each direction.
        ASSERT_EQ(modes.size(), 2u);
        EXPECT_EQ(modes[0], std::make_pair(1920, 1080));  // the test display
        EXPECT_EQ(modes[1], std::make_pair(960, 540));

        const std::string xid = test::FindXWindow(params.title);
        ASSERT_FALSE(xid.empty());
        // Creating the view may already have counted changes, so the resize is measured against
        // this value and not against zero.
        const int before = device.changes.load();
        // The resize comes from another process through the X server, so the new size is known
        // only after the event loop has handled it.
        ASSERT_TRUE(test::RunOk({"xdotool", "windowsize", xid, "500", "350"}));
        ASSERT_TRUE(test::PumpUntil([&] { return view->UpdateSurfaceDesc(desc); }, 10000));
        EXPECT_EQ(desc.width, 500);
        EXPECT_EQ(desc.height, 350);
        EXPECT_GT(device.changes.load(), before);
        float w = 0, h = 0;
        // Points and pixels agree on this display, 500 by 350 in both, so the scale is 1.
        view->GetSizeInPoints(w, h);
        EXPECT_EQ(w, 500);
        EXPECT_EQ(h, 350);
        window.SetView(nullptr);
        // The hook pointer is global and the device is a local, so it is cleared before the device
        // goes away.
        SetRenderDeviceHooks(nullptr);
    }
}

}  // namespace

namespace {

// Builds a key event without a window behind it. A character of 0 means none and leaves the
// event's character list as it was; the flags stand for the whole modifier state after the event.
platform::KeyEvent Key(uint16_t code, uint16_t character = 0, uint32_t flags = 0) {
    platform::KeyEvent k;
    k.keyCode = code;
    k.modifierFlags = flags;
    if (character) {
        k.characters[0] = character;
        k.characterCount = 1;
    }
    return k;
}

class AppViewBacking : public test::VideoSuite {};

TEST_F(AppViewBacking, KeyModifierAndWheelRules) {
    // Key flags are process-wide, and this test leaves keys held on purpose between its steps, so
    // it starts and ends with a reset.
    ResetInputStateForTests();
    {
        test::LoggingInput input;
        InputLayer layer;
        input.SetBaseLayer(&layer);
        float lastDx = 0, lastDy = 0;
        WheelListeners::Callback wheel = [&](float, float, float dx, float dy) {
            lastDx = dx;
            lastDy = dy;
            return false;
        };
        layer.wheel.Add(&wheel);
        // There is no window here; the handlers are called on the backing itself.
        auto view = OpenGLView::Create(nullptr, &input);
        OpenGLViewBacking& backing = view->Backing();

        // 0xF700 is 63232 in decimal, which replaces key code 126 in both the press and the
        // release. No character entry follows it.
        backing.KeyDown(Key(126, 0xF700));  // Up: its function character is the key value
        backing.KeyUp(Key(126, 0xF700));
        backing.KeyDown(Key(51, 127));  // Delete: 51 and character 8, never 127
        backing.KeyDown(Key(50));       // the key left of 1: console key first
        backing.KeyUp(Key(50));
        EXPECT_EQ(input.log, (std::vector<std::string>{"kd63232", "ku63232", "kd51", "ch8", "kd7331", "kd50",
                                                       "ku7331", "ku50"}));
        input.log.clear();

        using namespace platform;
        // A modifier event is a press when the key's own flag is set and a release when it is
        // gone. Right-hand keys are folded into the left ones: 60 becomes 56 and 62 becomes 59.
        backing.FlagsChanged(Key(60, 0, kModifierShift));  // right Shift reads as Shift
        backing.FlagsChanged(Key(60, 0, 0));
        backing.FlagsChanged(Key(62, 0, kModifierControl));
        // The Control flag is missing from this event, yet Control is not released, because the
        // event speaks for Caps Lock alone. Control therefore stays held for the next step.
        backing.FlagsChanged(Key(57, 0, kModifierCapsLock));
        backing.FlagsChanged(Key(57, 0, 0));
        EXPECT_EQ(input.log, (std::vector<std::string>{"kd56", "ku56", "kd59", "kd57", "ku57"}));
        input.log.clear();
        // Shift with Command releases everything held instead of reporting the modifier.
        backing.KeyDown(Key(0));
        backing.FlagsChanged(Key(55, 0, kModifierShift | kModifierCommand));
        // Held at this point are 0, 51 and 59, and they are released in rising order of key code.
        // Command itself, 55, leaves no entry.
        EXPECT_EQ(input.log, (std::vector<std::string>{"kd0", "ku0", "ku51", "ku59"}));  // Delete is still held
        EXPECT_FALSE(IsKeyDown(0));
        EXPECT_FALSE(IsKeyDown(59));

        struct WheelCase {
            float x, y, dx, dy;
        };
        // Deltas are divided by 8: 24 gives 3, -16 gives -2, and 4 across gives 0.5. A vertical
        // 0.3 would come to 0.0375 but counts as a whole step in its direction, so a slight turn
        // is not lost. The horizontal 0.5 is not raised in this way.
        const WheelCase wheels[] = {{0, 0.3f, 0, 1}, {0, -0.3f, 0, -1}, {0, 24, 0, 3}, {4, 0, 0.5f, 0},
                                    {0, -16, 0, -2}};
        for (const WheelCase& c : wheels) {
            WheelEvent w;
            w.scrollingDeltaX = c.x;
            w.scrollingDeltaY = c.y;
            backing.ScrollWheel(w);
            EXPECT_FLOAT_EQ(lastDx, c.dx);
            EXPECT_FLOAT_EQ(lastDy, c.dy);
        }
    }
    ResetInputStateForTests();
}

}  // namespace
