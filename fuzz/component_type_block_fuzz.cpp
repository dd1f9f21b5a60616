// Component property blocks over arbitrary bytes: every type's Decode at the versions -1, 0, 6
// and 7. No read leaves the buffer, and a decode that answers success saw no cut field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/ui/components/tests/ComponentTestSupport.h"
#include "fuzz/FuzzCheck.h"

static const uint8_t kTypes[12] = {0, 3, 4, 5, 6, 9, 10, 11, 12, 13, 15, 16};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int32_t version : {-1, 0, 6, 7}) {
        for (int index = 0; index < 12; ++index) {
            mrv::PacketT buffer = mrv::test::BytesPacket(data, size);
            std::unique_ptr<mrv::Component> component = mrv::test::MakeDataComponent(kTypes[index]);
            // The model block reads its reference sizes only under size modes.
            component->widthMode = uint8_t(size & 1);
            component->heightMode = uint8_t(size & 2);
            const bool ok = component->Decode(buffer, version);
            MRV_FUZZ_CHECK(buffer.position <= buffer.Size());
            MRV_FUZZ_CHECK(ok == !buffer.Failed());
            if (auto* drop = dynamic_cast<mrv::DropDownData*>(component.get())) {
                MRV_FUZZ_CHECK(drop->selection.Size() <= drop->maxSelections || drop->maxSelections == 0);
                for (uint16_t slot : drop->selection) MRV_FUZZ_CHECK(slot < drop->entries.size());
                for (const auto& [id, slot] : drop->idTable) MRV_FUZZ_CHECK(slot < drop->entries.size());
            }
        }
    }
    return 0;
}
