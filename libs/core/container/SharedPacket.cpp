// The process-wide packet pool and its shared buffers.
#include "core/container/SharedPacket.h"

namespace mrv {

SharedObjectPool<PacketT>& PacketPool()
{
    static SharedObjectPool<PacketT> pool("PacketPool", kPacketPoolCapacity);
    return pool;
}

std::shared_ptr<PacketT> CreateSharedPacket(uint64_t size)
{
    std::shared_ptr<PacketT> packet = PacketPool().Create();
    // The bytes are allocated outside the pool's lock.
    if (size != 0) {
        (void)packet->bytes.Resize(size_t(size), kArrayNoZero);
    }
    return packet;
}

}  // namespace mrv
