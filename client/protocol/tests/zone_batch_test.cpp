// The batched zone update's walk over hand-built payloads, with test handlers in the zone table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/protocol/ZoneBatch.h"

namespace mrv {
namespace {

struct RecordingZone : IZoneBase {
    void SetZoneBase(uint8_t x, uint8_t z, uint8_t level) override { bases.push_back({x, z, level}); }
    std::vector<std::vector<uint8_t>> bases;
};

// Installs handlers that consume their entry's size (a VarByte entry reads its own length byte)
// and record which sub-opcode ran with what length argument.
class ZoneBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& entry : ZonePacketTable) {
            const int32_t op = entry.m_opcode;
            entry.m_handler = [this, op](PacketT& p, int length, IsaacRandom* cipher) -> const PacketHandlerResult& {
                calls.push_back(op);
                lengths.push_back(length);
                ciphers.push_back(cipher);
                const size_t n = length >= 0 ? size_t(length) : p.ReadU8();
                p.Skip(n);
                return PacketHandlerResult::Handled;
            };
        }
    }
    void TearDown() override
    {
        for (auto& entry : ZonePacketTable) entry.m_handler = nullptr;
    }

    const PacketHandlerResult& Walk(const std::vector<uint8_t>& payload, int declared = -1)
    {
        // The inbound buffer is larger than the payload and holds stale bytes after it.
        packet = PacketT(payload.size() + 64);
        for (size_t i = 0; i < packet.Size(); ++i) packet.Data()[i] = 0xEE;
        std::copy(payload.begin(), payload.end(), packet.Data());
        return WalkZoneBatch(packet, declared < 0 ? int(payload.size()) : declared, &cipher, zone);
    }

    std::vector<int32_t> calls;
    std::vector<int> lengths;
    std::vector<IsaacRandom*> ciphers;
    RecordingZone zone;
    IsaacRandom cipher;
    PacketT packet;
};

TEST_F(ZoneBatchTest, WalksSubMessagesToThePayloadEnd)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        const PacketHandlerResult* result;
        std::vector<int32_t> calls;
    };
    const std::vector<uint8_t> sub14 = {14, 0xA1, 0xA2};        // fixed 2
    const std::vector<uint8_t> sub0 = {0, 3, 'a', 'b', 'c'};    // VarByte, its length read by the handler
    const std::vector<uint8_t> sub10 = {10, 1, 2, 3};           // fixed 3
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out = {0x81, 0x02, 0x03};
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<uint8_t> withBad = join({sub14, sub0});
    withBad.push_back(15);
    withBad.insert(withBad.end(), sub10.begin(), sub10.end());
    std::vector<uint8_t> pastEnd = join({sub14});
    pastEnd.insert(pastEnd.end(), {10, 1});  // fixed 3 with only one byte left
    const Case cases[] = {
        {"header only", join({}), &PacketHandlerResult::Handled, {}},
        {"last ends at the payload end", join({sub14, sub0, sub10}), &PacketHandlerResult::Handled, {14, 0, 10}},
        {"sub-opcode 15 after two", withBad, &PacketHandlerResult::Failed, {14, 0}},
        {"sub-message past the payload", pastEnd, &PacketHandlerResult::Failed, {14, 10}},
        {"shorter than its header", {1, 2}, &PacketHandlerResult::Failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        lengths.clear();
        zone.bases.clear();
        EXPECT_EQ(&Walk(c.payload), c.result);
        EXPECT_EQ(calls, c.calls);
        if (c.payload.size() >= 3) {
            ASSERT_EQ(zone.bases.size(), 1u);
            EXPECT_EQ(zone.bases[0], (std::vector<uint8_t>{0x81, 0x02, 0x03}));
        } else {
            EXPECT_TRUE(zone.bases.empty());
        }
    }
}

TEST_F(ZoneBatchTest, HandlersGetTheEntrySizeKindAndTheCipher)
{
    std::vector<uint8_t> payload = {0, 0, 0, 0, 1, 'x', 1};
    payload.insert(payload.end(), 21, 0x15);
    EXPECT_EQ(&Walk(payload), &PacketHandlerResult::Handled);
    EXPECT_EQ(calls, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(lengths, (std::vector<int>{VarByte, 21}));
    EXPECT_EQ(ciphers, (std::vector<IsaacRandom*>{&cipher, &cipher}));
}

TEST_F(ZoneBatchTest, EntriesWithoutHandlersAreSkippedOnlyWhenTheirSizeIsFixed)
{
    ZonePacketTable[14].m_handler = nullptr;
    ZonePacketTable[13].m_handler = nullptr;
    // 14 (fixed 2) is skipped, then 10 runs.
    EXPECT_EQ(&Walk({0, 0, 0, 14, 9, 9, 10, 1, 2, 3}), &PacketHandlerResult::Handled);
    EXPECT_EQ(calls, (std::vector<int32_t>{10}));
    calls.clear();
    // 13 is VarByte: without a handler its end is unknown.
    EXPECT_EQ(&Walk({0, 0, 0, 10, 1, 2, 3, 13, 1, 'x'}), &PacketHandlerResult::Failed);
    EXPECT_EQ(calls, (std::vector<int32_t>{10}));
    calls.clear();
    // A skipped entry may not run past the payload either.
    EXPECT_EQ(&Walk({0, 0, 0, 14, 9}), &PacketHandlerResult::Failed);
}

TEST_F(ZoneBatchTest, AHandlerReadingPastTheDeclaredPayloadFails)
{
    // The buffer holds more bytes than the declared payload: the walk goes by the declaration.
    EXPECT_EQ(&Walk({0, 0, 0, 10, 1, 2, 3, 0xFF}, 5), &PacketHandlerResult::Failed);
    EXPECT_EQ(calls, (std::vector<int32_t>{10}));
    // A declaration beyond the buffer is refused before anything runs.
    calls.clear();
    EXPECT_EQ(WalkZoneBatch(packet, int(packet.Size()) + 1, nullptr, zone).m_code, PacketHandlerResult::Failed.m_code);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace mrv
