// The request-state bytes and their pass step.
#include "client/config/FileRequestStates.h"

namespace mrv {

int32_t FileRequestStates::RetryDelayFor(uint32_t ticksPerSecond)
{
    // 50 ticks give 5 passes; 25 give 2, as does anything lower.
    const uint32_t tenth = ticksPerSecond / 10;
    return tenth > 2 ? int32_t(tenth) : 2;
}

FileRequestStates::FileRequestStates(int32_t count, uint32_t ticksPerSecond) : m_retryDelay(RetryDelayFor(ticksPerSecond))
{
    if (count > 0) {
        (void)m_states.Resize(size_t(count), 0);
    }
}

bool FileRequestStates::Step(int32_t unit)
{
    uint8_t& state = m_states[size_t(unit)];
    switch (state & kStateBits) {
    // Stays wanted, and so is fetched on each pass, until the caller marks it otherwise.
    case kWanted:
        return true;
    case kWaiting:
        // With a delay of 5, 0x85 counts down over five passes to 0x80, and the sixth fetches.
        if ((state & kCountdownBits) != 0) {
            --state;
            return false;
        }
        state = uint8_t(kWaiting | (m_retryDelay & kCountdownBits));
        return true;
    default:
        return false;
    }
}

}  // namespace mrv
