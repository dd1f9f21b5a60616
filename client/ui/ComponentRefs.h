// A run's active component (ComponentRef, kept by the execution state) resolved from a packed id
// (interface id << 16 | component index, -1 for none) over the interface list.
#pragma once

#include <cstdint>
#include <memory>

#include "core/config/ProductTables.h"

namespace mrv {

class Component;
class Interface;
class InterfaceList;

// The active component of the component instructions: the component and the interface that
// holds it, both kept alive while the run works on them.
struct ComponentRef {
    std::shared_ptr<Component> component;
    std::shared_ptr<Interface> interface;

    void Clear()
    {
        component.reset();
        interface.reset();
    }

    // Ready: the slot's component (possibly empty) and its interface are taken; Missing (id -1,
    // no such interface, an index past the slots): the reference is cleared; Pending (the
    // interface still loading): the reference stays as it was.
    const ArchiveStatus* Resolve(InterfaceList& interfaces, uint32_t packedId);
    // The dynamic child childIndex of the container at packedId. Ready with the child and the
    // interface; anything else (id -1, an interface missing or not loaded, no component, not a
    // container, no such child) clears the reference and answers Missing.
    const ArchiveStatus* ResolveChild(InterfaceList& interfaces, uint32_t packedId, int32_t childIndex);
};

}  // namespace mrv
