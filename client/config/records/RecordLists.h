// The list fields that several record decoders share: count-prefixed lists that replace the
// earlier contents, the interleaved find/replace pairs of the recolour and retexture opcodes,
// and the slot maps built from a 16-bit mask. A count that the bytes left cannot hold sets
// the packet's failure flag before anything is sized.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "client/config/RecordFields.h"
#include "core/container/Array.h"

namespace mrv {

// Replaces the array's contents by count default elements (none for 0).
template <typename T>
void RenewArray(Array<T>& array, size_t count)
{
    (void)array.Resize(0, 0);
    (void)array.Resize(count, kArrayReallocate);
}

// A count byte, then count find/replace pairs of 16-bit values, interleaved in the file.
void ReadColourPairs(PacketT& buffer, Array<uint16_t>& find, Array<uint16_t>& replace);

// A count byte, then count bytes.
void ReadByteList(PacketT& buffer, Array<uint8_t>& list);

// One entry per binary digit of a 16-bit mask: clear for a clear bit, else the number of set
// bits below it.
template <typename T>
void ReadSlotMap(PacketT& buffer, Array<T>& slots, T clear)
{
    const uint32_t mask = uint32_t(ReadU16(buffer));
    const size_t length = size_t(std::bit_width(mask));
    RenewArray(slots, length);
    T below = 0;
    for (size_t i = 0; i < length; ++i) {
        slots[i] = ((mask >> i) & 1u) != 0 ? below++ : clear;
    }
}

}  // namespace mrv
