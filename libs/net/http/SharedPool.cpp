// Posting a transfer job to the process-wide thread pool "TPSingleton".
#include "net/http/SharedPool.h"

#include "core/thread/ThreadPool.h"

namespace mrv {

void PostToSharedPool(std::packaged_task<void()> task) {
    // A pool that is stopping drops the job unrun; its future then reads as broken, which the
    // request's destructor takes as finished.
    GetSharedThreadPool()->Post(ThreadPoolJob(std::move(task)), "");
}

}  // namespace mrv
