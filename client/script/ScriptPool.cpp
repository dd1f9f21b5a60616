// The script pool.
#include "client/script/ScriptPool.h"

namespace mrv {

PooledShared<Script>& ScriptPool::Instance()
{
    static PooledShared<Script> pool("ScriptPool", kCapacity);
    return pool;
}

}  // namespace mrv
