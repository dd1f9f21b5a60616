// Feeds the platform's game-controller events into an Input's controller sets and tables.
#pragma once

#include "platform/WindowEvents.h"

namespace mrv {

class Input;

class ControllerInput final : public platform::IControllerEvents {
public:
    // Registers with the event loop; the destructor unregisters.
    explicit ControllerInput(Input* input);
    ~ControllerInput();
    ControllerInput(const ControllerInput&) = delete;
    ControllerInput& operator=(const ControllerInput&) = delete;

    void ControllerButton(int controller, int button, bool pressed) override;
    void ControllerAxis(int controller, int axis, int16_t value) override;
    void ControllerTrigger(int controller, int trigger, uint8_t value) override;

private:
    Input* m_input;
};

}  // namespace mrv
