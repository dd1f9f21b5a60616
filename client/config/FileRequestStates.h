// One state byte per unit (group, file or index) of a loading pass: two state bits on top and
// a 6-bit countdown of passes below, with the retry delay that refills the countdown.
#pragma once

#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

class FileRequestStates {
public:
    enum : uint8_t {
        kNotWanted = 0x00,
        kWanted = 0x40,
        kWaiting = 0x80,
        kDone = 0xC0,
        kStateBits = 0xC0,
        kCountdownBits = 0x3F,
    };

    // The logic tick rate the client runs at unless the application says otherwise.
    static constexpr uint32_t kTicksPerSecond = 50;

    // count zeroed bytes; retry delay = max(2, ticks per second / 10).
    explicit FileRequestStates(int32_t count, uint32_t ticksPerSecond = kTicksPerSecond);

    static int32_t RetryDelayFor(uint32_t ticksPerSecond);

    int32_t Count() const { return int32_t(m_states.Count()); }
    int32_t RetryDelay() const { return m_retryDelay; }
    uint8_t& operator[](int32_t unit) { return m_states[size_t(unit)]; }
    uint8_t operator[](int32_t unit) const { return m_states[size_t(unit)]; }
    uint8_t StateOf(int32_t unit) const { return m_states[size_t(unit)] & kStateBits; }

    // The pass step of one unit: true when it is to be fetched now. Done and not-wanted units
    // are skipped; a waiting unit counts down, and at 0 is refilled and fetched.
    bool Step(int32_t unit);
    // After a fetch: done keeps the low bits; a failed fetch waits the retry delay.
    void MarkDone(int32_t unit) { m_states[size_t(unit)] |= kDone; }
    void MarkWanted(int32_t unit) { m_states[size_t(unit)] = kWanted; }
    void MarkWaiting(int32_t unit) { m_states[size_t(unit)] = uint8_t(kWaiting | (m_retryDelay & kCountdownBits)); }

private:
    Array<uint8_t> m_states;
    int32_t m_retryDelay;
};

}  // namespace mrv
