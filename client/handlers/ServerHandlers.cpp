// The handler table, expanded from the packet list, and its maker.
#include "client/handlers/ServerHandlers.h"

#include <array>

#include "client/handlers/AppearanceHandlers.h"
#include "client/handlers/CameraHandlers.h"
#include "client/handlers/ChatHandlers.h"
#include "client/handlers/ConsoleAndMiscHandlers.h"
#include "client/handlers/GroupChannelHandlers.h"
#include "client/handlers/GroupRecordHandlers.h"
#include "client/handlers/IgnoredHandlers.h"
#include "client/handlers/InterfaceHandlers.h"
#include "client/handlers/InventoryHandlers.h"
#include "client/handlers/ItemHandlers.h"
#include "client/handlers/KeyedValueHandlers.h"
#include "client/handlers/LocHandlers.h"
#include "client/handlers/LogoutHandlers.h"
#include "client/handlers/NpcOverrideHandlers.h"
#include "client/handlers/NpcUpdateHandlers.h"
#include "client/handlers/PlayerUpdateHandlers.h"
#include "client/handlers/RegionHandlers.h"
#include "client/handlers/ScriptEventHandlers.h"
#include "client/handlers/SocialHandlers.h"
#include "client/handlers/SessionHandlers.h"
#include "client/handlers/SoundHandlers.h"
#include "client/handlers/TargetMarkerHandlers.h"
#include "client/handlers/VariableHandlers.h"
#include "client/handlers/WorldObjectHandlers.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "client/handlers/ZoneEffectHandlers.h"
#include "client/handlers/ZoneHandlers.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// The handler column's name of a row without a body.
constexpr std::nullptr_t NoBody = nullptr;

// Overload resolution on the handler's type picks the constructor, so a row may name a plain body,
// a cipher body or NoBody without saying which.
#define MRV_BODY_ROW(op, size, group, handler) HandlerBodyEntry(handler),
// The position in the array is the opcode, so the packet list must stay in opcode order.
// HandlerBodyEntry has no default constructor, so a list with too few rows does not compile.
constexpr std::array<HandlerBodyEntry, packet_list_detail::kServerCount> kServerBodies = {
    {MRV_SERVER_PACKETS(MRV_BODY_ROW)}};
// Indexed by zone sub-opcode in the same way.
constexpr std::array<HandlerBodyEntry, packet_list_detail::kZoneCount> kZoneBodies = {
    {MRV_ZONE_PACKETS(MRV_BODY_ROW)}};
#undef MRV_BODY_ROW

// Borrowed, not owned. It is read while a dispatcher builds its table, not while packets are
// handled.
HandlerContext* g_context = nullptr;

// Called for one table row at a time; an empty PacketHandler means that the row has no body here.
PacketHandler MakeHandler(IDispatcherHost&, PacketDispatcher& dispatcher, PacketTableId table, int32_t opcode)
{
    if (g_context == nullptr || (table != PacketTableId::Server && table != PacketTableId::Zone)) {
        return PacketHandler();
    }
    const HandlerBodyEntry entry = table == PacketTableId::Server ? FindHandlerBody(opcode) : FindZoneHandlerBody(opcode);
    if (entry.Empty()) {
        return PacketHandler();
    }
    // The first dispatcher that asks for a row with a body fills the gap; one already set in the
    // context is left alone.
    if (g_context->dispatcher == nullptr) {
        g_context->dispatcher = &dispatcher;
    }
    // The lambdas capture this copy of the pointer, so a later InstallServerHandlers call does not
    // redirect handlers that already exist.
    HandlerContext* context = g_context;
    // The cipher form is tested first; the plain form below drops the cipher argument.
    if (entry.cipherBody != nullptr) {
        CipherHandlerBody body = entry.cipherBody;
        return [context, body](PacketT& in, int length, IsaacRandom* cipher) -> const PacketHandlerResult& {
            return body(*context, in, length, cipher);
        };
    }
    HandlerBody body = entry.body;
    return [context, body](PacketT& in, int length, IsaacRandom*) -> const PacketHandlerResult& {
        return body(*context, in, length);
    };
}

// Every group the registrars store (the zone group also stores the batched zone update).
constexpr HandlerGroup kRegisteredGroups[] = {
    HandlerGroup::Dispatcher,  HandlerGroup::Inventory, HandlerGroup::Account,     HandlerGroup::ClientControl,
    HandlerGroup::Npc,         HandlerGroup::GroupChannel, HandlerGroup::PlayerState, HandlerGroup::Ignored,
    HandlerGroup::GroupRecord, HandlerGroup::Variable,  HandlerGroup::Link,        HandlerGroup::Zone,
};

}  // namespace

// Logs and returns Failed in one expression, so a handler can reject with a single return. It does
// not touch the packet or undo anything, so callers must reject before they change state.
const HandlerStatus& RejectPacket(int32_t opcode, const char* reason)
{
    Logger::Instance().Printf("Server packet %d: %s", opcode, reason);
    return HandlerStatus::Failed;
}

// Out-of-range opcodes give an empty entry, so callers need only test Empty().
HandlerBodyEntry FindHandlerBody(int32_t opcode)
{
    return opcode >= 0 && size_t(opcode) < kServerBodies.size() ? kServerBodies[size_t(opcode)] : HandlerBodyEntry(nullptr);
}

HandlerBodyEntry FindZoneHandlerBody(int32_t subOpcode)
{
    return subOpcode >= 0 && size_t(subOpcode) < kZoneBodies.size() ? kZoneBodies[size_t(subOpcode)]
                                                                     : HandlerBodyEntry(nullptr);
}

void InstallServerHandlers(HandlerContext* context)
{
    // The context is stored before the makers are set, because MakeHandler reads it from here.
    g_context = context;
    for (HandlerGroup group : kRegisteredGroups) {
        // A null context also takes the makers away, so no group keeps one from an earlier
        // install.
        PacketDispatcher::SetHandlerMaker(group, context ? &MakeHandler : nullptr);
    }
}

}  // namespace mrv
