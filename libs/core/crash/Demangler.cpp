// Demangling: the C++ runtime's __cxa_demangle normally, libiberty's callback demangler (the
// same engine, without allocation) on the crash road.
#include "core/crash/Demangler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

// libiberty's basename prototype clashes with glibc's C++ one; we use neither.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

namespace mrv {

namespace {

// The demangler keeps its working arrays on the stack, sized by the name's length.
constexpr size_t kCrashRoadMaxMangledLength = 256;

struct Sink {
    char* out;
    size_t capacity;
    size_t size;
};

void AppendDemangled(const char* text, size_t length, void* opaque)
{
    auto* sink = static_cast<Sink*>(opaque);
    const size_t room = sink->capacity - 1 - sink->size;
    if (length > room) {
        length = room;
    }
    std::memcpy(sink->out + sink->size, text, length);
    sink->size += length;
    sink->out[sink->size] = '\0';
}

// libiberty's callback demangler into out; false when the name is too long or does not demangle.
bool DemangleWithoutAllocation(const char* name, char* out, size_t capacity)
{
    if (std::strlen(name) > kCrashRoadMaxMangledLength) {
        return false;
    }
    Sink sink{out, capacity, 0};
    out[0] = '\0';
    return cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_ANSI | DMGL_TYPES, AppendDemangled, &sink) != 0;
}

}  // namespace

void CopyCut(char* out, size_t capacity, const char* text)
{
    size_t n = std::strlen(text);
    if (n > capacity - 1) {
        n = capacity - 1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void DemangleSymbol(const char* name, char* out, size_t capacity, bool crashRoad)
{
    if (capacity == 0) {
        return;
    }
    // Only C++ names: a plain C name such as "f" would otherwise read as a type.
    if (name[0] != '_' || name[1] != 'Z') {
        CopyCut(out, capacity, name);
        return;
    }
    if (crashRoad) {
        if (!DemangleWithoutAllocation(name, out, capacity)) {
            CopyCut(out, capacity, name);
        }
        return;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr) {
        CopyCut(out, capacity, demangled);
    } else {
        CopyCut(out, capacity, name);
    }
    std::free(demangled);
}

void DemangleTypeName(const char* name, char* out, size_t capacity)
{
    if (capacity != 0 && !DemangleWithoutAllocation(name, out, capacity)) {
        CopyCut(out, capacity, name);
    }
}

}  // namespace mrv
