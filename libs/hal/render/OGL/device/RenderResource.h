// Header of every HAL object that recorded commands may name: the context generation it was
// made in and whether it takes part in the destroyed-resource check.
#pragma once

#include <cstdint>

namespace mrv {

class RenderResource {
public:
    RenderResource();
    // A copy is a new object at a new address: it gets its own header.
    RenderResource(const RenderResource&);
    // The header stays with the object; only derived values are assigned.
    RenderResource& operator=(const RenderResource&) { return *this; }
    ~RenderResource();

    // Off the render thread of a deferring main context: enters this address in its
    // destroyed-resource table (or takes it out again).
    void NoteDestroyed() const;
    void NoteCreated() const;

    uint64_t m_generation;
    bool m_tracked = true;
};

// Called with every HAL object's header as it is destroyed (for tables keyed by object, such
// as the uniform state of programs); one hook, set once.
using ResourceDestroyedHook = void (*)(const RenderResource* resource);
void SetResourceDestroyedHook(ResourceDestroyedHook hook);

}  // namespace mrv
