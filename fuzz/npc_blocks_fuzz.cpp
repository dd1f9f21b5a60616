// The parse half of the NPC update blocks over arbitrary bytes: the first byte gives the count
// of pending NPCs (1-255, 0 read as 1), the second the definition's recolour and retexture
// entries (bits 0-2 and 3-5; bit 6 set: the NPC's definition is not loaded, bit 7 set: no
// definition a change names is), the rest the bytes after the list. Each NPC's blocks either
// parse and move the position forward inside the payload, or fail with a reason; reading stops
// at the first failure, as the handler's does.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/scene/entities/NpcUpdateBlocks.h"
#include "client/values/ValueKind.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    mrv::CreateValueKinds();
    const int32_t npcs = data[0] == 0 ? 1 : data[0];
    mrv::NpcDefinitionCounts counts;
    counts.known = (data[1] & 0x40) == 0;
    counts.recolours = data[1] & 7;
    counts.retextures = data[1] >> 3 & 7;
    const bool changesKnown = (data[1] & 0x80) == 0;
    const mrv::NpcCountsLookup lookup = [&](int32_t typeId) {
        mrv::NpcDefinitionCounts other;
        other.known = changesKnown;
        other.recolours = size_t(typeId) & 7;
        other.retextures = size_t(typeId) >> 3 & 7;
        return other;
    };
    mrv::PacketT packet(size - 2);
    if (size > 2) std::memcpy(packet.Data(), data + 2, size - 2);
    mrv::NpcBlockPlan plan;
    std::string reason;
    for (int32_t i = 0; i < npcs; ++i) {
        const uint64_t before = packet.position;
        if (!mrv::ParseNpcUpdateBlocks(packet, counts, lookup, plan, reason)) {
            MRV_FUZZ_CHECK(!reason.empty());
            break;
        }
        MRV_FUZZ_CHECK(packet.position >= before + 1);
        MRV_FUZZ_CHECK(packet.position <= packet.Size());
        MRV_FUZZ_CHECK(plan.hits.size() <= 255 && plan.bars.size() <= 255);
        for (const mrv::NpcCustomSlot& slot : plan.customSlots) {
            MRV_FUZZ_CHECK(slot.slot >= 0 && slot.slot < mrv::NpcBlockPlan::kCustomSlots);
        }
        MRV_FUZZ_CHECK(plan.headOverride.recolours.size() <= 7 && plan.bodyOverride.retextures.size() <= 7);
        MRV_FUZZ_CHECK(plan.bodyOverride.palette.empty() || plan.bodyOverride.palette.size() == 10);
    }
    return 0;
}
