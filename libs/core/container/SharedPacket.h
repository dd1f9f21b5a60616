// Shared byte buffers with a position: the unit of every content task, message and received
// container. The shared-ownership record and its PacketT come from the process-wide PacketPool
// (16,192 units), or from the heap when every unit is in use; the bytes are a separate 16-byte
// aligned block from the program allocator.
#pragma once

#include <cstdint>
#include <memory>

#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

constexpr int32_t kPacketPoolCapacity = 16192;

// The pool behind CreateSharedPacket. Made on first use; at exit its storage stays until the
// last buffer still held (by a later static destructor, say) has been released.
SharedObjectPool<PacketT>& PacketPool();

// A buffer of exactly size bytes (not initialised), position 0; size 0 gives no data.
std::shared_ptr<PacketT> CreateSharedPacket(uint64_t size);

}  // namespace mrv
