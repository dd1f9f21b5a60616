// Update block bytes for the decoder tests: written as hex, read from a packet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/container/Packet.h"

namespace mrv::test {

inline std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline PacketT PacketOfBytes(const std::vector<uint8_t>& bytes)
{
    PacketT packet(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.Data());
    return packet;
}

}  // namespace mrv::test
