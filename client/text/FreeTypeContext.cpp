// The FreeType library over the system heap.
#include "client/text/FreeTypeContext.h"

#include <cstdlib>

#include FT_MODULE_H

namespace mrv {

namespace {

FreeTypeLibrary* g_instance = nullptr;

void* HeapAlloc(FT_Memory, long size) { return std::malloc(size_t(size)); }
void HeapFree(FT_Memory, void* block) { std::free(block); }
void* HeapRealloc(FT_Memory, long, long newSize, void* block) { return std::realloc(block, size_t(newSize)); }

// One record for every library: faces may hold their FT_Library past its owner.
FT_MemoryRec_ g_heapMemory = {nullptr, HeapAlloc, HeapFree, HeapRealloc};

}  // namespace

FreeTypeLibrary* FreeTypeLibrary::Instance() { return g_instance; }

FreeTypeLibrary::~FreeTypeLibrary()
{
    if (m_library != nullptr) {
        FT_Done_Library(m_library);
    }
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

bool CreateFreeTypeLibrary(FreeTypeLibrary& library)
{
    if (library.m_library != nullptr) {
        return true;
    }
    FT_Memory memory = &g_heapMemory;
    FT_Library made = nullptr;
    if (FT_New_Library(memory, &made) != 0) {
        return false;
    }
    FT_Add_Default_Modules(made);
    FT_Set_Default_Properties(made);
    library.m_library = made;
    g_instance = &library;
    return true;
}

}  // namespace mrv
