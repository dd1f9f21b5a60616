// The defaults job's decoding of groups 1 and 4 over arbitrary bytes: the first byte picks the
// group. The slot always receives a record; a record the decoder refuses keeps its initial
// values, one it accepts has the values a direct decode gives.
#include <cstdint>
#include <cstring>

#include "client/config/LoadJobs.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    mrv::PacketT bytes(size - 1);
    if (size > 1) std::memcpy(bytes.Data(), data + 1, size - 1);
    mrv::PacketT copy = bytes;
    mrv::DefaultsRecordSet records;
    if (data[0] & 1) {
        mrv::DefaultsLoader::DecodeGroup(4, &bytes, records);
        MRV_FUZZ_CHECK(records.group4 != nullptr);
        mrv::LobbyMusicDefaults direct;
        const bool accepted = direct.Decode(copy, nullptr);
        MRV_FUZZ_CHECK(records.group4->musicTrack == (accepted ? direct.musicTrack : -1));
    } else {
        mrv::DefaultsLoader::DecodeGroup(1, &bytes, records);
        MRV_FUZZ_CHECK(records.group1 != nullptr);
        mrv::ShortPairDefaults direct;
        const bool accepted = direct.Decode(copy, nullptr);
        MRV_FUZZ_CHECK(records.group1->first == (accepted ? direct.first : -1));
        MRV_FUZZ_CHECK(records.group1->second == (accepted ? direct.second : -1));
    }
    MRV_FUZZ_CHECK(bytes.position <= bytes.Size());
    return 0;
}
