// Test helper: runs a registered server-packet handler on payload bytes given as hex text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/protocol/PacketTables.h"
#include "core/container/Packet.h"

namespace mrv::test {

// Hex text, spaces allowed between digits, as bytes.
inline std::vector<uint8_t> HexBytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The registered handler of a server row on exactly these payload bytes, read from in (which
// is refilled); the position the handler ends at stays in in.position.
inline const PacketHandlerResult& RunServerHandler(int32_t opcode, const std::string& hex, PacketT& in)
{
    const std::vector<uint8_t> payload = HexBytes(hex);
    in = PacketT(payload.size());
    if (!payload.empty()) in.WriteBytes(payload.data(), payload.size());
    in.position = 0;
    return ServerPacketTable[size_t(opcode)].m_handler(in, int(payload.size()), nullptr);
}

}  // namespace mrv::test
