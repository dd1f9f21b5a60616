// One GL context per thread of the shared pool "TPSingleton", sharing objects with the main
// context, so program compile jobs can run GL there. Each is the pool thread's current render
// context (a context that does not defer).
#pragma once

namespace mrv {

class ThreadPool;

// The shared pool, created with one thread per hardware thread when absent.
ThreadPool* GetHalThreadPool();
// Makes the pool threads' contexts once per device. False when a context could not be made.
// Runs the creation on the main context's render thread when the caller is not on it.
bool EnsurePoolRenderContexts();
// Drops the pool threads' contexts (on their own threads); before the device goes.
void ReleasePoolRenderContexts();

}  // namespace mrv
