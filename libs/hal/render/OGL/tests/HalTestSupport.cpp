// Test helpers of the render HAL.
#include "HalTestSupport.h"

#include <cstdio>
#include <string>

#include "core/thread/Thread.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "platform/Video.h"

namespace mrv::test {

// Prepares a process for the render device and then builds one with its contexts.
// InitHalTestProcess goes first; it can be called again, as video is started only when it is not
// yet running.
bool InitHalTestProcess() {
    SetMainThread(true);
    std::string error;
    if (!platform::IsVideoInitialised() && !platform::InitVideo(&error)) {
        std::fprintf(stderr, "video: %s\n", error.c_str());
        return false;
    }
    GetDefaultRenderStatesOrCreate();
    return true;
}

std::unique_ptr<RenderDevice_OGL> MakeDevice(bool deferred, int32_t width, int32_t height) {
    auto device = std::make_unique<RenderDevice_OGL>();
    RenderDeviceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.deferred = deferred;
    // The half-built device is destroyed on return, so callers need only test for null.
    if (!device->CreateContexts(desc)) {
        return nullptr;
    }
    return device;
}

}  // namespace mrv::test
