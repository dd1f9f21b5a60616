// The program's exported pthread_create: every thread the program creates (std::thread
// included) starts in ThreadEntryThunk, which gives it an alternate signal stack.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

#include "core/thread/Thread.h"

namespace {

using SystemCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<SystemCreateFn> g_systemCreate{nullptr};

SystemCreateFn SystemCreate()
{
    SystemCreateFn fn = g_systemCreate.load(std::memory_order_acquire);
    if (fn == nullptr) {
        // The next definition after ours is the C library's.
        fn = reinterpret_cast<SystemCreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
        g_systemCreate.store(fn, std::memory_order_release);
    }
    return fn;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     void* (*start)(void*), void* arg) noexcept
{
    SystemCreateFn create = SystemCreate();
    if (create == nullptr) {
        return EAGAIN;
    }
    auto* record = new mrv::ThreadStartRecord{start, arg};
    const int result = create(thread, attr, &mrv::ThreadEntryThunk, record);
    if (result != 0) {
        delete record;
    }
    return result;
}
