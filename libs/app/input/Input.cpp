// Input dispatch and the process-wide input state.
#include "app/input/Input.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/input/TouchHandlers.h"

namespace mrv {
namespace {

// Ordered key -> held map: the first 512 entries live in place, more move to the heap.
class KeyDownTable {
public:
    struct Entry {
        int key;
        bool held;
    };

    // Entries stay sorted by key without duplicates, which both binary searches rely on. A release
    // keeps its entry with held false, and releasing an unknown key adds one, so the count covers
    // keys seen rather than keys down.
    void Set(int key, bool held) {
        Entry* begin = Data();
        Entry* end = begin + m_count;
        Entry* at = std::lower_bound(begin, end, key, [](const Entry& e, int k) { return e.key < k; });
        if (at != end && at->key == key) {
            at->held = held;
            return;
        }
        // The index is taken before Grow, which moves the entries to new storage and leaves at and
        // begin pointing at the old one.
        const size_t index = size_t(at - begin);
        if (m_count == m_capacity) {
            Grow();
            begin = Data();
        }
        // Opens a gap at the sorted place: with keys 10, 20, 40 and new key 30, index is 2, one
        // entry moves up and 30 lands between 20 and 40.
        std::memmove(begin + index + 1, begin + index, (m_count - index) * sizeof(Entry));
        begin[index] = Entry{key, held};
        ++m_count;
    }

    bool IsHeld(int key) const {
        const Entry* begin = Data();
        const Entry* end = begin + m_count;
        const Entry* at = std::lower_bound(begin, end, key, [](const Entry& e, int k) { return e.key < k; });
        return at != end && at->key == key && at->held;
    }

    void Clear() { m_count = 0; }
    size_t Count() const { return m_count; }
    const Entry& At(size_t i) const { return Data()[i]; }

private:
    Entry* Data() { return m_heap ? m_heap.get() : m_inPlace; }
    const Entry* Data() const { return m_heap ? m_heap.get() : m_inPlace; }

    // Doubles the room, 512 to 1024 at first. The copy must precede the assignment to m_heap,
    // which frees any earlier heap block that Data() still reads.
    void Grow() {
        const size_t capacity = m_capacity * 2;
        std::unique_ptr<Entry[]> bigger(new Entry[capacity]);
        std::memcpy(bigger.get(), Data(), m_count * sizeof(Entry));
        m_heap = std::move(bigger);
        m_capacity = capacity;
    }

    static constexpr size_t kInPlace = 512;
    Entry m_inPlace[kInPlace];
    std::unique_ptr<Entry[]> m_heap;
    size_t m_count = 0;
    size_t m_capacity = kInPlace;
};

// Written by the OS main thread's event handling, read by the game thread: one lock for all.
struct InputState {
    std::mutex mutex;
    KeyDownTable keys;
    MouseButtonState buttons;
    MousePosition position;
    uint8_t controllerButtons[kMaxControllers][kControllerButtons] = {};
    int16_t controllerAxes[kMaxControllers][kControllerAxes] = {};
    uint8_t controllerTriggers[kMaxControllers][kControllerTriggers] = {};
};

InputState& State() {
    static InputState state;
    return state;
}

enum Button { kLeft = 0, kMiddle = 1, kRight = 2 };

void SetButton(int button, uint8_t down, float x, float y) {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.buttons[button] = down;
    s.position = MousePosition{x, y};
}

void SetMousePosition(float x, float y) {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.position = MousePosition{x, y};
}

void SetKey(int key, bool held) {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.keys.Set(key, held);
}

}  // namespace

// Within a layer, the key bindings get the key only when no listener consumed it. The current
// layer's use is not reported, so false can also mean that it took the key.
bool Input::OfferKey(KeyListeners InputLayer::*set, int key, bool pressed) {
    for (auto& [name, layer] : m_named) {
        if (layer && ((layer->*set).Fire(key) || layer->bindingMaps.DeliverKey(key, pressed))) {
            return true;
        }
    }
    InputLayer* current = CurrentLayer();
    if (current && !(current->*set).Fire(key)) {
        current->bindingMaps.DeliverKey(key, pressed);
    }
    return false;
}

// A press consumed by a named layer leaves the held-key table as it was, while one the current
// layer used is still recorded. Listeners run before the write and so do not yet see a new press
// as held.
void Input::OnKeyDown(int key) {
    if (OfferKey(&InputLayer::keyDown, key, true)) {
        return;
    }
    SetKey(key, true);
}

// The release is recorded first, whoever consumes the event, so no key stays held because a layer
// took its release.
void Input::OnKeyUp(int key) {
    SetKey(key, false);
    OfferKey(&InputLayer::keyUp, key, false);
}

void Input::OnChar(int codeUnit) { Offer(&InputLayer::character, codeUnit); }

// The owner is set before the release store, so a thread that gets the layer from BaseLayer() also
// sees its owner. The exchange makes the layer current only when there is none; a layer already
// current keeps its place.
void Input::SetBaseLayer(InputLayer* layer) {
    if (layer) {
        layer->owner.store(this, std::memory_order_relaxed);
    }
    m_base.store(layer, std::memory_order_release);
    InputLayer* none = nullptr;
    m_current.compare_exchange_strong(none, layer, std::memory_order_acq_rel);
}

void Input::AddLayer(const std::string& name, InputLayer* layer) {
    if (layer) {
        layer->owner.store(this, std::memory_order_relaxed);
    }
    m_named[name] = layer;
}

// The pointer check keeps a late removal from dropping another layer since added under the same
// name. If the removed layer was current, the base layer takes over, so events stop reaching it
// through m_current.
void Input::RemoveLayer(const std::string& name, const InputLayer* layer) {
    auto found = m_named.find(name);
    if (found == m_named.end() || found->second != layer) {
        return;
    }
    m_named.erase(found);
    if (CurrentLayer() == layer) {
        m_current.store(BaseLayer(), std::memory_order_release);
    }
}

// Removes the latest active entry equal to name, then makes the layer of the last remaining name
// current. With names menu, map, menu, popping menu leaves menu, map, and map's layer becomes
// current. A name not listed removes nothing. A null name or an empty list selects the base layer
// and leaves the list alone.
void Input::PopLayer(const char* name) {
    InputLayer* const base = BaseLayer();
    if (!name || m_activeNames.empty()) {
        m_current.store(base, std::memory_order_release);
        if (base) {
            base->owner.store(this, std::memory_order_relaxed);
        }
        return;
    }
    for (auto it = m_activeNames.rbegin(); it != m_activeNames.rend(); ++it) {
        if (*it == name) {
            // A reverse iterator's base() is one element past the one it refers to, so stepping
            // once before base() gives erase the match itself.
            m_activeNames.erase(std::next(it).base());
            break;
        }
    }
    InputLayer* current = base;
    if (!m_activeNames.empty()) {
        auto found = m_named.find(m_activeNames.back());
        // A name that is active but no longer registered falls back to the base layer.
        current = found != m_named.end() ? found->second : base;
    }
    m_current.store(current, std::memory_order_release);
    if (current) {
        current->owner.store(this, std::memory_order_relaxed);
    }
}

// The state is written before the offer, so listeners that poll it see the press. Left-button
// events go to the named layers first; middle and right ones reach the current layer only.
void Input::OnMouseDown(float x, float y) {
    SetButton(kLeft, 1, x, y);
    Offer(&InputLayer::leftDown, x, y);
}

void Input::OnMouseUp(float x, float y) {
    SetButton(kLeft, 0, x, y);
    Offer(&InputLayer::leftUp, x, y);
}

void Input::OnOtherMouseDown(float x, float y) {
    SetButton(kMiddle, 1, x, y);
    FireCurrent(&InputLayer::otherDown, x, y);
}

void Input::OnOtherMouseUp(float x, float y) {
    SetButton(kMiddle, 0, x, y);
    FireCurrent(&InputLayer::otherUp, x, y);
}

void Input::OnRightMouseDown(float x, float y) {
    SetButton(kRight, 1, x, y);
    FireCurrent(&InputLayer::rightDown, x, y);
}

void Input::OnRightMouseUp(float x, float y) {
    SetButton(kRight, 0, x, y);
    FireCurrent(&InputLayer::rightUp, x, y);
}

// The last move position follows every move, the polled position only those no named layer
// consumed, so GetLastMovePosition and GetMousePosition can differ.
void Input::OnMouseMoved(float x, float y) {
    SetLastMovePosition(x, y);
    if (Offer(&InputLayer::move, x, y)) {
        return;
    }
    SetMousePosition(x, y);
}

void Input::OnScrollWheel(float dx, float dy) {
    float x = 0, y = 0;
    GetLastMovePosition(x, y);
    Offer(&InputLayer::wheel, x, y, dx, dy);
}

// The inner block releases the state lock before the offer, because a listener that reads
// controller state takes the same non-recursive mutex and would deadlock. The table is written
// whether or not a layer consumes the event.
void Input::OnControllerButton(int controller, int button, bool pressed) {
    if (controller < 0 || unsigned(controller) >= kMaxControllers || button < 0 || button >= kControllerButtons) {
        return;
    }
    {
        InputState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.controllerButtons[controller][button] = pressed ? 1 : 0;
    }
    Offer(&InputLayer::controllerButton, controller, button, pressed);
}

void Input::OnControllerAxis(int controller, int axis, int16_t value) {
    if (controller < 0 || unsigned(controller) >= kMaxControllers || axis < 0 || axis >= kControllerAxes) {
        return;
    }
    {
        InputState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.controllerAxes[controller][axis] = value;
    }
    Offer(&InputLayer::controllerAxis, controller, axis, value);
}

void Input::OnControllerTrigger(int controller, int trigger, uint8_t value) {
    if (controller < 0 || unsigned(controller) >= kMaxControllers || trigger < 0 || trigger >= kControllerTriggers) {
        return;
    }
    {
        InputState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.controllerTriggers[controller][trigger] = value;
    }
    Offer(&InputLayer::controllerTrigger, controller, trigger, value);
}

int Input::GetTouchCount() const {
    const InputLayer* current = CurrentLayer();
    return current ? current->touches.count : 0;
}

void Input::PollTouchHandlers() {
    InputLayer* current = CurrentLayer();
    if (!current) {
        return;
    }
    for (ITouchHandler* handler : current->touchHandlers) {
        if (handler) {
            handler->Update();
        }
    }
}

// With a null input only the final clearing runs: buttons and keys are reset without telling any
// listener.
void ReleaseAllInput(Input* input) {
    InputState& s = State();
    if (input) {
        // Snapshot the held keys: OnKeyUp writes the table and may be overridden.
        constexpr size_t kBatch = 512;
        int held[kBatch];
        size_t heldCount = 0;
        std::unique_ptr<int[]> more;  // only when more than kBatch keys are held at once
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // Counting and copying share one lock, so the total still fits when the keys are
            // copied. Up to 512 held keys use the stack array; 600 would take a heap array of 600.
            size_t total = 0;
            for (size_t i = 0; i < s.keys.Count(); ++i) {
                total += s.keys.At(i).held ? 1 : 0;
            }
            int* out = held;
            if (total > kBatch) {
                more.reset(new int[total]);
                out = more.get();
            }
            for (size_t i = 0; i < s.keys.Count(); ++i) {
                if (s.keys.At(i).held) {
                    out[heldCount++] = s.keys.At(i).key;
                }
            }
        }
        const int* keys = more ? more.get() : held;
        // Runs without the lock, since OnKeyUp takes it for each key.
        for (size_t i = 0; i < heldCount; ++i) {
            input->OnKeyUp(keys[i]);
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.keys.Clear();
        }
        float x = 0, y = 0;
        input->GetLastMovePosition(x, y);
        // Tests and clears the flag in one locked step, so a button that is not held sends no
        // release. Listeners are fired after it returns, outside the lock, by the same routes as
        // ordinary button releases.
        auto release = [&](int button) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.buttons[button]) {
                return false;
            }
            s.buttons[button] = 0;
            s.position = MousePosition{x, y};
            return true;
        };
        if (release(kLeft)) {
            input->Offer(&InputLayer::leftUp, x, y);
        }
        if (release(kMiddle)) {
            input->FireCurrent(&InputLayer::otherUp, x, y);
        }
        if (release(kRight)) {
            input->FireCurrent(&InputLayer::rightUp, x, y);
        }
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.buttons = MouseButtonState{};
    s.keys.Clear();
}

bool IsKeyDown(int key) {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.keys.IsHeld(key);
}

bool IsMouseButtonDown(int button) {
    // Without this check, operator[] would answer an index such as 7 with the right button's flag.
    if (button < 0 || button > 2) {
        return false;
    }
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.buttons[button] != 0;
}

MouseButtonState GetMouseButtonState() {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.buttons;
}

MousePosition GetMousePositionState() {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.position;
}

void GetMousePosition(float& x, float& y) {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    x = s.position.x;
    y = s.position.y;
}

uint8_t GetControllerButton(unsigned controller, int button) {
    if (controller >= kMaxControllers || button < 0 || button >= kControllerButtons) {
        return 0;
    }
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.controllerButtons[controller][button];
}

void GetControllerAxis(unsigned controller, int axis, int16_t& value) {
    // Zeroed before the range check, so the caller gets a defined value for an index outside the
    // table too.
    value = 0;
    if (controller >= kMaxControllers || axis < 0 || axis >= kControllerAxes) {
        return;
    }
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    value = s.controllerAxes[controller][axis];
}

void GetControllerTrigger(unsigned controller, int trigger, uint8_t& value) {
    value = 0;
    if (controller >= kMaxControllers || trigger < 0 || trigger >= kControllerTriggers) {
        return;
    }
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    value = s.controllerTriggers[controller][trigger];
}

size_t KeyDownTableSize() {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.keys.Count();
}

void ResetInputStateForTests() {
    InputState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.keys.Clear();
    s.buttons = MouseButtonState{};
    s.position = MousePosition{};
    std::memset(s.controllerButtons, 0, sizeof(s.controllerButtons));
    std::memset(s.controllerAxes, 0, sizeof(s.controllerAxes));
    std::memset(s.controllerTriggers, 0, sizeof(s.controllerTriggers));
}

}  // namespace mrv
