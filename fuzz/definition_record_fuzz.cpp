// The defaults record decoders and the tagged conditions over arbitrary bytes: the first
// byte picks the type. A decoder must never read past its buffer (ASan), and a refused
// record must say which type refused it.
#include <cstdint>
#include <cstring>

#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/TaggedCondition.h"
#include "fuzz/FuzzCheck.h"

namespace {

template <typename Record>
void Decode(mrv::PacketT& packet)
{
    Record record;
    mrv::RecordDecodeError error;
    if (!record.Decode(packet, &error)) {
        MRV_FUZZ_CHECK(!error.type.empty() && error.id == Record::kGroup && !error.reason.empty());
        MRV_FUZZ_CHECK(error.offset <= packet.Size());
    }
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    mrv::PacketT packet(size - 1);
    if (size > 1) std::memcpy(packet.Data(), data + 1, size - 1);
    switch (data[0] % 9) {
    case 0: Decode<mrv::ShortPairDefaults>(packet); break;
    case 1: Decode<mrv::ClientDefaults>(packet); break;
    case 2: Decode<mrv::LobbyMusicDefaults>(packet); break;
    case 3: Decode<mrv::BodySlotDefaults>(packet); break;
    case 4: Decode<mrv::TaggedValueDefaults>(packet); break;
    case 5: Decode<mrv::LevelTableDefaults>(packet); break;
    case 6: Decode<mrv::WorldMapDefaults>(packet); break;
    case 7: Decode<mrv::IdPairDefaults>(packet); break;
    default: {
        auto condition = mrv::TaggedCondition::Read(packet);
        MRV_FUZZ_CHECK(packet.position <= packet.Size());
        if (condition != nullptr) {
            mrv::PacketT out(condition->GetWriteSize());
            MRV_FUZZ_CHECK(condition->Write(out));
            MRV_FUZZ_CHECK(out.position == condition->GetWriteSize());
            MRV_FUZZ_CHECK(std::memcmp(out.Data(), packet.Data() + 1, out.position) == 0);
        }
        break;
    }
    }
    return 0;
}
