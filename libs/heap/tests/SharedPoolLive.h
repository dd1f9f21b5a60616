// Blocks in use across the small-block heap's shared pools, for tests that check where an
// allocation came from.
#pragma once

#include <cstdint>
#include <mutex>

#include "heap/SmallBlockHeap.h"

namespace mrv::test {

inline uint64_t SharedPoolLive()
{
    uint64_t live = 0;
    for (uint64_t i = 0; i < SmallBlockHeap::SharedPoolCount(); ++i) {
        std::mutex* mutex = SmallBlockHeap::SharedPool(i)->pool.Mutex();
        if (mutex != nullptr) {
            std::lock_guard<std::mutex> hold(*mutex);
            live += SmallBlockHeap::SharedPool(i)->pool.Live();
        } else {
            live += SmallBlockHeap::SharedPool(i)->pool.Live();
        }
    }
    return live;
}

}  // namespace mrv::test
