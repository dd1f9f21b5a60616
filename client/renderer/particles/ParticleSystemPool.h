// The process-wide pool the models' particle systems come from: 64 slots of 16-byte alignment,
// taken and returned under its mutex; past them systems come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

class ParticleSystem;

// Releases the system a handle holds: marker high byte 1 (a heap system) deletes it, 0 destroys
// it and returns its slot.
void ReleasePooledModelRenderable(uint16_t marker, ParticleSystem* system);
// New storage of capacity slots at the alignment (a power of two; at least the system's own).
// Refused (false) while a system lives in a slot: its handle would point into freed storage.
bool ResetRenderablePool(int32_t capacity, size_t alignment);
size_t ParticleSystemPoolCapacity();

}  // namespace mrv
