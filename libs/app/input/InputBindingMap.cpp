// Key bindings and their delivery.
#include "app/input/InputBindingMap.h"

namespace mrv {

// Keeps a list of actions per key code, one map for presses and one for releases, and turns a
// delivered key into calls on the action listeners. A map set walks its maps in pointer order and
// stops at the first that reports the key taken, holding its own mutex throughout.
void InputBindingMap::Bind(int key, bool pressed, InputAction action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    (pressed ? m_down : m_up)[key].push_back(action);
}

void InputBindingMap::Unbind(int key, bool pressed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    (pressed ? m_down : m_up).erase(key);
}

void InputBindingMap::ClearBindings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_down.clear();
    m_up.clear();
}

bool InputBindingMap::DeliverKey(int key, bool pressed) {
    std::vector<InputAction> bound;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& map = pressed ? m_down : m_up;
        auto it = map.find(key);
        if (it == map.end()) {
            return false;
        }
        // Copying the list lets the lock go before listeners run, so a listener can bind or unbind
        // on this map without deadlock.
        bound = it->second;
    }
    bool taken = false;
    for (const InputAction& action : bound) {
        // Fire stands left of the || so that each bound action is delivered even after one was
        // taken.
        taken = actions.Fire(action) || taken;
    }
    return taken;
}

void BindingMapSet::Add(InputBindingMap* map) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maps.insert(map);
}

void BindingMapSet::Remove(InputBindingMap* map) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maps.erase(map);
}

void BindingMapSet::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maps.clear();
}

size_t BindingMapSet::Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maps.size();
}

bool BindingMapSet::DeliverKey(int key, bool pressed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (InputBindingMap* map : m_maps) {
        if (map && map->DeliverKey(key, pressed)) {
            return true;
        }
    }
    return false;
}

}  // namespace mrv
