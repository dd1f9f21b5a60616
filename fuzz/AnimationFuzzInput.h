// Splits an animation fuzz input into a skeleton file and the file that uses it: a big-endian
// 16-bit length, that many bytes of skeleton file, then the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/animation/Skeleton.h"
#include "core/container/Packet.h"

namespace mrv::fuzz {

inline PacketT PacketOf(const uint8_t* data, size_t size)
{
    PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    return packet;
}

// The decoded skeleton (null when the input holds none or the file is refused) and the rest.
inline std::shared_ptr<Skeleton> SplitSkeleton(const uint8_t*& data, size_t& size)
{
    if (size < 2) return nullptr;
    const size_t length = size_t(data[0]) << 8 | data[1];
    if (length > size - 2) return nullptr;
    PacketT file = PacketOf(data + 2, length);
    data += 2 + length;
    size -= 2 + length;
    std::string error;
    return MakeSkeleton(7, file, error);
}

}  // namespace mrv::fuzz
