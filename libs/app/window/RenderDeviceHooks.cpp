// Registration of the render device's hooks.
#include "app/window/RenderDeviceHooks.h"

#include <mutex>

namespace mrv {
namespace {
// Held across every call into the hooks, so unregistering waits for a call in progress.
std::mutex& HooksMutex() {
    static std::mutex mutex;
    return mutex;
}
IRenderDeviceHooks* g_hooks = nullptr;  // under HooksMutex
}  // namespace

void SetRenderDeviceHooks(IRenderDeviceHooks* hooks) {
    std::lock_guard<std::mutex> lock(HooksMutex());
    g_hooks = hooks;
}

IRenderDeviceHooks* GetRenderDeviceHooks() {
    std::lock_guard<std::mutex> lock(HooksMutex());
    return g_hooks;
}

void GetMainRenderSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    std::lock_guard<std::mutex> lock(HooksMutex());
    if (g_hooks) {
        g_hooks->GetMainRenderSize(width, height);
    }
}

void NotifyViewDrawableChanged(OpenGLView& view) {
    std::lock_guard<std::mutex> lock(HooksMutex());
    if (g_hooks) {
        g_hooks->OnViewDrawableChanged(view);
    }
}

}  // namespace mrv
