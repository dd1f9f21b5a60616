// What every record type's fuzz target checks of the decode loop: nothing read past the
// buffer, Ready only right after a 0 opcode with no failed read, Missing always logged with
// the record's type and id.
#pragma once

#include <cstdint>
#include <cstring>

#include "client/config/DefinitionType.h"
#include "fuzz/FuzzCheck.h"

namespace mrv::fuzz {

constexpr int32_t kFuzzRecordId = 9;

// Decodes data into record and post-decodes it when Ready; the decode's answer.
template <typename T>
const ArchiveStatus* DecodeChecked(T& record, const uint8_t* data, size_t size)
{
    PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    const uint64_t errors = DefinitionDecodeErrorCount();
    const ArchiveStatus* status = record.Decode(packet);
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
    if (status == ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(packet.position >= 1 && packet.Data()[packet.position - 1] == 0);
        MRV_FUZZ_CHECK(!packet.Failed());
        record.PostDecode();
    } else {
        // These record types never wait for another definition.
        MRV_FUZZ_CHECK(status == ArchiveStatus::Missing);
        MRV_FUZZ_CHECK(DefinitionDecodeErrorCount() == errors + 1);
        MRV_FUZZ_CHECK(LastDefinitionDecodeError().type == T::kTypeName);
        MRV_FUZZ_CHECK(LastDefinitionDecodeError().id == kFuzzRecordId);
        MRV_FUZZ_CHECK(LastDefinitionDecodeError().offset <= packet.Size());
    }
    if (const auto& params = record.Params()) {
        for (size_t i = 1; i < params->Size(); ++i) MRV_FUZZ_CHECK((*params)[i - 1].key < (*params)[i].key);
    }
    return status;
}

}  // namespace mrv::fuzz
