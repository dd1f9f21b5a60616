// The region packets 64 and 84 and the world switch 141: the first input byte picks the
// packet (bits 0-1: 64, 84, 141) and whether the first-region flag is set (bit 2), the rest is
// the payload. The handler runs over recording world, entity, camera and server-selection
// faces: the result is one of its statuses, no read leaves the payload, a decoded grid holds
// 26-bit references or -1, and a failed packet changes nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/RegionHandlers.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldViewModule.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

// Stands in for the scene side. The scenes counter only grows and is shared by every input in the
// process, so the entry point compares it with a value taken before the handler ran.
struct World final : IRegionWorld {
    bool HasCurrentScene() const override { return scenes > 0; }
    const EnvironmentPlacementType* CurrentEnvironmentRecord() const override { return record; }
    void CreateScene(std::shared_ptr<const EnvironmentPlacementType> r, int32_t, int32_t, int32_t, int32_t, bool) override
    {
        ++scenes;
        record = r.get();
    }
    // A scene is counted even when the answer is false: 13 rows raise the counter and return
    // false, 12 rows raise it and return true. A retried packet therefore leaves the counter
    // raised, which is why the no-change checks at the end apply to Failed alone.
    bool CreateSceneWithSource(const RegionOrigin&, int32_t rows, int32_t columns,
                               std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool) override
    {
        MRV_FUZZ_CHECK(source && source->Rows() == rows && source->Columns() == columns);
        MRV_FUZZ_CHECK(mode >= 4 && mode <= 7);
        Check(*source);
        ++scenes;
        record = nullptr;
        return (rows & 1) == 0;  // some grids fail: the handler retries
    }
    bool SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool) override
    {
        MRV_FUZZ_CHECK(source && (mode == 5 || mode == 7));
        Check(*source);
        return true;
    }
    void ResetMinimapForRegion() override {}
    void PostponeTextureSweep() override {}
    // Reads each cell of all levels, so a bad reference or a read outside the grid's storage shows
    // up here and not in a later scene build. The largest reference accepted is 67108863, one
    // below 1 << 26; of the negative values only -1 passes.
    static void Check(const ChunkGridSource& grid)
    {
        for (int32_t level = 0; level < ChunkGridSource::kLevels; ++level)
            for (int32_t row = 0; row < grid.Rows(); ++row)
                for (int32_t column = 0; column < grid.Columns(); ++column) {
                    const int32_t cell = grid.At(level, row, column);
                    MRV_FUZZ_CHECK(cell == -1 || (cell >= 0 && cell < (1 << 26)));
                }
    }

    int scenes = 0;
    const EnvironmentPlacementType* record = nullptr;
};

struct Entities final : IRegionEntities {
    void SetNpcCoordinateWidth(int32_t bits) override { width = bits; }
    void SetDropRemovedNpcs() override {}
    int32_t width = -1;
};

// Each call that would alter the server choice adds one to the same counter, so one comparison
// covers them all. The two bool calls count and report success in one expression, as the
// incremented counter is above zero.
struct Selection final : IWorldSelection {
    void SavePreviousWorld() override { ++changes; }
    bool SetWorldServer(int32_t, const std::string&, uint16_t, uint16_t) override { return ++changes > 0; }
    void SetFallbackToPreviousWorld(bool) override { ++changes; }
    void SetLobbyServer(const std::string&, int32_t, uint16_t, uint16_t) override { ++changes; }
    bool ReceiveListFragment(PacketT&, int32_t) override { return ++changes > 0; }
    int changes = 0;
};

// The context holds plain pointers to the members, so a fixture must stay where it was built. The
// view is declared before the queue and the item list because both take its address while they are
// constructed.
struct Fixture {
    Fixture()
    {
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.regionWorld = &world;
        context.regionEntities = &entities;
        context.players = &decoder;
        context.localPlayerIndex = 3;
        context.worldLoading = &loading;
        context.worldSelection = &selection;
        context.host = &host;
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
    }

    test::RecordingDispatcherHost host;
    WorldViewModule view;
    LocRequestQueue queue{&view};
    ItemStackList items{&view};
    PlayerUpdateDecoder decoder;
    PlayerUpdateDecoder& players = decoder;
    WorldLoadingModule loading;
    World world;
    Entities entities;
    Selection selection;
    HandlerContext context;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

// Built on the first call and never deleted, so its state carries over from one input to the next.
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
    // Byte 5 (binary 101) picks packet 84 with the first-region flag set. The value 3 names no
    // packet and ends the run.
    const int which = data[0] & 3;
    if (which == 3) return 0;
    f.host.state = 30;
    f.dispatcher->m_initialWorldUpdatePending = (data[0] & 4) != 0;
    // Base, region mode and coordinate width go back to -1 for each input, so that a failed packet
    // can be recognised by finding all three still at -1.
    f.view.SetLoadedArea(-1, -1, WorldViewModule::kZoneSize);
    f.view.SetRegionMode(-1);
    f.entities.width = -1;
    const int scenes = f.world.scenes;
    const int changes = f.selection.changes;
    const size_t length = size - 1;
    PacketT in(length);
    if (length > 0) in.WriteBytes(data + 1, length);
    // The handler must start at the first payload byte, wherever the write left the position.
    in.position = 0;
    const HandlerStatus* result = nullptr;
    if (which == 0) {
        result = &HandleRegion(f.context, in, int32_t(length));
    } else if (which == 1) {
        result = &HandleDynamicRegion(f.context, in, int32_t(length));
    } else {
        result = &HandleWorldSwitch(f.context, in, int32_t(length));
    }
    // Statuses are compared by address. Retry is accepted for packet 84 alone.
    MRV_FUZZ_CHECK(result == &HandlerStatus::Handled || result == &HandlerStatus::Failed ||
                   (which == 1 && result == &HandlerStatus::Retry));
    MRV_FUZZ_CHECK(in.position <= length);
    if (result == &HandlerStatus::Failed) {
        // Nothing changed.
        MRV_FUZZ_CHECK(f.world.scenes == scenes && f.selection.changes == changes);
        MRV_FUZZ_CHECK(f.view.BaseX() == -1 && f.view.RegionMode() == -1 && f.entities.width == -1);
    } else if (result == &HandlerStatus::Handled && which != 2) {
        // A handled region packet must have replaced the -1 mode and cleared the pending flag,
        // even when the input had set it. The world switch is exempt from both.
        MRV_FUZZ_CHECK(f.view.RegionMode() >= 3 && f.view.RegionMode() <= 7);
        MRV_FUZZ_CHECK(!f.dispatcher->m_initialWorldUpdatePending);
    }
    return 0;
}
