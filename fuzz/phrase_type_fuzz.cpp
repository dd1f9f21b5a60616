// The phrase decoder over arbitrary bytes: nothing is read past the file; a decoded phrase has
// the parameters its slot kinds name, and its text builds from an empty message.
#include <cstring>

#include "client/config/records/PhraseType.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT file(size);
    if (size != 0) std::memcpy(file.Data(), data, size);
    mrv::PhraseType phrase(5, nullptr);
    const bool decoded = phrase.Decode(file);
    MRV_FUZZ_CHECK(file.position <= file.Size());
    if (!decoded) return 0;
    MRV_FUZZ_CHECK(!file.Failed());
    MRV_FUZZ_CHECK(phrase.slotKinds.size() == phrase.slotParams.size());
    for (size_t i = 0; i < phrase.slotKinds.size(); ++i) {
        MRV_FUZZ_CHECK(int32_t(phrase.slotParams[i].size()) == mrv::PhrasePieceTypeOf(phrase.slotKinds[i]).parameterCount);
    }
    mrv::PacketT empty;
    (void)phrase.BuildText(empty);
    (void)phrase.GetTemplateText();
    return 0;
}
