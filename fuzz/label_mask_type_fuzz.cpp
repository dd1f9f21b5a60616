// The label mask decoder over arbitrary bytes: the flags are absent or 800 zeros and ones, and
// a mask with labels has its flags.
#include "client/config/records/LabelMaskType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::LabelMaskType mask(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(mask, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    const size_t count = mask.labelFlags.Count();
    MRV_FUZZ_CHECK(count == 0 || count == size_t(mrv::LabelMaskType::kLabelCount));
    MRV_FUZZ_CHECK(!mask.hasLabels || count != 0);
    for (uint8_t flag : mask.labelFlags) MRV_FUZZ_CHECK(flag <= 1);
    MRV_FUZZ_CHECK(!mask.Params());
    return 0;
}
