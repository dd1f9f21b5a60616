// The audio output: an AudioMixer that converts the master mix into three 16-bit stereo output
// buffers and plays them through the platform's audio queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "client/audio/AudioMixer.h"
#include "platform/AudioOutput.h"

namespace mrv {

class AudioQueueMixer : public AudioMixer {
public:
    static constexpr int32_t kOutputBuffers = 3;

    AudioQueueMixer();
    ~AudioQueueMixer() override;

    // AudioMixer::Start, then a new queue primed with three buffers and started; false when no
    // device opened (or the mixing thread did not start). An earlier queue is disposed of first.
    bool Start(AudioSystem* system, const MixingParameters& parameters) override;
    void Stop() override;
    void Resume() override;
    void FillBuffer(float seconds) override;

    // The queue's callback, on the platform's audio thread.
    static void OnQueueBuffer(void* userData, platform::AudioQueueRef queue, platform::AudioQueueBufferRef buffer);
    // Copies the next full output buffer into the queue buffer (silence when none); the frames
    // copied.
    uint32_t CopyToQueueBuffer(platform::AudioQueueBufferRef buffer);

    platform::AudioQueueRef Queue() const { return m_queue; }
    int32_t ReadIndex() const { return m_readIndex.load(); }
    int32_t WriteIndex() const { return m_writeIndex.load(); }

protected:
    void ClearOutputBuffers() override;

private:
    void DisposeQueue();

    platform::AudioQueueRef m_queue = nullptr;
    int32_t m_bufferCount = 0;
    std::array<platform::AudioQueueBufferRef, kOutputBuffers> m_bufferRefs{};
    // The ring between the mixing thread and the queue's thread, under the output mutex.
    std::array<std::unique_ptr<MixerSample>, kOutputBuffers> m_output;
    std::atomic<int32_t> m_readIndex{0};
};

}  // namespace mrv
