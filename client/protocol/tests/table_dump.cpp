// Prints every entry of the four packet tables as "TABLE OPCODE SIZE", one per line.
#include <cstdio>

#include "client/protocol/PacketTables.h"

int main()
{
    using namespace mrv;
    for (const PacketDescriptor& d : ClientPacketTable) std::printf("client %d %d\n", d.m_opcode, d.m_size);
    for (const PacketDescriptor& d : HandshakePacketTable) std::printf("handshake %d %d\n", d.m_opcode, d.m_size);
    for (const ServerPacketDescriptor& d : ServerPacketTable) std::printf("server %d %d\n", d.m_opcode, d.m_size);
    for (const ZonePacketDescriptor& d : ZonePacketTable) std::printf("zone %d %d\n", d.m_opcode, d.m_size);
    return 0;
}
