// What the interface tests share: a component's packed id (and, through the core test tools, a file's bytes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// The id of component index of interface iface.
constexpr int32_t Packed(int32_t iface, int32_t index) { return iface << 16 | index; }

// The record packer's interface group 1 (files 0 to 4 in folder) as group 1 of a table.
inline GroupTable PackedInterfaceGroupOne(const std::string& folder)
{
    GroupTable table;
    table.groups.resize(2);
    for (int32_t f = 0; f < 5; ++f) {
        const std::vector<uint8_t> bytes = ReadFileBytes(folder + "/igroup1_" + std::to_string(f) + ".dat");
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        table.groups[1].push_back(std::move(packet));
    }
    return table;
}

}  // namespace mrv::test
