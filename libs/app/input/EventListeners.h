// A set of input callbacks of one kind, fired until one of them consumes the event.
#pragma once

#include <functional>
#include <mutex>
#include <unordered_set>

namespace mrv {

// Holds pointers to callables it does not own. Fire visits them in the set's own order (not
// registration order) under the set's mutex; a callable must not add to or remove from the
// set that is calling it.
template <typename Signature>
class EventListeners;

template <typename... Args>
class EventListeners<bool(Args...)> {
public:
    using Callback = std::function<bool(Args...)>;

    EventListeners() { m_listeners.max_load_factor(1.0f); }
    EventListeners(const EventListeners&) = delete;
    EventListeners& operator=(const EventListeners&) = delete;

    void Add(Callback* listener) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners.insert(listener);
    }

    void Remove(Callback* listener) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners.erase(listener);
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners.clear();
    }

    // True as soon as one listener returns true; false when none does or the set is empty.
    // Calling an empty callable is a programming error (std::function aborts the process,
    // since nothing catches its exception).
    bool Fire(Args... args) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Callback* listener : m_listeners) {
            if (listener && (*listener)(args...)) {
                return true;
            }
        }
        return false;
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listeners.size();
    }

private:
    std::mutex m_mutex;
    std::unordered_set<Callback*> m_listeners;
};

}  // namespace mrv
