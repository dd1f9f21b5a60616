// Windows over SDL: creation on the OS main thread, geometry, cursors and the translation of
// SDL events into view and window calls.
#include "platform/NativeWindow.h"

#include <algorithm>

#include <SDL.h>

#include <vector>

#include "platform/Clipboard.h"
#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"
#include "platform/Video.h"
#include "platform/internal/SdlGL.h"
#include "platform/internal/X11Errors.h"

namespace mrv::platform {
namespace {

const char* const kWindowDataKey = "mrv.window";

uint32_t ModifierFlags(uint16_t sdlMod) {
    uint32_t flags = 0;
    if (sdlMod & KMOD_SHIFT) flags |= kModifierShift;
    if (sdlMod & KMOD_CTRL) flags |= kModifierControl;
    if (sdlMod & KMOD_ALT) flags |= kModifierOption;
    if (sdlMod & KMOD_GUI) flags |= kModifierCommand;
    if (sdlMod & KMOD_CAPS) flags |= kModifierCapsLock;
    return flags;
}

// UTF-8 to UTF-16 into a fixed buffer; malformed bytes become U+FFFD.
void Utf8ToUtf16(const char* text, TextEvent& out) {
    out.count = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s && out.count < TextEvent::kMaxUnits) {
        uint32_t cp = 0xFFFD;
        int extra = 0;
        if (*s < 0x80) {
            cp = *s;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = *s & 0x1F;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            cp = *s & 0x0F;
            extra = 2;
        } else if ((*s & 0xF8) == 0xF0) {
            cp = *s & 0x07;
            extra = 3;
        }
        ++s;
        bool valid = cp != 0xFFFD || extra == 0;
        for (int i = 0; i < extra; ++i) {
            if ((*s & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (*s & 0x3F);
            ++s;
        }
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            if (out.count + 2 > TextEvent::kMaxUnits) {
                break;
            }
            cp -= 0x10000;
            out.units[out.count++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
            out.units[out.count++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out.units[out.count++] = static_cast<uint16_t>(cp);
        }
    }
}

// Runs work on the OS main thread and waits; false when the queue is closed.
bool OnMain(const MainTask& work) { return RunOnMainQueueAndWait(work); }

// OS main thread. The window manager's frame around a shown window, waiting up to 200 ms for
// it to arrive (as a property change); all zero without a decorating window manager.
void WaitForFrameExtents(SDL_Window* window, int& top, int& left, int& bottom, int& right) {
    top = left = bottom = right = 0;
    for (int i = 0; i < 50; ++i) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && (top || left)) {
            return;
        }
        SDL_Delay(4);
    }
    top = left = bottom = right = 0;
}

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::Create(const NativeWindowDesc& desc, std::string* error) {
    if (!IsVideoInitialised()) {
        if (error) {
            *error = "video is not initialised";
        }
        return nullptr;
    }
    if (desc.width <= 0 || desc.height <= 0) {
        if (error) {
            *error = "window size must be positive";
        }
        return nullptr;
    }
    std::unique_ptr<NativeWindow> result;
    std::string failure;
    const bool ran = OnMain([&] {
        Uint32 flags = SDL_WINDOW_OPENGL;
        if (desc.resizable) {
            flags |= SDL_WINDOW_RESIZABLE;
        }
        flags |= desc.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (desc.borderless) {
            flags |= SDL_WINDOW_BORDERLESS;
        }
        const int x = desc.x == NativeWindowDesc::kCentred ? int(SDL_WINDOWPOS_CENTERED) : desc.x;
        const int y = desc.y == NativeWindowDesc::kCentred ? int(SDL_WINDOWPOS_CENTERED) : desc.y;
        SDL_Window* window = nullptr;
        {
            // The X visual is chosen when the window is made, from the attributes current then.
            std::lock_guard<std::mutex> lock(internal::GLCreationMutex());
            internal::ApplyGLAttributes(desc.pixelFormat, false);
            window = SDL_CreateWindow(desc.title.c_str(), x, y, desc.width, desc.height, flags);
        }
        if (!window) {
            failure = SDL_GetError();
            return;
        }
        internal::WatchWindowDisplay(window);
        // The manager put the frame where the content was asked to be; now that the frame's
        // extents are known, place the content itself there (so saved placements do not creep).
        if (!desc.hidden && !desc.borderless && desc.x != NativeWindowDesc::kCentred &&
            desc.y != NativeWindowDesc::kCentred) {
            int top = 0, left = 0, bottom = 0, right = 0;
            WaitForFrameExtents(window, top, left, bottom, right);
            // Unless that would push the title bar off the top or left of the display.
            SDL_Rect bounds{0, 0, 0, 0};
            const int display = SDL_GetWindowDisplayIndex(window);
            const bool frameVisible = display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 ||
                                      (desc.x - left >= bounds.x && desc.y - top >= bounds.y);
            if ((top || left) && frameVisible) {
                SDL_SetWindowPosition(window, desc.x, desc.y);
            }
        }
        if (desc.minWidth > 0 || desc.minHeight > 0) {
            SDL_SetWindowMinimumSize(window, desc.minWidth > 0 ? desc.minWidth : 1,
                                     desc.minHeight > 0 ? desc.minHeight : 1);
        }
        result.reset(new NativeWindow(window, SDL_GetWindowID(window), desc.pixelFormat));
        SDL_SetWindowData(window, kWindowDataKey, result.get());
        result->RefreshGeometry();
    });
    if (!ran || !result) {
        if (error) {
            *error = ran ? failure : "the OS main thread's queue is closed";
        }
        return nullptr;
    }
    return result;
}

NativeWindow::~NativeWindow() {
    // After QuitVideo the queue is closed and SDL has destroyed every window already. With the
    // display server gone the window is left alone: SDL's destruction waits for the server's
    // answer, which never comes, and the process is ending anyway.
    OnMain([this] {
        SDL_SetWindowData(m_window, kWindowDataKey, nullptr);
        if (IsDisplayLost()) {
            return;
        }
        if (m_cursor) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(m_cursor);
            m_cursor = nullptr;
        }
        SDL_DestroyWindow(m_window);
    });
    m_window = nullptr;
}

void NativeWindow::SetViewEvents(IViewEvents* handler) {
    if (!OnMain([&] { m_viewEvents = handler; })) {
        m_viewEvents = nullptr;
    }
}

void NativeWindow::SetWindowEvents(IWindowEvents* handler) {
    if (!OnMain([&] { m_windowEvents = handler; })) {
        m_windowEvents = nullptr;
    }
}

ScreenRect NativeWindow::GetContentRect() const {
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_contentRect;
}

void NativeWindow::RefreshGeometry() {
    ScreenRect rect;
    SDL_GetWindowPosition(m_window, &rect.x, &rect.y);
    SDL_GetWindowSize(m_window, &rect.width, &rect.height);
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    m_contentRect = rect;
}

FrameExtents NativeWindow::GetFrameExtents() const {
    FrameExtents extents;
    OnMain([&] {
        if (!(SDL_GetWindowFlags(m_window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS))) {
            WaitForFrameExtents(m_window, extents.top, extents.left, extents.bottom, extents.right);
        }
    });
    return extents;
}

void NativeWindow::SetContentSize(int width, int height) {
    OnMain([&] {
        SDL_SetWindowSize(m_window, width > 0 ? width : 1, height > 0 ? height : 1);
        RefreshGeometry();
    });
}

void NativeWindow::SetTitle(const std::string& title) {
    OnMain([&] { SDL_SetWindowTitle(m_window, title.c_str()); });
}

void NativeWindow::SetMinimumContentSize(int width, int height) {
    OnMain([&] { SDL_SetWindowMinimumSize(m_window, width > 0 ? width : 1, height > 0 ? height : 1); });
}

void NativeWindow::BringToFront() {
    OnMain([&] {
        SDL_ShowWindow(m_window);
        SDL_RaiseWindow(m_window);
    });
}

void NativeWindow::Hide() {
    OnMain([&] { SDL_HideWindow(m_window); });
}

void NativeWindow::Show() {
    OnMain([&] { SDL_ShowWindow(m_window); });
}

namespace {
// Posted work finds its window by id: the window may be gone by the time the task runs.
NativeWindow* LiveWindow(uint32_t id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    return window ? static_cast<NativeWindow*>(SDL_GetWindowData(window, kWindowDataKey)) : nullptr;
}
}  // namespace

void NativeWindow::SetCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY) {
    if (!rgba || width <= 0 || height <= 0) {
        return;
    }
    std::vector<uint8_t> pixels(rgba, rgba + size_t(width) * size_t(height) * 4);
    // The caller may put the hot spot on the far edge (x = width); SDL and X want it on a
    // pixel, so it moves onto the last one.
    hotX = std::clamp(hotX, 0, width - 1);
    hotY = std::clamp(hotY, 0, height - 1);
    const uint32_t id = m_id;
    PostToMainQueue([id, pixels = std::move(pixels), width, height, hotX, hotY]() mutable {
        NativeWindow* self = LiveWindow(id);
        if (!self) {
            return;
        }
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                                 SDL_PIXELFORMAT_RGBA32);
        if (!surface) {
            return;
        }
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        SDL_FreeSurface(surface);
        if (!cursor) {
            return;
        }
        SDL_SetCursor(cursor);
        if (self->m_cursor) {
            SDL_FreeCursor(self->m_cursor);
        }
        self->m_cursor = cursor;
    });
}

void NativeWindow::ClearCursorImage() {
    const uint32_t id = m_id;
    PostToMainQueue([id] {
        NativeWindow* self = LiveWindow(id);
        if (self && self->m_cursor) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(self->m_cursor);
            self->m_cursor = nullptr;
        }
    });
}

bool NativeWindow::SetIcon(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) {
        return false;
    }
    bool set = false;
    OnMain([&] {
        // SDL copies the pixels into the window's icon property before it returns.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                                 width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!surface) {
            return;
        }
        SDL_SetWindowIcon(m_window, surface);
        SDL_FreeSurface(surface);
        set = true;
    });
    return set;
}

void NativeWindow::DeliverEvent(const void* sdlEvent) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    IViewEvents* view = m_viewEvents;
    IWindowEvents* window = m_windowEvents;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    RefreshGeometry();
                    if (window) window->WindowDidResize();
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    RefreshGeometry();
                    if (window) window->WindowDidMove();
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // Text copied in another program while this one was in the background; kept
                    // before the focus shows, for the threads that read the copy.
                    RefreshClipboardCopy();
                    if (window) window->WindowDidBecomeKey();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (window) window->WindowDidResignKey();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    // Closing hides the window; its owner destroys it.
                    if (!window || window->WindowShouldClose()) {
                        SDL_HideWindow(m_window);
                    }
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!view) break;
            PointerEvent p;
            p.x = float(e.button.x);
            p.y = float(e.button.y);
            p.modifierFlags = ModifierFlags(uint16_t(SDL_GetModState()));
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (e.button.button == SDL_BUTTON_LEFT) {
                p.buttonNumber = 0;
                down ? view->MouseDown(p) : view->MouseUp(p);
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                p.buttonNumber = 1;
                down ? view->RightMouseDown(p) : view->RightMouseUp(p);
            } else {
                // Middle is 2, the side buttons follow.
                p.buttonNumber = e.button.button == SDL_BUTTON_MIDDLE ? 2 : int(e.button.button) - 1;
                down ? view->OtherMouseDown(p) : view->OtherMouseUp(p);
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            if (!view) break;
            PointerEvent p;
            p.x = float(e.motion.x);
            p.y = float(e.motion.y);
            p.modifierFlags = ModifierFlags(uint16_t(SDL_GetModState()));
            view->MouseMoved(p);
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (!view) break;
            WheelEvent w;
            const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            w.scrollingDeltaX = -e.wheel.preciseX * sign;
            w.scrollingDeltaY = e.wheel.preciseY * sign;
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            w.x = float(mx);
            w.y = float(my);
            view->ScrollWheel(w);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!view) break;
            KeyEvent k;
            uint16_t character = 0;
            k.keyCode = KeyCodeForScancode(e.key.keysym.scancode, &character);
            if (k.keyCode == kNoKeyCode) break;
            k.isRepeat = e.key.repeat != 0;
            k.modifierFlags = ModifierFlags(e.key.keysym.mod);
            const bool down = e.type == SDL_KEYDOWN;
            if (IsModifierKeyCode(k.keyCode)) {
                // Caps Lock reports its locked state: a change only when it goes down.
                if (k.keyCode == 57 && !down) break;
                if (!k.isRepeat) view->FlagsChanged(k);
                break;
            }
            // Control with a letter types its control character (the letter & 0x1F), which SDL
            // sends no text for. The letter is the layout's, as typed.
            const SDL_Keycode sym = e.key.keysym.sym;
            if (down && character == 0 && (e.key.keysym.mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z) {
                character = static_cast<uint16_t>(sym - SDLK_a + 1);
            }
            if (character != 0) {
                k.characters[0] = character;
                k.characterCount = 1;
            }
            down ? view->KeyDown(k) : view->KeyUp(k);
            break;
        }
        case SDL_TEXTINPUT: {
            if (!view) break;
            TextEvent t;
            Utf8ToUtf16(e.text.text, t);
            if (t.count) view->InsertText(t);
            break;
        }
        default:
            break;
    }
}

int GetScreens(ScreenRect* screens, int maxScreens) {
    int written = 0;
    if (!screens || maxScreens <= 0) {
        return 0;
    }
    OnMain([&] {
        const int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count && written < maxScreens; ++i) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) == 0) {
                screens[written++] = ScreenRect{r.x, r.y, r.w, r.h};
            }
        }
    });
    return written;
}

}  // namespace mrv::platform
