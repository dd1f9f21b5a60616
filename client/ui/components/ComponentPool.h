// The object pools of the frequent component types: per class one fixed pool of units (the
// shared-ownership record followed by the component), sized by the class's type byte. A full
// pool hands out heap units; a unit goes back when the last strong and weak reference are gone.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/container/SharedObjectPool.h"

namespace mrv {

// Units of the pool of a type byte; 0 for types whose components live on the heap.
inline constexpr int32_t ComponentPoolCapacity(uint8_t type)
{
    switch (type) {
        case 0: return 7168;
        case 3: return 4096;
        case 4: return 6144;
        case 5: return 20480;
        case 6: return 48;
        case 9: return 256;
        case 10: return 256;
        case 11: return 7168;
        case 12: return 128;
        case 13: return 128;
        case 15: return 7168;
        case 16: return 128;
        default: return 0;
    }
}

// The name a type's pool carries.
inline constexpr const char* ComponentPoolName(uint8_t type)
{
    switch (type) {
        case 0: return "ContainerComponentPool";
        case 3: return "RectangleComponentPool";
        case 4: return "TextComponentPool";
        case 5: return "GraphicComponentPool";
        case 6: return "ModelComponentPool";
        case 9: return "LineComponentPool";
        case 10: return "ButtonComponentPool";
        case 11: return "StackLayoutComponentPool";
        case 12: return "CheckBoxComponentPool";
        case 13: return "InputFieldComponentPool";
        case 15: return "GridLayoutComponentPool";
        case 16: return "DropDownComponentPool";
        default: return "ComponentHeap";
    }
}

// The pool of component class T (T::kType names its type), made on first use.
template <typename T>
SharedObjectPool<T>& ComponentPool()
{
    static SharedObjectPool<T> pool(ComponentPoolName(T::kType), ComponentPoolCapacity(T::kType));
    return pool;
}

// A new component of class T from its pool (the heap when the pool is full or the type has none).
template <typename T, typename... Args>
std::shared_ptr<T> MakePooledComponent(Args&&... args)
{
    if constexpr (ComponentPoolCapacity(T::kType) == 0) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    } else {
        return ComponentPool<T>().Create(std::forward<Args>(args)...);
    }
}

}  // namespace mrv
