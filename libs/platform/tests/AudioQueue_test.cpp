// The audio-queue stand-in on SDL's "disk" driver: enqueued buffers play in order, each drained
// buffer comes back through the callback (which may enqueue again), an empty queue plays
// silence, and bad calls report a status.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioOutput.h"

namespace mrv::platform {
namespace {

// Runs an audio queue against SDL's file-writing driver and compares the recorded bytes with what
// was enqueued, then feeds the API bad arguments, a bad format and a missing driver. The callback
// and the test body share one Returned record: the callback counts returns and sends the first
// buffer round again, while the body polls the count. Each test picks its driver through the
// environment before it opens a queue.
struct Returned {
    std::atomic<int> count{0};
    std::atomic<bool> again{true};
    AudioQueueBufferRef first = nullptr;
};

void OnReturned(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer)
{
    auto* returned = static_cast<Returned*>(user);
    // The first buffer goes round once more: enqueueing from the callback must not deadlock.
    if (returned->count.fetch_add(1) == 0 && returned->again.exchange(false)) {
        EXPECT_EQ(buffer, returned->first);
        AudioQueueEnqueueBuffer(queue, buffer);
    }
}

AudioStreamDescription Format()
{
    AudioStreamDescription format;
    format.mSampleRate = 44100;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsSignedPacked;
    // Two channels of 16 bits make 4 bytes a frame, so a 4096-byte buffer holds 1024 frames.
    format.mBytesPerPacket = format.mBytesPerFrame = 4;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    return format;
}

TEST(AudioQueueTest, BuffersPlayInOrderComeBackThroughTheCallbackThenSilence)
{
    const std::string file = ::testing::TempDir() + "queue_" + std::to_string(getpid()) + ".raw";
    // SDL reads the driver name when its audio subsystem starts, so a running one is shut down
    // before the variables change.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Returned returned;
    const AudioStreamDescription format = Format();
    AudioQueueRef queue = nullptr;
    ASSERT_EQ(AudioQueueNewOutput(&format, &OnReturned, &returned, 0, &queue), kAudioQueueOk);
    EXPECT_EQ(OpenAudioQueueCount(), 1);
    EXPECT_EQ(AudioQueueDriver(), "disk");
    AudioQueueBufferRef a = nullptr, b = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, 4096, &a), kAudioQueueOk);
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, 4096, &b), kAudioQueueOk);
    // Set before the queue starts, because the callback compares against it.
    returned.first = a;
    std::memset(a->mAudioData, 0x11, 4096);
    a->mAudioDataByteSize = 4096;
    std::memset(b->mAudioData, 0x22, 4096);
    b->mAudioDataByteSize = 2048;  // half a device buffer
    ASSERT_EQ(AudioQueueEnqueueBuffer(queue, a), kAudioQueueOk);
    ASSERT_EQ(AudioQueueEnqueueBuffer(queue, b), kAudioQueueOk);
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, a), kAudioQueueBusy) << "a buffer waits once";
    ASSERT_EQ(AudioQueueStart(queue), kAudioQueueOk);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Three returns are expected; the deadline turns a lost callback into a failed count instead
    // of a hang.
    while (returned.count.load() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Leaves the device time to write silence after the last buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(AudioQueueDispose(queue, true), kAudioQueueOk);
    EXPECT_EQ(returned.count.load(), 3) << "a, b, then a again";
    EXPECT_EQ(OpenAudioQueueCount(), 0);

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> played{std::istreambuf_iterator<char>(in), {}};
    // Removed before the checks, so a failing one leaves no file behind.
    unlink(file.c_str());
    // The sound takes 4096 + 2048 + 4096 = 10240 bytes, so 16384 demands at least 6144 bytes of
    // silence. It also keeps the ranges below inside the vector and the last subtraction from
    // wrapping.
    ASSERT_GE(played.size(), 4096u * 4);
    const auto all = [&](size_t from, size_t count, uint8_t value) {
        for (size_t i = from; i < from + count; ++i)
            if (played[i] != value) return false;
        return true;
    };
    EXPECT_TRUE(all(0, 4096, 0x11));
    EXPECT_TRUE(all(4096, 2048, 0x22)) << "the half buffer";
    EXPECT_TRUE(all(6144, 4096, 0x11)) << "the next buffer follows without a gap";
    EXPECT_TRUE(all(10240, played.size() - 10240, 0)) << "then silence";
}

TEST(AudioQueueTest, BadCallsReportAStatus)
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStreamDescription format = Format();
    AudioQueueRef queue = nullptr;
    Returned returned;
    EXPECT_EQ(AudioQueueNewOutput(&format, nullptr, &returned, 0, &queue), kAudioQueueBadArgument);
    format.mBitsPerChannel = 8;
    EXPECT_EQ(AudioQueueNewOutput(&format, &OnReturned, &returned, 0, &queue), kAudioQueueUnsupportedFormat);
    // Neither failed call may have written a handle.
    EXPECT_EQ(queue, nullptr);
    AudioQueueBufferRef buffer = nullptr;
    EXPECT_EQ(AudioQueueAllocateBuffer(nullptr, 4096, &buffer), kAudioQueueBadArgument);
    EXPECT_EQ(AudioQueueEnqueueBuffer(nullptr, buffer), kAudioQueueBadArgument);
    EXPECT_EQ(AudioQueueStart(nullptr), kAudioQueueBadArgument);
    EXPECT_EQ(AudioQueueDispose(nullptr, true), kAudioQueueBadArgument);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // A valid format again, so that the unknown driver is the one thing left to fail.
    format = Format();
    EXPECT_EQ(AudioQueueNewOutput(&format, &OnReturned, &returned, 0, &queue), kAudioQueueDeviceFailed);
}

}  // namespace
}  // namespace mrv::platform
