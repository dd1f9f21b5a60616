// The effect animation decoder over arbitrary bytes: a record either decodes or is refused,
// and its recolour and retexture tables stay in pairs.
#include "client/config/records/EffectAnimType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::EffectAnimType effect(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(effect, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(effect.recolour.from.size() == effect.recolour.to.size());
        MRV_FUZZ_CHECK(effect.retexture.from.size() == effect.retexture.to.size());
        MRV_FUZZ_CHECK(effect.lightness >= -64 && effect.lightness <= 191);
        MRV_FUZZ_CHECK(effect.groundFitMode == 0 || effect.groundFitMode == 3);
    }
    return 0;
}
