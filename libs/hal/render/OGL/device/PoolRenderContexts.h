// The shared pool "TPSingleton" as the HAL's program-linking jobs use it, with the render
// contexts of its threads. The contexts belong to the render device (DeviceReset_OGL.h): these
// calls only ask for them.
#pragma once

namespace mrv {

class ThreadPool;

// The shared pool, created with one thread per hardware thread when absent.
ThreadPool* GetHalThreadPool();
// Makes the shared pool's contexts for the current device when it has none for it. False when
// there is no usable main context or a context could not be made.
bool EnsurePoolRenderContexts();
// Drops the shared pool's contexts early; the device's destructor drops them in any case.
void ReleasePoolRenderContexts();

}  // namespace mrv
