// The audio output the sound manager plays through: a queue of buffers over SDL audio. With no
// driver chosen by SDL_AUDIODRIVER it opens SDL's "dummy" driver, which plays nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace mrv::platform {

class AudioOutput {
public:
    enum State : int32_t { kClosed = 0, kPlaying = 1, kPaused = 2, kStopped = 3 };

    AudioOutput() = default;
    ~AudioOutput() { Close(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device (or restarts a stopped one) and starts it; false with the reason.
    bool Open(std::string* error = nullptr);
    void Pause();
    void Resume();
    // Stops and closes the device.
    void Close();

    State GetState() const { return m_state.load(); }
    // The SDL driver in use ("" while closed).
    const std::string& Driver() const { return m_driver; }

private:
    uint32_t m_device = 0;
    std::atomic<State> m_state{kClosed};
    std::string m_driver;
};

}  // namespace mrv::platform
