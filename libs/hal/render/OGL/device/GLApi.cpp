// Fills the GL entry-point table from GLEW.
#include "hal/render/OGL/device/GLApi.h"

#include <atomic>

namespace mrv {

// Copies the GLEW pointers into one shared table and remembers success in an atomic flag, so later
// loads return at once.
GLApi gl;

namespace {
std::atomic<bool> g_loaded{false};

// Expanded from the same list as GLFunction, so an enum value is its name's index.
const char* const kNames[] = {
#define MRV_GL_NAME(name) "gl" #name,
    MRV_GL_FUNCTIONS(MRV_GL_NAME)
#undef MRV_GL_NAME
};
}  // namespace

bool LoadGLApi() {
    if (g_loaded.load(std::memory_order_acquire)) {
        return true;
    }
#define MRV_GL_LOAD(name) gl.name = gl##name;
    MRV_GL_FUNCTIONS(MRV_GL_LOAD)
#undef MRV_GL_LOAD
    const bool complete = gl.GetString && gl.GetIntegerv && gl.Enable && gl.Viewport && gl.Clear &&
                          gl.BindTexture && gl.DrawArrays && gl.Flush;
    // An incomplete load leaves the flag unset, so the next call copies again. The release store
    // pairs with the acquire loads: a thread that sees true also sees the filled table.
    if (complete) {
        g_loaded.store(true, std::memory_order_release);
    }
    return complete;
}

bool IsGLApiLoaded() { return g_loaded.load(std::memory_order_acquire); }

const char* GetGLFunctionName(GLFunction function) {
    const int index = static_cast<int>(function);
    if (index < 0 || index >= static_cast<int>(GLFunction::Count)) {
        return "";
    }
    return kNames[index];
}

}  // namespace mrv
