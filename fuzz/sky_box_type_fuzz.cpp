// The sky box and parameter-set decoders over arbitrary bytes: a record either decodes or is
// refused; a parameter set's keys stay ascending. The first byte picks the decoder.
#include "client/config/records/SkyBoxType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        mrv::SkyBoxType sky(nullptr, mrv::fuzz::kFuzzRecordId);
        if (mrv::fuzz::DecodeChecked(sky, data + 1, size - 1) == mrv::ArchiveStatus::Ready) {
            MRV_FUZZ_CHECK(sky.ids2.Count() <= 255);
        }
    } else {
        mrv::ParamSetType set(nullptr, mrv::fuzz::kFuzzRecordId);
        (void)mrv::fuzz::DecodeChecked(set, data + 1, size - 1);
    }
    return 0;
}
