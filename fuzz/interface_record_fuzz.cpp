// One interface component record over arbitrary bytes, at whatever version its first byte
// names: the header, then the body into a component of the header's type. No read leaves the
// file, and a record read as whole saw no cut field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/ui/components/ComponentRecord.h"
#include "client/ui/components/tests/ComponentTestSupport.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT file = mrv::test::BytesPacket(data, size);
    mrv::ComponentRecordHeader header;
    if (!mrv::ReadComponentRecordHeader(file, header)) return 0;
    MRV_FUZZ_CHECK(header.version >= -1 && header.version <= 254);
    std::unique_ptr<mrv::Component> component = mrv::test::MakeDataComponent(header.type);
    if (component == nullptr) return 0;
    const bool whole = mrv::ReadComponentRecordBody(file, header, *component);
    MRV_FUZZ_CHECK(file.position <= file.Size());
    MRV_FUZZ_CHECK(whole == !file.Failed());
    if (component->opKeys) {
        for (int slot = 0; slot < mrv::OpKeyTable::kSlotCount; ++slot) {
            MRV_FUZZ_CHECK(component->opKeys->keyCodes[slot].size() == component->opKeys->modifierMasks[slot].size());
        }
    }
    if (component->hooks) {
        const auto& records = component->hooks->records;
        for (size_t i = 1; i < records.Size(); ++i) MRV_FUZZ_CHECK(records[i - 1].hook < records[i].hook);
    }
    return 0;
}
