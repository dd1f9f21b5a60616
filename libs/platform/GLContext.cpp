// GL contexts over SDL: creation (shared or not), the per-context lock, presenting.
#include "platform/GLContext.h"

#include <GL/glew.h>
#include <SDL.h>

#include <chrono>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"
#include "platform/internal/SdlGL.h"

namespace mrv::platform {
namespace {

thread_local GLContext* t_current = nullptr;

// GLEW's entry points are process-wide; they are loaded once, by the first context, so later
// creations never rewrite pointers other threads are calling through. Guarded by the creation
// mutex.
bool g_glewLoaded = false;

bool LoadEntryPoints(std::string* error) {
    if (g_glewLoaded) {
        return true;
    }
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // Under an EGL-only display GLEW cannot reach GLX but still loads the core entry points.
    const bool usable = result == GLEW_OK ||
                        (result == GLEW_ERROR_NO_GLX_DISPLAY && glGetString(GL_VERSION) != nullptr);
    if (!usable) {
        if (error) {
            *error = std::string("GLEW init error: ") + reinterpret_cast<const char*>(glewGetErrorString(result));
        }
        return false;
    }
    // glewInit asks for the extension string the old way, which a core profile rejects.
    while (glGetError() != GL_NO_ERROR) {
    }
    g_glewLoaded = true;
    return true;
}

void SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(NativeWindow* window, const GLContext* share, std::string* error) {
    if (!window) {
        SetError(error, "no window for the GL context");
        return nullptr;
    }
    return CreateOn(window, nullptr, share, error);
}

std::unique_ptr<GLContext> GLContext::CreateOffscreen(const GLContext* share, const GLPixelFormat& format,
                                                      std::string* error) {
    NativeWindowDesc desc;
    desc.title = "GL";
    desc.x = 0;
    desc.y = 0;
    desc.width = 1;
    desc.height = 1;
    desc.resizable = false;
    desc.hidden = true;
    desc.borderless = true;
    desc.pixelFormat = format;
    std::unique_ptr<NativeWindow> hidden = NativeWindow::Create(desc, error);
    if (!hidden) {
        return nullptr;
    }
    NativeWindow* raw = hidden.get();
    return CreateOn(raw, std::move(hidden), share, error);
}

std::unique_ptr<GLContext> GLContext::CreateOn(NativeWindow* window, std::unique_ptr<NativeWindow> owned,
                                               const GLContext* share, std::string* error) {
    std::unique_ptr<GLContext> result(new GLContext());
    result->m_window = window;
    result->m_ownedWindow = std::move(owned);
    result->m_format = window->PixelFormat();

    GLContext* shareContext = const_cast<GLContext*>(share);
    // SDL shares with the context current on the calling thread: lock the share target here
    // (waiting for its owner to unlock) and put back whatever was current before.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    GLContext* previousOurs = t_current;
    bool shareCurrent = true;
    if (shareContext) {
        shareCurrent = shareContext->LockContext();
    }
    {
        std::lock_guard<std::mutex> lock(internal::GLCreationMutex());
        if (!shareCurrent) {
            SetError(error, std::string("cannot make the shared context current: ") + SDL_GetError());
        } else {
            internal::ApplyGLAttributes(result->m_format, shareContext != nullptr);
            result->m_context = SDL_GL_CreateContext(window->Handle());
            internal::ApplyGLAttributes(result->m_format, false);
            if (!result->m_context) {
                SetError(error, std::string("Failed to init GL context: ") + SDL_GetError());
            } else if (!LoadEntryPoints(error)) {
                SDL_GL_DeleteContext(result->m_context);
                result->m_context = nullptr;
            }
        }
    }
    // SDL made the new context current; restore the share target (so its lock can release it
    // normally), then the caller's previous context.
    if (shareContext) {
        SDL_GL_MakeCurrent(shareContext->m_window->Handle(), static_cast<SDL_GLContext>(shareContext->m_context));
        t_current = shareContext;
        shareContext->UnlockContext();
    }
    if (previousContext) {
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    } else {
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    t_current = previousOurs;
    if (!result->m_context) {
        return nullptr;
    }
    return result;
}

GLContext::~GLContext() {
    if (t_current == this) {
        ClearCurrent();
    }
    // With the display server gone the driver's teardown works on window buffers sized from
    // failed queries; the context is left to the process's exit.
    if (m_context && !IsDisplayLost()) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    }
    m_context = nullptr;
    m_ownedWindow.reset();
}

bool GLContext::LockContext() {
    if (IsOsMainThread()) {
        // The holder may be waiting for this thread's queue: keep draining while we wait.
        while (!m_lock.try_lock()) {
            DrainMainQueue();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    } else {
        m_lock.lock();
    }
    if (++m_lockDepth == 1) {
        m_lockMadeCurrent = false;
        if (t_current != this) {
            if (!MakeCurrent()) {
                return false;
            }
            m_lockMadeCurrent = true;
        }
    }
    return t_current == this;
}

void GLContext::UnlockContext() {
    if (m_lockDepth <= 0) {
        return;  // unbalanced unlock: nothing is held
    }
    if (--m_lockDepth == 0 && m_lockMadeCurrent) {
        m_lockMadeCurrent = false;
        if (t_current == this) {
            ClearCurrent();
        }
    }
    m_lock.unlock();
}

bool GLContext::MakeCurrent() {
    if (!m_context || !m_window) {
        return false;
    }
    if (SDL_GL_MakeCurrent(m_window->Handle(), static_cast<SDL_GLContext>(m_context)) != 0) {
        return false;
    }
    t_current = this;
    return true;
}

void GLContext::ClearCurrent() {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    t_current = nullptr;
}

GLContext* GLContext::Current() { return t_current; }

void GLContext::SwapBuffers() {
    if (m_window && t_current == this) {
        SDL_GL_SwapWindow(m_window->Handle());
    }
}

bool GLContext::SetSwapInterval(int interval) {
    if (t_current != this) {
        return false;
    }
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void GLContext::GetDrawableSize(int& width, int& height) const {
    width = 0;
    height = 0;
    if (m_window) {
        SDL_GL_GetDrawableSize(m_window->Handle(), &width, &height);
    }
}

void* GLContext::GetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace mrv::platform
