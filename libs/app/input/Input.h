// The input dispatcher: offers each window event to the named layers, then to the current
// layer, and keeps the process-wide held-key, button, pointer and controller state.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/input/InputLayer.h"

namespace mrv {

// The key left of 1, sent before its own key code.
inline constexpr int kConsoleKey = 7331;
// Name under which the developer console registers its layer.
inline constexpr const char* kConsoleLayerName = "2console";

inline constexpr unsigned kMaxControllers = 4;
inline constexpr int kControllerButtons = 16;
inline constexpr int kControllerAxes = 4;
inline constexpr int kControllerTriggers = 2;

// Event operations run on the OS main thread (the window's event loop). Layers are added and
// popped there too; listener sets may change on any thread. The current and base layers and the
// last move position are atomics: the game thread sets the base layer while the window already
// delivers events, and other threads read the touch count and the last move position.
class Input {
public:
    Input() = default;
    virtual ~Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    virtual void OnKeyDown(int key);
    virtual void OnKeyUp(int key);
    virtual void OnChar(int codeUnit);

    void SetBaseLayer(InputLayer* layer);
    void AddLayer(const std::string& name, InputLayer* layer);
    void PopLayer(const char* name);
    // Forgets the named layer when it is still the one registered under the name.
    void RemoveLayer(const std::string& name, const InputLayer* layer);

    void OnMouseDown(float x, float y);
    void OnMouseUp(float x, float y);
    void OnOtherMouseDown(float x, float y);
    void OnOtherMouseUp(float x, float y);
    void OnRightMouseDown(float x, float y);
    void OnRightMouseUp(float x, float y);
    void OnMouseMoved(float x, float y);
    void OnScrollWheel(float dx, float dy);

    // Controller events as a device reports them: indexes outside the tables are dropped.
    void OnControllerButton(int controller, int button, bool pressed);
    void OnControllerAxis(int controller, int axis, int16_t value);
    void OnControllerTrigger(int controller, int trigger, uint8_t value);

    // Touches of the current layer (0 without one) and its handlers' polling.
    int GetTouchCount() const;
    void PollTouchHandlers();

    InputLayer* CurrentLayer() const { return m_current.load(std::memory_order_acquire); }
    InputLayer* BaseLayer() const { return m_base.load(std::memory_order_acquire); }
    // Most recent last; whoever activates a named layer appends its name here.
    std::vector<std::string>& ActiveLayerNames() { return m_activeNames; }
    void GetLastMovePosition(float& x, float& y) const {
        const uint64_t both = m_lastMove.load(std::memory_order_relaxed);
        x = std::bit_cast<float>(uint32_t(both));
        y = std::bit_cast<float>(uint32_t(both >> 32));
    }

    // Offers an event to the named layers in name order, then (when none consumed it) to the
    // current layer. True when a named layer consumed it.
    template <typename Set, typename... A>
    bool Offer(Set InputLayer::*set, A... args) {
        for (auto& [name, layer] : m_named) {
            if (layer && (layer->*set).Fire(args...)) {
                return true;
            }
        }
        if (InputLayer* current = CurrentLayer()) {
            (current->*set).Fire(args...);
        }
        return false;
    }

    // As Offer for a key event, each layer's key bindings taking the key after its listeners.
    bool OfferKey(KeyListeners InputLayer::*set, int key, bool pressed);

    // Fires a set of every named layer, then of the current layer, ignoring the results.
    template <typename Set, typename... A>
    void Broadcast(Set InputLayer::*set, A... args) {
        for (auto& [name, layer] : m_named) {
            if (layer) {
                (layer->*set).Fire(args...);
            }
        }
        if (InputLayer* current = CurrentLayer()) {
            (current->*set).Fire(args...);
        }
    }

    // Fires a set of the current layer only.
    template <typename Set, typename... A>
    void FireCurrent(Set InputLayer::*set, A... args) {
        if (InputLayer* current = CurrentLayer()) {
            (current->*set).Fire(args...);
        }
    }

private:
    void SetLastMovePosition(float x, float y) {
        m_lastMove.store(uint64_t(std::bit_cast<uint32_t>(x)) | uint64_t(std::bit_cast<uint32_t>(y)) << 32,
                         std::memory_order_relaxed);
    }

    std::atomic<InputLayer*> m_current{nullptr};
    std::atomic<InputLayer*> m_base{nullptr};
    std::map<std::string, InputLayer*> m_named;
    std::vector<std::string> m_activeNames;
    // x in the low half, y in the high half: one word, so a reader sees one move's pair.
    std::atomic<uint64_t> m_lastMove{0};
};

// The process-wide button flags and pointer position the mouse operations, the touch emulation
// and ReleaseAllInput write (on the OS main thread) and any thread reads.
struct MouseButtonState {
    uint8_t left = 0;
    uint8_t middle = 0;
    uint8_t right = 0;
    // 0 left, 1 middle, 2 right.
    uint8_t& operator[](int button) { return button == 0 ? left : button == 1 ? middle : right; }
    uint8_t operator[](int button) const { return button == 0 ? left : button == 1 ? middle : right; }
};

struct MousePosition {
    float x = 0;
    float y = 0;
};

// Releases every held key (through the input's OnKeyUp) and button (at the last move position),
// then forgets all held keys. Null input only forgets the keys.
void ReleaseAllInput(Input* input);

// Readable on any thread.
bool IsKeyDown(int key);
// 0 left, 1 middle, 2 right.
bool IsMouseButtonDown(int button);
void GetMousePosition(float& x, float& y);
MouseButtonState GetMouseButtonState();
MousePosition GetMousePositionState();
uint8_t GetControllerButton(unsigned controller, int button);
void GetControllerAxis(unsigned controller, int axis, int16_t& value);
void GetControllerTrigger(unsigned controller, int trigger, uint8_t& value);

// Number of keys in the held-key table (held or not), for tests.
size_t KeyDownTableSize();
// Zeroes buttons, position and controller tables and empties the key table, for tests.
void ResetInputStateForTests();

}  // namespace mrv
