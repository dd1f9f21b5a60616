// The process-wide part pools, created on first use and destroyed at exit.
#include "hal/render/OGL/caches/RenderItemParts.h"

namespace mrv {

SharedChunkedPool<RenderGeometry>& RenderGeometryPool::Instance() {
    static SharedChunkedPool<RenderGeometry> pool;
    return pool;
}
SharedChunkedPool<RenderStateSet>& RenderStateSetPool::Instance() {
    static SharedChunkedPool<RenderStateSet> pool;
    return pool;
}
SharedChunkedPool<RenderTargetSetup>& RenderTargetSetupPool::Instance() {
    static SharedChunkedPool<RenderTargetSetup> pool;
    return pool;
}
SharedChunkedPool<ShaderBindingSet>& ShaderBindingSetPool::Instance() {
    static SharedChunkedPool<ShaderBindingSet> pool;
    return pool;
}

}  // namespace mrv
