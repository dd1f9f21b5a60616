// The graphics application: window and view, the render device's life, cursor and window
// settings. The frame loop itself is in FrameLoop.cpp.
#include "app/GraphicsApp.h"

#include <cmath>
#include <ctime>

#include "app/window/OpenGLView.h"
#include "core/image/Image.h"
#include "core/system/SystemInfo.h"
#include "core/time/FrameClock.h"
#include "core/time/SteadyClock.h"
#include "heap/NewCustom.h"

namespace mrv {

namespace {
// Pixels to points, rounded to the nearest integer with halves away from zero.
uint32_t ScaledSize(uint32_t pixels, float scale) {
    // The scale must not be zero. For example, 1280 pixels at scale 2 give 640 points.
    const float points = static_cast<float>(pixels) * (1.0f / scale);
    return static_cast<uint32_t>(std::lround(points));
}
}  // namespace

GraphicsApp::GraphicsApp(std::unique_ptr<IGraphicsDevice> device) : m_device(std::move(device)) {
    MRV_CHECK_MSG(m_device != nullptr, "graphics application without a render device");
    m_windowParams.values[0] = m_windowParams.values[1] = m_windowParams.values[2] = m_windowParams.values[3] = -1;
    m_windowParams.minWidth = 160;
    m_windowParams.minHeight = 100;
    m_frameStartNs = m_prevFrameStartNs = SteadyNowNs();
    // Kept as a member because listeners are added and removed by its address. The virtual call is
    // resolved when the handler runs, so a derived OnCloseRequest is honoured.
    m_closeHandler = [this] { return OnCloseRequest(); };
    if (!g_systemInfo) {
        SystemInfo::Collect(new SystemInfo());
    }
}

GraphicsApp::~GraphicsApp() {
    // The device is released first, while the view and window still exist. The listener goes
    // before it, so no loss or reset walk reaches a half-destroyed application.
    if (m_device->HasDevice()) {
        if (m_listenerRegistered) {
            m_device->RemoveListener(this);
            m_listenerRegistered = false;
        }
        m_device->DestroyDevice();
    }
    g_systemInfo.reset();
    // Queued post-frame tasks are destroyed unrun.
    PostFrameNode* node = m_postHead;
    // No lock is taken: by now no thread may post any more. In-place nodes move to the free list,
    // which the second loop destroys, and heap nodes are freed directly.
    m_postHead = m_postTail = nullptr;
    while (node) {
        PostFrameNode* next = node->next;
        ReturnPostFrameNode(node);
        node = next;
    }
    while (m_postFree) {
        PostFrameNode* next = m_postFree->next;
        const bool inPlace = m_postFree->inPlace;
        m_postFree->~PostFrameNode();
        if (!inPlace) {
            ReleaseSequence(m_postFree);
        }
        m_postFree = next;
    }
    if (m_window && m_closeHandlerAdded) {
        // The window holds a pointer to m_closeHandler, so it is removed before that member dies.
        m_window->closeListeners.Remove(&m_closeHandler);
    }
    m_view.reset();
    m_window.reset();
}

void GraphicsApp::SleepForNs(uint64_t ns) {
    // Split into seconds and a remainder below one second, as nanosleep requires: 1500000000
    // becomes 1 s and 500000000 ns.
    timespec t{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    // When a signal interrupts the sleep, nanosleep writes the time left back into t, so the loop
    // sleeps only the remainder.
    while (nanosleep(&t, &t) != 0) {
    }
}

void GraphicsApp::ResetFrameStatistics() { m_frameStats.Reset(); }

void GraphicsApp::SetSystemInitParams(const SystemInitParams& params) {
    BaseApp::SetSystemInitParams(params);
    // A width of 0 marks the window parameters as not yet chosen. A size set earlier by a derived
    // class, or by SyncRenderSize, therefore survives the second call that Initialise makes.
    if (m_windowParams.width == 0) {
        m_windowParams.width = ScaledSize(params.width, params.scale);
        m_windowParams.height = ScaledSize(params.height, params.scale);
        m_windowParams.flag1 = params.flag;
    }
}

void GraphicsApp::CreateWindow(const SystemInitParams& params) {
    // Must come first, since it fills m_windowParams, from which the window is built.
    SetSystemInitParams(params);
    if (g_systemInfo) {
        g_systemInfo->hasWindow = true;
    }
    if (m_window && m_closeHandlerAdded) {
        // The old window is replaced below, so the handler leaves it first and the flag always
        // describes the current window.
        m_window->closeListeners.Remove(&m_closeHandler);
        m_closeHandlerAdded = false;
    }
    m_window = std::make_unique<Window>(this, m_windowParams, this);
    std::shared_ptr<OpenGLView> view = OpenGLView::Create(m_window.get(), GetInput());
    // Goes through SetView so that the window and the device both learn of the view.
    SetView(view);
    m_window->closeListeners.Add(&m_closeHandler);
    m_closeHandlerAdded = true;
}

void GraphicsApp::DestroyWindow() {
    if (m_window && m_closeHandlerAdded) {
        m_window->closeListeners.Remove(&m_closeHandler);
        m_closeHandlerAdded = false;
    }
    // Only the window is released; m_view keeps its reference to the view.
    m_window.reset();
}

void GraphicsApp::SetWindow(std::unique_ptr<Window> window) {
    if (m_window && m_closeHandlerAdded) {
        m_window->closeListeners.Remove(&m_closeHandler);
        // The flag is cleared so that no later call tries to remove the handler from a window it
        // was never added to.
        m_closeHandlerAdded = false;
    }
    m_window = std::move(window);
}

void GraphicsApp::SetView(std::shared_ptr<OpenGLView> view) {
    std::shared_ptr<OpenGLView> previous = m_view;  // alive until the contexts let go of it
    m_view = view;
    if (m_window) {
        m_window->SetView(view);
    }
    m_device->SetView(view);
}

void GraphicsApp::ConfigureRenderDevice(ViewSurfaceDesc&) {}

void GraphicsApp::OnWindowGeometryChanged(Window&) {}

bool GraphicsApp::OnCloseRequest() {
    // Closing only clears the running flag. The window itself stays until DestroyWindow, SetWindow
    // or the destructor lets go of it.
    SetRunning(false);
    return true;
}

bool GraphicsApp::Initialise(const SystemInitParams& params) {
    // An application that supplied its own window or view beforehand keeps it. The surface
    // description below is filled from the view, so one has to exist by then.
    if (!m_window && !m_view) {
        CreateWindow(params);
    }
    m_device->InitialiseHAL();
    ViewSurfaceDesc surface;
    if (m_view) {
        m_view->UpdateSurfaceDesc(surface);
    }
    ConfigureRenderDevice(surface);
    // On failure nothing is locked and no listener has been added by this call.
    if (!m_device->CreateContexts(surface)) {
        return false;
    }
    // The flag prevents a second registration when Initialise is called again.
    if (!m_listenerRegistered) {
        m_listenerGroup = 1;
        m_device->AddListener(this);
        m_listenerRegistered = true;
    }
    SetSystemInitParams(params);
    m_device->CreatePrimitiveShaders();
    // m_ticksDone starts at 1, so with 20 ms ticks and a base of 5000 ms nothing is due at 5039
    // (39 / 20 = 1); the first tick comes at 5040.
    m_tickBaseMs = static_cast<int64_t>(SteadyNowMs());
    m_device->LockContext();
    const bool result = OnSystemInitParams(params);
    // On success the lock is kept on purpose and the first RunFrame releases it after OnStart. On
    // failure no frame will follow to do that, so it is released here.
    if (!result) {
        m_device->UnlockContext();
    }
    FrameClock::Update();
    return result;
}

// Order matters: the listener leaves and the render thread stops before the shaders are deleted,
// and the device goes last because the earlier steps still call on it.
void GraphicsApp::Shutdown() {
    if (m_listenerRegistered && m_device->HasDevice()) {
        m_device->RemoveListener(this);
        m_listenerRegistered = false;
    }
    if (m_device->HasMainContext()) {
        m_device->StopRenderThread();
    }
    m_device->DeletePrimitiveShaders();
    m_device->ShutdownHAL();
    m_device->DestroyDevice();
}

bool GraphicsApp::IsWindowFocused() const { return m_window && m_view && m_view->IsFocused(); }

void GraphicsApp::SetCursorImage(const Image& image, int hotX, int hotY) {
    MRV_CHECK_MSG(m_window != nullptr, "cursor image without a window");
    // The cursor belongs to the view attached to the window; without one the call does nothing.
    if (std::shared_ptr<OpenGLView> view = m_window->GetView()) {
        view->SetCursorImage(image.Pixels(), image.Width(), image.Height(), hotX, hotY);
    }
}

void GraphicsApp::ClearCursorImage() {
    MRV_CHECK_MSG(m_window != nullptr, "cursor image without a window");
    if (std::shared_ptr<OpenGLView> view = m_window->GetView()) {
        view->ClearCursorImage();
    }
}

bool GraphicsApp::ApplyWindowSettings() {
    // False without a window; otherwise the result is that of SetSize alone.
    if (!m_window) {
        return false;
    }
    m_window->SetTitle(m_windowParams.title);
    return m_window->SetSize(static_cast<float>(m_windowParams.width), static_cast<float>(m_windowParams.height));
}

}  // namespace mrv
