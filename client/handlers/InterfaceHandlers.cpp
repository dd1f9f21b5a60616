// The interface packets over the interface runtime. Field encodings as in the keyed value
// packets: x80 the byte XOR 0x80, neg (256 - b) and sub (128 - b) modulo 256, mid and mid2
// the two mixed 32-bit byte orders.
#include "client/handlers/InterfaceHandlers.h"

#include <memory>

#include "client/handlers/WireBytes.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/TargetAttachments.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/Interface.h"

namespace mrv {

namespace {

constexpr const char* kCut = "payload cut short";
constexpr uint8_t kRootHook = 40;

int32_t Mid(PacketT& in) { return int32_t(wire::ReadU32Order16_24_0_8(in)); }
int32_t Mid2(PacketT& in) { return int32_t(wire::ReadU32Order8_0_24_16(in)); }
int32_t Le32(PacketT& in) { return int32_t(wire::ReadU32LE(in)); }

void MarkChanged(HandlerContext& context)
{
    if (context.keyedValues) context.keyedValues->MarkChanged();
}

TargetWorld WorldOf(const HandlerContext& context)
{
    TargetWorld world;
    world.scripts = context.scripts;
    world.npcs = context.npcList;
    world.players = context.playerList;
    world.itemStacks = context.itemStacks;
    world.worldView = context.worldView;
    return world;
}

// The fields every opening packet has.
struct Opening {
    int32_t interfaceId = 0;
    int32_t parentId = 0;
    int32_t mode = 0;
};

// Steps 2 to 4 of an opening, after the whole payload was read: Retry while the root is not
// loaded or the interface still loads, Failed for a missing interface; null to go on.
const HandlerStatus* CheckOpening(HandlerContext& context, PacketT& in, int32_t opcode, const Opening& o)
{
    if (in.Failed()) return &RejectPacket(opcode, kCut);
    InterfaceManager* manager = context.interfaces;
    if (manager == nullptr || manager->Interfaces() == nullptr) return &HandlerStatus::Handled;
    if (!manager->RootInterface()) return &HandlerStatus::Retry;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    manager->Interfaces()->GetInterface(status, o.interfaceId, false);
    if (status == ArchiveStatus::Pending) return &HandlerStatus::Retry;
    if (status != ArchiveStatus::Ready) return &RejectPacket(opcode, "no such interface");
    MarkChanged(context);
    return nullptr;
}

const HandlerStatus& Open(HandlerContext& context, std::shared_ptr<InterfaceAttachment> record)
{
    context.interfaces->OpenSubInterface(std::move(record), false);
    return HandlerStatus::Handled;
}

// The live attachment under the parent: none when absent or closing.
std::shared_ptr<InterfaceAttachment> LiveAttachment(InterfaceManager& manager, int32_t parentId)
{
    std::shared_ptr<InterfaceAttachment> record = manager.FindAttachment(parentId);
    return record && record->m_state != 2 ? record : nullptr;
}

// A child field of packet 15 or 114: 0xFFFF is -1, the component itself.
int32_t Child(int32_t value) { return value == 0xFFFF ? -1 : value; }

}  // namespace

// 87 (19 bytes): bytes 0-8 ignored; interface 16 LE x80; bytes 11-18 ignored.
const HandlerStatus& HandleSetRootInterface(HandlerContext& context, PacketT& in, int32_t)
{
    in.Skip(9);
    const int32_t interfaceId = wire::ReadU16LEA(in);
    in.Skip(8);
    if (in.Failed()) return RejectPacket(87, kCut);
    MarkChanged(context);
    InterfaceManager* manager = context.interfaces;
    if (manager == nullptr) return HandlerStatus::Handled;
    if (InterfaceList* list = manager->Interfaces()) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        list->GetInterface(status, interfaceId, false);
        if (status == ArchiveStatus::Ready) manager->RestartModelAnimations(interfaceId);
    }
    manager->SetRootInterfaceId(interfaceId);
    return HandlerStatus::Handled;
}

// 62 (no payload): hook 40 over the root interface's tree.
const HandlerStatus& HandleRootInterfaceHook(HandlerContext& context, PacketT&, int32_t)
{
    if (context.interfaces != nullptr && context.interfaces->RootInterfaceId() != -1) {
        context.interfaces->FireRootTreeHook(kRootHook);
    }
    return HandlerStatus::Handled;
}

// 44 (23 bytes): interface 16 LE x80; bytes 2-5 ignored; mode x80; bytes 7-18 ignored; parent
// mid2.
const HandlerStatus& HandleOpenSubInterface(HandlerContext& context, PacketT& in, int32_t)
{
    Opening o;
    o.interfaceId = wire::ReadU16LEA(in);
    in.Skip(4);
    o.mode = wire::ReadA(in);
    in.Skip(12);
    o.parentId = Mid2(in);
    if (const HandlerStatus* status = CheckOpening(context, in, 44, o)) return *status;
    return Open(context, MakePlainAttachment(o.interfaceId, o.parentId, o.mode));
}

// 25 (25 bytes): bytes 0-3 ignored; parent 32 BE; interface 16 LE x80; bytes 10-17 ignored;
// mode neg; player index 16 LE x80; bytes 21-24 ignored.
const HandlerStatus& HandleOpenPlayerInterface(HandlerContext& context, PacketT& in, int32_t)
{
    Opening o;
    in.Skip(4);
    o.parentId = in.ReadI32();
    o.interfaceId = wire::ReadU16LEA(in);
    in.Skip(8);
    o.mode = wire::ReadN(in);
    const int32_t player = wire::ReadU16LEA(in);
    in.Skip(4);
    if (const HandlerStatus* status = CheckOpening(context, in, 25, o)) return *status;
    return Open(context,
                std::make_shared<PlayerAttachment>(o.interfaceId, o.parentId, o.mode, false, WorldOf(context), player));
}

// 20 (25 bytes): bytes 0-7 ignored; parent 32 LE; mode neg; interface 16 LE x80; bytes 15-18
// ignored; NPC index 16 LE; bytes 21-24 ignored.
const HandlerStatus& HandleOpenNpcInterface(HandlerContext& context, PacketT& in, int32_t)
{
    Opening o;
    in.Skip(8);
    o.parentId = Le32(in);
    o.mode = wire::ReadN(in);
    o.interfaceId = wire::ReadU16LEA(in);
    in.Skip(4);
    const int32_t npc = wire::ReadU16LE(in);
    in.Skip(4);
    if (const HandlerStatus* status = CheckOpening(context, in, 20, o)) return *status;
    return Open(context, std::make_shared<NpcAttachment>(o.interfaceId, o.parentId, o.mode, false, WorldOf(context), npc));
}

// 126 (32 bytes): interface 16 BE x80; bytes 2-5 ignored; parent 32 BE; mode sub; shape byte
// (rotation bits 0-1, shape bits 2-6); packed tile 32 BE; loc id 32 LE; bytes 20-31 ignored.
// No transform block follows in the payload, so the placement's transform is the identity
// whether or not bit 7 of the shape byte asks for it.
const HandlerStatus& HandleOpenSceneryInterface(HandlerContext& context, PacketT& in, int32_t)
{
    Opening o;
    o.interfaceId = wire::ReadU16BEA(in);
    in.Skip(4);
    o.parentId = in.ReadI32();
    o.mode = wire::ReadS(in);
    const uint8_t shapeByte = in.ReadU8();
    const wire::PackedTile tile = wire::UnpackTile(in.ReadU32());
    const uint32_t locId = wire::ReadU32LE(in);
    in.Skip(12);
    if (const HandlerStatus* status = CheckOpening(context, in, 126, o)) return *status;
    SceneryPlacementKey key;
    key.level = tile.level;
    key.x = tile.x;
    key.z = tile.z;
    key.shape = uint16_t((shapeByte & 3) << 8 | (shapeByte >> 2 & 31));
    key.locKey = uint64_t(locId) << 32;
    return Open(context, std::make_shared<SceneryAttachment>(o.interfaceId, o.parentId, o.mode, false, WorldOf(context), key));
}

// 19 (29 bytes): bytes 0-11 ignored; mode byte; object 16 LE x80; packed tile 32 BE; parent
// mid2; bytes 23-26 ignored; interface 16 LE x80.
const HandlerStatus& HandleOpenItemStackInterface(HandlerContext& context, PacketT& in, int32_t)
{
    Opening o;
    in.Skip(12);
    o.mode = in.ReadU8();
    const int32_t object = wire::ReadU16LEA(in);
    const uint32_t position = in.ReadU32();
    o.parentId = Mid2(in);
    in.Skip(4);
    o.interfaceId = wire::ReadU16LEA(in);
    if (const HandlerStatus* status = CheckOpening(context, in, 19, o)) return *status;
    const wire::PackedTile tile = wire::UnpackTile(position);
    const int32_t level = tile.none ? 255 : tile.level;
    return Open(context, std::make_shared<ItemStackAttachment>(o.interfaceId, o.parentId, o.mode, false, WorldOf(context),
                                                               object, level, tile.x * 512, tile.z * 512));
}

// 81 (4 bytes): parent 32 BE.
const HandlerStatus& HandleCloseSubInterface(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t parentId = in.ReadI32();
    if (in.Failed()) return RejectPacket(81, kCut);
    MarkChanged(context);
    InterfaceManager* manager = context.interfaces;
    if (manager == nullptr) return HandlerStatus::Handled;
    if (std::shared_ptr<InterfaceAttachment> record = LiveAttachment(*manager, parentId)) {
        manager->CloseAttachment(record, true, false);
    }
    manager->DropPendingClick();
    return HandlerStatus::Handled;
}

// 42 (8 bytes): source parent 32 BE; target parent mid2. The target's attachment closes
// (unloading its interface unless the source shows the same one); the source's moves.
const HandlerStatus& HandleMoveSubInterface(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t sourceId = in.ReadI32();
    const int32_t targetId = Mid2(in);
    if (in.Failed()) return RejectPacket(42, kCut);
    MarkChanged(context);
    InterfaceManager* manager = context.interfaces;
    if (manager == nullptr) return HandlerStatus::Handled;
    const std::shared_ptr<InterfaceAttachment> source = LiveAttachment(*manager, sourceId);
    const std::shared_ptr<InterfaceAttachment> target = LiveAttachment(*manager, targetId);
    if (target && target != source) {
        manager->CloseAttachment(target, !source || target->m_interfaceId != source->m_interfaceId, false);
    }
    if (source && sourceId != targetId) manager->MoveAttachment(source, targetId);
    return HandlerStatus::Handled;
}

// 15 (12 bytes): last child 16 BE x80; component 32 BE; settings mid; first child 16 BE.
const HandlerStatus& HandleSetComponentSettings(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t last = Child(wire::ReadU16BEA(in));
    const uint32_t component = in.ReadU32();
    const uint32_t settings = uint32_t(Mid(in));
    const int32_t first = Child(in.ReadU16());
    if (in.Failed()) return RejectPacket(15, kCut);
    MarkChanged(context);
    if (context.interfaces) context.interfaces->SetComponentSettingsRange(component, first, last, settings, 0, false);
    return HandlerStatus::Handled;
}

// 114 (10 bytes): value 16 LE x80; first child 16 BE; last child 16 BE x80; component 32 LE.
const HandlerStatus& HandleSetComponentSecondSetting(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t value = wire::ReadU16LEA(in);
    const int32_t first = Child(in.ReadU16());
    const int32_t last = Child(wire::ReadU16BEA(in));
    const uint32_t component = wire::ReadU32LE(in);
    if (in.Failed()) return RejectPacket(114, kCut);
    MarkChanged(context);
    if (context.interfaces) context.interfaces->SetComponentSettingsRange(component, first, last, 0, value, true);
    return HandlerStatus::Handled;
}

// 11 (8 bytes): value mid2; component 32 BE. Only a loaded sprite component takes the id; for
// none (-1) or anything else the value is dropped.
const HandlerStatus& HandleSetComponentRemoteImage(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t value = Mid2(in);
    const int32_t packedId = in.ReadI32();
    if (in.Failed()) return RejectPacket(11, kCut);
    MarkChanged(context);
    InterfaceList* list = context.interfaces ? context.interfaces->Interfaces() : nullptr;
    if (packedId == -1 || list == nullptr) return HandlerStatus::Handled;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = list->GetInterface(status, int32_t(uint32_t(packedId) >> 16), false);
    const size_t index = size_t(packedId & 0xFFFF);
    if (!iface || status != ArchiveStatus::Ready || index >= iface->slots.size()) return HandlerStatus::Handled;
    Component* component = iface->slots[index].component.get();
    if (auto* sprite = component ? dynamic_cast<SpriteComponentBase*>(component) : nullptr) sprite->webImageId = value;
    return HandlerStatus::Handled;
}

}  // namespace mrv
