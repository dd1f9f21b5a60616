// The zone group's effect and area sound packets.
#include "client/handlers/ZoneEffectHandlers.h"

#include <numbers>

#include "client/audio/SoundManager.h"
#include "client/handlers/SoundHandlers.h"
#include "client/handlers/WireBytes.h"
#include "client/handlers/WorldObjectHandlers.h"
#include "client/scene/WorldObjectInterfaces.h"
#include "client/handlers/ZoneHandlers.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/WorldTextList.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// Decodes the zone group's projectile, tile effect, area sound and tile text packets and hands the
// results to the scene lists and the sound manager. Tiles are sent as small offsets, so a handler
// depends on context.zone already holding the zone they belong to. Each handler reads its fixed
// fields first and checks in.Failed() once, which refuses a short payload before anything in the
// scene has changed. A receiver missing from the context is no error: the packet is consumed and
// reported as Handled.
constexpr const char* kCut = "payload cut short";
constexpr uint16_t kNoGraphic = 0xFFFF;
constexpr int32_t kHalfTile = 256;
constexpr int32_t kTileUnits = 512;
constexpr int32_t kBridgeLevel = 1;
constexpr int32_t kBridgeFlag = 0x2;
constexpr int32_t kTopLevel = 3;


// The fields both projectile packets end with: graphic, heights, cycles, slope and offset.
struct ProjectileTail {
    uint16_t graphic = 0;
    // Kept as the raw byte because the two projectile packets scale it differently; the end height
    // has one scale and is stored ready for use.
    int32_t startHeightByte = 0;
    int32_t endHeight = 0;
    int32_t startCycle = 0;
    int32_t endCycle = 0;
    int32_t slope = -1;
    int32_t startOffset = 0;
};

// The reads must stay in wire order, and a short payload is not noticed here: the caller has to
// check in.Failed() before using the result. End height counts in steps of 16 and start offset in
// steps of 4, so bytes 10 and 25 become 160 and 100.
ProjectileTail ReadTail(PacketT& in)
{
    ProjectileTail t;
    t.graphic = in.ReadU16();
    t.startHeightByte = in.ReadU8();
    t.endHeight = int32_t(in.ReadU8()) * 16;
    t.startCycle = in.ReadU16();
    t.endCycle = in.ReadU16();
    const uint8_t slope = in.ReadU8();
    // 255 is the wire's form of "no slope"; the other values, 0 to 254, pass through unchanged.
    t.slope = slope == 255 ? -1 : slope;
    t.startOffset = int32_t(in.ReadU16()) * 4;
    return t;
}

// Completes a projectile whose entities, positions, start height and ground flag the caller has
// already set. Graphic 0xFFFF drops it silently, and the level always comes from the current zone
// since neither packet sends one.
void Spawn(HandlerContext& context, ProjectileSpawn& p, const ProjectileTail& t)
{
    if (t.graphic == kNoGraphic || !context.worldObjects) return;
    p.graphicId = t.graphic;
    p.endHeight = t.endHeight;
    p.startCycle = t.startCycle;
    p.endCycle = t.endCycle;
    p.slope = t.slope;
    p.startOffset = t.startOffset;
    p.level = context.zone.level;
    context.worldObjects->Spawn(p);
}


// The level whose ground a tile's effect stands on: one up on a bridge tile (flag 0x2 of its
// square's level-1 tile flags) below the top level; a missing square or unavailable flags are
// no bridge.
int32_t SceneGroundLevel(const WorldScene& scene, int32_t level, int32_t tileX, int32_t tileZ)
{
    if (level >= kTopLevel) return level;
    const MapSquare* square = scene.FindSquare(tileX, tileZ);
    if (!square) return level;
    // The square is asked with tile numbers local to its 64 by 64 area: tile 3205 is 50 * 64 + 5,
    // so it asks for 5.
    const int32_t flags = square->GetTileFlags(kBridgeLevel, tileX & 63, tileZ & 63);
    // The -1 test has to come with the mask: -1 has every bit set and would otherwise pass for a
    // bridge.
    return flags != -1 && (flags & kBridgeFlag) != 0 ? level + 1 : level;
}

// The area sound's body; bus 6, or 8 when the selector says so.
const HandlerStatus& AreaSound(HandlerContext& context, PacketT& in, int32_t opcode, bool withBus)
{
    const uint8_t tileByte = in.ReadU8();
    const int32_t id = in.ReadI32();
    const uint8_t loopsAndRange = in.ReadU8();
    const int32_t delay = in.ReadU8();
    const int32_t volume = in.ReadU8();
    const int32_t rate = in.ReadU16();
    // The selector is read only when withBus is true, thanks to the short circuit; the packet
    // without one must not consume an extra byte here.
    const int32_t bus = withBus && in.ReadU8() == 1 ? 8 : 6;
    if (in.Failed()) return RejectPacket(opcode, kCut);
    SoundManager* sound = context.sound;
    // The item stack list serves only as the source of the loaded tile bounds; no item is touched.
    const ItemStackList* bounds = context.itemStacks;
    if (!sound || !bounds || !context.world || !context.world->CurrentScene()) return HandlerStatus::Handled;
    const ZoneTile tile = ZoneTileOf(context.zone, tileByte);
    // The loaded area's bounds, both ends included, whatever the area mode.
    if (tile.x < bounds->MinX() || tile.x > bounds->MaxX() || tile.z < bounds->MinZ() || tile.z > bounds->MaxZ())
        return HandlerStatus::Handled;
    // Bits 0-2 hold the loop count and bits 4-7 the range in tiles; bit 3 is ignored. 0x52 gives 2
    // loops and range 5, passed on as 5 * 512 = 2560 units.
    const int32_t loops = loopsAndRange & 7;
    const int32_t range = loopsAndRange >> 4;
    SoundVoice* voice = sound->Play(sound, SoundVoice::kTypeEffect, id, loops, volume, bus, 0, 0, range * kTileUnits,
                                    Vector3(float(tile.x * kTileUnits), 0.0f, float(tile.z * kTileUnits)), tile.level,
                                    rate, false);
    // Play may give no voice, in which case there is nothing to start or delay.
    if (voice) StartOrDelay(*voice, delay);
    return HandlerStatus::Handled;
}

}  // namespace

const HandlerStatus& HandleTileProjectile(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tileAndFlag = in.ReadU8();
    const int32_t dx = in.ReadI8();
    const int32_t dz = in.ReadI8();
    ProjectileSpawn p;
    p.targetEntity = wire::ReadU24(in);
    const ProjectileTail tail = ReadTail(in);
    // Three bytes that carry nothing used here, but they must be consumed so that the reader ends
    // up behind this packet's fields.
    uint8_t reserved[3];
    in.ReadBytes(reserved, sizeof reserved);
    if (in.Failed()) return RejectPacket(123, kCut);
    // The x offset sits in bits 3-5 here, not in bits 4-6 as ZoneTileOf expects, so that helper
    // can't be used. 0x95 gives x offset 2, z offset 5 and, from bit 7, followGround.
    const int32_t x = context.zone.x + (tileAndFlag >> 3 & 7);
    const int32_t z = context.zone.z + (tileAndFlag & 7);
    p.sourceEntity = kNoEntityReference;
    p.followGround = (tileAndFlag & 0x80) != 0;
    p.startHeight = tail.startHeightByte * 16;
    p.sourceX = wire::TileCentre(x);
    p.sourceZ = wire::TileCentre(z);
    // The target is a signed distance in whole tiles from the source, so it may lie outside the
    // zone.
    p.targetX = wire::TileCentre(x + dx);
    p.targetZ = wire::TileCentre(z + dz);
    Spawn(context, p, tail);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleProjectileFromEntity(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t start = in.ReadU8();
    const uint8_t flags = in.ReadU8();
    const int32_t dx = in.ReadI8();
    const int32_t dz = in.ReadI8();
    ProjectileSpawn p;
    p.sourceEntity = wire::ReadU24(in);
    p.targetEntity = wire::ReadU24(in);
    const ProjectileTail tail = ReadTail(in);
    if (in.Failed()) return RejectPacket(163, kCut);
    // Positions count in half tiles, so each nibble's 0-15 spans the zone's 8 tiles. With zone x
    // 3200 and nibble 5, hx is 6405 and the source x 1639680, the centre of tile 3202; even
    // nibbles fall on tile edges.
    const int32_t hx = context.zone.x * 2 + (start >> 4);
    const int32_t hz = context.zone.z * 2 + (start & 15);
    p.followGround = (flags & 1) != 0;
    // Flag 2 selects the finer height scale: byte 10 means 40 with it and 160 without.
    p.startHeight = tail.startHeightByte * ((flags & 2) != 0 ? 4 : 16);
    p.sourceX = hx * kHalfTile;
    p.sourceZ = hz * kHalfTile;
    // dx and dz are half tiles too, so a dx of 3 moves the target one and a half tiles.
    p.targetX = (hx + dx) * kHalfTile;
    p.targetZ = (hz + dz) * kHalfTile;
    Spawn(context, p, tail);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleTileEffect(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tileByte = in.ReadU8();
    const uint16_t graphic = in.ReadU16();
    const int32_t height = in.ReadU16();
    const int32_t delay = in.ReadU16();
    const uint8_t direction = in.ReadU8();
    uint8_t reserved[3];
    in.ReadBytes(reserved, sizeof reserved);
    if (in.Failed()) return RejectPacket(121, kCut);
    EffectEntityList* effects = context.effects;
    if (!effects) return HandlerStatus::Handled;
    const ZoneTile tile = ZoneTileOf(context.zone, tileByte);
    const int32_t x = wire::TileCentre(tile.x);
    const int32_t z = wire::TileCentre(tile.z);
    // 0xFFFF means removal. It is handled before the scene check because it needs no ground
    // height, and it uses the same tile centre that effects are added at.
    if (graphic == kNoGraphic) {
        effects->RemoveWorldEffectsAt(x, z);
        return HandlerStatus::Handled;
    }
    // Without a current scene there is no ground to stand the effect on.
    const WorldScene* scene = context.world ? context.world->CurrentScene() : nullptr;
    if (!scene) return HandlerStatus::Handled;
    // The bridge adjustment only chooses which ground to measure; the placement below keeps the
    // tile's own level.
    const int32_t level = SceneGroundLevel(*scene, tile.level, tile.x, tile.z);
    const int32_t ground = GetGroundHeightAt(scene, level, tile.x * kTileUnits, tile.z * kTileUnits, 0, 0).height;
    // Direction counts eighths of a turn: 2 becomes pi / 2 radians.
    EffectPlacement placement{x, ground + height, z, float(direction) * float(std::numbers::pi / 4.0), tile.level};
    EffectSpawn spawn;
    spawn.effectId = graphic;
    spawn.delay = delay;
    spawn.startTick = LogicTick(context);
    spawn.ticketTick = CurrentSyncTick();
    effects->AddWorldEffect(placement, spawn);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleAreaSound(HandlerContext& context, PacketT& in, int32_t)
{
    // The number passed along is used for reporting a short payload; false leaves the bus at 6.
    return AreaSound(context, in, 7, false);
}

const HandlerStatus& HandleAreaSoundOnBus(HandlerContext& context, PacketT& in, int32_t)
{
    return AreaSound(context, in, 4, true);
}

const HandlerStatus& HandleTileText(HandlerContext& context, PacketT& in, int32_t)
{
    in.ReadU8();  // reserved
    const uint8_t tileByte = in.ReadU8();
    const uint16_t endTick = in.ReadU16();
    const uint8_t height = in.ReadU8();
    uint8_t colour[3] = {};
    in.ReadBytes(colour, 3);
    if (in.Failed()) return RejectPacket(194, kCut);
    // Code page 1252 up to a 0 byte, or to the payload's end without one.
    std::string text;
    // Runs after the fixed fields were checked, so an empty remainder simply gives an empty text.
    // Bytes behind the terminating 0 stay unread.
    while (in.Remaining() > 0) {
        const uint8_t b = in.ReadU8();
        if (b == 0) break;
        AppendUtf8CodePoint(Cp1252CodePoint(b), text);
    }
    if (!context.tileTexts) return HandlerStatus::Handled;
    const ZoneTile tile = ZoneTileOf(context.zone, tileByte);
    WorldTextList::Entry entry;
    entry.text = std::move(text);
    entry.level = tile.level;
    entry.x = float(tile.x * kTileUnits);
    entry.height = float(height);
    entry.z = float(tile.z * kTileUnits);
    entry.endTick = endTick;
    // Packs the three bytes from the top down with a full last byte: 12 34 56 becomes 0x123456FF.
    // The casts come before the shifts so that a first byte of 0x80 or more doesn't overflow a
    // signed int.
    entry.colour = uint32_t(colour[0]) << 24 | uint32_t(colour[1]) << 16 | uint32_t(colour[2]) << 8 | 0xFF;
    context.tileTexts->Add(std::move(entry));
    return HandlerStatus::Handled;
}

}  // namespace mrv
