#include "client/scene/world/WorldPools.h"

namespace mrv {

PooledShared<PointLight>& PointLightPool()
{
    static PooledShared<PointLight> pool("PointLightPool", kPointLightPoolCapacity);
    return pool;
}

}  // namespace mrv
