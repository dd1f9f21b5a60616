// The animation clock: one process-wide count of nanoseconds, advanced once per rendered frame
// by the frame's elapsed time. Every animation time (start times, cross-fade starts) is on it,
// 20,000,000 ns a 20 ms tick. Written on Main and read by evaluation jobs on pool threads, so
// it is atomic (relaxed: nothing else is ordered by it).
#pragma once

#include <atomic>
#include <cstdint>

namespace mrv {

class AnimationClock {
public:
    static constexpr uint64_t kTickNs = 20000000;

    // Sets the clock to 0 when it does not exist yet (the scene renderer's constructor).
    static void Create()
    {
        bool expected = false;
        if (s_exists.compare_exchange_strong(expected, true)) {
            s_ns.store(0, std::memory_order_relaxed);
        }
    }
    // Frees it (the scene renderer's destructor); it reads 0 until created again.
    static void Destroy()
    {
        s_exists.store(false);
        s_ns.store(0, std::memory_order_relaxed);
    }
    static bool Exists() { return s_exists.load(); }
    static uint64_t NowNs() { return s_ns.load(std::memory_order_relaxed); }
    // Adds a rendered frame's elapsed nanoseconds; nothing while the clock does not exist.
    static void Advance(uint64_t ns)
    {
        if (s_exists.load(std::memory_order_relaxed)) {
            s_ns.fetch_add(ns, std::memory_order_relaxed);
        }
    }

private:
    static inline std::atomic<bool> s_exists{false};
    static inline std::atomic<uint64_t> s_ns{0};
};

}  // namespace mrv
