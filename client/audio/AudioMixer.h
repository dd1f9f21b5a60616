// The software mixer: 64 channels mixed through the bus tree into the master bus every
// millisecond by the "MixerWorker" thread, with a voice budget once a second, six Ogg Vorbis
// decoder slots for streamed sounds, and the output's conversion hook (FillBuffer).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "client/audio/MixerBus.h"
#include "client/audio/MixerSample.h"
#include "client/audio/VorbisWorker.h"
#include "core/thread/WorkerThread.h"

namespace mrv {

class AudioMixer;
class AudioSystem;

struct MixingParameters {
    uint32_t maxAudibleVoices = 56;
    uint32_t sampleRate = 44100;
    uint32_t masterFrames = 4096;
    uint32_t stepFrames = 1024;
};

// A sound as the loader built it: a decoded sample first, or the chunks of an Ogg stream.
using SoundResource = std::vector<std::shared_ptr<MixerSample>>;

// The two process-wide locks, always taken in this order (then a block mutex or the bus list's).
std::mutex& MixerOutputMutex();
std::mutex& MixerChannelMutex();

class MixerChannel {
public:
    enum State : int32_t { kIdle = 0, kAllocated = 1, kBound = 2, kPlaying = 3, kDropped = 4, kFinished = 5 };
    static constexpr int32_t kStagingFrames = 2048;
    static constexpr int32_t kBlockBacklog = 49;
    static constexpr int32_t kTypeMusic = 10;
    static constexpr int32_t kTypeJingle = 11;

    MixerChannel() = default;
    ~MixerChannel();
    MixerChannel(const MixerChannel&) = delete;
    MixerChannel& operator=(const MixerChannel&) = delete;

    // Main thread. Binding a non-empty resource makes the channel state 2.
    void SetSource(std::shared_ptr<const SoundResource> resource, const SampleFormat* format);
    // 2 or 4 becomes 3 (loops left = requested loops); other states stay.
    void Play();
    void Pause();
    void Resume();
    // Rate factor, 256 = normal speed.
    void SetRate(int32_t factor);
    // Back to idle: the decoder goes back to its mixer with an empty result handler.
    void Release();

    void SetVolume(float volume) { m_volume.store(volume, std::memory_order_relaxed); }
    void SetVoiceGain(float gain) { m_voiceGain.store(gain, std::memory_order_relaxed); }
    void SetPan(float pan) { m_pan.store(pan, std::memory_order_relaxed); }
    void SetRequestedLoops(int32_t loops) { m_requestedLoops.store(loops, std::memory_order_relaxed); }
    void SetBusId(int32_t id) { m_busId.store(id, std::memory_order_relaxed); }
    void SetSoundType(int32_t type) { m_soundType.store(type, std::memory_order_relaxed); }

    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    // Read under the channel mutex (or while nothing mixes).
    bool IsSilent() const { return m_silent != 0; }
    bool IsPaused() const { return m_paused != 0; }
    float VoiceGain() const { return m_voiceGain.load(std::memory_order_relaxed); }
    float RankingGain() const { return m_rankingGain; }
    bool HasBus() const { return m_bus != nullptr; }
    bool HasDecoder() const { return m_decoder != nullptr; }
    int32_t NextChunk() const { return m_nextChunk; }
    int32_t LoopsLeft() const { return m_loopsLeft; }
    size_t QueuedBlocks();
    uint32_t ReaderPosition() const;

    // Main thread: a decoder's result message for this channel.
    void OnDecodedMessage(const std::shared_ptr<PacketT>& message);

private:
    friend class MixerCore;
    void Reset();
    void StartStream();
    void FeedStream();
    void MixInto(MixerBus& master);

    AudioMixer* m_owner = nullptr;
    uint8_t m_silent = 0;
    float m_rankingGain = -1.0f;
    uint8_t m_ended = 0;
    std::atomic<float> m_voiceGain{1.0f};
    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_pan{0.0f};
    std::atomic<int32_t> m_requestedLoops{0};
    int32_t m_loopsLeft = 0;
    const SampleFormat* m_format = SampleFormats::Empty();
    std::atomic<int32_t> m_state{kIdle};
    std::shared_ptr<SampleReader> m_reader;
    std::shared_ptr<const SoundResource> m_resource;
    std::deque<std::unique_ptr<MixerSample>> m_blocks;
    std::mutex m_blockMutex;
    std::shared_ptr<MixerSample> m_staging;
    uint64_t m_chunkConsumed = 0;
    uint64_t m_chunkSize = 0;
    VorbisDecodeJob* m_decoder = nullptr;
    int32_t m_nextChunk = 0;
    BusEntry m_bus;
    BusEntry m_master;
    uint8_t m_paused = 0;
    std::atomic<int32_t> m_busId{0};
    std::atomic<int32_t> m_soundType{12};
};

class MixerWorker : public WorkerThread {
public:
    MixerWorker();
    // The mixing step, on the "MixerWorker" thread (or called by hand with no thread).
    void OnTick(uint64_t nowNs, float seconds) override;
    void SetSystem(AudioSystem* system) { m_system.store(system, std::memory_order_release); }

private:
    std::atomic<AudioSystem*> m_system{nullptr};
    bool m_scheduleChecked = false;
};

// Orders the 64 channels by ranking gain, highest first.
void SortChannelsByGain(MixerChannel* channels[64]);

class MixerCore {
public:
    static constexpr size_t kChannelCount = 64;
    static constexpr size_t kMaxBuses = 256;

    MixerCore(AudioMixer* owner, const MixingParameters& parameters, bool startWorker);
    virtual ~MixerCore();
    MixerCore(const MixerCore&) = delete;
    MixerCore& operator=(const MixerCore&) = delete;

    // The first idle channel in storage order, allocated on the bus; null when all are busy.
    MixerChannel* AcquireChannel(int32_t busId);
    // Main thread lookup; the empty entry when absent.
    const BusEntry& FindBus(int32_t id) const;
    // The entry with the id, else a new bus; null when the bus list is full.
    BusEntry GetOrCreateBus(int32_t id, uint32_t sampleRate, int32_t parentId, MixerBus::VolumeSource source,
                            float rankingLevel);
    size_t BusCount() const { return m_buses.size(); }

    MixerChannel& Channel(size_t index) { return m_channels[index]; }
    const BusEntry& Master() const { return m_master; }
    const std::shared_ptr<MixerWorker>& Worker() const { return m_worker; }
    // Joins the mixing thread (idempotent).
    void StopWorker();
    // The mixing step, under the output mutex.
    void Step(AudioMixer& mixer, float seconds);

private:
    void RunVoiceBudget();

    BusEntry m_master;
    std::vector<BusEntry> m_buses;
    std::mutex m_busMutex;
    std::array<MixerChannel, kChannelCount> m_channels;
    std::shared_ptr<MixerWorker> m_worker;
    float m_budgetTimer = 1.0f;
    int32_t m_maxAudible;
};

class AudioMixer {
public:
    static constexpr int32_t kDecoderCount = 6;
    enum State : int32_t { kConstructed = 0, kRunning = 1, kStopped = 3 };

    AudioMixer();
    virtual ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Copies the parameters, builds the core on the first call, empties the master and output
    // buffers. False when the "MixerWorker" thread did not start.
    virtual bool Start(AudioSystem* system, const MixingParameters& parameters);
    virtual void Stop();
    virtual void Pause() {}
    virtual void Resume() {}
    // On the mixing thread inside the output mutex: converts the master mix for the device.
    virtual void FillBuffer(float) {}
    virtual VorbisDecodeJob* AcquireDecoder();
    virtual void ReleaseDecoder(VorbisDecodeJob* decoder);
    virtual int32_t GetDecodersInUse() const { return m_decodersInUse.load(); }
    virtual void CallOutputHook() {}

    MixerChannel* AcquireChannel(int32_t busId) { return m_core ? m_core->AcquireChannel(busId) : nullptr; }
    BusEntry GetOrCreateBus(int32_t id, uint32_t sampleRate, int32_t parentId, MixerBus::VolumeSource source,
                            float rankingLevel);
    // Read under the output mutex on the mixing thread; the main thread owns it.
    MixerCore* Core() const { return m_core.get(); }
    const MixingParameters& Parameters() const { return m_parameters; }
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    VorbisDecodeJob& Decoder(int32_t index) { return m_decoders[size_t(index)]; }
    // Tests: the core is built without a thread and the test calls MixerWorker::OnTick itself.
    void SetStepByHand(bool byHand) { m_stepByHand = byHand; }
    // Joins the mixing thread before the output goes (idempotent).
    void StopWorkerThread();

protected:
    // Clears the output's buffers (under the output mutex); the base has none.
    virtual void ClearOutputBuffers() {}
    std::atomic<int32_t> m_state{kConstructed};
    std::atomic<int32_t> m_writeIndex{0};

private:
    std::unique_ptr<MixerCore> m_core;
    MixingParameters m_parameters;
    std::array<VorbisDecodeJob, kDecoderCount> m_decoders;
    std::array<std::atomic<uint8_t>, kDecoderCount> m_decoderInUse{};
    std::atomic<int32_t> m_decodersInUse{0};
    bool m_stepByHand = false;
};

// Registers "MixerWorker" with the worker registry.
void RegisterMixerWorker();

}  // namespace mrv
