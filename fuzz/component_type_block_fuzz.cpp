// Component property blocks over arbitrary bytes: every type's Decode at the versions -1, 0, 6
// and 7. No read leaves the buffer, and a decode that answers success saw no cut field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/ui/components/ComponentData.h"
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

std::unique_ptr<mrv::Component> Make(int index)
{
    using namespace mrv;
    switch (index) {
        case 0: return std::make_unique<Concrete<ContainerData>>();
        case 1: return std::make_unique<Concrete<RectangleComponent>>();
        case 2: return std::make_unique<Concrete<TextData>>();
        case 3: return std::make_unique<Concrete<GraphicData>>();
        case 4: return std::make_unique<Concrete<ModelData>>();
        case 5: return std::make_unique<Concrete<LineComponent>>();
        case 6: return std::make_unique<Concrete<ButtonData>>();
        case 7: return std::make_unique<Concrete<StackLayoutData>>();
        case 8: return std::make_unique<Concrete<CheckBoxData>>();
        case 9: return std::make_unique<Concrete<InputFieldData>>();
        case 10: return std::make_unique<Concrete<GridLayoutData>>();
        default: return std::make_unique<Concrete<DropDownData>>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int32_t version : {-1, 0, 6, 7}) {
        for (int index = 0; index < 12; ++index) {
            mrv::PacketT buffer(size);
            if (size != 0) std::memcpy(buffer.Data(), data, size);
            std::unique_ptr<mrv::Component> component = Make(index);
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
