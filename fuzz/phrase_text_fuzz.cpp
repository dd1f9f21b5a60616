// A phrase's text rebuilt from arbitrary message bytes: one slot of every kind 0..18 (two
// beyond the table), so every width is read; nothing past the message, and a message that
// holds every value is read to exactly the sum of the widths.
#include <cstring>

#include "client/config/records/PhraseType.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PhraseType phrase(1, nullptr);
    size_t widths = 0;
    for (int32_t kind = 0; kind < 19; ++kind) {
        phrase.slotKinds.push_back(kind);
        phrase.slotParams.emplace_back(size_t(mrv::PhrasePieceTypeOf(kind).parameterCount), 7);
        phrase.pieces.push_back("p");
        widths += size_t(mrv::PhrasePieceTypeOf(kind).receivedWidth);
    }
    mrv::PacketT message(size);
    if (size != 0) std::memcpy(message.Data(), data, size);
    const std::string text = phrase.BuildText(message);
    MRV_FUZZ_CHECK(message.position <= message.Size());
    MRV_FUZZ_CHECK(message.Failed() == (size < widths));
    if (size >= widths) MRV_FUZZ_CHECK(message.position == widths);
    MRV_FUZZ_CHECK(text.compare(0, 1, "p") == 0);
    return 0;
}
