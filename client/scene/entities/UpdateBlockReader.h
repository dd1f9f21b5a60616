// The reader of one character's update blocks: a private copy of the packet's bytes from its
// read position, a read position in that copy and a cursor into the FieldVariantTable. Variant
// reads decode their field with the code at the cursor and advance the cursor; plain reads use
// the fixed encodings. Every read is bounded by the copy: one that would pass its end yields 0,
// moves nothing and sets the sticky failure flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class UpdateBlockReader {
public:
    // Copies the bytes of packet from its position to its readable end; the cursor starts at
    // firstEntry.
    UpdateBlockReader(PacketT& packet, int32_t firstEntry);

    void SetCursor(int32_t entry) { m_cursor = entry; }
    int32_t Cursor() const { return m_cursor; }

    // Variant fields (the code at the cursor; a code outside 0-3 gives 0 and reads nothing).
    uint8_t ReadByte();
    uint16_t ReadInt16();
    uint32_t ReadInt24();
    int32_t ReadInt32();
    // count bytes read as one field; false (out untouched) when they pass the end.
    bool ReadByteArray(size_t count, std::vector<uint8_t>& out);

    // Plain fields.
    uint8_t ReadPlainByte() { return m_copy.ReadU8(); }
    uint16_t ReadPlainInt16() { return m_copy.ReadU16(); }
    bool Skip(size_t count) { return m_copy.Skip(count); }
    // 0-127 in one byte, else two bytes with the top bit removed.
    int32_t ReadSmart() { return m_copy.ReadSmart(); }
    // Two bytes (0x7FFF: -1) while the first byte's top bit is clear, else four with it removed.
    int32_t ReadBigSmart() { return m_copy.ReadBigSmart(); }
    // A smart minus 1, as a signed 16-bit value.
    int32_t ReadSmartMinusOne() { return int16_t(m_copy.ReadSmart() - 1); }
    // Code-page 1252 bytes up to a zero byte (consumed), as UTF-8; false (out untouched, nothing
    // consumed) without a zero byte before the end.
    bool ReadString(std::string& out);

    // The copy, for readers of their own wire forms (the value kinds).
    PacketT& Bytes() { return m_copy; }
    bool Failed() const { return m_copy.Failed(); }
    void Fail();
    // Bytes read so far.
    uint64_t Position() const { return m_copy.position; }
    // The packet's position after the bytes read.
    uint64_t PacketPosition() const { return m_start + m_copy.position; }
    // Moves the packet's position to the reader's.
    void Finish();

private:
    // The code at the cursor (advancing it); 255 outside the table.
    uint8_t NextCode();

    PacketT* m_packet;
    uint64_t m_start;
    PacketT m_copy;
    int32_t m_cursor;
};

}  // namespace mrv
