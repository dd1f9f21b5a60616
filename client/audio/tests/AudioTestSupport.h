// What the audio tests share: a mixer whose steps the test takes by hand (no mixing thread, the
// device paused), the output drained one queue buffer at a time, and small sample makers.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/AudioSystem.h"

namespace mrv {

// Polls done until it holds or the time is up; whether it held.
template <class Predicate>
bool WaitUntil(Predicate done, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::vector<uint8_t> ReadTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Frames of a quiet sine, mono float planar, all readable.
inline std::shared_ptr<MixerSample> TestTone(uint32_t frames = 44100, uint32_t rate = 44100, float level = 0.5f)
{
    auto sample = std::make_shared<MixerSample>(frames, 1, rate, SampleFormats::Mix());
    float* data = sample->MutableFloats(0);
    for (uint32_t k = 0; k < frames; ++k) data[k] = level * std::sin(float(k) * 0.05f);
    sample->Commit(frames);
    return sample;
}

class HandSteppedAudio {
public:
    // Opens the output with the default buses; false when it did not open.
    bool Open()
    {
        audio.SetStepByHand(true);
        const BusVolumeSet volumes{};
        if (!audio.Open(MixingParameters(), &volumes)) return false;
        platform::AudioQueueStop(audio.Mixer()->Queue(), true);
        return true;
    }
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i) audio.Mixer()->Core()->Worker()->OnTick(0, 0.001f);
    }
    // Drains one queue buffer (appended to into when given); the frames it held.
    uint32_t Drain(std::vector<int16_t>* into = nullptr)
    {
        platform::AudioQueueBuffer buffer;
        std::vector<int16_t> storage(2048);
        buffer.mAudioData = storage.data();
        buffer.mAudioDataBytesCapacity = 4096;
        const uint32_t frames = audio.Mixer()->CopyToQueueBuffer(&buffer);
        if (into) into->insert(into->end(), storage.begin(), storage.begin() + frames * 2);
        return frames;
    }
    // A channel on the bus playing the resource, or null when every channel is busy.
    MixerChannel* Play(std::shared_ptr<const SoundResource> resource, const SampleFormat* format, int32_t bus,
                       float gain, float volume, float pan, int32_t loops, int32_t type = 12)
    {
        MixerChannel* channel = audio.Mixer()->AcquireChannel(bus);
        if (channel == nullptr) return nullptr;
        channel->SetSource(std::move(resource), format);
        channel->SetVolume(volume);
        channel->SetVoiceGain(gain);
        channel->SetPan(pan);
        channel->SetRequestedLoops(loops);
        channel->SetSoundType(type);
        channel->Play();
        return channel;
    }
    MixerChannel* Play(const std::shared_ptr<MixerSample>& sample, int32_t bus, float gain, float volume, float pan,
                       int32_t loops, int32_t type = 12)
    {
        return Play(std::make_shared<SoundResource>(SoundResource{sample}), sample->Format(), bus, gain, volume, pan,
                    loops, type);
    }

    AudioSystem audio;
};

}  // namespace mrv
