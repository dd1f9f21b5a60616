// One interface component record over arbitrary bytes, at whatever version its first byte
// names: the header, then the body into a component of the header's type. No read leaves the
// file, and a record read as whole saw no cut field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ComponentRecord.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/ModelData.h"
#include "fuzz/FuzzCheck.h"

namespace {

template <typename Base>
class Concrete : public Base {
public:
    Concrete() : Base(nullptr, 0) {}
    void HandleInput(mrv::ComponentInput&, int32_t, int32_t) override {}
    void Draw(mrv::ComponentDrawArgs&) override {}
};

std::unique_ptr<mrv::Component> Make(uint8_t type)
{
    using namespace mrv;
    switch (type) {
        case 0: return std::make_unique<Concrete<ContainerData>>();
        case 3: return std::make_unique<Concrete<RectangleComponent>>();
        case 4: return std::make_unique<Concrete<TextData>>();
        case 5: return std::make_unique<Concrete<GraphicData>>();
        case 6: return std::make_unique<Concrete<ModelData>>();
        case 9: return std::make_unique<Concrete<LineComponent>>();
        case 10: return std::make_unique<Concrete<ButtonData>>();
        case 11: return std::make_unique<Concrete<StackLayoutData>>();
        case 12: return std::make_unique<Concrete<CheckBoxData>>();
        case 13: return std::make_unique<Concrete<InputFieldData>>();
        case 15: return std::make_unique<Concrete<GridLayoutData>>();
        case 16: return std::make_unique<Concrete<DropDownData>>();
        default: return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT file(size);
    if (size != 0) std::memcpy(file.Data(), data, size);
    mrv::ComponentRecordHeader header;
    if (!mrv::ReadComponentRecordHeader(file, header)) return 0;
    MRV_FUZZ_CHECK(header.version >= -1 && header.version <= 254);
    std::unique_ptr<mrv::Component> component = Make(header.type);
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
