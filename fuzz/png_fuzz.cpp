// DecodePng over arbitrary bytes. A decoded image must have the size it claims, every pixel
// readable, and survive an encode and a second decode unchanged.
#include <cstdint>
#include <cstring>

#include "core/container/Packet.h"
#include "core/image/Png.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) {
        std::memcpy(packet.Data(), data, size);
    }
    mrv::Image image;
    if (!mrv::DecodePng(image, packet)) {
        MRV_FUZZ_CHECK(image.Pixels() == nullptr && image.Width() == 0 && image.Height() == 0);
        return 0;
    }
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
    MRV_FUZZ_CHECK(image.Width() > 0 && image.Height() > 0);
    MRV_FUZZ_CHECK(image.PixelBytes() == uint64_t(image.Width()) * uint64_t(image.Height()) * 4);

    // Only small pictures go round again: the encoder is not what is fuzzed here.
    if (image.PixelBytes() > (1u << 20)) {
        return 0;
    }
    mrv::PacketT encoded;
    MRV_FUZZ_CHECK(mrv::EncodePng(encoded, image));
    encoded.position = 0;
    mrv::Image again;
    MRV_FUZZ_CHECK(mrv::DecodePng(again, encoded));
    MRV_FUZZ_CHECK(again.Width() == image.Width() && again.Height() == image.Height());
    MRV_FUZZ_CHECK(std::memcmp(again.Pixels(), image.Pixels(), size_t(image.PixelBytes())) == 0);
    return 0;
}
