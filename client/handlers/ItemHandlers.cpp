// The ground item packets.
#include "client/handlers/ItemHandlers.h"

#include "client/handlers/ZoneHandlers.h"
#include "client/scene/ItemStackList.h"

namespace mrv {

namespace {

// Applies ground item changes to the piles in context.itemStacks, each found by level and tile.
// Handlers decode the whole payload first, undoing the byte transforms that differ per packet, and
// reject it if cut. KeyOf then combines the context's current zone with the tile byte, so the zone
// must be set beforehand. Without a pile list, a complete packet counts as handled and changes
// nothing.
constexpr int32_t kItemAddOpcode = 117;
constexpr int32_t kItemAddForOthersOpcode = 105;
constexpr int32_t kItemRemoveOpcode = 98;
constexpr int32_t kItemQuantityOpcode = 68;
constexpr const char* kCut = "payload cut short";

ItemStackKey KeyOf(const HandlerContext& context, uint8_t offsetByte)
{
    const ZoneTile tile = ZoneTileOf(context.zone, offsetByte);
    return ItemStackKey{tile.level, tile.x, tile.z};
}

}  // namespace

const HandlerStatus& HandleItemAdd(HandlerContext& context, PacketT& in, int32_t)
{
    const uint16_t itemId = in.ReadU16();
    const uint8_t low = in.ReadU8();
    const uint8_t high = in.ReadU8();
    // Wraps modulo 256: wire byte 100 gives 28, and 200 gives 184.
    const uint8_t tile = uint8_t(128 - in.ReadU8());
    if (in.Failed()) return RejectPacket(kItemAddOpcode, kCut);
    if (context.itemStacks) context.itemStacks->AddItem(KeyOf(context, tile), itemId, int32_t(high) << 8 | low);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleItemAddForOthers(HandlerContext& context, PacketT& in, int32_t)
{
    const uint16_t excluded = in.ReadU16();
    const uint8_t tile = uint8_t(0 - in.ReadU8());
    uint8_t b[4] = {};
    in.ReadBytes(b, 4);
    if (in.Failed()) return RejectPacket(kItemAddForOthersOpcode, kCut);
    // The id has its high byte first and the quantity its low byte first; the low byte of both is
    // XORed with 0x80. Bytes 4, 0x81 give id 1025.
    const int32_t itemId = int32_t(b[0]) << 8 | (b[1] ^ 0x80);
    const int32_t quantity = int32_t(b[3]) << 8 | (b[2] ^ 0x80);
    // Tested after the full read, so the payload is consumed even when the local player is
    // excluded.
    if (int32_t(excluded) == context.localPlayerIndex || !context.itemStacks) return HandlerStatus::Handled;
    context.itemStacks->AddItem(KeyOf(context, tile), itemId, quantity);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleItemRemove(HandlerContext& context, PacketT& in, int32_t)
{
    const uint16_t itemId = in.ReadU16();
    const uint8_t tile = uint8_t(128 - in.ReadU8());
    if (in.Failed()) return RejectPacket(kItemRemoveOpcode, kCut);
    if (!context.itemStacks) return HandlerStatus::Handled;
    const ItemStackKey key = KeyOf(context, tile);
    // Holding the shared pointer keeps the pile alive through OnRemove and the erase below.
    std::shared_ptr<ItemStackEntity> pile = context.itemStacks->Entries().Find(key);
    if (!pile) return HandlerStatus::Handled;
    pile->RemoveItem(itemId);
    // An emptied pile leaves the list, and OnRemove runs before its entry goes.
    if (pile->IsEmpty()) {
        pile->OnRemove();
        context.itemStacks->Entries().Erase(key);
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleItemQuantity(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tile = in.ReadU8();
    const uint16_t itemId = in.ReadU16();
    const uint16_t oldQuantity = in.ReadU16();
    const uint16_t newQuantity = in.ReadU16();
    if (in.Failed()) return RejectPacket(kItemQuantityOpcode, kCut);
    if (!context.itemStacks) return HandlerStatus::Handled;
    std::shared_ptr<ItemStackEntity> pile = context.itemStacks->Entries().Find(KeyOf(context, tile));
    if (!pile) return HandlerStatus::Handled;
    for (ItemStackEntry& entry : pile->entries) {
        // The old quantity picks out the stack among several of the same item; each entry matching
        // both values changes.
        if (entry.itemId == int32_t(itemId) && entry.quantity == int32_t(oldQuantity)) {
            entry.quantity = newQuantity;
            // The pile's order may depend on quantity, so it is marked unsorted.
            pile->sorted = false;
        }
    }
    return HandlerStatus::Handled;
}

}  // namespace mrv
