/*
 * Keeps each pool in a function-local static, so concurrent first calls still construct it once
 * and later calls return the same object.
 */
#include "client/scene/world/WorldPools.h"

namespace mrv {

SharedObjectPool<PointLight>& PointLightPool()
{
    static SharedObjectPool<PointLight> pool("PointLightPool", kPointLightPoolCapacity);
    return pool;
}

SharedObjectPool<EnvironmentParameters>& EnvironmentParametersPool()
{
    static SharedObjectPool<EnvironmentParameters> pool("EnvironmentParametersPool", kEnvironmentParametersPoolCapacity);
    return pool;
}

}  // namespace mrv
