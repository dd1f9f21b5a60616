// The sound manager's reference to the current audio output: opens, restarts and closes it,
// builds the default bus graph and lends out decoder slots.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "client/audio/AudioQueueMixer.h"

namespace mrv {

// The five volume sources of buses 1 to 5.
using BusVolumeSet = std::array<MixerBus::VolumeSource, 5>;

class AudioSystem {
public:
    AudioSystem() = default;
    // Closes the output.
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // A new output behind the reference (the previous one goes first), started; with a volume
    // set, the default buses too. False after stopping it when either fails.
    bool Open(const MixingParameters& parameters, const BusVolumeSet* volumes);
    // Starts the current output again with its own parameters; false without one.
    bool Restart(const BusVolumeSet* volumes);
    void Close();
    bool CreateDefaultBuses(const BusVolumeSet& volumes);

    VorbisDecodeJob* AcquireDecoder();
    void ReleaseDecoder(VorbisDecodeJob* decoder);
    BusEntry CreateBus(int32_t id, uint32_t sampleRate, int32_t parentId, MixerBus::VolumeSource source,
                       float rankingLevel);
    const BusEntry& FindBus(int32_t id) const;
    float GetBusVolume(int32_t id) const;
    // True when the bus or a bus on its parent chain has the ancestor id.
    bool IsBusUnder(int32_t id, int32_t ancestorId) const;
    void CallOutputHook();

    const std::shared_ptr<AudioQueueMixer>& Mixer() const { return m_mixer; }
    // Any thread: the mixer the mixing step works on (null while there is none).
    AudioMixer* CurrentMixer() const { return m_current.load(std::memory_order_acquire); }
    // Tests: outputs opened from now on are stepped by hand.
    void SetStepByHand(bool byHand) { m_stepByHand = byHand; }

private:
    bool StartMixer(const BusVolumeSet* volumes);
    void Install(std::shared_ptr<AudioQueueMixer> mixer);

    std::shared_ptr<AudioQueueMixer> m_mixer;
    std::atomic<AudioMixer*> m_current{nullptr};
    bool m_stepByHand = false;
};

}  // namespace mrv
