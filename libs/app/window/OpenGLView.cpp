// The OpenGL view and its event backing.
#include "app/window/OpenGLView.h"

#include "app/input/Input.h"
#include "app/window/RenderDeviceHooks.h"
#include "app/window/Window.h"
#include "platform/MainQueue.h"

namespace mrv {
namespace {

// Size of the local array that BuildDisplayModes has filled with screens.
constexpr int kMaxScreens = 16;

// True for 0xF700 to 0xF8FF: adding 0x900 wraps 0xF700 to 0 and 0xF8FF to 511 within 16 bits. The
// letter A, 0x41, gives 2369 and is ordinary text.
bool IsFunctionKeyCharacter(uint32_t c) { return ((c + 0x900) & 0xFFFF) < 512; }

// Right-hand modifier keys report as the left-hand ones.
uint16_t LeftHandKey(uint16_t key) {
    // Indexed by key - 54, so 54 gives 55, 60 gives 56, 61 gives 58 and 62 gives 59. The entries
    // between are there to keep the index direct and are not reached.
    static constexpr uint16_t kMap[9] = {55, 56, 56, 56, 56, 56, 56, 58, 59};
    if (key == 54 || key == 60 || key == 61 || key == 62) {
        return kMap[key - 54];
    }
    return key;
}

}  // namespace

// A lone function-key character stands for the key itself; everything else is known by its key
// code. KeyDown and KeyUp both go through here so that a press and its release name the same key.
uint16_t KeyValueOf(const platform::KeyEvent& event) {
    if (event.characterCount == 1 && IsFunctionKeyCharacter(event.characters[0])) {
        return event.characters[0];
    }
    return event.keyCode;
}

// Null without a view or when the view has no input, so every handler tests the result and drops
// the event.
Input* OpenGLViewBacking::GetInput() const { return m_view ? m_view->GetInput() : nullptr; }

void OpenGLViewBacking::MouseDown(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnMouseDown(e.x, e.y);
}
void OpenGLViewBacking::MouseUp(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnMouseUp(e.x, e.y);
}
void OpenGLViewBacking::RightMouseDown(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnRightMouseDown(e.x, e.y);
}
void OpenGLViewBacking::RightMouseUp(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnRightMouseUp(e.x, e.y);
}
void OpenGLViewBacking::OtherMouseDown(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnOtherMouseDown(e.x, e.y);
}
void OpenGLViewBacking::OtherMouseUp(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnOtherMouseUp(e.x, e.y);
}
void OpenGLViewBacking::MouseMoved(const platform::PointerEvent& e) {
    if (Input* input = GetInput()) input->OnMouseMoved(e.x, e.y);
}

void OpenGLViewBacking::ScrollWheel(const platform::WheelEvent& e) {
    Input* input = GetInput();
    if (!input) {
        return;
    }
    const float dx = e.scrollingDeltaX * 0.125f;
    float dy = e.scrollingDeltaY;
    // Small vertical steps count as one whole notch, so slow scrolling is not lost in fractions: 3
    // gives 1 and -3 gives -1. From 8 upwards an eighth is taken, so 24 gives 3; 0 also lands
    // there and stays 0.
    if (dy > 0 && dy < 8) {
        dy = 1;
    } else if (dy < 0 && dy > -8) {
        dy = -1;
    } else {
        dy *= 0.125f;
    }
    input->OnScrollWheel(dx, dy);
}

void OpenGLViewBacking::KeyDown(const platform::KeyEvent& e) {
    Input* input = GetInput();
    if (!input) {
        return;
    }
    const int key = KeyValueOf(e);
    // These two keys report the console key in addition to their own value. KeyUp must test the
    // same pair, or the console key would stay down.
    if (key == 10 || key == 50) {
        input->OnKeyDown(kConsoleKey);
    }
    input->OnKeyDown(key);
    // Key 51 sends character 8 itself and returns, so the event's own characters do not arrive as
    // a second one.
    if (key == 51) {
        input->OnChar(8);
        return;
    }
    for (int i = 0; i < e.characterCount; ++i) {
        if (!IsFunctionKeyCharacter(e.characters[i])) {
            input->OnChar(e.characters[i]);
        }
    }
}

// Delivers text alone, with no key press, and applies the same function-key filter as KeyDown.
void OpenGLViewBacking::InsertText(const platform::TextEvent& e) {
    Input* input = GetInput();
    if (!input) {
        return;
    }
    for (int i = 0; i < e.count; ++i) {
        if (!IsFunctionKeyCharacter(e.units[i])) {
            input->OnChar(e.units[i]);
        }
    }
}

void OpenGLViewBacking::KeyUp(const platform::KeyEvent& e) {
    Input* input = GetInput();
    if (!input) {
        return;
    }
    const int key = KeyValueOf(e);
    if (key == 10 || key == 50) {
        input->OnKeyUp(kConsoleKey);
    }
    input->OnKeyUp(key);
}

// The event does not say whether the modifier went down or up, so that is worked out from the
// flags. Key 60 becomes 56: with the shift flag set it is a press, without it a release. Keys
// other than the five modifiers do nothing.
void OpenGLViewBacking::FlagsChanged(const platform::KeyEvent& e) {
    Input* input = GetInput();
    if (!input) {
        return;
    }
    const uint16_t key = LeftHandKey(e.keyCode);
    const uint32_t flags = e.modifierFlags;
    // Shift together with command releases everything held and reports no key for this event.
    if ((flags & platform::kModifierShift) && (flags & platform::kModifierCommand)) {
        ReleaseAllInput(input);
        return;
    }
    const bool caps = flags & platform::kModifierCapsLock;
    const bool shift = flags & platform::kModifierShift;
    const bool control = flags & platform::kModifierControl;
    const bool option = flags & platform::kModifierOption;
    const bool command = flags & platform::kModifierCommand;
    if ((key == 57 && caps) || (key == 56 && shift) || (key == 59 && control) || (key == 58 && option) ||
        (key == 55 && command)) {
        input->OnKeyDown(key);
    } else if ((key == 55 && !command) || (key == 58 && !option) || (key == 59 && !control) ||
               (key == 57 && !caps) || (key == 56 && !shift)) {
        input->OnKeyUp(key);
    }
}

void OpenGLViewBacking::Update() {
    if (m_view) {
        NotifyViewDrawableChanged(*m_view);
    }
}

void OpenGLViewBacking::HandleInput(float) {
    if (Input* input = GetInput()) {
        input->PollTouchHandlers();
    }
}

std::shared_ptr<OpenGLView> OpenGLView::Create(Window* window, Input* input) {
    std::shared_ptr<OpenGLView> view(new OpenGLView(window, input));
    // Waits for the main queue, so the view is returned with its backing, size and modes in place,
    // and the captured reference stays valid while the work runs.
    platform::RunOnMainQueueAndWait([&] { view->CreateBacking(); });
    return view;
}

OpenGLView::OpenGLView(Window* window, Input* input) : m_window(window), m_input(input) { m_modes.reserve(8); }

OpenGLView::~OpenGLView() = default;

platform::NativeWindow* OpenGLView::Native() const { return m_window ? m_window->Native() : nullptr; }

void OpenGLView::CreateBacking() {
    m_backing = std::make_unique<OpenGLViewBacking>(this);
    {
        // The lock ends with this block because UpdateBackingSize takes the same non-recursive
        // mutex; holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(m_sizeMutex);
        m_frame = Rect{};
        if (platform::NativeWindow* native = Native()) {
            const platform::ScreenRect rect = native->GetContentRect();
            m_frame.width = rect.width;
            m_frame.height = rect.height;
        }
    }
    UpdateBackingSize();
    BuildDisplayModes();
}

// Without a native window the last known size is kept. The backing is told after the lock is
// released, so whoever hears of the change can call the size getters, which take the same mutex.
void OpenGLView::UpdateBackingSize() {
    {
        std::lock_guard<std::mutex> lock(m_sizeMutex);
        if (platform::NativeWindow* native = Native()) {
            const platform::ScreenRect rect = native->GetContentRect();
            m_frame = Rect{0, 0, double(rect.width), double(rect.height)};
        }
        // The drawable has as many pixels as the content has points here.
        m_backingFrame = m_frame;
    }
    if (m_backing) {
        m_backing->Update();
    }
}

// Offers the window's screen at full and half size, so 1920 x 1080 also gives 960 x 540. With no
// window, no matching screen or no backing, both modes are 0 x 0.
void OpenGLView::BuildDisplayModes() {
    platform::ScreenRect screen{};
    if (platform::NativeWindow* native = Native()) {
        platform::ScreenRect screens[kMaxScreens];
        const int count = platform::GetScreens(screens, kMaxScreens);
        if (!ScreenForRect(native->GetContentRect(), screens, count, screen)) {
            screen = platform::ScreenRect{};
        }
    }
    if (!m_backing) {
        screen = platform::ScreenRect{};
    }
    SetDisplayModes({{int32_t(screen.width), int32_t(screen.height)},
                     {int32_t(screen.width * 0.5), int32_t(screen.height * 0.5)}});
}

void OpenGLView::SetDisplayModes(std::vector<std::pair<int32_t, int32_t>> modes) {
    std::lock_guard<std::mutex> lock(m_modesMutex);
    m_modes = std::move(modes);
}

void OpenGLView::GetDisplayModes(std::vector<std::pair<int32_t, int32_t>>& modes) {
    std::lock_guard<std::mutex> lock(m_modesMutex);
    // Copied under the lock, so the caller's list is unaffected by a later SetDisplayModes.
    modes = m_modes;
}

// Returns true only if it changed something. If the view became 900 x 500, a description holding
// 1280 x 720 is updated; a second call finds size and view equal and returns false.
bool OpenGLView::UpdateSurfaceDesc(ViewSurfaceDesc& desc) {
    int32_t width = 0, height = 0;
    {
        std::lock_guard<std::mutex> lock(m_sizeMutex);
        width = int32_t(m_backingFrame.width);
        height = int32_t(m_backingFrame.height);
    }
    if (width == desc.width && height == desc.height && desc.view.get() == this) {
        return false;
    }
    desc.width = width;
    desc.height = height;
    desc.view = weak_from_this().lock();
    return true;
}

void OpenGLView::SetCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY) {
    // Unusable input leaves the current cursor as it was; removing it takes ClearCursorImage.
    if (!rgba || width <= 0 || height <= 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_cursorMutex);
        // Keeps its own copy of four bytes per pixel, 4096 for 32 x 32. Widening to size_t first
        // keeps the product from overflowing int.
        m_cursorPixels.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
        m_cursorWidth = width;
        m_cursorHeight = height;
        m_hotX = hotX;
        m_hotY = hotY;
        // Called under the lock so that a concurrent set or clear cannot leave the stored pixels
        // and the native cursor out of step.
        if (platform::NativeWindow* native = Native()) {
            native->SetCursorImage(m_cursorPixels.data(), width, height, hotX, hotY);
        }
    }
}

void OpenGLView::ClearCursorImage() {
    std::lock_guard<std::mutex> lock(m_cursorMutex);
    // Empty pixels are what HasCursorImage takes as having no cursor.
    m_cursorPixels.clear();
    m_cursorWidth = m_cursorHeight = 0;
    if (platform::NativeWindow* native = Native()) {
        native->ClearCursorImage();
    }
}

bool OpenGLView::HasCursorImage() {
    std::lock_guard<std::mutex> lock(m_cursorMutex);
    return !m_cursorPixels.empty();
}

void OpenGLView::GetSizeInPoints(float& width, float& height) {
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    width = float(m_frame.width);
    height = float(m_frame.height);
}

void OpenGLView::GetBackingSize(int32_t& width, int32_t& height) {
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    width = int32_t(m_backingFrame.width);
    height = int32_t(m_backingFrame.height);
}

}  // namespace mrv
