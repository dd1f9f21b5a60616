// The ground colour decoder over arbitrary bytes: converted colours carry alpha 255 (or are 0).
#include "client/config/records/GroundTypes.h"
#include "fuzz/RecordTypeFuzz.h"

// Decodes one ground colour record and, if it is accepted, checks its two colours, texture id and
// scale.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::GroundColourType ground(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(ground, data, size) != mrv::ArchiveStatus::Ready) return 0;
    // Alpha is the low byte: 0x112233FF passes, 0x11223300 does not.
    MRV_FUZZ_CHECK(ground.colour == 0 || (ground.colour & 0xFF) == 0xFF);
    MRV_FUZZ_CHECK(ground.secondColour == 0 || (ground.secondColour & 0xFF) == 0xFF);
    // The highest id accepted is 65534, not 65535.
    MRV_FUZZ_CHECK(ground.textureId >= -1 && ground.textureId <= 65534);
    MRV_FUZZ_CHECK(ground.textureScale >= 0.0f && ground.textureScale < 512.0f);
    return 0;
}
