// The process's first static initialiser: placed in .preinit_array, it runs before the
// initialisers of every shared library and of the program itself.
#include "core/runtime/ProcessRuntime.h"

namespace {

void RunFirst(int, char**, char**) { mrv::InitProcessRuntime(); }

__attribute__((section(".preinit_array"), used)) void (*const g_firstInitialiser)(int, char**, char**) = &RunFirst;

}  // namespace
