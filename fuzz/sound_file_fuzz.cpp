// Sound files and decode results through the sound loader: the input's first byte picks the
// stream flag, the rest up to a 0xFF 0xFE marker is the sound's file (and, for a track, every
// later part), what follows is one decoded-audio message. A loader never reads past the file,
// holds at most the header's frames, and ends ready or failed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/audio/AudioSystem.h"
#include "client/audio/SoundLoader.h"
#include "core/config/ProductTables.h"
#include "fuzz/FuzzCheck.h"

namespace {

class BytesLoader : public mrv::SoundLoader {
public:
    using SoundLoader::SoundLoader;
    std::shared_ptr<mrv::PacketT> file;

protected:
    const mrv::ArchiveStatus* FetchFile(std::shared_ptr<mrv::PacketT>& out, int32_t, int32_t) override
    {
        out = file;
        return mrv::ArchiveStatus::Ready;
    }
};

mrv::AudioSystem* Audio()
{
    static mrv::AudioSystem* audio = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        auto* system = new mrv::AudioSystem();
        system->SetStepByHand(true);
        const mrv::BusVolumeSet volumes{};
        system->Open(mrv::MixingParameters(), &volumes);
        return system;
    }();
    return audio;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t flag = data[0] & 1;
    size_t fileEnd = 1;
    while (fileEnd + 1 < size && !(data[fileEnd] == 0xFF && data[fileEnd + 1] == 0xFE)) ++fileEnd;
    if (fileEnd + 1 >= size) fileEnd = size;
    BytesLoader loader(flag, Audio());
    loader.file = std::make_shared<mrv::PacketT>(fileEnd - 1);
    if (fileEnd > 1) std::memcpy(loader.file->Data(), data + 1, fileEnd - 1);
    loader.Start(nullptr, 1);
    for (int step = 0; step < 8 && loader.GetState() == mrv::SoundLoader::kLoading; ++step) loader.Update(0.0f);
    if (loader.GetState() == mrv::SoundLoader::kDecoding && fileEnd + 2 <= size) {
        auto message = std::make_shared<mrv::PacketT>(size - fileEnd - 2);
        if (size > fileEnd + 2) std::memcpy(message->Data(), data + fileEnd + 2, size - fileEnd - 2);
        loader.OnDecodeResult(message);
        loader.OnDecodeResult(message);
        loader.Update(0.0f);
    }
    MRV_FUZZ_CHECK(loader.GetState() != mrv::SoundLoader::kMade);
    if (loader.GetState() == mrv::SoundLoader::kReady) {
        const auto resource = loader.GetResource();
        MRV_FUZZ_CHECK(!resource->empty());
        if (!flag) {
            const mrv::MixerSample& sample = *resource->front();
            MRV_FUZZ_CHECK(sample.GetChannelCount() <= 2);
            MRV_FUZZ_CHECK(sample.GetFilledFrames(0) <= sample.GetCapacityFrames());
            MRV_FUZZ_CHECK(sample.GetCapacityFrames() <= mrv::SoundLoader::kMaxFrames);
        } else {
            size_t bytes = 0;
            for (const auto& part : *resource) bytes += part->ChannelBytes();
            MRV_FUZZ_CHECK(bytes <= loader.PartCount() * loader.file->Size());
        }
    }
    return 0;
}
