// Demangling of C++ symbol names, and cut copies of names, into caller storage.
#pragma once

#include <cstddef>

namespace mrv {

// Writes the demangled form of name (at most capacity - 1 characters) to out; names that are
// not C++ names, or do not demangle, are copied as they are. With crashRoad set nothing is
// allocated (the demangler writes through a callback into out), and names whose working
// arrays would be large for a signal stack stay mangled.
void DemangleSymbol(const char* name, char* out, size_t capacity, bool crashRoad);
// A type's mangled name (std::type_info::name(), "St12system_error") readable, without
// allocation; the name as it is when it does not demangle.
void DemangleTypeName(const char* name, char* out, size_t capacity);

// Copies text to out, cut to capacity - 1 characters (capacity > 0); allocation-free, for the
// crash road.
void CopyCut(char* out, size_t capacity, const char* text);

}  // namespace mrv
