// The world object packets.
#include "client/handlers/WorldObjectHandlers.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/scene/world/EnvironmentOverride.h"
#include "client/handlers/WireBytes.h"
#include "client/scene/WorldObjectInterfaces.h"
#include "client/scene/EntityLists.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldManager.h"

namespace mrv {

namespace {

// Decodes the world object packets and passes them on in the units the scene uses. A handler reads
// its fields in wire order, rejects a cut payload, and ends as Handled when the context lacks the
// object it needs. Most results go straight to IWorldObjects, but scenery animation is pushed on
// the request queue and the environment override is stored on the world with a changed flag.
// Effects and animations carry both the logic tick and the sync tick, read while the packet is
// handled. The path overlay is the one packet here that can ask for a Retry.
constexpr int32_t kLocAnimationOpcode = 48;
constexpr int32_t kProjectileOpcode = 53;
constexpr int32_t kSpotEffectOpcode = 109;
constexpr int32_t kNpcAnimationOpcode = 35;
constexpr int32_t kPathOverlayOpcode = 34;
constexpr int32_t kEnvironmentOverrideOpcode = 156;
constexpr int32_t kLightColourOpcode = 171;
constexpr int32_t kLightIntensityOpcode = 158;
constexpr const char* kCut = "payload cut short";
// As a 16-bit graphic id this means none: a projectile is then dropped, while a spot effect passes
// on -1.
constexpr uint16_t kNoGraphic = 0xFFFF;
// Half of the 512 world units that wire::TileCentre gives a tile. Projectile positions arrive in
// this unit.
constexpr int32_t kHalfTile = 256;
constexpr int32_t kBridgeLevel = 1;
constexpr int32_t kBridgeFlag = 0x2;
constexpr int32_t kTopLevel = 3;

int32_t SyncTick() { return CurrentSyncTick(); }



// ceil(duration / tick length) ticks.
int32_t FadeTicks(uint16_t durationMs) { return (int32_t(durationMs) + kTickLengthMs - 1) / kTickLengthMs; }

}  // namespace

int32_t CurrentSyncTick()
{
    const TickSyncTable* table = TickSyncTable::Instance();
    return table ? table->CurrentTick() : 0;
}

// The flags are read on level 1 whatever level is asked for: level 0 on a bridge tile gives 1, and
// level 3 returns at once since there is none above. The test for flags > 0 matters because a
// negative result such as -1 also has bit 0x2 set.
int32_t TileGroundLevel(IWorldObjects& world, int32_t level, int32_t tileX, int32_t tileZ)
{
    if (level >= kTopLevel) return level;
    const int32_t flags = world.GetTileFlags(kBridgeLevel, tileX, tileZ);
    return flags > 0 && (flags & kBridgeFlag) != 0 ? level + 1 : level;
}

const HandlerStatus& HandleLocAnimation(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t parameter = wire::ReadS(in);
    const wire::PackedTile tile = wire::UnpackTile(in.ReadU32());
    // Bits 2-6 are the shape and bits 0-1 the block's second field: 0x2A gives 10 and 2, and so
    // does 0xAA, as bit 7 is masked off.
    const uint8_t shapeByte = in.ReadU8();
    const int32_t sequence = int32_t(wire::ReadU32Order8_0_24_16(in));
    if (in.Failed()) return RejectPacket(kLocAnimationOpcode, kCut);
    if (!context.locRequests) return HandlerStatus::Handled;
    // Bit 7 announces a transform, which a 10-byte payload has no room for: the identity stays.
    const LocShapeBlock shape{uint8_t(shapeByte >> 2 & 31), uint8_t(shapeByte & 3), {}};
    std::shared_ptr<LocRequest> request =
        CreateLocRequest(LocRequestKind::Change, -1, sequence, {tile.level, tile.x, tile.z}, shape, false);
    // Reduces the shape's class to a flag: 0 for class 0, 1 for any other.
    request->classFlag = LocRequest::ShapeClass(shape.shape) != 0 ? 1 : 0;
    request->animationParam = parameter;
    // Both ticks are stamped before the request is queued, so they tell when the packet was
    // handled and not when the queue is worked through.
    request->syncTick = SyncTick();
    request->clientTick = LogicTick(context);
    // The move gives up this pointer, so the fields must be filled in before it.
    context.locRequests->Push(std::move(request));
    return HandlerStatus::Handled;
}

// The reads follow the wire layout, in which encodings and byte orders change from field to field,
// so these statements cannot be reordered.
const HandlerStatus& HandleProjectile(HandlerContext& context, PacketT& in, int32_t)
{
    ProjectileSpawn p;
    p.endCycle = wire::ReadU16BEA(in);
    // Negated first, then given a sign: byte 0x03 is an offset of -3 and 0xFD is 3.
    const int32_t targetXOffset = int8_t(wire::ReadN(in));
    const uint16_t graphic = wire::ReadU16LEA(in);
    const uint8_t flags = wire::ReadS(in);
    p.sourceEntity = wire::ReadU24(in);
    const int32_t sourceX = wire::ReadU16LE(in);
    p.level = wire::ReadN(in);
    const int32_t startHeight = wire::ReadN(in);
    const int32_t targetZOffset = int8_t(wire::ReadN(in));
    // Low byte first, unlike the source entity above, which is high byte first.
    p.targetEntity = wire::ReadU24(in, true);
    const uint8_t slope = wire::ReadA(in);
    p.endHeight = int32_t(wire::ReadA(in)) * 16;
    p.startOffset = int32_t(in.ReadU16()) * 4;
    p.startCycle = wire::ReadU16LE(in);
    const int32_t sourceZ = wire::ReadU16LE(in);
    if (in.Failed()) return RejectPacket(kProjectileOpcode, kCut);
    if (graphic == kNoGraphic || !context.worldObjects) return HandlerStatus::Handled;
    p.graphicId = graphic;
    p.followGround = (flags & 1) != 0;
    // The scale depends on bit 1 of the flags, so the raw height is kept until here: 40 becomes
    // 160 with the bit set and 640 without it.
    p.startHeight = startHeight * ((flags & 2) != 0 ? 4 : 16);
    // 255 stands for no slope and becomes -1; 0 to 254 pass unchanged.
    p.slope = slope == 255 ? -1 : slope;
    p.sourceX = sourceX * kHalfTile;
    p.sourceZ = sourceZ * kHalfTile;
    // The offset is in half tiles too and is added before scaling: source 101 with offset -3 gives
    // 98 * 256 = 25088. The largest 16-bit position times 256 still fits an int32_t.
    p.targetX = (sourceX + targetXOffset) * kHalfTile;
    p.targetZ = (sourceZ + targetZOffset) * kHalfTile;
    context.worldObjects->Spawn(p);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSpotEffect(HandlerContext& context, PacketT& in, int32_t)
{
    const uint32_t target = wire::ReadU32Order8_0_24_16(in);
    const uint8_t orientationByte = in.ReadU8();
    const int32_t slot = wire::ReadS(in);
    const uint16_t graphic = wire::ReadU16LE(in);
    const int32_t height = in.ReadU16();
    const int32_t delay = in.ReadU16();
    if (in.Failed()) return RejectPacket(kSpotEffectOpcode, kCut);
    IWorldObjects* world = context.worldObjects;
    if (!world) return HandlerStatus::Handled;
    // The low three bits count eighths of a turn: 2 gives pi / 2.
    const float orientation = float(orientationByte & 7) * float(std::numbers::pi / 4.0);
    // A missing graphic becomes -1, and the flag is inverted: 1 when bit 7 of the orientation byte
    // is clear.
    const EffectParameters parameters{graphic == kNoGraphic ? -1 : int32_t(graphic), delay,
                                      (orientationByte & 0x80) == 0 ? 1 : 0, LogicTick(context), SyncTick()};
    // The top three bits choose the target: 0 a player, 1 an NPC, anything else a tile. 0x20000005
    // is NPC 5. 0x500C803C has kind 2 and unpacks to level 1, tile 50 60, since UnpackTile masks
    // off bits 30 and 31.
    const uint32_t kindBits = target >> 29;
    if (kindBits == 0 || kindBits == 1) {
        const int32_t index = int32_t(target & 0xFFFF);
        // Holds a reference to the entity for the length of the call. An index with no entity
        // leaves it empty and the packet has no effect.
        std::shared_ptr<SceneEntity> entity;
        if (kindBits == 0 && context.playerList) entity = context.playerList->Get(index);
        if (kindBits == 1 && context.npcList) entity = context.npcList->Find(index);
        if (entity) world->SetCharacterEffect(slot, *entity, Vector3(0.0f, float(height), 0.0f), orientation,
                                              entity->level, parameters);
        return HandlerStatus::Handled;
    }
    // Needed for tile targets alone, as the ground height below comes from the scene.
    if (!world->HasCurrentScene()) return HandlerStatus::Handled;
    const wire::PackedTile tile = wire::UnpackTile(target);
    const int32_t x = wire::TileCentre(tile.x);
    const int32_t z = wire::TileCentre(tile.z);
    // The height is sampled on the bridge-adjusted level, yet the effect is added with the tile's
    // own level. Tile 50 is sampled at its centre, 50 * 512 + 256 = 25856.
    const int32_t ground = world->GetGroundHeightAt(TileGroundLevel(*world, tile.level, tile.x, tile.z), x, z);
    if (parameters.graphicId == -1) {
        // Removal goes by position alone; the slot, level and height of the packet play no part.
        world->RemoveWorldEffectsAt(x, z);
    } else {
        world->AddWorldEffect(Vector3(float(x), float(height + ground), float(z)), orientation, tile.level,
                              parameters);
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleNpcAnimation(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t index = in.ReadU16();
    int32_t sequences[4] = {};
    // The packet carries four sequences even if fewer are wanted, and the delay byte comes after
    // them.
    for (int32_t& s : sequences) s = in.ReadI32();
    const int32_t delay = wire::ReadN(in);
    if (in.Failed()) return RejectPacket(kNpcAnimationOpcode, kCut);
    if (!context.worldObjects || !context.npcList) return HandlerStatus::Handled;
    if (std::shared_ptr<NpcEntity> npc = context.npcList->Find(index))
        context.worldObjects->PlayAnimation(*npc, sequences, delay, 1, LogicTick(context), SyncTick());
    return HandlerStatus::Handled;
}

// Covers players and NPCs alike, and either list may be absent without stopping the other.
const HandlerStatus& HandleReleaseCharacterModels(HandlerContext& context, PacketT&, int32_t)
{
    IWorldObjects* world = context.worldObjects;
    if (!world) return HandlerStatus::Handled;
    if (context.playerList) {
        for (int32_t i = 0; i < PlayerUpdateDecoder::kSlots; ++i)
            if (const std::shared_ptr<PlayerEntity>& player = context.playerList->Get(i)) world->ReleaseModels(*player);
    }
    // An index without an entity is skipped: stopping there would leave every later NPC with
    // models built from old definitions.
    if (context.npcList) context.npcList->ForEachNpc([&](NpcEntity& npc) { world->ReleaseModels(npc); });
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePathOverlay(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t slot = in.ReadU8();
    int32_t model = -1;
    // Peeks at the next byte without consuming it to choose the model's width. 80 01 00 00 is the
    // wide form, 65536 after the mask; 12 34 is the short form, 4660. An empty payload takes the
    // short branch and is caught by the Failed test.
    if (in.Remaining() > 0 && (in.Data()[in.position] & 0x80) != 0) {
        model = int32_t(in.ReadU32() & 0x7FFFFFFF);
    } else {
        const int32_t value = in.ReadU16();
        // Only the short form can mean no model: the mask keeps the wide form from being negative,
        // and there 0x7FFF is an ordinary id.
        model = value == 0x7FFF ? -1 : value;
    }
    if (in.Failed()) return RejectPacket(kPathOverlayOpcode, kCut);
    if (slot >= IWorldObjects::kPathSlots) return RejectPacket(kPathOverlayOpcode, "slot out of range");
    // Removal returns before the waypoints are read, so such a packet may end right after the
    // model.
    if (model == -1) {
        if (context.worldObjects) context.worldObjects->RemovePathOverlay(slot);
        return HandlerStatus::Handled;
    }
    const int32_t count = in.ReadSignedSmart();
    const int32_t baseX = in.ReadU16();
    const int32_t baseZ = in.ReadU16();
    std::vector<TileWaypoint> waypoints;
    // The Failed test ends the loop when the payload runs out, so a large count cannot keep
    // growing the list. The point built from the failed read is discarded with the rest by the
    // check below.
    for (int32_t i = 0; i < count && !in.Failed(); ++i) {
        // Offsets are signed and relative to the base, not to the point before: base 3200 with -2
        // and then 1 gives 3198 and 3201.
        const int32_t dx = in.ReadI8();
        const int32_t dz = in.ReadI8();
        waypoints.push_back({baseX + dx, baseZ + dz});
    }
    if (in.Failed()) return RejectPacket(kPathOverlayOpcode, kCut);
    if (!context.worldObjects) return HandlerStatus::Handled;
    // A refusal by SetPath becomes Retry.
    return context.worldObjects->SetPath(slot, model, waypoints) ? HandlerStatus::Handled : HandlerStatus::Retry;
}

const HandlerStatus& HandleEnvironmentOverride(HandlerContext& context, PacketT& in, int32_t)
{
    EnvironmentOverride record;
    if (!EnvironmentOverride::Decode(record, in)) return RejectPacket(kEnvironmentOverrideOpcode, kCut);
    if (!context.world) return HandlerStatus::Handled;
    // A new record replaces the old one and is never edited in place, so whoever still holds the
    // earlier pointer keeps unchanged values.
    context.world->environmentOverride = std::make_shared<const EnvironmentOverride>(record);
    context.world->environmentOverrideChanged = true;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLightColour(HandlerContext& context, PacketT& in, int32_t)
{
    // The id is signed, so 0xFFFF is -1.
    const int32_t id = int16_t(wire::ReadU16LEA(in));
    const uint16_t duration = wire::ReadU16BEA(in);
    const int32_t colour = in.ReadI32();
    if (in.Failed()) return RejectPacket(kLightColourOpcode, kCut);
    if (!context.worldObjects || !context.worldObjects->HasCurrentScene()) return HandlerStatus::Handled;
    // Read once for both ends, so the fade lasts exactly the computed ticks. 50 ms rounds up to
    // (50 + 19) / 20 = 3 ticks; 0 ms makes the end equal to the start.
    const int32_t now = LogicTick(context);
    const int32_t end = now + FadeTicks(duration);
    context.worldObjects->FadeLightColour(id, colour, now, end);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLightIntensity(HandlerContext& context, PacketT& in, int32_t)
{
    // Same fade as the colour packet, but the value comes before the id and the fields have no
    // byte offsets.
    const uint8_t intensityByte = in.ReadU8();
    const int32_t id = in.ReadI16();
    const uint16_t duration = in.ReadU16();
    if (in.Failed()) return RejectPacket(kLightIntensityOpcode, kCut);
    if (!context.worldObjects || !context.worldObjects->HasCurrentScene()) return HandlerStatus::Handled;
    // The lights take the byte as it is: a percentage, 255 for 100 percent.
    const int32_t now = LogicTick(context);
    const int32_t end = now + FadeTicks(duration);
    context.worldObjects->FadeLightIntensity(id, intensityByte, now, end);
    return HandlerStatus::Handled;
}

}  // namespace mrv
