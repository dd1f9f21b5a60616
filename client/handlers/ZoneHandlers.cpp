// The zone packets.
#include "client/handlers/ZoneHandlers.h"

#include "client/protocol/ZoneBatch.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/LocEntityManager.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Maintains context.zone, the tile origin and level that zone-relative packets build their
// positions on. Each packet sends the zone as three bytes counted in 8-tile steps from the world
// view's base, but each encodes those bytes its own way, so the decoding is not interchangeable.
// The clear also empties the zone it has just set, while the batch sets the zone through BatchZone
// during the walk over its sub-packets.
constexpr int32_t kZoneBaseOpcode = 80;
constexpr int32_t kZoneClearOpcode = 56;
constexpr int32_t kZoneBatchOpcode = 6;
constexpr int32_t kTileUnits = 512;
constexpr int32_t kZoneUnits = 8 * kTileUnits;

// Without a world view the base is 0, so the zone is then relative to the origin.
int32_t BaseX(const HandlerContext& context) { return context.worldView ? context.worldView->BaseX() : 0; }
int32_t BaseZ(const HandlerContext& context) { return context.worldView ? context.worldView->BaseZ() : 0; }

// 8 tiles per step of a signed byte.
int32_t Steps(uint8_t value) { return 8 * int32_t(int8_t(value)); }

struct ZoneHeader {
    uint8_t x = 0;
    uint8_t z = 0;
    uint8_t level = 0;
};

// Returns the bytes still encoded; the caller undoes its own packet's encoding, and only after a
// true result.
bool ReadHeader(PacketT& in, ZoneHeader& header)
{
    header.x = in.ReadU8();
    header.z = in.ReadU8();
    header.level = in.ReadU8();
    return !in.Failed();
}

// Takes the batch's header bytes into the current zone.
class BatchZone final : public IZoneBase {
public:
    explicit BatchZone(HandlerContext& context) : m_context(context) {}
    void SetZoneBase(uint8_t x, uint8_t z, uint8_t level) override
    {
        // The x byte is offset by 128 and the z byte negated: x 133 and z 0xFB both give 5 steps,
        // 40 tiles past the base. Level 0xFF gives 1.
        m_context.zone.x = BaseX(m_context) + 8 * (int32_t(x) - 128);
        m_context.zone.z = BaseZ(m_context) + Steps(uint8_t(0 - z));
        m_context.zone.level = uint8_t(0 - level);
    }

private:
    HandlerContext& m_context;
};

}  // namespace

const HandlerStatus& HandleZoneBase(HandlerContext& context, PacketT& in, int32_t)
{
    ZoneHeader h;
    if (!ReadHeader(in, h)) return RejectPacket(kZoneBaseOpcode, "payload cut short");
    // The cast wraps the difference to a byte, which Steps then reads as signed: 123 gives 5 and
    // 40 tiles, 130 gives 254, read as -2, and -16 tiles.
    context.zone.x = BaseX(context) + Steps(uint8_t(128 - h.x));
    context.zone.z = BaseZ(context) + Steps(uint8_t(128 - h.z));
    context.zone.level = uint8_t(0 - h.level);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleZoneClear(HandlerContext& context, PacketT& in, int32_t)
{
    ZoneHeader h;
    if (!ReadHeader(in, h)) return RejectPacket(kZoneClearOpcode, "payload cut short");
    CurrentZone& zone = context.zone;
    // Here x is negated, z is sent plain and the level is subtracted from 128, so level byte 127
    // means 1.
    zone.x = BaseX(context) + Steps(uint8_t(0 - h.x));
    zone.z = BaseZ(context) + Steps(h.z);
    zone.level = uint8_t(128 - h.level);
    if (context.itemStacks) context.itemStacks->ClearZone(zone.level, zone.x, zone.z);
    if (context.locRequests) {
        context.locRequests->ClearZone(zone.level, zone.x, zone.z);
        context.locRequests->RefreshBounds();
    }
    // What the requests changed in the scene: the cell holding the zone's first tile resets the
    // zone's box, both ends included. Nothing without a current scene or a loaded cell there.
    if (LocEntityManager* cell = context.worldView ? context.worldView->FindLocCell(zone.x, zone.z) : nullptr) {
        const int32_t level = zone.level;
        const int32_t x = zone.x * kTileUnits;
        const int32_t z = zone.z * kTileUnits;
        // The box is 4096 units wide: zone x 3200 covers 1638400 to 1642496.
        cell->ResetArea({level, x, 0, z}, {level, x + kZoneUnits, 0, z + kZoneUnits});
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleZoneBatch(HandlerContext& context, PacketT& in, int32_t length, IsaacRandom* cipher)
{
    BatchZone zone(context);
    const HandlerStatus& result = WalkZoneBatch(in, length, cipher, zone);
    // Statuses are shared objects told apart by address, so the result must stay a reference; a
    // copy would never match.
    if (&result == &HandlerStatus::Failed) {
        Logger::Instance().Printf("Server packet %d: zone batch stopped at byte %llu of %d", kZoneBatchOpcode,
                                  static_cast<unsigned long long>(in.position), length);
    }
    return result;
}

}  // namespace mrv
