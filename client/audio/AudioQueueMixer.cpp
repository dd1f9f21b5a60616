#include "client/audio/AudioQueueMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/log/Logger.h"

namespace mrv {

AudioQueueMixer::AudioQueueMixer()
{
    const MixingParameters& parameters = Parameters();
    for (std::unique_ptr<MixerSample>& buffer : m_output) {
        buffer = std::make_unique<MixerSample>(parameters.stepFrames, 2, parameters.sampleRate,
                                               &SampleFormats::s16Interleaved);
        buffer->Commit(parameters.stepFrames);
    }
}

AudioQueueMixer::~AudioQueueMixer()
{
    // The mixing thread writes the output buffers: it ends before they go.
    StopWorkerThread();
    DisposeQueue();
}

void AudioQueueMixer::DisposeQueue()
{
    if (m_queue == nullptr) return;
    platform::AudioQueueFlush(m_queue);
    platform::AudioQueueStop(m_queue, true);
    platform::AudioQueueDispose(m_queue, true);
    m_queue = nullptr;
    m_bufferCount = 0;
    m_bufferRefs = {};
}

void AudioQueueMixer::ClearOutputBuffers()
{
    for (std::unique_ptr<MixerSample>& buffer : m_output) buffer->Clear();
}

bool AudioQueueMixer::Start(AudioSystem* system, const MixingParameters& parameters)
{
    const bool mixing = AudioMixer::Start(system, parameters);
    if (parameters.stepFrames != uint32_t(m_output[0]->GetCapacityFrames()) ||
        parameters.sampleRate != m_output[0]->GetRate()) {
        std::lock_guard<std::mutex> lock(MixerOutputMutex());
        for (std::unique_ptr<MixerSample>& buffer : m_output)
            buffer = std::make_unique<MixerSample>(parameters.stepFrames, 2, parameters.sampleRate,
                                                   &SampleFormats::s16Interleaved);
    }
    // One device at a time: a queue of an earlier Start would go on reading the same buffers.
    DisposeQueue();
    platform::AudioStreamDescription format;
    format.mSampleRate = double(parameters.sampleRate);
    format.mFormatID = platform::kAudioFormatLinearPCM;
    format.mFormatFlags = platform::kAudioFormatFlagsSignedPacked;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    platform::AudioQueueRef queue = nullptr;
    const int32_t status = platform::AudioQueueNewOutput(&format, &AudioQueueMixer::OnQueueBuffer, this, 0, &queue);
    if (status != platform::kAudioQueueOk) {
        Logger::Instance().Printf("Audio: the output queue did not open (status %d)", status);
        return false;
    }
    for (int32_t i = 0; i < kOutputBuffers; ++i) {
        platform::AudioQueueBufferRef buffer = nullptr;
        if (platform::AudioQueueAllocateBuffer(queue, parameters.stepFrames * 4, &buffer) != platform::kAudioQueueOk) {
            platform::AudioQueueDispose(queue, true);
            Logger::Instance().Printf("Audio: the output queue's buffers were refused");
            return false;
        }
        CopyToQueueBuffer(buffer);
        platform::AudioQueueEnqueueBuffer(queue, buffer);
        m_bufferRefs[size_t(i)] = buffer;
    }
    m_bufferCount = kOutputBuffers;
    m_queue = queue;
    m_state.store(kRunning, std::memory_order_release);
    platform::AudioQueueStart(queue);
    return mixing;
}

void AudioQueueMixer::Stop()
{
    AudioMixer::Stop();
    m_readIndex.store(0, std::memory_order_release);
}

void AudioQueueMixer::Resume()
{
    if (m_queue != nullptr) platform::AudioQueueStart(m_queue);
}

void AudioQueueMixer::FillBuffer(float)
{
    if (GetState() != kRunning) return;
    const int32_t index = m_writeIndex.load(std::memory_order_acquire);
    MixerSample& out = *m_output[size_t(index)];
    if (out.GetFilledFrames(0) != 0) return;  // not drained yet
    out.Clear();
    MixerCore* core = Core();
    if (core == nullptr) return;
    MixerSample& master = *core->Master()->mixBuffer;
    const uint32_t count = std::min(out.FreeFrames(), master.GetFilledFrames(0));
    int16_t* samples = out.Buffer(0).Shorts();
    const uint32_t capacity = master.GetCapacityFrames();
    for (uint32_t c = 0; c < 2; ++c) {
        const float* from = master.GetChannelData(c);
        const uint32_t r = master.GetReadFrame(c);
        for (uint32_t k = 0; k < count; ++k) {
            float s = from[(r + k) % capacity] * 32767.0f;
            // Clamped in float, so out-of-range values and NaN have a defined result.
            s = std::isnan(s) ? 0.0f : std::clamp(s, -32768.0f, 32767.0f);
            samples[size_t(k) * 2 + c] = int16_t(std::trunc(s));
        }
    }
    out.Commit(out.GetCapacityFrames());
    master.Consume(count);
    m_writeIndex.store((index + 1) % kOutputBuffers, std::memory_order_release);
}

uint32_t AudioQueueMixer::CopyToQueueBuffer(platform::AudioQueueBufferRef buffer)
{
    std::lock_guard<std::mutex> lock(MixerOutputMutex());
    const int32_t index = m_readIndex.load(std::memory_order_acquire);
    MixerSample& out = *m_output[size_t(index)];
    const uint32_t n = std::min(buffer->mAudioDataBytesCapacity / 4, out.GetFilledFrames(0));
    if (n == 0) {
        std::memset(buffer->mAudioData, 0, buffer->mAudioDataBytesCapacity);
        buffer->mAudioDataByteSize = buffer->mAudioDataBytesCapacity;
        return 0;
    }
    const uint32_t at = out.Buffer(0).readPosition * 2;  // interleaved: position x channels
    std::memcpy(buffer->mAudioData, out.Buffer(0).data + at, size_t(n) * 4);
    buffer->mAudioDataByteSize = n * 4;
    out.Skip(n);
    if (out.GetFilledFrames(0) < 1) m_readIndex.store((index + 1) % kOutputBuffers, std::memory_order_release);
    return n;
}

void AudioQueueMixer::OnQueueBuffer(void* userData, platform::AudioQueueRef queue,
                                    platform::AudioQueueBufferRef buffer)
{
    auto* mixer = static_cast<AudioQueueMixer*>(userData);
    if (mixer == nullptr || mixer->GetState() == kStopped) return;
    mixer->CopyToQueueBuffer(buffer);
    platform::AudioQueueEnqueueBuffer(queue, buffer);
}

}  // namespace mrv
