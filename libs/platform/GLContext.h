// An OpenGL context over the windowing system's GL contexts, with a recursive lock per context.
//
// Usage:
//   platform::InitVideo(&err);                          // once, on the OS main thread
//   auto window = platform::NativeWindow::Create(desc, &err);
//   auto main   = platform::GLContext::Create(window.get(), nullptr, &err);
//   if (main->LockContext()) {                          // current on this thread from here
//       glClear(GL_COLOR_BUFFER_BIT);
//       main->SwapBuffers();
//   }
//   main->UnlockContext();                              // always, even when LockContext failed
//
//   // On a render or pool thread: a context sharing main's objects on its own hidden
//   // 1 x 1 window. The window is made on the OS main thread through the main queue, so that
//   // thread must be draining it (its event loop, or WaitWhileDrainingMainQueue) meanwhile.
//   auto worker = platform::GLContext::CreateOffscreen(main.get(), main->PixelFormat(), &err);
//
// Creation leaves no context current on the calling thread other than the one that was
// current before. LockContext makes the context current when it is not current on the calling
// thread yet and releases it again on the matching last UnlockContext; a context made current
// with MakeCurrent stays current across lock and unlock. A context is current on at most one
// thread: locking from a second thread waits until the first has unlocked.
// GL entry points are loaded through GLEW (glewExperimental) by the first context; include
// <GL/glew.h> to call GL.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/GLPixelFormat.h"

namespace mrv::platform {

class NativeWindow;

class GLContext {
public:
    // Context drawing into window, sharing objects with share when given. Any thread.
    static std::unique_ptr<GLContext> Create(NativeWindow* window, const GLContext* share, std::string* error);
    // Context on its own hidden 1 x 1 window (made on the OS main thread), sharing objects with
    // share when given. Any thread.
    static std::unique_ptr<GLContext> CreateOffscreen(const GLContext* share, const GLPixelFormat& format,
                                                      std::string* error);
    // Must not be locked or current on another thread.
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Recursive. False when the context could not be made current; the lock is held anyway and
    // UnlockContext must still follow.
    bool LockContext();
    void UnlockContext();
    int LockDepth() const { return m_lockDepth; }

    // Explicit current-ness, independent of the lock.
    bool MakeCurrent();
    static void ClearCurrent();
    static GLContext* Current();
    bool IsCurrent() const { return Current() == this; }

    // Presents the back buffer of the window; the context must be current on this thread.
    void SwapBuffers();
    // 0 off, 1 vertical sync, -1 adaptive. Current context only; false when not supported.
    bool SetSwapInterval(int interval);
    // Size of the drawable in pixels.
    void GetDrawableSize(int& width, int& height) const;

    static void* GetProcAddress(const char* name);

    const GLPixelFormat& PixelFormat() const { return m_format; }
    bool IsOffscreen() const { return m_ownedWindow != nullptr; }
    NativeWindow* Window() const { return m_window; }

private:
    GLContext() = default;
    static std::unique_ptr<GLContext> CreateOn(NativeWindow* window, std::unique_ptr<NativeWindow> owned,
                                               const GLContext* share, std::string* error);

    std::recursive_mutex m_lock;
    int m_lockDepth = 0;            // guarded by m_lock
    bool m_lockMadeCurrent = false;  // guarded by m_lock
    void* m_context = nullptr;      // SDL_GLContext
    NativeWindow* m_window = nullptr;
    std::unique_ptr<NativeWindow> m_ownedWindow;  // the hidden window of an offscreen context
    GLPixelFormat m_format;
};

}  // namespace mrv::platform
