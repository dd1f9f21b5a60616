// The body kit decoder over arbitrary bytes: a record either decodes or is refused, its
// tables stay in pairs and its index lists follow their masks.
#include "client/config/records/BodyKitType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::BodyKitType kit(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(kit, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(kit.recolour.from.size() == kit.recolour.to.size());
        MRV_FUZZ_CHECK(kit.retexture.from.size() == kit.retexture.to.size());
        MRV_FUZZ_CHECK(kit.recolourIndices.size() <= 16 && kit.retextureIndices.size() <= 16);
        MRV_FUZZ_CHECK(kit.recolourIndices.empty() || kit.recolourIndices.back() >= 0);
        MRV_FUZZ_CHECK(kit.bodyModelIds.size() <= 255);
    }
    return 0;
}
