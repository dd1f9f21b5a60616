// One GPU query of a kind (any samples passed, samples passed, elapsed time, timestamp) used
// frame after frame through a ring of four GL query objects, so that a result is read two uses
// after it was begun, when the GPU has long finished it. Every GL call runs on the render
// thread in recording order; results and flags can be read from any thread.
//
// The query's mutex is taken only inside each step, never held from a begin command to its end
// command: a replay that stops between the two (stop, device loss, a skipped stale command)
// then leaves nothing locked, and the next begin closes the abandoned GL query first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace mrv {

enum GpuQueryKind : uint32_t {
    kGpuQueryAnySamplesPassed = 0,
    kGpuQuerySamplesPassed = 1,
    kGpuQueryTimeElapsed = 2,
    kGpuQueryTimestamp = 3,
    kGpuQueryNone = 4,
};

class GpuQuery_OGL : public std::enable_shared_from_this<GpuQuery_OGL> {
public:
    static constexpr uint32_t kRingSize = 4;

    // Queries are always owned through a shared reference (recorded commands keep it alive).
    static std::shared_ptr<GpuQuery_OGL> Make();
    GpuQuery_OGL();
    ~GpuQuery_OGL();
    GpuQuery_OGL(const GpuQuery_OGL&) = delete;
    GpuQuery_OGL& operator=(const GpuQuery_OGL&) = delete;

    // False (nothing issued) for a kind above 3.
    bool Create(uint32_t kind);
    void Begin();
    void End();
    // Refreshes the result in command order, without blocking the caller.
    void RequestResult();
    // Runs the read-back on the render thread and waits for it.
    uint32_t ReadResultNow();
    // The last value read once the ring has wrapped, else 0.
    uint32_t GetResult() const;
    bool HasBegun() const;
    bool IsResultCurrent() const;
    // Deletes the GL queries (on the render thread); the query can be created again.
    void Release();
    // Off the render thread: the frame being recorded keeps the query alive.
    void KeepAliveForFrame();

    // Render-thread steps of the recorded commands.
    void CreateNow(uint32_t kind, uint32_t target);
    void BeginNow();
    void EndNow();
    void ReadBackNow();
    void ReleaseNow();

    uint32_t GetKind() const;
    uint32_t GetCursor() const;
    bool IsWrapped() const;
    // True while a begin has run on the render thread and its end has not.
    bool IsActive() const;

private:
    uint64_t m_generation;
    bool m_created = false;
    uint32_t m_kind = kGpuQueryNone;
    uint32_t m_target = 0;
    uint32_t m_names[kRingSize] = {};
    uint32_t m_cursor = 0;
    uint32_t m_result = 0;
    bool m_ended = false;
    bool m_wrapped = false;
    bool m_active = false;
    mutable std::mutex m_mutex;
};

// GL query target of a kind (0 for kGpuQueryNone and above).
uint32_t GpuQueryTarget(uint32_t kind);

}  // namespace mrv
