// A run's active component (ComponentRef, kept by the execution state) resolved from a packed id
// (interface id << 16 | component index, -1 for none) over the interface list; the script room
// declares the pair, the interface runtime that knows interfaces resolves it.
#pragma once

#include <cstdint>

#include "client/script/ScriptState.h"
#include "core/config/ProductTables.h"

namespace mrv {

class InterfaceList;

// Ready: the slot's component (possibly empty) and its interface are taken; Missing (id -1, no
// such interface, an index past the slots): the reference is cleared; Pending (the interface
// still loading): the reference stays as it was.
const ArchiveStatus* ResolveComponentRef(ComponentRef& ref, InterfaceList& interfaces, uint32_t packedId);
// The dynamic child childIndex of the container at packedId. Ready with the child and the
// interface; anything else (id -1, an interface missing or not loaded, no component, not a
// container, no such child) clears the reference and answers Missing.
const ArchiveStatus* ResolveComponentRefChild(ComponentRef& ref, InterfaceList& interfaces, uint32_t packedId,
                                              int32_t childIndex);

}  // namespace mrv
