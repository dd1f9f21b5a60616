// One top-level window of the windowing system with a GL-capable drawable. Created, changed and
// destroyed on the OS main thread; calls from other threads are run there and waited for
// (or posted, where noted). Its events reach the handlers set here from the event loop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/GLPixelFormat.h"
#include "platform/WindowEvents.h"

struct SDL_Window;
struct SDL_Cursor;

namespace mrv::platform {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the window manager draws around a window's content, in screen points.
struct FrameExtents {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

struct NativeWindowDesc {
    std::string title;
    // Top-left of the content area in screen points; kCentred centres on the first display.
    static constexpr int kCentred = INT32_MIN;
    int x = kCentred;
    int y = kCentred;
    int width = 1280;
    int height = 720;
    int minWidth = 0;
    int minHeight = 0;
    bool resizable = true;
    bool hidden = false;
    bool borderless = false;
    GLPixelFormat pixelFormat;
};

class NativeWindow {
public:
    // Any thread (runs on the OS main thread). Null and error filled on failure.
    static std::unique_ptr<NativeWindow> Create(const NativeWindowDesc& desc, std::string* error);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    SDL_Window* Handle() const { return m_window; }
    uint32_t Id() const { return m_id; }
    const GLPixelFormat& PixelFormat() const { return m_format; }

    // Handlers are swapped on the OS main thread, so no event is being delivered to the old
    // one when these return. Null stops delivery.
    void SetViewEvents(IViewEvents* handler);
    void SetWindowEvents(IWindowEvents* handler);

    // Content rectangle in screen points as of the last geometry event (any thread, no wait).
    ScreenRect GetContentRect() const;
    // The frame the window manager put around this shown window (zeros when it draws none).
    // Waits briefly for the manager's answer after the window first appears.
    FrameExtents GetFrameExtents() const;
    void SetContentSize(int width, int height);
    void SetTitle(const std::string& title);
    void SetMinimumContentSize(int width, int height);
    void BringToFront();
    void Hide();
    void Show();
    // Custom cursor from RGBA pixels (rows from the top), shown over this window. Posted.
    void SetCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY);
    // Back to the system cursor. Posted.
    void ClearCursorImage();
    // The icon the window manager shows for this window, from RGBA pixels (rows from the
    // top). Waits for the OS main thread; false for an empty image or when SDL refuses it.
    bool SetIcon(const uint8_t* rgba, int width, int height);

    // Called by the event loop on the OS main thread.
    void DeliverEvent(const void* sdlEvent);

private:
    NativeWindow(SDL_Window* window, uint32_t id, const GLPixelFormat& format)
        : m_window(window), m_id(id), m_format(format) {}
    void RefreshGeometry();

    SDL_Window* m_window;
    uint32_t m_id;
    GLPixelFormat m_format;
    IViewEvents* m_viewEvents = nullptr;      // OS main thread only
    IWindowEvents* m_windowEvents = nullptr;  // OS main thread only
    SDL_Cursor* m_cursor = nullptr;           // OS main thread only
    mutable std::mutex m_geometryMutex;
    ScreenRect m_contentRect;
};

// Bounds of every attached display, in screen points. Any thread (waits for the OS main
// thread). Returns how many were written (at most maxScreens).
int GetScreens(ScreenRect* screens, int maxScreens);

}  // namespace mrv::platform
