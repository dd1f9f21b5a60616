// Probe program: starts the render device as the client does and prints the device
// descriptions (kinds 0 to 5) and every probed capability.
#include <cstdio>
#include <string>

#include "HalTestSupport.h"
#include "hal/render/OGL/device/DeviceCaps.inc"

using namespace mrv;

// Starts a deferred render device and prints what it found as plain lines for another program to
// parse. Descriptions come out as "description N: text" and the rest as "name = value", and the
// tests split on exactly those separators. The exit code is 2 when video cannot start and 1 when
// no device can be made.
int main() {
    if (!test::InitHalTestProcess()) {
        return 2;
    }
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(true);
    if (!device) {
        std::fprintf(stderr, "no render device\n");
        return 1;
    }
    DeferredRenderContext_OGL* context = device->GetMainContext();
    std::string text[6];
    // The descriptions are fetched through the context's own command path. Waiting matters,
    // because the lambda writes into the local array by reference and the loop below reads it.
    context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        for (uint32_t kind = 0; kind < 6; ++kind) {
            device->GetDescription(text[kind], kind);
        }
    });
    for (uint32_t kind = 0; kind < 6; ++kind) {
        std::printf("description %u: %s\n", kind, text[kind].c_str());
    }
    const RenderDevice_OGL& d = *device;
    std::printf("m_gpuVendor = %s\n", GpuVendorName(d.m_gpuVendor));
    std::printf("gpu vendor code = %d\n", static_cast<int>(d.m_gpuVendor));
    std::printf("m_glslVersionString = %s\n", d.m_glslVersionString.c_str());
    std::printf("m_maxAnisotropy = %g\n", static_cast<double>(d.m_maxAnisotropy));
    std::printf("m_maxViewportDims = %d %d\n", d.m_maxViewportDims[0], d.m_maxViewportDims[1]);
    std::printf("m_maxComputeWorkGroupCount = %d %d %d\n", d.m_maxComputeWorkGroupCount[0],
                d.m_maxComputeWorkGroupCount[1], d.m_maxComputeWorkGroupCount[2]);
    std::printf("m_maxComputeWorkGroupSize = %d %d %d\n", d.m_maxComputeWorkGroupSize[0],
                d.m_maxComputeWorkGroupSize[1], d.m_maxComputeWorkGroupSize[2]);
// The capability list expands this once per field, so a capability added there is printed under
// its own name without a change here; the default value is ignored.
#define PRINT_INT(name, def) std::printf(#name " = %d\n", d.name);
    MRV_DEVICE_INT_CAPS(PRINT_INT)
#undef PRINT_INT
#define PRINT_BOOL(name) std::printf(#name " = %d\n", d.name ? 1 : 0);
    MRV_DEVICE_BOOL_CAPS(PRINT_BOOL)
#undef PRINT_BOOL
    std::printf("deferred = %d\n", context->Defers() ? 1 : 0);
    device.reset();
    return 0;
}
