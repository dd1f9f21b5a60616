// The ground texture decoder over arbitrary bytes: the colour stays 0.
#include "client/config/records/GroundTypes.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::GroundTextureType ground(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(ground, data, size) != mrv::ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(ground.colour == 0);
    MRV_FUZZ_CHECK(ground.textureId >= -1 && ground.textureId <= 65534);
    return 0;
}
