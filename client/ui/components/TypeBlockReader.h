// The field encodings of the component property blocks: bools, transparency, big ids and
// code page 1252 strings, each bounded by the buffer.
#pragma once

#include <cstdint>
#include <string>

#include "core/container/Packet.h"

namespace mrv::blocks {

// True only for the byte 1.
inline bool ReadBool(PacketT& buffer) { return buffer.ReadU8() == 1; }
// The byte t stored as the opacity 255 - t.
inline uint8_t ReadTransparency(PacketT& buffer) { return uint8_t(255 - buffer.ReadU8()); }
// Two bytes (0x7FFF is -1) or, with the first byte's top bit set, four bytes less that bit.
inline int32_t ReadBigId(PacketT& buffer) { return buffer.ReadBigSmart(); }
// Bytes up to a 0, converted to UTF-8 into out (a lone 0 empties it). Without a 0 before the
// end the buffer fails and out is left alone.
void ReadString(PacketT& buffer, std::string& out);

}  // namespace mrv::blocks
