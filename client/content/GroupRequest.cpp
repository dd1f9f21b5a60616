// The pool of group requests.
#include "client/content/GroupRequest.h"

namespace mrv {

SharedObjectPool<GroupRequest>& GroupRequestPool()
{
    static SharedObjectPool<GroupRequest> pool("GroupRequestPool", GroupRequest::kPoolCapacity);
    return pool;
}

}  // namespace mrv
