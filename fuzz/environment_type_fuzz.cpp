// The environment decoder over arbitrary bytes: 16-bit fields stay 0..65535, the colour 24 bits.
#include "client/config/records/EnvironmentTypes.h"
#include "fuzz/RecordTypeFuzz.h"

// Decodes one environment record and checks the range of each field read below; a refused record
// ends the run with nothing checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::EnvironmentType environment(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(environment, data, size) != mrv::ArchiveStatus::Ready) return 0;
    for (int32_t id : {environment.idA, environment.idB, environment.idC, environment.idD, environment.idE,
                       environment.idF, environment.valueH}) {
        // The lower bound lets -1 through beside the 16-bit values.
        MRV_FUZZ_CHECK(id >= -1 && id <= 65535);
    }
    MRV_FUZZ_CHECK(environment.colour >= 0 && environment.colour <= 0xFFFFFF);
    MRV_FUZZ_CHECK(environment.signedValue >= -32768 && environment.signedValue <= 32767);
    // The upper bound is exclusive, and a NaN fails both comparisons.
    for (float v : environment.vector) MRV_FUZZ_CHECK(v >= 0.0f && v < 256.0f);
    return 0;
}
