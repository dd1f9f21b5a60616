// Field readers of definition and defaults records, all big-endian over the bounded PacketT:
// a read past the end returns 0 (an empty text), moves nothing and sets the packet's failure
// flag, which the decoder checks.
#pragma once

#include <cstdint>
#include <string>

#include "client/config/ByteString.h"
#include "core/container/Packet.h"

namespace mrv {

inline int32_t ReadU8(PacketT& packet) { return packet.ReadU8(); }
inline int32_t ReadS8(PacketT& packet) { return packet.ReadI8(); }
inline int32_t ReadU16(PacketT& packet) { return packet.ReadU16(); }
inline int32_t ReadS16(PacketT& packet) { return packet.ReadI16(); }
inline int32_t ReadS32(PacketT& packet) { return packet.ReadI32(); }
// 0 .. 65534; 65535 gives -1.
int32_t ReadU16OrNone(PacketT& packet);
// Three bytes, the first most significant.
int32_t ReadU24(PacketT& packet);
// First byte below 128: that byte; else two bytes with the top bit cleared.
int32_t ReadSmart(PacketT& packet);
int32_t ReadSmartMinusOne(PacketT& packet);
// First byte below 128: that byte minus 64; else two bytes with the top bit cleared, minus 16384.
int32_t ReadSignedSmart(PacketT& packet);
// First byte below 128: two bytes, 0x7FFF giving -1; else four bytes with the top bit cleared.
int32_t ReadBigSmart(PacketT& packet);
// The same bytes as ReadBigSmart, but the short form 0x7FFF stays 32767.
int32_t ReadBigSmartValue(PacketT& packet);
// Unsigned LEB128: 7 bits a byte, least significant group first, bit 7 set on every byte but
// the last; bits beyond the 32nd are dropped. A value cut by the end fails (position kept).
uint32_t ReadLeb128(PacketT& packet);

// Whether count elements of at least bytesEach bytes each can still be read; when not, the
// packet's failure flag is set (nothing moves), so a list is refused before it is sized.
bool CountFits(PacketT& packet, uint64_t count, uint64_t bytesEach);

// Windows-1252 text up to a 0 byte (consumed), replacing out with its UTF-8 form; the five
// bytes the code page leaves undefined produce nothing. Without a 0 byte before the end the
// read fails and out is left as it was.
bool ReadString(PacketT& packet, ByteString& out);
bool ReadString(PacketT& packet, std::string& out);
// A marker byte: 0 is followed by a text as ReadString reads it; any other marker empties out
// and nothing more is read.
bool ReadOptionalString(PacketT& packet, std::string& out);

}  // namespace mrv
