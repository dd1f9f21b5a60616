// The keyboard focus face of the components that edit text or open a list (the text field and
// the drop-down). The interface manager holds the focus as a weak reference; the components
// implement this as their second base.
#pragma once

#include <cstdint>
#include <memory>

#include "app/input/KeyboardCapture.h"

namespace mrv {

class Component;
struct ComponentDrawArgs;

// One key or character record of the tick as the interfaces see it.
using KeyInputEvent = KeyEvent;

class IKeyboardFocus {
public:
    virtual ~IKeyboardFocus() = default;

    // The component that owns this focus face.
    virtual std::shared_ptr<Component> GetComponent() = 0;
    // True when `component` is the owning component.
    virtual bool IsOwnComponent(const Component* component) const = 0;
    // Draws what the focus shows over the interfaces (the drop-down's open list); called by the
    // frame after the interface tree. Nothing by default.
    virtual void DrawOverlay(ComponentDrawArgs&) {}
    // Per-tick step, called by the update after the interaction walk.
    virtual void Tick() = 0;
    // Called by the manager's ClearKeyboardFocus.
    virtual void OnFocusLost() = 0;
    // True when the point (interface units) belongs to the focused component's own area.
    virtual bool ContainsPoint(int32_t x, int32_t y) = 0;
    // True when the event was consumed.
    virtual bool HandleKeyEvent(const KeyInputEvent& event) = 0;
    // True when key events go to the focus now.
    virtual bool TakesKeyEvents() = 0;
    // Called by the manager's SetKeyboardFocus, also when it already held the focus.
    virtual void OnFocusGained() = 0;
};

// The interface runtime's focus holder as the components reach it (through the component
// services). SetKeyboardFocus tells the previous focus it lost focus and the new one it gained
// it; ClearKeyboardFocus drops the focus and tells it that it lost focus.
class IKeyboardFocusHolder {
public:
    virtual void SetKeyboardFocus(const std::shared_ptr<IKeyboardFocus>& focus) = 0;
    virtual void ClearKeyboardFocus() = 0;

protected:
    ~IKeyboardFocusHolder() = default;
};

}  // namespace mrv
