// The script pool.
#include "client/script/ScriptPool.h"

namespace mrv {

SharedObjectPool<Script>& ScriptPool::Instance()
{
    static SharedObjectPool<Script> pool("ScriptPool", kCapacity);
    return pool;
}

}  // namespace mrv
