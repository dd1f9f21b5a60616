// The light animation decoder over arbitrary bytes: a record either decodes or is refused,
// never left waiting.
#include "client/config/records/LightAnimType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::LightAnimType light(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(light, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(light.waveform >= 0 && light.waveform <= 255);
        MRV_FUZZ_CHECK(light.offset >= -32768 && light.offset <= 32767);
    }
    return 0;
}
