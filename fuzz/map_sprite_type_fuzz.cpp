// The map sprite decoder over arbitrary bytes: a record either decodes or is refused.
#include "client/config/records/MapElementType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::MapSpriteType sprite(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(sprite, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(sprite.tintColour >= 0 && sprite.tintColour <= 0xFFFFFF);
    }
    return 0;
}
