// The display link: a thread that calls back once per display refresh (the display's rate,
// 60 Hz when unknown), with the time the refresh's frame will be shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace mrv::platform {

struct DisplayLinkTime {
    int64_t videoTime = 0;          // in videoTimeScale units
    int64_t videoTimeScale = 1000000000;
    double rateScalar = 1.0;        // actual over nominal refresh rate
};

class DisplayLink;
// Returns 0; the value is informational only. Runs on the link's thread.
using DisplayLinkCallback = int (*)(DisplayLink& link, const DisplayLinkTime& now, const DisplayLinkTime& output,
                                    void* context);

class DisplayLink {
public:
    // Asks the video system for the refresh rate of the first display (after InitVideo, on the
    // OS main thread); 60 Hz when it does not know.
    static std::unique_ptr<DisplayLink> CreateWithActiveDisplays();
    explicit DisplayLink(double refreshHz);
    // Stops and joins the thread.
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Replaces the output callback; safe from the callback itself (takes effect next refresh).
    void SetOutputCallback(DisplayLinkCallback callback, void* context);
    bool Start();
    // From the link's own callback: no further callback; the thread ends when it returns.
    // From another thread: also waits until the thread has ended.
    void Stop();
    // True from Start until the thread has left its last callback.
    bool IsRunning() const { return m_running.load(); }
    double RefreshHz() const { return m_refreshHz; }
    uint64_t PeriodNs() const { return m_periodNs; }

private:
    void ThreadMain();

    double m_refreshHz;
    uint64_t m_periodNs;
    std::atomic<DisplayLinkCallback> m_callback{nullptr};
    std::atomic<void*> m_context{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::mutex m_threadMutex;
    std::thread m_thread;
    std::thread::id m_threadId;
};

}  // namespace mrv::platform
