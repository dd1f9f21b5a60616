// The process-wide render device: what the driver can do (probed once), the device and frame
// listener registry, and the render contexts it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class DeferredRenderContext_OGL;
class OpenGLView;
struct RenderDeviceDesc;

enum class GpuVendor : int32_t {
    Other = -1,
    Amd = 0,
    Intel = 1,
    Nvidia = 2,
    Imagination = 3,
    Qualcomm = 4,
    Arm = 5,
    Broadcom = 6,
    Vivante = 7,
};

// The vendor of a GL_VENDOR text: the five named ones wherever their name stands, else by the
// first letter (A, I, N), else Other.
GpuVendor GpuVendorFromText(const char* vendor);
const char* GpuVendorName(GpuVendor vendor);

#include "hal/render/OGL/device/DeviceCaps.inc"

class RenderDevice_OGL {
public:
    // Makes the new device the global one, destroying an earlier device.
    RenderDevice_OGL();
    ~RenderDevice_OGL();
    RenderDevice_OGL(const RenderDevice_OGL&) = delete;
    RenderDevice_OGL& operator=(const RenderDevice_OGL&) = delete;

    // Kind 0: API name; 1 and 4: GL_VERSION; 2: GL_VENDOR; 3: GL_RENDERER; 5: extension list.
    // Needs a current context for kinds 1..5. Returns the string's characters, or null when the
    // driver gave no text for kinds 1..4. Kinds above 5 leave the string alone.
    const char* GetDescription(std::string& out, uint32_t kind) const;

    // Creates the main context (first without deferral, so the probe runs in it; then again with
    // deferral when the description and the probe allow it) and the second context for the
    // recording thread. False when a context could not be made.
    bool CreateContexts(const RenderDeviceDesc& desc);
    // Stops and destroys the contexts: the pool threads' contexts made for this device first
    // (on their threads), then the second, then the main one. The destructor runs it without
    // telling the listeners of a loss: they heard of it when the render thread was stopped.
    void DestroyContexts(bool tellListeners = true);

    DeferredRenderContext_OGL* GetMainContext() const { return m_mainContext.get(); }
    DeferredRenderContext_OGL* GetSecondContext() const { return m_secondContext.get(); }

    // Listener registry.
    void AddDeviceListener(IDeviceListener* listener);
    void RemoveDeviceListener(IDeviceListener* listener);
    void AddFrameListener(IFrameListener* listener);
    void RemoveFrameListener(IFrameListener* listener);
    void BroadcastDeviceEvent(const DeviceEvent* event);
    void NotifyEndFrame();
    // Gives the view to every pool thread's context (on its thread), the second context and
    // the main context (on its render thread), waiting for each.
    void SetView(const std::shared_ptr<OpenGLView>& view);
    // Tells every listener of a loss (groups 0..3, then the main context), then marks the main
    // context lost on its render thread.
    void NotifyDeviceLost();
    // Phase 0: groups 0..3 then the main context; phase 1: the main context then groups 3..0.
    void OnDeviceReset(int32_t phase);

    bool IsDeviceListenerRegistered(const IDeviceListener* listener) const;
    size_t GetFrameListenerCount();

    // Capability fields (probe results).
    std::string m_renderer;
    std::string m_vendor;
    std::string m_version;
    std::string m_glslVersionString;
    GpuVendor m_gpuVendor = GpuVendor::Other;
    float m_maxAnisotropy = 1.0f;
    int32_t m_maxViewportDims[2] = {0, 0};
    int32_t m_maxComputeWorkGroupCount[3] = {0, 0, 0};
    int32_t m_maxComputeWorkGroupSize[3] = {0, 0, 0};
#define MRV_CAP_INT_FIELD(name, def) int32_t name = def;
    MRV_DEVICE_INT_CAPS(MRV_CAP_INT_FIELD)
#undef MRV_CAP_INT_FIELD
#define MRV_CAP_BOOL_FIELD(name) bool name = false;
    MRV_DEVICE_BOOL_CAPS(MRV_CAP_BOOL_FIELD)
#undef MRV_CAP_BOOL_FIELD

private:
    enum class Walk { Lost, ResetLost, ResetRestored };
    void WalkListeners(Walk walk);

    struct Group {
        std::vector<IDeviceListener*> list;
        std::unordered_set<const IDeviceListener*> set;
    };

    // Replaces (and deletes) the main context.
    void SetMainContext(std::unique_ptr<DeferredRenderContext_OGL> context);

    std::unique_ptr<DeferredRenderContext_OGL> m_mainContext;
    std::unique_ptr<DeferredRenderContext_OGL> m_secondContext;

    Group m_groups[kDeviceGroupCount];
    std::unordered_set<const IDeviceListener*> m_pendingRemovals;
    bool m_notifying = false;
    std::vector<IFrameListener*> m_frameListeners;
    std::mutex m_mutex;  // guards m_frameListeners only
};

// Null before a device exists and after it was destroyed.
RenderDevice_OGL* GetRenderDevice();
// The deferring main context when the caller is not its render thread (work must be recorded),
// else null.
DeferredRenderContext_OGL* RecordingMainContext();

// The main context's generation: raised each time its GL objects are made again; objects stamp
// it to recognise names of an older context.
using ContextGeneration = uint64_t;
// The generation stamp of the device's main context; 2 when there is no device or main context.
ContextGeneration GetContextGeneration();
inline uint64_t GetContextGeneration(uint64_t& out) { return out = GetContextGeneration(); }
// True only when a device and a main context exist and the stamp is current.
bool IsCurrentContextGeneration(uint64_t stamp);
// False for GL names made under an earlier main context: they died with it, and the new one
// may number its own objects the same, so they are forgotten, never deleted.
bool NamesAreLive(uint64_t stamp);

}  // namespace mrv
