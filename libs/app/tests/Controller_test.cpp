// A virtual game controller's buttons, sticks and triggers reach the Input and the capture;
// indexes beyond the tables are dropped.
#include <SDL.h>
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/input/ControllerCapture.h"
#include "app/input/ControllerInput.h"
#include "app/input/Input.h"
#include "core/thread/Thread.h"
#include "platform/Video.h"

using namespace mrv;

namespace {

// Drives SDL's virtual gamepad through the real event loop: setting a virtual button or axis
// changes the device, and pumping carries the change through ControllerInput and Input to the
// layer that ControllerCapture watches. Nothing arrives without pumping, so each change is
// followed by a wait on what the capture reports. Held state is read both from the capture and
// from the global controller tables, which is why they are reset before and after.
TEST(AppControllerInput, VirtualControllerEventsReachTheCapture) {
    SetMainThread(true);
    ResetInputStateForTests();
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error, true)) << error;
    {
        // This block ends before QuitVideo, so the producer and the capture are destroyed while
        // SDL is still up, and before the layer and input they refer to.
        Input input;
        InputLayer layer;
        input.SetBaseLayer(&layer);
        ControllerInput producer(&input);
        ControllerCapture capture(layer);

        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                     SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        SDL_Joystick* joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        test::PumpFor(100);  // the event loop opens the controller it is told about

        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
        ASSERT_TRUE(test::PumpUntil([&] { return capture.IsButtonDown(SDL_CONTROLLER_BUTTON_B); }, 10000));
        EXPECT_EQ(GetControllerButton(0, SDL_CONTROLLER_BUTTON_B), 1);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 0);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        // SDL counts the right trigger as axis 5, but the capture keeps triggers apart from
        // sticks, so it is Trigger(1). Its full travel of 32767 arrives as 255, while the stick
        // keeps its signed 16-bit value.
        ASSERT_TRUE(test::PumpUntil([&] { return capture.Trigger(1) == 255; }, 10000));
        EXPECT_EQ(capture.Axis(2), -32768);
        EXPECT_FALSE(capture.IsButtonDown(SDL_CONTROLLER_BUTTON_B));
        EXPECT_EQ(capture.ButtonsHeld(), 0);

        // The touchpad button is number 20: no table has room for it.
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_TOUCHPAD, 1);
        // A dropped button leaves nothing to wait for, so a button within range is pressed too and
        // ends the wait.
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
        ASSERT_TRUE(test::PumpUntil([&] { return capture.IsButtonDown(SDL_CONTROLLER_BUTTON_A); }, 10000));
        ControllerButtonEvent e;
        int events = 0;
        while (capture.PeekButtonEvent(e)) {
            EXPECT_LT(e.button, 16);
            ++events;
            capture.PopButtonEvent();
        }
        EXPECT_EQ(events, 3);  // B down, B up, A down
        EXPECT_EQ(capture.ButtonsHeld(), 1);

        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(device);
        test::PumpFor(50);
    }
    platform::QuitVideo();
    ResetInputStateForTests();
}

}  // namespace
