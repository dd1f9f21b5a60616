// The calls a window's view and its delegate receive, translated from the windowing system's
// events on the OS main thread. Positions are in window points, origin at the top left of the
// content area. Key codes are macOS virtual key codes; characters are UTF-16 code units with
// the function-key characters (0xF700 to 0xF8FF) the game expects.
#pragma once

#include <cstdint>

namespace mrv::platform {

// Modifier bits as the game reads them from a key event.
enum : uint32_t {
    kModifierCapsLock = 0x10000,
    kModifierShift = 0x20000,
    kModifierControl = 0x40000,
    kModifierOption = 0x80000,
    kModifierCommand = 0x100000,
};

struct PointerEvent {
    float x = 0;
    float y = 0;
    // 0 left, 1 right, 2 and above the other buttons.
    int buttonNumber = 0;
    uint32_t modifierFlags = 0;
};

struct WheelEvent {
    // Positive y scrolls up (away from the user), positive x scrolls left; 1 per wheel notch.
    float scrollingDeltaX = 0;
    float scrollingDeltaY = 0;
    float x = 0;
    float y = 0;
};

struct KeyEvent {
    static constexpr int kMaxCharacters = 4;
    uint16_t keyCode = 0;
    bool isRepeat = false;
    uint32_t modifierFlags = 0;
    // Characters the key itself stands for when they arrive with no text event: control
    // characters (Return 13, Tab 9, Escape 27, Delete 127, Control with a letter 1 to 26) and
    // function-key characters.
    uint8_t characterCount = 0;
    uint16_t characters[kMaxCharacters] = {};
};

// Text typed with the last key press (after the press itself), as UTF-16.
struct TextEvent {
    static constexpr int kMaxUnits = 32;
    uint8_t count = 0;
    uint16_t units[kMaxUnits] = {};
};

class IViewEvents {
public:
    virtual void MouseDown(const PointerEvent&) {}
    virtual void MouseUp(const PointerEvent&) {}
    virtual void RightMouseDown(const PointerEvent&) {}
    virtual void RightMouseUp(const PointerEvent&) {}
    virtual void OtherMouseDown(const PointerEvent&) {}
    virtual void OtherMouseUp(const PointerEvent&) {}
    // Also while a button is held (a drag).
    virtual void MouseMoved(const PointerEvent&) {}
    virtual void ScrollWheel(const WheelEvent&) {}
    virtual void KeyDown(const KeyEvent&) {}
    virtual void KeyUp(const KeyEvent&) {}
    // A modifier key went down or up; modifierFlags holds the state after the change.
    virtual void FlagsChanged(const KeyEvent&) {}
    virtual void InsertText(const TextEvent&) {}

protected:
    ~IViewEvents() = default;
};

class IWindowEvents {
public:
    virtual void WindowDidResize() {}
    virtual void WindowDidMove() {}
    // False keeps the window open.
    virtual bool WindowShouldClose() { return true; }
    virtual void WindowDidBecomeKey() {}
    virtual void WindowDidResignKey() {}

protected:
    ~IWindowEvents() = default;
};

// Game controllers (any window). Indexes are as the device reports them; receivers check them.
class IControllerEvents {
public:
    virtual void ControllerButton(int controller, int button, bool pressed) = 0;
    virtual void ControllerAxis(int controller, int axis, int16_t value) = 0;
    virtual void ControllerTrigger(int controller, int trigger, uint8_t value) = 0;

protected:
    ~IControllerEvents() = default;
};

}  // namespace mrv::platform
