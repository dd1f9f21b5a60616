// The game window over the platform's native window.
#include "app/window/Window.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/BaseApp.h"
#include "app/input/Input.h"
#include "app/window/OpenGLView.h"
#include "core/file/File.h"
#include "core/image/Image.h"
#include "core/image/Png.h"
#include "platform/MainQueue.h"

namespace mrv {
namespace {

// Creates the native window so that it fits a screen, then keeps the recorded sizes, the view and
// the application in step with what the platform reports. Construction runs CreateNative and
// FitFrameToScreen before the delegate is attached. From then on a resize arrives at the delegate
// and goes through ApplyContentSize, which stores the new size, reports the geometry, refreshes
// the view's backing and asks for a new layout. Sizes, the view pointer and the layout callable
// each have their own mutex, while the menu tree has none and relies on its callers' thread.
constexpr int kMaxScreens = 16;

// The sums are made in 64 bits because x + width can pass the int range, and the area is capped at
// INT32_MAX. For 800 x 600 rectangles at (0, 0) and (700, 500), the overlap spans 700 to 800 and
// 500 to 600, giving 10000. Rectangles that merely touch give 0.
int32_t IntersectionArea(const platform::ScreenRect& a, const platform::ScreenRect& b) {
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top) {
        return 0;
    }
    const int64_t area = (right - left) * (bottom - top);
    return area > INT32_MAX ? INT32_MAX : int32_t(area);
}

// The counter holds the last id given, so it is raised before each use. Starting from 4919, the
// leaves "Open", a separator and "Quit" get 4920, nothing and 4921. An item with children is
// marked built but takes no number.
uint32_t AssignIds(std::vector<MenuItem>& items, uint32_t& counter) {
    for (MenuItem& item : items) {
        if (!item.children.empty()) {
            AssignIds(item.children, counter);
            item.built = true;
        } else if (!item.title.empty()) {
            item.id = ++counter;
            item.built = true;
        }
    }
    return counter;
}

// Clears the flag through the whole subtree. The ids stay as they are until the next AssignIds
// writes over them.
void ReleaseBuilt(MenuItem& item) {
    item.built = false;
    for (MenuItem& child : item.children) {
        ReleaseBuilt(child);
    }
}

}  // namespace

// "&File" becomes "File" and "Save && Quit" becomes "Save & Quit", since a second '&' is kept.
std::string MenuItem::DisplayTitle() const {
    std::string shown = title;
    const size_t amp = shown.find('&');
    if (amp != std::string::npos) {
        shown.erase(amp, 1);
    }
    return shown;
}

// The result points into the caller's vectors, so it holds only until they are changed. Leaves
// without an assigned id still carry 0, so a search for 0 finds the first of those.
MenuItem* FindMenuItem(std::vector<MenuItem>& items, uint32_t id) {
    for (MenuItem& item : items) {
        if (!item.children.empty()) {
            if (MenuItem* found = FindMenuItem(item.children, id)) {
                return found;
            }
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// When this returns false, out has not been written.
bool ScreenForRect(const platform::ScreenRect& rect, const platform::ScreenRect* screens, int count,
                   platform::ScreenRect& out) {
    if (count <= 0) {
        return false;
    }
    int best = -1;
    int32_t bestArea = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t area = IntersectionArea(rect, screens[i]);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    out = screens[best >= 0 ? best : 0];
    return true;
}

Window::Window(BaseApp* app, const WindowInitParams& params, IWindowGeometryListener* geometry)
    : m_width(float(params.width)), m_height(float(params.height)), m_app(app), m_geometry(geometry),
      m_params(params) {
    // Runs in the body, when every member is already initialised: it reads m_params and hands out
    // the address of m_delegate.
    CreateNative();
}

// The native window holds pointers to m_delegate and to the view's backing, so both are detached
// first, and the native window goes before the view whose backing it was calling.
Window::~Window() {
    if (m_native) {
        m_native->SetWindowEvents(nullptr);
        m_native->SetViewEvents(nullptr);
    }
    m_native.reset();
    std::lock_guard<std::mutex> lock(m_viewMutex);
    m_view.reset();
}

void Window::CreateNative() {
    platform::ScreenRect desired{0, 0, int(m_width), int(m_height)};
    PacketT& placement = m_params.placement;
    if (placement.Remaining() >= 16) {
        desired.x = placement.ReadI32();
        desired.y = placement.ReadI32();
        desired.width = placement.ReadI32();
        desired.height = placement.ReadI32();
    }
    platform::ScreenRect screens[kMaxScreens];
    const int screenCount = platform::GetScreens(screens, kMaxScreens);
    platform::ScreenRect screen;
    if (ScreenForRect(desired, screens, screenCount, screen)) {
        // ScreenForRect falls back to the first screen, so a zero overlap here means the rectangle
        // lies on no screen. A window saved at x = 3000 with a single 1920 x 1080 screen is moved
        // to (0, 0) and cut to at most that size. The screen is then looked up again because the
        // rectangle has moved.
        if (IntersectionArea(desired, screen) == 0) {
            desired = platform::ScreenRect{0, 0, std::min(screen.width, desired.width),
                                           std::min(screen.height, desired.height)};
        }
        // A first fit of the content alone; the frame is fitted once its extents are known.
        if (ScreenForRect(desired, screens, screenCount, screen)) {
            // The minimum is applied last and so wins over the screen: a width of 2500 on a 1920
            // screen becomes 1920, but with a minimum of 2000 it becomes 2000.
            desired.width = std::max<int>(m_params.minWidth, std::min(screen.width, desired.width));
            desired.height = std::max<int>(m_params.minHeight, std::min(screen.height, desired.height));
        }
    }
    // With a zero size and no minimum the result could still be 0, so each side is kept at 1 or
    // more.
    desired.width = std::max(desired.width, 1);
    desired.height = std::max(desired.height, 1);

    platform::NativeWindowDesc desc;
    desc.title = m_params.title;
    desc.x = desired.x;
    desc.y = desired.y;
    desc.width = desired.width;
    desc.height = desired.height;
    desc.minWidth = m_params.minWidth;
    desc.minHeight = m_params.minHeight;
    std::string error;
    m_native = platform::NativeWindow::Create(desc, &error);
    if (!m_native) {
        return;
    }
    FitFrameToScreen(desc, screens, screenCount);
    // Attached only after the fit, so no notification reaches ApplyContentSize while the size is
    // still being settled. m_created is set last, and until then the delegate's calls skip the
    // geometry listener.
    m_native->SetWindowEvents(&m_delegate);
    m_native->BringToFront();
    m_created.store(true);
}

// The window manager's frame surrounds the content, so the frame is what must fit the screen:
// per axis, frame size = max(minimum, min(screen size, frame size)), and the content is what
// remains inside it.
void Window::FitFrameToScreen(const platform::NativeWindowDesc& desc, const platform::ScreenRect* screens,
                              int screenCount) {
    const platform::FrameExtents e = m_native->GetFrameExtents();
    // Without a frame around the content, the first fit in CreateNative already covers everything.
    if (e.top == 0 && e.left == 0 && e.bottom == 0 && e.right == 0) {
        return;
    }
    platform::ScreenRect frame{desc.x - e.left, desc.y - e.top, desc.width + e.left + e.right,
                               desc.height + e.top + e.bottom};
    platform::ScreenRect screen;
    if (!ScreenForRect(frame, screens, screenCount, screen)) {
        return;
    }
    frame.width = std::max<int>(m_params.minWidth, std::min(screen.width, frame.width));
    frame.height = std::max<int>(m_params.minHeight, std::min(screen.height, frame.height));
    // With a 1920 x 1080 screen and content, and extents of 30 at the top and 1 on the other
    // sides, the frame is 1922 x 1111. It is cut to 1920 x 1080, which leaves 1918 x 1049 for the
    // content. Only the size is changed here, not the position.
    const int width = std::max(1, frame.width - e.left - e.right);
    const int height = std::max(1, frame.height - e.top - e.bottom);
    if (width != desc.width || height != desc.height) {
        m_native->SetContentSize(width, height);
    }
}

// Records the size and tells the listeners, but does not itself resize the native window or touch
// the integer sizes. The lock is released before Fire, so a listener may call GetSize.
bool Window::SetSize(float width, float height) {
    {
        std::lock_guard<std::mutex> lock(m_sizeMutex);
        m_width = width;
        m_height = height;
        m_params.width = uint32_t(std::lround(width));
        m_params.height = uint32_t(std::lround(height));
    }
    return sizeListeners.Fire(width, height);
}

void Window::SetView(std::shared_ptr<OpenGLView> view) {
    // Events go to the new backing (or nowhere) before the old view can be released.
    if (m_native) {
        m_native->SetViewEvents(view ? &view->Backing() : nullptr);
    }
    // The old view is moved out under the lock and released after it, so that its destructor, if
    // this was the last reference, never runs with m_viewMutex held.
    std::shared_ptr<OpenGLView> previous;
    {
        std::lock_guard<std::mutex> lock(m_viewMutex);
        previous = std::move(m_view);
        m_view = view;
    }
    previous.reset();
    if (view && m_native) {
        // Brings the sizes and the new view's backing up to date at once instead of at the next
        // resize. Capturing by reference is fine because the call waits for the lambda to finish.
        platform::RunOnMainQueueAndWait([&] { ApplyContentSize(); });
    }
}

void Window::SetTitle(const std::string& title) {
    if (m_native) {
        m_native->SetTitle(title);
    }
}

platform::ScreenRect Window::ContentRect() const {
    return m_native ? m_native->GetContentRect() : platform::ScreenRect{};
}

// Writes the four values in the order in which CreateNative reads them back, and replaces whatever
// the packet held.
void Window::SaveContentRect(PacketT& placement) const {
    const platform::ScreenRect rect = ContentRect();
    PacketT fresh(16);
    fresh.WriteI32(rect.x);
    fresh.WriteI32(rect.y);
    fresh.WriteI32(rect.width);
    fresh.WriteI32(rect.height);
    placement = std::move(fresh);
}

void Window::GetContentCentre(int32_t& x, int32_t& y) const {
    const platform::ScreenRect rect = ContentRect();
    // Doubles keep x + width / 2 from overflowing, and the cast drops the fraction: x = 100 with
    // width 801 gives 500.5, stored as 500.
    x = int32_t(double(rect.x) + double(rect.width) / 2.0);
    y = int32_t(double(rect.y) + double(rect.height) / 2.0);
    if (!m_native) {
        x = y = 0;
    }
}

void Window::BringToFront() {
    if (m_native) {
        m_native->BringToFront();
    }
}

bool Window::SetIcon(const Image& image) {
    if (!m_native || image.Pixels() == nullptr || image.Width() <= 0 || image.Height() <= 0 ||
        image.Width() > kMaxIconSide || image.Height() > kMaxIconSide) {
        return false;
    }
    return m_native->SetIcon(image.Pixels(), image.Width(), image.Height());
}

bool Window::SetIconFromPng(const Path& file) {
    // An icon file this large is no icon: it is not read.
    constexpr int64_t kMaxIconFileBytes = int64_t(16) << 20;
    File in(file, O_RDONLY);
    // A file that did not open counts as size -1, so the one range check below rejects it along
    // with empty and oversized files.
    const int64_t size = in.IsOpen() ? in.GetSize() : -1;
    if (size <= 0 || size > kMaxIconFileBytes) {
        return false;
    }
    PacketT bytes(static_cast<size_t>(size));
    for (size_t done = 0; done < bytes.Size();) {
        const size_t n = in.Read(bytes.Data(), bytes.Size() - done, done);
        // A read that yields nothing before the full size is reached gives up here; otherwise the
        // loop would never end.
        if (n == 0) {
            return false;
        }
        done += n;
    }
    Image image;
    return DecodePng(image, bytes) && SetIcon(image);
}

// Starts from a released tree, so a rebuild leaves no stale built flags and numbers the leaves
// from kFirstMenuId again.
void Window::BuildMenu() {
    ReleaseMenu();
    if (!m_menuWanted || (m_rootMenu.children.empty() && m_rootMenu.title.empty())) {
        return;
    }
    // One below the first id, because AssignIds increments before it assigns: 4919 makes the first
    // leaf 4920.
    uint32_t counter = kFirstMenuId - 1;
    if (!m_rootMenu.children.empty()) {
        // Only the root's first child becomes a menu.
        MenuItem& first = m_rootMenu.children.front();
        AssignIds(first.children, counter);
        first.built = true;
    }
    m_rootMenu.built = true;
}

void Window::ReleaseMenu() { ReleaseBuilt(m_rootMenu); }

// The choice is remembered: after SetMenuWanted(false), a direct BuildMenu only releases the menu.
void Window::SetMenuWanted(bool wanted) {
    m_menuWanted = wanted;
    if (wanted) {
        BuildMenu();
    } else {
        ReleaseMenu();
    }
}

// The action is called in place, not from a copy, so it must leave its own item in the tree while
// it runs.
void Window::SelectMenuItem(uint32_t id) {
    MenuItem* item = FindMenuItem(m_rootMenu.children, id);
    if (item && item->action) {
        item->action();
    }
}

// The returned reference keeps the view alive for the caller even if SetView replaces it right
// after the lock is dropped.
std::shared_ptr<OpenGLView> Window::GetView() const {
    std::lock_guard<std::mutex> lock(m_viewMutex);
    return m_view;
}

int32_t Window::GetDisplayMode() const {
    const std::shared_ptr<OpenGLView> view = GetView();
    if (view != nullptr && view->m_fullScreenWidth.load() != 0 && view->m_fullScreenHeight.load() != 0) {
        return 1;
    }
    return m_fullScreen ? 3 : 2;
}

void Window::GetSize(float& width, float& height) const {
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    width = m_width;
    height = m_height;
}

// These are written only by ApplyContentSize, so they read 0 x 0 until the first resize
// notification or SetView with a view.
void Window::GetIntSize(int32_t& width, int32_t& height) const {
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    width = m_intWidth;
    height = m_intHeight;
}

void Window::SwapLayoutNotification(std::function<void()> callable) {
    std::function<void()> old;
    {
        std::lock_guard<std::mutex> lock(m_layoutMutex);
        old = std::exchange(m_layoutNotification, std::move(callable));
    }
    // The old callable is destroyed outside the lock.
}

// The callable runs with m_layoutMutex held, so SwapLayoutNotification waits for a call in
// progress and its caller can then drop what the old callable used. For the same reason the
// callable must not call either of these two methods: the mutex is not recursive.
void Window::NotifyLayout() {
    std::lock_guard<std::mutex> lock(m_layoutMutex);
    if (m_layoutNotification) m_layoutNotification();
}

void Window::ApplyContentSize() {
    const platform::ScreenRect rect = ContentRect();
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_sizeMutex);
        // Compared before the old values are overwritten. The float sizes are replaced too, so a
        // size given to SetSize lasts until the next pass through here.
        changed = rect.width != m_intWidth || rect.height != m_intHeight;
        m_intWidth = rect.width;
        m_intHeight = rect.height;
        m_width = float(m_intWidth);
        m_height = float(m_intHeight);
    }
    // Reported even when the size is unchanged, and after m_sizeMutex is released, so the listener
    // can ask the window for its size.
    if (m_created.load() && m_geometry) {
        m_geometry->OnWindowGeometryChanged(*this);
    }
    if (std::shared_ptr<OpenGLView> view = GetView()) {
        view->UpdateBackingSize();
    }
    // Comes last, so the layout runs with the new sizes stored and the view's backing already
    // refreshed.
    if (changed) NotifyLayout();
}

void Window::WindowDelegate::WindowDidResize() { m_window->ApplyContentSize(); }

// A move leaves the stored sizes alone, but it can take the window to another screen, so the
// view's display modes are rebuilt.
void Window::WindowDelegate::WindowDidMove() {
    if (m_window->m_created.load() && m_window->m_geometry) {
        m_window->m_geometry->OnWindowGeometryChanged(*m_window);
    }
    if (std::shared_ptr<OpenGLView> view = m_window->GetView()) {
        view->BuildDisplayModes();
    }
}

// The result is inverted: when Fire returns true, the window stays open.
bool Window::WindowDelegate::WindowShouldClose() { return !m_window->closeListeners.Fire(); }

void Window::WindowDelegate::WindowDidBecomeKey() {
    if (std::shared_ptr<OpenGLView> view = m_window->GetView()) {
        view->SetFocused(true);
    }
}

void Window::WindowDelegate::WindowDidResignKey() {
    if (std::shared_ptr<OpenGLView> view = m_window->GetView()) {
        view->SetFocused(false);
    }
    // Keys and buttons held while focus leaves would otherwise stay down for ever.
    if (m_window->m_app) {
        if (Input* input = m_window->m_app->GetInput()) {
            ReleaseAllInput(input);
        }
    }
}

}  // namespace mrv
