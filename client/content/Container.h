// Containers: the compression kind byte, the big-endian lengths and the payload in which every
// group and index travels and is cached, and their decompression.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/container/Packet.h"

namespace mrv {

enum class ContainerCompression : uint8_t {
    None = 0,   // payload is the data; no uncompressed length field
    Bzip2 = 1,  // one bzip2 stream
    Gzip = 2,   // one gzip member (10-byte header, raw deflate, 8-byte trailer)
    Lzma = 3,   // 5 LZMA properties bytes, then raw LZMA1 data
};

// Header bytes before the payload of a container of this kind.
constexpr size_t ContainerHeaderSize(uint8_t kind) { return kind == 0 ? 5 : 9; }

// The bytes a container takes from its start (header and payload), or 0 when the buffer does
// not hold a whole container or the payload passes the size cap.
uint64_t ContainerSize(const uint8_t* data, size_t size);

// Decompresses the container at the start of in (in's position is not used or moved) into out,
// replacing its contents; out's position becomes 0. failed becomes 0, or 1 on any failure
// (unknown kind, a length beyond the bytes present or the cap, a damaged stream, a result of
// any size other than the declared one), out then empty. Bytes after the payload are ignored.
void DecodeContainer(PacketT& out, const PacketT& in, int32_t& failed);
// The same on a container at data.
void DecodeContainer(PacketT& out, const uint8_t* data, size_t size, int32_t& failed);

}  // namespace mrv
