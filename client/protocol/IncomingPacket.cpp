// Dispatch records and their pool.
#include "client/protocol/IncomingPacket.h"

#include "client/protocol/OutgoingPacket.h"

namespace mrv {

PooledShared<IncomingPacket>& IncomingPacketPool()
{
    static PooledShared<IncomingPacket> pool("IncomingPacketPool", IncomingPacket::kPoolCapacity);
    return pool;
}

std::shared_ptr<IncomingPacket> IncomingPacket::Create(const ServerPacketDescriptor& descriptor, int32_t length)
{
    std::shared_ptr<IncomingPacket> record = IncomingPacketPool().Create();
    record->Init(descriptor, length);
    return record;
}

IncomingPacket& IncomingPacket::Init(const ServerPacketDescriptor& descriptor, int32_t length)
{
    m_opcode = descriptor.m_opcode;
    m_size = length;
    m_buffer = PacketT(OutgoingPacket::CapacityFor(length));
    m_buffer.WriteU8(uint8_t(m_opcode));
    m_buffer.position = 0;
    m_length = 1;
    m_descriptor = &descriptor;
    return *this;
}

}  // namespace mrv
