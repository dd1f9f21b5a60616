/*
 * Plays sounds through channels that a caller binds, starts and releases, while a worker thread
 * mixes them. A tick takes the output mutex, finds the running mixer's core and calls Step, which
 * ranks the channels, feeds or rewinds them, adds their samples to the master buffer and ends with
 * FillBuffer. Decoded sounds are read straight from their sample; streamed ones go chunk by chunk
 * to a borrowed decoder, whose results return through OnDecodedMessage as blocks that FeedStream
 * moves into the staging ring. Channel fields that are not atomic are shared between the caller
 * and the mixing step under one channel mutex, and the block queue has its own lock. A channel
 * must be acquired, given a source and played, in that order, before it is heard, and Release
 * makes it available again.
 */
#include "client/audio/AudioMixer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "client/audio/AudioSystem.h"
#include "core/log/Logger.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {

namespace {
// Compared with the ranking gain, not with the final mixed gain. A voice gain of 0.1 and a volume
// of 0.05 on a bus ranked 1.0 give 0.005, so that channel is silenced.
constexpr float kSilentBelow = 0.01f;
// Zero-based rank among the playing channels, so ranks 0 to 56 survive a budget run. Music and
// jingles take up ranks too but are not dropped.
constexpr int32_t kDroppedFrom = 57;
}  // namespace

// Held for a whole tick, and by Start while it installs the core or clears buffers, so a step
// can't see a half-replaced output. The static is created on first use, which C++ makes
// thread-safe.
std::mutex& MixerOutputMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One lock serves the channels of every mixer, so a call such as Play or SetRate can wait until a
// running step has mixed its channels.
std::mutex& MixerChannelMutex()
{
    static std::mutex mutex;
    return mutex;
}

// FindBus returns a reference, so its "not found" result needs an object that outlives the call.
const BusEntry& EmptyBusEntry()
{
    static const BusEntry empty;
    return empty;
}

// ---- channel ----

MixerChannel::~MixerChannel() = default;

// A null or empty resource leaves the state as it was, so a freshly allocated channel stays
// kAllocated and a later Play does nothing.
void MixerChannel::SetSource(std::shared_ptr<const SoundResource> resource, const SampleFormat* format)
{
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    m_resource = std::move(resource);
    // Keeps m_format non-null, because the mixing step and SetRate read it without a check.
    m_format = format ? format : SampleFormats::Empty();
    if (!m_resource || m_resource->empty()) return;
    m_state.store(kBound, std::memory_order_release);
    // A streamed sound gets no reader: its resource holds encoded chunks, which StartStream and
    // FeedStream pass to the decoder.
    if (!m_format->streamed && m_resource->front()) m_reader = std::make_shared<SampleReader>(m_resource->front());
}

void MixerChannel::Play()
{
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    const int32_t state = m_state.load(std::memory_order_relaxed);
    // The loop count is loaded only on the first start. A dropped channel that is played again
    // goes on with the loops and the position it had left.
    if (state == kBound) m_loopsLeft = m_requestedLoops.load(std::memory_order_relaxed);
    if (state == kBound || state == kDropped) m_state.store(kPlaying, std::memory_order_release);
}

void MixerChannel::Pause()
{
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    // Pausing before Play has no effect. A paused stream is still fed by Step until its staging
    // ring is full; what stops is the mixing.
    if (m_state.load(std::memory_order_relaxed) == kPlaying) m_paused = 1;
}

void MixerChannel::Resume()
{
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    if (m_state.load(std::memory_order_relaxed) == kPlaying) m_paused = 0;
}

void MixerChannel::SetRate(int32_t factor)
{
    // The mixing step reads the rate, so it changes under the channel mutex.
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    if (m_format->streamed) {
        if (m_staging) m_staging->SetRate(factor);
    } else if (m_reader) {
        m_reader->SetRate(factor);
    }
}

size_t MixerChannel::QueuedBlocks()
{
    std::lock_guard<std::mutex> lock(m_blockMutex);
    return m_blocks.size();
}

uint32_t MixerChannel::ReaderPosition() const { return m_reader ? m_reader->Position() : 0; }

// Runs with the channel mutex held by Release. The staging buffer is emptied but kept, since it is
// allocated once by MixerCore and the next sound reuses it.
void MixerChannel::Reset()
{
    m_paused = 0;
    m_bus.reset();
    {
        // Whatever format the channel had: a late message may have queued blocks.
        std::lock_guard<std::mutex> lock(m_blockMutex);
        m_blocks.clear();
    }
    // Must come before m_format and m_reader are cleared, because the old format decides which
    // object had its rate changed. A staging buffer left at another rate would carry it into the
    // next sound.
    if (m_format->streamed) {
        if (m_staging) m_staging->SetRate(256);
    } else if (m_reader) {
        m_reader->SetRate(256);
    }
    m_format = SampleFormats::Empty();
    m_rankingGain = -1.0f;
    m_reader.reset();
    m_resource.reset();
    m_loopsLeft = 0;
    m_volume.store(1.0f, std::memory_order_relaxed);
    m_voiceGain.store(1.0f, std::memory_order_relaxed);
    m_pan.store(0.0f, std::memory_order_relaxed);
    m_requestedLoops.store(0, std::memory_order_relaxed);
    m_ended = 0;
    m_silent = 0;
    if (m_staging) m_staging->Clear();
    // AcquireChannel looks for kIdle under the same mutex, so it can't hand out the channel while
    // the remaining fields are still being reset.
    m_state.store(kIdle, std::memory_order_release);
    m_busId.store(0, std::memory_order_relaxed);
    m_soundType.store(12, std::memory_order_relaxed);
    m_nextChunk = 0;
    m_chunkConsumed = 0;
    m_chunkSize = 0;
}

void MixerChannel::Release()
{
    VorbisDecodeJob* decoder;
    {
        // The link goes under the mutex, so no step can post to the decoder once it is returned.
        std::lock_guard<std::mutex> lock(MixerChannelMutex());
        decoder = m_decoder;
        m_decoder = nullptr;
        Reset();
    }
    if (decoder != nullptr) {
        // The handler goes before the slot is given back. Once the slot is free the mixing thread
        // may claim it for another channel, and clearing it then would remove that channel's
        // handler.
        decoder->SetResultHandler({});
        if (m_owner != nullptr) m_owner->ReleaseDecoder(decoder);
    }
}

void MixerChannel::OnDecodedMessage(const std::shared_ptr<PacketT>& message)
{
    if (!message) return;
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    PacketT& in = *message;
    in.position = 0;
    in.ClearFailure();
    const uint8_t kind = in.ReadU8();
    if (in.Failed()) return;
    // A progress message carries no samples. It just counts input bytes as used, which lets
    // FeedStream send the next chunk.
    if (kind == kProgressMessage) {
        const uint32_t count = in.ReadU32();
        if (!in.Failed()) m_chunkConsumed += count;
        return;
    }
    if (kind != kDecodedAudioMessage) return;
    const uint32_t count = in.ReadU32();
    const uint32_t frames = in.ReadU32();
    const uint32_t channels = in.ReadU8();
    const uint32_t rate = in.ReadU32();
    in.Skip(2);
    if (in.Failed()) return;
    // Counted before the samples are checked, so a block that gets dropped still moves the stream
    // on instead of stalling it at this chunk.
    m_chunkConsumed += count;
    // Samples that are not all there, or that no rate can play, are dropped.
    const uint64_t need = uint64_t(frames) * channels * 4;
    if (frames == 0 || channels == 0 || rate == 0 || need > in.Remaining() || !m_staging) return;
    // At most two channels are kept, but Deinterleave receives the real channel count, which it
    // needs to step over the interleaved samples.
    auto block = std::make_unique<MixerSample>(frames, std::min<uint32_t>(channels, 2), rate, SampleFormats::Mix());
    block->Deinterleave(reinterpret_cast<const float*>(in.Data() + kDecodedAudioHeader), frames, channels);
    block->Commit(frames);
    // Taken inside the channel mutex, the same nesting that FeedStream has when Step calls it.
    std::lock_guard<std::mutex> blocks(m_blockMutex);
    m_blocks.push_back(std::move(block));
}

// Called by Step while a playing stream has no decoder. If the slots are all taken it returns with
// m_decoder still null, so the next step tries again and the sound starts late rather than
// failing.
void MixerChannel::StartStream()
{
    VorbisDecodeJob* decoder = m_owner ? m_owner->AcquireDecoder() : nullptr;
    if (decoder == nullptr) return;
    m_decoder = decoder;
    decoder->SetResultHandler([this](const std::shared_ptr<PacketT>& message) { OnDecodedMessage(message); });
    const int32_t chunks = m_resource ? int32_t(m_resource->size()) : 0;
    if (m_nextChunk >= 0 && m_nextChunk < chunks) {
        // Advances m_nextChunk here, so FeedStream carries on with the chunk after this one.
        const std::shared_ptr<MixerSample>& chunk = (*m_resource)[size_t(m_nextChunk++)];
        if (chunk) {
            m_chunkConsumed = 0;
            m_chunkSize = chunk->ChannelBytes();
            decoder->BeginStream(chunk->Bytes(), 0, chunk->ChannelBytes());
        }
    }
}

void MixerChannel::FeedStream()
{
    // Moves at most one queued block per call. Consumed frames are taken off the block and
    // produced frames are added to staging; the two are kept apart because a block has its own
    // sample rate. A block that doesn't fit stays at the front with its remainder.
    if (m_staging->FreeFrames() >= 1) {
        std::lock_guard<std::mutex> lock(m_blockMutex);
        if (!m_blocks.empty()) {
            MixerSample& block = *m_blocks.front();
            uint32_t consumed = 0;
            uint32_t produced = 0;
            const float pan = m_pan.load(std::memory_order_relaxed);
            for (uint32_t c = 0; c < m_staging->GetChannelCount(); ++c) {
                // A mono block feeds both staging channels from its channel 0. Pan is applied here
                // at gain 1.0, which is why MixInto applies just the volumes to streamed sound.
                m_staging->MixChannel(block, block.HasChannel(c) ? c : 0, c, &consumed, &produced, 1.0f, pan,
                                      m_silent != 0);
            }
            m_staging->Commit(produced);
            block.Skip(consumed);
            if (block.GetFilledFrames(0) < 1) m_blocks.pop_front();
        }
    }
    if (m_decoder == nullptr) return;
    const int32_t chunks = m_resource ? int32_t(m_resource->size()) : 0;
    bool blocksLeft;
    size_t queued;
    {
        std::lock_guard<std::mutex> lock(m_blockMutex);
        queued = m_blocks.size();
        blocksLeft = queued != 0;
    }
    // The stream has ended when no chunk is left to send, the decoder has used up the last one,
    // and both the block queue and staging are empty. Testing the chunks alone would cut off audio
    // still waiting to be mixed.
    if (m_nextChunk >= chunks && m_staging->GetFilledFrames(0) == 0 && !blocksLeft && m_chunkConsumed >= m_chunkSize) {
        m_nextChunk = 0;
        // Zero loops left finishes, a positive count goes down by one, and a negative count
        // repeats without end. A request of 2 therefore plays the sound three times. On a repeat,
        // the next step sends chunk 0 because m_nextChunk was rewound.
        if (m_loopsLeft == 0) {
            m_state.store(kFinished, std::memory_order_release);
            m_ended = 1;
        } else if (m_loopsLeft > 0) {
            --m_loopsLeft;
        }
        return;
    }
    // Sends one chunk at a time, and holds back while more than 49 decoded blocks wait, which
    // bounds the memory a long stream takes.
    if (m_chunkConsumed >= m_chunkSize && m_nextChunk < chunks && queued <= size_t(kBlockBacklog)) {
        const std::shared_ptr<MixerSample>& chunk = (*m_resource)[size_t(m_nextChunk)];
        m_chunkConsumed = 0;
        m_chunkSize = chunk ? chunk->ChannelBytes() : 0;
        if (chunk) m_decoder->ContinueStream(chunk->Bytes(), 0, chunk->ChannelBytes());
        ++m_nextChunk;
    }
}

// Step calls this only when m_bus is set. Samples are added at the master's current write frame,
// which doesn't move until Step commits, so the channels of one step overlap as a sum.
void MixerChannel::MixInto(MixerBus& master)
{
    MixerSample& out = *master.mixBuffer;
    const float g = m_bus->GetEffectiveVolume() * m_volume.load(std::memory_order_relaxed) *
                    m_voiceGain.load(std::memory_order_relaxed);
    if (m_format->streamed) {
        const uint32_t n = std::min(m_staging->GetFilledFrames(0), out.FreeFrames());
        if (m_silent == 0) {
            const uint32_t capacity = out.GetCapacityFrames();
            const uint32_t stagingCapacity = m_staging->GetCapacityFrames();
            for (uint32_t c = 0; c < out.GetChannelCount(); ++c) {
                float* to = out.MutableFloats(c);
                const float* from = m_staging->GetChannelData(c < m_staging->GetChannelCount() ? c : 0);
                const uint32_t w = out.WriteFrame(c);
                const uint32_t r = m_staging->GetReadFrame(c);
                // Runs that wrap neither ring.
                for (uint32_t j = 0; j < n;) {
                    // Both buffers are rings, so a copy is split wherever either wraps. With
                    // capacities 4096 and 2048, w = 4000, r = 2000 and n = 200, the runs are 48
                    // (staging wraps), 48 (master wraps) and 104.
                    const uint32_t dj = (w + j) % capacity;
                    const uint32_t sj = (r + j) % stagingCapacity;
                    const uint32_t run = std::min({n - j, capacity - dj, stagingCapacity - sj});
                    for (uint32_t k = 0; k < run; ++k) to[dj + k] += from[sj + k] * g;
                    j += run;
                }
            }
        }
        // The longest contribution decides how far Step advances the master buffer; shorter
        // channels simply add nothing to the tail.
        master.framesMixed = std::max(master.framesMixed, n);
        // Also done when silent, so a muted stream keeps its place in time and comes back at the
        // right point.
        m_staging->Consume(n);
        return;
    }
    if (!m_reader) return;
    uint32_t consumed = 0;
    uint32_t produced = 0;
    const float pan = m_pan.load(std::memory_order_relaxed);
    for (uint32_t c = 0; c < out.GetChannelCount(); ++c)
        out.MixChannel(*m_reader, m_reader->HasChannel(c) ? c : 0, c, &consumed, &produced, g, pan, m_silent != 0);
    master.framesMixed = std::max(master.framesMixed, produced);
    // The position may reach the sample's end here; the next Step sees that and either rewinds or
    // finishes the channel.
    m_reader->SetPosition(m_reader->Position() + consumed);
}

// ---- worker ----

MixerWorker::MixerWorker() : WorkerThread(1) { SetPeriod(1); }

void MixerWorker::OnTick(uint64_t, float seconds)
{
    AudioSystem* system = m_system.load(std::memory_order_acquire);
    // The worker may tick before Start has called SetSystem, and then has nothing to do.
    if (system == nullptr) return;
    // Checked once per worker and on its own thread, since pthread_self must name the mixing
    // thread. The static flag limits the message to one per process.
    if (!m_scheduleChecked && IsStarted()) {
        m_scheduleChecked = true;
        int policy = 0;
        sched_param param{};
        static std::atomic<bool> logged{false};
        if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_FIFO &&
            !logged.exchange(true)) {
            Logger::Instance().Printf("Audio: real-time scheduling refused, the mixer runs as an ordinary thread");
        }
    }
    std::lock_guard<std::mutex> lock(MixerOutputMutex());
    AudioMixer* mixer = system->CurrentMixer();
    // A mixer that isn't running, or whose core Start hasn't installed yet, is skipped for this
    // tick.
    if (mixer == nullptr || mixer->GetState() != AudioMixer::kRunning || mixer->Core() == nullptr) return;
    mixer->Core()->Step(*mixer, seconds);
}

// Loudest first: the voice budget keeps the loudest voices and silences, then drops, the quietest.
void SortChannelsByGain(MixerChannel* channels[64])
{
    // The array must hold 64 valid pointers. std::sort is not stable, so channels with equal gain
    // may come out in either order.
    std::sort(channels, channels + 64,
              [](const MixerChannel* a, const MixerChannel* b) { return a->RankingGain() > b->RankingGain(); });
}

// ---- core ----

MixerCore::MixerCore(AudioMixer* owner, const MixingParameters& parameters, bool startWorker)
    : m_maxAudible(int32_t(parameters.maxAudibleVoices))
{
    // The master has id 0, so FindBus(0) returns it once it is in m_buses.
    m_master = std::make_shared<MixerBus>(parameters.sampleRate, 0, 1.0f);
    m_master->mixBuffer =
        std::make_unique<MixerSample>(parameters.masterFrames, 2, parameters.sampleRate, SampleFormats::Mix());
    for (MixerChannel& channel : m_channels) {
        channel.m_owner = owner;
        channel.m_staging = std::make_shared<MixerSample>(MixerChannel::kStagingFrames, 2, parameters.sampleRate,
                                                          SampleFormats::Mix());
    }
    m_buses.push_back(m_master);
    m_worker = std::make_shared<MixerWorker>();
    // Without startWorker the object is kept so that OnTick can be called by hand. A failed start
    // clears it, and AudioMixer::Start then returns false.
    if (startWorker && !WorkerRegistry::Instance().StartWorker("MixerWorker", m_worker)) m_worker.reset();
}

MixerCore::~MixerCore() { StopWorker(); }

void MixerCore::StopWorker()
{
    if (m_worker) m_worker->Stop();
}

MixerChannel* MixerCore::AcquireChannel(int32_t busId)
{
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    for (MixerChannel& channel : m_channels) {
        if (channel.m_state.load(std::memory_order_relaxed) != MixerChannel::kIdle) continue;
        channel.m_rankingGain = 0.0f;
        channel.m_state.store(MixerChannel::kAllocated, std::memory_order_release);
        channel.m_master = m_master;
        // An unknown bus id leaves m_bus empty. Such a channel can still be played and goes
        // through its states, but Step doesn't mix it.
        channel.m_bus = FindBus(busId);
        channel.m_busId.store(busId, std::memory_order_relaxed);
        return &channel;
    }
    return nullptr;
}

// The reference points into m_buses, and adding a bus can reallocate that vector, so copy the
// entry if it must last longer.
const BusEntry& MixerCore::FindBus(int32_t id) const
{
    for (const BusEntry& entry : m_buses)
        if (entry && entry->Id() == id) return entry;
    return EmptyBusEntry();
}

BusEntry MixerCore::GetOrCreateBus(int32_t id, uint32_t sampleRate, int32_t parentId, MixerBus::VolumeSource source,
                                   float rankingLevel)
{
    // An existing bus is returned unchanged; the rate, parent, volume source and ranking level
    // passed in are ignored.
    if (const BusEntry& existing = FindBus(id)) return existing;
    if (m_buses.size() >= kMaxBuses) {
        Logger::Instance().Printf("Audio: bus %d refused, the mixer already holds %zu buses", id, kMaxBuses);
        return nullptr;
    }
    auto bus = std::make_shared<MixerBus>(sampleRate, id, rankingLevel);
    bus->SetParent(FindBus(parentId));
    if (source) bus->SetVolumeSource(std::move(source));
    // The mixing thread walks m_buses in Step, so the push, which may reallocate, needs the lock.
    // The bus is fully set up before it becomes visible there.
    std::lock_guard<std::mutex> lock(m_busMutex);
    m_buses.push_back(bus);
    return bus;
}

// Runs under the channel mutex with the gains from the previous step. Rank k counts playing
// channels, loudest first. With the default of 56 audible voices, ranks 0 to 54 are heard, 55 and
// 56 are silenced but keep advancing, and 57 upwards are dropped until Play is called again.
void MixerCore::RunVoiceBudget()
{
    MixerChannel* sorted[kChannelCount];
    for (size_t i = 0; i < kChannelCount; ++i) sorted[i] = &m_channels[i];
    SortChannelsByGain(sorted);
    int32_t k = 0;
    for (MixerChannel* channel : sorted) {
        if (channel->m_state.load(std::memory_order_relaxed) != MixerChannel::kPlaying) continue;
        const int32_t type = channel->m_soundType.load(std::memory_order_relaxed);
        if (type == MixerChannel::kTypeMusic || type == MixerChannel::kTypeJingle) {
            channel->m_silent = 0;
        } else if (k >= kDroppedFrom) {
            channel->m_state.store(MixerChannel::kDropped, std::memory_order_release);
        } else {
            // This is also where a channel silenced for low gain becomes audible again, so a
            // raised volume can take until the next budget run to be heard.
            channel->m_silent = k + 1 >= m_maxAudible ? 1 : 0;
        }
        ++k;
    }
}

void MixerCore::Step(AudioMixer& mixer, float seconds)
{
    m_budgetTimer -= seconds;
    MixerBus& master = *m_master;
    master.framesMixed = 0;
    {
        std::lock_guard<std::mutex> lock(MixerChannelMutex());
        if (m_budgetTimer <= 0.0f) {
            m_budgetTimer = 1.0f;
            RunVoiceBudget();
        }
        for (MixerChannel& channel : m_channels) {
            if (channel.m_state.load(std::memory_order_relaxed) == MixerChannel::kIdle) continue;
            // Refreshed for paused and dropped channels too, so the ranking is current when they
            // play again.
            channel.m_rankingGain = channel.m_voiceGain.load(std::memory_order_relaxed) *
                                    channel.m_volume.load(std::memory_order_relaxed) *
                                    (channel.m_bus ? channel.m_bus->RankingLevel() : 1.0f);
            if (channel.m_state.load(std::memory_order_relaxed) == MixerChannel::kPlaying) {
                const bool streamed = channel.m_format->streamed != 0;
                if (streamed && channel.m_decoder == nullptr) channel.StartStream();
                if (channel.m_rankingGain < kSilentBelow) channel.m_silent = 1;
                if (channel.m_ended) {
                    if (channel.m_staging->GetFilledFrames(0) == 0)
                        channel.m_state.store(MixerChannel::kFinished, std::memory_order_release);
                } else if (streamed) {
                    channel.FeedStream();
                } else if (channel.m_reader && channel.m_reader->Position() >= channel.m_reader->GetCapacityFrames()) {
                    channel.m_reader->SetPosition(0);
                    if (channel.m_loopsLeft == 0) {
                        channel.m_state.store(MixerChannel::kFinished, std::memory_order_release);
                        channel.m_ended = 1;
                        continue;
                    }
                    if (channel.m_loopsLeft > 0) --channel.m_loopsLeft;
                }
            }
            // The state is read again because FeedStream may just have finished the channel.
            if (channel.m_state.load(std::memory_order_relaxed) == MixerChannel::kPlaying && channel.m_paused == 0 &&
                channel.m_bus && channel.m_master)
                channel.MixInto(master);
        }
    }
    // Moves the write position once for the whole step, after the channels have added their
    // samples.
    master.mixBuffer->Commit(master.framesMixed);
    {
        std::lock_guard<std::mutex> lock(m_busMutex);
        // Volumes are fetched after mixing and so apply from the next step. The sources run on the
        // mixing thread with m_busMutex held, so a source must not create a bus: it would wait for
        // a lock its own thread holds.
        for (const BusEntry& bus : m_buses)
            if (bus && bus->GetVolumeSource()) bus->SetVolume(bus->GetVolumeSource()());
    }
    // Called after the channel and bus locks are released, so a slow conversion doesn't block
    // calls such as Play.
    mixer.FillBuffer(seconds);
}

// ---- mixer ----

AudioMixer::AudioMixer() = default;

AudioMixer::~AudioMixer()
{
    // Nothing the mixing step reads goes before its thread has ended.
    StopWorkerThread();
}

// Call it without holding the output mutex, since a tick in progress may be waiting for it. A
// derived class whose FillBuffer uses its own members must call this in its own destructor,
// because those members are gone when the base destructor runs.
void AudioMixer::StopWorkerThread()
{
    if (m_core) m_core->StopWorker();
}

// A later call keeps the existing core with its buses and channels and only renews the system
// pointer and empties the buffers. The state is not changed here, and ticks do nothing until it is
// kRunning.
bool AudioMixer::Start(AudioSystem* system, const MixingParameters& parameters)
{
    m_parameters = parameters;
    if (!m_core) {
        auto core = std::make_unique<MixerCore>(this, parameters, !m_stepByHand);
        if (core->Worker()) core->Worker()->SetSystem(system);
        // The worker thread may already be ticking, and it reads m_core under this lock.
        std::lock_guard<std::mutex> lock(MixerOutputMutex());
        m_core = std::move(core);
    } else if (m_core->Worker()) {
        m_core->Worker()->SetSystem(system);
    }
    {
        std::lock_guard<std::mutex> lock(MixerOutputMutex());
        m_core->Master()->mixBuffer->Clear();
        ClearOutputBuffers();
    }
    return m_core->Worker() != nullptr;
}

// The thread keeps running, but its ticks return early once they see the new state. A step already
// under way still completes.
void AudioMixer::Stop()
{
    m_state.store(kStopped, std::memory_order_release);
    m_writeIndex.store(0, std::memory_order_release);
}

VorbisDecodeJob* AudioMixer::AcquireDecoder()
{
    for (int32_t i = 0; i < kDecoderCount; ++i) {
        if (!m_decoders[size_t(i)].HasWorker()) continue;
        uint8_t expected = 0;
        // The exchange claims the slot atomically, so two callers can't get the same decoder.
        // Slots without a worker are passed over.
        if (m_decoderInUse[size_t(i)].compare_exchange_strong(expected, 1)) {
            m_decodersInUse.fetch_add(1);
            return &m_decoders[size_t(i)];
        }
    }
    return nullptr;
}

void AudioMixer::ReleaseDecoder(VorbisDecodeJob* decoder)
{
    const ptrdiff_t index = decoder - m_decoders.data();
    if (index < 0 || index >= kDecoderCount) return;
    // Counts down only if the slot was really taken, so releasing the same decoder twice in a row
    // doesn't lower the count twice.
    if (m_decoderInUse[size_t(index)].exchange(0) == 1) m_decodersInUse.fetch_sub(1);
}

BusEntry AudioMixer::GetOrCreateBus(int32_t id, uint32_t sampleRate, int32_t parentId, MixerBus::VolumeSource source,
                                    float rankingLevel)
{
    if (!m_core) return nullptr;
    return m_core->GetOrCreateBus(id, sampleRate, parentId, std::move(source), rankingLevel);
}

void RegisterMixerWorker()
{
    // The name must match the one MixerCore passes to StartWorker.
    WorkerRegistry::Instance().RegisterWorker("MixerWorker", "tn2client-mixer-worker.js",
                                              [] { return new MixerWorker(); });
}

}  // namespace mrv
