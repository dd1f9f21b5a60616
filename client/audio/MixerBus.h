// A node of the mixer's volume tree: every channel plays through one bus, whose effective volume
// is its own volume times its parent's, clamped to 0..1 at every level.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/audio/MixerSample.h"

namespace mrv {

class MixerBus {
public:
    using VolumeSource = std::function<float()>;

    MixerBus(uint32_t sampleRate, int32_t id, float rankingLevel)
        : m_sampleRate(sampleRate), m_rankingLevel(rankingLevel), m_id(id)
    {
    }
    virtual ~MixerBus() = default;
    MixerBus(const MixerBus&) = delete;
    MixerBus& operator=(const MixerBus&) = delete;

    // clamp(volume x the parent's effective volume, 0, 1); any thread.
    float GetEffectiveVolume() const
    {
        const float parent = m_parent ? m_parent->GetEffectiveVolume() : 1.0f;
        return std::clamp(Volume() * parent, 0.0f, 1.0f);
    }
    float Volume() const { return m_volume.load(std::memory_order_acquire); }
    void SetVolume(float volume) { m_volume.store(volume, std::memory_order_release); }

    int32_t Id() const { return m_id; }
    uint32_t SampleRate() const { return m_sampleRate; }
    float RankingLevel() const { return m_rankingLevel; }
    const std::shared_ptr<MixerBus>& Parent() const { return m_parent; }
    void SetParent(std::shared_ptr<MixerBus> parent) { m_parent = std::move(parent); }
    const VolumeSource& GetVolumeSource() const { return m_volumeSource; }
    void SetVolumeSource(VolumeSource source) { m_volumeSource = std::move(source); }

    // The master bus's mix buffer (null on other buses) and the frames the step has mixed.
    std::unique_ptr<MixerSample> mixBuffer;
    uint32_t framesMixed = 0;

private:
    uint32_t m_sampleRate;
    std::atomic<float> m_volume{1.0f};
    std::shared_ptr<MixerBus> m_parent;
    float m_rankingLevel;
    int32_t m_id;
    VolumeSource m_volumeSource;
};

using BusEntry = std::shared_ptr<MixerBus>;

// What lookups that find nothing return.
const BusEntry& EmptyBusEntry();

}  // namespace mrv
