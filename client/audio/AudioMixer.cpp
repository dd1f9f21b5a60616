#include "client/audio/AudioMixer.h"

namespace mrv {

MixerBus* AudioMixer::FindLocked(int32_t id)
{
    for (const std::unique_ptr<MixerBus>& bus : m_buses)
        if (bus->id == id) return bus.get();
    return nullptr;
}

MixerBus* AudioMixer::GetOrCreateBus(int32_t id, int32_t parent, float volume, std::function<void()> callback,
                                     int32_t setting)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (MixerBus* existing = FindLocked(id)) return existing;
    auto bus = std::make_unique<MixerBus>();
    bus->id = id;
    bus->parent = parent;
    bus->volume.store(volume, std::memory_order_release);
    bus->callback = std::move(callback);
    bus->setting = setting;
    m_buses.push_back(std::move(bus));
    return m_buses.back().get();
}

MixerBus* AudioMixer::FindBus(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindLocked(id);
}

bool AudioMixer::IsAtOrBelow(int32_t bus, int32_t ancestor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The walk is bounded by the bus count, so a parent loop cannot hang it.
    for (size_t step = 0; step <= m_buses.size(); ++step) {
        if (bus == ancestor) return true;
        const MixerBus* node = FindLocked(bus);
        if (node == nullptr) return false;
        bus = node->parent;
    }
    return false;
}

float AudioMixer::BusVolume(int32_t id)
{
    MixerBus* bus = FindBus(id);
    return bus ? bus->volume.load(std::memory_order_acquire) : 1.0f;
}

size_t AudioMixer::BusCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buses.size();
}

}  // namespace mrv
