// One queued network request for one group, shared by the store's per-archive map and its
// per-class set; the objects come from a pool of 768 (then the heap).
#pragma once

#include <cstdint>
#include <memory>

#include "client/content/ContentTypes.h"
#include "core/container/Array.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

struct GroupRequest {
    static constexpr int32_t kPoolCapacity = 768;

    uint32_t kind = 30;
    uint32_t archive = 0xFFFFFFFFu;
    uint32_t group = 0xFFFFFFFFu;
    uint32_t fileCount = 0;
    const ContentKind* contentKind = nullptr;
    uint8_t viaHttp = 0;
    uint8_t urgent = 0;
    uint8_t sent = 0;
    uint8_t storageForm = 1;
    // The pair the worker checks the answer against, and the answer is stored under.
    uint32_t crc = 0;
    uint32_t version = 0;
    uint32_t requestClass = 2;
    Array<uint8_t> digest;  // 64 bytes, or empty
};

SharedObjectPool<GroupRequest>& GroupRequestPool();

}  // namespace mrv
