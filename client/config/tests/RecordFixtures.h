// Record files written by the record packer for the decoder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/container/Packet.h"

namespace mrv::test {

inline std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(MRV_RECORD_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    EXPECT_TRUE(in.good()) << "no fixture " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline PacketT PacketOf(const std::vector<uint8_t>& bytes, size_t count = SIZE_MAX)
{
    if (count > bytes.size()) count = bytes.size();
    PacketT packet(count);
    if (count != 0) std::memcpy(packet.Data(), bytes.data(), count);
    return packet;
}

}  // namespace mrv::test
