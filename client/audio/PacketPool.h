// The two fixed packet pools of the decoding path: task packets (8 blocks) travelling to a decoder
// worker and result packets (2048 blocks) coming back. A full pool falls back to the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

enum class PacketPoolId { Task = 0, Result = 1 };

// A packet holding the bytes (the caller's array is left empty), from the pool when a block is free.
std::shared_ptr<PacketT> CreateTaskPacket(Array<uint8_t>&& bytes);
std::shared_ptr<PacketT> CreateResultPacket(Array<uint8_t>&& bytes);

struct PacketPoolSnapshot {
    size_t size = 0;
    size_t inUse = 0;
    std::vector<uint32_t> stack;    // in-use block indices first
    std::vector<uint32_t> reverse;  // block index to its place in the stack
};
PacketPoolSnapshot SnapshotPacketPool(PacketPoolId pool);
// True when the packet lives in a block of the pool.
bool IsPooledPacket(PacketPoolId pool, const PacketT* packet);

}  // namespace mrv
