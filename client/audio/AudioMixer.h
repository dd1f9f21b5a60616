// The mixer's side of the sound manager: the bus tree the voices play into (volumes the mixer
// thread reads) and the mixer sources that play one ready voice each.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mrv {

// One voice's playback in the mixer.
struct MixerSource {
    static constexpr int32_t kStateRewound = 2;
    static constexpr int32_t kStatePlaying = 3;
    static constexpr int32_t kStateIdle = 4;

    int32_t state = kStateIdle;
    int64_t playPosition = 0;
    int64_t startPosition = 0;
    bool paused = false;

    // A rewound source goes back to its start; a rewound or idle one plays; others stay.
    void Play()
    {
        if (state == kStateRewound) playPosition = startPosition;
        if (state == kStateRewound || state == kStateIdle) state = kStatePlaying;
    }
};

struct MixerBus {
    int32_t id = 0;
    int32_t parent = -1;
    float gain = 1.0f;
    // Written on the main thread with release, read by the mixer thread with acquire.
    std::atomic<float> volume{1.0f};
    std::function<void()> callback;
    int32_t setting = 0;
};

class AudioMixer {
public:
    // The bus with that id; made (gain 1, this parent and volume) when absent. An existing bus
    // keeps its parent and volume.
    MixerBus* GetOrCreateBus(int32_t id, int32_t parent, float volume, std::function<void()> callback,
                             int32_t setting);
    MixerBus* FindBus(int32_t id);
    // True when bus is ancestor or lies below it in the bus tree.
    bool IsAtOrBelow(int32_t bus, int32_t ancestor);
    // The volume the check-bus flag tests; 1 for a bus that does not exist.
    float BusVolume(int32_t id);
    size_t BusCount();

private:
    MixerBus* FindLocked(int32_t id);

    std::mutex m_mutex;
    std::deque<std::unique_ptr<MixerBus>> m_buses;
};

}  // namespace mrv
