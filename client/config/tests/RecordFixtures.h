// Record files written by the record packer for the decoder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/config/DefinitionType.h"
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

// Every cut of every named fixture decodes as Missing into a record of type T (id 77), logged
// with the type, the id and an offset within the cut; nothing is read past the cut.
template <typename T>
void EveryCutIsRefused(const std::vector<std::string>& fixtures)
{
    for (const std::string& name : fixtures) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(name + " cut to " + std::to_string(cut));
            PacketT packet = PacketOf(bytes, cut);
            T record(nullptr, 77);
            const uint64_t errors = DefinitionDecodeErrorCount();
            EXPECT_EQ(record.Decode(packet), ArchiveStatus::Missing);
            EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
            EXPECT_EQ(LastDefinitionDecodeError().type, T::kTypeName);
            EXPECT_EQ(LastDefinitionDecodeError().id, 77);
            EXPECT_LE(LastDefinitionDecodeError().offset, cut);
            EXPECT_LE(packet.position, cut);
        }
    }
}

}  // namespace mrv::test
