// The pool of group requests.
#include "client/content/GroupRequest.h"

namespace mrv {

PooledShared<GroupRequest>& GroupRequestPool()
{
    static PooledShared<GroupRequest> pool("GroupRequestPool", GroupRequest::kPoolCapacity);
    return pool;
}

}  // namespace mrv
