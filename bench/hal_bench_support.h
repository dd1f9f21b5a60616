// Shared set-up of the render HAL benchmarks: thread CPU time and the deferring render device
// they all measure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "HalTestSupport.h"

namespace mrv::bench {

// CPU time of the calling thread: the machine may be shared, and preemption is not the HAL's.
inline uint64_t ThreadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Sets up the process and a 64x64 device whose main context defers to its render thread.
// Null when that fails, with the program's exit status in exitCode.
inline std::unique_ptr<RenderDevice_OGL> OpenDeferringDevice(int& exitCode) {
    if (!test::InitHalTestProcess()) {
        exitCode = 2;
        return nullptr;
    }
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(true, 64, 64);
    if (!device || !device->GetMainContext()->Defers()) {
        std::fprintf(stderr, "no deferring render device\n");
        exitCode = 1;
        return nullptr;
    }
    exitCode = 0;
    return device;
}

}  // namespace mrv::bench
