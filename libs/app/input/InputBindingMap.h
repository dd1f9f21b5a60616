// Key bindings of one receiver: a key-down and a key-up map from key codes to lists of
// actions, each delivered as {group, action} to the map's action listeners.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "app/input/EventListeners.h"

namespace mrv {

struct InputAction {
    int32_t group = 0;
    int32_t action = 0;
};

using ActionListeners = EventListeners<bool(const InputAction& action)>;

class InputBindingMap {
public:
    InputBindingMap() = default;
    InputBindingMap(const InputBindingMap&) = delete;
    InputBindingMap& operator=(const InputBindingMap&) = delete;

    // Appends an action to the key's list for presses (pressed) or releases.
    void Bind(int key, bool pressed, InputAction action);
    void Unbind(int key, bool pressed);
    void ClearBindings();

    // Delivers every action bound to the key's press or release; true when a listener took one.
    bool DeliverKey(int key, bool pressed);
    // Delivers one action to the listeners.
    bool Deliver(const InputAction& action) { return actions.Fire(action); }

    ActionListeners actions;

private:
    std::mutex m_mutex;
    std::map<int, std::vector<InputAction>> m_down;
    std::map<int, std::vector<InputAction>> m_up;
};

// The binding maps of one input layer (not owned), each under the set's mutex.
class BindingMapSet {
public:
    void Add(InputBindingMap* map);
    void Remove(InputBindingMap* map);
    void Clear();
    size_t Count();
    // Offers the key to each map in turn until one consumes it.
    bool DeliverKey(int key, bool pressed);

private:
    std::mutex m_mutex;
    std::set<InputBindingMap*> m_maps;
};

}  // namespace mrv
