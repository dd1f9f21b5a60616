// Size lookups and names over the packet tables.
#include "client/protocol/PacketTables.h"

namespace mrv {

// Looks the opcode up in the chosen table only, as the same number means different packets in
// each: opcode 6 gives 4 for Client, -2 for Server, -1 for Zone and false for Handshake. On false,
// size keeps the caller's value, so test the result before using it.
bool LookUpPacketSize(PacketTableId table, int32_t opcode, int32_t& size)
{
    switch (table) {
    case PacketTableId::Client:
        if (const PacketDescriptor* d = FindClientPacket(opcode)) {
            size = d->m_size;
            return true;
        }
        return false;
    case PacketTableId::Handshake:
        // Handshake opcodes have gaps, so this lookup searches by value instead of indexing: 16
        // gives -2, while 17 finds no row.
        if (const PacketDescriptor* d = FindHandshakePacket(opcode)) {
            size = d->m_size;
            return true;
        }
        return false;
    case PacketTableId::Server:
        if (const ServerPacketDescriptor* d = FindServerPacket(opcode)) {
            size = d->m_size;
            return true;
        }
        return false;
    case PacketTableId::Zone:
        if (const ZonePacketDescriptor* d = FindZonePacket(opcode)) {
            size = d->m_size;
            return true;
        }
        return false;
    }
    // Reached only by a value outside the four enumerators, since each case returns by itself.
    return false;
}

// Returns string literals, which live for the whole program and must not be freed.
const char* PacketTableName(PacketTableId table)
{
    switch (table) {
    case PacketTableId::Client:
        return "client";
    case PacketTableId::Handshake:
        return "handshake";
    case PacketTableId::Server:
        return "server";
    case PacketTableId::Zone:
        return "zone";
    }
    return "?";
}

const char* SizeKindName(int32_t size)
{
    if (size == VarByte) return "VarByte";
    if (size == VarShort) return "VarShort";
    // Zero counts as fixed: client opcode 96 has size 0. Other negatives, such as -3, give "?".
    return size >= 0 ? "fixed" : "?";
}

const char* HandlerGroupName(HandlerGroup group)
{
    switch (group) {
    case HandlerGroup::Unassigned:
        return "unassigned";
    case HandlerGroup::NoHandler:
        return "none";
    case HandlerGroup::ZoneBatch:
        return "zone batch";
    case HandlerGroup::Dispatcher:
        return "dispatcher";
    case HandlerGroup::Inventory:
        return "inventory";
    case HandlerGroup::Account:
        return "account";
    case HandlerGroup::ClientControl:
        return "client control";
    case HandlerGroup::Npc:
        return "npc";
    case HandlerGroup::GroupChannel:
        return "group channel";
    case HandlerGroup::PlayerState:
        return "player state";
    case HandlerGroup::Ignored:
        return "ignored";
    case HandlerGroup::GroupRecord:
        return "group record";
    case HandlerGroup::Variable:
        return "variable";
    case HandlerGroup::Link:
        return "link";
    case HandlerGroup::Zone:
        return "zone";
    }
    // A group added to the enum without a case here ends up as "?".
    return "?";
}

}  // namespace mrv
