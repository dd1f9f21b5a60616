// The game's top-level window: its creation from saved placement or parameters, size and close
// listeners, the view it shows, its menus (kept as data) and the delegate that turns window
// notifications into calls on the window, its view and the application.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/input/EventListeners.h"
#include "core/container/Packet.h"
#include "core/file/Path.h"
#include "platform/NativeWindow.h"
#include "platform/WindowEvents.h"

namespace mrv {

class BaseApp;
class Image;
class OpenGLView;
class Window;

struct WindowInitParams {
    uint32_t width = 0;   // content size in points when there is no saved placement
    uint32_t height = 0;
    bool flag1 = false;  // carried for the application
    bool flag2 = false;
    std::string title;   // empty: no title is set
    int32_t values[4] = {0, 0, 0, 0};  // carried for the application
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    // Saved placement: four big-endian int32 content x, y, width, height in screen points,
    // used when at least 16 unread bytes remain.
    PacketT placement;
};

// A menu entry; a leaf with an empty title is a separator. Ids are handed out when the menu
// is built; the first '&' of a title is not shown.
struct MenuItem {
    std::vector<MenuItem> children;
    uint32_t id = 0;
    std::string title;
    std::function<void()> action;
    bool built = false;

    // The title as shown: without its first '&'.
    std::string DisplayTitle() const;
};

// Depth first; an item with children never matches itself. Null when no leaf has the id.
MenuItem* FindMenuItem(std::vector<MenuItem>& items, uint32_t id);

// The application side of geometry reports (the graphics application implements it).
class IWindowGeometryListener {
public:
    virtual void OnWindowGeometryChanged(Window& window) = 0;

protected:
    ~IWindowGeometryListener() = default;
};

class Window {
public:
    static constexpr uint32_t kFirstMenuId = 4920;

    using SizeListener = std::function<bool(float width, float height)>;
    using CloseListener = std::function<bool()>;

    // Returns once the native window exists (failure leaves IsCreated false).
    Window(BaseApp* app, const WindowInitParams& params, IWindowGeometryListener* geometry = nullptr);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool SetSize(float width, float height);
    void SetView(std::shared_ptr<OpenGLView> view);
    void SetTitle(const std::string& title);
    void SaveContentRect(PacketT& placement) const;
    void GetContentCentre(int32_t& x, int32_t& y) const;
    void BringToFront();
    // The icon the desktop shows for the window. False, leaving the icon as it was, without a
    // native window, for an empty image or one wider or taller than kMaxIconSide.
    static constexpr int32_t kMaxIconSide = 1024;
    bool SetIcon(const Image& image);
    // The icon from a PNG file; false when the file cannot be read or decoded, or SetIcon fails.
    bool SetIconFromPng(const Path& file);

    // Menus (OS main thread, or while no event can reach them).
    MenuItem& RootMenu() { return m_rootMenu; }
    // Builds the menu when it is wanted: ids from 4920 on, depth first, for the first child of
    // the root. Does nothing for an empty root.
    void BuildMenu();
    void ReleaseMenu();
    bool IsMenuBuilt() const { return m_rootMenu.built; }
    void SetMenuWanted(bool wanted);
    bool IsMenuWanted() const { return m_menuWanted; }
    // A menu selection: runs the action of the leaf with that id, when it has one.
    void SelectMenuItem(uint32_t id);

    // The layout notification: one replaceable callable, invoked when the interfaces must be
    // laid out again (each change of the content size). A holder installs its own by swapping it
    // with the current one; the old one is destroyed. Any thread.
    void SwapLayoutNotification(std::function<void()> callable);
    void NotifyLayout();

    EventListeners<bool(float width, float height)> sizeListeners;
    EventListeners<bool()> closeListeners;

    std::shared_ptr<OpenGLView> GetView() const;
    platform::NativeWindow* Native() const { return m_native.get(); }
    BaseApp* App() const { return m_app; }
    bool IsCreated() const { return m_created.load(); }
    void GetSize(float& width, float& height) const;
    void GetIntSize(int32_t& width, int32_t& height) const;
    const WindowInitParams& Params() const { return m_params; }
    // The full-screen flag.
    void SetFullScreenFlag(bool fullScreen) { m_fullScreen = fullScreen; }
    bool IsFullScreen() const { return m_fullScreen; }
    // 1 when the view holds a full-screen size of non-zero width and height (the chosen
    // full-screen resolution), else 3 when full screen, else 2.
    int32_t GetDisplayMode() const;

private:
    class WindowDelegate final : public platform::IWindowEvents {
    public:
        explicit WindowDelegate(Window* window) : m_window(window) {}
        void WindowDidResize() override;
        void WindowDidMove() override;
        bool WindowShouldClose() override;
        void WindowDidBecomeKey() override;
        void WindowDidResignKey() override;

    private:
        Window* m_window;
    };

    void CreateNative();
    void FitFrameToScreen(const platform::NativeWindowDesc& desc, const platform::ScreenRect* screens,
                          int screenCount);
    // The resize steps: sizes from the content rectangle, geometry report, backing refresh.
    void ApplyContentSize();
    platform::ScreenRect ContentRect() const;

    mutable std::mutex m_sizeMutex;
    float m_width = 0;
    float m_height = 0;
    int32_t m_intWidth = 0;
    int32_t m_intHeight = 0;
    bool m_fullScreen = false;
    bool m_flag = true;
    BaseApp* m_app;
    IWindowGeometryListener* m_geometry;
    bool m_secondFlag = false;
    std::atomic<bool> m_created{false};
    WindowInitParams m_params;
    MenuItem m_rootMenu;
    bool m_menuWanted = true;
    std::mutex m_layoutMutex;
    std::function<void()> m_layoutNotification;
    mutable std::mutex m_viewMutex;
    std::shared_ptr<OpenGLView> m_view;
    WindowDelegate m_delegate{this};
    std::unique_ptr<platform::NativeWindow> m_native;
};

// The screen with the largest overlap with rect (a later one only when strictly larger);
// the first screen when none overlaps. False when there are no screens.
bool ScreenForRect(const platform::ScreenRect& rect, const platform::ScreenRect* screens, int count,
                   platform::ScreenRect& out);

}  // namespace mrv
