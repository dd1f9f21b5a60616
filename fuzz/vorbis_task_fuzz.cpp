// Task packets into a decoder worker, each followed by a decoding tick: the input is cut into
// tasks by one length byte each (x 64). Every result message has the layout the mixer reads.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "client/audio/VorbisWorker.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::VorbisWorker worker;
    std::vector<std::shared_ptr<mrv::PacketT>> messages;
    worker.SetResultSink([&](std::shared_ptr<mrv::PacketT> message) { messages.push_back(std::move(message)); });
    size_t at = 0;
    for (int task = 0; task < 8 && at < size; ++task) {
        size_t length = size_t(data[at++]) * 64;
        // The last task takes the rest.
        if (task == 7 || length == 0 || length > size - at) length = size - at;
        auto packet = std::make_shared<mrv::PacketT>(length);
        if (length != 0) std::memcpy(packet->Data(), data + at, length);
        at += length;
        worker.ProcessTask(packet);
        worker.OnTick(0, 0.004f);
    }
    worker.OnTick(0, 0.004f);
    for (const std::shared_ptr<mrv::PacketT>& message : messages) {
        mrv::PacketT& in = *message;
        const uint8_t kind = in.ReadU8();
        in.ReadU32();
        if (kind == mrv::kProgressMessage) {
            MRV_FUZZ_CHECK(in.Size() == 5);
            continue;
        }
        MRV_FUZZ_CHECK(kind == mrv::kDecodedAudioMessage);
        const uint32_t frames = in.ReadU32();
        const uint32_t channels = in.ReadU8();
        MRV_FUZZ_CHECK(!in.Failed() && frames > 0 && channels > 0);
        MRV_FUZZ_CHECK(in.Size() == mrv::kDecodedAudioHeader + size_t(frames) * channels * 4);
    }
    return 0;
}
