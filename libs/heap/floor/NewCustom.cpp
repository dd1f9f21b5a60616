// The replaced global allocation operators: every form goes through the allocator stack, so
// nothing in the process bypasses it. The runtime floor links them into every executable.
#include "heap/NewCustom.h"

#include <new>

using mrv::AllocateSequence;
using mrv::kDefaultNewAlignment;
using mrv::ReleaseSequence;

// Routes the global new and delete forms to two functions, AllocateSequence and ReleaseSequence.
// Forms without an alignment argument ask for kDefaultNewAlignment, and the others pass theirs on.
// Array and scalar forms are treated alike, so a block carries no mark of which form made it. Each
// delete hands over the pointer alone, which means the release side must manage without the size
// or alignment.
void* operator new(std::size_t size) { return AllocateSequence(size, kDefaultNewAlignment); }
void* operator new[](std::size_t size) { return AllocateSequence(size, kDefaultNewAlignment); }
// The sequence never returns null (failure is fatal), so the nothrow forms are the same.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateSequence(size, kDefaultNewAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateSequence(size, kDefaultNewAlignment);
}
// The compiler picks the align_val_t forms for types whose alignment exceeds the default for new.
// The value is passed on as given, with no lower bound applied here.
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateSequence(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateSequence(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateSequence(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateSequence(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* pointer) noexcept { ReleaseSequence(pointer); }
void operator delete[](void* pointer) noexcept { ReleaseSequence(pointer); }
// The size is dropped, so sized and unsized deletes behave the same.
void operator delete(void* pointer, std::size_t) noexcept { ReleaseSequence(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { ReleaseSequence(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { ReleaseSequence(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { ReleaseSequence(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { ReleaseSequence(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { ReleaseSequence(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { ReleaseSequence(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { ReleaseSequence(pointer); }
// A new expression calls this form by itself when a constructor throws after the matching nothrow
// aligned allocation.
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseSequence(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseSequence(pointer);
}
