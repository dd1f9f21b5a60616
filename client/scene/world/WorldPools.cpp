#include "client/scene/world/WorldPools.h"

namespace mrv {

PooledShared<PointLight>& PointLightPool()
{
    static PooledShared<PointLight> pool("PointLightPool", kPointLightPoolCapacity);
    return pool;
}

PooledShared<EnvironmentParameters>& EnvironmentParametersPool()
{
    static PooledShared<EnvironmentParameters> pool("EnvironmentParametersPool", kEnvironmentParametersPoolCapacity);
    return pool;
}

}  // namespace mrv
