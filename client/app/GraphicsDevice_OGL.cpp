// IGraphicsDevice over RenderDevice_OGL.
#include "client/app/GraphicsDevice_OGL.h"

#include <atomic>
#include <cstdio>

#include "app/BaseApp.h"
#include "app/window/OpenGLView.h"
#include "app/window/RenderDeviceHooks.h"
#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "platform/MainQueue.h"

namespace mrv {

namespace {

class ListenerForwarder final : public IDeviceListener {
public:
    IGraphicsDeviceListener* target = nullptr;
    void OnDeviceLost() override {
        if (target) target->OnDeviceLost();
    }
    void OnDeviceReset(int32_t phase) override {
        if (target) target->OnDeviceReset(phase);
    }
};

// Also the shell's render device hooks while the main context exists: the mouse capture maps
// positions on the main context's render size.
class GraphicsDevice_OGL final : public IGraphicsDevice, private IRenderDeviceHooks {
public:
    GraphicsDevice_OGL(BaseApp* app, const GraphicsDeviceOptions& options) : m_options(options) {
        // The device's waits on "Main" keep this application's main-thread queue running.
        SetRenderHALApplication(app);
        if (!GetRenderDevice()) {
            new RenderDevice_OGL();  // stores itself as the process's device
        }
    }
    ~GraphicsDevice_OGL() override {
        DestroyDevice();
        SetRenderHALApplication(nullptr);
    }

    void InitialiseHAL() override {
        if (!m_halInitialised) {
            InitialiseRenderHAL(HalPoolSizes{});
            m_halInitialised = true;
        }
    }
    void ShutdownHAL() override {
        if (m_halInitialised) {
            ShutdownRenderHAL();
            m_halInitialised = false;
        }
    }

    bool CreateContexts(const ViewSurfaceDesc& surface) override {
        Unhook();  // the device's contexts are made again
        RenderDevice_OGL* device = GetRenderDevice();
        if (!device) {
            device = new RenderDevice_OGL();
        }
        m_view = surface.view;
        RenderDeviceDesc desc;
        desc.width = surface.width;
        desc.height = surface.height;
        desc.deferred = m_options.deferred;
        desc.window = surface.view ? surface.view->Native() : nullptr;
        if (!device->CreateContexts(desc)) {
            std::fprintf(stderr, "The render device's main context could not be made\n");
            return false;
        }
        if (device->m_useWorkerContexts) {
            // A pool context that could not be made is reported; the main context still runs.
            if (!EnsurePoolRenderContexts(*Pool())) {
                std::fprintf(stderr, "The render contexts of the thread pool could not be made\n");
            }
        }
        KeepRenderSize();
        SetRenderDeviceHooks(this);
        m_hooked = true;
        return true;
    }
    bool HasDevice() const override { return GetRenderDevice() != nullptr; }
    bool HasMainContext() const override { return Main() != nullptr; }

    void AddListener(IGraphicsDeviceListener* listener) override {
        m_forwarder.target = listener;
        if (GetRenderDevice() && !m_forwarder.IsRegistered()) {
            m_forwarder.Register(kDeviceGroupDefault);
        }
    }
    void RemoveListener(IGraphicsDeviceListener*) override {
        m_forwarder.Unregister();
        m_forwarder.target = nullptr;
    }

    bool CreatePrimitiveShaders() override {
        if (!m_shaders) {
            m_shaders = std::make_unique<PrimitiveShaderSet>();
        }
        if (!m_shaders->Create()) {
            m_shaders.reset();  // a set that could not build every program is not kept
            return false;
        }
        return true;
    }
    void DeletePrimitiveShaders() override { m_shaders.reset(); }

    void LockContext() override {
        if (DeferredRenderContext_OGL* c = Lockable()) {
            c->Immediate().LockContext();
        }
    }
    void UnlockContext() override {
        if (DeferredRenderContext_OGL* c = Lockable()) {
            c->Immediate().UnlockContext();
        }
    }

    bool BeginFrame() override { return Main() && Main()->BeginFrame(); }
    void EndFrame() override {
        if (Main()) Main()->EndFrame();
    }
    void Present() override {
        if (Main()) Main()->Present();
    }
    bool IsPrimaryView(const OpenGLView* view) const override { return view && view == m_view.get(); }
    void GetRenderSize(int32_t& width, int32_t& height) const override {
        width = height = 0;
        if (DeferredRenderContext_OGL* main = Main()) {
            main->GetSurfaceSize(width, height);
        }
    }
    void OnDrawableResized(bool force) override {
        if (DeferredRenderContext_OGL* main = Main()) {
            if (main->MustRecord()) {
                main->Run([force](DeferredRenderContext_OGL& c) { c.OnDrawableResized(force); });
            } else {
                main->OnDrawableResized(force);
            }
        }
        KeepRenderSize();
    }
    bool ResetDevice() override {
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* main = Main();
        if (!device || !main) {
            return false;
        }
        const RenderDeviceDesc desc = main->Immediate().m_surface;
        const bool reset = ResetRenderDevice(*device, desc, *Pool());
        KeepRenderSize();
        return reset;
    }
    void NotifyEndFrame() override {
        if (RenderDevice_OGL* device = GetRenderDevice()) device->NotifyEndFrame();
    }
    // Kept for the present rule, and given to every context of the device.
    void SetView(const std::shared_ptr<OpenGLView>& view) override {
        m_view = view;
        if (RenderDevice_OGL* device = GetRenderDevice()) {
            device->SetView(view);
        }
    }
    void StopRenderThread() override {
        if (Main()) Main()->StopRenderThread();
    }
    void DestroyDevice() override {
        Unhook();
        m_shaders.reset();
        RenderDevice_OGL* device = GetRenderDevice();
        if (!device) {
            return;
        }
        m_forwarder.Unregister();
        delete device;  // with its pool threads' contexts
    }

private:
    // OS main thread, between CreateContexts and DestroyDevice. A deferring context answers from
    // the size its render thread publishes; an immediate one belongs to the frame thread, whose
    // last size is kept here.
    void GetMainRenderSize(int32_t& width, int32_t& height) override {
        DeferredRenderContext_OGL* main = Main();
        if (main && main->Defers()) {
            main->GetSurfaceSize(width, height);
            return;
        }
        width = m_keptWidth.load(std::memory_order_relaxed);
        height = m_keptHeight.load(std::memory_order_relaxed);
    }
    // The frame loop polls the drawable's size (GetRenderSize, OnDrawableResized).
    void OnViewDrawableChanged(OpenGLView&) override {}

    // Frame thread: after every change of the main context's size.
    void KeepRenderSize() {
        int32_t width = 0, height = 0;
        GetRenderSize(width, height);
        m_keptWidth.store(width, std::memory_order_relaxed);
        m_keptHeight.store(height, std::memory_order_relaxed);
    }
    // Returns once no call into the hooks is running.
    void Unhook() {
        if (m_hooked) {
            SetRenderDeviceHooks(nullptr);
            m_hooked = false;
        }
    }

    static DeferredRenderContext_OGL* Main() {
        RenderDevice_OGL* device = GetRenderDevice();
        return device ? device->GetMainContext() : nullptr;
    }
    // The calling thread's context when it may issue GL there itself.
    static DeferredRenderContext_OGL* Lockable() {
        DeferredRenderContext_OGL* c = GetCurrentRenderContext();
        if (!c || (c->Defers() && !c->IsRenderThread())) {
            return nullptr;
        }
        return c;
    }
    ThreadPool* Pool() const { return m_options.pool ? m_options.pool : GetSharedThreadPool(); }

    GraphicsDeviceOptions m_options;
    ListenerForwarder m_forwarder;
    std::shared_ptr<OpenGLView> m_view;
    std::unique_ptr<PrimitiveShaderSet> m_shaders;
    bool m_halInitialised = false;
    bool m_hooked = false;
    std::atomic<int32_t> m_keptWidth{0};
    std::atomic<int32_t> m_keptHeight{0};
};

}  // namespace

std::unique_ptr<IGraphicsDevice> MakeGraphicsDevice_OGL(BaseApp* app, const GraphicsDeviceOptions& options) {
    return std::make_unique<GraphicsDevice_OGL>(app, options);
}

}  // namespace mrv
