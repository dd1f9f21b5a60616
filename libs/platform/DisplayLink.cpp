// Display-link thread: absolute-deadline sleeps on the monotonic clock, one callback per
// refresh; refreshes missed while a callback ran are skipped, as a display would.
#include "platform/DisplayLink.h"

#include <SDL.h>

#include <ctime>

namespace mrv::platform {

namespace {
uint64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// The deadline is absolute, so a sleep cut short by a signal is simply repeated with the same
// value and does not grow longer.
void SleepUntil(uint64_t ns) {
    timespec t{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}
}  // namespace

std::unique_ptr<DisplayLink> DisplayLink::CreateWithActiveDisplays() {
    double hz = 60.0;
    SDL_DisplayMode mode{};
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
        hz = mode.refresh_rate;
    }
    return std::make_unique<DisplayLink>(hz);
}

// A rate of zero or less becomes 60 Hz in both members, which keeps the period divisor positive.
// The period is cut to whole nanoseconds: 60 Hz gives 16666666.
DisplayLink::DisplayLink(double refreshHz)
    : m_refreshHz(refreshHz > 0 ? refreshHz : 60.0),
      m_periodNs(static_cast<uint64_t>(1e9 / (refreshHz > 0 ? refreshHz : 60.0))) {}

DisplayLink::~DisplayLink() {
    m_stop.store(true);
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
}

void DisplayLink::SetOutputCallback(DisplayLinkCallback callback, void* context) {
    m_context.store(context);
    m_callback.store(callback);
}

bool DisplayLink::Start() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_running.load()) {
        return true;
    }
    // A thread that ended after Stop was called from its own callback is still joinable, and
    // assigning a new std::thread over a joinable one terminates the process.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Both flags are set before the thread exists. A stop flag left over from the last run would
    // end the loop at once, and setting m_running later could overwrite the false that ThreadMain
    // stores on leaving.
    m_stop.store(false);
    m_running.store(true);
    m_thread = std::thread([this] { ThreadMain(); });
    return true;
}

void DisplayLink::Stop() {
    m_stop.store(true);
    // Only tried, not waited for: the destructor and Start hold this mutex while joining, so a
    // callback blocking here would keep the thread they wait for from ending.
    std::unique_lock<std::mutex> lock(m_threadMutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) {
        return;
    }
    m_thread.join();
}

void DisplayLink::ThreadMain() {
    uint64_t deadline = MonotonicNs() + m_periodNs;
    while (!m_stop.load()) {
        SleepUntil(deadline);
        // Stop does not interrupt the sleep, so the flag is checked again here to avoid one more
        // callback. A joining caller may therefore wait out the rest of the current sleep.
        if (m_stop.load()) {
            break;
        }
        const uint64_t now = MonotonicNs();
        // A wake-up later than a whole period (a loaded machine) skips the refreshes already
        // past: the frame is shown at the first refresh still ahead of now.
        if (now >= deadline + m_periodNs) {
            // At 60 Hz, waking 40 ms late gives 40000000 / 16666666 = 2, so the deadline moves on
            // two periods. It is still not past now, and the output time, one period further, lies
            // ahead of it.
            deadline += ((now - deadline) / m_periodNs) * m_periodNs;
        }
        DisplayLinkTime nowTime;
        nowTime.videoTime = static_cast<int64_t>(now);
        DisplayLinkTime output;
        output.videoTime = static_cast<int64_t>(deadline + m_periodNs);  // when this frame is shown
        if (DisplayLinkCallback callback = m_callback.load()) {
            callback(*this, nowTime, output, m_context.load());
        }
        deadline += m_periodNs;
        const uint64_t after = MonotonicNs();
        if (after > deadline) {
            // The extra period puts the deadline strictly after the present. With a callback
            // ending 20 ms past the next deadline, 20000000 / 16666666 + 1 = 2 periods are added,
            // and the next wake-up is about 13.3 ms away.
            deadline += ((after - deadline) / m_periodNs + 1) * m_periodNs;
        }
    }
    m_running.store(false);
}

}  // namespace mrv::platform
