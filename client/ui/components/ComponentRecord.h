// Reading one component record of an interface definition: the header up to the kind, then the
// layout fields, the type block, the settings word, the options, the parameters and the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/ui/components/Component.h"
#include "core/container/Packet.h"

namespace mrv {

// Makes a component of a (type, kind) pair for its owner; null when there is no such class.
using ComponentCreator = std::function<std::shared_ptr<Component>(void* owner, uint8_t type, uint16_t kind)>;

struct ComponentRecordHeader {
    // -1 for the legacy layout (the byte 255).
    int32_t version = -1;
    uint8_t type = 0;
    std::string name;
    uint16_t kind = 0;
};

// The hook numbers of a record in reading order; 39 only from version 0 on, 50-52 from 6 on.
inline constexpr uint8_t kRecordHookOrder[] = {36, 4, 6, 16, 15, 18, 19, 20, 37, 38, 39, 5,
                                               0,  1, 2, 3,  7,  8,  9,  21, 22, 50, 51, 52};

// Fields 1-4 from the position; false when the file ends first.
bool ReadComponentRecordHeader(PacketT& file, ComponentRecordHeader& header);
// The rest of the record into a component made for the header. False when the record ends
// before its fields (the component is then to be dropped).
bool ReadComponentRecordBody(PacketT& file, const ComponentRecordHeader& header, Component& component);

}  // namespace mrv
