// Square environment files of any length: shorter than a record refused with nothing read,
// otherwise exactly one record read; a record equals and hashes like its copy.
#include <cstring>

#include "client/scene/world/EnvironmentParameters.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    mrv::EnvironmentParameters parameters;
    const bool decoded = parameters.Decode(packet);
    MRV_FUZZ_CHECK(decoded == (size >= mrv::EnvironmentParameters::kFileSize));
    MRV_FUZZ_CHECK(packet.position == (decoded ? mrv::EnvironmentParameters::kFileSize : 0u));
    MRV_FUZZ_CHECK(!packet.Failed());
    const mrv::EnvironmentParameters copy = parameters;
    MRV_FUZZ_CHECK(copy == parameters);
    MRV_FUZZ_CHECK(copy.Hash() == parameters.Hash());
    MRV_FUZZ_CHECK((uint32_t(parameters.colourA) & 0xFFu) == 0xFFu);
    MRV_FUZZ_CHECK(parameters.ids[1] == -1 && parameters.ids[2] == -1);
    return 0;
}
