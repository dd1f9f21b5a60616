// The quest definition decoder over arbitrary bytes: positions unpack into their bit ranges
// and the second name is never empty when the name is not.
#include "client/config/records/QuestType.h"
#include "fuzz/RecordTypeFuzz.h"

namespace {

void CheckPosition(const mrv::MapPosition& p)
{
    MRV_FUZZ_CHECK(p.level >= -1 && p.level <= 3);
    MRV_FUZZ_CHECK(p.x >= 0 && p.x <= 0x3FFF && p.z >= 0 && p.z <= 0x3FFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::QuestType quest(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(quest, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    CheckPosition(quest.position);
    for (const mrv::MapPosition& p : quest.positions) CheckPosition(p);
    MRV_FUZZ_CHECK(quest.name.empty() || !quest.secondName.empty());
    MRV_FUZZ_CHECK(quest.auxId >= -1 && quest.auxId <= 65535);
    return 0;
}
