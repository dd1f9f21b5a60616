// The client's activity timers: eleven start stamps against the module's current tick stamp,
// which the client sets to its logic tick counter every tick. Restarting a timer copies the
// current stamp into it; entering main state 10 or 20 zeroes every start stamp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

class ActivityTimerModule final : public IClientModule {
public:
    static constexpr size_t kTimerCount = 11;
    // The timer the world view restarts when the orbit camera reports a change.
    static constexpr size_t kCameraTimer = kTimerCount - 1;

    class Timer {
    public:
        explicit Timer(const ActivityTimerModule* owner = nullptr) : m_owner(owner) {}
        void Restart() { startStamp = m_owner != nullptr ? m_owner->currentStamp : 0; }
        int32_t startStamp = 0;

    private:
        const ActivityTimerModule* m_owner;
    };

    ActivityTimerModule()
    {
        for (Timer& timer : m_timers) timer = Timer(this);
    }
    ActivityTimerModule(const ActivityTimerModule&) = delete;
    ActivityTimerModule& operator=(const ActivityTimerModule&) = delete;

    void OnMainStateChange(int32_t, int32_t newState) override
    {
        if (newState != 10 && newState != 20) return;
        for (Timer& timer : m_timers) timer.startStamp = 0;
    }

    Timer& At(size_t index) { return m_timers[index]; }
    const Timer& At(size_t index) const { return m_timers[index]; }

    int32_t currentStamp = 0;

private:
    std::array<Timer, kTimerCount> m_timers;
};

}  // namespace mrv
