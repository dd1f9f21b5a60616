// One GL sync object: lets a context or a thread wait until the GPU has finished the commands
// issued before the fence. Without sync objects it stands for a flush already issued.
#pragma once

#include <cstdint>

namespace mrv {

class SyncFence_OGL {
public:
    SyncFence_OGL();
    ~SyncFence_OGL() = default;  // released explicitly
    SyncFence_OGL(SyncFence_OGL&& other) noexcept;
    SyncFence_OGL& operator=(SyncFence_OGL&& other) noexcept;
    SyncFence_OGL(const SyncFence_OGL&) = delete;
    SyncFence_OGL& operator=(const SyncFence_OGL&) = delete;

    // Places a fence in the calling context's stream and flushes. False when GL gave no sync.
    bool Insert();
    // The calling context's later commands wait for the fence.
    void ServerWait() const;
    // Blocks the calling thread; returns GL's wait status.
    uint32_t ClientWait(float timeoutMs) const;
    bool IsSignaled() const { return true; }
    bool IsValid() const { return m_sync != 0; }
    void Release();

    uint64_t m_generation;
    uintptr_t m_sync = 0;  // 1: the marker used without sync objects
};

// 100 ms gives 100,000,000; values from 2^63 on keep their top bit.
uint64_t FenceTimeoutNanoseconds(float timeoutMs);

}  // namespace mrv
