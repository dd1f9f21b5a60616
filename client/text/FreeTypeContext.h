// The process-wide FreeType library that every font face is opened with: created once at game
// start-up over the system heap, kept until the process ends (or the owner destroys it). Every
// open face holds a reference to the library, so FreeType frees it after the last face.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace mrv {

class FreeTypeLibrary {
public:
    FreeTypeLibrary() = default;
    ~FreeTypeLibrary();
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

    FT_Library Library() const { return m_library; }

    // The installed library, or null; a library installs itself when created by
    // CreateFreeTypeLibrary and uninstalls itself when destroyed.
    static FreeTypeLibrary* Instance();

private:
    friend bool CreateFreeTypeLibrary(FreeTypeLibrary& library);

    FT_Library m_library = nullptr;
};

// FT_Init_FreeType's work over malloc/realloc/free: the library, its default modules and
// properties. False (and nothing installed) when the memory record or the library cannot be
// made; true also when it already holds one.
bool CreateFreeTypeLibrary(FreeTypeLibrary& library);

}  // namespace mrv
