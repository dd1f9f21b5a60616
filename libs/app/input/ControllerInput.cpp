// Controller events from the event loop into the input dispatcher.
#include "app/input/ControllerInput.h"

#include "app/input/Input.h"
#include "platform/EventLoop.h"

namespace mrv {

// Passes each platform controller event on unchanged to the Input, whose handlers check the
// indexes. Construction makes this object the event loop's controller receiver and destruction
// sets that receiver to null; with a null Input, events are dropped.
ControllerInput::ControllerInput(Input* input) : m_input(input) { platform::SetControllerEvents(this); }

ControllerInput::~ControllerInput() { platform::SetControllerEvents(nullptr); }

void ControllerInput::ControllerButton(int controller, int button, bool pressed) {
    if (m_input) m_input->OnControllerButton(controller, button, pressed);
}

void ControllerInput::ControllerAxis(int controller, int axis, int16_t value) {
    if (m_input) m_input->OnControllerAxis(controller, axis, value);
}

void ControllerInput::ControllerTrigger(int controller, int trigger, uint8_t value) {
    if (m_input) m_input->OnControllerTrigger(controller, trigger, value);
}

}  // namespace mrv
