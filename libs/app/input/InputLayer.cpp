// Clearing an input layer.
#include "app/input/InputLayer.h"

namespace mrv {

// Empties the layer one member after another, with no lock spanning the whole sequence. Binding
// maps and touch handlers are only dropped, not destroyed, and the owner pointer keeps its value.
void InputLayer::ClearListeners() {
    leftDown.Clear();
    leftUp.Clear();
    otherDown.Clear();
    otherUp.Clear();
    rightDown.Clear();
    rightUp.Clear();
    move.Clear();
    wheel.Clear();
    keyDown.Clear();
    keyUp.Clear();
    character.Clear();
    touchDown.Clear();
    extra12.Clear();
    extra13.Clear();
    extra14.Clear();
    extra15.Clear();
    controllerButton.Clear();
    controllerAxis.Clear();
    controllerTrigger.Clear();
    extra19.Clear();
    extra20.Clear();
    extra21.Clear();
    bindingMaps.Clear();
    touches.Reset();
    touchHandlers.clear();
}

}  // namespace mrv
