// What the audio tests share: a mixer whose steps the test takes by hand (no mixing thread, the
// device paused), the output drained one queue buffer at a time, and small sample makers.
#pragma once

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/AudioSystem.h"
#include "client/audio/SoundLoader.h"
#include "core/config/ProductTables.h"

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

// A sound file header: "MRVA", four zero bytes, frames, rate, channels, N and N (0, group)
// entries, big-endian.
inline std::vector<uint8_t> SoundFileHeader(uint32_t frames, uint32_t rate, uint32_t channels,
                                            const std::vector<uint32_t>& table)
{
    std::vector<uint8_t> out = {'M', 'R', 'V', 'A', 0, 0, 0, 0};
    auto put = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    put(frames);
    put(rate);
    put(channels);
    put(uint32_t(table.size()));
    for (uint32_t group : table) {
        put(0);
        put(group);
    }
    return out;
}

inline std::shared_ptr<PacketT> PacketOf(const std::vector<uint8_t>& bytes)
{
    auto packet = std::make_shared<PacketT>(bytes.size());
    if (!bytes.empty()) std::memcpy(packet->Data(), bytes.data(), bytes.size());
    return packet;
}

// A loader whose files come from a map (group -> bytes) the test may share and change; an
// absent group is missing, a null entry pending.
class MapLoader : public SoundLoader {
public:
    using FileMap = std::map<int32_t, std::shared_ptr<PacketT>>;
    using SoundLoader::SoundLoader;
    MapLoader(uint8_t flag, AudioSystem* audio, std::shared_ptr<FileMap> shared)
        : SoundLoader(flag, audio), files(std::move(shared))
    {
    }
    std::shared_ptr<FileMap> files = std::make_shared<FileMap>();
    std::vector<std::pair<int32_t, int32_t>> asked;

protected:
    const ArchiveStatus* FetchFile(std::shared_ptr<PacketT>& out, int32_t archive, int32_t group) override
    {
        asked.emplace_back(archive, group);
        const auto found = files->find(group);
        if (found == files->end()) return ArchiveStatus::Missing;
        if (!found->second) return ArchiveStatus::Pending;
        out = found->second;
        return ArchiveStatus::Ready;
    }
};

// Drains one queue buffer of the output in the device's place (appended to into when given);
// the frames it held.
inline uint32_t DrainOutput(AudioQueueMixer& mixer, std::vector<int16_t>* into = nullptr)
{
    platform::AudioQueueBuffer buffer;
    std::vector<int16_t> storage(2048);
    buffer.mAudioData = storage.data();
    buffer.mAudioDataBytesCapacity = 4096;
    const uint32_t frames = mixer.CopyToQueueBuffer(&buffer);
    if (into) into->insert(into->end(), storage.begin(), storage.begin() + frames * 2);
    return frames;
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
    uint32_t Drain(std::vector<int16_t>* into = nullptr) { return DrainOutput(*audio.Mixer(), into); }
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
