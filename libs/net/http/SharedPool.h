// Posting a transfer job to the process-wide thread pool "TPSingleton".
#pragma once

#include <future>

namespace mrv {

// Creates the pool (one thread per hardware thread) on first use when nobody has yet, then
// posts task as an ordinary job.
void PostToSharedPool(std::packaged_task<void()> task);

}  // namespace mrv
