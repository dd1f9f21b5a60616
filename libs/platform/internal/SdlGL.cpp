// Process-wide SDL GL attribute handling.
#include "platform/internal/SdlGL.h"

#include <SDL.h>

namespace mrv::platform::internal {

// Fills in the GL attributes that SDL keeps for the whole process, and owns the mutex a caller
// holds from setting them until the window or context that reads them exists.
std::mutex& GLCreationMutex() {
    // Allocated once and never deleted, so it stays usable for threads still running during
    // process exit.
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

void ApplyGLAttributes(const GLPixelFormat& format, bool shareWithCurrent) {
    // 32 and 24 bits give 8 per channel, 16 gives 5, green included.
    const int channel = format.colourBits >= 32 ? 8 : (format.colourBits >= 24 ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.colourBits >= 32 ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, format.majorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, format.minorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    // Written either way, since a 1 from an earlier call would persist.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWithCurrent ? 1 : 0);
}

}  // namespace mrv::platform::internal
