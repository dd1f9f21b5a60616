// The game's drawable surface: its size in points and pixels, focus, cursor image and display
// modes, and its backing, which turns every window input event into a call on the Input.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/NativeWindow.h"
#include "platform/WindowEvents.h"

namespace mrv {

class Input;
class OpenGLView;
class Window;

// Key value of an event: its function-key character when it has exactly one in 0xF700 to
// 0xF8FF, else its key code.
uint16_t KeyValueOf(const platform::KeyEvent& event);

// What the render device keeps of its drawable: size in pixels and the view it belongs to.
struct ViewSurfaceDesc {
    int32_t width = 0;
    int32_t height = 0;
    std::shared_ptr<OpenGLView> view;
};

// Receives the view's window events on the OS main thread.
class OpenGLViewBacking final : public platform::IViewEvents {
public:
    explicit OpenGLViewBacking(OpenGLView* view) : m_view(view) {}

    void MouseDown(const platform::PointerEvent& e) override;
    void MouseUp(const platform::PointerEvent& e) override;
    void RightMouseDown(const platform::PointerEvent& e) override;
    void RightMouseUp(const platform::PointerEvent& e) override;
    void OtherMouseDown(const platform::PointerEvent& e) override;
    void OtherMouseUp(const platform::PointerEvent& e) override;
    void MouseMoved(const platform::PointerEvent& e) override;
    void ScrollWheel(const platform::WheelEvent& e) override;
    void KeyDown(const platform::KeyEvent& e) override;
    void KeyUp(const platform::KeyEvent& e) override;
    void FlagsChanged(const platform::KeyEvent& e) override;
    void InsertText(const platform::TextEvent& e) override;

    // Tells the render device the drawable changed when its context draws into this view.
    void Update();
    // Runs the current layer's touch handlers.
    void HandleInput(float seconds);

private:
    Input* GetInput() const;

    OpenGLView* m_view;
};

class OpenGLView : public std::enable_shared_from_this<OpenGLView> {
public:
    // Makes the view and its backing (on the OS main thread) for the window.
    static std::shared_ptr<OpenGLView> Create(Window* window, Input* input);
    virtual ~OpenGLView();
    OpenGLView(const OpenGLView&) = delete;
    OpenGLView& operator=(const OpenGLView&) = delete;

    void UpdateBackingSize();
    void BuildDisplayModes();
    void GetDisplayModes(std::vector<std::pair<int32_t, int32_t>>& modes);
    // Replaces the display-mode list (width, height), as the platform side does when the
    // display changes.
    void SetDisplayModes(std::vector<std::pair<int32_t, int32_t>> modes);
    // False when the description already has this view at the current backing size;
    // otherwise writes size and view and returns true.
    bool UpdateSurfaceDesc(ViewSurfaceDesc& desc);

    // Custom cursor from RGBA pixels, rows from the top (copied).
    void SetCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY);
    void ClearCursorImage();
    bool HasCursorImage();

    bool IsFocused() const { return m_focused.load(); }
    void SetFocused(bool focused) { m_focused.exchange(focused); }
    void GetSizeInPoints(float& width, float& height);
    void GetBackingSize(int32_t& width, int32_t& height);

    Window* GetWindow() const { return m_window; }
    Input* GetInput() const { return m_input; }
    platform::NativeWindow* Native() const;
    OpenGLViewBacking& Backing() { return *m_backing; }

    // The size the view switches the window to when it enters full screen; the preferences'
    // full-screen resolution writes it from the frame thread.
    std::atomic<int32_t> m_fullScreenWidth{0};
    std::atomic<int32_t> m_fullScreenHeight{0};

    // The game's render scale, a fraction of the window size: the interface scaler gives it
    // the player's choice; a forced drawable resize brings it into effect.
    void SetRenderScale(float scale) { m_renderScale.store(scale, std::memory_order_relaxed); }
    float RenderScale() const { return m_renderScale.load(std::memory_order_relaxed); }

protected:
    OpenGLView(Window* window, Input* input);

private:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    void CreateBacking();

    Window* m_window;
    Input* m_input;
    bool m_flags[4] = {};
    std::atomic<float> m_renderScale{1.0f};
    int32_t m_values[4] = {};
    std::mutex m_cursorMutex;
    std::vector<uint8_t> m_cursorPixels;
    int m_cursorWidth = 0;
    int m_cursorHeight = 0;
    double m_hotX = 0, m_hotY = 0;
    std::unique_ptr<OpenGLViewBacking> m_backing;
    std::atomic<bool> m_focused{true};
    std::mutex m_sizeMutex;
    Rect m_frame;
    Rect m_backingFrame;
    std::mutex m_modesMutex;
    std::vector<std::pair<int32_t, int32_t>> m_modes;
};

}  // namespace mrv
