// Controller capture: merged state of every controller and its button-change ring.
#include "app/input/ControllerCapture.h"

namespace mrv {

// Hooks three callables that capture this into a layer's controller sets. Each fired event lands
// in a handler that ignores the controller number, so all devices write the same tables. Readers
// poll those tables, or step through button changes with a peek followed by a pop. One mutex
// covers both sides. The layer must outlive this object, whose destructor unhooks the callables.
ControllerCapture::ControllerCapture(InputLayer& layer)
    : m_layer(&layer),
      m_onAxis([this](int c, int axis, int16_t v) { return OnAxis(c, axis, v); }),
      m_onButton([this](int c, int button, bool pressed) { return OnButton(c, button, pressed); }),
      m_onTrigger([this](int c, int trigger, uint8_t v) { return OnTrigger(c, trigger, v); }) {
    m_layer->controllerAxis.Add(&m_onAxis);
    m_layer->controllerButton.Add(&m_onButton);
    m_layer->controllerTrigger.Add(&m_onTrigger);
}

// Remove waits on the set's mutex, so a Fire still running ends before the callables are
// destroyed.
ControllerCapture::~ControllerCapture() {
    m_layer->controllerAxis.Remove(&m_onAxis);
    m_layer->controllerButton.Remove(&m_onButton);
    m_layer->controllerTrigger.Remove(&m_onTrigger);
}

bool ControllerCapture::OnButton(int, int button, bool pressed) {
    if (button < 0 || button >= kButtons) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buttonsHeld += pressed ? 1 : -1;
    m_buttonDown[button] = pressed ? 1 : 0;
    m_ring[m_write] = ControllerButtonEvent{button, pressed};
    m_write = (m_write + 1) % kRingSlots;
    // Equal indexes mean an empty ring, so a write that catches up drops the oldest change and the
    // ring holds 15. With read 0 and write 15, one more change wraps write to 0 and moves read to
    // 1.
    if (m_write == m_read) {
        m_read = (m_read + 1) % kRingSlots;
    }
    return true;
}

bool ControllerCapture::OnAxis(int, int axis, int16_t value) {
    if (axis < 0 || axis >= kAxes) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_axes[axis] = value;
    return true;
}

bool ControllerCapture::OnTrigger(int, int trigger, uint8_t value) {
    if (trigger < 0 || trigger >= kTriggers) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_triggers[trigger] = value;
    return true;
}

bool ControllerCapture::PeekButtonEvent(ControllerButtonEvent& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_read == m_write) {
        return false;
    }
    out = m_ring[m_read];
    return true;
}

// Returns the read index after the step; on an empty ring it stays put.
uint32_t ControllerCapture::PopButtonEvent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_read != m_write) {
        m_read = (m_read + 1) % kRingSlots;
    }
    return m_read;
}

int32_t ControllerCapture::ButtonsHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buttonsHeld;
}

bool ControllerCapture::IsButtonDown(int button) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return button >= 0 && button < kButtons && m_buttonDown[button];
}

int16_t ControllerCapture::Axis(int axis) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return axis >= 0 && axis < kAxes ? m_axes[axis] : 0;
}

uint8_t ControllerCapture::Trigger(int trigger) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return trigger >= 0 && trigger < kTriggers ? m_triggers[trigger] : 0;
}

}  // namespace mrv
