// The audio-queue stand-in: one output queue of buffers over one SDL audio device (44100 Hz,
// signed 16-bit native order, 2 channels, 1024 frames). SDL's callback drains the enqueued
// buffers in order and hands each drained one back to the queue's callback, outside the queue's
// lock; an empty queue plays silence. With no driver chosen by SDL_AUDIODRIVER it opens SDL's
// "dummy" driver, which plays nothing. Every call reports failure as a non-zero status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mrv::platform {

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr uint32_t kAudioFormatFlagsSignedPacked = 12;

struct AudioStreamDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

struct AudioQueueBuffer {
    uint32_t mAudioDataBytesCapacity = 0;
    void* mAudioData = nullptr;
    uint32_t mAudioDataByteSize = 0;
};

struct AudioQueue;
using AudioQueueRef = AudioQueue*;
using AudioQueueBufferRef = AudioQueueBuffer*;
using AudioQueueOutputCallback = void (*)(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);

enum AudioQueueStatus : int32_t {
    kAudioQueueOk = 0,
    kAudioQueueBadArgument = -50,
    kAudioQueueUnsupportedFormat = -51,
    kAudioQueueDeviceFailed = -52,
    kAudioQueueBusy = -53,
};

// Opens the device (paused) for a 16-bit stereo linear-PCM format.
int32_t AudioQueueNewOutput(const AudioStreamDescription* format, AudioQueueOutputCallback callback, void* userData,
                            uint32_t flags, AudioQueueRef* outQueue);
int32_t AudioQueueAllocateBuffer(AudioQueueRef queue, uint32_t byteSize, AudioQueueBufferRef* outBuffer);
int32_t AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer);
int32_t AudioQueueStart(AudioQueueRef queue);
// Pauses the device; immediate or not, nothing more is drained.
int32_t AudioQueueStop(AudioQueueRef queue, bool immediate);
// Forgets the buffers waiting to play.
int32_t AudioQueueFlush(AudioQueueRef queue);
// Closes the device (waiting for a running callback to return) and frees the queue and its
// buffers. Never call it while holding a lock that the queue's callback takes.
int32_t AudioQueueDispose(AudioQueueRef queue, bool immediate);

// Devices opened by queues and not yet disposed of.
int32_t OpenAudioQueueCount();
// The SDL driver of the last queue opened ("" before any).
std::string AudioQueueDriver();
// The output's own capture: while on, every byte handed to any device is appended, across
// queues and restarts.
void SetAudioCapture(bool on);
std::vector<uint8_t> TakeAudioCapture();

}  // namespace mrv::platform
