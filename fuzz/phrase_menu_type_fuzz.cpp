// The phrase menu decoder over arbitrary bytes: nothing is read past the file, a decoded menu
// ended at a 0 opcode.
#include <cstring>

#include "client/config/records/PhraseType.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT file(size);
    if (size != 0) std::memcpy(file.Data(), data, size);
    mrv::PhraseMenuType menu(5);
    const bool decoded = menu.Decode(file);
    MRV_FUZZ_CHECK(file.position <= file.Size());
    if (decoded) {
        MRV_FUZZ_CHECK(!file.Failed());
        MRV_FUZZ_CHECK(file.position >= 1 && file.Data()[file.position - 1] == 0);
        for (const auto& entry : menu.firstEntries) MRV_FUZZ_CHECK(entry.id >= 0 && entry.id <= 0xFFFF);
    }
    return 0;
}
