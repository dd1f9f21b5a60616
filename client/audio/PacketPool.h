// The two fixed packet pools of the decoding path: task packets (8 units) travelling to a decoder
// worker and result packets (2048 units) coming back. A full pool hands out heap units.
#pragma once

#include <cstdint>
#include <memory>

#include "core/container/Array.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

SharedObjectPool<PacketT>& TaskPacketPool();
SharedObjectPool<PacketT>& ResultPacketPool();

// A packet holding the bytes (the caller's array is left empty).
std::shared_ptr<PacketT> CreateTaskPacket(Array<uint8_t>&& bytes);
std::shared_ptr<PacketT> CreateResultPacket(Array<uint8_t>&& bytes);

}  // namespace mrv
