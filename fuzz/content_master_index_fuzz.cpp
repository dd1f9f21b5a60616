// DecodeMasterIndex over arbitrary bytes with a stand-in 4096-bit modulus: the count is read
// whatever the signature, and entries, when any, are one per archive.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/content/MasterIndex.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static mrv::BigInt exponent;
    static mrv::BigInt modulus;
    static bool ready = exponent.SetHex("3") && modulus.SetHex(std::string(1024, 'f'));
    MRV_FUZZ_CHECK(ready);
    mrv::PacketT packet(size);
    if (size != 0) {
        std::memcpy(packet.Data(), data, size);
    }
    mrv::MasterIndex index;
    mrv::DecodeMasterIndex(index, exponent, modulus, packet);
    if (size < 6) {
        MRV_FUZZ_CHECK(index.lastArchive == -1 && index.entries.empty());
        return 0;
    }
    MRV_FUZZ_CHECK(index.lastArchive == int32_t(data[5]) - 1);
    MRV_FUZZ_CHECK(index.entries.empty() || index.entries.size() == data[5]);
    return 0;
}
