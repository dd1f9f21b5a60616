/*
 * Builds packets for both directions of the decoding path by taking a unit from the matching pool,
 * a function-local static made on first use, and moving the caller's bytes into it.
 */
#include "client/audio/PacketPool.h"

namespace mrv {

SharedObjectPool<PacketT>& TaskPacketPool()
{
    static SharedObjectPool<PacketT> pool("TaskPacketPool", 8);
    return pool;
}

SharedObjectPool<PacketT>& ResultPacketPool()
{
    static SharedObjectPool<PacketT> pool("ResultPacketPool", 2048);
    return pool;
}

std::shared_ptr<PacketT> CreateTaskPacket(Array<uint8_t>&& bytes)
{
    std::shared_ptr<PacketT> packet = TaskPacketPool().Create();
    packet->bytes = std::move(bytes);
    return packet;
}

std::shared_ptr<PacketT> CreateResultPacket(Array<uint8_t>&& bytes)
{
    std::shared_ptr<PacketT> packet = ResultPacketPool().Create();
    packet->bytes = std::move(bytes);
    return packet;
}

}  // namespace mrv
