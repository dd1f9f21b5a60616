// Result messages of a decoder thread into a mixer channel's handler: a message is a decoded
// block or a count, never a read past its bytes; at most one block is queued per message and a
// release empties the queue.
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/audio/AudioMixer.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One core for every input: 64 channels with their staging buffers, no thread.
    static mrv::MixerCore* core = new mrv::MixerCore(nullptr, mrv::MixingParameters(), false);
    mrv::MixerChannel* channel = core->AcquireChannel(0);
    MRV_FUZZ_CHECK(channel != nullptr);
    auto message = std::make_shared<mrv::PacketT>(size);
    if (size != 0) std::memcpy(message->Data(), data, size);
    channel->OnDecodedMessage(message);
    MRV_FUZZ_CHECK(channel->QueuedBlocks() <= 1);
    channel->OnDecodedMessage(message);
    MRV_FUZZ_CHECK(channel->QueuedBlocks() <= 2);
    channel->Release();
    MRV_FUZZ_CHECK(channel->QueuedBlocks() == 0);
    MRV_FUZZ_CHECK(channel->GetState() == mrv::MixerChannel::kIdle);
    return 0;
}
