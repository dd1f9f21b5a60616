// Runs the batched zone update's walk over arbitrary payloads. The first two bytes choose which
// sub-messages have no handler; handlers consume their sizes (a VarByte entry reads its own
// length byte) through the bounded reader. The walk must end Handled exactly at the payload end
// or Failed, and never move past the buffer.
#include <cstdint>
#include <cstring>

#include "client/protocol/ZoneBatch.h"
#include "fuzz/FuzzCheck.h"

namespace {

struct NullZone : mrv::IZoneBase {
    void SetZoneBase(uint8_t, uint8_t, uint8_t) override { ++calls; }
    int calls = 0;
};

const mrv::PacketHandlerResult& Consume(mrv::PacketT& p, int length, mrv::IsaacRandom*)
{
    const size_t n = length >= 0 ? size_t(length) : p.ReadU8();
    p.Skip(n);
    return mrv::PacketHandlerResult::Handled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint16_t missing = uint16_t(data[0] << 8 | data[1]);
    for (auto& entry : mrv::ZonePacketTable) {
        if (missing & (1u << entry.m_opcode)) {
            entry.m_handler = nullptr;
        } else {
            entry.m_handler = Consume;
        }
    }
    // Stale bytes follow the payload in the connection's buffer.
    const size_t payload = size - 2;
    mrv::PacketT packet(payload + 16);
    if (payload != 0) {
        std::memcpy(packet.Data(), data + 2, payload);
    }
    std::memset(packet.Data() + payload, 0xEE, 16);
    NullZone zone;
    const mrv::PacketHandlerResult& result = mrv::WalkZoneBatch(packet, int(payload), nullptr, zone);
    MRV_FUZZ_CHECK(&result == &mrv::PacketHandlerResult::Handled || &result == &mrv::PacketHandlerResult::Failed);
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
    if (&result == &mrv::PacketHandlerResult::Handled) {
        MRV_FUZZ_CHECK(packet.position == payload);
        MRV_FUZZ_CHECK(zone.calls == 1);
    }
    MRV_FUZZ_CHECK(zone.calls == (payload >= 3 ? 1 : 0));
    return 0;
}
