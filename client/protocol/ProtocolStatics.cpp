// The protocol module's static objects, in the order they are built (and, reversed, destroyed):
// the empty world-map area, the empty connection, the handler results, then the server and zone
// tables. The client and handshake tables are constant data.
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/StaticConstants.h"

namespace mrv {

const std::shared_ptr<WorldMapArea> NoWorldMapArea;

const std::shared_ptr<ServerConnection> NoConnection;

const PacketHandlerResult PacketHandlerResult::Handled{0};
const PacketHandlerResult PacketHandlerResult::Retry{1};
const PacketHandlerResult PacketHandlerResult::Reserved{2};
const PacketHandlerResult PacketHandlerResult::Failed{3};

#define MRV_SERVER_ROW(op, size, group, handler) ServerPacketDescriptor{op, size, HandlerGroup::group, {}},
std::array<ServerPacketDescriptor, packet_list_detail::kServerCount> ServerPacketTable = {
    {MRV_SERVER_PACKETS(MRV_SERVER_ROW)}};
#undef MRV_SERVER_ROW

#define MRV_ZONE_ROW(op, size, group, handler) ZonePacketDescriptor{op, size, HandlerGroup::group, {}},
std::array<ZonePacketDescriptor, packet_list_detail::kZoneCount> ZonePacketTable = {
    {MRV_ZONE_PACKETS(MRV_ZONE_ROW)}};
#undef MRV_ZONE_ROW

}  // namespace mrv
