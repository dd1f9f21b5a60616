// The record decode loop with every field reader over arbitrary bytes: each opcode of the
// fuzz record runs one reader. The loop must never read past the buffer (ASan), must stop
// right after a 0 opcode when it answers Ready, and must log a refusal it answers Missing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/config/RecordFields.h"
#include "client/values/ValueKind.h"
#include "fuzz/FuzzCheck.h"

namespace {

class FuzzRecord final : public mrv::DefinitionType {
public:
    FuzzRecord() : DefinitionType(nullptr, 5) {}
    // Runs one reader per opcode. A reader that runs short still falls through to Ready here, so
    // the decode loop itself has to notice the failed buffer; the entry point checks that Ready
    // never comes with one.
    const mrv::ArchiveStatus* DecodeOpcode(mrv::PacketT& b, int32_t opcode) override
    {
        switch (opcode) {
        case 1: sum += mrv::ReadU8(b); break;
        case 2: sum += mrv::ReadS8(b); break;
        case 3: sum += mrv::ReadU16(b); break;
        case 4: sum += mrv::ReadU16OrNone(b); break;
        case 5: sum += mrv::ReadU24(b); break;
        case 6: sum += mrv::ReadS32(b); break;
        case 7: sum += mrv::ReadSmart(b); break;
        case 8: sum += mrv::ReadSmartMinusOne(b); break;
        case 9: sum += mrv::ReadSignedSmart(b); break;
        case 10: sum += mrv::ReadBigSmart(b); break;
        case 11: (void)mrv::ReadString(b, text); break;
        case 12: {
            const int32_t count = mrv::ReadU16(b);
            // The count is tested against the bytes left before anything is reserved: 65535 values
            // with 10 bytes left stop here. Once it passes, the loop cannot run short, since 3
            // values need 6 bytes and they are known to be there.
            if (b.Failed() || !mrv::CountFits(b, uint64_t(count), 2)) break;
            values.reserve(size_t(count));
            for (int32_t i = 0; i < count; ++i) values.push_back(mrv::ReadU16(b));
            MRV_FUZZ_CHECK(!b.Failed());
            break;
        }
        // Gives the entry point its third outcome, neither a finished record nor a logged refusal.
        case 13: return mrv::ArchiveStatus::Pending;
        case 14: return Refuse("opcode 14 refused");
        case 249: return DecodeParams(b);
        default: break;
        }
        return mrv::ArchiveStatus::Ready;
    }
    void PostDecode() override {}
    const char* TypeName() const override { return "FuzzRecord"; }

    int64_t sum = 0;
    std::string text;
    std::vector<int32_t> values;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs the registration once per process, ahead of the first decode;
    // the comma expression only supplies a value to store.
    static const bool kinds = (mrv::CreateValueKinds(), true);
    (void)kinds;
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    FuzzRecord record;
    // The error count carries over from earlier inputs in the same process, so it is taken before
    // the decode and compared as a difference.
    const uint64_t errors = mrv::DefinitionDecodeErrorCount();
    const mrv::ArchiveStatus* status = record.Decode(packet);
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
    if (status == mrv::ArchiveStatus::Ready) {
        // The lower bound comes first because it protects the index position - 1. It also means
        // that empty input can never be Ready.
        MRV_FUZZ_CHECK(packet.position >= 1 && packet.Data()[packet.position - 1] == 0);
        MRV_FUZZ_CHECK(!packet.Failed());
    } else if (status == mrv::ArchiveStatus::Missing) {
        // A refusal is logged exactly once, and its offset may equal the size when the data ran
        // out at the end.
        MRV_FUZZ_CHECK(mrv::DefinitionDecodeErrorCount() == errors + 1);
        MRV_FUZZ_CHECK(mrv::LastDefinitionDecodeError().offset <= packet.Size());
        MRV_FUZZ_CHECK(mrv::LastDefinitionDecodeError().id == 5);
    } else {
        MRV_FUZZ_CHECK(status == mrv::ArchiveStatus::Pending);
    }
    // Parameters are checked whatever the status, since opcode 249 may have run before a later
    // opcode stopped the decode. The comparison is strict, so a duplicate key fails as well as an
    // unsorted one.
    if (const auto& params = record.Params()) {
        for (size_t i = 1; i < params->Size(); ++i) MRV_FUZZ_CHECK((*params)[i - 1].key < (*params)[i].key);
    }
    return 0;
}
