// Task packets into a decoder worker, each followed by a decoding tick. The input is cut into
// tasks by one length byte each (x 64). A begin-stream task always carries the same valid
// Vorbis headers (oggenc's, from fuzz/data) before the fuzzed bytes: the library's own header
// parser is no part of what is fuzzed here. Every result message has the layout the mixer reads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "client/audio/VorbisWorker.h"
#include "fuzz/FuzzCheck.h"

namespace {

std::vector<uint8_t>& Headers()
{
    static std::vector<uint8_t> headers;
    return headers;
}

std::shared_ptr<mrv::PacketT> Task(uint8_t marker, const uint8_t* data, size_t length)
{
    const std::vector<uint8_t>& headers = Headers();
    const size_t prefix = marker == mrv::kBeginStreamTask ? headers.size() : 0;
    auto packet = std::make_shared<mrv::PacketT>(1 + prefix + length);
    packet->Data()[0] = marker;
    if (prefix != 0) std::memcpy(packet->Data() + 1, headers.data(), prefix);
    if (length != 0) std::memcpy(packet->Data() + 1 + prefix, data, length);
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FILE* file = std::fopen(MRV_VORBIS_HEADERS, "rb");
    MRV_FUZZ_CHECK(file != nullptr);
    uint8_t buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) != 0) Headers().insert(Headers().end(), buffer, buffer + read);
    std::fclose(file);
    MRV_FUZZ_CHECK(!Headers().empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::VorbisWorker worker;
    std::vector<std::shared_ptr<mrv::PacketT>> messages;
    worker.SetResultSink([&](std::shared_ptr<mrv::PacketT> message) { messages.push_back(std::move(message)); });
    worker.ProcessTask(Task(mrv::kBeginStreamTask, nullptr, 0));
    MRV_FUZZ_CHECK(worker.HasDecoder());
    size_t at = 0;
    for (int task = 0; task < 8 && at < size; ++task) {
        size_t length = size_t(data[at++]) * 64;
        // The last task takes the rest.
        if (task == 7 || length == 0 || length > size - at) length = size - at;
        if (length == 0) break;
        worker.ProcessTask(Task(data[at], data + at + 1, length - 1));
        at += length;
        worker.OnTick(0, 0.004f);
    }
    worker.OnTick(0, 0.004f);
    for (const std::shared_ptr<mrv::PacketT>& message : messages) {
        mrv::PacketT& in = *message;
        const uint8_t kind = in.ReadU8();
        if (kind == mrv::kStreamFenceMessage) {
            MRV_FUZZ_CHECK(in.Size() == 1);
            continue;
        }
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
