// Packet descriptors and the four tables built from the one packet list: client game packets,
// handshake packets, server packets (with their handlers) and zone sub-messages (with theirs).
// The tables live in static storage sized to their lists and never allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "client/protocol/PacketList.h"
#include "core/container/Packet.h"
#include "core/crypto/IsaacRandom.h"

namespace mrv {

// Size kinds below 0; 0 and above are fixed payload lengths.
inline constexpr int32_t VarByte = -1;
inline constexpr int32_t VarShort = -2;

// Which registrar stores the handler of a server or zone row.
enum class HandlerGroup : uint8_t {
    Unassigned,
    // The row keeps no handler: its packets are read and dropped.
    NoHandler,
    // The batched zone update, which walks the zone table.
    ZoneBatch,
    // The dispatcher's own handlers, then the registrars, in the order they store.
    Dispatcher,
    Inventory,
    Account,
    ClientControl,
    Npc,
    GroupChannel,
    PlayerState,
    Ignored,
    GroupRecord,
    Variable,
    Link,
    Zone,
};

// One client-to-server packet kind (game or handshake).
struct PacketDescriptor {
    int32_t m_opcode;
    int32_t m_size;
};

struct PacketHandlerResult {
    int32_t m_code;

    static const PacketHandlerResult Handled;
    static const PacketHandlerResult Retry;
    static const PacketHandlerResult Reserved;
    static const PacketHandlerResult Failed;
};

// (inbound packet at the first payload byte, payload length or, inside a zone batch, the
// entry's size kind, the connection's inbound cipher or null). Captures of one pointer are held
// inline.
using PacketHandler = std::function<const PacketHandlerResult&(PacketT&, int, IsaacRandom*)>;

struct ServerPacketDescriptor {
    int32_t m_opcode;
    int32_t m_size;
    HandlerGroup m_group;
    PacketHandler m_handler;
};

struct ZonePacketDescriptor {
    int32_t m_opcode;
    int32_t m_size;
    HandlerGroup m_group;
    PacketHandler m_handler;
};

namespace packet_list_detail {
#define MRV_COUNT_ROW(...) +1
inline constexpr size_t kClientCount = 0 MRV_CLIENT_PACKETS(MRV_COUNT_ROW);
inline constexpr size_t kHandshakeCount = 0 MRV_HANDSHAKE_PACKETS(MRV_COUNT_ROW);
inline constexpr size_t kServerCount = 0 MRV_SERVER_PACKETS(MRV_COUNT_ROW);
inline constexpr size_t kZoneCount = 0 MRV_ZONE_PACKETS(MRV_COUNT_ROW);
#undef MRV_COUNT_ROW
}  // namespace packet_list_detail

// Position n holds opcode n.
#define MRV_CLIENT_ROW(op, size) PacketDescriptor{op, size},
inline constexpr std::array<PacketDescriptor, packet_list_detail::kClientCount> ClientPacketTable = {
    {MRV_CLIENT_PACKETS(MRV_CLIENT_ROW)}};
#undef MRV_CLIENT_ROW

// An opcode space of its own, in insertion order; looked up with FindHandshakePacket.
#define MRV_HANDSHAKE_ROW(op, size) PacketDescriptor{op, size},
inline constexpr std::array<PacketDescriptor, packet_list_detail::kHandshakeCount> HandshakePacketTable = {
    {MRV_HANDSHAKE_PACKETS(MRV_HANDSHAKE_ROW)}};
#undef MRV_HANDSHAKE_ROW

// Position n holds opcode n; handlers are stored once during start-up, on the "Main" thread.
extern std::array<ServerPacketDescriptor, packet_list_detail::kServerCount> ServerPacketTable;
extern std::array<ZonePacketDescriptor, packet_list_detail::kZoneCount> ZonePacketTable;

// The client game packet with opcode, or null.
constexpr const PacketDescriptor* FindClientPacket(int32_t opcode)
{
    return opcode >= 0 && size_t(opcode) < ClientPacketTable.size() ? &ClientPacketTable[size_t(opcode)] : nullptr;
}

constexpr const PacketDescriptor* FindHandshakePacket(int32_t opcode)
{
    for (const PacketDescriptor& d : HandshakePacketTable) {
        if (d.m_opcode == opcode) {
            return &d;
        }
    }
    return nullptr;
}

// One range check and one index.
inline ServerPacketDescriptor* FindServerPacket(int32_t opcode)
{
    return opcode >= 0 && size_t(opcode) < ServerPacketTable.size() ? &ServerPacketTable[size_t(opcode)] : nullptr;
}

inline ZonePacketDescriptor* FindZonePacket(int32_t subOpcode)
{
    return subOpcode >= 0 && size_t(subOpcode) < ZonePacketTable.size() ? &ZonePacketTable[size_t(subOpcode)]
                                                                        : nullptr;
}

// The senders of the option menu's options 1-10 and of the interface component options 1-10:
// option n uses element n - 1.
inline constexpr std::array<const PacketDescriptor*, 10> OptionMenuPackets = {
    &ClientPacketTable[48], &ClientPacketTable[26], &ClientPacketTable[41], &ClientPacketTable[88],
    &ClientPacketTable[40], &ClientPacketTable[44], &ClientPacketTable[39], &ClientPacketTable[29],
    &ClientPacketTable[72], &ClientPacketTable[98]};
inline constexpr std::array<const PacketDescriptor*, 10> ComponentOptionPackets = {
    &ClientPacketTable[14], &ClientPacketTable[43], &ClientPacketTable[124], &ClientPacketTable[62],
    &ClientPacketTable[87], &ClientPacketTable[83], &ClientPacketTable[16], &ClientPacketTable[58],
    &ClientPacketTable[0],  &ClientPacketTable[54]};

// The empty keep-alive packet.
inline constexpr const PacketDescriptor& KeepAlivePacket = ClientPacketTable[96];

enum class PacketTableId : uint8_t { Client, Handshake, Server, Zone };

// The size kind of opcode in a table; false when the table has no such entry.
bool LookUpPacketSize(PacketTableId table, int32_t opcode, int32_t& size);

// Names for log lines: "client", "handshake", "server", "zone"; "VarByte", "VarShort", "fixed".
const char* PacketTableName(PacketTableId table);
const char* SizeKindName(int32_t size);
const char* HandlerGroupName(HandlerGroup group);

}  // namespace mrv
