// Slot updates from a server packet: the input is read as a run of updates. Every accepted
// update leaves kind 0..7, a second value of 0..15 or 2^29 - 16 .. 2^29 - 1 and an id of -1 or 16 bits in its slot and moves the
// packet by 3 or 21 bytes; a refused one (cut short, or outside the 3 x 8 table) changes no
// slot and marks no stamp.
#include <array>
#include <cstdint>
#include <cstring>

#include "client/state/ChangeTracker.h"
#include "client/state/ServerSlotTable.h"
#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

namespace {

using Snapshot = std::array<mrv::ServerSlotTable::Slot, 24>;

Snapshot Take(const mrv::ServerSlotTable& table) {
    Snapshot out;
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = *table.Get(i / 8, i % 8);
    return out;
}

bool Same(const Snapshot& a, const Snapshot& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.kind != y.kind || x.secondValue != y.secondValue || x.id != y.id || x.values != y.values) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    mrv::ChangeTracker tracker;
    mrv::ServerSlotTable table(&tracker);
    uint32_t tick = 1;
    while (packet.Remaining() != 0) {
        tracker.UpdateTick(++tick);
        const uint64_t at = packet.position;
        const uint8_t group = data[at];
        const uint8_t slot = packet.Remaining() > 1 ? data[at + 1] : 0;
        const Snapshot before = Take(table);
        const bool applied = table.ApplyPacket(packet);
        if (!applied) {
            MRV_FUZZ_CHECK(Same(before, Take(table)));
            MRV_FUZZ_CHECK(tracker.GetStamp(mrv::ServerSlotTable::kChangeStamp).tick != tick);
            break;
        }
        const uint64_t used = packet.position - at;
        const auto* s = table.Get(group, slot);
        MRV_FUZZ_CHECK(s != nullptr);
        MRV_FUZZ_CHECK(used == 3 || used == 21);
        MRV_FUZZ_CHECK(s->kind >= 0 && s->kind <= 7);
        MRV_FUZZ_CHECK(s->secondValue <= 15u || (s->secondValue >= (1u << 29) - 16 && s->secondValue < (1u << 29)));
        MRV_FUZZ_CHECK(s->id == -1 ? used == 3 : (s->id >= 0 && s->id <= 0xFFFF && used == 21));
        MRV_FUZZ_CHECK(tracker.GetStamp(mrv::ServerSlotTable::kChangeStamp).tick == tick);
    }
    return 0;
}
