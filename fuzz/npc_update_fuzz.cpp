// Server packet 31 on the NPC update handler, state kept from input to input: the first input
// byte gives the NPC delta width (bits 0-5, above 32 refused) and sets the region rebuild flag
// (bit 7); the rest is the payload. The result is Handled or Failed, no read leaves the
// payload, a handled packet leaves every NPC in view with its entity, and a failed one changes
// neither the in-view list nor the counter nor the known NPCs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/NpcUpdateHandlers.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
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
        context.npcList = &npcs;
        context.players = &players;
        context.entityBlocks = &blocks;
        context.localPlayerIndex = 1;
        players.SetLocalIndex(1);
        auto local = std::make_shared<PlayerEntity>();
        MoveStepEntry at;
        at.x = 3200.0f * 512.0f + 256.0f;
        at.z = 3200.0f * 512.0f + 256.0f;
        local->JumpToStep(0, at, true);
        players.Set(1, local);
    }

    std::vector<int32_t> InView() const
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < npcs.IndexCount(); ++i) out.push_back(npcs.IndexAt(i));
        return out;
    }

    NpcEntityList npcs;
    PlayerUpdateDecoder players;
    test::UnreadEntityBlocks blocks;
    int32_t ticks = 5;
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
    f.npcs.SetNpcCoordinateWidth(data[0] & 0x3F);
    if ((data[0] & 0x80) != 0) f.npcs.SetDropRemovedNpcs();
    PacketT in(size - 1);
    if (size > 1) in.WriteBytes(data + 1, size - 1);
    in.position = 0;
    const std::vector<int32_t> before = f.InView();
    const int32_t counter = f.npcs.UpdateCounter();
    const size_t known = f.npcs.Count();
    const HandlerStatus& result = HandleNpcUpdate(f.context, in, int32_t(size - 1));
    MRV_FUZZ_CHECK(&result == &HandlerStatus::Handled || &result == &HandlerStatus::Failed);
    MRV_FUZZ_CHECK(!in.Failed() || &result == &HandlerStatus::Failed);
    MRV_FUZZ_CHECK(in.position <= size - 1);
    MRV_FUZZ_CHECK(f.npcs.IndexCount() <= NpcEntityList::kCapacity);
    if (&result == &HandlerStatus::Handled) {
        for (size_t i = 0; i < f.npcs.IndexCount(); ++i) MRV_FUZZ_CHECK(f.npcs.Find(f.npcs.IndexAt(i)) != nullptr);
    } else {
        // The fixture's block reader never fails: a failed packet failed in its list half.
        MRV_FUZZ_CHECK(f.npcs.UpdateCounter() == counter);
        MRV_FUZZ_CHECK(f.InView() == before);
        MRV_FUZZ_CHECK(f.npcs.Count() == known);
    }
    return 0;
}
