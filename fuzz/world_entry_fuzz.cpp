// The world-entry block on the player decoder: the first two input bytes give the local index
// (big-endian, any value), the rest is the block. A refused block changes nothing and keeps the
// position; an applied one moves the position by exactly the block's size, puts the local
// player alone in view and every other index 1 to 2047 outside with levels 0-3 and 8-bit
// squares.
#include <cstddef>
#include <cstdint>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

struct Fixture {
    Fixture() { SceneNodeRegistry::Create(); }
    PlayerUpdateDecoder players;
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    Fixture& f = TheFixture();
    const int32_t local = int32_t(int16_t(uint16_t(data[0] << 8 | data[1])));
    PacketT in(size - 2);
    if (size > 2) in.WriteBytes(data + 2, size - 2);
    in.position = 0;
    const size_t inViewBefore = f.players.InViewIndexes().Size();
    f.players.SetLocalIndex(local);
    const char* reason = f.players.ReadLocalPlayerStart(in);
    MRV_FUZZ_CHECK(!in.Failed());
    if (reason != nullptr) {
        MRV_FUZZ_CHECK(in.position == 0);
        MRV_FUZZ_CHECK(f.players.InViewIndexes().Size() == inViewBefore);
        return 0;
    }
    MRV_FUZZ_CHECK(local >= 1 && local < PlayerUpdateDecoder::kSlots);
    MRV_FUZZ_CHECK(in.position == PlayerUpdateDecoder::WorldEntryBytes(local));
    MRV_FUZZ_CHECK(f.players.InViewIndexes().Size() == 1 && f.players.InViewIndexes()[0] == local);
    MRV_FUZZ_CHECK(f.players.OutsideIndexes().Size() == size_t(PlayerUpdateDecoder::kSlots - 2));
    for (int32_t index : f.players.OutsideIndexes()) {
        const PlayerSlot* slot = f.players.Slot(index);
        MRV_FUZZ_CHECK(slot != nullptr && !slot->entity && index != local);
        MRV_FUZZ_CHECK(slot->level >= 0 && slot->level <= 3 && slot->x >= 0 && slot->x <= 255 && slot->z >= 0 && slot->z <= 255);
        MRV_FUZZ_CHECK(slot->moveSpeed != nullptr);
    }
    MRV_FUZZ_CHECK(f.players.Get(local) != nullptr);
    return 0;
}
