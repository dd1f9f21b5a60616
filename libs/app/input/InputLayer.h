// One layer of input listeners: a listener set per event kind, the layer's touches and its
// touch handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "app/input/EventListeners.h"
#include "app/input/InputBindingMap.h"

namespace mrv {

class Input;
class ITouchHandler;

using PointerListeners = EventListeners<bool(float x, float y)>;
using WheelListeners = EventListeners<bool(float x, float y, float dx, float dy)>;
using KeyListeners = EventListeners<bool(int key)>;
using CharListeners = EventListeners<bool(int codeUnit)>;
using TouchPressListeners = EventListeners<bool(uint64_t touchId, float x, float y)>;
// The first argument is the controller the event came from.
using ControllerButtonListeners = EventListeners<bool(int controller, int button, bool pressed)>;
using ControllerAxisListeners = EventListeners<bool(int controller, int axis, int16_t value)>;
using ControllerTriggerListeners = EventListeners<bool(int controller, int trigger, uint8_t value)>;
// Sets whose payload belongs to the code that registers on them.
using PayloadListeners = EventListeners<bool(const void* payload)>;

struct TouchSlot {
    static constexpr int32_t kFree = -1;
    int32_t id = kFree;
    float x = 0;
    float y = 0;
    uint64_t carried = 0;
};

struct TouchState {
    static constexpr size_t kSlots = 256;
    int32_t count = 0;
    std::vector<TouchSlot> slots = std::vector<TouchSlot>(kSlots);

    void Reset() {
        count = 0;
        for (TouchSlot& slot : slots) {
            slot = TouchSlot{};
        }
    }
};

class InputLayer {
public:
    InputLayer() = default;
    InputLayer(const InputLayer&) = delete;
    InputLayer& operator=(const InputLayer&) = delete;

    // Empties every set (each under its own mutex), the binding maps, the touches and the touch
    // handlers.
    void ClearListeners();

    std::atomic<Input*> owner{nullptr};

    PointerListeners leftDown;     // 0
    PointerListeners leftUp;       // 1
    PointerListeners otherDown;    // 2
    PointerListeners otherUp;      // 3
    PointerListeners rightDown;    // 4
    PointerListeners rightUp;      // 5
    PointerListeners move;         // 6
    WheelListeners wheel;          // 7
    KeyListeners keyDown;          // 8
    KeyListeners keyUp;            // 9
    CharListeners character;       // 10
    TouchPressListeners touchDown;  // 11
    PayloadListeners extra12;
    PayloadListeners extra13;
    PayloadListeners extra14;
    PayloadListeners extra15;
    ControllerButtonListeners controllerButton;    // 16
    ControllerAxisListeners controllerAxis;        // 17
    ControllerTriggerListeners controllerTrigger;  // 18
    PayloadListeners extra19;
    PayloadListeners extra20;
    PayloadListeners extra21;

    // The receiver's key bindings (not owned).
    BindingMapSet bindingMaps;

    TouchState touches;
    // Ordered by address; not owned.
    std::set<ITouchHandler*> touchHandlers;
};

}  // namespace mrv
