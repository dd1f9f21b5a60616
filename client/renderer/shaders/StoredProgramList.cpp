/*
 * Converts the list of stored programs to bytes and back. Encoding and decoding have to agree on
 * field order, widths and byte order, so a change to one needs the same change in the other.
 * Decoding checks the header and the total length before it touches the caller's vector.
 */
#include "client/renderer/shaders/StoredProgramList.h"

#include "core/container/Packet.h"

namespace mrv {

namespace {

void PutLittle(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void PutBig(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = bytes; i-- > 0;) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Walks from the last byte down, so the first ends up lowest: 0x34, 0x12 gives 0x1234.
uint64_t Little(const uint8_t* p, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) {
        value = (value << 8) | p[i];
    }
    return value;
}

}  // namespace

std::vector<uint8_t> EncodeStoredProgramList(const std::vector<StoredProgramRecord>& records, uint64_t stamp) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kStoredListHeaderSize + kStoredListRecordSize * records.size());
    bytes.push_back(kStoredListMagic);
    bytes.push_back(kStoredListVersion);
    PutBig(bytes, stamp, 8);
    // The count field has four bytes, so only the low 32 bits of the size are kept.
    PutBig(bytes, records.size(), 4);
    for (const StoredProgramRecord& record : records) {
        bytes.push_back(record.program);
        PutLittle(bytes, record.effects[0], 8);
        PutLittle(bytes, record.effects[1], 8);
        PutLittle(bytes, record.layoutHash, 4);
        PutLittle(bytes, record.age, 2);
    }
    return bytes;
}

bool DecodeStoredProgramList(std::vector<StoredProgramRecord>& records, PacketT& reader, uint64_t stamp) {
    if (reader.Remaining() < kStoredListHeaderSize) {
        return false;
    }
    // A mismatch returns with these bytes already consumed; the reader is not rewound.
    if (reader.ReadU8() != kStoredListMagic || reader.ReadU8() != kStoredListVersion) {
        return false;
    }
    if (reader.ReadU64() != stamp) {
        return false;
    }
    // Held in 64 bits so that the product below cannot wrap: the largest count times 23 is about
    // 99 billion.
    const uint64_t count = reader.ReadU32();
    if (count == 0 || reader.Failed() || reader.Remaining() < count * kStoredListRecordSize) {
        return false;
    }
    records.reserve(records.size() + count);
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t bytes[kStoredListRecordSize];
        if (!reader.ReadBytes(bytes, sizeof bytes)) {
            return false;  // not reached: the length was checked
        }
        // Offsets follow the encoder's order: 1 + 8 + 8 + 4 + 2 = 23 bytes.
        StoredProgramRecord record;
        record.program = bytes[0];
        record.effects[0] = Little(bytes + 1, 8);
        record.effects[1] = Little(bytes + 9, 8);
        record.layoutHash = static_cast<uint32_t>(Little(bytes + 17, 4));
        record.age = static_cast<uint16_t>(Little(bytes + 21, 2));
        records.push_back(record);
    }
    return true;
}

}  // namespace mrv
