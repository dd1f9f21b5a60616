// Registration of the render device's hooks.
#include "app/window/RenderDeviceHooks.h"

#include <atomic>

namespace mrv {
namespace {
std::atomic<IRenderDeviceHooks*> g_hooks{nullptr};
}

void SetRenderDeviceHooks(IRenderDeviceHooks* hooks) { g_hooks.store(hooks); }

IRenderDeviceHooks* GetRenderDeviceHooks() { return g_hooks.load(); }

void GetMainRenderSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    if (IRenderDeviceHooks* hooks = g_hooks.load()) {
        hooks->GetMainRenderSize(width, height);
    }
}

}  // namespace mrv
