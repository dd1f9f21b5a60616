// One owned byte buffer (with its read position) per group of a group loader.
#pragma once

#include <cstdint>

#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

class OwnedBufferArray {
public:
    // On an array without storage: count empty buffers. Count 0 frees every buffer and the
    // storage. Resizing an array that has storage to another non-zero count is refused.
    bool Resize(size_t count);

    size_t Count() const { return m_buffers.Count(); }
    PacketT& operator[](size_t i) { return m_buffers[i]; }
    const PacketT& operator[](size_t i) const { return m_buffers[i]; }

private:
    Array<PacketT> m_buffers;
};

}  // namespace mrv
