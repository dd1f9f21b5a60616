// Client packet 6 on the given connection.
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/script/MusicTrackReport.h"

namespace mrv {

// Takes the size from entry 6 of the packet table and the cipher from the connection, so the null
// check must come first; an id of -1 is written as 0xFFFFFFFF.
void SendMusicTrackReport(const std::shared_ptr<ServerConnection>& connection, int32_t id) {
    if (!connection) {
        return;
    }
    const PacketDescriptor& descriptor = ClientPacketTable[6];
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->WriteU32(uint32_t(id));
    connection->QueuePacket(packet);
}

}  // namespace mrv
