// The FreeType library over the system heap.
#include "ui/text/FreeTypeContext.h"

#include <cstdlib>

#include FT_MODULE_H

namespace mrv {

namespace {

FreeTypeContext* g_instance = nullptr;

void* HeapAlloc(FT_Memory, long size) { return std::malloc(size_t(size)); }
void HeapFree(FT_Memory, void* block) { std::free(block); }
void* HeapRealloc(FT_Memory, long, long newSize, void* block) { return std::realloc(block, size_t(newSize)); }

}  // namespace

FreeTypeContext* FreeTypeContext::Instance() { return g_instance; }

FreeTypeContext::~FreeTypeContext()
{
    if (m_library != nullptr) {
        FT_Done_Library(m_library);
    }
    std::free(m_memory);
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

bool CreateFreeTypeLibrary(FreeTypeContext& context)
{
    if (context.m_library != nullptr) {
        return true;
    }
    auto* memory = static_cast<FT_Memory>(std::calloc(1, sizeof(*context.m_memory)));
    if (memory == nullptr) {
        return false;
    }
    memory->alloc = HeapAlloc;
    memory->free = HeapFree;
    memory->realloc = HeapRealloc;
    FT_Library library = nullptr;
    if (FT_New_Library(memory, &library) != 0) {
        std::free(memory);
        return false;
    }
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    context.m_memory = memory;
    context.m_library = library;
    g_instance = &context;
    return true;
}

}  // namespace mrv
