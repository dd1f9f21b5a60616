// The sprite record decoders over arbitrary records: whatever they decode must be readable
// and sized within the image limits, and the single-frame form must agree with the first
// frame of the sequence form.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/container/Packet.h"
#include "core/image/Sprite.h"
#include "fuzz/FuzzCheck.h"

namespace {

mrv::PacketT ToPacket(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) {
        std::memcpy(packet.Data(), data, size);
    }
    return packet;
}

// Reads every pixel so ASan sees a block shorter than its stated size.
uint32_t Touch(const mrv::Image& image)
{
    MRV_FUZZ_CHECK(image.Width() >= 0 && image.Height() >= 0);
    MRV_FUZZ_CHECK(image.Width() <= mrv::Image::kMaxDimension && image.Height() <= mrv::Image::kMaxDimension);
    MRV_FUZZ_CHECK(image.PixelBytes() == uint64_t(image.Width()) * uint64_t(image.Height()) * 4);
    uint32_t sum = 0;
    for (uint64_t i = 0; i < image.PixelBytes(); ++i) {
        sum += image.Pixels()[i];
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT record = ToPacket(data, size);
    record.position = size / 2;  // the decoder is documented to ignore the position
    std::vector<mrv::Image> frames;
    const bool ok = mrv::DecodeSpriteImages(frames, record);
    MRV_FUZZ_CHECK(record.position <= record.Size());
    uint32_t firstSum = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const uint32_t sum = Touch(frames[i]);
        if (i == 0) {
            firstSum = sum;
        }
    }

    mrv::PacketT again = ToPacket(data, size);
    mrv::Image first;
    const bool firstOk = mrv::DecodeSprite(first, again);
    MRV_FUZZ_CHECK(firstOk == ok);
    if (!frames.empty()) {
        MRV_FUZZ_CHECK(first.Width() == frames[0].Width() && first.Height() == frames[0].Height());
        MRV_FUZZ_CHECK(Touch(first) == firstSum);
    } else {
        MRV_FUZZ_CHECK(first.Pixels() == nullptr);
    }
    return 0;
}
