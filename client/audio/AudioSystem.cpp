#include "client/audio/AudioSystem.h"

#include <mutex>

namespace mrv {

namespace {
struct DefaultBus {
    int32_t id;
    int32_t parent;
    float level;
    int32_t source;  // 1..5, or 0 for none
};
constexpr DefaultBus kDefaultBuses[] = {
    {1, 0, 0.2f, 1}, {2, 0, 1.0f, 2},  {3, 0, 1.0f, 3},  {4, 0, 0.8f, 4},   {5, 0, 1.0f, 5},
    {6, 1, 1.0f, 0}, {10, 1, 1.0f, 0}, {9, 1, 1.0f, 0},  {11, 1, 1.0f, 0},  {12, 1, 1.0f, 0},
    {7, 2, 1.0f, 0}, {13, 4, 1.0f, 0}, {15, 13, 1.0f, 0}, {14, 13, 1.0f, 0}, {8, 5, 1.0f, 0},
};
}  // namespace

AudioSystem::~AudioSystem() { Close(); }

void AudioSystem::Install(std::shared_ptr<AudioQueueMixer> mixer)
{
    // The old output ends (its threads joined, its device closed) before a new one exists, so
    // one device at most is open and no old step sees the new mixer.
    m_current.store(nullptr, std::memory_order_release);
    if (m_mixer) m_mixer->StopWorkerThread();
    m_mixer.reset();
    m_mixer = std::move(mixer);
    m_current.store(m_mixer.get(), std::memory_order_release);
}

bool AudioSystem::Open(const MixingParameters& parameters, const BusVolumeSet* volumes)
{
    Install(nullptr);
    auto mixer = std::make_shared<AudioQueueMixer>();
    mixer->SetStepByHand(m_stepByHand);
    Install(mixer);
    // The parameters a restart uses.
    if (!m_mixer->Start(this, parameters) || (volumes != nullptr && !CreateDefaultBuses(*volumes))) {
        m_mixer->Stop();
        return false;
    }
    return true;
}

bool AudioSystem::Restart(const BusVolumeSet* volumes)
{
    if (!m_mixer) return false;
    return StartMixer(volumes);
}

bool AudioSystem::StartMixer(const BusVolumeSet* volumes)
{
    const MixingParameters parameters = m_mixer->Parameters();
    if (!m_mixer->Start(this, parameters) || (volumes != nullptr && !CreateDefaultBuses(*volumes))) {
        m_mixer->Stop();
        return false;
    }
    return true;
}

void AudioSystem::Close()
{
    if (!m_mixer) return;
    m_mixer->Stop();
    Install(nullptr);
}

bool AudioSystem::CreateDefaultBuses(const BusVolumeSet& volumes)
{
    if (!m_mixer || m_mixer->Core() == nullptr) return false;
    const uint32_t rate = m_mixer->Parameters().sampleRate;
    for (const DefaultBus& bus : kDefaultBuses)
        m_mixer->GetOrCreateBus(bus.id, rate, bus.parent, bus.source ? volumes[size_t(bus.source - 1)] : nullptr,
                                bus.level);
    return true;
}

VorbisDecodeJob* AudioSystem::AcquireDecoder()
{
    std::lock_guard<std::mutex> lock(MixerOutputMutex());
    return m_mixer ? m_mixer->AcquireDecoder() : nullptr;
}

void AudioSystem::ReleaseDecoder(VorbisDecodeJob* decoder)
{
    std::lock_guard<std::mutex> lock(MixerOutputMutex());
    if (decoder != nullptr && m_mixer) m_mixer->ReleaseDecoder(decoder);
}

BusEntry AudioSystem::CreateBus(int32_t id, uint32_t sampleRate, int32_t parentId, MixerBus::VolumeSource source,
                                float rankingLevel)
{
    if (!m_mixer || m_mixer->Core() == nullptr) return nullptr;
    return m_mixer->GetOrCreateBus(id, sampleRate, parentId, std::move(source), rankingLevel);
}

const BusEntry& AudioSystem::FindBus(int32_t id) const
{
    if (!m_mixer || m_mixer->Core() == nullptr) return EmptyBusEntry();
    return m_mixer->Core()->FindBus(id);
}

float AudioSystem::GetBusVolume(int32_t id) const
{
    const BusEntry& bus = FindBus(id);
    return bus ? bus->GetEffectiveVolume() : 0.0f;
}

bool AudioSystem::IsBusUnder(int32_t id, int32_t ancestorId) const
{
    // Parents are found when a bus is made, so the chain has no loop.
    for (const MixerBus* bus = FindBus(id).get(); bus != nullptr; bus = bus->Parent().get())
        if (bus->Id() == ancestorId) return true;
    return false;
}

void AudioSystem::CallOutputHook()
{
    if (m_mixer) m_mixer->CallOutputHook();
}

}  // namespace mrv
