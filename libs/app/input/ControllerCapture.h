// The game's controller: four axes, two triggers, sixteen buttons and a ring of button changes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "app/input/InputLayer.h"

namespace mrv {

struct ControllerButtonEvent {
    int32_t button = 0;
    bool pressed = false;
};

class ControllerCapture {
public:
    static constexpr uint32_t kRingSlots = 16;
    static constexpr int kButtons = 16;
    static constexpr int kAxes = 4;
    static constexpr int kTriggers = 2;

    explicit ControllerCapture(InputLayer& layer);
    ~ControllerCapture();
    ControllerCapture(const ControllerCapture&) = delete;
    ControllerCapture& operator=(const ControllerCapture&) = delete;

    bool PeekButtonEvent(ControllerButtonEvent& out);
    uint32_t PopButtonEvent();

    int32_t ButtonsHeld();
    bool IsButtonDown(int button);
    int16_t Axis(int axis);
    uint8_t Trigger(int trigger);

    // Events with an index outside the capture's tables are ignored (and not consumed).
    bool OnButton(int controller, int button, bool pressed);
    bool OnAxis(int controller, int axis, int16_t value);
    bool OnTrigger(int controller, int trigger, uint8_t value);

private:
    InputLayer* m_layer;
    std::function<bool(int, int, int16_t)> m_onAxis;
    std::function<bool(int, int, bool)> m_onButton;
    std::function<bool(int, int, uint8_t)> m_onTrigger;
    std::mutex m_mutex;  // taken after a listener set's mutex, never before one
    int32_t m_buttonsHeld = 0;
    uint8_t m_buttonDown[kButtons] = {};
    ControllerButtonEvent m_ring[kRingSlots];
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    int16_t m_axes[kAxes] = {};
    uint8_t m_triggers[kTriggers] = {};
};

}  // namespace mrv
