// The defaults record decoders, the tagged conditions and the variable and bit-variable
// records over arbitrary bytes: the first byte picks the type. A decoder must never read past
// its buffer (ASan), and a refused record must say which type refused it.
#include <cstdint>
#include <cstring>

#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/TaggedCondition.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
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

// Bases for bit-variables: ids divisible by 3 load, other even ids are there, odd ones not.
class FuzzVarTypes final : public mrv::VarTypeSource {
public:
    mrv::VarTypeRef GetVarType(const mrv::VarDomainDescriptor* domain, int32_t id,
                               const mrv::ArchiveStatus** status) override
    {
        const bool loading = id % 3 == 0;
        const bool there = !loading && id % 2 == 0;
        *status = loading ? mrv::ArchiveStatus::Pending : there ? mrv::ArchiveStatus::Ready : mrv::ArchiveStatus::Missing;
        return there ? std::make_shared<mrv::VarType>(nullptr, id, domain) : nullptr;
    }
};

// Decodes through the common loop; a refusal names the type and id, a decoded bit range fits
// a word.
void DecodeVariable(mrv::PacketT& packet, bool bits)
{
    // Made once, released at exit so the leak check sees nothing left.
    struct Registration {
        Registration()
        {
            mrv::CreateValueKinds();
            mrv::RegisterValueTypes();
            mrv::RegisterVarDomains();
        }
        ~Registration()
        {
            mrv::UnregisterVarDomains();
            mrv::UnregisterValueTypes();
            mrv::DestroyValueKinds();
        }
    };
    static const Registration registration;
    static FuzzVarTypes types;
    const uint64_t errors = mrv::DefinitionDecodeErrorCount();
    const mrv::ArchiveStatus* status = nullptr;
    if (bits) {
        mrv::VarBitType record(nullptr, 77, &types);
        status = record.Decode(packet);
        if (status == mrv::ArchiveStatus::Ready) {
            MRV_FUZZ_CHECK(record.LowBit() >= 0 && record.LowBit() <= record.HighBit() && record.HighBit() <= 31);
            bool fitted = false;
            const int32_t inserted = mrv::VarBitType::InsertBits(-1, 1, record, &fitted);
            MRV_FUZZ_CHECK(fitted && record.Bits().Extract(inserted) == 1);
        }
    } else {
        mrv::VarType record(nullptr, 77, mrv::FindVarDomain(0));
        status = record.Decode(packet);
        (void)record.GetDefaultValue();
    }
    if (status == mrv::ArchiveStatus::Missing) {
        MRV_FUZZ_CHECK(mrv::DefinitionDecodeErrorCount() == errors + 1);
        const mrv::RecordDecodeError& error = mrv::LastDefinitionDecodeError();
        MRV_FUZZ_CHECK(error.type == (bits ? "VarBitType" : "VarType") && error.id == 77 && !error.reason.empty());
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
    switch (data[0] % 11) {
    case 0: Decode<mrv::ShortPairDefaults>(packet); break;
    case 1: Decode<mrv::ClientDefaults>(packet); break;
    case 2: Decode<mrv::LobbyMusicDefaults>(packet); break;
    case 3: Decode<mrv::BodySlotDefaults>(packet); break;
    case 4: Decode<mrv::TaggedValueDefaults>(packet); break;
    case 5: Decode<mrv::LevelTableDefaults>(packet); break;
    case 6: Decode<mrv::WorldMapDefaults>(packet); break;
    case 7: Decode<mrv::IdPairDefaults>(packet); break;
    case 9: DecodeVariable(packet, false); break;
    case 10: DecodeVariable(packet, true); break;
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
