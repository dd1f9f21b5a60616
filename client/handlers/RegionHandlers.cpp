// The region packets and the world-ready packet.
#include "client/handlers/RegionHandlers.h"

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldViewModule.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

// The opcode constants below feed the rejection log lines; neither handler checks the opcode it
// was called for.
constexpr int32_t kRegionOpcode = 64;
constexpr int32_t kDynamicRegionOpcode = 84;
// Both region packets carry this byte among their fields, and a different value rejects the packet
// before any state changes.
constexpr uint8_t kCheckByte = 123;
// The lowest byte that still gives a scene mode up to 7: 252 gives (255 - 252) + 4 = 7, while 251
// would give 8.
constexpr uint8_t kLowestModeByte = 252;
constexpr int32_t kStaticRegionMode = 3;
// The environment placement list, by its ordinal.
constexpr int32_t kEnvironmentPlacementList = 83;
// Turns chunk coordinates into tile coordinates: chunk 400 starts at tile 3200.
constexpr int32_t kChunkTiles = 8;
constexpr int32_t kChunkReferenceBits = 26;

// Flipping the top bit equals adding 128 modulo 256, so wire byte 0x85 reads as 5 and 0x05 as 133.
uint8_t ReadA(PacketT& in) { return uint8_t(in.ReadU8() ^ 0x80); }
// Low byte first, A-encoded.
int32_t ReadU16LeA(PacketT& in)
{
    // The low byte is read in its own statement because C++ does not fix which operand of the | is
    // evaluated first. Wire bytes 0x85, 0x01 give 5 | 256 = 261.
    const int32_t low = ReadA(in);
    return low | int32_t(in.ReadU8()) << 8;
}
// High byte first, then the A-encoded low byte.
int32_t ReadU16BeA(PacketT& in)
{
    // Also split to fix the read order. Wire bytes 0x01, 0x85 give 256 | 5 = 261.
    const int32_t high = in.ReadU8();
    return high << 8 | ReadA(in);
}

// Without a dispatcher no region counts as the first. ApplyZoneAndCamera clears the flag, so the
// handlers take the answer once at their start and keep it.
bool FirstRegion(const HandlerContext& context)
{
    return context.dispatcher && context.dispatcher->m_initialWorldUpdatePending;
}

// Checks that the whole world-entry block is there and steps over it (applied later).
bool SkipPlayerStart(const HandlerContext& context, PacketT& in)
{
    // The block's size depends on the local player's index, so that index must be in the context
    // before the first region packet arrives.
    const size_t bytes = PlayerUpdateDecoder::WorldEntryBytes(context.localPlayerIndex);
    return in.Remaining() >= bytes && in.Skip(bytes);
}

// The packet read again from its start: the world-entry block first when this is the first
// region. A block the decoder refuses (no usable local index) is logged and the region applies.
void ApplyPlayerStart(HandlerContext& context, int32_t opcode, PacketT& in)
{
    // The fields behind the block have been read by now, so the position has to go back to the
    // block. This moves the position on every path, and the caller must restore it afterwards.
    in.position = 0;
    if (!context.players) return;
    context.players->SetLocalIndex(context.localPlayerIndex);
    // A null result means the block was taken; otherwise the result is the text of the refusal.
    if (const char* reason = context.players->ReadLocalPlayerStart(in)) {
        Logger::Instance().Printf("Server packet %d: %s", opcode, reason);
        return;
    }
    // Runs only after the local player has been read, so that a camera following that player can
    // find it.
    if (context.camera) context.camera->ResolveTargetRefs();
}

// One shared record for the whole program. HandleRegion compares records by address, so two
// regions in a row that both fall back to it count as the same environment and keep the scene.
const std::shared_ptr<const EnvironmentPlacementType>& EmptyEnvironment()
{
    static const std::shared_ptr<const EnvironmentPlacementType> record = std::make_shared<EnvironmentPlacementType>(nullptr, -1);
    return record;
}

// The zone environment of the id while the definitions are ready, else the empty default.
std::shared_ptr<const EnvironmentPlacementType> LookUpEnvironment(const HandlerContext& context, int32_t id)
{
    DefinitionManager* definitions = context.definitions;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return EmptyEnvironment();
    // The cast gives null both for a missing list and for a list of another type, so one test
    // covers both.
    auto* list = dynamic_cast<EnvironmentPlacementTypeList*>(definitions->GetList(kEnvironmentPlacementList));
    if (list == nullptr) return EmptyEnvironment();
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<EnvironmentPlacementType>* record = list->Get(id, &status);
    // Two things can be missing: the entry itself, or the record inside the entry.
    if (record == nullptr || !*record) return EmptyEnvironment();
    return *record;
}

// The value ends up as the argument of ResetCamera, where true selects the free camera. Missing
// definitions or defaults count as false.
bool CameraFlag(const HandlerContext& context)
{
    if (context.definitions == nullptr) return false;
    const ClientDefaults* defaults = context.definitions->Defaults().objDefaults.get();
    return defaults != nullptr && defaults->cameraFlag;
}

void ResendMainState(HandlerContext& context)
{
    if (context.resendMainState) context.resendMainState();
}

// This only sets a mark; the removal itself happens in the next NPC update.
void DropRemovedNpcs(HandlerContext& context)
{
    if (context.regionEntities) context.regionEntities->SetDropRemovedNpcs();
}

void SetNpcCoordinateWidth(HandlerContext& context, int32_t bits)
{
    if (context.regionEntities) context.regionEntities->SetNpcCoordinateWidth(bits);
}

void ResetMinimap(HandlerContext& context)
{
    if (context.regionWorld) context.regionWorld->ResetMinimapForRegion();
}

void PostponeTextureSweep(HandlerContext& context)
{
    if (context.regionWorld) context.regionWorld->PostponeTextureSweep();
}

// The zone base, region mode and time, the world-entry report's start, the item and scenery
// bounds, the camera; the first-region flag is cleared.
void ApplyZoneAndCamera(HandlerContext& context, int32_t chunkX, int32_t chunkZ, int32_t regionMode)
{
    if (WorldViewModule* view = context.worldView) {
        // Half the view in chunks, rounded down: a size of 104 tiles gives 104 / 16 = 6. With the
        // centre at chunk 402 the zone base is then (402 - 6) * 8 = tile 3168.
        const int32_t half = view->Size() / 16;
        view->SetZoneSet(true);
        view->SetZoneTime(uint64_t(FrameClock::NowMs()));
        view->BeginWorldEntry(regionMode, (chunkX - half) * kChunkTiles, (chunkZ - half) * kChunkTiles,
                              context.itemStacks, context.locRequests);
    } else {
        // Without a view there is no zone base to move, but the item stacks and scenery requests
        // still have to learn the region mode.
        WorldViewModule::ApplyRegionMode(regionMode, context.itemStacks, context.locRequests);
    }
    // From here on region packets are read without the world-entry block. Clearing the flag
    // earlier, on a rejected packet, would make the next one misread its block as fields.
    if (context.dispatcher) context.dispatcher->m_initialWorldUpdatePending = false;
    // A free camera keeps its place across regions. Without a view the camera counts as not free
    // and is reset.
    const bool freeCamera = context.worldView && context.worldView->CameraMode() == WorldViewModule::kFreeCameraMode;
    if (!freeCamera && context.camera) context.camera->ResetCamera(CameraFlag(context));
}

}  // namespace

// Shifting by 20 drops the 14 z bits and the 6 tile bits within the square; the mask then removes
// the level from x and the x bits from z. Tile (3200, 3200) on level 0 packs to 52432000, which
// gives square (50, 50).
void SquareOfPackedTile(int32_t packed, int32_t& squareX, int32_t& squareZ)
{
    // Without this case the masks would turn -1 into square (255, 255).
    if (packed == -1) {
        squareX = 0;
        squareZ = 0;
        return;
    }
    squareX = (packed >> 20) & 255;
    squareZ = (packed >> 6) & 255;
}

bool ReadRegionFields(PacketT& in, RegionFields& f)
{
    f.chunkZ = ReadU16LeA(in);
    in.Skip(1);
    f.chunkX = ReadU16BeA(in);
    f.npcCoordinateBits = ReadA(in);
    in.Skip(1);
    f.check = in.ReadU8();
    f.environmentId = in.ReadU16();
    const int32_t first = in.ReadI32();
    const int32_t second = in.ReadI32();
    // One check after the last read covers the whole run of reads. On false the fields may be
    // partly filled and must not be used.
    if (in.Failed()) return false;
    SquareOfPackedTile(first, f.squareX1, f.squareZ1);
    SquareOfPackedTile(second, f.squareX2, f.squareZ2);
    return true;
}

bool ReadDynamicRegionFields(PacketT& in, DynamicRegionFields& f)
{
    f.check = in.ReadU8();
    f.chunkZ = ReadU16LeA(in);
    f.chunkX = ReadU16BeA(in);
    f.npcCoordinateBits = in.ReadU8();
    in.Skip(1);
    f.modeByte = in.ReadU8();
    f.originChunkX = in.ReadU16();
    f.originChunkZ = in.ReadU16();
    f.rows = in.ReadU8();
    f.columns = in.ReadU8();
    // Has to come before the grid is made, since rows and columns give its size.
    if (in.Failed()) return false;
    auto grid = std::make_shared<ChunkGridSource>(f.rows, f.columns);
    BitReader bits(in);
    for (int32_t level = 0; level < ChunkGridSource::kLevels; ++level) {
        for (int32_t row = 0; row < f.rows; ++row) {
            for (int32_t column = 0; column < f.columns; ++column) {
                // A cell takes one bit when empty and 27 when present. Cells are stored level by
                // level, then by row, then by column; changing the loop order would put references
                // in the wrong places.
                if (bits.Read(1) != 0) grid->Set(level, row, column, int32_t(bits.Read(kChunkReferenceBits)));
                // Checked per cell so that a cut payload ends the loops at once. f.grid is still
                // null then.
                if (bits.Failed()) return false;
            }
        }
    }
    // The bits were taken through a separate reader, so the packet's own position has to be moved
    // past them.
    in.Seek(bits.BytePosition());
    f.grid = std::move(grid);
    return !in.Failed();
}

// Reads and checks the whole packet first and changes state only afterwards, so a rejected packet
// leaves the scene, the players and the first-region flag as they were.
const HandlerStatus& HandleRegion(HandlerContext& context, PacketT& in, int32_t)
{
    const bool first = FirstRegion(context);
    if (first && !SkipPlayerStart(context, in)) return RejectPacket(kRegionOpcode, "local player start cut short");
    RegionFields f;
    if (!ReadRegionFields(in, f)) return RejectPacket(kRegionOpcode, "payload cut short");
    if (f.check != kCheckByte) return RejectPacket(kRegionOpcode, "check byte is not 123");
    // ApplyPlayerStart rewinds the packet; the end of the fields is kept so that the packet
    // finishes fully consumed.
    const uint64_t end = in.position;
    if (first) ApplyPlayerStart(context, kRegionOpcode, in);
    in.position = end;

    SetNpcCoordinateWidth(context, f.npcCoordinateBits);
    std::shared_ptr<const EnvironmentPlacementType> record = LookUpEnvironment(context, f.environmentId);
    IRegionWorld* world = context.regionWorld;
    const bool hasScene = world && world->HasCurrentScene();
    // The scene is rebuilt only when the environment record is a different object. A scene built
    // from a chunk grid reports null, which never equals the record found here, so leaving a
    // dynamic region always rebuilds.
    if (!hasScene || world->CurrentEnvironmentRecord() != record.get()) {
        // This clean-up concerns what belonged to the old scene, so it is skipped when there was
        // none.
        if (hasScene) {
            ResendMainState(context);
            DropRemovedNpcs(context);
            if (context.itemStacks) context.itemStacks->Clear();
            if (context.locRequests) context.locRequests->Clear();
        }
        if (world) world->CreateScene(record, f.squareX1, f.squareZ1, f.squareX2, f.squareZ2, true);
        PostponeTextureSweep(context);
        ResetMinimap(context);
    }
    ApplyZoneAndCamera(context, f.chunkX, f.chunkZ, kStaticRegionMode);
    return HandlerStatus::Handled;
}

// Follows the same order as HandleRegion: measure the world-entry block, read and judge the
// fields, then go back for the block and apply.
const HandlerStatus& HandleDynamicRegion(HandlerContext& context, PacketT& in, int32_t)
{
    const bool first = FirstRegion(context);
    if (first && !SkipPlayerStart(context, in)) return RejectPacket(kDynamicRegionOpcode, "local player start cut short");
    DynamicRegionFields f;
    if (!ReadDynamicRegionFields(in, f)) return RejectPacket(kDynamicRegionOpcode, "payload cut short");
    if (f.check != kCheckByte) return RejectPacket(kDynamicRegionOpcode, "check byte is not 123");
    if (f.modeByte < kLowestModeByte) return RejectPacket(kDynamicRegionOpcode, "mode byte below 252");
    const uint64_t end = in.position;
    if (first) ApplyPlayerStart(context, kDynamicRegionOpcode, in);
    in.position = end;

    SetNpcCoordinateWidth(context, f.npcCoordinateBits);
    const int32_t mode = f.SceneMode();
    IRegionWorld* world = context.regionWorld;
    // Modes 4 and 6 (mode bytes 255 and 253) always build a new scene. Modes 5 and 7 keep the
    // current scene and exchange its grid, unless there is none.
    if (mode == 4 || mode == 6 || !world || !world->HasCurrentScene()) {
        ResendMainState(context);
        DropRemovedNpcs(context);
        if (world) {
            const RegionOrigin origin{0, f.originChunkX * kChunkTiles, f.originChunkZ * kChunkTiles};
            if (!world->CreateSceneWithSource(origin, f.rows, f.columns, f.grid, mode, true)) {
                // Leaves before the zone and camera step, so the first-region flag keeps its value
                // and the zone base and time stay unchanged.
                return HandlerStatus::Retry;
            }
            ResetMinimap(context);
        }
    } else if (world->SetEnvironmentSource(f.grid, mode, false)) {
        // Reached only when the new grid changed at least one square; an identical grid keeps the
        // minimap.
        ResetMinimap(context);
    }
    PostponeTextureSweep(context);
    ApplyZoneAndCamera(context, f.chunkX, f.chunkZ, mode);
    return HandlerStatus::Handled;
}

// The packet's arrival is the whole message: its payload is not read, and either step is skipped
// when its target is absent.
const HandlerStatus& HandleWorldReady(HandlerContext& context, PacketT&, int32_t)
{
    if (TickSyncTable* table = TickSyncTable::Instance()) {
        table->AdvanceTick();
    }
    if (context.worldLoading) context.worldLoading->SetReadyReceived();
    return HandlerStatus::Handled;
}

}  // namespace mrv
