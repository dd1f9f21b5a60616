// The shared pool's render contexts, asked of the device's pool-context owner.
#include "hal/render/OGL/device/PoolRenderContexts.h"

#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"

namespace mrv {

ThreadPool* GetHalThreadPool() { return GetSharedThreadPool(); }

bool EnsurePoolRenderContexts() { return EnsurePoolRenderContexts(*GetHalThreadPool()); }

void ReleasePoolRenderContexts() { DestroyPoolRenderContexts(*GetHalThreadPool()); }

}  // namespace mrv
