// Server packet 36 on the player update handler after a world entry: the first input byte picks
// the local index's slot of a fresh world entry (bit 0 set: every 4th other player gets a
// non-zero speed code and square, so passes 3 and 4 both run) or keeps the last state (bit 1);
// the rest is the payload. The result is Handled or Failed, no read leaves the payload, after
// a handled packet no index is in both lists and the local player is there, and a failed one
// (the fixture's block reader never fails) changes neither list nor any slot's entity.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/PlayerUpdateHandlers.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/tests/UnreadEntityBlocks.h"
#include "core/log/Logger.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

struct Fixture {
    Fixture()
    {
        Logger::Instance().SetOutputEnabled(false);
        SceneNodeRegistry::Create();
        context.players = &players;
        context.entityBlocks = &blocks;
        context.localPlayerIndex = 1;
    }

    // A world entry for local index 1: every 4th other player with speed code 1, level 2 and
    // square (index & 255, 7) when spread.
    void Enter(bool spread)
    {
        PacketT block(PlayerUpdateDecoder::WorldEntryBytes(1));
        uint64_t bit = 0;
        auto put = [&](uint32_t value, int width) {
            for (int i = width - 1; i >= 0; --i, ++bit) {
                if ((value >> i) & 1) block.Data()[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
            }
        };
        put(0, 2);
        put(3200, 14);
        put(3200, 14);
        for (int32_t index = 2; index < PlayerUpdateDecoder::kSlots; ++index) {
            const bool moving = spread && index % 4 == 0;
            put(moving ? 1 : 0, 2);
            put(moving ? 2 : 0, 2);
            put(moving ? uint32_t(index & 255) : 0, 8);
            put(moving ? 7 : 0, 8);
        }
        players.SetLocalIndex(1);
        MRV_FUZZ_CHECK(players.ReadLocalPlayerStart(block) == nullptr);
    }

    std::vector<const void*> Entities() const
    {
        std::vector<const void*> out;
        for (int32_t index = 0; index < PlayerUpdateDecoder::kSlots; ++index) out.push_back(players.Get(index).get());
        return out;
    }

    PlayerUpdateDecoder players;
    test::UnreadEntityBlocks blocks;
    HandlerContext context;
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Fixture& f = TheFixture();
    if ((data[0] & 2) == 0 || f.players.InViewIndexes().Empty()) f.Enter((data[0] & 1) != 0);
    PacketT in(size - 1);
    if (size > 1) in.WriteBytes(data + 1, size - 1);
    in.position = 0;
    const std::vector<int32_t> inView(f.players.InViewIndexes().begin(), f.players.InViewIndexes().end());
    const std::vector<int32_t> outside(f.players.OutsideIndexes().begin(), f.players.OutsideIndexes().end());
    const std::vector<const void*> entities = f.Entities();
    const HandlerStatus& result = HandlePlayerUpdate(f.context, in, int32_t(size - 1));
    MRV_FUZZ_CHECK(&result == &HandlerStatus::Handled || &result == &HandlerStatus::Failed);
    MRV_FUZZ_CHECK(!in.Failed());
    MRV_FUZZ_CHECK(in.position <= size - 1);
    if (&result == &HandlerStatus::Handled) {
        std::vector<uint8_t> seen(PlayerUpdateDecoder::kSlots, 0);
        for (int32_t index : f.players.InViewIndexes()) {
            MRV_FUZZ_CHECK(index > 0 && index < PlayerUpdateDecoder::kSlots && !seen[size_t(index)]);
            seen[size_t(index)] = 1;
        }
        for (int32_t index : f.players.OutsideIndexes()) {
            MRV_FUZZ_CHECK(index > 0 && index < PlayerUpdateDecoder::kSlots && !seen[size_t(index)]);
            seen[size_t(index)] = 1;
        }
        MRV_FUZZ_CHECK(f.players.Get(1) != nullptr);
    } else {
        MRV_FUZZ_CHECK(std::vector<int32_t>(f.players.InViewIndexes().begin(), f.players.InViewIndexes().end()) == inView);
        MRV_FUZZ_CHECK(std::vector<int32_t>(f.players.OutsideIndexes().begin(), f.players.OutsideIndexes().end()) == outside);
        MRV_FUZZ_CHECK(f.Entities() == entities);
    }
    return 0;
}
