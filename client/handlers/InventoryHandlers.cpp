// The inventory packets. Every entry is read and checked before the inventory changes, so a
// cut packet applies and posts nothing.
#include "client/handlers/InventoryHandlers.h"

#include <vector>

#include "client/state/ChangeTracker.h"
#include "client/state/InventoryStore.h"

namespace mrv {

namespace {

// Decodes inventory packets into temporary slot entries, then writes them to the inventory store
// and posts the inventory id. The full and partial handlers share one route: ReadHeader,
// ReadEntryBody for each slot, Apply, then PostChange. They differ in how slots are numbered and
// whether the old contents are dropped first. Removal reads its own three bytes and skips the
// entry steps. A missing store rejects the packet, while a missing change tracker only skips the
// post.
constexpr const char* kCut = "payload cut short";
constexpr int32_t kFullUpdate = 108;
constexpr int32_t kPartialUpdate = 49;
constexpr int32_t kRemoval = 67;

struct SlotVariable {
    int32_t key;
    int32_t value;
};

struct SlotEntry {
    int32_t slot = 0;
    int32_t object = -1;
    int32_t count = 0;
    std::vector<SlotVariable> variables;
};

// Id and flag together select an inventory in the store. Reads are not checked in ReadHeader, so
// callers test Failed() before using it.
struct Header {
    int32_t id = 0;
    int32_t flag = 0;
    bool withVariables = false;
};

Header ReadHeader(PacketT& in)
{
    Header h;
    h.id = in.ReadU16();
    const uint8_t flags = in.ReadU8();
    h.flag = flags & 1;
    h.withVariables = (flags & 2) != 0;
    return h;
}

// 255 announces a 32-bit count.
int32_t ReadCountByte(PacketT& in)
{
    // Counts up to 254 fit in this byte; 255 is never a count itself, so a stack of 255 takes five
    // bytes.
    const uint8_t first = in.ReadU8();
    return first == 255 ? in.ReadI32() : int32_t(first);
}

// The entry body after the slot index; withCount false: an empty object field ends it.
bool ReadEntryBody(PacketT& in, bool withVariables, bool countAlways, SlotEntry& entry)
{
    const int32_t object = in.ReadU16();
    // The wire holds the object id plus one, so 0 becomes -1, an empty slot, and 1 becomes object
    // 0.
    entry.object = object - 1;
    if (object != 0 || countAlways) {
        entry.count = ReadCountByte(in);
        if (withVariables) {
            const uint8_t n = in.ReadU8();
            // Each variable takes six bytes, a 16-bit key and a 32-bit value, so this bounds the
            // loop before memory is reserved.
            if (in.Failed() || in.Remaining() < size_t(n) * 6) return false;
            entry.variables.reserve(n);
            for (uint8_t i = 0; i < n; ++i) {
                const int32_t key = in.ReadU16();
                entry.variables.push_back({key, in.ReadI32()});
            }
        }
    }
    return !in.Failed();
}

void Apply(Inventory& inventory, const SlotEntry& entry)
{
    inventory.EnsureSize(entry.slot, !entry.variables.empty());
    inventory.SetSlot(entry.slot, entry.object, entry.count);
    if (SimpleVarDomain* variables = inventory.SlotVariables(entry.slot)) {
        // Clearing comes first, so variables of the slot's previous object don't survive, even
        // when the entry brings none.
        variables->Clear();
        Variant value;
        for (const SlotVariable& v : entry.variables) {
            value.SetInt(v.value);
            variables->SetById(v.key, value);
        }
    }
}

void PostChange(HandlerContext& context, int32_t id)
{
    // The flag is not posted, so two inventories sharing an id look the same on the ring.
    if (context.changes) context.changes->Post(ChangeTracker::kInventoryRing, id);
}

}  // namespace

const HandlerStatus& HandleInventoryFull(HandlerContext& context, PacketT& in, int32_t)
{
    const Header h = ReadHeader(in);
    const int32_t n = in.ReadU16();
    if (in.Failed()) return RejectPacket(kFullUpdate, kCut);
    // Every entry takes at least three bytes.
    if (in.Remaining() < size_t(n) * 3) return RejectPacket(kFullUpdate, kCut);
    // Allocated only after the size check, so a large count in a short packet costs no memory.
    std::vector<SlotEntry> entries(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        entries[size_t(i)].slot = i;
        if (!ReadEntryBody(in, h.withVariables, true, entries[size_t(i)])) return RejectPacket(kFullUpdate, kCut);
    }
    if (context.inventories == nullptr) return RejectPacket(kFullUpdate, "no inventory store");
    Inventory& inventory = context.inventories->ResetInventory(h.id, h.flag);
    for (const SlotEntry& entry : entries) Apply(inventory, entry);
    PostChange(context, h.id);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleInventoryPartial(HandlerContext& context, PacketT& in, int32_t length)
{
    const Header h = ReadHeader(in);
    if (in.Failed()) return RejectPacket(kPartialUpdate, kCut);
    std::vector<SlotEntry> entries;
    // Entries carry no count; they run until the read position reaches the payload length.
    while (int64_t(in.position) < int64_t(length)) {
        SlotEntry entry;
        entry.slot = in.ReadSmart();
        if (in.Failed() || !ReadEntryBody(in, h.withVariables, false, entry)) return RejectPacket(kPartialUpdate, kCut);
        entries.push_back(std::move(entry));
    }
    if (context.inventories == nullptr) return RejectPacket(kPartialUpdate, "no inventory store");
    Inventory* inventory = context.inventories->Find(h.id, h.flag);
    // An update for an inventory not yet stored creates it; an existing one keeps its unlisted
    // slots.
    if (inventory == nullptr) inventory = &context.inventories->ResetInventory(h.id, h.flag);
    for (const SlotEntry& entry : entries) Apply(*inventory, entry);
    PostChange(context, h.id);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleInventoryRemove(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t b[3];
    if (!in.ReadBytes(b, 3)) return RejectPacket(kRemoval, kCut);
    // Low byte first, unlike the header's id: bytes 2, 1 give 258.
    const int32_t id = int32_t(b[0]) | int32_t(b[1]) << 8;
    if (context.inventories == nullptr) return RejectPacket(kRemoval, "no inventory store");
    context.inventories->Remove(id, b[2] & 1);
    PostChange(context, id);
    return HandlerStatus::Handled;
}

}  // namespace mrv
