/*
 * Plays queued PCM buffers through an SDL audio device behind an audio-queue interface. A caller
 * creates a queue, allocates and enqueues buffers and starts it; SDL's audio thread then pulls the
 * bytes in Drain and hands each finished buffer back through the queue's callback, which may
 * enqueue it again. Each queue has a lock for its buffers, while a separate global lock covers the
 * driver name and the optional capture of played bytes. Disposing closes the device first and then
 * frees the queue with its buffers.
 */
#include "platform/AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace mrv::platform {

struct AudioQueue {
    SDL_AudioDeviceID device = 0;
    AudioQueueOutputCallback callback = nullptr;
    void* userData = nullptr;
    std::mutex lock;  // guards the fields below
    std::deque<AudioQueueBuffer*> waiting;
    // Bytes of the front waiting buffer already played; it returns to 0 whenever that buffer
    // leaves the list.
    size_t frontOffset = 0;
    // Buffers live here until the queue is disposed; waiting only borrows pointers to them.
    std::vector<std::unique_ptr<AudioQueueBuffer>> owned;
    std::vector<std::unique_ptr<uint8_t[]>> storage;
};

namespace {

std::atomic<int32_t> g_openQueues{0};
std::mutex g_stateLock;  // the driver name and the capture
std::string g_driver;
bool g_capturing = false;
std::vector<uint8_t> g_capture;

// Drain calls this after releasing the queue's lock, so the two locks are never held together.
void Capture(const uint8_t* bytes, size_t length)
{
    std::lock_guard<std::mutex> guard(g_stateLock);
    if (g_capturing) g_capture.insert(g_capture.end(), bytes, bytes + length);
}

// SDL's audio thread: plays the waiting buffers in order; each drained one goes back to the
// queue's callback after the queue's lock is dropped.
void Drain(void* user, Uint8* stream, int length)
{
    auto* queue = static_cast<AudioQueue*>(user);
    std::vector<AudioQueueBuffer*> drained;
    size_t written = 0;
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        while (written < size_t(length) && !queue->waiting.empty()) {
            AudioQueueBuffer* buffer = queue->waiting.front();
            // The caller sets the byte size, so it is capped at the capacity to keep the copy
            // inside the storage.
            const size_t size = std::min<size_t>(buffer->mAudioDataByteSize, buffer->mAudioDataBytesCapacity);
            // The inner minimum stops the unsigned subtraction from wrapping if the size was
            // reduced below frontOffset. With a length of 4096 and buffers of 3000 and 2000 bytes,
            // the runs are 3000 and 1096, and 904 bytes remain for the next call.
            const size_t run = std::min(size - std::min(queue->frontOffset, size), size_t(length) - written);
            std::memcpy(stream + written, static_cast<uint8_t*>(buffer->mAudioData) + queue->frontOffset, run);
            written += run;
            queue->frontOffset += run;
            // An empty buffer meets this at once and is handed back, so it cannot stall the loop.
            if (queue->frontOffset >= size) {
                queue->waiting.pop_front();
                queue->frontOffset = 0;
                drained.push_back(buffer);
            }
        }
    }
    // Zero is silence for signed samples; an underrun plays it and the capture records it too.
    std::memset(stream + written, 0, size_t(length) - written);
    Capture(stream, size_t(length));
    // The callback may call AudioQueueEnqueueBuffer, which takes the same non-recursive mutex and
    // would deadlock if it were still held.
    for (AudioQueueBuffer* buffer : drained) queue->callback(queue->userData, queue, buffer);
}

}  // namespace

int32_t AudioQueueNewOutput(const AudioStreamDescription* format, AudioQueueOutputCallback callback, void* userData,
                            uint32_t, AudioQueueRef* outQueue)
{
    if (outQueue == nullptr || format == nullptr || callback == nullptr) return kAudioQueueBadArgument;
    *outQueue = nullptr;
    if (format->mFormatID != kAudioFormatLinearPCM || format->mBitsPerChannel != 16 ||
        format->mChannelsPerFrame != 2 || format->mSampleRate < 1.0)
        return kAudioQueueUnsupportedFormat;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        const char* chosen = std::getenv("SDL_AUDIODRIVER");
        // The dummy driver is the default only when the environment names none.
        if (chosen == nullptr || chosen[0] == '\0') SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kAudioQueueDeviceFailed;
    }
    auto queue = std::make_unique<AudioQueue>();
    queue->callback = callback;
    queue->userData = userData;
    SDL_AudioSpec want{};
    want.freq = int(format->mSampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // 1024 stereo frames of 16-bit samples make 4096 bytes per Drain call.
    want.samples = 1024;
    want.callback = &Drain;
    want.userdata = queue.get();
    SDL_AudioSpec have{};
    // No format changes are allowed, so SDL converts where needed and Drain sees the requested
    // layout. The device opens paused.
    queue->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (queue->device == 0) return kAudioQueueDeviceFailed;
    g_openQueues.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        const char* driver = SDL_GetCurrentAudioDriver();
        g_driver = driver ? driver : "";
    }
    *outQueue = queue.release();
    return kAudioQueueOk;
}

int32_t AudioQueueAllocateBuffer(AudioQueueRef queue, uint32_t byteSize, AudioQueueBufferRef* outBuffer)
{
    if (queue == nullptr || outBuffer == nullptr || byteSize == 0) return kAudioQueueBadArgument;
    auto data = std::make_unique<uint8_t[]>(byteSize);
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->mAudioDataBytesCapacity = byteSize;
    buffer->mAudioData = data.get();
    std::lock_guard<std::mutex> guard(queue->lock);
    *outBuffer = buffer.get();
    queue->owned.push_back(std::move(buffer));
    queue->storage.push_back(std::move(data));
    return kAudioQueueOk;
}

int32_t AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer)
{
    if (queue == nullptr || buffer == nullptr) return kAudioQueueBadArgument;
    std::lock_guard<std::mutex> guard(queue->lock);
    // A buffer may wait only once; Drain takes it off the list before the callback, so it can be
    // enqueued again from there.
    for (AudioQueueBuffer* waiting : queue->waiting)
        if (waiting == buffer) return kAudioQueueBusy;
    queue->waiting.push_back(buffer);
    return kAudioQueueOk;
}

int32_t AudioQueueStart(AudioQueueRef queue)
{
    if (queue == nullptr) return kAudioQueueBadArgument;
    SDL_PauseAudioDevice(queue->device, 0);
    return kAudioQueueOk;
}

int32_t AudioQueueStop(AudioQueueRef queue, bool)
{
    if (queue == nullptr) return kAudioQueueBadArgument;
    // Pausing keeps the waiting buffers and the offset, so a later start resumes at the same byte.
    SDL_PauseAudioDevice(queue->device, 1);
    return kAudioQueueOk;
}

int32_t AudioQueueFlush(AudioQueueRef queue)
{
    if (queue == nullptr) return kAudioQueueBadArgument;
    std::lock_guard<std::mutex> guard(queue->lock);
    // Dropped buffers get no callback but stay owned, and the caller may enqueue them again.
    queue->waiting.clear();
    queue->frontOffset = 0;
    return kAudioQueueOk;
}

int32_t AudioQueueDispose(AudioQueueRef queue, bool)
{
    if (queue == nullptr) return kAudioQueueBadArgument;
    // Closing waits for a running callback, so no callback follows.
    SDL_CloseAudioDevice(queue->device);
    g_openQueues.fetch_sub(1);
    // Frees every buffer too, so pointers from AudioQueueAllocateBuffer end here.
    delete queue;
    return kAudioQueueOk;
}

int32_t OpenAudioQueueCount() { return g_openQueues.load(); }

std::string AudioQueueDriver()
{
    std::lock_guard<std::mutex> guard(g_stateLock);
    return g_driver;
}

void SetAudioCapture(bool on)
{
    std::lock_guard<std::mutex> guard(g_stateLock);
    g_capturing = on;
    // Switching off keeps the recorded bytes for TakeAudioCapture.
    if (on) g_capture.clear();
}

std::vector<uint8_t> TakeAudioCapture()
{
    std::lock_guard<std::mutex> guard(g_stateLock);
    std::vector<uint8_t> out;
    // The swap empties the capture without changing whether recording goes on.
    out.swap(g_capture);
    return out;
}

}  // namespace mrv::platform
