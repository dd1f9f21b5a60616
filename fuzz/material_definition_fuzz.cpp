// Material definition files of both formats over arbitrary bytes: a file is either refused
// with the default record left, or decoded with its enumeration values among the listed ones.
#include <cstdint>
#include <string>
#include <vector>

#include "client/renderer/materials/MaterialDefinition.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    mrv::MaterialDefinition d;
    d.id = 3;
    std::string why;
    const bool ok = mrv::DecodeMaterialDefinition(d, file.data(), file.size(), &why);
    MRV_FUZZ_CHECK(d.id == 3);
    MRV_FUZZ_CHECK(ok == (d.valid == 1));
    MRV_FUZZ_CHECK(ok || !why.empty());
    MRV_FUZZ_CHECK(d.shadingMode >= &mrv::MaterialShadingMode::kValues[0] &&
                   d.shadingMode < &mrv::MaterialShadingMode::kValues[6]);
    MRV_FUZZ_CHECK(d.detailMode >= &mrv::MaterialDetailMode::kValues[0] &&
                   d.detailMode < &mrv::MaterialDetailMode::kValues[3]);
    MRV_FUZZ_CHECK(d.alphaMode >= &mrv::MaterialAlphaMode::kValues[0] &&
                   d.alphaMode < &mrv::MaterialAlphaMode::kValues[3]);
    MRV_FUZZ_CHECK(d.wrapU != nullptr && d.wrapV != nullptr);
    MRV_FUZZ_CHECK(d.textureSize == 0 || (d.textureSize >= 64 && d.textureSize <= 1024));
    MRV_FUZZ_CHECK(d.alphaThreshold >= 0 && d.alphaThreshold <= 255);
    return 0;
}
