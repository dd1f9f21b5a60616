// The FreeType library over the system heap.
#include "client/ui/text/FreeTypeContext.h"

#include <cstdlib>

#include FT_MODULE_H

namespace mrv {

namespace {

// The context that most recently created a library, not owned here.
FreeTypeContext* g_instance = nullptr;

void* HeapAlloc(FT_Memory, long size) { return std::malloc(size_t(size)); }
void HeapFree(FT_Memory, void* block) { std::free(block); }
void* HeapRealloc(FT_Memory, long, long newSize, void* block) { return std::realloc(block, size_t(newSize)); }

// One record for every library: faces may hold their library past its context.
FT_MemoryRec_ g_heapMemory = {nullptr, HeapAlloc, HeapFree, HeapRealloc};

}  // namespace

FreeTypeContext* FreeTypeContext::Instance() { return g_instance; }

FreeTypeContext::~FreeTypeContext()
{
    // Gives up this context's reference only; open FontFaceHandle objects hold their own, so the
    // library lasts until the last one closes.
    if (m_library != nullptr) {
        FT_Done_Library(m_library);
    }
    // A later context may have taken the pointer over, and must keep it.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

bool CreateFreeTypeLibrary(FreeTypeContext& context)
{
    // A repeated call succeeds without making this context the instance again.
    if (context.m_library != nullptr) {
        return true;
    }
    FT_Memory memory = &g_heapMemory;
    FT_Library library = nullptr;
    if (FT_New_Library(memory, &library) != 0) {
        return false;
    }
    // A library made by FT_New_Library has no font drivers, so no face opens until these are
    // added.
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    context.m_library = library;
    g_instance = &context;
    return true;
}

}  // namespace mrv
