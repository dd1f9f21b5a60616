// The three texture file parsers (KTX images, a DDS file, uncompressed levels plain and as a
// cube) over arbitrary files: what they accept must be sized within its limits and hold
// exactly the bytes it declares, read from inside the file.
#include <cstdint>
#include <vector>

#include "client/renderer/materials/TextureFiles.h"
#include "fuzz/FuzzCheck.h"

namespace {

uint32_t Touch(const mrv::TextureData& data)
{
    MRV_FUZZ_CHECK(data.size == data.data.size());
    MRV_FUZZ_CHECK(data.width >= 1 && data.width <= mrv::kMaxTextureFileSide);
    MRV_FUZZ_CHECK(data.height >= 1 && data.height <= mrv::kMaxTextureFileSide);
    MRV_FUZZ_CHECK(data.levels >= 1 && data.levels <= mrv::kMaxTextureFileLevels);
    uint32_t sum = 0;
    for (uint8_t b : data.data) sum += b;
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so ASan sees any read past it.
    const std::vector<uint8_t> file(data, data + size);
    mrv::TextureData out;
    if (mrv::ParseKtxContainer(file.data(), file.size(), out, nullptr)) {
        Touch(out);
        MRV_FUZZ_CHECK(out.images == file[0] && out.size <= file.size());
    }
    if (mrv::ParseDdsContainer(file.data(), file.size(), out, nullptr)) {
        Touch(out);
        MRV_FUZZ_CHECK(out.size + 133 <= file.size());
    }
    for (const bool cube : {false, true}) {
        if (mrv::ParseRawContainer(file.data(), file.size(), cube, out, nullptr)) {
            Touch(out);
            MRV_FUZZ_CHECK(out.size == mrv::LevelChainBytes(out.width, out.height, out.levels, 7) * (cube ? 6 : 1));
            MRV_FUZZ_CHECK(out.size + 9 <= file.size());
        }
    }
    return 0;
}
