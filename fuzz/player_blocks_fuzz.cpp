// The parse half of the player update blocks over arbitrary bytes: the first byte is the count
// of listed players (1-255, 0 read as 1), the rest the bytes after the list. Each group either
// parses and moves the position forward inside the payload, or fails; reading stops at the
// first failure, as the handler's does.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "client/values/ValueKind.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    mrv::CreateValueKinds();
    const int32_t players = data[0] == 0 ? 1 : data[0];
    mrv::PacketT packet(size - 1);
    if (size > 1) std::memcpy(packet.Data(), data + 1, size - 1);
    mrv::PlayerBlockGroup group;
    std::string reason;
    for (int32_t i = 0; i < players; ++i) {
        const uint64_t before = packet.position;
        if (!mrv::ParsePlayerUpdateBlocks(packet, group, reason)) {
            MRV_FUZZ_CHECK(!reason.empty());
            break;
        }
        // Two skipped bytes and at least one mask byte.
        MRV_FUZZ_CHECK(packet.position >= before + 3);
        MRV_FUZZ_CHECK(packet.position <= packet.Size());
        MRV_FUZZ_CHECK(group.hits.size() <= 255 && group.bars.size() <= 255);
        MRV_FUZZ_CHECK(group.appearance.size() <= 255 && group.headIcons.size() <= 255);
    }
    return 0;
}
