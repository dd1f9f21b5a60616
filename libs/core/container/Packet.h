// PacketT: a byte Array with a read/write position; multi-byte values are big-endian. Every
// read and write is bounded by the buffer: one that would pass the end moves nothing, returns
// 0 or false, and sets a sticky failure flag the caller checks once after decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

class PacketT {
public:
    PacketT() = default;
    // A packet of size zeroed bytes, position 0.
    explicit PacketT(size_t size);

    Array<uint8_t> bytes;
    uint64_t position = 0;

    // The readable size: the byte count, or the limit when one is set and smaller.
    size_t Size() const { return bytes.Count() < m_limit ? bytes.Count() : m_limit; }
    uint8_t* Data() { return bytes.Data(); }
    const uint8_t* Data() const { return bytes.Data(); }
    // Bytes between the position and the end (0 when the position is past the end).
    size_t Remaining() const { return position < Size() ? Size() - position : 0; }

    // Bounds every read, write and seek to the first end bytes (a handler's payload) until
    // ClearLimit; the bytes beyond stay in the array.
    void SetLimit(size_t end) { m_limit = end; }
    void ClearLimit() { m_limit = SIZE_MAX; }

    // True once any read or write ran past the end; stays set until ClearFailure.
    bool Failed() const { return m_failed; }
    void ClearFailure() { m_failed = false; }

    // Moves the position; a position past the end fails.
    bool Seek(uint64_t newPosition);
    bool Skip(size_t count);

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    uint64_t ReadU64();
    int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
    // Copies count bytes to out; on failure out is left untouched.
    bool ReadBytes(void* out, size_t count);

    // Smart values, each bounded like the reads above (a cut value reads as 0, position kept).
    // One byte below 128, else two bytes with the top bit cleared (0..32767).
    uint16_t ReadSmart();
    // Two bytes while the first byte's top bit is clear, else four with the top bit cleared
    // (0..2147483647).
    uint32_t ReadLargeSmart();
    // ReadLargeSmart, except that the short form 0x7FFF stands for -1.
    int32_t ReadBigSmart();
    // One byte b below 128 is b - 64 (-64..63), else two bytes, (value & 0x7FFF) - 16384
    // (-16384..16383).
    int32_t ReadSignedSmart();
    // An IEEE single from its big-endian bits (a cut value reads as 0).
    float ReadFloat();

    bool WriteU8(uint8_t value);
    bool WriteU16(uint16_t value);
    bool WriteU32(uint32_t value);
    bool WriteU64(uint64_t value);
    bool WriteI8(int8_t value) { return WriteU8(static_cast<uint8_t>(value)); }
    bool WriteI16(int16_t value) { return WriteU16(static_cast<uint16_t>(value)); }
    bool WriteI32(int32_t value) { return WriteU32(static_cast<uint32_t>(value)); }
    bool WriteI64(int64_t value) { return WriteU64(static_cast<uint64_t>(value)); }
    bool WriteBytes(const void* data, size_t count);

private:
    // Claims count bytes at the position into at, or fails without moving.
    bool Take(size_t count, uint8_t*& at);
    uint64_t ReadBigEndian(size_t count);
    bool WriteBigEndian(uint64_t value, size_t count);

    bool m_failed = false;
    size_t m_limit = SIZE_MAX;
};

}  // namespace mrv
