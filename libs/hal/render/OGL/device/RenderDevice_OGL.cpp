// The render device: creation of its contexts, the listener registry and its walks, the
// description texts and the vendor names.
#include "hal/render/OGL/device/RenderDevice_OGL.h"

#include <algorithm>
#include <cstring>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"

namespace mrv {

namespace {
// Holds the process-wide render device, brings its GL contexts up and down, and passes loss,
// reset, view and end-of-frame news to listeners and contexts. CreateContexts starts a plain main
// context whose probe fills the capability fields; those fields then decide whether a deferring
// one replaces it, joined by a second context and the pool's. The global pointer and the main
// context change under DeviceContextsMutex, the lock parked pool threads use to look at the main
// context. Device listeners sit in groups told in ascending order of a loss and descending order
// of a restore. Frame listeners have their own list and mutex.
RenderDevice_OGL* g_renderDevice = nullptr;

// The search is case-sensitive and neither pointer may be null, so GpuVendorFromText turns null
// away first.
bool Contains(const char* text, const char* word) {
    return std::strlen(text) >= std::strlen(word) && std::strstr(text, word) != nullptr;
}
}  // namespace

RenderDevice_OGL* GetRenderDevice() { return g_renderDevice; }

DeferredRenderContext_OGL* RecordingMainContext() {
    DeferredRenderContext_OGL* main = g_renderDevice ? g_renderDevice->GetMainContext() : nullptr;
    return main && main->Defers() && !main->IsRenderThread() ? main : nullptr;
}

ContextGeneration GetContextGeneration() {
    const RenderDevice_OGL* device = g_renderDevice;
    const DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    // Objects made while there is no main context, such as an early RenderResource, are stamped
    // with this fixed 2.
    return main ? main->GetGeneration() : 2;
}

bool IsCurrentContextGeneration(uint64_t stamp) {
    const RenderDevice_OGL* device = g_renderDevice;
    const DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    return main && main->GetGeneration() == stamp;
}

// Differs from IsCurrentContextGeneration when there is no main context: the generation then falls
// back to 2, so a stamp of 2 counts as live here but as not current there.
bool NamesAreLive(uint64_t stamp) { return GetContextGeneration() == stamp; }

GpuVendor GpuVendorFromText(const char* vendor) {
    if (!vendor || !*vendor) {
        return GpuVendor::Other;
    }
    if (Contains(vendor, "Qualcomm")) {
        return GpuVendor::Qualcomm;
    }
    if (Contains(vendor, "ARM")) {
        return GpuVendor::Arm;
    }
    if (Contains(vendor, "Broadcom")) {
        return GpuVendor::Broadcom;
    }
    if (Contains(vendor, "Vivante")) {
        return GpuVendor::Vivante;
    }
    if (Contains(vendor, "Imagination")) {
        return GpuVendor::Imagination;
    }
    // The three desktop vendors by the text's first letter alone ("ATI", "AMD", "Advanced Micro
    // Devices"; "Intel"; "NVIDIA"), so any text that begins with one of those letters counts.
    switch (vendor[0]) {
        case 'I': return GpuVendor::Intel;
        case 'N': return GpuVendor::Nvidia;
        case 'A': return GpuVendor::Amd;
        default: break;
    }
    return GpuVendor::Other;
}

const char* GpuVendorName(GpuVendor vendor) {
    switch (vendor) {
        case GpuVendor::Amd: return "Amd";
        case GpuVendor::Intel: return "Intel";
        case GpuVendor::Nvidia: return "Nvidia";
        case GpuVendor::Imagination: return "Imagination";
        case GpuVendor::Qualcomm: return "Qualcomm";
        case GpuVendor::Arm: return "Arm";
        case GpuVendor::Broadcom: return "Broadcom";
        case GpuVendor::Vivante: return "Vivante";
        default: return "Other";
    }
}

// A device must come from new, since the next one deletes it here. The old pointer is cleared
// under the lock but deleted outside it: the old destructor can reach SetMainContext, which takes
// the same non-recursive mutex and would deadlock. While the old contexts go down GetRenderDevice
// gives null, and the old destructor, no longer finding itself in g_renderDevice, leaves the
// global alone.
RenderDevice_OGL::RenderDevice_OGL() {
    RenderDevice_OGL* previous = g_renderDevice;
    if (previous) {
        std::lock_guard<std::mutex> lock(DeviceContextsMutex());
        g_renderDevice = nullptr;
    }
    delete previous;
    {
        std::lock_guard<std::mutex> lock(DeviceContextsMutex());
        g_renderDevice = this;
    }
    for (Group& g : m_groups) {
        g.list.reserve(512);
    }
    m_frameListeners.reserve(128);
}

RenderDevice_OGL::~RenderDevice_OGL() {
    // Unless a newer device is taking over, g_renderDevice still names this one here, so code that
    // runs during the teardown can reach it.
    DestroyContexts(false);
    if (g_renderDevice == this) {
        {
            std::lock_guard<std::mutex> lock(DeviceContextsMutex());
            g_renderDevice = nullptr;
        }
        // Pool threads parked by the shutdown loss return now that the device is gone.
        WakeParkedPoolThreads();
    }
}

const char* RenderDevice_OGL::GetDescription(std::string& out, uint32_t kind) const {
    // Copies the driver's text into out, so the returned pointer holds until out next changes. A
    // missing entry point and a null answer both clear out and give null.
    auto fromGL = [&](GLenum name) -> const char* {
        const char* text = gl.GetString ? reinterpret_cast<const char*>(gl.GetString(name)) : nullptr;
        if (!text) {
            out.clear();
            return nullptr;
        }
        out = text;
        return out.c_str();
    };
    switch (kind) {
        case 0: {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%s %s", "OpenGL", " (CGL)");
            out = buffer;
            return out.c_str();
        }
        case 1:
        case 4: return fromGL(GL_VERSION);
        case 2: return fromGL(GL_VENDOR);
        case 3: return fromGL(GL_RENDERER);
        case 5: {
            GLint count = 0;
            if (gl.GetIntegerv) {
                gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
            }
            out.clear();
            // Reserves about 40 characters per extension, so 300 extensions ask for 12000. Taking
            // the larger of that and the present capacity avoids a request to shrink, and a
            // negative count becomes 0 before the unsigned cast could make it huge.
            out.reserve(std::max<size_t>(out.capacity(), 40u * static_cast<size_t>(std::max(count, 0))));
            for (GLint i = 0; i < count; ++i) {
                const char* ext = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
                if (!ext) {
                    continue;
                }
                // The space goes in front of every name but the first, so skipped null entries
                // leave no double or trailing spaces.
                if (!out.empty()) {
                    out += ' ';
                }
                out += ext;
            }
            return out.c_str();
        }
        default: return out.c_str();
    }
}

// True means that a main context runs, not that a second one exists: without deferral, or when the
// probe rules it out, GetSecondContext stays null. Calling this again is allowed, as existing
// contexts are destroyed first.
bool RenderDevice_OGL::CreateContexts(const RenderDeviceDesc& desc) {
    DestroyContexts();
    RenderDeviceDesc probing = desc;
    probing.deferred = false;
    probing.shared = false;
    SetMainContext(std::make_unique<DeferredRenderContext_OGL>());
    m_mainContext->SetIsMainContext(true);
    if (!m_mainContext->StartRenderThread(probing)) {
        SetMainContext(nullptr);
        return false;
    }
    if (!desc.deferred) {
        return true;
    }
    // These fields can be read only now that the probing context has started. If one of them is
    // false, or the vendor is Intel, the probing context simply stays on as the non-deferring main
    // context.
    if (!(m_hasSyncObjects && m_useWorkerContexts && m_useSecondContext && m_allowSecondContext &&
          m_gpuVendor != GpuVendor::Intel)) {
        return true;
    }
    // The probe ran; the context that renders from now on lives on its own thread.
    m_mainContext->StopRenderThread();
    SetMainContext(nullptr);
    SetMainContext(std::make_unique<DeferredRenderContext_OGL>());
    m_mainContext->SetIsMainContext(true);
    // The shared context is asked for before the render thread starts and collected with
    // TakeSharedContext once it runs.
    m_mainContext->RequestSharedContext();
    RenderDeviceDesc deferred = desc;
    deferred.shared = false;
    if (!m_mainContext->StartRenderThread(deferred)) {
        m_mainContext->StopRenderThread();
        SetMainContext(nullptr);
        return false;
    }
    std::unique_ptr<platform::GLContext> second = m_mainContext->TakeSharedContext();
    if (!second) {
        // A deferring main context is not kept without its partner: a failure from here on takes
        // everything down again, so the caller sees either the full pair or no context at all.
        DestroyContexts();
        return false;
    }
    m_secondContext = std::make_unique<DeferredRenderContext_OGL>();
    if (!m_secondContext->StartWithContext(desc, std::move(second))) {
        DestroyContexts();
        return false;
    }
    // Every pool thread gets its shared context now; one that cannot be made is logged and
    // leaves the pool without contexts, which the device does not need to run.
    if (ThreadPool* pool = GetHalThreadPool()) {
        CreatePoolRenderContexts(*pool);
    }
    return true;
}

// May be called with nothing created, since each context is checked for null. The second context
// goes before the main one, from which its GL context was taken.
void RenderDevice_OGL::DestroyContexts(bool tellListeners) {
    // The pool threads' contexts share this device's objects: they go with it, and first.
    DestroyPoolRenderContextsOf(*this);
    if (m_secondContext) {
        m_secondContext->StopRenderThread();
        m_secondContext.reset();
    }
    if (m_mainContext) {
        m_mainContext->StopRenderThread(tellListeners);
        SetMainContext(nullptr);
    }
}

void RenderDevice_OGL::SetMainContext(std::unique_ptr<DeferredRenderContext_OGL> context) {
    // Keeps the old context alive past the locked block. Its destructor then runs without
    // DeviceContextsMutex held, and the parked threads are woken only once the new pointer is in
    // place and the old context is gone.
    std::unique_ptr<DeferredRenderContext_OGL> old;
    {
        // Parked pool threads look at the main context under this lock.
        std::lock_guard<std::mutex> lock(DeviceContextsMutex());
        old = std::move(m_mainContext);
        m_mainContext = std::move(context);
    }
    old.reset();
    WakeParkedPoolThreads();
}

// ---------------------------------------------------------------------------------------------
// Listener registry

void RenderDevice_OGL::AddDeviceListener(IDeviceListener* listener) {
    if (!listener) {
        return;
    }
    // An out-of-range group is moved to the nearest valid one, so a listener with group -1 joins
    // group 0.
    const int32_t g = std::clamp(listener->m_group, 0, kDeviceGroupCount - 1);
    Group& group = m_groups[g];
    // The set rejects duplicates quickly while the list keeps the order of calls; both must hold
    // the same listeners.
    if (!group.set.insert(listener).second) {
        return;
    }
    group.list.push_back(listener);
}

void RenderDevice_OGL::RemoveDeviceListener(IDeviceListener* listener) {
    if (!listener) {
        return;
    }
    // Erasing during a walk would shift the list under its index and skip the next listener. The
    // pointer is noted instead, WalkListeners passes over it, and the real removal follows when
    // the walk ends.
    if (m_notifying) {
        m_pendingRemovals.insert(listener);
        return;
    }
    // Searches every group by pointer value and does not read m_group, so a change of that field
    // after registration does no harm. It also means the listener is not dereferenced, which
    // matters for removals carried out late.
    for (Group& group : m_groups) {
        if (group.set.erase(listener)) {
            auto it = std::find(group.list.begin(), group.list.end(), listener);
            if (it != group.list.end()) {
                group.list.erase(it);
            }
        }
    }
}

// A listener whose removal waits for the end of a walk still counts as registered until then.
bool RenderDevice_OGL::IsDeviceListenerRegistered(const IDeviceListener* listener) const {
    for (const Group& group : m_groups) {
        if (group.set.count(listener)) {
            return true;
        }
    }
    return false;
}

void RenderDevice_OGL::WalkListeners(Walk walk) {
    m_notifying = true;
    auto tellGroup = [&](int g) {
        Group& group = m_groups[g];
        // By index against the current size: listeners may be added while the walk runs.
        for (size_t i = 0; i < group.list.size(); ++i) {
            IDeviceListener* listener = group.list[i];
            if (!listener || m_pendingRemovals.count(listener)) {
                continue;
            }
            switch (walk) {
                case Walk::Lost: listener->OnDeviceLost(); break;
                case Walk::ResetLost: listener->OnDeviceReset(0); break;
                case Walk::ResetRestored: listener->OnDeviceReset(1); break;
            }
        }
    };
    // A restore runs the groups backwards, so what was told of the loss last is told of the
    // restore first.
    if (walk == Walk::ResetRestored) {
        // The main context heard of the restore before the second and pool contexts were
        // made again (NotifyDeviceResetPhase).
        for (int g = kDeviceGroupCount - 1; g >= 0; --g) {
            tellGroup(g);
        }
    } else {
        for (int g = 0; g < kDeviceGroupCount; ++g) {
            tellGroup(g);
        }
        if (m_mainContext) {
            if (walk == Walk::Lost) {
                m_mainContext->OnDeviceLost();
            } else {
                m_mainContext->OnDeviceReset(0);
            }
        }
    }
    // The flag must drop before the loop below, or RemoveDeviceListener would put each pointer
    // back into m_pendingRemovals instead of erasing it. The swap leaves that set empty for the
    // next walk.
    m_notifying = false;
    std::unordered_set<const IDeviceListener*> pending;
    pending.swap(m_pendingRemovals);
    for (const IDeviceListener* listener : pending) {
        RemoveDeviceListener(const_cast<IDeviceListener*>(listener));
    }
}

// The order matters: other threads finish their GL work, then listeners hear of the loss, and only
// then is the main context marked lost on its render thread. From that point NotifyEndFrame
// returns early.
void RenderDevice_OGL::NotifyDeviceLost() {
    // Every thread with a context ends its GL work first; the shared pool's threads park.
    if (m_mainContext) {
        if (ThreadPool* pool = GetHalThreadPool()) {
            FinishRenderingAndLoseDevice(*this, *pool);
        }
    }
    WalkListeners(Walk::Lost);
    if (m_mainContext) {
        m_mainContext->ExecuteAndWait([](DeferredRenderContext_OGL& c) { c.Immediate().SetLost(1); });
    }
}

// Phase 1 alone means restored; any other value is treated as the lost phase.
void RenderDevice_OGL::OnDeviceReset(int32_t phase) {
    WalkListeners(phase == 1 ? Walk::ResetRestored : Walk::ResetLost);
}

void RenderDevice_OGL::BroadcastDeviceEvent(const DeviceEvent* event) {
    for (Group& group : m_groups) {
        // Indexing against the current size lets a listener add others from its callback, even if
        // the list's storage moves; one added to this group or a later one still gets the event.
        for (size_t i = 0; i < group.list.size(); ++i) {
            if (IDeviceListener* listener = group.list[i]) {
                listener->OnDeviceEvent(event);
            }
        }
    }
}

void RenderDevice_OGL::AddFrameListener(IFrameListener* listener) {
    if (!listener) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_frameListeners.begin(), m_frameListeners.end(), listener) != m_frameListeners.end()) {
        return;
    }
    m_frameListeners.push_back(listener);
}

// The last entry fills the gap, so removal does not keep the order of the frame listeners. Null or
// an unknown pointer is not found and changes nothing.
void RenderDevice_OGL::RemoveFrameListener(IFrameListener* listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_frameListeners.begin(), m_frameListeners.end(), listener);
    if (it != m_frameListeners.end()) {
        *it = m_frameListeners.back();
        m_frameListeners.pop_back();
    }
}

size_t RenderDevice_OGL::GetFrameListenerCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameListeners.size();
}

void RenderDevice_OGL::SetView(const std::shared_ptr<OpenGLView>& view) {
    if (ThreadPool* pool = GetHalThreadPool(); pool && HasPoolRenderContexts(*pool, *this)) {
        // Capturing view by reference relies on this call waiting until every pool thread has run
        // the lambda. A thread may have no context, hence the null check.
        RunOnPoolRenderContexts(*pool, "SetView", [&view](DeferredRenderContext_OGL* context) {
            if (context) {
                context->SetView(view);
            }
        });
    }
    if (m_secondContext && m_secondContext.get() != m_mainContext.get()) {
        m_secondContext->SetView(view);
    }
    if (m_mainContext) {
        m_mainContext->SetView(view);
    }
}

void RenderDevice_OGL::NotifyEndFrame() {
    if (!m_mainContext || m_mainContext->Immediate().IsLost()) {
        return;
    }
    // The callbacks run on a copy with m_mutex released, so OnEndFrame may add or remove frame
    // listeners without deadlocking. Such changes show from the next frame.
    std::vector<IFrameListener*> copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        copy = m_frameListeners;
    }
    for (IFrameListener* listener : copy) {
        if (listener) {
            listener->OnEndFrame();
        }
    }
}

}  // namespace mrv
