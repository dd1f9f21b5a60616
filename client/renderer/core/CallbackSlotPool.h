// A fixed pool of draw callbacks of one type: Size slots in one 16-byte aligned block, made at
// the first use and freed at process exit. The slots in use come first in the order array, with
// each slot's place in it; a callback asked for while every slot is taken comes from the heap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace mrv {

template <typename T, int32_t Size>
class CallbackSlotPool {
public:
    static constexpr int32_t kSize = Size;

    // Destroys the callbacks in use and resets the order; builds the storage the first time.
    static void Reset()
    {
        DestroyInUse();
        State& s = s_state;
        if (s.size == Size) return;
        ::operator delete(s.storage, std::align_val_t(16));
        delete[] s.order;
        delete[] s.position;
        s.storage = static_cast<T*>(::operator new(sizeof(T) * Size, std::align_val_t(16)));
        s.order = new int32_t[Size];
        s.position = new int32_t[Size];
        s.size = Size;
        for (int32_t i = 0; i < Size; ++i) s.order[i] = s.position[i] = i;
        s.count = 0;
    }
    // At process exit: destroys the callbacks in use and frees the storage.
    static void Destroy()
    {
        DestroyInUse();
        delete[] s_state.position;
        delete[] s_state.order;
        ::operator delete(s_state.storage, std::align_val_t(16));
        s_state = State{};
    }
    static int32_t Count() { return s_state.count; }
    static bool Holds(const T* callback)
    {
        return s_state.storage != nullptr && callback >= s_state.storage && callback < s_state.storage + s_state.size;
    }
    // A new callback in the first free slot, or from the heap when every slot is taken.
    static T* Make()
    {
        Ensure();
        State& s = s_state;
        if (s.count < s.size) {
            const int32_t slot = s.order[s.count];
            s.position[slot] = s.count;
            ++s.count;
            return new (&s.storage[slot]) T();
        }
        return new T();
    }
    // Destroys the callback and gives its slot back (deletes it when it came from the heap).
    static void Free(T* callback)
    {
        Ensure();
        if (!Holds(callback)) {
            delete callback;
            return;
        }
        State& s = s_state;
        const int32_t slot = int32_t(callback - s.storage);
        const int32_t place = s.position[slot];
        callback->~T();
        const int32_t last = s.order[s.count - 1];
        s.position[last] = place;
        s.order[place] = last;
        s.order[s.count - 1] = slot;
        --s.count;
    }

private:
    struct State {
        T* storage = nullptr;
        int32_t* order = nullptr;
        int32_t* position = nullptr;
        int32_t count = 0;
        int32_t size = 0;
    };
    static inline State s_state;
    static inline std::once_flag s_once;

    static void Ensure()
    {
        std::call_once(s_once, [] {
            Reset();
            std::atexit(&Destroy);
        });
    }
    static void DestroyInUse()
    {
        State& s = s_state;
        for (int32_t i = 0; i < s.count; ++i) s.storage[s.order[i]].~T();
        for (int32_t i = 0; i < s.size; ++i) s.order[i] = i;
        s.count = 0;
    }
};

}  // namespace mrv
