// Test helpers: data classes made concrete (drawing and input do nothing), a data component
// by type byte, and record files the record packer wrote.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "client/ui/components/ComponentData.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/ModelData.h"

namespace mrv::test {

template <typename Base>
class Concrete : public Base {
public:
    explicit Concrete(void* owner = nullptr, uint16_t kind = 0) : Base(owner, kind) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
};

// The data class of a type byte, or null for a type without one.
inline std::unique_ptr<Component> MakeDataComponent(uint8_t type, void* owner = nullptr, uint16_t kind = 0)
{
    switch (type) {
        case 0: return std::make_unique<Concrete<ContainerData>>(owner, kind);
        case 3: return std::make_unique<Concrete<RectangleComponent>>(owner, kind);
        case 4: return std::make_unique<Concrete<TextData>>(owner, kind);
        case 5: return std::make_unique<Concrete<GraphicData>>(owner, kind);
        case 6: return std::make_unique<Concrete<ModelData>>(owner, kind);
        case 9: return std::make_unique<Concrete<LineComponent>>(owner, kind);
        case 10: return std::make_unique<Concrete<ButtonData>>(owner, kind);
        case 11: return std::make_unique<Concrete<StackLayoutData>>(owner, kind);
        case 12: return std::make_unique<Concrete<CheckBoxData>>(owner, kind);
        case 13: return std::make_unique<Concrete<InputFieldData>>(owner, kind);
        case 15: return std::make_unique<Concrete<GridLayoutData>>(owner, kind);
        case 16: return std::make_unique<Concrete<DropDownData>>(owner, kind);
        default: return nullptr;
    }
}

inline PacketT BytesPacket(const void* data, size_t size)
{
    PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    return packet;
}

#ifdef MRV_COMPONENT_RECORDS
// NAME.dat of the packed tables; an empty packet when it cannot be read.
inline PacketT LoadRecordFile(const std::string& name)
{
    std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/" + name + ".dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return BytesPacket(bytes.data(), bytes.size());
}
#endif

}  // namespace mrv::test
